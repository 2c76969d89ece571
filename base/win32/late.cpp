#include "base/win32/late.h"

#include <cstdlib>

#include "base/strings.h"

namespace {

// The system library by its full path in the system directory, so that a
// file of that name elsewhere on the search path is never taken instead.
HMODULE loadSystemLibrary(const char* library) {
    char directory[MAX_PATH];
    UINT length = GetSystemDirectoryA(directory, sizeof directory);
    if (length == 0 || length >= sizeof directory)
        return nullptr;
    ownedString path(concatStrings(directory, "\\"));
    ownedString full(concatStrings(path.get(), library));
    return LoadLibraryA(full.get());
}

}  // namespace

void* lateAddress(const char* library, const char* name) {
    // A library already loaded is only counted once more; system libraries
    // stay until the process ends.
    HMODULE module = loadSystemLibrary(library);
    FARPROC address = module != nullptr ? GetProcAddress(module, name) : nullptr;
    if (address == nullptr)
        std::abort();
    return reinterpret_cast<void*>(address);
}
