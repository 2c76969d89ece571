/*
 * Keeps the trace switch in one flag private to this file; trace and traceErr format their
 * arguments through writeFormatted to standard output or error only while it is set.
 */
#include "base/trace.h"

#include <cstdarg>

#include "base/output.h"
#include "base/platform.h"

namespace {

bool tracingOn = false;

}  // namespace

bool tracing() {
    return tracingOn;
}

void setTracing(bool on) {
    tracingOn = on;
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
