#include "launcher/archive.h"

#include "base/messages.h"
#include "base/platform.h"
#include "base/strings.h"

uint16_t readLe16(const unsigned char* bytes, int64_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t readLe32(const unsigned char* bytes, int64_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

char* findArchiveComment(const char* path, int* commentLength) {
    // One open and one read serve the whole search. Positions are 64-bit, so
    // an executable of 2 GiB or more is searched like any other file rather
    // than with a truncated size. Only the last bytes can hold a record whose
    // comment reaches the end: a large file without an archive costs no more.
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
    for (int64_t i = got - endRecordSize; i >= 0; i--) {
        if (readLe32(bytes, i) != endRecordSignature)
            continue;
        int length = readLe16(bytes, i + 20);
        int64_t commentStart = searchStart + i + endRecordSize;
        if (commentStart + length != size)
            continue;
        int64_t read = 0;
        char* comment;
        if (commentStart + length <= searchStart + got) {
            // The usual case: the comment came in with the record.
            read = length;
            comment = dupBytes(buffer.get() + (commentStart - searchStart),
                               static_cast<size_t>(length));
        } else {
            buffer.reset();
            comment = file.readRange(commentStart, length, &read);
        }
        if (commentLength != nullptr)
            *commentLength = static_cast<int>(read);
        return comment;
    }
    return nullptr;
}
