#include "base/paths.h"

#include <cstring>

#include "base/strings.h"

namespace {

bool isSeparator(pathStyle style, char c) {
    return c == '/' || (style == pathStyle::windows && c == '\\');
}

char* copyWithBackslashes(const char* path) {
    char* copy = dupString(path);
    for (char* p = copy; *p != '\0'; p++) {
        if (*p == '/')
            *p = '\\';
    }
    return copy;
}

// Removes the last component of the result, as ".." does.
void dropLastComponent(pathStyle style, stringBuffer& result) {
    const char* bytes = result.bytes();
    int end = result.getLength();
    char separator = style == pathStyle::windows ? '\\' : '/';
    int last = end - 1;
    while (last >= 0 && bytes[last] != separator)
        last--;
    if (last < 0)
        return;  // nothing to climb: a drive such as C: or a bare name
    if (style == pathStyle::posix && last == 0)
        last = 1;  // never above the root: "/x" climbs to "/", "/" stays "/"
    result.truncate(last);
}

}  // namespace

char* joinPath(pathStyle style, const char* base, const char* path) {
    if (style == pathStyle::windows) {
        if ((path[0] != '\0' && path[1] == ':') || path[0] == '/')
            return copyWithBackslashes(path);
    } else if (path[0] == '/') {
        return dupString(path);
    }

    stringBuffer result;
    result.append(base);
    char separator = style == pathStyle::windows ? '\\' : '/';
    const char* cursor = path;
    while (*cursor != '\0') {
        const char* end = cursor;
        while (*end != '\0' && !isSeparator(style, *end))
            end++;
        size_t length = end - cursor;
        if (length == 1 && cursor[0] == '.') {
            // the current directory: nothing to add
        } else if (length == 2 && cursor[0] == '.' && cursor[1] == '.') {
            dropLastComponent(style, result);
        } else {
            // On POSIX the root already ends in the separator.
            bool atRoot = style == pathStyle::posix && result.getLength() > 0 &&
                          result.bytes()[result.getLength() - 1] == '/';
            if (!atRoot)
                result.appendChar(separator);
            result.append(cursor, static_cast<int>(length));
        }
        if (*end == '\0')
            break;
        cursor = end + 1;  // a trailing separator ends the walk: nothing follows it
    }
    return result.toString();
}
