/* Runs two commands by turns, in pairs, and prints one line per run:
 *
 *   <A|B> <index> <wall ns> <peak RSS KiB> <stamp ns> <CPU ns>
 *
 * usage: pairs RUNS WARMUP MODE [PAUSE] -- A's argv -- B's argv
 *
 * RUNS is the number of pairs. PAUSE, in milliseconds, is slept before each run,
 * outside the timing: Wine stalls a process started at once after another
 * ended for some 50 ms, now and then, which a pause of 100 ms avoids.
 *
 * Both run with standard input and output on /dev/null and standard error in an
 * unlinked temporary file, so no terminal or pipe slows either; a run that
 * fails has what it wrote there shown with the failure. Wall time runs from just before posix_spawn to the
 * return of wait4; the peak RSS is wait4's ru_maxrss (what GNU time's %M shows)
 * and the CPU time its user plus system time.
 *
 * MODE "wall" measures only that. MODE "stamp" gives the child a pipe as
 * standard output instead and expects it to write one CLOCK_MONOTONIC reading
 * in nanoseconds; <stamp ns> is that reading minus the one taken just before
 * posix_spawn, i.e. the time from "about to start the process" to the point
 * where the child took its reading. It is -1 in "wall" mode.
 *
 * WARMUP pairs run first and are not printed. Running the two commands by
 * turns (A B B A A B B A ...) makes a slow stretch of the machine (another
 * job, a frequency change) fall on both sides of a pair, so the per-pair ratios
 * stay comparable. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct result {
    long long wall_ns;
    long max_rss_kib;
    long long stamp_ns;
    long long cpu_ns;
};

/* Where each run's standard error goes: emptied before every run. */
static int error_file = -1;

static void show_errors(void) {
    char text[2048];
    ssize_t n = pread(error_file, text, sizeof text - 1, 0);
    if (n > 0) {
        text[n] = '\0';
        fprintf(stderr, "%s%s", text, text[n - 1] == '\n' ? "" : "\n");
    }
}

static int run_once(char** argv, int stamp, struct result* out) {
    int pipe_fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stamp) {
        if (pipe2(pipe_fds, O_CLOEXEC) != 0)
            return -1;
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (ftruncate(error_file, 0) != 0)
        return -1;
    posix_spawn_file_actions_adddup2(&actions, error_file, 2);

    pid_t child;
    long long start = now_ns();
    int failed = posix_spawnp(&child, argv[0], &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        fprintf(stderr, "pairs: cannot start %s: %s\n", argv[0], strerror(failed));
        return -1;
    }
    if (stamp)
        close(pipe_fds[1]);

    char text[128];
    size_t got = 0;
    if (stamp) {
        /* The stamp is tiny; reading it before wait4 keeps the child from
         * ever blocking on a full pipe. */
        for (;;) {
            ssize_t n = read(pipe_fds[0], text + got, sizeof text - 1 - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += (size_t)n;
            if (got == sizeof text - 1)
                break;
        }
        close(pipe_fds[0]);
    }
    text[got] = '\0';

    int status;
    struct rusage usage;
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return -1;
    }
    long long end = now_ns();
    out->wall_ns = end - start;
    out->max_rss_kib = usage.ru_maxrss;
    out->cpu_ns = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
    out->stamp_ns = -1;
    if (stamp) {
        char* after;
        long long reading = strtoll(text, &after, 10);
        if (after == text) {
            fprintf(stderr, "pairs: %s wrote no time stamp\n", argv[0]);
            return -1;
        }
        out->stamp_ns = reading - start;
    }
    if (!WIFEXITED(status)) {
        fprintf(stderr, "pairs: %s ended by signal %d\n", argv[0], WTERMSIG(status));
        show_errors();
        return -1;
    }
    return WEXITSTATUS(status);
}

int main(int argc, char** argv) {
    int first = argc > 4 && strcmp(argv[4], "--") != 0 ? 5 : 4;
    if (argc < first + 3 || strcmp(argv[first], "--") != 0) {
        fprintf(stderr, "usage: pairs RUNS WARMUP wall|stamp [PAUSE] -- A... -- B...\n");
        return 2;
    }
    int runs = atoi(argv[1]);
    int warmup = atoi(argv[2]);
    int stamp = strcmp(argv[3], "stamp") == 0;
    int pause_ms = first == 5 ? atoi(argv[4]) : 0;
    char** a = argv + first + 1;
    char** b = NULL;
    for (char** p = a; *p != NULL; p++) {
        if (strcmp(*p, "--") == 0) {
            *p = NULL;
            b = p + 1;
            break;
        }
    }
    if (b == NULL || *b == NULL || *a == NULL) {
        fprintf(stderr, "pairs: two commands are needed\n");
        return 2;
    }
    char error_path[] = "/tmp/pairs-stderr-XXXXXX";
    error_file = mkostemp(error_path, O_CLOEXEC | O_APPEND);
    if (error_file < 0) {
        perror("pairs: temporary file");
        return 1;
    }
    unlink(error_path);
    for (int i = -warmup; i < runs; i++) {
        char** commands[2] = {a, b};
        for (int turn = 0; turn < 2; turn++) {
            /* A B, then B A: whichever command runs second in a pair (on a
             * warmer cache, right after the other) does so half of the time. */
            int side = (i & 1) ? 1 - turn : turn;
            if (pause_ms > 0) {
                struct timespec pause = {pause_ms / 1000, (pause_ms % 1000) * 1000000L};
                nanosleep(&pause, NULL);
            }
            struct result r;
            int status = run_once(commands[side], stamp, &r);
            if (status < 0)
                return 1;
            if (status != 0) {
                fprintf(stderr, "pairs: %s exited with %d (run %d of %s)\n", commands[side][0],
                        status, i, side == 0 ? "A" : "B");
                show_errors();
                return 1;
            }
            if (i >= 0)
                printf("%c %d %lld %ld %lld %lld\n", "AB"[side], i, r.wall_ns, r.max_rss_kib,
                       r.stamp_ns, r.cpu_ns);
        }
        fflush(stdout);
    }
    return 0;
}
