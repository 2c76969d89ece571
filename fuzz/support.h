// What the fuzz targets share: checks that end the run with a message, the
// launcher's thrown failures treated as expected refusals, and the scratch
// file of the targets that read their input from a file.
#ifndef TOVALIN_FUZZ_SUPPORT_H
#define TOVALIN_FUZZ_SUPPORT_H

#include <fcntl.h>
#include <unistd.h>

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

// The path of the scratch file, once createScratchFile made it.
inline std::string& scratchPath() {
    static std::string path;
    return path;
}

// Creates the scratch file, named after `prefix`, in $TMPDIR (else /tmp).
// It goes when the fuzzer ends, whichever way it ends normally.
inline void createScratchFile(const char* prefix) {
    const char* directory = std::getenv("TMPDIR");
    std::string pattern = std::string(directory != nullptr && directory[0] ? directory : "/tmp") +
                          "/" + prefix + "-XXXXXX";
    int descriptor = mkstemp(pattern.data());
    FUZZ_CHECK(descriptor >= 0);
    close(descriptor);
    scratchPath() = pattern;
    std::atexit([] { unlink(scratchPath().c_str()); });
}

// Makes the scratch file hold exactly these bytes.
inline void writeScratchFile(const uint8_t* data, size_t size) {
    int descriptor = open(scratchPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    FUZZ_CHECK(descriptor >= 0);
    size_t done = 0;
    while (done < size) {
        ssize_t wrote = write(descriptor, data + done, size - done);
        FUZZ_CHECK(wrote > 0);
        done += static_cast<size_t>(wrote);
    }
    close(descriptor);
}

#endif
