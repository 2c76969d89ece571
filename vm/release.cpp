/*
 * Works out, from a runtime library's path alone, the runtime's home folder and the feature
 * version its release file states, so the version is known before anything is loaded.
 * runtimeHomeOf walks the path upward one component at a time through parentLength and
 * lastComponentIs. runtimeFeatureVersion reads that home's release file through readSmallFile and
 * extracts its JAVA_VERSION value with javaVersionOf.
 */
#include "vm/release.h"

#include <cstring>

#include "base/files.h"
#include "base/javaversion.h"
#include "base/platform.h"
#include "base/strings.h"
#include "vm/regularfile.h"

namespace {

// Whether the component that ends at `length` is `name` (letter case ignored
// on Windows).
bool lastComponentIs(pathStyle style, const char* path, int length, const char* name) {
    // The component starts just after the separator that ends its parent: in "/opt/jdk/lib" with
    // length 12, the parent ends at 8 and "lib" spans 9 to 12. Only the path's letters are
    // lowered, so name must be given in lower case.
    int start = parentLength(style, path, length) + 1;
    int nameLength = static_cast<int>(std::strlen(name));
    if (length - start != nameLength)
        return false;
    for (int i = 0; i < nameLength; i++) {
        char c = path[start + i];
        if (style == pathStyle::windows && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i])
            return false;
    }
    return true;
}

char* releaseFileIn(pathStyle style, const char* home, int length) {
    ownedString folder(dupBytes(home, length));
    return joinPath(style, folder.get(), "release");
}

}  // namespace

char* readSmallFile(const char* path, int64_t limit) {
    regularFile file(path);
    if (!file.isOpen() || file.size() > limit)
        return nullptr;
    // The buffer is one byte longer than the size, to leave room for the NUL. The NUL goes after
    // the bytes actually read, which may be fewer than the size seen at opening.
    ownedString text(new char[static_cast<size_t>(file.size()) + 1]);
    int64_t got = file.read(0, text.get(), file.size());
    text[got] = '\0';
    return text.release();
}

char* javaVersionOf(const char* releaseText) {
    static const char key[] = "JAVA_VERSION=";
    const size_t keyLength = sizeof key - 1;
    for (const char* line = releaseText; line != nullptr && *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
        // A match needs at least one character after '=', so a bare JAVA_VERSION= line is passed
        // over. For JAVA_VERSION="17.0.9" followed by CR, the CR is trimmed, then both quotes,
        // leaving 17.0.9.
        if (length > keyLength && std::strncmp(line, key, keyLength) == 0) {
            const char* value = line + keyLength;
            size_t valueLength = length - keyLength;
            while (valueLength > 0 && (value[valueLength - 1] == '\r' || value[valueLength - 1] == ' '))
                valueLength--;
            if (valueLength > 0 && value[0] == '"') {
                if (valueLength >= 2 && value[valueLength - 1] == '"') {
                    value++;
                    valueLength -= 2;
                } else {
                    valueLength = 0;  // a quote left open
                }
            }
            // An empty value is no version; a later line may hold one.
            if (valueLength > 0)
                return dupBytes(value, valueLength);
        }
        line = end != nullptr ? end + 1 : nullptr;
    }
    return nullptr;
}

char* runtimeHomeOf(pathStyle style, const char* libraryPath) {
    int length = static_cast<int>(std::strlen(libraryPath));
    // Traced for /opt/jdk/lib/server/libjvm.so: the library folder ends at 19 and is server, the
    // folder above ends at 12 and is lib, and the home is the first 8 bytes, /opt/jdk.
    int libraryFolder = parentLength(style, libraryPath, length);  // .../server
    if (libraryFolder <= 0)
        return nullptr;
    if (!lastComponentIs(style, libraryPath, libraryFolder, "server") &&
        !lastComponentIs(style, libraryPath, libraryFolder, "client"))
        return nullptr;
    int above = parentLength(style, libraryPath, libraryFolder);  // .../lib or .../bin
    if (above <= 0)
        return nullptr;
    const char* folderName = style == pathStyle::windows ? "bin" : "lib";
    if (!lastComponentIs(style, libraryPath, above, folderName)) {
        // Java 8 on POSIX: lib/<arch>/server.
        if (style != pathStyle::posix)
            return nullptr;
        above = parentLength(style, libraryPath, above);
        if (above <= 0 || !lastComponentIs(style, libraryPath, above, "lib"))
            return nullptr;
    }
    int home = parentLength(style, libraryPath, above);
    if (home < 0)
        return nullptr;
    // A library at the root (/lib/server/libjvm.so) has the root as its home.
    return home == 0 ? dupBytes(libraryPath, 1) : dupBytes(libraryPath, home);
}

int runtimeFeatureVersion(pathStyle style, const char* libraryPath, char** releasePath) {
    *releasePath = nullptr;
    ownedString home(runtimeHomeOf(style, libraryPath));
    if (home == nullptr)
        return 0;
    int homeLength = static_cast<int>(std::strlen(home.get()));
    ownedString release(releaseFileIn(style, home.get(), homeLength));
    ownedString text(readSmallFile(release.get(), releaseFileLimit));
    // A Java 8 development kit keeps its release file above its jre folder.
    int parent = parentLength(style, home.get(), homeLength);
    // For /opt/jdk8/jre/lib/amd64/server/libjvm.so the home is /opt/jdk8/jre. With no release file
    // there, /opt/jdk8/release is read instead, and releasePath names that outer file only if the
    // read succeeded.
    if (text == nullptr && lastComponentIs(style, home.get(), homeLength, "jre") && parent > 0) {
        ownedString outer(releaseFileIn(style, home.get(), parent));
        text.reset(readSmallFile(outer.get(), releaseFileLimit));
        if (text != nullptr)
            release.reset(outer.release());
    }
    *releasePath = release.release();
    // A missing or unreadable release file still hands back its path in releasePath; only the zero
    // return tells that no version was found.
    if (text == nullptr)
        return 0;
    ownedString version(javaVersionOf(text.get()));
    return version != nullptr ? featureVersionOf(version.get()) : 0;
}
