// joinPath with any base and path, in both styles. The input's first byte
// picks the style; the rest is the base, a NUL byte, then the path.
#include <cstring>
#include <string>

#include "base/paths.h"
#include "support.h"

namespace {

bool isSeparator(pathStyle style, char c) {
    return c == '/' || (style == pathStyle::windows && c == '\\');
}

bool isFull(pathStyle style, const std::string& path) {
    if (style == pathStyle::windows)
        return (path.size() >= 2 && path[1] == ':') ||
               (path.size() >= 2 && isSeparator(style, path[0]) && isSeparator(style, path[1]));
    return !path.empty() && path[0] == '/';
}

std::string withBackslashes(std::string path) {
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

std::string join(pathStyle style, const std::string& base, const std::string& path) {
    ownedString joined(joinPath(style, base.c_str(), path.c_str()));
    return joined.get();
}

// True when some component between separators is "." or "..".
bool hasDotComponent(pathStyle style, const std::string& path) {
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); i++) {
        if (i < path.size() && !isSeparator(style, path[i]))
            continue;
        std::string component = path.substr(start, i - start);
        if (component == "." || component == "..")
            return true;
        start = i + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    pathStyle style = data[0] & 1 ? pathStyle::windows : pathStyle::posix;
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t split = rest.find('\0');
    std::string base = rest.substr(0, split);
    std::string path = split == std::string::npos ? "" : cString(data + 2 + split, size - 2 - split);

    std::string joined = join(style, base, path);

    if (isFull(style, path)) {
        FUZZ_CHECK(joined == (style == pathStyle::windows ? withBackslashes(path) : path));
        return 0;
    }
    if (style == pathStyle::windows && isSeparator(style, path[0])) {
        // Rooted on the base's drive or share: some start of the base, then
        // the path itself.
        std::string rooted = withBackslashes(path);
        FUZZ_CHECK(joined.size() >= rooted.size() &&
                   joined.compare(joined.size() - rooted.size(), rooted.size(), rooted) == 0);
        size_t rootLength = joined.size() - rooted.size();
        FUZZ_CHECK(joined.compare(0, rootLength, base, 0, rootLength) == 0);
        if (base.size() >= 2 && base[1] == ':')
            FUZZ_CHECK(rootLength == 2);
        return 0;
    }

    // Every path component costs at least its length plus one separator.
    FUZZ_CHECK(joined.size() <= base.size() + path.size() + 1);
    // Nothing climbs out of the base's root or drive.
    if (style == pathStyle::posix && !base.empty() && base[0] == '/')
        FUZZ_CHECK(!joined.empty() && joined[0] == '/');
    if (style == pathStyle::windows && base.size() >= 2 && base[1] == ':' &&
        !isSeparator(style, base[0]))
        FUZZ_CHECK(joined.compare(0, 2, base, 0, 2) == 0);
    // The joined components are plain names: "." and ".." are applied, and
    // the Windows result uses backslashes only.
    if (!hasDotComponent(style, base))
        FUZZ_CHECK(!hasDotComponent(style, joined));
    if (style == pathStyle::windows && base.find('/') == std::string::npos)
        FUZZ_CHECK(joined.find('/') == std::string::npos);

    // Joining in two steps gives the same as in one: split the path at its
    // first separator that has a component on both sides.
    for (size_t i = 1; i + 1 < path.size(); i++) {
        if (!isSeparator(style, path[i]) || isSeparator(style, path[i - 1]) ||
            isSeparator(style, path[i + 1]))
            continue;
        std::string head = path.substr(0, i);
        std::string tail = path.substr(i + 1);
        if (!isFull(style, tail))
            FUZZ_CHECK(join(style, join(style, base, head), tail) == joined);
        break;
    }
    return 0;
}
