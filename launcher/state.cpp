#include "launcher/state.h"

#include <cstdarg>

#include "base/output.h"
#include "base/platform.h"

launcherStateRecord launcherState;

bool tracing() {
    return launcherState.debugMode != 0;
}

void trace(const char* format, ...) {
    if (!tracing())
        return;
    va_list arguments;
    va_start(arguments, format);
    writeFormatted(writeOut, format, arguments);
    va_end(arguments);
}

void traceErr(const char* format, ...) {
    if (!tracing())
        return;
    va_list arguments;
    va_start(arguments, format);
    writeFormatted(writeErr, format, arguments);
    va_end(arguments);
}
