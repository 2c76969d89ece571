// Test helper: prints what Windows reports of a file's version resource, as
// Explorer's properties page reads it: GetFileVersionInfoW, then VerQueryValueW
// for the fixed part and for each usual string of the first translation.
//
// Usage: verinfo FILE. Prints "version a.b.c.d" then "<Key>=<value>" lines in
// UTF-8 for the strings present; status 1 when the file has no version details.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8Of(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], size, nullptr, nullptr);
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: verinfo FILE\n");
        return 2;
    }
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
    if (size == 0) {
        std::printf("no version details (error %lu)\n", GetLastError());
        return 1;
    }
    std::vector<char> block(size);
    if (!GetFileVersionInfoW(argv[1], 0, size, block.data())) {
        std::printf("GetFileVersionInfoW failed (error %lu)\n", GetLastError());
        return 1;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
        length >= sizeof *fixed)
        std::printf("version %lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16,
                    fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
                    fixed->dwFileVersionLS & 0xFFFF);
    WORD* translation = nullptr;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
        length < 4) {
        std::printf("no translation\n");
        return 1;
    }
    const wchar_t* keys[] = {L"CompanyName",  L"FileDescription",  L"FileVersion",
                             L"InternalName", L"LegalCopyright",   L"OriginalFilename",
                             L"ProductName",  L"ProductVersion"};
    for (const wchar_t* key : keys) {
        wchar_t path[128];
        swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1],
                 key);
        wchar_t* value = nullptr;
        if (VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&value), &length))
            std::printf("%s=%s\n", utf8Of(key).c_str(), utf8Of(value).c_str());
    }
    return 0;
}
