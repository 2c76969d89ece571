// printf-style output, over the platform's writeOut and writeErr.
#ifndef TOVALIN_BASE_OUTPUT_H
#define TOVALIN_BASE_OUTPUT_H

#include <cstdarg>

// Formats and writes to standard output or standard error.
void printOut(const char* format, ...);
void printErr(const char* format, ...);
// Formats `arguments` and hands the text to `write` (writeOut, writeErr).
void writeFormatted(void (*write)(const char*), const char* format, va_list arguments);

#endif
