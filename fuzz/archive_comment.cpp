// findArchiveComment on any bytes presented as a file. The input's first byte
// may ask for zero bytes around the rest: 70000 in front (bits 0-1 both set)
// and 30000 or 65500 behind (bit 2, bit 3), so that files longer than one
// 64 KiB search window and comments that reach back past it come up without
// huge inputs; most inputs ask for neither, since every byte of a file is
// scanned. Both search with base/zipformat; the pack tool's reading of the
// same bytes from memory is the reference for the launcher's reading of a
// file (its short reads, and a comment read apart from the record).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/archive.h"
#include "support.h"
#include "tools/pack/certificate.h"

namespace {

std::string filePath;

void writeFile(const std::vector<uint8_t>& bytes) {
    int descriptor = open(filePath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    FUZZ_CHECK(descriptor >= 0);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
        FUZZ_CHECK(wrote > 0);
        done += static_cast<size_t>(wrote);
    }
    close(descriptor);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* directory = std::getenv("TMPDIR");
    std::string pattern = std::string(directory != nullptr && directory[0] ? directory : "/tmp") +
                          "/tovalin-fuzz-archive-XXXXXX";
    int descriptor = mkstemp(pattern.data());
    FUZZ_CHECK(descriptor >= 0);
    close(descriptor);
    filePath = pattern;
    // The file goes when the fuzzer ends, whichever way it ends normally.
    std::atexit([] { unlink(filePath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const size_t trailing[] = {0, 30000, 65500, 0};
    std::vector<uint8_t> bytes((data[0] & 3) == 3 ? 70000 : 0, 0);
    bytes.insert(bytes.end(), data + 1, data + size);
    bytes.resize(bytes.size() + trailing[data[0] >> 2 & 3], 0);
    writeFile(bytes);

    char* comment = nullptr;
    int length = -1;
    bool searched = runRefusing([&] { comment = findArchiveComment(filePath.c_str(), &length); });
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
