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

#endif
