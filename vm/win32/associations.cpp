// The registry side of the file associations, under HKEY_CLASSES_ROOT.
#include <windows.h>

#include <cstring>
#include <memory>

#include "base/messages.h"
#include "base/platform.h"
#include "base/win32/registry.h"
#include "base/trace.h"
#include "vm/associations.h"
#include "vm/associationstore.h"

namespace {

// True only for REG_SZ data whose byte count is the expected text plus its NUL and whose bytes
// match exactly, case included.
bool checkStringValue(HKEY key, const char* name, const char* expected) {
    DWORD type = 0;
    DWORD got = 0;
    ownedString data(tryRegistryString(key, name, &type, &got));
    if (data == nullptr || type != REG_SZ)
        return false;
    // What addAssociation writes ends in its NUL; empty data or data without
    // the NUL is not that, whatever its bytes.
    bool terminated = got > 0 && data[got - 1] == '\0';
    trace("%s = %s (expecting %s)\n", name, data.get(), expected);
    // got counts bytes with the NUL, so an expected "open" needs got == 5.
    return terminated && got == std::strlen(expected) + 1 &&
           std::memcmp(data.get(), expected, got) == 0;
}

// Queries twice: first with no buffer to learn type and size, refusing anything but a four-byte
// REG_DWORD, then into `value`.
bool checkDwordValue(HKEY key, const char* name, DWORD expected) {
    DWORD type = 0;
    DWORD size = 0;
    auto queryValue = LATE(advapi32, RegQueryValueExA);
    if (queryValue(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(DWORD))
        return false;
    DWORD value = 0;
    DWORD got = sizeof value;
    if (queryValue(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &got) !=
            ERROR_SUCCESS ||
        got != sizeof value)
        return false;
    trace("%s = %x (expecting %x)\n", name, static_cast<unsigned>(value),
          static_cast<unsigned>(expected));
    return value == expected;
}

// The stored length includes the NUL, which is what checkStringValue's terminated test and length
// check expect on reading back.
bool setStringValue(HKEY key, const char* name, const char* text) {
    trace("setting '%s' to '%s'\n", name, text);
    return LATE(advapi32, RegSetValueExA)(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                          static_cast<DWORD>(std::strlen(text) + 1)) ==
           ERROR_SUCCESS;
}

bool setDwordValue(HKEY key, const char* name, DWORD number) {
    trace("setting '%s' to '%x'\n", name, static_cast<unsigned>(number));
    return LATE(advapi32, RegSetValueExA)(key, name, 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&number),
                                          sizeof number) == ERROR_SUCCESS;
}

// Opens the subkey and compares its default (unnamed) value.
bool checkKeyDefault(HKEY parent, const char* subkey, const char* expected) {
    registryKey key(openRegistryKey(parent, subkey));
    return checkStringValue(key.get(), "", expected);
}

void setKeyDefault(HKEY parent, const char* subkey, const char* text) {
    registryKey key(createRegistryKey(parent, subkey));
    setStringValue(key.get(), "", text);
}

}  // namespace

// Checks in order the extension's default (the ProgID), its optional content type, the ProgID's
// two flags, then the DefaultIcon, shell and shell\open\command defaults; the first failure to
// open or match gives false.
bool verifyAssociation(const associationRequest& request) {
    HKEY opened = nullptr;
    if (LATE(advapi32, RegOpenKeyA)(HKEY_CLASSES_ROOT, request.extension, &opened) !=
        ERROR_SUCCESS)
        return false;
    registryKey extensionKey(opened);
    if (!checkStringValue(extensionKey.get(), "", request.progId))
        return false;
    // A null content type is neither checked here nor written, so whatever Content Type the
    // extension already has is accepted.
    if (request.contentType != nullptr &&
        !checkStringValue(extensionKey.get(), "Content Type", request.contentType))
        return false;
    registryKey progIdKey(openRegistryKey(HKEY_CLASSES_ROOT, request.progId));
    // The flag values are the ones writeAssociation writes.
    if (!checkDwordValue(progIdKey.get(), "EditFlags", 0) ||
        !checkDwordValue(progIdKey.get(), "BrowserFlags", 8))
        return false;
    return checkKeyDefault(progIdKey.get(), "DefaultIcon", request.iconText) &&
           checkKeyDefault(progIdKey.get(), "shell", "open") &&
           checkKeyDefault(progIdKey.get(), "shell\\open\\command", request.command);
}

// Writes the same values verifyAssociation checks; each set result is ignored, so one failed write
// does not stop the rest.
void writeAssociation(const associationRequest& request) {
    registryKey extensionKey(createRegistryKey(HKEY_CLASSES_ROOT, request.extension));
    setStringValue(extensionKey.get(), "", request.progId);
    if (request.contentType != nullptr)
        setStringValue(extensionKey.get(), "Content Type", request.contentType);
    registryKey progIdKey(createRegistryKey(HKEY_CLASSES_ROOT, request.progId));
    setDwordValue(progIdKey.get(), "EditFlags", 0);
    setDwordValue(progIdKey.get(), "BrowserFlags", 8);
    setKeyDefault(progIdKey.get(), "DefaultIcon", request.iconText);
    setKeyDefault(progIdKey.get(), "shell", "open");
    setKeyDefault(progIdKey.get(), "shell\\open\\command", request.command);
}
