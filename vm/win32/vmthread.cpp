// The thread that runs the VM, and strings for Java, on Windows.
#include <windows.h>

#include <process.h>

#include "base/win32/widetext.h"
#include "vm/vmthread.h"

namespace {

struct threadStart {
    void (*body)(void*);
    void* context;
};

unsigned __stdcall startThread(void* argument) {
    threadStart* start = static_cast<threadStart*>(argument);
    start->body(start->context);
    return 0;
}

}  // namespace

bool runOnNewThread(size_t stackSize, void (*body)(void*), void* context) {
    threadStart start{body, context};
    unsigned size = stackSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(stackSize);
    // Reserve the whole stack, commit it as it grows, as java.exe does.
    uintptr_t thread =
        _beginthreadex(nullptr, size, startThread, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0)
        thread = _beginthreadex(nullptr, size, startThread, &start, 0, nullptr);
    if (thread == 0)
        return false;
    HANDLE handle = reinterpret_cast<HANDLE>(thread);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
    return true;
}

std::unique_ptr<char16_t[]> toUtf16(const char* text, size_t* length) {
    *length = 0;
    int units = 0;
    std::unique_ptr<char16_t[]> converted = decodeCodePage<char16_t>(CP_ACP, text, &units);
    if (converted == nullptr)
        return nullptr;
    *length = static_cast<size_t>(units) - 1;  // without the NUL
    return converted;
}
