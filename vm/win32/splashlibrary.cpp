// The runtime's splash library on Windows.
#include <windows.h>

#include "base/paths.h"
#include "base/strings.h"
#include "vm/splash.h"

void* loadSplashLibrary(const char* runtimeHome) {
    ownedString path(joinPath(pathStyle::windows, runtimeHome, "bin\\splashscreen.dll"));
    // Returns the module handle as an opaque pointer, or null when bin\splashscreen.dll under the
    // runtime home cannot be loaded.
    return reinterpret_cast<void*>(LoadLibraryA(path.get()));
}

void* splashFunction(void* library, const char* name) {
    // Null when the library does not export name.
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
