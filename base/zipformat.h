// A ZIP archive's end of central directory record, found once for the
// launcher and the pack tool: the record whose comment reaches the end of a
// file, or, in a PE file signed after packing, the start of its certificate
// table.
#ifndef TOVALIN_BASE_ZIPFORMAT_H
#define TOVALIN_BASE_ZIPFORMAT_H

#include <cstdint>

#include "base/littleendian.h"
#include "base/peformat.h"

constexpr uint32_t endRecordSignature = 0x06054b50;
constexpr int endRecordSize = 22;
constexpr int endRecordCommentLengthField = 20;
constexpr int maxCommentLength = 0xFFFF;
// A record's comment must end at the file's last byte, so a qualifying record
// starts within this many bytes of the end. A signed file's record is looked
// for there too, as Java's zip reader does.
constexpr int archiveSearchSize = endRecordSize + maxCommentLength;

// The position in `bytes` (`count` of them) of the last end record whose
// comment ends at position `end`, or up to `padding` zero bytes before it,
// looking no further back than archiveSearchSize from the end of `bytes`;
// -1 when there is none. `end` may lie past `count` (a short read) only for
// a record with no padding after its comment.
int64_t findEndRecordEndingAt(const unsigned char* bytes, int64_t count, int64_t end,
                              int64_t padding);

// The position in `tail`, the `count` bytes from file offset `tailStart` to
// the end of a file of `fileSize` bytes (fewer after a short read), of the
// end record that ZIP readers take: the one whose comment reaches the file's
// end, or else, in a signed PE file, the one whose comment reaches its
// certificate table at the file's end or the signer's zero padding before
// it. `read` reads the PE headers, only when the tail holds a record that
// could end before a certificate table. -1 when there is neither.
int64_t findArchiveEndRecord(const unsigned char* tail, int64_t count, uint64_t tailStart,
                             uint64_t fileSize, const byteRangeReader& read);

// The fields of an end record that place the central directory.
constexpr int endRecordEntriesField = 10;
constexpr int endRecordDirectorySizeField = 12;
constexpr int endRecordDirectoryOffsetField = 16;

// ZIP64: an archive whose counts or offsets outgrow the end record (more than
// 65,535 entries, 4 GiB) writes escape values there (all bits set) and the
// true ones in a ZIP64 end record, which a locator right before the end
// record points to. The locator's offset counts from the file's first byte:
// Java's zip reader reads the ZIP64 end record there, while it takes every
// other offset relative to where the archive starts.
constexpr uint16_t zipEscape16 = 0xFFFF;
constexpr uint32_t zipEscape32 = 0xFFFFFFFF;
constexpr uint32_t zip64LocatorSignature = 0x07064b50;
constexpr int zip64LocatorSize = 20;
constexpr int zip64LocatorDiskField = 4;
constexpr int zip64LocatorOffsetField = 8;
constexpr int zip64LocatorDisksField = 16;
constexpr uint32_t zip64EndRecordSignature = 0x06064b50;
constexpr int zip64EndRecordSize = 56;

inline uint64_t readLe64(const unsigned char* bytes) {
    return readLe32(bytes) | (static_cast<uint64_t>(readLe32(bytes + 4)) << 32);
}

inline void writeLe64(unsigned char* bytes, uint64_t value) {
    writeLe32(bytes, static_cast<uint32_t>(value));
    writeLe32(bytes + 4, static_cast<uint32_t>(value >> 32));
}

// Where the central directory lies and how many entries it holds.
struct centralDirectoryPlace {
    uint64_t entries = 0;
    uint64_t entriesOnDisk = 0;
    uint64_t size = 0;
    uint64_t offset = 0;  // from the archive's first byte
    uint32_t disk = 0;
    uint32_t directoryDisk = 0;
};

// The place an end record (at `record`, endRecordSize bytes) gives.
centralDirectoryPlace endRecordPlace(const unsigned char* record);

// Whether the end record at `record` holds an escape value in any field
// that places the central directory: its true values are in a ZIP64 end
// record.
bool endRecordEscapes(const unsigned char* record);

// The ZIP64 end record's offset that the locator at `locator`
// (zip64LocatorSize bytes) gives; -1 when the bytes are no locator or its
// offset does not fit.
int64_t zip64LocatorOffset(const unsigned char* locator);

// The place the ZIP64 end record at `record` (`count` bytes from its
// signature on) gives, and its length with its extensible data; false when
// the bytes are no ZIP64 end record or end before it does.
bool readZip64EndRecord(const unsigned char* record, int64_t count, centralDirectoryPlace* place,
                        uint64_t* length);

// A central directory entry, its escaped fields taken from its ZIP64 extra
// field.
struct centralEntry {
    uint16_t method = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t localHeaderOffset = 0;
    uint32_t diskStart = 0;
    const unsigned char* name = nullptr;
    uint16_t nameLength = 0;
    int64_t length = 0;  // of the whole entry, name, extra field and comment included
};

constexpr uint32_t centralEntrySignature = 0x02014b50;
constexpr int centralEntrySize = 46;
constexpr uint32_t localHeaderSignature = 0x04034b50;
constexpr int localHeaderSize = 30;
constexpr int localHeaderNameLengthField = 26;
constexpr int localHeaderExtraLengthField = 28;

enum class entryReading { ok, damaged, runsPast, escapedWithoutZip64 };

// Reads the central directory entry at `bytes` (`count` of them left in the
// directory). `damaged`: no entry signature or too short for one;
// `runsPast`: its name, extra field or comment run past `count`;
// `escapedWithoutZip64`: an escape value with no ZIP64 extra field that
// holds its true value.
entryReading readCentralEntry(const unsigned char* bytes, int64_t count, centralEntry* entry);

#endif
