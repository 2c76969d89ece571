// Files that must be regular ones, read without waiting, on Windows.
#include "vm/regularfile.h"

#include <windows.h>

// Only an existing disk file whose size can be read is kept; otherwise the handle is closed and
// the fields are left unset.
regularFile::regularFile(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size;
    // A pipe or a device is no disk file; a folder does not open here.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        return;
    }
    handle = reinterpret_cast<intptr_t>(file);
    length = size.QuadPart;
}

regularFile::~regularFile() {
    if (handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// Reads at an explicit offset in pieces of at most 2^30 bytes, stopping at an error or end of
// file; the result is the byte count read, possibly less than count.
int64_t regularFile::read(int64_t offset, char* buffer, int64_t count) const {
    int64_t total = 0;
    while (handle != -1 && total < count) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset + total) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset + total) >> 32);
        int64_t left = count - total;
        DWORD piece = left > (1 << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD got = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(handle), buffer + total, piece, &got, &at) ||
            got == 0)
            break;
        total += got;
    }
    return total;
}

bool isRegularFile(const char* path) {
    // Only attributes are checked, without opening the file: a missing path, a folder or a device
    // gives false.
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}
