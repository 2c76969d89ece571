// findArchiveComment on any bytes presented as a file. The input's first byte
// may ask for zero bytes around the rest: 70000 in front (bits 0-1 both set)
// and 30000 or 65500 behind (bit 2, bit 3), so that files longer than one
// 64 KiB search window and comments that reach back past it come up without
// huge inputs; most inputs ask for neither, since every byte of a file is
// scanned. Both search with base/zipformat; the pack tool's reading of the
// same bytes from memory is the reference for the launcher's reading of a
// file (its short reads, and a comment read apart from the record).
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/archive.h"
#include "support.h"
#include "tools/pack/certificate.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    createScratchFile("tovalin-fuzz-archive");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const size_t trailing[] = {0, 30000, 65500, 0};
    std::vector<uint8_t> bytes((data[0] & 3) == 3 ? 70000 : 0, 0);
    bytes.insert(bytes.end(), data + 1, data + size);
    bytes.resize(bytes.size() + trailing[data[0] >> 2 & 3], 0);
    writeScratchFile(bytes.data(), bytes.size());

    char* comment = nullptr;
    int length = -1;
    bool searched =
        runRefusing([&] { comment = findArchiveComment(scratchPath().c_str(), &length); });
    if (!searched) {
        // The only refusal: a file too small to hold an end record.
        FUZZ_CHECK(bytes.size() < static_cast<size_t>(endRecordSize));
        return 0;
    }
    ownedString owned(comment);
    std::optional<std::string> expected =
        pack::packedComment(bytes.size(), pack::readerOf(bytes));
    if (comment == nullptr) {
        FUZZ_CHECK(!expected);
        return 0;
    }
    FUZZ_CHECK(expected);
    FUZZ_CHECK(length >= 0 && static_cast<size_t>(length) <= maxCommentLength);
    FUZZ_CHECK(std::string(comment, static_cast<size_t>(length)) == *expected);
    // The comment is NUL-terminated for the directive processing.
    FUZZ_CHECK(comment[length] == '\0');
    return 0;
}
