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
    // Positions are 64-bit, so an executable of 2 GiB or more is searched like
    // any other file rather than with a truncated size.
    int64_t size = fileSize(path);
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
        ownedString buffer(readFileRange(path, windowStart, window, &got));
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer.get());
        // A short read (the file shrank) leaves fewer bytes to scan.
        for (int64_t i = got - endRecordSize; i >= 0; i--) {
            if (readLe32(bytes, i) != endRecordSignature)
                continue;
            int length = readLe16(bytes, i + 20);
            if (windowStart + i + endRecordSize + length == size) {
                buffer.reset();
                int64_t read = 0;
                char* comment = readFileRange(path, size - length, length, &read);
                if (commentLength != nullptr)
                    *commentLength = static_cast<int>(read);
                return comment;
            }
        }
        if (windowStart == 0)
            return nullptr;
        windowEnd -= step;
    }
}
