#include <cstdarg>

#include "base/messages.h"
#include "base/output.h"
#include "base/platform.h"

void printOut(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    ownedString text(formatArguments(format, arguments));
    va_end(arguments);
    writeOut(text.get());
}

void printErr(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    ownedString text(formatArguments(format, arguments));
    va_end(arguments);
    writeErr(text.get());
}
