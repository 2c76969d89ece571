// The files and processes of the startup cache, on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/messages.h"
#include "base/posix/descriptors.h"
#include "vm/cachefiles.h"

extern char** environ;

// Gathers what the cache compares to tell whether a file changed; when stat fails, the stamp goes
// back as constructed, with exists never set.
fileStamp stampOf(const char* path) {
    fileStamp stamp;
    struct stat status;
    if (stat(path, &status) != 0)
        return stamp;
    stamp.exists = true;
    stamp.directory = S_ISDIR(status.st_mode);
    stamp.size = static_cast<int64_t>(status.st_size);
    // The modification time in nanoseconds: 2 seconds and 5 nanoseconds give 2000000005.
    stamp.modified = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    // Device, inode and change time together: a file replaced by a rename gets a new inode or
    // change time, so its identity differs even when size and modification time match.
    stamp.identity.reset(formatString("%llx:%llx:%lld.%09ld",
                                      static_cast<unsigned long long>(status.st_dev),
                                      static_cast<unsigned long long>(status.st_ino),
                                      static_cast<long long>(status.st_ctim.tv_sec),
                                      static_cast<long>(status.st_ctim.tv_nsec)));
    return stamp;
}

// stat follows symbolic links, so the folder a link points to is what gets checked; on false,
// `why` gets a phrase for the message.
bool folderIsPrivate(const char* folder, const char** why) {
    struct stat status;
    if (stat(folder, &status) != 0 || !S_ISDIR(status.st_mode)) {
        *why = "is not a folder";
        return false;
    }
    if (status.st_uid != geteuid()) {
        *why = "belongs to another user";
        return false;
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *why = "can be written by other users";
        return false;
    }
    return true;
}

int64_t freeSpace(const char* folder) {
    struct statvfs space;
    if (statvfs(folder, &space) != 0)
        return -1;
    // Blocks free to unprivileged users times the fragment size gives bytes; -1 when statvfs
    // fails.
    return static_cast<int64_t>(space.f_bavail) * static_cast<int64_t>(space.f_frsize);
}

void keepToOwner(const char* path) {
    chmod(path, 0600);
}

intptr_t createHeldFile(const char* path) {
    // O_EXCL makes creation fail when the path exists, so a single process creates each held file.
    int descriptor = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return -1;
    // The exclusive lock marks the file held for as long as the descriptor stays open; if it
    // cannot be taken, the new file is removed rather than left unheld.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        close(descriptor);
        unlink(path);
        return -1;
    }
    return descriptor;
}

bool writeHeldFile(intptr_t file, const char* bytes, size_t length) {
    return writeAll(static_cast<int>(file), bytes, length);
}

void releaseHeldFile(intptr_t file) {
    // -1 is what createHeldFile returns on failure, so releasing that value does nothing.
    if (file != -1)
        close(static_cast<int>(file));
}

void clearEnvironmentValue(const char* name) {
    unsetenv(name);
}

bool fileIsHeld(const char* path) {
    // O_NONBLOCK keeps the open from waiting, should the path name a FIFO.
    fileDescriptor file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // Held means a shared lock is refused with EWOULDBLOCK; any other failure counts as not held,
    // and a lock that is granted ends when `file` closes.
    return flock(file.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

bool writeNewFile(const char* path, const char* bytes, size_t length) {
    fileDescriptor file(open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0)
        return false;
    bool written = writeAll(file.get(), bytes, length);
    // A failed write or close removes the file, so no partly written file stays behind.
    if (file.closeNow() && written)
        return true;
    unlink(path);
    return false;
}

bool replaceFile(const char* from, const char* to) {
    return rename(from, to) == 0;
}

void touchFile(const char* path) {
    // Null times set both the access and modification times to now.
    utimensat(AT_FDCWD, path, nullptr, 0);
}

int64_t currentTime() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

unsigned long currentProcessId() {
    return static_cast<unsigned long>(getpid());
}

bool processRunning(unsigned long id) {
    if (id == 0)
        return false;
    // Signal 0 only checks that the process exists; EPERM means it exists under another user. Id 0
    // would address the caller's process group, hence the refusal above.
    return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

bool backgroundRunning(const char* job, unsigned long) {
    // A process id tells nothing once the process has ended: a zombie that
    // nobody reaps, or a new process under the same id, would answer too.
    return fileIsHeld(job);
}

bool startInBackground(const stringArray& arguments, const char* directory, intptr_t heldJob,
                       unsigned long* id) {
    // posix_spawn does not search PATH, so the first argument must be the program's path.
    std::unique_ptr<char*[]> argv(new char*[arguments.count() + 1]);
    for (int i = 0; i < arguments.count(); i++)
        argv[i] = arguments[i];
    argv[arguments.count()] = nullptr;
    posix_spawn_file_actions_t actions;
    initQuietSpawnActions(&actions);
    // The job's lock goes with the process as its descriptor 3, and is
    // released when the process ends, whoever reaps it.
    // (From a copy above 3, so that the copy to 3 is one, and keeps no
    // close-on-exec.)
    fileDescriptor job(fcntl(static_cast<int>(heldJob), F_DUPFD_CLOEXEC, 10));
    if (job.get() < 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    posix_spawn_file_actions_adddup2(&actions, job.get(), 3);
    // The child starts in `directory`; the launcher's own working directory stays as it is.
    posix_spawn_file_actions_addchdir_np(&actions, directory);
    posix_spawnattr_t attributes;
    initUnblockedSpawnAttributes(&attributes);
    // A session of its own: the terminal's ctrl-c or hang-up does not end it
    // with the launcher.
    short flags = 0;
    posix_spawnattr_getflags(&attributes, &flags);
    posix_spawnattr_setflags(&attributes, static_cast<short>(flags | POSIX_SPAWN_SETSID));
    pid_t child;
    bool started = posix_spawn(&child, argv[0], &actions, &attributes, argv.get(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    *id = started ? static_cast<unsigned long>(child) : 0;
    return started;
}
