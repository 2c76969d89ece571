// The instance lock on POSIX systems: an abstract local socket bound to a
// name of the user and port, which the kernel releases when the process ends
// however it ends, leaving no file behind.
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "launcher/instance.h"

namespace {

int lockSocket = -1;

}  // namespace

bool takeInstanceLock(int port) {
    if (lockSocket >= 0)
        return true;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return true;  // no lock to be had: run, as without the directive
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A leading NUL: the abstract namespace.
    int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                               "tovalin-instance-%u-%d", static_cast<unsigned>(getuid()), port);
    socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        close(s);
        return false;
    }
    lockSocket = s;
    return true;
}

void releaseInstanceLock() {
    if (lockSocket >= 0) {
        close(lockSocket);
        lockSocket = -1;
    }
}

void pauseBriefly() {
    timespec tenth{0, 100000000};
    nanosleep(&tenth, nullptr);
}
