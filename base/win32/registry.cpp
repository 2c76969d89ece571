/*
 * Reads and opens registry keys through advapi32 functions looked up on first use, each failure
 * thrown as a catalogue message; queryRegistryString is tryRegistryString with a null result made
 * an error.
 */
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

char* tryRegistryString(HKEY key, const char* valueName, DWORD* type, DWORD* stored) {
    DWORD size = 0;
    DWORD kind = 0;
    auto queryValue = LATE(advapi32, RegQueryValueExA);
    // The first query passes no buffer and learns only the data's type and byte count.
    if (queryValue(key, valueName, nullptr, &kind, nullptr, &size) != ERROR_SUCCESS)
        return nullptr;
    // One spare byte: the stored data need not end with a NUL.
    ownedString data(new char[size + 1]);
    DWORD got = size;
    if (queryValue(key, valueName, nullptr, &kind, reinterpret_cast<BYTE*>(data.get()), &got) !=
        ERROR_SUCCESS)
        return nullptr;
    // The NUL goes after the bytes read, at most into the spare byte, so unterminated data ends
    // too; an empty value leaves a one-byte buffer with just the NUL.
    data[got <= size ? got : size] = '\0';
    if (type != nullptr)
        *type = kind;
    if (stored != nullptr)
        *stored = got <= size ? got : size;
    return data.release();
}

char* queryRegistryString(HKEY key, const char* valueName) {
    char* value = tryRegistryString(key, valueName);
    if (value == nullptr)
        throwMessage(platformMessages()[platformMsg::noStringValue]);
    return value;
}
