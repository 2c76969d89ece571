// ZIP archive surgery for the pack tool: find an archive's end of central
// directory record, check that the archive can follow a prefix (the launcher)
// unchanged, and give it a new comment (the launch directives).
//
// The archive's offsets stay relative to its own first byte, a local header.
// Java's zip reader locates the archive from the end record (the end record's
// position, less the central directory's size and offset), which is the only
// layout it still accepts once a code signer has appended its certificate
// table; unzip reads it too, warning about the launcher as "extra bytes at
// beginning".
//
// A ZIP64 archive (more than 65,535 entries, or ZIP64 records for any other
// reason) is packed with a plain end record right after its central
// directory, its count of entries cut to 16 bits, as Java's own zip writer
// writes one with jdk.util.zip.inhibitZip64: once a signer has appended its
// table, Java's zip reader checks the end record's own directory size and
// offset and finds no archive behind ZIP64 records; it counts the entries
// when there are more than the record says, and unzip accepts a count that
// matches in its low 16 bits. Only a central directory beyond 4 GiB, which
// the end record cannot place, keeps the ZIP64 end record and locator, the
// locator's offset moved to count from the packed file's first byte, where
// Java's zip reader reads the ZIP64 end record (such a file is too large to
// sign).
//
// Everything here works on byte buffers and never touches a file, so each
// step can be tested, and fuzzed, on its own. Positions and sizes are 64-bit.
#ifndef TOVALIN_TOOLS_PACK_ZIPFILE_H
#define TOVALIN_TOOLS_PACK_ZIPFILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/zipformat.h"
#include "tools/pack/failure.h"

namespace pack {

using byteBuffer = std::vector<uint8_t>;

// A read-only view of bytes; it never owns them.
struct byteView {
    const uint8_t* data = nullptr;
    size_t size = 0;

    byteView() = default;
    byteView(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}
    byteView(const byteBuffer& bytes) : data(bytes.data()), size(bytes.size()) {}  // implicit: a buffer passes as a view
};

// Up to `count` bytes of a file from `offset`: fewer where the file ends.
using rangeReader = byteRangeReader;

// Reads from `bytes` as from a file of their size; they must outlive it.
rangeReader readerOf(byteView bytes);

using ::centralEntrySignature;
using ::localHeaderSignature;
using ::zip64EndRecordSignature;
using ::zip64LocatorSignature;

// How many bytes from the end of a file hold everything findEndRecord and
// readEndRecord look at: the farthest end record, and a ZIP64 locator and
// ZIP64 end record before it (one with extensible data may start earlier).
constexpr size_t tailWindowSize = archiveSearchSize + zip64LocatorSize + zip64EndRecordSize;

// The position in `tail` of the end record whose comment reaches exactly the
// end of `tail`, searched backwards as ZIP readers do, looking no further than
// archiveSearchSize from the end; nullopt when there is none.
std::optional<size_t> findEndRecord(byteView tail);

struct endRecord {
    uint64_t position = 0;  // offset of the record in the archive
    // The central directory's place: the end record's, or, in a ZIP64
    // archive, its ZIP64 end record's.
    uint64_t entries = 0;
    uint64_t centralDirectorySize = 0;
    uint64_t centralDirectoryOffset = 0;
    uint16_t commentLength = 0;
    // The offset in the archive of the ZIP64 end record, which the locator
    // right before the end record names; nullopt without one.
    std::optional<uint64_t> zip64Position;
    // The end record's own fields, written back unchanged (escape values
    // stay escape values).
    uint8_t fields[endRecordCommentLengthField] = {};
};

// Reads and checks the end record at `position` in `tail`, the last bytes of
// an archive whose first byte sits at archive offset `tailStart`, and the
// ZIP64 end record and locator before it if there are. Refuses what cannot
// be packed: spanned archives, escape values without a ZIP64 end record, a
// ZIP64 end record that is not right before its locator or that disagrees
// with the end record, and a central directory that does not end where the
// end record (or the ZIP64 end record) begins (such as a jar that already
// has bytes in front of it).
endRecord readEndRecord(byteView tail, size_t position, uint64_t tailStart);

// Checks the central directory `directory` (record.centralDirectorySize
// bytes), which is packed as it is, and returns how many entries it holds.
// Refuses entries that are malformed, do not match the end record's count
// (in its low 16 bits, without ZIP64 records) or size, carry ZIP64 escape
// values without the ZIP64 extra field that holds their values, lie on
// another disk or point past the central directory.
uint64_t checkCentralDirectory(byteView directory, const endRecord& record);

// Checks that the archive whose first bytes are `start` begins with a local
// header, where Java's zip reader looks for one to accept the end record of a
// signed file. An archive without entries has none and may begin anywhere.
void checkArchiveStart(byteView start, const endRecord& record);

// What packing writes anew of an archive: its end record and its central
// directory, both checked. The bytes before the directory are copied as they
// are.
struct archiveDirectory {
    endRecord record;
    byteBuffer centralDirectory;
    // The ZIP64 end record and its locator, as the archive holds them; empty
    // without.
    byteBuffer zip64Records;
};

// The archive's ZIP64 end record and locator as they are packed, the archive
// starting at byte `archiveStart` of the packed file: the locator's offset
// counts from the file's first byte. Empty for an archive without them, and
// for one whose end record can place its central directory.
byteBuffer packedZip64Records(const archiveDirectory& archive, uint64_t archiveStart);

// How many bytes the archive takes in the packed file, with `comment`.
uint64_t packedArchiveSize(const archiveDirectory& archive, size_t commentLength);

// The end record and central directory of the archive of `size` bytes that
// `read` reads (its last tailWindowSize bytes, its first 4 and its central
// directory). Refuses a file with no end record at its end, and what
// readEndRecord, checkArchiveStart and checkCentralDirectory refuse.
archiveDirectory readArchiveDirectory(uint64_t size, const rangeReader& read);

// A new end record for the archive, followed by `comment`: the archive's own
// fields, or, for a ZIP64 archive that packedZip64Records drops, the
// directory's place and the count's low 16 bits. Refuses a comment over
// 65535 bytes.
byteBuffer makeEndRecord(const endRecord& record, std::string_view comment);

// The whole archive `archive` with `comment` as its comment, as the pack tool
// appends it to a launcher of `archiveStart` bytes (with the padding): the
// bytes before its central directory, the directory that
// readArchiveDirectory read, the relocated ZIP64 records and the record that
// makeEndRecord made.
byteBuffer packedArchive(byteView archive, std::string_view comment, uint64_t archiveStart = 0);

// The zero bytes to put between the launcher and the archive so that the
// packed file of `unpaddedSize` bytes ends on the certificate table's
// alignment: a code signer then adds no padding of its own.
uint64_t alignmentPadding(uint64_t unpaddedSize);

// The comment of the archive whose last bytes are `tail`; nullopt when the
// bytes end with no end record.
std::optional<std::string> archiveComment(byteView tail);

// The position in `tail` of the last end record whose comment ends at `end`,
// or fewer than certificateAlignment zero bytes before it (a signer's padding),
// looking no further back than archiveSearchSize from the end of `tail`;
// nullopt when there is none.
std::optional<size_t> findEndRecordBefore(byteView tail, size_t end);

// The launch directives: `fileText` byte for byte, with a line end added if
// its last line has none, then a "mainclass" line when `mainClass` is given.
// Refuses a main class that is empty or spans lines.
std::string composeDirectives(const std::optional<std::string>& fileText,
                              const std::optional<std::string>& mainClass);

}  // namespace pack

#endif
