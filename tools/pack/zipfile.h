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

constexpr uint32_t localHeaderSignature = 0x04034b50;
constexpr uint32_t centralEntrySignature = 0x02014b50;
constexpr uint32_t zip64EndRecordSignature = 0x06064b50;
constexpr uint32_t zip64LocatorSignature = 0x07064b50;

constexpr size_t centralEntrySize = 46;
constexpr size_t zip64LocatorSize = 20;
// How many bytes from the end of a file hold everything findEndRecord and
// readEndRecord look at: the farthest end record and a ZIP64 locator before it.
constexpr size_t tailWindowSize = archiveSearchSize + zip64LocatorSize;

// The position in `tail` of the end record whose comment reaches exactly the
// end of `tail`, searched backwards as ZIP readers do, looking no further than
// archiveSearchSize from the end; nullopt when there is none.
std::optional<size_t> findEndRecord(byteView tail);

struct endRecord {
    uint64_t position = 0;  // offset of the record in the archive
    uint16_t diskNumber = 0;
    uint16_t centralDirectoryDisk = 0;
    uint16_t entriesOnDisk = 0;
    uint16_t entries = 0;
    uint32_t centralDirectorySize = 0;
    uint32_t centralDirectoryOffset = 0;
    uint16_t commentLength = 0;
};

// Reads and checks the end record at `position` in `tail`, the last bytes of
// an archive whose first byte sits at archive offset `tailStart`. Refuses
// what cannot be packed: ZIP64 records or escape values, spanned archives,
// and a central directory that does not end where the end record begins
// (such as a jar that already has bytes in front of it).
endRecord readEndRecord(byteView tail, size_t position, uint64_t tailStart);

// Checks the central directory `directory` (record.centralDirectorySize
// bytes), which is packed as it is. Refuses entries that are malformed, do
// not match the end record's count or size, carry ZIP64 escape values or
// point past the central directory.
void checkCentralDirectory(byteView directory, const endRecord& record);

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
};

// The end record and central directory of the archive of `size` bytes that
// `read` reads (its last tailWindowSize bytes, its first 4 and its central
// directory). Refuses a file with no end record at its end, and what
// readEndRecord, checkArchiveStart and checkCentralDirectory refuse.
archiveDirectory readArchiveDirectory(uint64_t size, const rangeReader& read);

// A new end record for the archive, followed by `comment`. Refuses a comment
// over 65535 bytes.
byteBuffer makeEndRecord(const endRecord& record, std::string_view comment);

// The whole archive `archive` with `comment` as its comment, as the pack tool
// appends it to the launcher: the bytes before its central directory, the
// directory that readArchiveDirectory read and the record that makeEndRecord
// made.
byteBuffer packedArchive(byteView archive, std::string_view comment);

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
