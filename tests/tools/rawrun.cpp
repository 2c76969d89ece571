// Test helper: starts a program with an exact command line, which neither a
// shell nor Wine's own argument quoting would preserve, and returns its status.
//
// RAWRUN_APP names the executable (passed to CreateProcessW as is), RAWRUN_LINE
// is the whole command line. When RAWRUN_TITLE is set, the console title is set
// first, so that the child sees a console with a title. With RAWRUN_NO_HANDLES
// set the child gets no standard handles, as a GUI program that a shell
// starts has none. Both are read and
// passed on as UTF-16, so that any character reaches the child, whatever code
// page either program runs in.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
    const wchar_t* app = _wgetenv(L"RAWRUN_APP");
    const wchar_t* line = _wgetenv(L"RAWRUN_LINE");
    const wchar_t* title = _wgetenv(L"RAWRUN_TITLE");
    if (app == nullptr || line == nullptr) {
        std::fprintf(stderr, "rawrun: set RAWRUN_APP and RAWRUN_LINE\n");
        return 125;
    }
    if (title != nullptr)
        SetConsoleTitleW(title);
    std::wstring commandLine(line);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    BOOL inherit = _wgetenv(L"RAWRUN_NO_HANDLES") == nullptr;
    if (!inherit)
        startup.dwFlags = STARTF_USESTDHANDLES;  // all three null
    if (!CreateProcessW(app, &commandLine[0], nullptr, nullptr, inherit, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "rawrun: cannot start (error %lu)\n", GetLastError());
        return 126;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
