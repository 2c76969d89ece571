/*
 * Converts UTF-16 in two passes: one without a buffer counts the bytes, NUL included, and one
 * fills exactly that many, any mismatch giving null.
 */
#include "base/win32/widetext.h"

#include "base/strings.h"

char* encodeCodePage(UINT codePage, const wchar_t* text, int* bytes) {
    int count = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return nullptr;
    ownedString encoded(new char[count]);
    if (WideCharToMultiByte(codePage, 0, text, -1, encoded.get(), count, nullptr, nullptr) != count)
        return nullptr;
    if (bytes != nullptr)
        *bytes = count;
    return encoded.release();
}
