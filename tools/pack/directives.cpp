#include "tools/pack/directives.h"

#include <utility>

#include "launcher/directivewords.h"

namespace pack {

namespace {

const char byteOrderMark[] = "\xef\xbb\xbf";
constexpr size_t byteOrderMarkLength = sizeof byteOrderMark - 1;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The directive word of one line, or an empty string for a line the launcher
// skips.
std::string wordOf(const std::string& line) {
    size_t start = 0;
    while (start < line.size() && isBlank(line[start]))
        start++;
    size_t end = line.size();
    while (end > start && isBlank(line[end - 1]))
        end--;
    if (start == end || line[start] == '#')
        return "";
    size_t blank = line.find(' ', start);
    return line.substr(start, (blank == std::string::npos || blank > end ? end : blank) - start);
}

}  // namespace

checkedDirectives checkDirectives(std::string text) {
    checkedDirectives checked;
    if (text.compare(0, byteOrderMarkLength, byteOrderMark) == 0) {
        text.erase(0, byteOrderMarkLength);
        checked.droppedByteOrderMark = true;
    }
    size_t lineNumber = 1;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find('\0') != std::string::npos)
            throw packFailure("holds a NUL byte, at which the launcher would stop reading",
                              lineNumber);
        std::string word = wordOf(line);
        if (!word.empty() && findDirectiveWord(word.c_str()) == directiveWord::unknown)
            throw packFailure("unknown directive '" + word + "'", lineNumber);
        // CR LF ends one line; a lone CR or LF ends one too.
        if (end == text.size())
            break;
        start = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        lineNumber++;
    }
    checked.text = std::move(text);
    return checked;
}

}  // namespace pack
