#include "base/win32/registry.h"

#include "base/messages.h"
#include "base/strings.h"

HKEY openRegistryKey(HKEY parent, const char* subkey) {
    HKEY key = nullptr;
    if (LATE(advapi32, RegOpenKeyA)(parent, subkey, &key) != ERROR_SUCCESS)
        throwMessage(platformMessages()[platformMsg::noSuchKey]);
    return key;
}

HKEY createRegistryKey(HKEY parent, const char* subkey) {
    HKEY key = nullptr;
    if (LATE(advapi32, RegCreateKeyA)(parent, subkey, &key) != ERROR_SUCCESS)
        throwMessage(platformMessages()[platformMsg::cannotCreateKey]);
    return key;
}

char* queryRegistryString(HKEY key, const char* valueName) {
    DWORD size = 0;
    auto queryValue = LATE(advapi32, RegQueryValueExA);
    if (queryValue(key, valueName, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        throwMessage(platformMessages()[platformMsg::noStringValue]);
    // One spare byte: the stored data need not end with a NUL.
    ownedString data(new char[size + 1]);
    DWORD got = size;
    if (queryValue(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(data.get()), &got) !=
        ERROR_SUCCESS)
        throwMessage(platformMessages()[platformMsg::noStringValue]);
    data[got <= size ? got : size] = '\0';
    return data.release();
}
