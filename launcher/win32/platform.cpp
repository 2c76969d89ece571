// The launch sequence's Windows platform layer: failure report, relaunch,
// environment block, temporary files and Windows Sockets.
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/messages.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/win32/late.h"
#include "base/win32/widetext.h"
#include "base/cmdline.h"
#include "launcher/launcher.h"
#include "launcher/platform.h"

void reportFailure(const char* message) {
    if (!launcherState.guiMode) {
        char title[128];
        if (GetConsoleTitleA(title, sizeof title) != 0) {
            printOut("%s\n", message);
            return;
        }
    }
    const char* title = platformMessages()[platformMsg::launchFailure];
    const char* page = launcherState.downloadPage;
    if (page == nullptr) {
        LATE(user32, MessageBoxA)(nullptr, message, title, MB_ICONERROR | MB_OK);
        return;
    }
    // A runtime is missing: offer to take the user to the download page.
    ownedString question(formatString("%s\n\n%s", message,
                                      coreMessages()[coreMsg::openDownloadPage]));
    if (LATE(user32, MessageBoxA)(nullptr, question.get(), title, MB_ICONERROR | MB_YESNO) == IDYES)
        LATE(shell32, ShellExecuteA)(nullptr, "open", page, nullptr, nullptr, SW_SHOWNORMAL);
}

namespace {

// Starts the executable again with the same arguments, inheriting this
// process's handles and environment; `process` receives its handle. Every
// argument is quoted, so blanks and empty arguments reach it unchanged.
bool startSelf(HANDLE* process) {
    std::fflush(nullptr);
    ownedString commandLine(joinCommandLine(launcherState.argv, launcherState.argc));
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started;
    if (!CreateProcessA(launcherState.argv[0], commandLine.get(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &startup, &started))
        return false;
    CloseHandle(started.hThread);
    *process = started.hProcess;
    return true;
}

}  // namespace

bool relaunchSelf() {
    HANDLE process;
    if (!startSelf(&process))
        return false;
    CloseHandle(process);
    std::exit(0);
}

bool runSelfAgain(const char* variable) {
    if (!SetEnvironmentVariableA(variable, "1"))
        return false;
    HANDLE process;
    if (!startSelf(&process))
        return false;
    WaitForSingleObject(process, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process, &status);
    CloseHandle(process);
    ExitProcess(status);
}

void listEnvironmentNames(stringArray& names) {
    char* block = GetEnvironmentStringsA();
    if (block == nullptr)
        return;
    struct blockRelease {
        char* block;
        ~blockRelease() { FreeEnvironmentStringsA(block); }
    } release{block};
    for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
        const char* equals = std::strchr(entry, '=');
        if (equals == nullptr || equals == entry)
            continue;  // per-drive current directories ("=C:=C:\...") and oddities
        names.add(ownedString(dupBytes(entry, equals - entry)));
    }
}

char* writeTempFile(const char* text) {
    DWORD needed = GetTempPathA(0, nullptr);
    if (needed == 0)
        throwMessage(platformMessages()[platformMsg::noTempPath]);
    ownedString directory(new char[needed + 1]);
    DWORD written = GetTempPathA(needed + 1, directory.get());
    if (written == 0 || written > needed)
        throwMessage(platformMessages()[platformMsg::noTempPath]);
    // GetTempFileNameA writes at most MAX_PATH bytes; a longer temporary
    // directory makes it fail, which is reported below.
    char path[MAX_PATH];
    if (GetTempFileNameA(directory.get(), "JEn", 0, path) == 0)
        throwMessage(platformMessages()[platformMsg::cannotCreateTempFile]);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // GetTempFileNameA created the file: do not leave it behind.
        DeleteFileA(path);
        throwMessage(platformMessages()[platformMsg::cannotOpenTempFile]);
    }
    DWORD length = static_cast<DWORD>(std::strlen(text));
    DWORD done = 0;
    BOOL wrote = WriteFile(file, text, length, &done, nullptr);
    CloseHandle(file);
    if (!wrote || done != length) {
        // A short file would hand the program a silently truncated environment.
        DeleteFileA(path);
        throwMessage(platformMessages()[platformMsg::cannotCreateTempFile]);
    }
    return dupString(path);
}

bool environmentIsUtf8() {
    return false;  // the "A" environment is in the ANSI code page
}

char16_t* environmentTextAsUtf16(const char* text) {
    // The VM reads the UTF-16 environment block, which is what these ANSI
    // bytes were converted from: decode them by the same code page, so that
    // cp1252's 0x80 is U+20AC and a multi-byte code page (UTF-8 included)
    // gives whole characters.
    return decodeCodePage<char16_t>(CP_ACP, text).release();
}

void startSockets() {
    WSADATA data;
    LATE(ws2_32, WSAStartup)(MAKEWORD(2, 0), &data);
}

void stopSockets() {
    LATE(ws2_32, WSACleanup)();
}

bool lookupHost(const char* host, uint32_t* address) {
    hostent* entry = LATE(ws2_32, gethostbyname)(host);
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr)
        return false;
    std::memcpy(address, entry->h_addr_list[0], 4);
    return true;
}

socketHandle openStreamSocket() {
    SOCKET s = LATE(ws2_32, socket)(AF_INET, SOCK_STREAM, 0);
    return s == INVALID_SOCKET ? invalidSocket : static_cast<socketHandle>(s);
}

void connectSocket(socketHandle s, uint32_t address, uint16_t port) {
    sockaddr_in target;
    std::memset(&target, 0, sizeof target);
    target.sin_family = AF_INET;
    target.sin_port = LATE(ws2_32, htons)(port);
    target.sin_addr.s_addr = address;
    LATE(ws2_32, connect)(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&target),
                          sizeof target);
}

bool sendBytes(socketHandle s, const char* bytes, size_t length) {
    // send may take fewer bytes than offered; a request cut short would name
    // another file, so keep sending until all of it is out.
    do {
        int chunk = length > 0x10000 ? 0x10000 : static_cast<int>(length);
        int sent = LATE(ws2_32, send)(static_cast<SOCKET>(s), bytes, chunk, 0);
        if (sent == SOCKET_ERROR)
            return false;
        bytes += sent;
        length -= sent;
    } while (length > 0);
    return true;
}

bool closeSocket(socketHandle s) {
    return LATE(ws2_32, closesocket)(static_cast<SOCKET>(s)) == 0;
}
