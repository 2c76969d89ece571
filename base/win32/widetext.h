// The one conversion between the launcher's byte strings (the ANSI code page,
// or UTF-8 for the catalogue texts) and Windows' UTF-16.
#ifndef TOVALIN_BASE_WIN32_WIDETEXT_H
#define TOVALIN_BASE_WIN32_WIDETEXT_H

#include <windows.h>

#include <memory>

// `text` in the code page `codePage` (CP_ACP, CP_UTF8) as NUL-terminated
// UTF-16 units (wchar_t, or char16_t for Java); `units` receives their count,
// the NUL included. Null when the text cannot be converted.
template <class unit>
std::unique_ptr<unit[]> decodeCodePage(UINT codePage, const char* text, int* units = nullptr) {
    static_assert(sizeof(unit) == sizeof(wchar_t), "UTF-16 units");
    int count = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (count <= 0)
        return nullptr;
    std::unique_ptr<unit[]> wide(new unit[count]);
    if (MultiByteToWideChar(codePage, 0, text, -1, reinterpret_cast<wchar_t*>(wide.get()), count) !=
        count)
        return nullptr;
    if (units != nullptr)
        *units = count;
    return wide;
}

// NUL-terminated UTF-16 `text` in the code page `codePage` as a fresh string;
// `bytes` receives its length, the NUL included. Null when it cannot be
// converted.
char* encodeCodePage(UINT codePage, const wchar_t* text, int* bytes = nullptr);

#endif
