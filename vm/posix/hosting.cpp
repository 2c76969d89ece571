// The thread that runs the VM, strings for Java and the startup cache's
// files, on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "base/posix/descriptors.h"
#include "vm/platform.h"

extern char** environ;

namespace {

// Carries the body and its argument to the new thread through pthread_create's single void*
// parameter.
struct threadStart {
    void (*body)(void*);
    void* context;
};

void* startThread(void* argument) {
    threadStart* start = static_cast<threadStart*>(argument);
    start->body(start->context);
    return nullptr;
}

}  // namespace

// Runs body(context) on a fresh thread and blocks until it returns. It returns false only when the
// attributes or the thread could not be created, and a stackSize of 0 keeps the system's default
// stack.
bool runOnNewThread(size_t stackSize, void (*body)(void*), void* context) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
    if (stackSize > 0)
        pthread_attr_setstacksize(&attributes, stackSize);
    // The start record lives on this frame; the join below keeps the frame alive for as long as
    // the new thread reads it.
    threadStart start{body, context};
    pthread_t thread;
    bool started = pthread_create(&thread, &attributes, startThread, &start) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        pthread_join(thread, nullptr);
    return started;
}

std::unique_ptr<char16_t[]> toUtf16(const char*, size_t* length) {
    // new String(byte[]) reads the bytes with the locale's charset before
    // Java 18 and as UTF-8 from then on, which is what current systems pass.
    *length = 0;
    return nullptr;
}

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
    // O_EXCL makes the open fail when path already exists, so an existing file is never
    // overwritten. Mode 0600 gives only the owner read and write access.
    fileDescriptor file(open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0)
        return false;
    bool written = writeAll(file.get(), bytes, length);
    // closeNow runs before written is tested, so the descriptor is closed even after a failed
    // write. A failure of either step removes the partial file.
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
    // Signal 0 only probes for the process, and EPERM means it exists under another user, so it
    // counts as running. Id 0 is refused above because kill treats pid 0 as the caller's own
    // process group.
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
    // posix_spawn does not search PATH, so arguments[0] must already be a path to the program. The
    // child inherits this process's environment.
    bool started = posix_spawn(&child, argv[0], &actions, &attributes, argv.get(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    *id = started ? static_cast<unsigned long>(child) : 0;
    return started;
}
