// What the fuzz targets share: checks that end the run with a message, and
// the launcher's thrown messages (heap char*) treated as expected refusals.
#ifndef TOVALIN_FUZZ_SUPPORT_H
#define TOVALIN_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/failure.h"
#include "base/strings.h"

// A broken property is a finding: libFuzzer saves the input that shows it.
#define FUZZ_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__,     \
                         #condition);                                                  \
            std::abort();                                                              \
        }                                                                              \
    } while (0)

// Runs `action`; a thrown failure is a refusal of bad input.
// Returns false when one was thrown.
template <class Action>
bool runRefusing(Action action) {
    try {
        action();
        return true;
    } catch (const failure&) {
        return false;
    }
}

// The input up to its first NUL byte, as the C strings of the launcher see it.
inline std::string cString(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    return text.substr(0, text.find('\0'));
}

#endif
