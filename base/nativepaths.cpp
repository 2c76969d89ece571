// The path rules and path resolution of the platform the launcher runs on.
#include "base/paths.h"
#include "base/platform.h"
#include "base/strings.h"

// Each wrapper below passes the host's nativePathStyle to the style-taking rule of the same name.
const char* listSeparator() {
    return listSeparator(nativePathStyle());
}

const char* lineEnd() {
    return lineEnd(nativePathStyle());
}

int (*nameComparison())(const char*, const char*) {
    return nameComparison(nativePathStyle());
}

size_t executableStemLength(const char* executable) {
    return executableStemLength(nativePathStyle(), executable);
}

char* defaultConfigPath(const char* executable) {
    return defaultConfigPath(nativePathStyle(), executable);
}

// Without a base, the current directory serves as the base; ownedString frees it after the join.
char* resolvePath(const char* base, const char* path) {
    if (base != nullptr)
        return joinPath(nativePathStyle(), base, path);
    ownedString current(currentDirectory());
    return joinPath(nativePathStyle(), current.get(), path);
}
