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

// The length of the part of a Windows path that ".." never climbs above and
// that a path starting with one separator goes under: "C:" of "C:\app",
// "\\server\share" of "\\server\share\app"; 0 when the path has neither.
// Reads `length` bytes of `path`, which need no NUL.
size_t windowsRootLength(const char* path, size_t length) {
    if (length >= 2 && path[1] == ':')
        return 2;
    if (length < 2 || !isSeparator(pathStyle::windows, path[0]) ||
        !isSeparator(pathStyle::windows, path[1]))
        return 0;
    size_t end = 2;
    for (int component = 0; component < 2; component++) {
        if (component == 1 && end < length)
            end++;  // the separator between server and share
        while (end < length && !isSeparator(pathStyle::windows, path[end]))
            end++;
    }
    return end;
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
    if (style == pathStyle::windows) {
        if (static_cast<size_t>(last) < windowsRootLength(bytes, static_cast<size_t>(end)))
            return;  // never above a share: "\\server\share" stays
    }
    if (style == pathStyle::posix && last == 0)
        last = 1;  // never above the root: "/x" climbs to "/", "/" stays "/"
    result.truncate(last);
}

}  // namespace

const char* listSeparator(pathStyle style) {
    return style == pathStyle::windows ? ";" : ":";
}

const char* lineEnd(pathStyle style) {
    return style == pathStyle::windows ? "\r\n" : "\n";
}

int (*nameComparison(pathStyle style))(const char*, const char*) {
    return style == pathStyle::windows ? compareIgnoringCase : compareExactly;
}

size_t executableStemLength(pathStyle style, const char* executable) {
    size_t length = std::strlen(executable);
    if (style == pathStyle::windows)
        return length >= 4 ? length - 4 : 0;
    // tool.exe gives tool as on Windows; a name without that suffix stays whole.
    bool hasExe = length >= 4 && compareIgnoringCase(executable + length - 4, ".exe") == 0;
    return hasExe ? length - 4 : length;
}

char* defaultConfigPath(pathStyle style, const char* executable) {
    ownedString stem(dupBytes(executable, executableStemLength(style, executable)));
    return concatStrings(stem.get(), ".config");
}

char* joinPath(pathStyle style, const char* base, const char* path) {
    if (style == pathStyle::windows) {
        bool unc = isSeparator(style, path[0]) && isSeparator(style, path[1]);
        if ((path[0] != '\0' && path[1] == ':') || unc)
            return copyWithBackslashes(path);
        if (isSeparator(style, path[0])) {
            // Full but for its drive or share, which the base supplies.
            stringBuffer rooted;
            rooted.append(base, static_cast<int>(windowsRootLength(base, std::strlen(base))));
            ownedString rest(copyWithBackslashes(path));
            rooted.append(rest.get());
            return rooted.toString();
        }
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

char* searchPathFor(pathStyle style, const char* searchPath, const char* name,
                    const std::function<char*(const char* candidate)>& visit) {
    if (searchPath == nullptr)
        return nullptr;
    ownedString folders(dupString(searchPath));
    char separator = listSeparator(style)[0];
    for (char* folder = folders.get(); folder != nullptr;) {
        char* next = std::strchr(folder, separator);
        if (next != nullptr)
            *next++ = '\0';
        if (folder[0] != '\0' || style == pathStyle::posix) {
            ownedString candidate(joinPath(style, folder[0] != '\0' ? folder : ".", name));
            if (char* found = visit(candidate.get()))
                return found;
        }
        folder = next;
    }
    return nullptr;
}

const char* fileNameOf(pathStyle style, const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; p++) {
        if (isSeparator(style, *p) || (style == pathStyle::windows && *p == ':'))
            name = p + 1;
    }
    return name;
}

int parentLength(pathStyle style, const char* path, int length) {
    int last = length - 1;
    while (last >= 0 && !isSeparator(style, path[last]))
        last--;
    return last;
}

bool hasExtension(const char* name, const char* extension) {
    size_t nameLength = std::strlen(name);
    size_t extensionLength = std::strlen(extension);
    if (nameLength <= extensionLength)
        return false;
    return name[nameLength - extensionLength - 1] == '.' &&
           compareIgnoringCase(name + nameLength - extensionLength, extension) == 0;
}
