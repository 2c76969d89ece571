// ZIP archive surgery for the pack tool: find an archive's end of central
// directory record, move the archive behind a prefix (the launcher) by
// shifting its offsets, and give it a new comment (the launch directives).
//
// Everything here works on byte buffers and never touches a file, so each
// step can be tested, and fuzzed, on its own. Positions and sizes are 64-bit.
#ifndef TOVALIN_TOOLS_PACK_ZIPFILE_H
#define TOVALIN_TOOLS_PACK_ZIPFILE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pack {

using Bytes = std::vector<uint8_t>;

// A read-only view of bytes; it never owns them.
struct ByteView {
    const uint8_t* data = nullptr;
    size_t size = 0;

    ByteView() = default;
    ByteView(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}
    ByteView(const Bytes& bytes) : data(bytes.data()), size(bytes.size()) {}  // implicit: a buffer passes as a view
};

// Every refusal: the message is one line, fit to show to the user.
class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr uint32_t localHeaderSignature = 0x04034b50;
constexpr uint32_t centralEntrySignature = 0x02014b50;
constexpr uint32_t endRecordSignature = 0x06054b50;
constexpr uint32_t zip64EndRecordSignature = 0x06064b50;
constexpr uint32_t zip64LocatorSignature = 0x07064b50;

constexpr size_t endRecordSize = 22;
constexpr size_t centralEntrySize = 46;
constexpr size_t zip64LocatorSize = 20;
constexpr size_t maxCommentLength = 0xFFFF;
// The end record starts at most this far from the end of an archive.
constexpr size_t maxEndRecordDistance = endRecordSize + maxCommentLength;
// How many bytes from the end of a file hold everything findEndRecord and
// readEndRecord look at: the farthest end record and a ZIP64 locator before it.
constexpr size_t tailWindowSize = maxEndRecordDistance + zip64LocatorSize;

// Little-endian fields.
uint16_t readLe16(const uint8_t* bytes);
uint32_t readLe32(const uint8_t* bytes);
void writeLe16(uint8_t* bytes, uint16_t value);
void writeLe32(uint8_t* bytes, uint32_t value);

// The position in `tail` of the end record whose comment reaches exactly the
// end of `tail`, searched backwards as ZIP readers do, looking no further than
// maxEndRecordDistance from the end; nullopt when there is none.
std::optional<size_t> findEndRecord(ByteView tail);

struct EndRecord {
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
// what cannot be shifted: ZIP64 records or escape values, spanned archives,
// and a central directory that does not end where the end record begins
// (such as a jar that already has bytes in front of it).
EndRecord readEndRecord(ByteView tail, size_t position, uint64_t tailStart);

// A copy of the central directory `directory` (record.centralDirectorySize
// bytes) in which every entry's local header offset is increased by `shift`.
// Refuses entries that are malformed, do not match the end record's count or
// size, carry ZIP64 escape values, point past the central directory, or would
// no longer fit in 32 bits.
Bytes shiftCentralDirectory(ByteView directory, const EndRecord& record, uint64_t shift);

// A new end record for the archive moved behind `shift` bytes, followed by
// `comment`. Refuses a comment over 65535 bytes and an offset that would not
// fit in 32 bits.
Bytes makeEndRecord(const EndRecord& record, uint64_t shift, std::string_view comment);

// The whole archive `archive` as it must follow a prefix of `shift` bytes,
// with `comment` as its comment: what the pack tool appends to the launcher.
Bytes relocateArchive(ByteView archive, uint64_t shift, std::string_view comment);

// The comment of the archive whose last bytes are `tail`; nullopt when the
// bytes end with no end record.
std::optional<std::string> archiveComment(ByteView tail);

// The launch directives: `fileText` byte for byte, with a line end added if
// its last line has none, then a "mainclass" line when `mainClass` is given.
// Refuses a main class that is empty or spans lines.
std::string composeDirectives(const std::optional<std::string>& fileText,
                              const std::optional<std::string>& mainClass);

}  // namespace pack

#endif
