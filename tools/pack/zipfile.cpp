#include "tools/pack/zipfile.h"

#include <algorithm>

namespace pack {

namespace {

constexpr uint16_t escape16 = 0xFFFF;
constexpr uint32_t escape32 = 0xFFFFFFFF;
constexpr size_t localHeaderSize = 30;

// Field offsets inside an end record.
constexpr size_t endDiskNumber = 4;
constexpr size_t endDirectoryDisk = 6;
constexpr size_t endEntriesOnDisk = 8;
constexpr size_t endEntries = 10;
constexpr size_t endDirectorySize = 12;
constexpr size_t endDirectoryOffset = 16;
constexpr size_t endCommentLength = endRecordCommentLengthField;

// Field offsets inside a central directory entry.
constexpr size_t entryCompressedSize = 20;
constexpr size_t entryUncompressedSize = 24;
constexpr size_t entryNameLength = 28;
constexpr size_t entryExtraLength = 30;
constexpr size_t entryCommentLength = 32;
constexpr size_t entryDiskStart = 34;
constexpr size_t entryLocalHeaderOffset = 42;

}  // namespace

rangeReader readerOf(byteView bytes) {
    return [bytes](uint64_t offset, size_t count) {
        if (offset >= bytes.size)
            return byteBuffer();
        size_t start = static_cast<size_t>(offset);
        size_t end = bytes.size - start < count ? bytes.size : start + count;
        return byteBuffer(bytes.data + start, bytes.data + end);
    };
}

namespace {

std::optional<size_t> found(int64_t position) {
    if (position < 0)
        return std::nullopt;
    return static_cast<size_t>(position);
}

}  // namespace

std::optional<size_t> findEndRecord(byteView tail) {
    int64_t count = static_cast<int64_t>(tail.size);
    return found(findEndRecordEndingAt(tail.data, count, count, 0));
}

endRecord readEndRecord(byteView tail, size_t position, uint64_t tailStart) {
    if (position > tail.size || tail.size - position < endRecordSize ||
        readLe32(tail.data + position) != endRecordSignature)
        throw packFailure("no end of central directory record at the given position");
    const uint8_t* bytes = tail.data + position;
    endRecord record;
    record.position = tailStart + position;
    record.diskNumber = readLe16(bytes + endDiskNumber);
    record.centralDirectoryDisk = readLe16(bytes + endDirectoryDisk);
    record.entriesOnDisk = readLe16(bytes + endEntriesOnDisk);
    record.entries = readLe16(bytes + endEntries);
    record.centralDirectorySize = readLe32(bytes + endDirectorySize);
    record.centralDirectoryOffset = readLe32(bytes + endDirectoryOffset);
    record.commentLength = readLe16(bytes + endCommentLength);
    if (tail.size - position - endRecordSize != record.commentLength)
        throw packFailure("the end of central directory record's comment does not reach the end of the file");

    if (position >= zip64LocatorSize &&
        readLe32(tail.data + position - zip64LocatorSize) == zip64LocatorSignature)
        throw packFailure("ZIP64 archives cannot be packed (it has a ZIP64 end of central directory locator)");
    if (record.diskNumber == escape16 || record.centralDirectoryDisk == escape16 ||
        record.entriesOnDisk == escape16 || record.entries == escape16 ||
        record.centralDirectorySize == escape32 || record.centralDirectoryOffset == escape32)
        throw packFailure("ZIP64 archives cannot be packed (its end of central directory record holds ZIP64 escape values)");
    if (record.diskNumber != 0 || record.centralDirectoryDisk != 0 ||
        record.entriesOnDisk != record.entries)
        throw packFailure("archives split over several disks cannot be packed");

    uint64_t directoryEnd = static_cast<uint64_t>(record.centralDirectoryOffset) +
                            record.centralDirectorySize;
    if (directoryEnd != record.position) {
        // A ZIP64 end record sits between the central directory and the end
        // record; say so rather than call the directory misplaced.
        if (directoryEnd < record.position && directoryEnd >= tailStart &&
            record.position - directoryEnd >= 4 &&
            readLe32(tail.data + (directoryEnd - tailStart)) == zip64EndRecordSignature)
            throw packFailure("ZIP64 archives cannot be packed (it has a ZIP64 end of central directory record)");
        throw packFailure("the central directory is not where the end record says (it should end at byte " +
                          std::to_string(directoryEnd) + ", the end record is at byte " +
                          std::to_string(record.position) +
                          "); does the archive already have bytes in front of it?");
    }
    return record;
}

void checkCentralDirectory(byteView directory, const endRecord& record) {
    if (directory.size != record.centralDirectorySize)
        throw packFailure("the central directory is " + std::to_string(directory.size) +
                          " bytes, the end record says " +
                          std::to_string(record.centralDirectorySize));
    size_t at = 0;
    for (unsigned index = 0; index < record.entries; index++) {
        std::string which = "central directory entry " + std::to_string(index + 1);
        if (directory.size - at < centralEntrySize ||
            readLe32(directory.data + at) != centralEntrySignature)
            throw packFailure(which + " is missing or damaged (the end record announces " +
                              std::to_string(record.entries) + " entries)");
        const uint8_t* entry = directory.data + at;
        size_t length = centralEntrySize + readLe16(entry + entryNameLength) +
                        readLe16(entry + entryExtraLength) + readLe16(entry + entryCommentLength);
        if (directory.size - at < length)
            throw packFailure(which + " runs past the end of the central directory");
        if (readLe32(entry + entryCompressedSize) == escape32 ||
            readLe32(entry + entryUncompressedSize) == escape32 ||
            readLe16(entry + entryDiskStart) == escape16 ||
            readLe32(entry + entryLocalHeaderOffset) == escape32)
            throw packFailure("ZIP64 archives cannot be packed (" + which + " holds ZIP64 escape values)");
        if (readLe16(entry + entryDiskStart) != 0)
            throw packFailure("archives split over several disks cannot be packed (" + which +
                              " is on another disk)");
        uint32_t offset = readLe32(entry + entryLocalHeaderOffset);
        if (static_cast<uint64_t>(offset) + localHeaderSize > record.centralDirectoryOffset)
            throw packFailure(which + " points to a local header at byte " + std::to_string(offset) +
                              ", not before the central directory");
        at += length;
    }
    if (at != directory.size)
        throw packFailure("the central directory holds more than the " + std::to_string(record.entries) +
                          " entries its end record announces");
}

void checkArchiveStart(byteView start, const endRecord& record) {
    if (record.entries == 0)
        return;
    if (start.size < 4 || readLe32(start.data) != localHeaderSignature)
        throw packFailure("the archive does not start with a local file header; does it have bytes "
                          "in front of it?");
}

byteBuffer makeEndRecord(const endRecord& record, std::string_view comment) {
    if (comment.size() > maxCommentLength)
        throw packFailure("the directives are " + std::to_string(comment.size()) +
                          " bytes; a ZIP comment holds at most " + std::to_string(maxCommentLength));
    byteBuffer bytes(endRecordSize + comment.size());
    writeLe32(&bytes[0], endRecordSignature);
    writeLe16(&bytes[endDiskNumber], record.diskNumber);
    writeLe16(&bytes[endDirectoryDisk], record.centralDirectoryDisk);
    writeLe16(&bytes[endEntriesOnDisk], record.entriesOnDisk);
    writeLe16(&bytes[endEntries], record.entries);
    writeLe32(&bytes[endDirectorySize], record.centralDirectorySize);
    writeLe32(&bytes[endDirectoryOffset], record.centralDirectoryOffset);
    writeLe16(&bytes[endCommentLength], static_cast<uint16_t>(comment.size()));
    std::copy(comment.begin(), comment.end(), bytes.begin() + endRecordSize);
    // Readers search backwards from the end: a comment that itself reads as
    // an end record reaching the end would be taken for the real one.
    if (findEndRecord(bytes) != std::optional<size_t>(0))
        throw packFailure("the directives contain bytes that ZIP readers would take for an end of central directory record");
    return bytes;
}

archiveDirectory readArchiveDirectory(uint64_t size, const rangeReader& read) {
    uint64_t tailStart = size > tailWindowSize ? size - tailWindowSize : 0;
    byteBuffer tail = read(tailStart, static_cast<size_t>(size - tailStart));
    std::optional<size_t> position = findEndRecord(tail);
    if (!position)
        throw packFailure("not a ZIP archive (no end of central directory record at its end)");
    archiveDirectory archive;
    archive.record = readEndRecord(tail, *position, tailStart);
    archive.centralDirectory =
        read(archive.record.centralDirectoryOffset, archive.record.centralDirectorySize);
    checkArchiveStart(read(0, 4), archive.record);
    checkCentralDirectory(archive.centralDirectory, archive.record);
    return archive;
}

byteBuffer packedArchive(byteView archive, std::string_view comment) {
    archiveDirectory directory = readArchiveDirectory(archive.size, readerOf(archive));
    byteBuffer newEndRecord = makeEndRecord(directory.record, comment);

    byteBuffer packed(archive.data, archive.data + directory.record.centralDirectoryOffset);
    const byteBuffer& centralDirectory = directory.centralDirectory;
    packed.insert(packed.end(), centralDirectory.begin(), centralDirectory.end());
    packed.insert(packed.end(), newEndRecord.begin(), newEndRecord.end());
    return packed;
}

uint64_t alignmentPadding(uint64_t unpaddedSize) {
    return (certificateAlignment - unpaddedSize % certificateAlignment) % certificateAlignment;
}

std::optional<std::string> archiveComment(byteView tail) {
    std::optional<size_t> position = findEndRecord(tail);
    if (!position)
        return std::nullopt;
    const char* start = reinterpret_cast<const char*>(tail.data + *position + endRecordSize);
    return std::string(start, tail.size - *position - endRecordSize);
}

std::optional<size_t> findEndRecordBefore(byteView tail, size_t end) {
    if (end > tail.size)
        return std::nullopt;
    return found(findEndRecordEndingAt(tail.data, static_cast<int64_t>(tail.size),
                                       static_cast<int64_t>(end), certificateAlignment - 1));
}

std::string composeDirectives(const std::optional<std::string>& fileText,
                              const std::optional<std::string>& mainClass) {
    std::string directives;
    if (fileText) {
        directives = *fileText;
        if (!directives.empty() && directives.back() != '\n' && directives.back() != '\r')
            directives += '\n';
    }
    if (mainClass) {
        if (mainClass->empty())
            throw packFailure("the main class name is empty");
        if (mainClass->find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            throw packFailure("the main class name must be a single line");
        directives += "mainclass " + *mainClass + "\n";
    }
    return directives;
}

}  // namespace pack
