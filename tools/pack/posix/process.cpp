/*
 * Runs a child program with posix_spawn and collects what it prints while polling for its end. The
 * child's standard input is /dev/null, and its standard output and standard error share one pipe.
 * The child gets a process group of its own so that a time limit can kill everything in it. With
 * waitForDescendants, the tool first makes itself a child subreaper, so orphaned descendants
 * become its children and childrenRunning can reap and count them after the program ends. pipeEnds
 * owns the pipe, and readAvailable drains it in short waits.
 */
#include "tools/pack/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/pack/files.h"

extern char** environ;

namespace pack {

namespace {

// Monotonic time, so a change of the wall clock cannot move a deadline.
double now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

class pipeEnds {
public:
    pipeEnds() {
        // Close-on-exec keeps both ends out of the child; the spawn's dup2 gives it copies on 1
        // and 2, and dup2 does not carry that flag over.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw packFailure(std::string("cannot create a pipe: ") + std::strerror(errno));
    }
    ~pipeEnds() {
        closeEnd(0);
        closeEnd(1);
    }
    pipeEnds(const pipeEnds&) = delete;
    pipeEnds& operator=(const pipeEnds&) = delete;
    int read() const { return ends[0]; }
    int write() const { return ends[1]; }
    // -1 marks a closed end, so closing twice, or the destructor after closeEnd, does nothing
    // more.
    void closeEnd(int which) {
        if (ends[which] >= 0)
            ::close(ends[which]);
        ends[which] = -1;
    }

private:
    int ends[2] = {-1, -1};
};

// read means bytes were appended; quiet means nothing arrived within the wait or the read was
// interrupted; closed means end of file or a read error.
enum class pipeState { read, quiet, closed };

// Reads what comes within `seconds`.
pipeState readAvailable(int descriptor, std::string& output, double seconds) {
    pollfd wanted{descriptor, POLLIN, 0};
    // Seconds become milliseconds, so 0.05 waits at most 50 ms; a hang-up also wakes poll, and the
    // read then returns 0.
    if (::poll(&wanted, 1, static_cast<int>(seconds * 1000)) <= 0)
        return pipeState::quiet;
    char buffer[65536];
    ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0)
        return errno == EINTR || errno == EAGAIN ? pipeState::quiet : pipeState::closed;
    output.append(buffer, static_cast<size_t>(got));
    return got > 0 ? pipeState::read : pipeState::closed;
}

// Whether any child of the tool (the program's descendants are made ours by
// PR_SET_CHILD_SUBREAPER once the program ends) is still running; reaps
// those that ended.
bool childrenRunning() {
    for (;;) {
        // Each reaped child is skipped. 0 means some child is still running, and -1 with ECHILD
        // means none is left. EINTR counts as running, so the caller asks again.
        pid_t ended = ::waitpid(-1, nullptr, WNOHANG);
        if (ended > 0)
            continue;
        return ended == 0 || (ended < 0 && errno == EINTR);
    }
}

}  // namespace

processResult runProcess(const std::vector<std::string>& arguments, const processOptions& options) {
    if (options.waitForDescendants)
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::vector<char*> argv;
    // argv points into `arguments`, which outlives the spawn; posix_spawn takes non-const pointers
    // but does not write through them.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pipeEnds output;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Both streams go to the same write end, so their output is interleaved in the order it was
    // written.
    posix_spawn_file_actions_adddup2(&actions, output.write(), 1);
    posix_spawn_file_actions_adddup2(&actions, output.write(), 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own, so that a time limit ends what it started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group id 0 makes the child's pid its group id, which is what kill(-child) addresses below.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    // posix_spawn does no PATH search, so arguments[0] must be a path; it returns an error number
    // rather than setting errno.
    int error = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw failureAbout(arguments[0], std::string("cannot run: ") + std::strerror(error));
    // The parent's copy of the write end must be closed, or the pipe would never report end of
    // file.
    output.closeEnd(1);

    processResult result;
    // 0 stands for no deadline.
    double deadline = options.timeLimitSeconds > 0 ? now() + options.timeLimitSeconds : 0;
    bool open = true;
    int status = 0;
    for (;;) {
        if (open)
            open = readAvailable(output.read(), result.output, 0.05) != pipeState::closed;
        else
            ::usleep(20000);
        if (::waitpid(child, &status, WNOHANG) == child)
            break;
        if (deadline != 0 && now() > deadline) {
            ::kill(-child, SIGKILL);
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            result.timedOut = true;
            return result;
        }
    }
    // A death by signal is reported as 128 plus the signal number; SIGKILL (9) gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (options.waitForDescendants) {
        double limit = options.timeLimitSeconds > 0 ? now() + options.timeLimitSeconds : 0;
        while (childrenRunning()) {
            if (limit != 0 && now() > limit) {
                result.timedOut = true;
                break;
            }
            if (open)
                open = readAvailable(output.read(), result.output, 0.05) != pipeState::closed;
            else
                ::usleep(50000);
        }
    }
    // What is left in the pipe; a descendant that still holds it open is
    // not waited for.
    while (open && readAvailable(output.read(), result.output, 0.2) == pipeState::read) {
    }
    return result;
}

void setEnvironmentVariable(const std::string& name, const std::string& value) {
    if (value.empty())
        ::unsetenv(name.c_str());
    else
        ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace pack
