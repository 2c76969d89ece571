// The foundation's POSIX platform layer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "base/posix/descriptors.h"
#include "base/platform.h"

uint16_t readUserLanguageId() {
    // The first of these that is set and not empty decides, as for gettext.
    static const char* const variables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* variable : variables) {
        const char* value = std::getenv(variable);
        if (value == nullptr || value[0] == '\0')
            continue;
        // Any value starting "fr" gives French and every other value gives English. With LC_ALL=C
        // and LANG=fr_FR.UTF-8, LC_ALL decides and the result is 0x09.
        if (value[0] == 'f' && value[1] == 'r')
            return 0x0c;
        return 0x09;
    }
    return 0x09;
}

const char* const* localizeBlock(const char* const* block, int) {
    return block;  // UTF-8 throughout
}

pathStyle nativePathStyle() {
    return pathStyle::posix;
}

char* currentDirectory() {
    // The buffer starts at 256 bytes and doubles each time getcwd fails with ERANGE, which it does
    // while the buffer is too small. The ownedString frees each failed attempt.
    for (size_t size = 256;; size *= 2) {
        ownedString directory(new char[size]);
        if (getcwd(directory.get(), size) != nullptr)
            return directory.release();
        // Any other failure falls back to "/" rather than failing.
        if (errno != ERANGE)
            return dupString("/");
    }
}

readableFile::readableFile(const char* name) : path(name), handle(-1), length(0) {
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throwFormatted(coreMessages()[coreMsg::cannotOpen], path);
    handle = descriptor;
    // A directory opens here but has no bytes to read; treat it as Windows
    // does, as something that cannot be opened as a file.
    struct stat status;
    // A constructor that throws runs no destructor, so the descriptor is closed here before the
    // throw.
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(descriptor);
        throwFormatted(coreMessages()[coreMsg::cannotOpen], path);
    }
    // The size is taken once at opening; a file that grows later keeps this length here.
    length = status.st_size;
    // Device and inode number together name the file, so two names giving the same pair lead to
    // one file.
    known.volume = static_cast<uint64_t>(status.st_dev);
    known.file = static_cast<uint64_t>(status.st_ino);
    known.known = true;
}

fileIdentity readableFile::identity() const {
    return known;
}

readableFile::~readableFile() {
    close(static_cast<int>(handle));
}

int64_t readableFile::readInto(int64_t offset, char* buffer, int64_t count) const {
    // Going through readAt means a pipe is read sequentially and short reads are retried.
    return readAt(static_cast<int>(handle), offset, buffer, count);
}

namespace {

// Closes the stream on every way out of listFilesWithExtension, including an exception from
// joinPath or the vector.
class directoryStream {
public:
    explicit directoryStream(DIR* d) : stream(d) {}
    ~directoryStream() {
        if (stream != nullptr)
            closedir(stream);
    }
    directoryStream(const directoryStream&) = delete;
    directoryStream& operator=(const directoryStream&) = delete;
    DIR* get() const { return stream; }

private:
    DIR* stream;
};

bool isDirectory(const struct dirent* entry, const char* path) {
    // DT_DIR answers at once. DT_UNKNOWN (no type filled in) and DT_LNK need stat to see what the
    // name leads to, and any other known type is no directory.
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
        return false;
    struct stat status;  // follows a link, as opening the name would
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

void listFilesWithExtension(stringArray& list, const char* directory, const char* extension,
                            listedEntries entries) {
    directoryStream search(opendir(directory));
    if (search.get() == nullptr)
        return;
    // Paths are gathered first because they can be sorted only once all are in; the ownedStrings
    // free them if anything throws.
    std::vector<ownedString> paths;
    while (struct dirent* entry = readdir(search.get())) {
        if (!hasExtension(entry->d_name, extension))
            continue;
        ownedString path(joinPath(pathStyle::posix, directory, entry->d_name));
        if (entries == listedEntries::filesOnly && isDirectory(entry, path.get()))
            continue;
        paths.push_back(std::move(path));
    }
    // readdir gives the file system's own order, a hash on most. Every path
    // starts with the same directory, so sorting them sorts the names.
    std::sort(paths.begin(), paths.end(), [](const ownedString& a, const ownedString& b) {
        // Byte order: "Zeta.jar" sorts before "alpha.jar", since 'Z' (0x5a) is below 'a' (0x61).
        return std::strcmp(a.get(), b.get()) < 0;
    });
    for (ownedString& path : paths)
        list.add(std::move(path));
}

char* getEnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    // An empty value counts as unset, as it does in readUserLanguageId.
    if (value == nullptr || value[0] == '\0')
        return nullptr;
    return dupString(value);
}

bool deleteFile(const char* path) {
    return unlink(path) == 0;
}

int formatInto(char* buffer, size_t size, const char* format, va_list arguments) {
    // vsnprintf returns the full length the text needs, even when `size` cut it short.
    return std::vsnprintf(buffer, size, format, arguments);
}

void writeOut(const char* text) {
    std::fputs(text, stdout);
    // Each text appears at once, and stays in order with whatever the other stream writes.
    std::fflush(stdout);
}

void writeErr(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

bool makeFolder(const char* path, int* error) {
    // Mode 0700 keeps the folder to the user; the umask can only remove bits from it.
    if (mkdir(path, 0700) == 0)
        return true;
    int cause = errno;
    struct stat status;
    // An existing directory counts as success, while an existing file or other object gives -1. If
    // stat itself fails, the cause stays EEXIST.
    if (cause == EEXIST && stat(path, &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return true;
        cause = -1;
    }
    if (error != nullptr)
        *error = cause;
    return false;
}
