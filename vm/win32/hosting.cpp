// The thread that runs the VM, and strings for Java, on Windows.
#include <windows.h>

#include <process.h>

#include "base/win32/widetext.h"
#include "vm/platform.h"

namespace {

// Carries body and context through _beginthreadex's single argument; it lives on runOnNewThread's
// stack, which stays valid because that function waits for the thread to end.
struct threadStart {
    void (*body)(void*);
    void* context;
};

// Adapts the call to the signature _beginthreadex requires; the thread's exit code is always 0.
unsigned __stdcall startThread(void* argument) {
    threadStart* start = static_cast<threadStart*>(argument);
    start->body(start->context);
    return 0;
}

}  // namespace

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

int64_t regularFile::read(int64_t offset, char* buffer, int64_t count) const {
    int64_t total = 0;
    // Each pass reads at offset + total, split into the OVERLAPPED's 32-bit halves, in pieces of
    // at most 2^30 bytes since ReadFile takes a DWORD count; 3 GiB takes three passes.
    while (handle != -1 && total < count) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset + total) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset + total) >> 32);
        int64_t left = count - total;
        DWORD piece = left > (1 << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD got = 0;
        // A failed read or zero bytes (end of file) ends the loop, and the count read so far is
        // returned, which may be less than count.
        if (!ReadFile(reinterpret_cast<HANDLE>(handle), buffer + total, piece, &got, &at) ||
            got == 0)
            break;
        total += got;
    }
    return total;
}

bool isRegularFile(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool runOnNewThread(size_t stackSize, void (*body)(void*), void* context) {
    threadStart start{body, context};
    // _beginthreadex takes an unsigned size, so anything above 0xFFFFFFFF bytes is clamped to it.
    unsigned size = stackSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(stackSize);
    // Reserve the whole stack, commit it as it grows, as java.exe does.
    uintptr_t thread =
        _beginthreadex(nullptr, size, startThread, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // Without the reservation flag the size is taken as committed memory; this second try runs
    // only when the first start fails.
    if (thread == 0)
        thread = _beginthreadex(nullptr, size, startThread, &start, 0, nullptr);
    if (thread == 0)
        return false;
    HANDLE handle = reinterpret_cast<HANDLE>(thread);
    // Blocks until the body has returned, which keeps `start` alive for the whole thread.
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
    return true;
}

std::unique_ptr<char16_t[]> toUtf16(const char* text, size_t* length) {
    *length = 0;
    int units = 0;
    // Decodes in the process code page; units counts the NUL, which the returned length leaves
    // out.
    std::unique_ptr<char16_t[]> converted = decodeCodePage<char16_t>(CP_ACP, text, &units);
    if (converted == nullptr)
        return nullptr;
    *length = static_cast<size_t>(units) - 1;  // without the NUL
    return converted;
}
