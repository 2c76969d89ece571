/*
 * Adapts the shared PE and ZIP readers (the global functions of the same names) to the pack tool's
 * optional results. peHeadersOffset and certificateTableIn decode header bytes already in memory,
 * while findCertificateTable and packedComment read through a rangeReader, so the same code serves
 * a file on disk or a launcher held in memory. In both table functions a table of size zero counts
 * as no table, so an unsigned executable yields nullopt.
 */
#include "tools/pack/certificate.h"

namespace pack {

std::optional<uint64_t> peHeadersOffset(byteView dosHeader) {
    // The shared reader reports a refusal as a negative offset, which becomes nullopt here.
    int64_t offset = ::peHeadersOffset(dosHeader.data, static_cast<int64_t>(dosHeader.size));
    if (offset < 0)
        return std::nullopt;
    return static_cast<uint64_t>(offset);
}

std::optional<certificateTable> certificateTableIn(byteView peHeaders) {
    // A negative position means the bytes are no PE headers or have no certificate directory
    // entry; otherwise the entry's offset and size fields sit at `entry` and `entry + 4`.
    int64_t entry = certificateEntryPosition(peHeaders.data, static_cast<int64_t>(peHeaders.size));
    if (entry < 0)
        return std::nullopt;
    certificateTable table;
    table.offset = readLe32(peHeaders.data + entry);
    table.size = readLe32(peHeaders.data + entry + 4);
    // An unsigned PE still has the directory entry, holding zeros, so a zero size is what tells it
    // apart from a signed one.
    if (table.size == 0)
        return std::nullopt;
    return table;
}

std::optional<certificateTable> findCertificateTable(uint64_t fileSize, const rangeReader& read) {
    certificateTable table;
    // The table counts only when it was read and names at least one byte, matching
    // certificateTableIn.
    if (!readCertificateTable(fileSize, read, &table) || table.size == 0)
        return std::nullopt;
    return table;
}

std::optional<std::string> packedComment(uint64_t fileSize, const rangeReader& read) {
    // Only the last archiveSearchSize bytes are read: a 100-byte file gives tailStart 0 and the
    // whole file, while a larger file gives just its tail.
    uint64_t tailStart = fileSize > archiveSearchSize ? fileSize - archiveSearchSize : 0;
    byteBuffer tail = read(tailStart, static_cast<size_t>(fileSize - tailStart));
    // A file that shrank ends where its read did.
    int64_t position = findArchiveEndRecord(tail.data(), static_cast<int64_t>(tail.size()),
                                            tailStart, tailStart + tail.size(), read);
    if (position < 0)
        return std::nullopt;
    // `position` counts from the start of `tail`; the comment's bytes follow the fixed-size end
    // record, and their count comes from the record's comment length field.
    const char* start = reinterpret_cast<const char*>(tail.data() + position + endRecordSize);
    return std::string(start, readLe16(tail.data() + position + endRecordCommentLengthField));
}

}  // namespace pack
