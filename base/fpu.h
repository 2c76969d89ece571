// The processor's floating-point settings for the hosted VM: every exception
// masked, double (53-bit) precision, round to nearest.
#ifndef TOVALIN_BASE_FPU_H
#define TOVALIN_BASE_FPU_H

#include <cstdint>

// The bits of the x87 control word under this mask take the value below; the
// others (bits 6, 7 and 12 to 15) keep theirs.
constexpr uint16_t fpuControlMask = 0x0F3F;
constexpr uint16_t fpuControlValue = 0x023F;

constexpr uint16_t combineControlWord(uint16_t current) {
    return static_cast<uint16_t>((current & ~fpuControlMask) | (fpuControlValue & fpuControlMask));
}

// Applies the settings to the x87 unit (and, on x86-64, the same masks and
// rounding to the SSE unit that compiled code uses for doubles).
void setFloatingPointControl();
// The current x87 control word (0 on a processor without one).
uint16_t readFloatingPointControl();

#endif
