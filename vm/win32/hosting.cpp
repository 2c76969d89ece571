// The thread that runs the VM, strings for Java and the startup cache's
// files, on Windows.
#include <windows.h>

#include <process.h>

#include "launcher/cmdline.h"
#include "vm/platform.h"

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
    int units = text[0] == '\0' ? 1 : MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (units <= 0)
        return nullptr;
    std::unique_ptr<char16_t[]> converted(new char16_t[units]);
    converted[0] = u'\0';
    if (text[0] != '\0' &&
        MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(converted.get()),
                            units) != units)
        return nullptr;
    *length = static_cast<size_t>(units) - 1;  // without the NUL
    return converted;
}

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

bool makeFolder(const char* path) {
    if (CreateDirectoryA(path, nullptr))
        return true;
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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
