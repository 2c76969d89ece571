// The pack tool's check of a directives file: what it writes into the packed
// file must be read by the launcher line for line, or the packed file would
// fail at every start.
#ifndef TOVALIN_TOOLS_PACK_DIRECTIVES_H
#define TOVALIN_TOOLS_PACK_DIRECTIVES_H

#include <string>

#include "tools/pack/failure.h"

namespace pack {

struct checkedDirectives {
    std::string text;
    bool droppedByteOrderMark = false;
};

// The directives file's text as it is to be packed: a leading UTF-8 byte order
// mark (which editors such as Notepad write) is dropped, since the launcher
// would take it for part of the first word. Refuses, naming the line, a NUL
// byte, which would end the launcher's reading there, and a directive word
// that the launcher does not know. Lines are split as the launcher splits
// them: at CR or LF, blanks and tabs around a line dropped, blank lines and
// lines starting with "#" skipped, the word ending at the first blank.
checkedDirectives checkDirectives(std::string text);

// The last main class that `directives` name ("mainclass" lines), or "".
std::string mainClassOf(const std::string& directives);

}  // namespace pack

#endif
