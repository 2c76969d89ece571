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

}  // namespace

namespace {

// The central directory, read in windows as the walk goes: the manifest is
// most often the first entry, and a jar of thousands of classes has a
// directory of some hundred kilobytes.
class directoryWindow {
public:
    directoryWindow(const readableFile& archive, int64_t directoryStart, int64_t directorySize)
        : file(archive), start(directoryStart), size(directorySize) {}

    // The `length` bytes at `offset` of the directory; null past its end.
    const unsigned char* at(int64_t offset, int64_t length) {
        if (offset < 0 || length > size - offset)
            return nullptr;
        if (offset < windowStart || offset + length > windowStart + windowLength) {
            int64_t wanted = length > windowSize ? length : windowSize;
            // Small first (the manifest leads), larger as the walk goes on.
            if (windowSize < maxWindowSize)
                windowSize *= 2;
            if (wanted > size - offset)
                wanted = size - offset;
            bytes.reset(file.readRange(start + offset, wanted, &windowLength));
            windowStart = offset;
            if (windowLength < length)
                return nullptr;
        }
        return reinterpret_cast<const unsigned char*>(bytes.get()) + (offset - windowStart);
    }

private:
    static constexpr int64_t maxWindowSize = 1 << 20;
    int64_t windowSize = 1024;
    const readableFile& file;
    int64_t start;
    int64_t size;
    ownedString bytes;
    int64_t windowStart = 0;
    int64_t windowLength = 0;
};

// The entry's data, found through its local header, inflated when deflated.
char* readEntryData(const readableFile& file, const unsigned char* header, int64_t archiveStart,
                    size_t* size) {
    int method = readLe16(header + 10);
    uint32_t compressed = readLe32(header + 20);
    uint32_t original = readLe32(header + 24);
    uint32_t localOffset = readLe32(header + 42);
    if ((method != methodStored && method != methodDeflated) || compressed > largestEntry ||
        original > largestEntry || (method == methodStored && compressed != original))
        return nullptr;
    int64_t local = archiveStart + localOffset;
    int64_t headerRead = 0;
    ownedString localHeader(file.readRange(local, localHeaderSize, &headerRead));
    const unsigned char* localBytes = reinterpret_cast<const unsigned char*>(localHeader.get());
    if (headerRead != localHeaderSize || readLe32(localBytes) != localHeaderSignature)
        return nullptr;
    int64_t dataStart = local + localHeaderSize + readLe16(localBytes + 26) + readLe16(localBytes + 28);
    int64_t dataRead = 0;
    ownedString data(file.readRange(dataStart, compressed, &dataRead));
    if (dataRead != compressed)
        return nullptr;
    if (method == methodStored) {
        *size = original;
        return data.release();
    }
    ownedString inflated(new char[original + 1]);
    size_t produced = 0;
    if (!inflateRaw(reinterpret_cast<const unsigned char*>(data.get()), compressed,
                    reinterpret_cast<unsigned char*>(inflated.get()), original, &produced) ||
        produced != original)
        return nullptr;
    inflated.get()[original] = '\0';
    *size = original;
    return inflated.release();
}

}  // namespace

char* readArchiveEntry(const char* path, const char* name, size_t* size) {
    *size = 0;
    readableFile file(path);
    int64_t fileSize = file.size();
    if (fileSize < endRecordSize)
        return nullptr;
    // The last few kilobytes hold the end record of a packed file, whose
    // comment is a few directive lines; only a longer comment (or a signed
    // file's certificate table) needs the whole search window.
    int64_t record = -1;
    int64_t recordPosition = 0;
    ownedString tail;
    for (int64_t window : {int64_t(4096), int64_t(archiveSearchSize)}) {
        int64_t searched = fileSize <= window ? fileSize : window;
        int64_t tailStart = fileSize - searched;
        int64_t got = 0;
        tail.reset(file.readRange(tailStart, searched, &got));
        record = findArchiveEndRecord(reinterpret_cast<const unsigned char*>(tail.get()), got,
                                      static_cast<uint64_t>(tailStart),
                                      static_cast<uint64_t>(fileSize), rangeReaderOf(file));
        recordPosition = tailStart + record;
        if (record >= 0 || searched == fileSize)
            break;
    }
    if (record < 0)
        return nullptr;
    const unsigned char* end = reinterpret_cast<const unsigned char*>(tail.get()) + record;
    uint32_t directorySize = readLe32(end + 12);
    uint32_t directoryOffset = readLe32(end + 16);
    // The archive's offsets count from its own first byte, which lies behind
    // the launcher: where the directory ends, the record starts.
    int64_t archiveStart = recordPosition - directorySize - static_cast<int64_t>(directoryOffset);
    if (archiveStart < 0)
        return nullptr;
    tail.reset();

    directoryWindow directory(file, recordPosition - directorySize, directorySize);
    size_t nameLength = std::strlen(name);
    int64_t offset = 0;
    for (;;) {
        const unsigned char* header = directory.at(offset, centralHeaderSize);
        if (header == nullptr || readLe32(header) != centralHeaderSignature)
            return nullptr;
        int entryNameLength = readLe16(header + 28);
        int64_t next = offset + centralHeaderSize + entryNameLength + readLe16(header + 30) +
                       readLe16(header + 32);
        if (static_cast<size_t>(entryNameLength) == nameLength) {
            const unsigned char* whole = directory.at(offset, centralHeaderSize + entryNameLength);
            if (whole == nullptr)
                return nullptr;
            if (std::memcmp(whole + centralHeaderSize, name, nameLength) == 0) {
                unsigned char copy[centralHeaderSize];
                std::memcpy(copy, whole, centralHeaderSize);
                return readEntryData(file, copy, archiveStart, size);
            }
        }
        offset = next;
    }
}
