// The foundation's Windows platform layer: ANSI file and directory calls, the
// environment, the user's locale and console-aware output.
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "base/messages.h"
#include "base/platform.h"
#include "base/win32/widetext.h"

uint16_t readUserLanguageId() {
    return static_cast<uint16_t>(GetUserDefaultLCID() & 0x3ff);
}

// The catalogue texts are UTF-8, while file names and the "A" functions use the
// ANSI code page. Converting the texts once keeps every message, paths
// included, in one encoding, so the message box and the console show accented
// letters as they are.
const char* const* localizeBlock(const char* const* block, int slotCount) {
    const char** converted = new const char*[slotCount + 1];
    converted[0] = block[0];
    for (int slot = 1; slot <= slotCount; slot++) {
        std::unique_ptr<wchar_t[]> wide = decodeCodePage<wchar_t>(CP_UTF8, block[slot]);
        char* ansi = wide != nullptr ? encodeCodePage(CP_ACP, wide.get()) : nullptr;
        converted[slot] = ansi != nullptr ? ansi : dupString("");
    }
    return converted;
}

pathStyle nativePathStyle() {
    return pathStyle::windows;
}

char* currentDirectory() {
    // Ask for the size first, so a directory of any length is read whole.
    for (;;) {
        DWORD needed = GetCurrentDirectoryA(0, nullptr);
        if (needed == 0)
            return dupString("");
        ownedString directory(new char[needed]);
        DWORD written = GetCurrentDirectoryA(needed, directory.get());
        if (written < needed)
            return directory.release();
        // The directory changed in between and grew: ask again.
    }
}

readableFile::readableFile(const char* name) : path(name), handle(0), length(0) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throwFormatted(coreMessages()[coreMsg::cannotOpen], path);
    handle = reinterpret_cast<intptr_t>(file);
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size))
        length = size.QuadPart;
}

readableFile::~readableFile() {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

fileIdentity readableFile::identity() const {
    // Asked for only when an include needs it: reading a file does not.
    fileIdentity identity;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &information)) {
        identity.volume = information.dwVolumeSerialNumber;
        identity.file = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) |
                        information.nFileIndexLow;
        identity.known = true;
    }
    return identity;
}

int64_t readableFile::readInto(int64_t offset, char* buffer, int64_t count) const {
    HANDLE file = reinterpret_cast<HANDLE>(handle);
    int64_t total = 0;
    LARGE_INTEGER position;
    position.QuadPart = offset;
    // A pipe or a console has no position to move: it is read on from where
    // it is.
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && GetFileType(file) == FILE_TYPE_DISK)
        return 0;
    // ReadFile takes 32-bit counts; read larger ranges in pieces.
    while (total < count) {
        int64_t remaining = count - total;
        DWORD piece = remaining > 0x40000000 ? 0x40000000 : static_cast<DWORD>(remaining);
        DWORD got = 0;
        if (!ReadFile(file, buffer + total, piece, &got, nullptr) || got == 0)
            break;
        total += got;
    }
    return total;
}

namespace {

class findHandle {
public:
    explicit findHandle(HANDLE h) : handle(h) {}
    ~findHandle() {
        if (handle != INVALID_HANDLE_VALUE)
            FindClose(handle);
    }
    findHandle(const findHandle&) = delete;
    findHandle& operator=(const findHandle&) = delete;
    HANDLE get() const { return handle; }

private:
    HANDLE handle;
};

// The name as NTFS compares it: its UTF-16 units upper-cased with the file
// system's table, the order CompareStringOrdinal gives when told to ignore
// case.
std::unique_ptr<wchar_t[]> orderKey(const char* name) {
    int length = 1;
    std::unique_ptr<wchar_t[]> wide = decodeCodePage<wchar_t>(CP_ACP, name, &length);
    if (wide == nullptr) {
        length = 1;
        wide.reset(new wchar_t[1]);
        wide[0] = L'\0';
    }
    std::unique_ptr<wchar_t[]> upper(new wchar_t[length]);
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.get(), -1, upper.get(), length) == 0)
        return wide;
    return upper;
}

}  // namespace

void listFilesWithExtension(stringArray& list, const char* directory, const char* extension,
                            listedEntries entries) {
    ownedString pattern(formatString("%s\\*.%s", directory, extension));
    WIN32_FIND_DATAA found;
    findHandle search(FindFirstFileA(pattern.get(), &found));
    if (search.get() == INVALID_HANDLE_VALUE)
        return;
    // The paths, then their order: plain arrays, as std::vector would link
    // the standard library's exceptions into the static executables.
    stringArray paths;
    do {
        if (!hasExtension(found.cFileName, extension))
            continue;
        if (entries == listedEntries::filesOnly &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        paths.add(joinPath(pathStyle::windows, directory, found.cFileName));
    } while (FindNextFileA(search.get(), &found));
    int count = paths.count();
    std::unique_ptr<std::unique_ptr<wchar_t[]>[]> keys(new std::unique_ptr<wchar_t[]>[count]);
    std::unique_ptr<int[]> order(new int[count]);
    for (int i = 0; i < count; i++) {
        keys[i] = orderKey(std::strrchr(paths[i], '\\') + 1);
        order[i] = i;
    }
    // The search gives the file system's own order: NTFS sorts, FAT and
    // network shares need not.
    std::sort(order.get(), order.get() + count, [&](int a, int b) {
        int byKey = std::wcscmp(keys[a].get(), keys[b].get());
        // Names that differ in letter case only (a case-sensitive directory)
        // still come in one order.
        return byKey != 0 ? byKey < 0 : std::strcmp(paths[a], paths[b]) < 0;
    });
    for (int i = 0; i < count; i++)
        list.add(dupString(paths[order[i]]));
}

char* getEnvironmentValue(const char* name) {
    // Through the wide function, converted to the process code page: the "A"
    // function of Wine 8 counts characters instead of bytes in the UTF-8
    // code page and cuts non-ASCII values short.
    std::unique_ptr<wchar_t[]> wideName = decodeCodePage<wchar_t>(CP_ACP, name);
    if (wideName == nullptr)
        return nullptr;
    // The first call tells the size the value needs, so a value of any length
    // is returned whole.
    DWORD size = 1024;
    std::unique_ptr<wchar_t[]> wide;
    for (;;) {
        wide.reset(new wchar_t[size]);
        DWORD length = GetEnvironmentVariableW(wideName.get(), wide.get(), size);
        if (length == 0)
            return nullptr;
        if (length < size)
            break;
        size = length;  // too small: length is the size needed, NUL included
    }
    int bytes = 0;
    ownedString value(encodeCodePage(CP_ACP, wide.get(), &bytes));
    return bytes > 1 ? value.release() : nullptr;
}

bool deleteFile(const char* path) {
    return DeleteFileA(path) != 0;
}

namespace {

// Standard output or error when it is a console: the text is converted from
// the ANSI code page so the console shows it as written.
bool writeConsole(DWORD which, const char* text) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode))
        return false;
    int wideLength = 0;
    std::unique_ptr<wchar_t[]> wide = decodeCodePage<wchar_t>(CP_ACP, text, &wideLength);
    if (wide == nullptr || wideLength <= 1)
        return true;
    DWORD written = 0;
    return WriteConsoleW(handle, wide.get(), wideLength - 1, &written, nullptr) != 0;
}

void writeTo(FILE* stream, DWORD which, const char* text) {
    std::fflush(stream);
    if (!writeConsole(which, text)) {
        std::fputs(text, stream);
        std::fflush(stream);
    }
}

}  // namespace

int formatInto(char* buffer, size_t size, const char* format, va_list arguments) {
    // The C runtime's own formatter, not MinGW's C99 one: it formats every
    // conversion the launcher's texts use, and leaving the other out of the
    // static executable keeps some 25 KB of number formatting out of it.
    // _vsnprintf returns -1 when the text does not fit; a text that exactly
    // fills the buffer comes back with its length and no NUL, which the
    // caller takes as not fitting.
    return _vsnprintf(buffer, size, format, arguments);
}

void writeOut(const char* text) {
    writeTo(stdout, STD_OUTPUT_HANDLE, text);
}

void writeErr(const char* text) {
    writeTo(stderr, STD_ERROR_HANDLE, text);
}

bool makeFolder(const char* path, int* error) {
    if (CreateDirectoryA(path, nullptr))
        return true;
    int cause = static_cast<int>(GetLastError());
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return true;
        cause = -1;
    }
    if (error != nullptr)
        *error = cause;
    return false;
}
