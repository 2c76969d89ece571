#include "launcher/archive.h"

#include "base/messages.h"
#include "base/platform.h"
#include "base/strings.h"

namespace {

// The position in `bytes` (the file's bytes from `start` on, `count` of
// them) of the last end record whose comment ends at file offset `end`, or
// up to `padding` zero bytes before it; -1 when there is none. A comment may
// run past `count` only when `padding` is 0.
int64_t findRecordEndingAt(const unsigned char* bytes, int64_t count, int64_t start, int64_t end,
                           int padding) {
    for (int64_t i = count - endRecordSize; i >= 0; i--) {
        if (readLe32(bytes + i) != endRecordSignature)
            continue;
        int64_t commentEnd =
            start + i + endRecordSize + readLe16(bytes + i + endRecordCommentLengthField);
        if (commentEnd > end || end - commentEnd > padding)
            continue;
        if (end - commentEnd > 0 && end - start > count)
            continue;
        bool zeros = true;
        for (int64_t at = commentEnd - start; at < end - start; at++)
            zeros = zeros && bytes[at] == 0;
        if (zeros)
            return i;
    }
    return -1;
}

// Whether `bytes` hold an end record whose comment ends well before the end
// of the file (room for a certificate table): without one, a file is not
// read further.
bool holdsEarlierRecord(const unsigned char* bytes, int64_t count, int64_t start, int64_t size) {
    for (int64_t i = count - endRecordSize; i >= 0; i--) {
        if (readLe32(bytes + i) == endRecordSignature &&
            start + i + endRecordSize + readLe16(bytes + i + endRecordCommentLengthField) <=
                size - certificateAlignment)
            return true;
    }
    return false;
}

// Where the certificate table of a signed PE file begins when it fills the
// end of the file, as a signer appends it; -1 otherwise. Data directory 4
// holds a file offset, not an address in memory.
int64_t certificateTableStart(const readableFile& file, int64_t size) {
    int64_t got = 0;
    ownedString dosHeader(file.readRange(0, dosHeaderSize, &got));
    const unsigned char* dos = reinterpret_cast<const unsigned char*>(dosHeader.get());
    int64_t headersAt = peHeadersOffset(dos, got);
    if (headersAt < 0 || headersAt >= size)
        return -1;
    ownedString peHeaders(file.readRange(headersAt, peHeadersSize, &got));
    const unsigned char* pe = reinterpret_cast<const unsigned char*>(peHeaders.get());
    int64_t entry = certificateEntryPosition(pe, got);
    if (entry < 0)
        return -1;
    int64_t tableStart = readLe32(pe + entry);
    int64_t tableSize = readLe32(pe + entry + 4);
    if (tableSize < certificateAlignment || tableStart + tableSize != size)
        return -1;
    return tableStart;
}

}  // namespace

char* findArchiveComment(const char* path, int* commentLength) {
    // One open and one read serve the whole search of an unsigned file.
    // Positions are 64-bit, so an executable of 2 GiB or more is searched like
    // any other file rather than with a truncated size. Only the last bytes
    // can hold a record whose comment reaches the end: a large file without an
    // archive costs no more.
    readableFile file(path);
    int64_t size = file.size();
    if (size < endRecordSize)
        throwMessage(coreMessages()[coreMsg::zipTooSmall]);
    int64_t searched = size <= archiveSearchSize ? size : archiveSearchSize;
    int64_t searchStart = size - searched;
    int64_t got = 0;
    ownedString buffer(file.readRange(searchStart, searched, &got));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer.get());
    // A short read (the file shrank) leaves fewer bytes to scan.
    int64_t i = findRecordEndingAt(bytes, got, searchStart, size, 0);
    if (i < 0) {
        // A signer appends its certificate table behind the archive. Java's
        // zip reader then looks for the record in the same last bytes, so
        // only a record there needs the PE headers read.
        if (!holdsEarlierRecord(bytes, got, searchStart, size))
            return nullptr;
        int64_t tableStart = certificateTableStart(file, size);
        if (tableStart < 0)
            return nullptr;
        i = findRecordEndingAt(bytes, got, searchStart, tableStart, certificateAlignment - 1);
        if (i < 0)
            return nullptr;
    }
    int length = readLe16(bytes + i + endRecordCommentLengthField);
    int64_t commentStart = searchStart + i + endRecordSize;
    int64_t read = 0;
    char* comment;
    if (commentStart + length <= searchStart + got) {
        // The usual case: the comment came in with the record.
        read = length;
        comment = dupBytes(buffer.get() + (commentStart - searchStart), static_cast<size_t>(length));
    } else {
        buffer.reset();
        comment = file.readRange(commentStart, length, &read);
    }
    if (commentLength != nullptr)
        *commentLength = static_cast<int>(read);
    return comment;
}
