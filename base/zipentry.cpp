#include "base/zipentry.h"

#include <cstring>

#include "base/files.h"
#include "base/inflate.h"
#include "base/littleendian.h"
#include "base/platform.h"
#include "base/strings.h"
#include "base/zipformat.h"

namespace {

constexpr uint32_t centralHeaderSignature = 0x02014b50;
constexpr uint32_t localHeaderSignature = 0x04034b50;
constexpr int centralHeaderSize = 46;
constexpr int localHeaderSize = 30;
constexpr uint32_t largestEntry = 64u << 20;
constexpr int methodStored = 0;
constexpr int methodDeflated = 8;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

char* readArchiveEntry(const char* path, const char* name, size_t* size) {
    *size = 0;
    readableFile file(path);
    int64_t fileSize = file.size();
    if (fileSize < endRecordSize)
        return nullptr;
    int64_t searched = fileSize <= archiveSearchSize ? fileSize : archiveSearchSize;
    int64_t tailStart = fileSize - searched;
    int64_t got = 0;
    ownedString tail(file.readRange(tailStart, searched, &got));
    const unsigned char* tailBytes = reinterpret_cast<const unsigned char*>(tail.get());
    int64_t record = findArchiveEndRecord(tailBytes, got, static_cast<uint64_t>(tailStart),
                                          static_cast<uint64_t>(fileSize), rangeReaderOf(file));
    if (record < 0)
        return nullptr;
    const unsigned char* end = tailBytes + record;
    uint32_t directorySize = readLe32(end + 12);
    uint32_t directoryOffset = readLe32(end + 16);
    // The archive's offsets count from its own first byte, which lies behind
    // the launcher: where the directory ends, the record starts.
    int64_t recordPosition = tailStart + record;
    int64_t archiveStart = recordPosition - directorySize - static_cast<int64_t>(directoryOffset);
    if (archiveStart < 0 || directorySize > largestEntry)
        return nullptr;
    tail.reset();

    int64_t directoryRead = 0;
    ownedString directory(
        file.readRange(recordPosition - directorySize, directorySize, &directoryRead));
    const unsigned char* entry = reinterpret_cast<const unsigned char*>(directory.get());
    const unsigned char* directoryEnd = entry + directoryRead;
    size_t nameLength = std::strlen(name);
    while (directoryEnd - entry >= centralHeaderSize && readLe32(entry) == centralHeaderSignature) {
        int entryNameLength = readLe16(entry + 28);
        int extraLength = readLe16(entry + 30);
        int commentLength = readLe16(entry + 32);
        const unsigned char* entryName = entry + centralHeaderSize;
        if (directoryEnd - entryName < entryNameLength)
            return nullptr;
        if (static_cast<size_t>(entryNameLength) == nameLength &&
            std::memcmp(entryName, name, nameLength) == 0) {
            int method = readLe16(entry + 10);
            uint32_t compressed = readLe32(entry + 20);
            uint32_t original = readLe32(entry + 24);
            uint32_t localOffset = readLe32(entry + 42);
            if ((method != methodStored && method != methodDeflated) || compressed > largestEntry ||
                original > largestEntry || (method == methodStored && compressed != original))
                return nullptr;
            int64_t local = archiveStart + localOffset;
            int64_t headerRead = 0;
            ownedString header(file.readRange(local, localHeaderSize, &headerRead));
            const unsigned char* headerBytes = reinterpret_cast<const unsigned char*>(header.get());
            if (headerRead != localHeaderSize || readLe32(headerBytes) != localHeaderSignature)
                return nullptr;
            int64_t dataStart =
                local + localHeaderSize + readLe16(headerBytes + 26) + readLe16(headerBytes + 28);
            int64_t dataRead = 0;
            ownedString data(file.readRange(dataStart, compressed, &dataRead));
            if (dataRead != compressed)
                return nullptr;
            if (method == methodStored) {
                *size = original;
                return data.release();
            }
            ownedString inflated(new char[original + 1]);
            if (!inflateRaw(reinterpret_cast<const unsigned char*>(data.get()), compressed,
                            reinterpret_cast<unsigned char*>(inflated.get()), original))
                return nullptr;
            inflated[original] = '\0';
            *size = original;
            return inflated.release();
        }
        entry = entryName + entryNameLength + extraLength + commentLength;
    }
    return nullptr;
}

char* manifestAttribute(const char* manifest, const char* name) {
    size_t nameLength = std::strlen(name);
    const char* line = manifest;
    while (*line != '\0') {
        const char* lineEnd = line + std::strcspn(line, "\r\n");
        if (lineEnd == line)
            return nullptr;  // a blank line ends the main section
        if (static_cast<size_t>(lineEnd - line) > nameLength + 1 &&
            compareIgnoringCase(ownedString(dupBytes(line, nameLength)).get(), name) == 0 &&
            line[nameLength] == ':') {
            stringBuffer value;
            const char* text = line + nameLength + 1;
            for (;;) {
                value.append(text, static_cast<int>(lineEnd - text));
                const char* next = lineEnd;
                if (*next == '\r')
                    next++;
                if (*next == '\n')
                    next++;
                if (*next != ' ')
                    break;
                text = next + 1;  // a continuation line
                lineEnd = text + std::strcspn(text, "\r\n");
            }
            ownedString whole(value.toString());
            const char* start = whole.get();
            while (isBlank(*start))
                start++;
            size_t length = std::strlen(start);
            while (length > 0 && isBlank(start[length - 1]))
                length--;
            return length > 0 ? dupBytes(start, length) : nullptr;
        }
        line = lineEnd;
        if (*line == '\r')
            line++;
        if (*line == '\n')
            line++;
    }
    return nullptr;
}
