/*
 * Prepares a directives file for packing and reads main classes from directive text. Both walk the
 * text with the launcher's own directiveLines splitter, so a line means here what it means at
 * launch. checkDirectives drops a leading byte order mark, then refuses an unknown directive word
 * or a NUL byte, whichever comes on the earlier line.
 */
#include "tools/pack/directives.h"

#include <cstdint>
#include <utility>

#include "base/directivelines.h"
#include "launcher/directivewords.h"

namespace pack {

namespace {

const char byteOrderMark[] = "\xef\xbb\xbf";
constexpr size_t byteOrderMarkLength = sizeof byteOrderMark - 1;

// The number of the line that holds `position`, as directiveLines counts.
size_t lineNumberAt(const std::string& text, size_t position) {
    size_t number = 1;
    for (size_t at = 0; at < position; at++) {
        // A CR is counted only when no LF follows, since that LF is counted itself; a CR at the
        // very end still counts.
        if (text[at] == '\n' || (text[at] == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n')))
            number++;
    }
    return number;
}

}  // namespace

std::string mainClassOf(const std::string& directives) {
    std::string mainClass;
    directiveLines lines(directives.data(), directives.size());
    directiveLine line;
    // Each "mainclass" line overwrites the one before, so the last one wins, as the --main option
    // relies on.
    while (lines.next(&line)) {
        if (std::string(line.word, line.wordLength) == "mainclass")
            mainClass.assign(line.argument, line.argumentLength);
    }
    return mainClass;
}

checkedDirectives checkDirectives(std::string text) {
    checkedDirectives checked;
    if (text.compare(0, byteOrderMarkLength, byteOrderMark) == 0) {
        text.erase(0, byteOrderMarkLength);
        checked.droppedByteOrderMark = true;
    }
    // The first fault in line order is named.
    size_t nul = text.find('\0');
    // With no NUL the limit is SIZE_MAX, so every line's word gets checked.
    size_t nulLine = nul == std::string::npos ? SIZE_MAX : lineNumberAt(text, nul);
    directiveLines lines(text.data(), text.size());
    directiveLine line;
    // Lines from the NUL's line on are not checked for words: an unknown word before it is named
    // first, otherwise the NUL is the fault named.
    while (lines.next(&line) && line.number < nulLine) {
        std::string word(line.word, line.wordLength);
        if (findDirectiveWord(word.c_str()) == directiveWord::unknown)
            throw packFailure("unknown directive '" + word + "'", line.number);
    }
    if (nul != std::string::npos)
        throw packFailure("holds a NUL byte, at which the launcher would stop reading", nulLine);
    checked.text = std::move(text);
    return checked;
}

}  // namespace pack
