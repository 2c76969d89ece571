// File associations on POSIX desktops: not written yet, so a check reports
// the association as missing and a registration writes nothing.
#include "vm/platform.h"

bool verifyAssociation(const associationRequest&) {
    return false;
}

void writeAssociation(const associationRequest&) {}
