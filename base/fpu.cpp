#include "base/fpu.h"

#if defined(__i386__) || defined(__x86_64__)

uint16_t readFloatingPointControl() {
    uint16_t word = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

void setFloatingPointControl() {
    uint16_t word = combineControlWord(readFloatingPointControl());
    __asm__ __volatile__("fldcw %0" : : "m"(word));
#if defined(__x86_64__)
    // MXCSR: all six exception masks (bits 7 to 12) set, rounding (bits 13 and
    // 14) to nearest; flush-to-zero and denormals-are-zero keep their values.
    uint32_t mxcsr = 0;
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    mxcsr = (mxcsr & ~0x6000u) | 0x1F80u;
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
#endif
}

#else

uint16_t readFloatingPointControl() {
    return 0;
}

void setFloatingPointControl() {}

#endif
