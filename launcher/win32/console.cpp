#include "launcher/win32/console.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

bool hasHandle(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

void attachConsoleForTrace(int argc, char** argv) {
    bool debug = false;
    for (int i = 1; i < argc && !debug; i++)
        debug = std::strcmp(argv[i], "+DEBUG") == 0;
    if (!debug || hasHandle(STD_OUTPUT_HANDLE))
        return;
    // Refused when the process has a console already (Wine gives a GUI
    // program its parent's): that one serves as well.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
        return;
    HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return;
    SetStdHandle(STD_OUTPUT_HANDLE, console);
    // The C library's streams too, for what is written through them.
    std::freopen("CONOUT$", "w", stdout);
    if (!hasHandle(STD_ERROR_HANDLE)) {
        SetStdHandle(STD_ERROR_HANDLE, console);
        std::freopen("CONOUT$", "w", stderr);
    }
}
