/* The smallest process there is to compare with: it writes the CLOCK_MONOTONIC
 * time at which its main was entered, in nanoseconds, and exits. Subtracted
 * from the launcher's figure, it removes what every process start costs
 * (spawn, exec, the dynamic loader, libc). */
#include <stdio.h>
#include <time.h>
#include <unistd.h>

int main(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    char text[32];
    int length = snprintf(text, sizeof text, "%lld\n",
                          (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
    return write(1, text, (size_t)length) == length ? 0 : 1;
}
