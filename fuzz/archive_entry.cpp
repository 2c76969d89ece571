// readArchiveEntry on any bytes: the launcher reads its own jar's manifest
// and splash image with it. The input's first byte picks the entry name (the
// second is unused).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/zipentry.h"
#include "support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    createScratchFile("tovalin-fuzz-entry");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static const char* const names[] = {"META-INF/MANIFEST.MF", "images/splash.png", "a", ""};
    const char* name = names[data[0] & 3];
    writeScratchFile(data + 2, size - 2);
    size_t entrySize = 0;
    char* entry = nullptr;
    FUZZ_CHECK(runRefusing(
        [&] { entry = readArchiveEntry(scratchPath().c_str(), name, &entrySize); }));
    if (entry != nullptr) {
        ownedString owned(entry);
        FUZZ_CHECK(entrySize <= (64u << 20));
        FUZZ_CHECK(entry[entrySize] == '\0');
    }
    return 0;
}
