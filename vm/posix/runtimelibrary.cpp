#include "vm/runtimelibrary.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/platform.h"
#include "base/trace.h"
#include "vm/discovery.h"

namespace {

// Where a runtime keeps its library, relative to its home: Java 9 and later,
// then a Java 8 development kit and runtime.
const char* const libraryNames[] = {
    "lib/server/libjvm.so",
    "jre/lib/amd64/server/libjvm.so",
    "lib/amd64/server/libjvm.so",
};
const int libraryNameCount = sizeof libraryNames / sizeof libraryNames[0];

// Where Debian, Ubuntu and Fedora install runtimes, one folder each.
const char installedRuntimes[] = "/usr/lib/jvm";

bool isFile(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

char* realPath(const char* path) {
    char* real = realpath(path, nullptr);
    if (real == nullptr)
        return nullptr;
    char* copy = dupString(real);
    std::free(real);
    return copy;
}

// The home of the java command on PATH: bin/java, links followed, is one
// level below it.
char* homeOfJavaOnPath() {
    ownedString searchPath(getEnvironmentValue("PATH"));
    return searchPathFor(pathStyle::posix, searchPath.get(), "java", [](const char* candidate) -> char* {
        if (!isFile(candidate) || access(candidate, X_OK) != 0)
            return nullptr;
        ownedString real(realPath(candidate));
        return real != nullptr ? joinPath(pathStyle::posix, real.get(), "../..") : nullptr;
    });
}


// The runtimes under /usr/lib/jvm in name order, each home once (the folder
// holds links such as default-java beside the homes they name).
void addInstalledRuntimes(candidateList& candidates) {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(installedRuntimes), closedir);
    if (listing == nullptr)
        return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(listing.get())) {
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> seen;
    for (const std::string& name : names) {
        ownedString folder(joinPath(pathStyle::posix, installedRuntimes, name.c_str()));
        ownedString real(realPath(folder.get()));
        if (real == nullptr || std::find(seen.begin(), seen.end(), real.get()) != seen.end())
            continue;
        seen.push_back(real.get());
        candidates.add(dupString(installedRuntimes), folder.release(), false);
    }
}

}  // namespace

char* findRuntimeLibrary(const versionBounds& bounds) {
    const runtimeLayout layout{pathStyle::posix, libraryNames, libraryNameCount,
                               addInstalledRuntimes};
    return discoverRuntime(layout, homeOfJavaOnPath(), bounds);
}

void keepCurrentDirectoryOutOfLibrarySearch() {
    // dlopen looks in the current directory only for a path that names it.
}

loadedRuntime loadRuntimeLibrary(char* libraryPath) {
    loadedRuntime runtime;
    runtime.libraryPath.reset(libraryPath);
    const char* path = runtime.libraryPath.get();
    void* library = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        ownedString message(formatString(platformMessages()[platformMsg::cannotLoadLibrary], path));
        const char* reason = dlerror();
        throwFormatted("%s: %s", message.get(), reason != nullptr ? reason : "");
    }
    void* entry = dlsym(library, "JNI_CreateJavaVM");
    if (entry == nullptr)
        throwFormatted(platformMessages()[platformMsg::noInvocationApi], path);
    runtime.createJavaVm = reinterpret_cast<createJavaVmFunction>(entry);
    runtime.defaultArguments =
        reinterpret_cast<defaultArgumentsFunction>(dlsym(library, "JNI_GetDefaultJavaVMInitArgs"));
    return runtime;
}
