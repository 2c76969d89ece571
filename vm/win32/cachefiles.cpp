// The files and processes of the startup cache, on Windows.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "base/cmdline.h"
#include "base/platform.h"
#include "base/strings.h"
#include "vm/cachefiles.h"

namespace {

// 100-nanosecond units since 1601 as nanoseconds since 1970.
int64_t unixNanoseconds(const FILETIME& time) {
    ULARGE_INTEGER units;
    units.LowPart = time.dwLowDateTime;
    units.HighPart = time.dwHighDateTime;
    // A FILETIME of exactly 116444736000000000 gives 0, and one unit more gives 100 ns.
    return (static_cast<int64_t>(units.QuadPart) - 116444736000000000LL) * 100;
}

}  // namespace

fileStamp stampOf(const char* path) {
    fileStamp stamp;
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A path that cannot be queried, missing or not, returns the stamp as default-constructed,
    // without exists set.
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return stamp;
    stamp.exists = true;
    // Size joins the two 32-bit halves; modified is the last write time, which touchFile sets.
    stamp.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    stamp.size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                      data.nFileSizeLow);
    stamp.modified = unixNanoseconds(data.ftLastWriteTime);
    return stamp;
}

bool folderIsPrivate(const char* folder, const char** why) {
    // The folders of a profile are the user's alone unless the user shares
    // them; a LOCALAPPDATA that points elsewhere may be anybody's.
    ownedString profile(getEnvironmentValue("USERPROFILE"));
    size_t length = profile != nullptr ? std::strlen(profile.get()) : 0;
    while (length > 0 && (profile[length - 1] == '\\' || profile[length - 1] == '/'))
        length--;
    if (length == 0 || std::strlen(folder) <= length ||
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, folder, static_cast<int>(length),
                       profile.get(), static_cast<int>(length)) != CSTR_EQUAL ||
        (folder[length] != '\\' && folder[length] != '/')) {
        *why = "is not within the user's profile";
        return false;
    }
    return true;
}

int64_t freeSpace(const char* folder) {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(folder, &available, nullptr, nullptr))
        return -1;
    // -1 when the query fails; a free count above INT64_MAX is clamped to it.
    return available.QuadPart > INT64_MAX ? INT64_MAX : static_cast<int64_t>(available.QuadPart);
}

void keepToOwner(const char*) {
    // Files inherit the profile folder's access list: the user's alone.
}

namespace {

// The lock lies far past the end, so that it keeps no writer (the VM's log)
// from the file's bytes.
OVERLAPPED lockRange() {
    OVERLAPPED range{};
    range.OffsetHigh = 0x40000000;
    return range;
}

}  // namespace

intptr_t createHeldFile(const char* path) {
    // CREATE_NEW fails when the file exists, so only one caller creates a given held file; the
    // share flags let others open, read and delete it meanwhile.
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    OVERLAPPED range = lockRange();
    // An exclusive lock on one byte at offset 2^62 (OffsetHigh 0x40000000), failing at once
    // instead of waiting; it lasts until releaseHeldFile closes the handle.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        CloseHandle(file);
        // A file that could not be locked is deleted, so none is left behind unheld.
        DeleteFileA(path);
        return -1;
    }
    // The handle travels as an intptr_t, with -1 meaning none, which is what releaseHeldFile tests
    // for.
    return reinterpret_cast<intptr_t>(file);
}

bool writeHeldFile(intptr_t file, const char* bytes, size_t length) {
    DWORD written = 0;
    // A short write counts as failure.
    return WriteFile(reinterpret_cast<HANDLE>(file), bytes, static_cast<DWORD>(length), &written,
                     nullptr) &&
           written == length;
}

void releaseHeldFile(intptr_t file) {
    if (file != -1)
        CloseHandle(reinterpret_cast<HANDLE>(file));
}

// Null removes the variable from this process's environment, so processes started afterwards do
// not inherit it.
void clearEnvironmentValue(const char* name) {
    SetEnvironmentVariableA(name, nullptr);
}

bool fileIsHeld(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                              FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED range = lockRange();
    // Probes with a shared lock on the same byte: it fails only while some handle holds the
    // exclusive one; a missing file counts as not held.
    bool held = !LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range);
    if (!held)
        UnlockFileEx(file, 0, 1, 0, &range);
    CloseHandle(file);
    return held;
}

bool writeNewFile(const char* path, const char* bytes, size_t length) {
    // No sharing and CREATE_NEW: the file must not exist yet, and nobody else opens it during the
    // write.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool complete = WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr) &&
                    written == length;
    // A failed write or close deletes the file, so the path exists afterwards only with all the
    // bytes.
    if (CloseHandle(file) && complete)
        return true;
    DeleteFileA(path);
    return false;
}

bool replaceFile(const char* from, const char* to) {
    // Replaces an existing target; false when the move fails.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void touchFile(const char* path) {
    HANDLE file = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE |
                              FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Only the last write time changes, to now, and failures are ignored; stampOf reports this
    // time as modified.
    SetFileTime(file, nullptr, nullptr, &now);
    CloseHandle(file);
}

int64_t currentTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Same unit and epoch as fileStamp::modified, so the two compare directly.
    return unixNanoseconds(now);
}

unsigned long currentProcessId() {
    return GetCurrentProcessId();
}

bool processRunning(unsigned long id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr)
        return false;
    // A zero wait times out only while the process has not ended; an id that cannot be opened
    // counts as not running.
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

bool backgroundRunning(const char* job, unsigned long id) {
    // A lock does not pass to a child process here; the process itself does
    // not linger once ended, and one started after the job was written is
    // another under a reused id.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr)
        return false;
    FILETIME created, exited, kernel, user;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
                   GetProcessTimes(process, &created, &exited, &kernel, &user) &&
                   unixNanoseconds(created) <= stampOf(job).modified;
    CloseHandle(process);
    return running;
}

bool startInBackground(const stringArray& arguments, const char* directory, intptr_t,
                       unsigned long* id) {
    *id = 0;
    // Every argument is quoted, so blanks reach the program unchanged.
    std::unique_ptr<const char*[]> list(new const char*[arguments.count()]);
    // joinCommandLine gets the argument pointers in order; arguments[0] is also the program
    // CreateProcessA starts.
    for (int i = 0; i < arguments.count(); i++)
        list[i] = arguments[i];
    ownedString commandLine(joinCommandLine(list.get(), arguments.count()));
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    // No console and no inherited handles: the program's output goes nowhere.
    if (!CreateProcessA(arguments[0], commandLine.get(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS, nullptr, directory, &startup,
                        &process))
        return false;
    *id = process.dwProcessId;
    // Only the id is kept, so both handles are closed; closing them does not end the process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
