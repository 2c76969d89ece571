/*
 * Walks a directive text one line per call to directiveLines::next, which keeps its place in
 * cursor and lineNumber between calls. Each call skips blank and "#" lines and returns the next
 * word and argument as pointers into the caller's text.
 */
#include "base/directivelines.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace

bool directiveLines::next(directiveLine* line) {
    while (cursor < length) {
        size_t start = cursor;
        size_t end = start;
        while (end < length && !isLineEnd(text[end]))
            end++;
        cursor = end;
        if (cursor < length)
            cursor += text[cursor] == '\r' && cursor + 1 < length && text[cursor + 1] == '\n' ? 2 : 1;
        lineNumber++;
        while (start < end && isBlank(text[start]))
            start++;
        while (end > start && isBlank(text[end - 1]))
            end--;
        if (start == end || text[start] == '#')
            continue;
        size_t wordEnd = start;
        while (wordEnd < end && text[wordEnd] != ' ')
            wordEnd++;
        size_t argument = wordEnd;
        while (argument < end && isBlank(text[argument]))
            argument++;
        line->number = lineNumber;
        line->word = text + start;
        line->wordLength = wordEnd - start;
        line->argument = text + argument;
        line->argumentLength = end - argument;
        return true;
    }
    return false;
}
