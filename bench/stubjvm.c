/* A runtime library that returns at once: its JNI_CreateJavaVM writes the
 * CLOCK_MONOTONIC time of its entry, in nanoseconds, to standard output and
 * ends the process. Named with "javapath", it lets the benchmark time the
 * launcher alone, from process start to the point where it would hand over
 * to the VM. */
#include <stdio.h>
#include <time.h>
#include <unistd.h>

__attribute__((visibility("default"))) int JNI_CreateJavaVM(void** vm, void** env, void* args) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    (void)vm;
    (void)env;
    (void)args;
    char text[32];
    int length = snprintf(text, sizeof text, "%lld\n",
                          (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
    if (write(1, text, (size_t)length) != length)
        _exit(1);
    _exit(0);
}
