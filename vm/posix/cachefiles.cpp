// The files and processes of the startup cache, on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>

#include "base/posix/descriptors.h"
#include "vm/platform.h"

extern char** environ;

fileStamp stampOf(const char* path) {
    fileStamp stamp;
    struct stat status;
    if (stat(path, &status) != 0)
        return stamp;
    stamp.exists = true;
    stamp.directory = S_ISDIR(status.st_mode);
    stamp.size = static_cast<int64_t>(status.st_size);
    stamp.modified = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return stamp;
}

bool writeNewFile(const char* path, const char* bytes, size_t length) {
    fileDescriptor file(open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0)
        return false;
    bool written = writeAll(file.get(), bytes, length);
    if (file.closeNow() && written)
        return true;
    unlink(path);
    return false;
}

bool replaceFile(const char* from, const char* to) {
    return rename(from, to) == 0;
}

void touchFile(const char* path) {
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
    return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

bool startInBackground(const stringArray& arguments, unsigned long* id) {
    std::unique_ptr<char*[]> argv(new char*[arguments.count() + 1]);
    for (int i = 0; i < arguments.count(); i++)
        argv[i] = arguments[i];
    argv[arguments.count()] = nullptr;
    posix_spawn_file_actions_t actions;
    initQuietSpawnActions(&actions);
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
