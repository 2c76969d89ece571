// The pack tool's check of a directives file: what it writes into the packed
// file must be read by the launcher line for line, or the packed file would
// fail at every start.
#ifndef TOVALIN_TOOLS_PACK_DIRECTIVES_H
#define TOVALIN_TOOLS_PACK_DIRECTIVES_H

#include <cstddef>
#include <stdexcept>
#include <string>

namespace pack {

// A line the launcher could not use; `line` counts from 1.
class DirectiveError : public std::runtime_error {
public:
    DirectiveError(size_t line, const std::string& message)
        : std::runtime_error(message), line_(line) {}
    size_t line() const { return line_; }

private:
    size_t line_;
};

struct CheckedDirectives {
    std::string text;
    bool droppedByteOrderMark = false;
};

// The directives file's text as it is to be packed: a leading UTF-8 byte order
// mark (which editors such as Notepad write) is dropped, since the launcher
// would take it for part of the first word. Refuses a NUL byte, which would
// end the launcher's reading there, and a line whose directive word the
// launcher does not know. Lines are split as the launcher splits them: at
// CR or LF, blanks and tabs around a line dropped, blank lines and lines
// starting with "#" skipped, the word ending at the first blank.
CheckedDirectives checkDirectives(std::string text);

}  // namespace pack

#endif
