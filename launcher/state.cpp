#include "launcher/state.h"

#include <cstdarg>

#include "base/messages.h"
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
    ownedString text(formatArguments(format, arguments));
    va_end(arguments);
    writeOut(text.get());
}

void traceErr(const char* format, ...) {
    if (!tracing())
        return;
    va_list arguments;
    va_start(arguments, format);
    ownedString text(formatArguments(format, arguments));
    va_end(arguments);
    writeErr(text.get());
}
