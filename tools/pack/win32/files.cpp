/*
 * Implements the pack tool's file access with the Win32 API. inputFile gives positioned reads of a
 * regular file, and readWholeFile reads any file or pipe up to a limit. temporaryOutput writes
 * beside its target under a per-process name; on commit it flushes and renames that file over the
 * target, and if destroyed uncommitted it deletes it. The console handler installed by
 * installInterruptCleanup removes the armed temporary file when a run is interrupted.
 * systemFailure turns the last system error into a packFailure message.
 */
#include "tools/pack/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace pack {

const char* const hostTarget = "win64";

namespace {

// A failed call on `path`, with the reason the system gives.
packFailure systemFailure(const std::string& path, const char* doing) {
    // GetLastError is read first, before any other call can replace the code.
    DWORD error = GetLastError();
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    // Trailing line ends, spaces and periods are trimmed so the reason can follow "doing: " within
    // a sentence; if the system has no text, the code is given as "error N".
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '.'))
        text[--length] = '\0';
    std::string reason = length > 0 ? std::string(text) : "error " + std::to_string(error);
    return failureAbout(path, std::string(doing) + ": " + reason);
}

HANDLE handleOf(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// The temporary output that an interrupted run removes. The console's
// handler runs on a thread of its own; the file is opened with
// FILE_SHARE_DELETE, so it goes when the process ends.
char interruptCleanupPath[MAX_PATH * 4];
volatile LONG interruptCleanupArmed = 0;

// Runs on the console's handler thread; returning FALSE passes the event on, ultimately to the
// default handler that ends the process.
BOOL WINAPI removeTemporary(DWORD) {
    if (interruptCleanupArmed)
        DeleteFileA(interruptCleanupPath);
    return FALSE;
}

}  // namespace

packFailure failureAbout(const std::string& subject, const std::string& message) {
    return packFailure(subject, packFailure(message));
}

inputFile::inputFile(std::string path) : filePath(std::move(path)), handle(0) {
    HANDLE file = CreateFileA(filePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw systemFailure(filePath, "cannot open");
    handle = reinterpret_cast<intptr_t>(file);
    LARGE_INTEGER size;
    // Pipes, consoles and devices are refused; the handle is closed here because a throwing
    // constructor never reaches the destructor.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        throw failureAbout(filePath, "not a regular file");
    }
    fileSize = static_cast<uint64_t>(size.QuadPart);
}

inputFile::~inputFile() {
    CloseHandle(handleOf(handle));
}

void inputFile::readInto(uint8_t* bytes, uint64_t offset, size_t count) const {
    while (count > 0) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // A single ReadFile takes a DWORD count, so reads go at most 1 GiB at a time; each chunk
        // carries its own offset in the OVERLAPPED structure, so reads do not depend on the file
        // pointer.
        DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
        DWORD got = 0;
        if (!ReadFile(handleOf(handle), bytes, chunk, &got, &at)) {
            if (GetLastError() != ERROR_HANDLE_EOF)
                throw systemFailure(filePath, "cannot read");
            got = 0;
        }
        // Reaching end of file before `count` bytes are read means the file is now shorter than
        // fileSize said.
        if (got == 0)
            throw failureAbout(filePath, "the file shrank while being read");
        bytes += got;
        offset += got;
        count -= got;
    }
}

std::string readWholeFile(const std::string& path, size_t limit, const std::string& tooLarge) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw systemFailure(path, "cannot open");
    std::string text;
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        // A broken pipe ends piped input like end of file; the failure is built before CloseHandle
        // so that the error code it reads is still the read's.
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr) &&
            GetLastError() != ERROR_BROKEN_PIPE) {
            packFailure failure = systemFailure(path, "cannot read");
            CloseHandle(file);
            throw failure;
        }
        if (got == 0) {
            CloseHandle(file);
            return text;
        }
        text.append(buffer, got);
        // The limit is checked after each append, so any text longer than `limit` is refused,
        // after at most one extra 16 KiB chunk is read.
        if (text.size() > limit) {
            CloseHandle(file);
            throw failureAbout(path, tooLarge);
        }
    }
}

temporaryOutput::temporaryOutput(const std::string& path) : target(path), handle(0) {
    std::string name = fileNameOf(path);
    if (name.empty() || name == "." || name == "..")
        throw failureAbout(path, "the output must name a file");
    // "out\app.exe" in process 1234 gets "out\.app.exe.1234.tmp", in the same folder as its
    // target.
    temporary = path.substr(0, path.size() - name.size()) + "." + name + "." +
                std::to_string(GetCurrentProcessId()) + ".tmp";
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw systemFailure(path, "cannot create a temporary file beside it");
    handle = reinterpret_cast<intptr_t>(file);
    // A path too long for the fixed buffer is not armed, so an interrupt leaves such a file
    // behind.
    if (temporary.size() < sizeof interruptCleanupPath) {
        std::strcpy(interruptCleanupPath, temporary.c_str());
        interruptCleanupArmed = 1;
    }
}

temporaryOutput::~temporaryOutput() {
    if (!committed) {
        CloseHandle(handleOf(handle));
        DeleteFileA(temporary.c_str());
    }
    // The handler is disarmed in every case, so it never deletes a file this object no longer
    // owns.
    interruptCleanupArmed = 0;
}

void temporaryOutput::write(const uint8_t* bytes, size_t count) {
    while (count > 0) {
        DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
        DWORD written = 0;
        // A write that reports success but zero bytes also counts as a failure, so the loop cannot
        // spin.
        if (!WriteFile(handleOf(handle), bytes, chunk, &written, nullptr) || written == 0)
            throw systemFailure(target, "cannot write");
        bytes += written;
        count -= written;
    }
}

void temporaryOutput::writeAt(uint64_t offset, const uint8_t* bytes, size_t count) {
    LARGE_INTEGER end = {}, at = {};
    at.QuadPart = static_cast<LONGLONG>(offset);
    LARGE_INTEGER none = {};
    // The current position is saved first and restored afterwards, so a patch at `offset` leaves
    // later write calls appending at the end: after 4096 bytes, writeAt(60, ...) returns the
    // pointer to 4096.
    if (!SetFilePointerEx(handleOf(handle), none, &end, FILE_CURRENT) ||
        !SetFilePointerEx(handleOf(handle), at, nullptr, FILE_BEGIN))
        throw systemFailure(target, "cannot write");
    write(bytes, count);
    if (!SetFilePointerEx(handleOf(handle), end, nullptr, FILE_BEGIN))
        throw systemFailure(target, "cannot write");
}

// The mode argument is unused on this platform.
void temporaryOutput::commit(uint32_t) {
    if (!FlushFileBuffers(handleOf(handle)))
        throw systemFailure(target, "cannot flush the output to disk");
    bool closed = CloseHandle(handleOf(handle));
    // committed is set before the close's result is checked, so the destructor never closes the
    // handle a second time; a failed close or rename deletes the temporary file here instead.
    committed = true;
    if (!closed) {
        DeleteFileA(temporary.c_str());
        throw systemFailure(target, "cannot write");
    }
    if (!MoveFileExA(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        packFailure failure = systemFailure(target, "cannot replace");
        DeleteFileA(temporary.c_str());
        throw failure;
    }
    interruptCleanupArmed = 0;
}

int64_t modifiedSeconds(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        throw systemFailure(path, "cannot read its modification time");
    // The division drops sub-second parts before the fixed offset is subtracted.
    uint64_t ticks = static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                     data.ftLastWriteTime.dwLowDateTime;
    // 100-nanosecond steps since 1601.
    return static_cast<int64_t>(ticks / 10000000) - 11644473600LL;
}

uint32_t newExecutableMode() {
    return 0;
}

void installInterruptCleanup() {
    SetConsoleCtrlHandler(removeTemporary, TRUE);
}

void writeStandardOutput(const std::string& bytes) {
    // Binary mode keeps the C runtime from turning each "\n" into "\r\n" in the bytes written.
    _setmode(_fileno(stdout), _O_BINARY);
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0)
        throw packFailure("cannot write to standard output");
}

std::string fileNameOf(const std::string& path) {
    // Either separator counts, so "a\b/c.exe" gives "c.exe"; a path ending in a separator gives
    // "", which temporaryOutput refuses.
    size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace pack
