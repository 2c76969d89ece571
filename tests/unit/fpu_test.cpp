#include <gtest/gtest.h>

#include "base/fpu.h"

TEST(floatingPointControl, maskSelectsExceptionsPrecisionAndRounding) {
    struct {
        uint16_t before;
        uint16_t after;
    } cases[] = {
        {0x037F, 0x027F},  // the usual default: extended precision becomes double
        {0x0000, 0x023F},
        {0xFFFF, 0xF2FF},  // bits 6, 7 and 12 to 15 keep their values
        {0x1C00, 0x123F},  // rounding toward zero becomes round to nearest
        {0x0040, 0x027F},
    };
    for (const auto& c : cases)
        EXPECT_EQ(combineControlWord(c.before), c.after) << std::hex << c.before;
}

#if defined(__i386__) || defined(__x86_64__)
TEST(floatingPointControl, isAppliedToTheX87Unit) {
    uint16_t saved = readFloatingPointControl();
    setFloatingPointControl();
    EXPECT_EQ(readFloatingPointControl() & fpuControlMask, fpuControlValue);
    EXPECT_EQ(readFloatingPointControl() & ~fpuControlMask, saved & ~fpuControlMask);
    __asm__ __volatile__("fldcw %0" : : "m"(saved));
}
#endif
