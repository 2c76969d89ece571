// The lines of a directive text, split one way for the launcher and the pack
// tool: CR or LF ends a line (CR LF ends one), blanks (space, tab) around it
// are dropped, blank lines and lines starting with "#" are skipped, the word
// ends at the first space and its argument starts after the blanks behind it.
#ifndef TOVALIN_BASE_DIRECTIVELINES_H
#define TOVALIN_BASE_DIRECTIVELINES_H

#include <cstddef>

struct directiveLine {
    size_t number = 0;  // from 1
    const char* word = nullptr;
    size_t wordLength = 0;
    const char* argument = nullptr;  // right behind the word when it has none
    size_t argumentLength = 0;
};

class directiveLines {
public:
    // Reads `length` bytes of `text`, which must outlive the walk.
    directiveLines(const char* bytes, size_t count) : text(bytes), length(count) {}

    // The next line that holds a directive; false after the last. The line's
    // end is passed before it is returned, so its caller may overwrite it.
    bool next(directiveLine* line);

private:
    const char* text;
    size_t length;
    size_t cursor = 0;
    size_t lineNumber = 0;
};

#endif
