// The files and processes of the startup cache, on Windows.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "base/cmdline.h"
#include "base/strings.h"
#include "vm/platform.h"

namespace {

// 100-nanosecond units since 1601 as nanoseconds since 1970.
int64_t unixNanoseconds(const FILETIME& time) {
    ULARGE_INTEGER units;
    units.LowPart = time.dwLowDateTime;
    units.HighPart = time.dwHighDateTime;
    return (static_cast<int64_t>(units.QuadPart) - 116444736000000000LL) * 100;
}

}  // namespace

fileStamp stampOf(const char* path) {
    fileStamp stamp;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return stamp;
    stamp.exists = true;
    stamp.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    stamp.size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                      data.nFileSizeLow);
    stamp.modified = unixNanoseconds(data.ftLastWriteTime);
    return stamp;
}

bool writeNewFile(const char* path, const char* bytes, size_t length) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool complete = WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr) &&
                    written == length;
    if (CloseHandle(file) && complete)
        return true;
    DeleteFileA(path);
    return false;
}

bool replaceFile(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void touchFile(const char* path) {
    HANDLE file = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE |
                              FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SetFileTime(file, nullptr, nullptr, &now);
    CloseHandle(file);
}

int64_t currentTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return unixNanoseconds(now);
}

unsigned long currentProcessId() {
    return GetCurrentProcessId();
}

bool processRunning(unsigned long id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr)
        return false;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

bool startInBackground(const stringArray& arguments, unsigned long* id) {
    *id = 0;
    // Every argument is quoted, so blanks reach the program unchanged.
    std::unique_ptr<const char*[]> list(new const char*[arguments.count()]);
    for (int i = 0; i < arguments.count(); i++)
        list[i] = arguments[i];
    ownedString commandLine(joinCommandLine(list.get(), arguments.count()));
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    // No console and no inherited handles: the program's output goes nowhere.
    if (!CreateProcessA(arguments[0], commandLine.get(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &process))
        return false;
    *id = process.dwProcessId;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
