/*
 * Reads an archive's tail, end record, optional ZIP64 records and central directory, checks that
 * the archive can follow a prefix with its offsets unchanged, and rebuilds the tail with a new
 * comment. readArchiveDirectory drives the reading: it finds the end record in the last
 * tailWindowSize bytes and widens the window when a ZIP64 end record starts earlier. It then calls
 * readEndRecord, which calls readZip64, reads the central directory, and checks both the directory
 * and the archive's first bytes. packedArchive copies the bytes before the directory, then appends
 * the directory, the ZIP64 records that packedZip64Records keeps and the record from
 * makeEndRecord; packedArchiveSize computes the same length without building it.
 */
#include "tools/pack/zipfile.h"

#include <algorithm>

namespace pack {

namespace {

// Whether the packed archive keeps its ZIP64 records: only where the end
// record cannot place the central directory.
bool keepsZip64(const endRecord& record) {
    // A value at or above the 32-bit escape cannot stand in the plain end record. A directory at
    // offset 5 GiB keeps the ZIP64 records; 70,000 entries at offset 1 MiB do not.
    return record.zip64Position && (record.centralDirectoryOffset >= zipEscape32 ||
                                    record.centralDirectorySize >= zipEscape32);
}

// How far before the tail a ZIP64 end record (its extensible data) is read.
constexpr uint64_t extensibleDataLimit = uint64_t(1) << 20;

// Field offsets inside an end record.
constexpr size_t endCommentLength = endRecordCommentLengthField;

}  // namespace

rangeReader readerOf(byteView bytes) {
    // Clamps to the bytes that exist: with 100 bytes, offset 90 and count 20 give bytes 90 to 99,
    // and offset 100 or more gives none.
    return [bytes](uint64_t offset, size_t count) {
        if (offset >= bytes.size)
            return byteBuffer();
        size_t start = static_cast<size_t>(offset);
        // Compares the remaining length with count, rather than adding start and count, so a huge
        // count cannot overflow.
        size_t end = bytes.size - start < count ? bytes.size : start + count;
        return byteBuffer(bytes.data + start, bytes.data + end);
    };
}

namespace {

// A negative position from the search means none was found.
std::optional<size_t> found(int64_t position) {
    if (position < 0)
        return std::nullopt;
    return static_cast<size_t>(position);
}

}  // namespace

std::optional<size_t> findEndRecord(byteView tail) {
    int64_t count = static_cast<int64_t>(tail.size);
    // The 0 here, against certificateAlignment - 1 in findEndRecordBefore, allows no padding after
    // the comment.
    return found(findEndRecordEndingAt(tail.data, count, count, 0));
}

namespace {

constexpr char severalDisks[] = "archives split over several disks cannot be packed";

// Reads the ZIP64 end record that the locator at `locatorAt` in `tail`
// names, and takes the central directory's place from it.
void readZip64(byteView tail, size_t locatorAt, uint64_t tailStart, endRecord& record,
               const centralDirectoryPlace& plain) {
    const uint8_t* locator = tail.data + locatorAt;
    // A nonzero disk number, or more than one disk, means a spanned archive.
    if (readLe32(locator + zip64LocatorDiskField) != 0 || readLe32(locator + zip64LocatorDisksField) > 1)
        throw packFailure(severalDisks);
    int64_t named = zip64LocatorOffset(locator);
    uint64_t locatorPosition = tailStart + locatorAt;
    centralDirectoryPlace place;
    uint64_t length = 0;
    // The named offset must fall inside the tail and no later than the locator, so that the
    // pointer arithmetic stays inside the buffer; the distance to the locator bounds how much the
    // ZIP64 reader may look at.
    if (named < 0 || static_cast<uint64_t>(named) < tailStart ||
        static_cast<uint64_t>(named) > locatorPosition ||
        !readZip64EndRecord(tail.data + (named - tailStart),
                            static_cast<int64_t>(locatorPosition - named), &place, &length))
        throw packFailure("no ZIP64 end of central directory record where its locator says (byte " +
                          std::to_string(named < 0 ? 0 : named) +
                          "); does the archive already have bytes in front of it?");
    // A record at byte 1000 that is 56 bytes long must have its locator at byte 1056.
    if (static_cast<uint64_t>(named) + length != locatorPosition)
        throw packFailure("the ZIP64 end of central directory record does not end at its locator");
    // Java's zip reader takes the ZIP64 values only where the end record
    // holds an escape value or the same value.
    if ((plain.entries != zipEscape16 && plain.entries != place.entries) ||
        (plain.size != zipEscape32 && plain.size != place.size) ||
        (plain.offset != zipEscape32 && plain.offset != place.offset))
        throw packFailure("the end of central directory record and the ZIP64 one disagree about "
                          "the central directory");
    if (place.disk != 0 || place.directoryDisk != 0 || place.entriesOnDisk != place.entries)
        throw packFailure(severalDisks);
    // From here on the ZIP64 values replace the plain ones.
    record.zip64Position = static_cast<uint64_t>(named);
    record.entries = place.entries;
    record.centralDirectorySize = place.size;
    record.centralDirectoryOffset = place.offset;
}

}  // namespace

endRecord readEndRecord(byteView tail, size_t position, uint64_t tailStart) {
    // Written as tail.size - position so that the bounds check cannot overflow.
    if (position > tail.size || tail.size - position < endRecordSize ||
        readLe32(tail.data + position) != endRecordSignature)
        throw packFailure("no end of central directory record at the given position");
    const uint8_t* bytes = tail.data + position;
    endRecord record;
    record.position = tailStart + position;
    // Keeps everything before the comment length so that makeEndRecord can write it back
    // unchanged.
    std::copy(bytes, bytes + endRecordCommentLengthField, record.fields);
    record.commentLength = readLe16(bytes + endCommentLength);
    // The comment must run exactly to the end of the tail: a record at 900 in 1000 bytes needs a
    // comment length of 100 - endRecordSize.
    if (tail.size - position - endRecordSize != record.commentLength)
        throw packFailure("the end of central directory record's comment does not reach the end of the file");

    centralDirectoryPlace plain = endRecordPlace(bytes);
    record.entries = plain.entries;
    record.centralDirectorySize = plain.size;
    record.centralDirectoryOffset = plain.offset;
    // A ZIP64 locator, when there is one, sits immediately before the end record.
    if (position >= zip64LocatorSize &&
        readLe32(tail.data + position - zip64LocatorSize) == zip64LocatorSignature) {
        readZip64(tail, position - zip64LocatorSize, tailStart, record, plain);
    } else {
        if (endRecordEscapes(bytes))
            throw packFailure("the end of central directory record holds ZIP64 escape values, but "
                              "there is no ZIP64 end of central directory locator before it");
        if (plain.disk != 0 || plain.directoryDisk != 0 || plain.entriesOnDisk != plain.entries)
            throw packFailure(severalDisks);
    }

    // If the sum wraps around it comes out below the offset, which the first test catches.
    uint64_t directoryEnd = record.centralDirectoryOffset + record.centralDirectorySize;
    uint64_t expectedEnd = record.zip64Position ? *record.zip64Position : record.position;
    if (directoryEnd < record.centralDirectoryOffset || directoryEnd != expectedEnd) {
        // A ZIP64 end record without its locator sits between the central
        // directory and the end record; say so rather than call the
        // directory misplaced.
        if (!record.zip64Position && directoryEnd < record.position && directoryEnd >= tailStart &&
            record.position - directoryEnd >= 4 &&
            readLe32(tail.data + (directoryEnd - tailStart)) == zip64EndRecordSignature)
            throw packFailure("a ZIP64 end of central directory record without its locator");
        // A jar with 1000 bytes put in front of it, its offsets unchanged, has a directory that
        // ends 1000 bytes before the record.
        throw packFailure("the central directory is not where the end record says (it should end at byte " +
                          std::to_string(directoryEnd) + ", the " +
                          (record.zip64Position ? "ZIP64 " : "") + "end record is at byte " +
                          std::to_string(expectedEnd) +
                          "); does the archive already have bytes in front of it?");
    }
    return record;
}

uint64_t checkCentralDirectory(byteView directory, const endRecord& record) {
    if (directory.size != record.centralDirectorySize)
        throw packFailure("the central directory is " + std::to_string(directory.size) +
                          " bytes, the end record says " +
                          std::to_string(record.centralDirectorySize));
    // Without ZIP64 records, more than 65,535 entries are announced by the
    // low 16 bits of their count, as Java and unzip read them.
    bool countCut = !record.zip64Position;
    size_t at = 0;
    uint64_t index = 0;
    // Without ZIP64 records the loop runs on past the announced count until the directory's bytes
    // are used up: 70,000 entries announced as 4,464 are all read.
    for (; index < record.entries || (countCut && at < directory.size); index++) {
        centralEntry entry;
        entryReading reading = readCentralEntry(directory.data + at,
                                                static_cast<int64_t>(directory.size - at), &entry);
        if (reading != entryReading::ok) {
            std::string which = "central directory entry " + std::to_string(index + 1);
            switch (reading) {
            case entryReading::damaged:
                throw packFailure(which + " is missing or damaged (the end record announces " +
                                  std::to_string(record.entries) + " entries)");
            case entryReading::runsPast:
                throw packFailure(which + " runs past the end of the central directory");
            default:
                throw packFailure(which + " holds ZIP64 escape values without the ZIP64 extra "
                                  "field that holds their values");
            }
        }
        if (entry.diskStart != 0)
            throw packFailure(std::string(severalDisks) + " (central directory entry " +
                              std::to_string(index + 1) + " is on another disk)");
        // The first test guards the subtraction, which must leave room for a whole local header
        // before the directory.
        if (entry.localHeaderOffset > record.centralDirectoryOffset ||
            record.centralDirectoryOffset - entry.localHeaderOffset < localHeaderSize)
            throw packFailure("central directory entry " + std::to_string(index + 1) +
                              " points to a local header at byte " +
                              std::to_string(entry.localHeaderOffset) +
                              ", not before the central directory");
        // entry.length steps to the next entry; a reading other than ok has already thrown.
        at += static_cast<size_t>(entry.length);
    }
    // Leftover bytes mean more entries than announced. Without ZIP64 only the low 16 bits must
    // match: 70,000 % 65,536 = 4,464.
    if (at != directory.size || (countCut && index % 0x10000 != record.entries))
        throw packFailure("the central directory holds more than the " + std::to_string(record.entries) +
                          " entries its end record announces");
    // The real count, which readArchiveDirectory stores over the announced one.
    return index;
}

void checkArchiveStart(byteView start, const endRecord& record) {
    // An archive without entries has no local header to check.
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
    // Dropping the ZIP64 records: both count fields get the low 16 bits (70,000 becomes 4,464),
    // and the size and offset fit in 32 bits because keepsZip64 is false. The disk fields stay
    // zero from the buffer's initialisation.
    if (record.zip64Position && !keepsZip64(record)) {
        uint16_t count = static_cast<uint16_t>(record.entries & 0xFFFF);
        writeLe16(&bytes[8], count);
        writeLe16(&bytes[endRecordEntriesField], count);
        writeLe32(&bytes[endRecordDirectorySizeField], static_cast<uint32_t>(record.centralDirectorySize));
        writeLe32(&bytes[endRecordDirectoryOffsetField],
                  static_cast<uint32_t>(record.centralDirectoryOffset));
    } else {
        // Otherwise the original fields after the signature go back as they were, escape values
        // included.
        std::copy(record.fields + 4, record.fields + endRecordCommentLengthField, &bytes[4]);
    }
    writeLe16(&bytes[endCommentLength], static_cast<uint16_t>(comment.size()));
    std::copy(comment.begin(), comment.end(), bytes.begin() + endRecordSize);
    // Readers search backwards from the end: a comment that itself reads as
    // an end record reaching the end would be taken for the real one.
    if (findEndRecord(bytes) != std::optional<size_t>(0))
        throw packFailure("the directives contain bytes that ZIP readers would take for an end of central directory record");
    return bytes;
}

archiveDirectory readArchiveDirectory(uint64_t size, const rangeReader& read) {
    // A file shorter than the window is read whole.
    uint64_t tailStart = size > tailWindowSize ? size - tailWindowSize : 0;
    byteBuffer tail = read(tailStart, static_cast<size_t>(size - tailStart));
    std::optional<size_t> position = findEndRecord(tail);
    if (!position)
        throw packFailure("not a ZIP archive (no end of central directory record at its end)");
    // A ZIP64 end record with extensible data may start before the tail.
    if (*position >= zip64LocatorSize) {
        // tail.data() + *position - zip64LocatorSize is where readEndRecord expects the locator;
        // its named offset can lie before the window when the ZIP64 record carries extensible
        // data.
        int64_t named = zip64LocatorOffset(tail.data() + *position - zip64LocatorSize);
        if (named >= 0 && static_cast<uint64_t>(named) < tailStart &&
            tailStart - static_cast<uint64_t>(named) <= extensibleDataLimit) {
            uint64_t start = static_cast<uint64_t>(named);
            *position += static_cast<size_t>(tailStart - start);
            tailStart = start;
            tail = read(tailStart, static_cast<size_t>(size - tailStart));
        }
    }
    archiveDirectory archive;
    archive.record = readEndRecord(tail, *position, tailStart);
    // Matters where size_t is narrower than 64 bits.
    if (archive.record.centralDirectorySize > SIZE_MAX)
        throw packFailure("the central directory is too large to read into memory");
    archive.centralDirectory = read(archive.record.centralDirectoryOffset,
                                    static_cast<size_t>(archive.record.centralDirectorySize));
    // From the ZIP64 end record up to the end record, which takes in the locator.
    if (archive.record.zip64Position)
        archive.zip64Records.assign(
            tail.begin() + static_cast<std::ptrdiff_t>(*archive.record.zip64Position - tailStart),
            tail.begin() + static_cast<std::ptrdiff_t>(*position));
    // Only the first 4 bytes are needed to check for a local header signature.
    checkArchiveStart(read(0, 4), archive.record);
    // The counted entries replace the announced ones, so that makeEndRecord writes the real
    // count's low 16 bits.
    archive.record.entries = checkCentralDirectory(archive.centralDirectory, archive.record);
    return archive;
}

byteBuffer packedZip64Records(const archiveDirectory& archive, uint64_t archiveStart) {
    if (!keepsZip64(archive.record))
        return {};
    byteBuffer records = archive.zip64Records;
    // The locator is the last zip64LocatorSize bytes; its offset is moved by the launcher's
    // length: a record at 5 GiB behind a 200,000-byte launcher is named at 5 GiB + 200,000.
    if (!records.empty())
        writeLe64(&records[records.size() - zip64LocatorSize + zip64LocatorOffsetField],
                  archiveStart + *archive.record.zip64Position);
    return records;
}

uint64_t packedArchiveSize(const archiveDirectory& archive, size_t commentLength) {
    // archiveStart changes only the bytes of the ZIP64 records, not their length, so 0 serves.
    return archive.record.centralDirectoryOffset + archive.centralDirectory.size() +
           packedZip64Records(archive, 0).size() + endRecordSize + commentLength;
}

byteBuffer packedArchive(byteView archive, std::string_view comment, uint64_t archiveStart) {
    archiveDirectory directory = readArchiveDirectory(archive.size, readerOf(archive));
    byteBuffer newEndRecord = makeEndRecord(directory.record, comment);

    // The bytes before the directory are copied as they are, since their offsets stay relative to
    // the archive's first byte.
    byteBuffer packed(archive.data, archive.data + directory.record.centralDirectoryOffset);
    const byteBuffer& centralDirectory = directory.centralDirectory;
    packed.insert(packed.end(), centralDirectory.begin(), centralDirectory.end());
    byteBuffer zip64Records = packedZip64Records(directory, archiveStart);
    packed.insert(packed.end(), zip64Records.begin(), zip64Records.end());
    packed.insert(packed.end(), newEndRecord.begin(), newEndRecord.end());
    return packed;
}

uint64_t alignmentPadding(uint64_t unpaddedSize) {
    // The outer modulo turns a full alignment into 0: with an alignment of 8, 1,005 needs 3 and
    // 1,008 needs 0.
    return (certificateAlignment - unpaddedSize % certificateAlignment) % certificateAlignment;
}

std::optional<std::string> archiveComment(byteView tail) {
    std::optional<size_t> position = findEndRecord(tail);
    if (!position)
        return std::nullopt;
    const char* start = reinterpret_cast<const char*>(tail.data + *position + endRecordSize);
    // Everything after the record is the comment, since findEndRecord only accepts a record whose
    // comment reaches the end.
    return std::string(start, tail.size - *position - endRecordSize);
}

std::optional<size_t> findEndRecordBefore(byteView tail, size_t end) {
    // An end outside the tail finds nothing.
    if (end > tail.size)
        return std::nullopt;
    // The slack of certificateAlignment - 1 bytes allows the zero padding a signer may add after
    // the comment.
    return found(findEndRecordEndingAt(tail.data, static_cast<int64_t>(tail.size),
                                       static_cast<int64_t>(end), certificateAlignment - 1));
}

std::string composeDirectives(const std::optional<std::string>& fileText,
                              const std::optional<std::string>& mainClass) {
    std::string directives;
    if (fileText) {
        directives = *fileText;
        // Text that already ends in \n or \r is left as it is, and empty text stays empty.
        if (!directives.empty() && directives.back() != '\n' && directives.back() != '\r')
            directives += '\n';
    }
    if (mainClass) {
        if (mainClass->empty())
            throw packFailure("the main class name is empty");
        // The explicit length of 3 keeps the NUL in the set, since a plain literal would end
        // before it.
        if (mainClass->find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            throw packFailure("the main class name must be a single line");
        directives += "mainclass " + *mainClass + "\n";
    }
    return directives;
}

}  // namespace pack
