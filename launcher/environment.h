// Environment hand-over: "copyenv" copies one variable into a system property,
// "exportenv" writes every variable into a temporary properties file.
#ifndef TOVALIN_LAUNCHER_ENVIRONMENT_H
#define TOVALIN_LAUNCHER_ENVIRONMENT_H

#include "base/strings.h"

// Export files that the VM exit hook deletes, since the settings (which also
// list them) are not destroyed on that path. Lives until the process exits.
stringArray& pendingTempFiles();

// Appends `text` with the escapes of the Java properties file format: a
// backslash doubled, a byte below 32 or from 128 as \u00xx (lower-case hex).
void appendEscaped(stringBuffer& buffer, const char* text);

#endif
