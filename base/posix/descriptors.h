// Small POSIX helpers that several platform files share.
#ifndef TOVALIN_BASE_POSIX_DESCRIPTORS_H
#define TOVALIN_BASE_POSIX_DESCRIPTORS_H

#include <spawn.h>
#include <unistd.h>

#include <cstddef>

// Closes a file descriptor when it goes out of scope.
class fileDescriptor {
public:
    explicit fileDescriptor(int d) : descriptor(d) {}
    ~fileDescriptor() {
        if (descriptor >= 0)
            close(descriptor);
    }
    fileDescriptor(const fileDescriptor&) = delete;
    fileDescriptor& operator=(const fileDescriptor&) = delete;
    int get() const { return descriptor; }
    // Closes now, reporting whether the close succeeded.
    bool closeNow() {
        int d = descriptor;
        descriptor = -1;
        return close(d) == 0;
    }

private:
    int descriptor;
};

// Writes all `length` bytes, retrying after interruptions; false (with errno
// set, EIO for a write that made no progress) when the file refuses them.
bool writeAll(int descriptor, const char* bytes, size_t length);

// Spawn attributes under which the child starts with no signal blocked: the
// launcher may spawn from a Java thread, which blocks some.
void initUnblockedSpawnAttributes(posix_spawnattr_t* attributes);

#endif
