#include "base/posix/descriptors.h"

#include <signal.h>

#include <cerrno>

bool writeAll(int descriptor, const char* bytes, size_t length) {
    for (size_t done = 0; done < length;) {
        ssize_t wrote = write(descriptor, bytes + done, length - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

void initUnblockedSpawnAttributes(posix_spawnattr_t* attributes) {
    posix_spawnattr_init(attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(attributes, &noSignals);
    posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK);
}
