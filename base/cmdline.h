// The launcher's own command-line rules, shared by the Windows entry point
// (which splits GetCommandLineA itself) and by the relaunch (which must build
// a line that splits back into the same arguments).
#ifndef TOVALIN_BASE_CMDLINE_H
#define TOVALIN_BASE_CMDLINE_H

#include "base/strings.h"

// Splits `line` into arguments: blanks and tabs separate; a double quote opens
// or closes a stretch in which they do not, and is dropped; a backslash is an
// ordinary character. A quoted empty stretch ("") is an empty argument.
void splitCommandLine(const char* line, stringArray& arguments);

// Joins arguments into a line that splitCommandLine turns back into exactly
// these arguments: each is enclosed in double quotes, so blanks and empty
// arguments survive. (An argument split by these rules never holds a quote.)
char* joinCommandLine(const char* const* arguments, int count);

#endif
