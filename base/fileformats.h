// The byte layouts that both the launcher and the pack tool read: little-endian
// numbers, a ZIP archive's end of central directory record, and the PE headers
// as far as the certificate table that a code signer appends.
#ifndef TOVALIN_BASE_FILEFORMATS_H
#define TOVALIN_BASE_FILEFORMATS_H

#include <cstdint>

// Little-endian numbers, assembled from and split into single bytes.
inline uint16_t readLe16(const unsigned char* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint32_t readLe32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

inline void writeLe16(unsigned char* bytes, uint16_t value) {
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
}

inline void writeLe32(unsigned char* bytes, uint32_t value) {
    for (int i = 0; i < 4; i++)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The end of central directory record.
constexpr uint32_t endRecordSignature = 0x06054b50;
constexpr int endRecordSize = 22;
constexpr int endRecordCommentLengthField = 20;
constexpr int maxCommentLength = 0xFFFF;
// A record's comment must end at the file's last byte, so a qualifying record
// starts within this many bytes of the end. A signed file's record is looked
// for there too, as Java's zip reader does.
constexpr int archiveSearchSize = endRecordSize + maxCommentLength;

// The DOS header; it ends with the offset of the PE headers.
constexpr int dosHeaderSize = 64;
constexpr int peHeadersOffsetField = 0x3c;
constexpr uint32_t peSignature = 0x00004550;  // "PE\0\0"
// From the signature: the file header, then the optional header.
constexpr int fileHeaderStart = 4;
constexpr int optionalHeaderSizeField = fileHeaderStart + 16;
constexpr int optionalHeaderStart = fileHeaderStart + 20;
constexpr uint16_t pe32Magic = 0x10b;
constexpr uint16_t pe32PlusMagic = 0x20b;
constexpr int dataDirectoryEntrySize = 8;
constexpr int certificateDirectory = 4;
// The signature, the file header and a PE32+ optional header up to the end of
// its certificate table entry; a PE32 header needs fewer.
constexpr int peHeadersSize =
    optionalHeaderStart + 112 + (certificateDirectory + 1) * dataDirectoryEntrySize;
// Code signers align the certificate table they append to 8 bytes, padding the
// file with fewer zero bytes than this before it.
constexpr int certificateAlignment = 8;

// The offset of the PE headers that `dosHeader` (a file's first `count` bytes)
// names; -1 when they do not start "MZ" or are too short.
int64_t peHeadersOffset(const unsigned char* dosHeader, int64_t count);

// The position, in `peHeaders` (`count` bytes from the "PE\0\0" signature on),
// of the certificate table's data directory entry: its file offset, then its
// size. -1 when the bytes are no PE32 or PE32+ headers or name no such entry.
int64_t certificateEntryPosition(const unsigned char* peHeaders, int64_t count);

#endif
