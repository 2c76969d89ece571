// readArchiveEntry on any bytes: the launcher reads its own jar's manifest
// and splash image with it. The input's first byte picks the entry name (the
// second is unused).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/zipentry.h"
#include "support.h"

namespace {

std::string filePath;

void writeFile(const uint8_t* data, size_t size) {
    int descriptor = open(filePath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    FUZZ_CHECK(descriptor >= 0);
    size_t done = 0;
    while (done < size) {
        ssize_t wrote = write(descriptor, data + done, size - done);
        FUZZ_CHECK(wrote > 0);
        done += static_cast<size_t>(wrote);
    }
    close(descriptor);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* directory = std::getenv("TMPDIR");
    std::string pattern = std::string(directory != nullptr && directory[0] ? directory : "/tmp") +
                          "/tovalin-fuzz-entry-XXXXXX";
    int descriptor = mkstemp(pattern.data());
    FUZZ_CHECK(descriptor >= 0);
    close(descriptor);
    filePath = pattern;
    std::atexit([] { unlink(filePath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static const char* const names[] = {"META-INF/MANIFEST.MF", "images/splash.png", "a", ""};
    const char* name = names[data[0] & 3];
    writeFile(data + 2, size - 2);
    size_t entrySize = 0;
    char* entry = nullptr;
    FUZZ_CHECK(runRefusing([&] { entry = readArchiveEntry(filePath.c_str(), name, &entrySize); }));
    if (entry != nullptr) {
        ownedString owned(entry);
        FUZZ_CHECK(entrySize <= (64u << 20));
        FUZZ_CHECK(entry[entrySize] == '\0');
    }
    return 0;
}
