// The ZIP archive that may be appended to the launcher executable: its end of
// central directory record announces a comment that holds the directives.
#ifndef TOVALIN_LAUNCHER_ARCHIVE_H
#define TOVALIN_LAUNCHER_ARCHIVE_H

#include <cstdint>

constexpr uint32_t endRecordSignature = 0x06054b50;
constexpr int endRecordSize = 22;
// A record's comment holds at most 65535 bytes and must end at the file's
// last byte, so a qualifying record starts within this many bytes of the end.
// A signed file's record is looked for there too, as Java's zip reader does.
constexpr int archiveSearchSize = endRecordSize + 65535;

// The comment of the archive appended to `path` as a fresh heap string, or
// null when the file holds no end record whose comment reaches its last byte,
// nor, in a PE file signed after packing, one whose comment reaches its
// certificate table at the end of the file (or the zero padding before it).
// Throws "Zip file size is unreasonably small" for a file under 22 bytes.
// `commentLength` receives the comment's byte count (it may hold NUL bytes).
char* findArchiveComment(const char* path, int* commentLength = nullptr);

// Little-endian numbers assembled from single bytes.
uint16_t readLe16(const unsigned char* bytes, int64_t offset);
uint32_t readLe32(const unsigned char* bytes, int64_t offset);

#endif
