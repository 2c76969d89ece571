// Test helper: starts a program with an exact command line, which neither a
// shell nor Wine's own argument quoting would preserve, and returns its status.
//
// RAWRUN_APP names the executable (passed to CreateProcessA as is), RAWRUN_LINE
// is the whole command line. When RAWRUN_TITLE is set, the console title is set
// first, so that the child sees a console with a title.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
    const char* app = std::getenv("RAWRUN_APP");
    const char* line = std::getenv("RAWRUN_LINE");
    const char* title = std::getenv("RAWRUN_TITLE");
    if (app == nullptr || line == nullptr) {
        std::fprintf(stderr, "rawrun: set RAWRUN_APP and RAWRUN_LINE\n");
        return 125;
    }
    if (title != nullptr)
        SetConsoleTitleA(title);
    std::string commandLine(line);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(app, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "rawrun: cannot start %s (error %lu)\n", app, GetLastError());
        return 126;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
