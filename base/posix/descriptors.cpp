/*
 * Wraps POSIX calls for reading, writing and replacing files, and prepares posix_spawn settings.
 * readAt and writeAll loop until the whole count is done, retrying interrupted calls.
 * replacementFile builds a temporary name beside the target, lets mkstemp create the file, and in
 * replace() flushes, closes and renames it. It forgets the temporary name once the rename has
 * happened, so the destructor removes only a file that was never renamed.
 */
#include "base/posix/descriptors.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>

#include "base/paths.h"

namespace {

// The folder that holds `path`: "." for a bare name, "/" for one in the root.
char* folderOf(const char* path) {
    int parent = parentLength(pathStyle::posix, path, static_cast<int>(std::strlen(path)));
    if (parent < 0)
        return dupString(".");
    return parent == 0 ? dupString("/") : dupBytes(path, static_cast<size_t>(parent));
}

// "<folder>/.<name>.XXXXXX", the template that mkstemp fills in.
char* temporaryTemplate(const char* folder, const char* path) {
    // For "/srv/app.cfg" with folder "/srv" this gives "/srv/.app.cfg.XXXXXX"; mkstemp later
    // rewrites the six X's in place.
    ownedString hidden(concatStrings("/.", fileNameOf(pathStyle::posix, path)));
    ownedString prefix(concatStrings(folder, hidden.get()));
    return concatStrings(prefix.get(), ".XXXXXX");
}

}  // namespace

int64_t readAt(int descriptor, int64_t offset, char* buffer, int64_t count) {
    int64_t total = 0;
    while (total < count) {
        ssize_t got = pread(descriptor, buffer + total, static_cast<size_t>(count - total),
                            static_cast<off_t>(offset + total));
        // A pipe or terminal fails pread with ESPIPE; read then takes bytes from the current
        // position.
        if (got < 0 && errno == ESPIPE)
            got = read(descriptor, buffer + total, static_cast<size_t>(count - total));
        if (got < 0 && errno == EINTR)
            continue;
        // A zero errno marks a plain end of file, so a caller can tell it from an error that
        // stopped the loop.
        if (got == 0)
            errno = 0;
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

bool writeAll(int descriptor, const char* bytes, size_t length) {
    for (size_t done = 0; done < length;) {
        ssize_t wrote = write(descriptor, bytes + done, length - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // A write that returns 0 sets no errno, so EIO gives the caller one to report.
            if (wrote == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Members are built in declaration order, which this list relies on: the template needs the
// folder, and mkstemp needs the template.
replacementFile::replacementFile(const char* path)
    : target(dupString(path)),
      folder(folderOf(path)),
      temporary(temporaryTemplate(folder.get(), path)),
      file(mkstemp(temporary.get())) {
    // No file was made: there is nothing to remove.
    if (file.get() < 0)
        temporary.reset();
}

replacementFile::~replacementFile() {
    if (temporary != nullptr) {
        file.closeNow();
        unlink(temporary.get());
    }
}

replacementFile::step replacementFile::replace() {
    // The data reaches the disk before the rename makes it visible under the target's name.
    if (fsync(file.get()) != 0)
        return step::flush;
    if (!file.closeNow())
        return step::close;
    if (rename(temporary.get(), target.get()) != 0)
        return step::rename;
    // The temporary name no longer exists; dropping it stops the destructor from unlinking
    // anything.
    temporary.reset();
    // Make the rename itself durable; the file is in place either way.
    fileDescriptor directory(open(folder.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        fsync(directory.get());
    return step::done;
}

void initQuietSpawnActions(posix_spawn_file_actions_t* actions) {
    posix_spawn_file_actions_init(actions);
    posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
    // Standard error becomes a copy of descriptor 1, so both outputs share the one /dev/null
    // opening.
    posix_spawn_file_actions_adddup2(actions, 1, 2);
}

void initUnblockedSpawnAttributes(posix_spawnattr_t* attributes) {
    posix_spawnattr_init(attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(attributes, &noSignals);
    // Without this flag the empty mask set above is not applied.
    posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK);
}
