// Files that must be regular ones, read without waiting, on POSIX systems.
#include "vm/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/posix/descriptors.h"

regularFile::regularFile(const char* path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return;
    }
    handle = descriptor;
    length = static_cast<int64_t>(status.st_size);
}

regularFile::~regularFile() {
    if (handle != -1)
        close(static_cast<int>(handle));
}

int64_t regularFile::read(int64_t offset, char* buffer, int64_t count) const {
    if (handle == -1)
        return 0;
    return readAt(static_cast<int>(handle), offset, buffer, count);
}

bool isRegularFile(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}
