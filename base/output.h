// printf-style output, over the platform's writeOut and writeErr.
#ifndef TOVALIN_BASE_OUTPUT_H
#define TOVALIN_BASE_OUTPUT_H

// Formats and writes to standard output or standard error.
void printOut(const char* format, ...);
void printErr(const char* format, ...);

#endif
