// Small POSIX helpers that several platform files share.
#ifndef TOVALIN_BASE_POSIX_DESCRIPTORS_H
#define TOVALIN_BASE_POSIX_DESCRIPTORS_H

#include <spawn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "base/strings.h"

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

// Reads up to `count` bytes from `offset` into `buffer`, retrying after
// interruptions and short reads; how many arrived. Fewer at the end of the
// file (errno then 0) or at an error (errno says which). A descriptor that
// has no offsets (a pipe, a terminal) is read from where it stands.
int64_t readAt(int descriptor, int64_t offset, char* buffer, int64_t count);

// Writes all `length` bytes, retrying after interruptions; false (with errno
// set, EIO for a write that made no progress) when the file refuses them.
bool writeAll(int descriptor, const char* bytes, size_t length);

// A new file written under a temporary name beside `path` (".<name>.XXXXXX" in
// the same folder), then renamed over `path` in one step, so that a reader sees
// the old file or the whole new one, never a part. Unless it was renamed into
// place, the temporary file goes away with this object.
class replacementFile {
public:
    // Creates the temporary file, private to the user; descriptor() is -1,
    // with errno set, when it cannot be created.
    explicit replacementFile(const char* path);
    ~replacementFile();
    replacementFile(const replacementFile&) = delete;
    replacementFile& operator=(const replacementFile&) = delete;

    int descriptor() const { return file.get(); }
    const char* temporaryPath() const { return temporary.get(); }

    // The steps of replace(), in order; each needs the one before. A result,
    // not a thrown failure: the launcher and the pack tool each say a failed
    // step in their own words (catalogue text, the tool's English).
    enum class step { flush, close, rename, done };
    // Flushes the file to disk, closes it (which may be the first to report a
    // failed write) and renames it over the path. Returns the step that
    // failed, with errno set, or done.
    step replace();

private:
    ownedString target;
    ownedString folder;
    ownedString temporary;
    fileDescriptor file;
};

// Spawn attributes under which the child starts with no signal blocked: the
// launcher may spawn from a Java thread, which blocks some.
void initUnblockedSpawnAttributes(posix_spawnattr_t* attributes);
// Spawn actions that give a child /dev/null for its input and both outputs,
// for a program run quietly.
void initQuietSpawnActions(posix_spawn_file_actions_t* actions);

#endif
