/*
 * Finds a Java runtime's libjvm.so from JAVA_HOME or, failing that, from the java command found on
 * PATH, then loads it with dlopen and resolves its invocation entry points.
 * jniVmPosix::loadRuntime uses a configured path as given and calls findRuntimeLibrary only when
 * no path is configured. It throws a message when no library is found, when dlopen fails, or when
 * JNI_CreateJavaVM is not exported.
 */
#include "vm/posix/runtime.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "base/platform.h"
#include "launcher/launcher.h"

namespace {

const char serverLibrary[] = "lib/server/libjvm.so";

bool isFile(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

// JAVA_HOME/lib/server/libjvm.so, when it exists.
char* fromJavaHome() {
    ownedString home(getEnvironmentValue("JAVA_HOME"));
    if (home == nullptr)
        return nullptr;
    ownedString library(joinPath(pathStyle::posix, home.get(), serverLibrary));
    return isFile(library.get()) ? library.release() : nullptr;
}

// The runtime of the java command on PATH: bin/java, symlinks followed, is two
// levels below the runtime's home.
char* fromPath() {
    ownedString searchPath(getEnvironmentValue("PATH"));
    if (searchPath == nullptr)
        return nullptr;
    // Splits this private copy of PATH in place by writing NUL over each ':'. An empty entry, as
    // in "/bin::/usr/bin", stands for the current directory.
    for (char* directory = searchPath.get(); directory != nullptr;) {
        char* next = std::strchr(directory, ':');
        if (next != nullptr)
            *next++ = '\0';
        ownedString candidate(joinPath(pathStyle::posix, directory[0] ? directory : ".", "java"));
        if (isFile(candidate.get()) && access(candidate.get(), X_OK) == 0) {
            // realpath follows symlinks, so a link such as /usr/bin/java leads to the runtime's
            // own bin/java. The first entry whose derived library is a regular file wins.
            char* real = realpath(candidate.get(), nullptr);
            if (real != nullptr) {
                ownedString realJava(dupString(real));
                std::free(real);
                ownedString home(joinPath(pathStyle::posix, realJava.get(), "../.."));
                ownedString library(joinPath(pathStyle::posix, home.get(), serverLibrary));
                if (isFile(library.get()))
                    return library.release();
            }
        }
        directory = next;
    }
    return nullptr;
}

}  // namespace

// JAVA_HOME takes precedence over PATH. source names where the library came from and is left
// untouched when null is returned.
char* findRuntimeLibrary(const char** source) {
    if (char* library = fromJavaHome()) {
        *source = "JAVA_HOME";
        return library;
    }
    if (char* library = fromPath()) {
        *source = "PATH";
        return library;
    }
    return nullptr;
}

loadedRuntime jniVmPosix::loadRuntime(const char* configuredPath) {
    loadedRuntime runtime;
    if (configuredPath != nullptr) {
        runtime.libraryPath.reset(dupString(configuredPath));
    } else {
        const char* source = "";
        runtime.libraryPath.reset(findRuntimeLibrary(&source));
        if (runtime.libraryPath == nullptr)
            throwMessage(coreMessages()[coreMsg::runtimeMissing]);
        if (launcherState.debugMode)
            printOut("%s reports Java VM at %s\n", source, runtime.libraryPath.get());
    }
    const char* path = runtime.libraryPath.get();
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than
    // later. RTLD_GLOBAL makes the runtime's symbols visible to libraries loaded afterwards.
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
    // This entry point is optional: dlsym yields null when the library does not export it.
    runtime.defaultArguments =
        reinterpret_cast<defaultArgumentsFunction>(dlsym(library, "JNI_GetDefaultJavaVMInitArgs"));
    return runtime;
}
