/*
 * printOut and printErr collect their variadic arguments for writeFormatted, which formats them
 * into a heap string sized to fit, hands it to the platform writer, then frees it.
 */
#include "base/output.h"

#include "base/messages.h"
#include "base/platform.h"

void writeFormatted(void (*write)(const char*), const char* format, va_list arguments) {
    ownedString text(formatArguments(format, arguments));
    write(text.get());
}

void printOut(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    writeFormatted(writeOut, format, arguments);
    va_end(arguments);
}

void printErr(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    writeFormatted(writeErr, format, arguments);
    va_end(arguments);
}
