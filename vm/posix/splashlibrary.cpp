// The runtime's splash library on POSIX systems.
#include <dlfcn.h>

#include "base/paths.h"
#include "base/strings.h"
#include "vm/splash.h"

void* loadSplashLibrary(const char* runtimeHome) {
    // Global, as java loads it: AWT's System.loadLibrary later finds this
    // same library, and with it the splash it shows.
    static const char* const names[] = {"lib/libsplashscreen.so", "lib/amd64/libsplashscreen.so"};
    for (const char* name : names) {
        ownedString path(joinPath(pathStyle::posix, runtimeHome, name));
        if (void* library = dlopen(path.get(), RTLD_LAZY | RTLD_GLOBAL))
            return library;
    }
    return nullptr;
}

void* splashFunction(void* library, const char* name) {
    return dlsym(library, name);
}
