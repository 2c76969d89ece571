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
// what cannot be packed: ZIP64 records or escape values, spanned archives,
// and a central directory that does not end where the end record begins
// (such as a jar that already has bytes in front of it).
EndRecord readEndRecord(ByteView tail, size_t position, uint64_t tailStart);

// Checks the central directory `directory` (record.centralDirectorySize
// bytes), which is packed as it is. Refuses entries that are malformed, do
// not match the end record's count or size, carry ZIP64 escape values or
// point past the central directory.
void checkCentralDirectory(ByteView directory, const EndRecord& record);

// Checks that the archive whose first bytes are `start` begins with a local
// header, where Java's zip reader looks for one to accept the end record of a
// signed file. An archive without entries has none and may begin anywhere.
void checkArchiveStart(ByteView start, const EndRecord& record);

// A new end record for the archive, followed by `comment`. Refuses a comment
// over 65535 bytes.
Bytes makeEndRecord(const EndRecord& record, std::string_view comment);

// The whole archive `archive` with `comment` as its comment: what the pack
// tool appends to the launcher.
Bytes packedArchive(ByteView archive, std::string_view comment);

// Code signers align the certificate table they append to 8 bytes; a packed
// file of a multiple of 8 bytes makes them add no padding of their own.
constexpr uint64_t signatureAlignment = 8;

// The zero bytes to put between the launcher and the archive so that the
// packed file of `unpaddedSize` bytes ends on that alignment.
uint64_t alignmentPadding(uint64_t unpaddedSize);

// The comment of the archive whose last bytes are `tail`; nullopt when the
// bytes end with no end record.
std::optional<std::string> archiveComment(ByteView tail);

// The position in `tail` of the last end record whose comment ends at `end`,
// or fewer than signatureAlignment zero bytes before it (a signer's padding),
// looking no further back than maxEndRecordDistance from the end of `tail`;
// nullopt when there is none.
std::optional<size_t> findEndRecordBefore(ByteView tail, size_t end);

// The launch directives: `fileText` byte for byte, with a line end added if
// its last line has none, then a "mainclass" line when `mainClass` is given.
// Refuses a main class that is empty or spans lines.
std::string composeDirectives(const std::optional<std::string>& fileText,
                              const std::optional<std::string>& mainClass);

}  // namespace pack

#endif
