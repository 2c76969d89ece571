#include "base/zipformat.h"

int64_t findEndRecordEndingAt(const unsigned char* bytes, int64_t count, int64_t end,
                              int64_t padding) {
    int64_t first = count > archiveSearchSize ? count - archiveSearchSize : 0;
    int64_t last = (end < count ? end : count) - endRecordSize;
    for (int64_t i = last; i >= first; i--) {
        if (readLe32(bytes + i) != endRecordSignature)
            continue;
        int64_t commentEnd = i + endRecordSize + readLe16(bytes + i + endRecordCommentLengthField);
        if (commentEnd > end || end - commentEnd > padding)
            continue;
        if (commentEnd < end && end > count)
            continue;
        bool zeros = true;
        for (int64_t at = commentEnd; at < end; at++)
            zeros = zeros && bytes[at] == 0;
        if (zeros)
            return i;
    }
    return -1;
}

namespace {

// Whether `bytes` hold an end record whose comment ends well before `end`
// (room for a certificate table): without one, a file is not read further.
bool holdsEarlierRecord(const unsigned char* bytes, int64_t count, int64_t end) {
    for (int64_t i = count - endRecordSize; i >= 0; i--) {
        if (readLe32(bytes + i) == endRecordSignature &&
            i + endRecordSize + readLe16(bytes + i + endRecordCommentLengthField) <=
                end - certificateAlignment)
            return true;
    }
    return false;
}

}  // namespace

int64_t findArchiveEndRecord(const unsigned char* tail, int64_t count, uint64_t tailStart,
                             uint64_t fileSize, const byteRangeReader& read) {
    int64_t end = static_cast<int64_t>(fileSize - tailStart);
    int64_t found = findEndRecordEndingAt(tail, count, end, 0);
    if (found >= 0)
        return found;
    // A signer appends its certificate table behind the archive. Java's zip
    // reader then looks for the record in the same last bytes, so only a
    // record there needs the PE headers read.
    if (!holdsEarlierRecord(tail, count, end))
        return -1;
    certificateTable table;
    if (!readCertificateTable(fileSize, read, &table) || table.size < certificateAlignment ||
        table.offset + table.size != fileSize || table.offset < tailStart)
        return -1;
    return findEndRecordEndingAt(tail, count, static_cast<int64_t>(table.offset - tailStart),
                                 certificateAlignment - 1);
}
