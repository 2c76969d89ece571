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
    // One open serves the whole search. Positions are 64-bit, so an
    // executable of 2 GiB or more is searched like any other file rather than
    // with a truncated size.
    readableFile file(path);
    int64_t size = file.size();
    if (size < endRecordSize)
        throwMessage(coreMessages()[coreMsg::zipTooSmall]);
    int64_t window = size <= archiveWindowSize ? size : archiveWindowSize;
    int64_t step = window - endRecordSize;
    int64_t windowEnd = size;
    for (;;) {
        int64_t windowStart = windowEnd - window;
        if (windowStart < 0)
            windowStart = 0;
        int64_t got = 0;
        ownedString buffer(file.readRange(windowStart, window, &got));
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer.get());
        // A short read (the file shrank) leaves fewer bytes to scan.
        for (int64_t i = got - endRecordSize; i >= 0; i--) {
            if (readLe32(bytes, i) != endRecordSignature)
                continue;
            int length = readLe16(bytes, i + 20);
            int64_t commentStart = windowStart + i + endRecordSize;
            if (commentStart + length != size)
                continue;
            int64_t read = 0;
            char* comment;
            if (commentStart + length <= windowStart + got) {
                // The usual case: the comment came in with this window.
                read = length;
                comment = dupBytes(buffer.get() + (commentStart - windowStart),
                                   static_cast<size_t>(length));
            } else {
                buffer.reset();
                comment = file.readRange(commentStart, length, &read);
            }
            if (commentLength != nullptr)
                *commentLength = static_cast<int>(read);
            return comment;
        }
        if (windowStart == 0)
            return nullptr;
        windowEnd -= step;
    }
}
