#include "base/win32/late.h"

#include <cstdlib>

void* lateAddress(const char* library, const char* name) {
    // A library already loaded is only counted once more; system libraries
    // stay until the process ends.
    HMODULE module = LoadLibraryA(library);
    FARPROC address = module != nullptr ? GetProcAddress(module, name) : nullptr;
    if (address == nullptr)
        std::abort();
    return reinterpret_cast<void*>(address);
}
