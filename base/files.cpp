// The platform-independent half of file reading.
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "base/files.h"
#include "base/failure.h"
#include "base/messages.h"
#include "base/platform.h"
#include "base/strings.h"

namespace {

// A buffer of `count` bytes and a NUL. A size that does not fit in memory,
// or (on a 32-bit build) in a size at all, is refused like a file that
// cannot be opened, never allocated at a truncated size.
char* allocateForReading(const char* path, int64_t count) {
    if (static_cast<uint64_t>(count) >= SIZE_MAX)
        throwFormatted(coreMessages()[coreMsg::cannotOpen], path);
    char* buffer = new (std::nothrow) char[static_cast<size_t>(count) + 1];
    if (buffer == nullptr)
        throwFormatted(coreMessages()[coreMsg::cannotOpen], path);
    return buffer;
}

}  // namespace

char* readableFile::readRange(int64_t offset, int64_t count, int64_t* bytesRead) const {
    if (count < 0)
        count = 0;
    ownedString buffer(allocateForReading(path, count));
    int64_t total = offset < 0 ? 0 : readInto(offset, buffer.get(), count);
    buffer[total] = '\0';
    if (bytesRead != nullptr)
        *bytesRead = total;
    return buffer.release();
}

char* readableFile::readAll(int64_t* bytesRead) const {
    // One byte more than the size reported, so that a file that has not
    // grown is read whole by the first pass and its end seen at once.
    int64_t capacity = length > 0 && length < INT64_MAX / 2 ? length + 1 : 4096;
    ownedString buffer(allocateForReading(path, capacity));
    int64_t total = 0;
    for (;;) {
        total += readInto(total, buffer.get() + total, capacity - total);
        if (total < capacity)
            break;
        if (capacity > INT64_MAX / 4)
            throwFormatted(coreMessages()[coreMsg::cannotOpen], path);
        ownedString larger(allocateForReading(path, capacity * 2));
        std::memcpy(larger.get(), buffer.get(), static_cast<size_t>(total));
        buffer = std::move(larger);
        capacity *= 2;
    }
    buffer[total] = '\0';
    if (bytesRead != nullptr)
        *bytesRead = total;
    return buffer.release();
}

std::unique_ptr<readableFile> openFileIfPresent(const char* path) {
    // The one place where failing to open is a miss, not a failure.
    try {
        return std::unique_ptr<readableFile>(new readableFile(path));
    } catch (const failure&) {
        return nullptr;
    }
}

char* readFileIfPresent(const char* path, int64_t limit) {
    std::unique_ptr<readableFile> file = openFileIfPresent(path);
    if (file == nullptr)
        return nullptr;
    return limit >= 0 ? file->readRange(0, limit) : file->readAll();
}

fileIdentity identifyFile(const char* path) {
    std::unique_ptr<readableFile> file = openFileIfPresent(path);
    return file != nullptr ? file->identity() : fileIdentity();
}

byteRangeReader rangeReaderOf(const readableFile& file) {
    return [&file](uint64_t offset, size_t count) {
        int64_t read = 0;
        ownedString range(file.readRange(static_cast<int64_t>(offset), static_cast<int64_t>(count), &read));
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(range.get());
        return std::vector<unsigned char>(bytes, bytes + read);
    };
}

bool makeFolders(const char* path, char** failedLevel, int* error) {
    // Each level above the folder, which may not exist yet; a level that
    // cannot be made (a drive, a share's server) may still be there.
    pathStyle style = nativePathStyle();
    ownedString level(dupString(path));
    ownedString firstFailed;
    int firstError = 0;
    for (char* p = level.get() + (*path != '\0' ? 1 : 0); *p != '\0'; p++) {
        if (*p != '/' && !(style == pathStyle::windows && *p == '\\'))
            continue;
        char separator = *p;
        *p = '\0';
        int cause = 0;
        if (!(style == pathStyle::windows && p[-1] == ':') && !makeFolder(level.get(), &cause) &&
            cause != -1 && firstFailed == nullptr) {
            firstFailed.reset(dupString(level.get()));
            firstError = cause;
        }
        *p = separator;
    }
    int cause = 0;
    if (makeFolder(path, &cause))
        return true;
    if (firstFailed == nullptr) {
        firstFailed.reset(dupString(path));
        firstError = cause;
    }
    if (failedLevel != nullptr)
        *failedLevel = firstFailed.release();
    if (error != nullptr)
        *error = firstError;
    return false;
}
