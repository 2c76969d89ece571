// The pack tool's reading of a jar's end record and central directory, on any
// bytes: every refusal is a packFailure, and an archive it accepts comes out
// with the new comment in a form that it reads back the same way.
//
// Input: 4 bytes of offset (little-endian, where the tool's window of a jar's
// last bytes starts), 1 byte of comment length, that many comment bytes, then
// the archive.
#include <algorithm>
#include <string>

#include "support.h"
#include "tools/pack/zipfile.h"

namespace {

template <class Action>
bool accepted(Action action) {
    try {
        action();
        return true;
    } catch (const pack::packFailure&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    uint64_t windowStart = readLe32(data);
    size_t commentLength = data[4];
    if (size - 5 < commentLength)
        return 0;
    std::string comment(reinterpret_cast<const char*>(data + 5), commentLength);
    pack::byteView archive(data + 5 + commentLength, size - 5 - commentLength);

    // Found records announce a comment that reaches exactly the end.
    std::optional<size_t> position = pack::findEndRecord(archive);
    if (position) {
        FUZZ_CHECK(*position + endRecordSize <= archive.size);
        FUZZ_CHECK(readLe32(archive.data + *position) == endRecordSignature);
        FUZZ_CHECK(*position + endRecordSize +
                       readLe16(archive.data + *position + endRecordCommentLengthField) ==
                   archive.size);
        pack::endRecord record;
        // As the tool reads a jar's tail: at any offset inside a larger file.
        if (accepted([&] { record = pack::readEndRecord(archive, *position, windowStart); })) {
            FUZZ_CHECK(record.position == windowStart + *position);
            FUZZ_CHECK(uint64_t(record.centralDirectoryOffset) + record.centralDirectorySize ==
                       record.position);
        }
    }
    // Any position: refused cleanly when no record is there.
    accepted([&] { pack::readEndRecord(archive, windowStart % (archive.size + 2), 0); });

    pack::byteBuffer packed;
    if (!accepted([&] { packed = pack::packedArchive(archive, comment); }))
        return 0;
    // Accepted: the packed archive carries the comment, everything before its
    // end record is unchanged, its records agree and its directory reads.
    FUZZ_CHECK(pack::archiveComment(packed) == std::optional<std::string>(comment));
    std::optional<size_t> moved = pack::findEndRecord(packed);
    FUZZ_CHECK(moved && *moved == packed.size() - endRecordSize - comment.size());
    FUZZ_CHECK(std::equal(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(*moved),
                          archive.data));
    pack::endRecord original = pack::readEndRecord(archive, *position, 0);
    pack::endRecord record = pack::readEndRecord(packed, *moved, 0);
    FUZZ_CHECK(record.centralDirectoryOffset == original.centralDirectoryOffset);
    FUZZ_CHECK(record.entries == original.entries);
    pack::byteView directory(packed.data() + original.centralDirectoryOffset,
                             record.centralDirectorySize);
    FUZZ_CHECK(accepted([&] { pack::checkCentralDirectory(directory, record); }));
    FUZZ_CHECK(accepted([&] { pack::checkArchiveStart(packed, record); }));
    return 0;
}
