// The pack tool's reading of a jar's end record and central directory, on any
// bytes: every refusal is a ZipError, and an archive it accepts comes out
// relocated in a form that it reads back the same way.
//
// Input: 4 bytes of shift (little-endian, the launcher's size), 1 byte of
// comment length, that many comment bytes, then the archive.
#include <string>

#include "support.h"
#include "tools/pack/zipfile.h"

namespace {

template <class Action>
bool accepted(Action action) {
    try {
        action();
        return true;
    } catch (const pack::ZipError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    uint64_t shift = pack::readLe32(data);
    size_t commentLength = data[4];
    if (size - 5 < commentLength)
        return 0;
    std::string comment(reinterpret_cast<const char*>(data + 5), commentLength);
    pack::ByteView archive(data + 5 + commentLength, size - 5 - commentLength);

    // Found records announce a comment that reaches exactly the end.
    std::optional<size_t> position = pack::findEndRecord(archive);
    if (position) {
        FUZZ_CHECK(*position + pack::endRecordSize <= archive.size);
        FUZZ_CHECK(pack::readLe32(archive.data + *position) == pack::endRecordSignature);
        FUZZ_CHECK(*position + pack::endRecordSize +
                       pack::readLe16(archive.data + *position + 20) ==
                   archive.size);
        pack::EndRecord record;
        // As the tool reads a jar's tail: at any offset inside a larger file.
        if (accepted([&] { record = pack::readEndRecord(archive, *position, shift); })) {
            FUZZ_CHECK(record.position == shift + *position);
            FUZZ_CHECK(uint64_t(record.centralDirectoryOffset) + record.centralDirectorySize ==
                       record.position);
        }
    }
    // Any position: refused cleanly when no record is there.
    accepted([&] { pack::readEndRecord(archive, shift % (archive.size + 2), 0); });

    pack::Bytes relocated;
    if (!accepted([&] { relocated = pack::relocateArchive(archive, shift, comment); }))
        return 0;
    // Accepted: the relocated archive carries the comment, its records agree
    // with a start `shift` bytes into the packed file, and its directory reads.
    FUZZ_CHECK(pack::archiveComment(relocated) == std::optional<std::string>(comment));
    std::optional<size_t> moved = pack::findEndRecord(relocated);
    FUZZ_CHECK(moved && *moved == relocated.size() - pack::endRecordSize - comment.size());
    pack::EndRecord original = pack::readEndRecord(archive, *position, 0);
    pack::EndRecord record = pack::readEndRecord(relocated, *moved, shift);
    FUZZ_CHECK(record.centralDirectoryOffset == original.centralDirectoryOffset + shift);
    FUZZ_CHECK(record.entries == original.entries);
    pack::ByteView directory(relocated.data() + original.centralDirectoryOffset,
                             record.centralDirectorySize);
    FUZZ_CHECK(accepted([&] { pack::shiftCentralDirectory(directory, record, 0); }));
    return 0;
}
