// The launch sequence's POSIX platform layer.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/messages.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/posix/descriptors.h"
#include "launcher/launcher.h"
#include "launcher/platform.h"
#include "launcher/posix/download.h"

extern char** environ;

void reportFailure(const char* message) {
    // No message box here: the text goes to standard error, "+GUI" or not,
    // so that it stays out of the program's output when that is piped on.
    printErr("%s\n", message);
    if (launcherState.guiMode && launcherState.downloadPage != nullptr)
        offerDownloadPage(launcherState.downloadPage);
}

namespace {

// The relaunch happens inside the VM, which opens its files and sockets
// without close-on-exec: left open, a listening socket of the old instance
// would keep its port from the new one. Marks every descriptor above the
// standard three close-on-exec.
void keepDescriptorsFromTheNewInstance() {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir("/proc/self/fd"), closedir);
    if (listing == nullptr) {
        long limit = sysconf(_SC_OPEN_MAX);
        if (limit < 0 || limit > 65536)
            limit = 65536;
        for (int descriptor = 3; descriptor < limit; descriptor++)
            fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        return;
    }
    while (dirent* entry = readdir(listing.get())) {
        char* end = nullptr;
        long descriptor = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || descriptor <= 2)
            continue;
        int flags = fcntl(static_cast<int>(descriptor), F_GETFD);
        if (flags >= 0)
            fcntl(static_cast<int>(descriptor), F_SETFD, flags | FD_CLOEXEC);
    }
}

// What both ways of starting the executable again need first. They differ on
// purpose: a relaunch leaves this process behind (a new one, spawned), a
// start again after a failed VM keeps it (the same process, a new program).
void prepareToStartAgain() {
    std::fflush(nullptr);
    keepDescriptorsFromTheNewInstance();
}

}  // namespace

bool relaunchSelf() {
    prepareToStartAgain();
    // The exit hook runs on a Java thread, which blocks some signals; the new
    // instance starts with none blocked.
    posix_spawnattr_t attributes;
    initUnblockedSpawnAttributes(&attributes);
    pid_t child;
    int failed = posix_spawn(&child, launcherState.argv[0], nullptr, &attributes,
                             launcherState.argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return false;
    std::exit(0);
}

bool runSelfAgain(const char* variable) {
    prepareToStartAgain();
    if (setenv(variable, "1", 1) != 0)
        return false;
    // The same process: its parent waits for it, and the terminal stays its.
    // Its own program file, wherever argv[0] was found.
    execv("/proc/self/exe", launcherState.argv);
    execv(launcherState.exePath, launcherState.argv);
    return false;
}

void listEnvironmentNames(stringArray& names) {
    for (char** entry = environ; *entry != nullptr; entry++) {
        const char* equals = std::strchr(*entry, '=');
        if (equals == nullptr || equals == *entry)
            continue;
        names.add(ownedString(dupBytes(*entry, equals - *entry)));
    }
}

char* writeTempFile(const char* text) {
    const char* directory = std::getenv("TMPDIR");
    if (directory == nullptr || directory[0] == '\0')
        directory = "/tmp";
    ownedString path(concatStrings(directory, "/JEnXXXXXX"));
    // mkstemp creates the file with mode 0600: it holds every variable's value.
    fileDescriptor file(mkstemp(path.get()));
    if (file.get() < 0)
        throwMessage(platformMessages()[platformMsg::cannotCreateTempFile]);
    bool written = writeAll(file.get(), text, std::strlen(text));
    file.closeNow();
    if (!written) {
        unlink(path.get());
        throwMessage(platformMessages()[platformMsg::cannotCreateTempFile]);
    }
    return path.release();
}

bool environmentIsUtf8() {
    // The VM takes its charset for the environment from the user's locale, as
    // setlocale(LC_ALL, "") and nl_langinfo(CODESET) tell it; ask the same.
    const char* previous = setlocale(LC_CTYPE, nullptr);
    std::string saved = previous != nullptr ? previous : "C";
    bool utf8 = false;
    if (setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        utf8 = codeset != nullptr && (compareIgnoringCase(codeset, "UTF-8") == 0 ||
                                      compareIgnoringCase(codeset, "UTF8") == 0);
    }
    setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

char16_t* environmentTextAsUtf16(const char*) {
    return nullptr;  // the VM decodes the bytes itself, by the locale
}

void startSockets() {}

void stopSockets() {}

bool lookupHost(const char* host, uint32_t* address) {
    in_addr parsed;
    if (inet_pton(AF_INET, host, &parsed) == 1) {
        *address = parsed.s_addr;
        return true;
    }
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

socketHandle openStreamSocket() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return s < 0 ? invalidSocket : static_cast<socketHandle>(s);
}

void connectSocket(socketHandle s, uint32_t address, uint16_t port) {
    sockaddr_in target;
    std::memset(&target, 0, sizeof target);
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    while (connect(static_cast<int>(s), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 &&
           errno == EINTR) {
    }
}

bool sendBytes(socketHandle s, const char* bytes, size_t length) {
    // MSG_NOSIGNAL: a refused connection must fail the send, not kill the
    // launcher with SIGPIPE.
    do {
        ssize_t sent = send(static_cast<int>(s), bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            return false;
        bytes += sent;
        length -= static_cast<size_t>(sent);
    } while (length > 0);
    return true;
}

bool closeSocket(socketHandle s) {
    return close(static_cast<int>(s)) == 0;
}
