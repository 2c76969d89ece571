// The export files that the VM exit hook deletes, since the settings (which
// also list them) are not destroyed on that path.
#ifndef TOVALIN_LAUNCHER_PENDINGTEMPFILES_H
#define TOVALIN_LAUNCHER_PENDINGTEMPFILES_H

#include "base/strings.h"

// Lives until the process exits.
stringArray& pendingTempFiles();
// Deletes each of them, as the process ends.
void deletePendingTempFiles();

#endif
