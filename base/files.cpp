// The platform-independent half of file reading.
#include <cstdint>
#include <new>

#include "base/messages.h"
#include "base/platform.h"
#include "base/strings.h"

char* readableFile::readRange(int64_t offset, int64_t count, int64_t* bytesRead) const {
    if (count < 0)
        count = 0;
    // A range that does not fit in memory, or (on a 32-bit build) in a size
    // at all, cannot be read: refused like a file that cannot be opened,
    // never allocated at a truncated size.
    if (static_cast<uint64_t>(count) >= SIZE_MAX)
        throwFormatted(platformMessages()[platformMsg::cannotOpen], path);
    ownedString buffer(new (std::nothrow) char[static_cast<size_t>(count) + 1]);
    if (buffer == nullptr)
        throwFormatted(platformMessages()[platformMsg::cannotOpen], path);
    int64_t total = offset < 0 ? 0 : readInto(offset, buffer.get(), count);
    buffer[total] = '\0';
    if (bytesRead != nullptr)
        *bytesRead = total;
    return buffer.release();
}

fileIdentity identifyFile(const char* path) {
    try {
        return readableFile(path).identity();
    } catch (char* message) {
        delete[] message;
        return fileIdentity();
    }
}
