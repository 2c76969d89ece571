#include "launcher/archive.h"

#include "base/files.h"
#include "base/messages.h"
#include "base/platform.h"
#include "base/strings.h"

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
    int64_t i = findArchiveEndRecord(bytes, got, static_cast<uint64_t>(searchStart),
                                     static_cast<uint64_t>(size), rangeReaderOf(file));
    if (i < 0)
        return nullptr;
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
