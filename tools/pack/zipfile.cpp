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
constexpr size_t endCommentLength = 20;

// Field offsets inside a central directory entry.
constexpr size_t entryCompressedSize = 20;
constexpr size_t entryUncompressedSize = 24;
constexpr size_t entryNameLength = 28;
constexpr size_t entryExtraLength = 30;
constexpr size_t entryCommentLength = 32;
constexpr size_t entryDiskStart = 34;
constexpr size_t entryLocalHeaderOffset = 42;

// An offset moved by `shift`, refused unless it still fits a 32-bit field
// without landing on the value that means "look in the ZIP64 record".
uint32_t shiftedOffset(uint32_t offset, uint64_t shift, const char* what) {
    uint64_t moved = static_cast<uint64_t>(offset) + shift;
    if (shift >= escape32 || moved >= escape32)
        throw ZipError(std::string(what) + " would lie at byte " + std::to_string(moved) +
                       " of the packed file, past what a ZIP archive without ZIP64 can address"
                       " (4 GiB)");
    return static_cast<uint32_t>(moved);
}

}  // namespace

uint16_t readLe16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t readLe32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void writeLe16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

void writeLe32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; i++)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::optional<size_t> findEndRecord(ByteView tail) {
    if (tail.size < endRecordSize)
        return std::nullopt;
    size_t last = tail.size - endRecordSize;
    size_t first = tail.size > maxEndRecordDistance ? tail.size - maxEndRecordDistance : 0;
    for (size_t i = last + 1; i-- > first;) {
        if (readLe32(tail.data + i) != endRecordSignature)
            continue;
        if (i + endRecordSize + readLe16(tail.data + i + endCommentLength) == tail.size)
            return i;
    }
    return std::nullopt;
}

EndRecord readEndRecord(ByteView tail, size_t position, uint64_t tailStart) {
    if (position > tail.size || tail.size - position < endRecordSize ||
        readLe32(tail.data + position) != endRecordSignature)
        throw ZipError("no end of central directory record at the given position");
    const uint8_t* bytes = tail.data + position;
    EndRecord record;
    record.position = tailStart + position;
    record.diskNumber = readLe16(bytes + endDiskNumber);
    record.centralDirectoryDisk = readLe16(bytes + endDirectoryDisk);
    record.entriesOnDisk = readLe16(bytes + endEntriesOnDisk);
    record.entries = readLe16(bytes + endEntries);
    record.centralDirectorySize = readLe32(bytes + endDirectorySize);
    record.centralDirectoryOffset = readLe32(bytes + endDirectoryOffset);
    record.commentLength = readLe16(bytes + endCommentLength);
    if (tail.size - position - endRecordSize != record.commentLength)
        throw ZipError("the end of central directory record's comment does not reach the end of the file");

    if (position >= zip64LocatorSize &&
        readLe32(tail.data + position - zip64LocatorSize) == zip64LocatorSignature)
        throw ZipError("ZIP64 archives cannot be packed (it has a ZIP64 end of central directory locator)");
    if (record.diskNumber == escape16 || record.centralDirectoryDisk == escape16 ||
        record.entriesOnDisk == escape16 || record.entries == escape16 ||
        record.centralDirectorySize == escape32 || record.centralDirectoryOffset == escape32)
        throw ZipError("ZIP64 archives cannot be packed (its end of central directory record holds ZIP64 escape values)");
    if (record.diskNumber != 0 || record.centralDirectoryDisk != 0 ||
        record.entriesOnDisk != record.entries)
        throw ZipError("archives split over several disks cannot be packed");

    uint64_t directoryEnd = static_cast<uint64_t>(record.centralDirectoryOffset) +
                            record.centralDirectorySize;
    if (directoryEnd != record.position) {
        // A ZIP64 end record sits between the central directory and the end
        // record; say so rather than call the directory misplaced.
        if (directoryEnd < record.position && directoryEnd >= tailStart &&
            record.position - directoryEnd >= 4 &&
            readLe32(tail.data + (directoryEnd - tailStart)) == zip64EndRecordSignature)
            throw ZipError("ZIP64 archives cannot be packed (it has a ZIP64 end of central directory record)");
        throw ZipError("the central directory is not where the end record says (it should end at byte " +
                       std::to_string(directoryEnd) + ", the end record is at byte " +
                       std::to_string(record.position) +
                       "); does the archive already have bytes in front of it?");
    }
    return record;
}

Bytes shiftCentralDirectory(ByteView directory, const EndRecord& record, uint64_t shift) {
    if (directory.size != record.centralDirectorySize)
        throw ZipError("the central directory is " + std::to_string(directory.size) +
                       " bytes, the end record says " +
                       std::to_string(record.centralDirectorySize));
    Bytes shifted(directory.data, directory.data + directory.size);
    size_t at = 0;
    for (unsigned index = 0; index < record.entries; index++) {
        std::string which = "central directory entry " + std::to_string(index + 1);
        if (shifted.size() - at < centralEntrySize || readLe32(&shifted[at]) != centralEntrySignature)
            throw ZipError(which + " is missing or damaged (the end record announces " +
                           std::to_string(record.entries) + " entries)");
        uint8_t* entry = &shifted[at];
        size_t length = centralEntrySize + readLe16(entry + entryNameLength) +
                        readLe16(entry + entryExtraLength) + readLe16(entry + entryCommentLength);
        if (shifted.size() - at < length)
            throw ZipError(which + " runs past the end of the central directory");
        if (readLe32(entry + entryCompressedSize) == escape32 ||
            readLe32(entry + entryUncompressedSize) == escape32 ||
            readLe16(entry + entryDiskStart) == escape16 ||
            readLe32(entry + entryLocalHeaderOffset) == escape32)
            throw ZipError("ZIP64 archives cannot be packed (" + which + " holds ZIP64 escape values)");
        if (readLe16(entry + entryDiskStart) != 0)
            throw ZipError("archives split over several disks cannot be packed (" + which +
                           " is on another disk)");
        uint32_t offset = readLe32(entry + entryLocalHeaderOffset);
        if (static_cast<uint64_t>(offset) + localHeaderSize > record.centralDirectoryOffset)
            throw ZipError(which + " points to a local header at byte " + std::to_string(offset) +
                           ", not before the central directory");
        writeLe32(entry + entryLocalHeaderOffset,
                  shiftedOffset(offset, shift, ("the local header of " + which).c_str()));
        at += length;
    }
    if (at != shifted.size())
        throw ZipError("the central directory holds more than the " + std::to_string(record.entries) +
                       " entries its end record announces");
    return shifted;
}

Bytes makeEndRecord(const EndRecord& record, uint64_t shift, std::string_view comment) {
    if (comment.size() > maxCommentLength)
        throw ZipError("the directives are " + std::to_string(comment.size()) +
                       " bytes; a ZIP comment holds at most " + std::to_string(maxCommentLength));
    Bytes bytes(endRecordSize + comment.size());
    writeLe32(&bytes[0], endRecordSignature);
    writeLe16(&bytes[endDiskNumber], record.diskNumber);
    writeLe16(&bytes[endDirectoryDisk], record.centralDirectoryDisk);
    writeLe16(&bytes[endEntriesOnDisk], record.entriesOnDisk);
    writeLe16(&bytes[endEntries], record.entries);
    writeLe32(&bytes[endDirectorySize], record.centralDirectorySize);
    writeLe32(&bytes[endDirectoryOffset],
              shiftedOffset(record.centralDirectoryOffset, shift, "the central directory"));
    writeLe16(&bytes[endCommentLength], static_cast<uint16_t>(comment.size()));
    std::copy(comment.begin(), comment.end(), bytes.begin() + endRecordSize);
    // Readers search backwards from the end: a comment that itself reads as
    // an end record reaching the end would be taken for the real one.
    if (findEndRecord(bytes) != std::optional<size_t>(0))
        throw ZipError("the directives contain bytes that ZIP readers would take for an end of central directory record");
    return bytes;
}

Bytes relocateArchive(ByteView archive, uint64_t shift, std::string_view comment) {
    std::optional<size_t> position = findEndRecord(archive);
    if (!position)
        throw ZipError("not a ZIP archive (no end of central directory record at its end)");
    EndRecord record = readEndRecord(archive, *position, 0);
    ByteView directory(archive.data + record.centralDirectoryOffset, record.centralDirectorySize);
    Bytes shiftedDirectory = shiftCentralDirectory(directory, record, shift);
    Bytes endRecord = makeEndRecord(record, shift, comment);

    Bytes relocated;
    relocated.reserve(record.centralDirectoryOffset + shiftedDirectory.size() + endRecord.size());
    relocated.insert(relocated.end(), archive.data, archive.data + record.centralDirectoryOffset);
    relocated.insert(relocated.end(), shiftedDirectory.begin(), shiftedDirectory.end());
    relocated.insert(relocated.end(), endRecord.begin(), endRecord.end());
    return relocated;
}

std::optional<std::string> archiveComment(ByteView tail) {
    std::optional<size_t> position = findEndRecord(tail);
    if (!position)
        return std::nullopt;
    const char* start = reinterpret_cast<const char*>(tail.data + *position + endRecordSize);
    return std::string(start, tail.size - *position - endRecordSize);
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
            throw ZipError("the main class name is empty");
        if (mainClass->find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            throw ZipError("the main class name must be a single line");
        directives += "mainclass " + *mainClass + "\n";
    }
    return directives;
}

}  // namespace pack
