// Registry access with errors thrown as messages. The handles returned belong
// to the caller; registryKey closes one when it goes out of scope.
#ifndef TOVALIN_BASE_WIN32_REGISTRY_H
#define TOVALIN_BASE_WIN32_REGISTRY_H

#include <windows.h>

#include "base/win32/late.h"

// Opens an existing key; throws "No such registry key".
HKEY openRegistryKey(HKEY parent, const char* subkey);
// Creates the key, or opens it when it exists; throws "Cannot create registry key".
HKEY createRegistryKey(HKEY parent, const char* subkey);
// The value's data as a fresh NUL-terminated string; throws "Cannot locate
// registry string value". Data stored without a terminating NUL still comes
// back terminated.
char* queryRegistryString(HKEY key, const char* valueName);
// The same for a value that may be absent: null when it cannot be read.
// `type` and `stored` (the byte count stored, its NUL if any included)
// receive what the registry holds, when given.
char* tryRegistryString(HKEY key, const char* valueName, DWORD* type = nullptr,
                        DWORD* stored = nullptr);

class registryKey {
public:
    explicit registryKey(HKEY k = nullptr) : key(k) {}
    ~registryKey() {
        if (key != nullptr)
            LATE(advapi32, RegCloseKey)(key);
    }
    registryKey(const registryKey&) = delete;
    registryKey& operator=(const registryKey&) = delete;
    HKEY get() const { return key; }

private:
    HKEY key;
};

#endif
