// The central directory's place (from the end record or the ZIP64 end
// record) and its entries, declared in zipformat.h: what the pack tool
// reads of a jar. A file of its own, so that the launchers, which read only
// the end record, do not link it.
#include "base/zipformat.h"

// Reads the end record's fields at fixed offsets: 16-bit disk numbers and entry counts, 32-bit
// size and offset, widened into the place structure that the ZIP64 record also fills.
centralDirectoryPlace endRecordPlace(const unsigned char* record) {
    centralDirectoryPlace place;
    place.disk = readLe16(record + 4);
    place.directoryDisk = readLe16(record + 6);
    place.entriesOnDisk = readLe16(record + 8);
    place.entries = readLe16(record + endRecordEntriesField);
    place.size = readLe32(record + endRecordDirectorySizeField);
    place.offset = readLe32(record + endRecordDirectoryOffsetField);
    return place;
}

// A field holding its all-ones escape means its real value lies in the ZIP64 end record, which
// must then be read instead.
bool endRecordEscapes(const unsigned char* record) {
    return readLe16(record + 4) == zipEscape16 || readLe16(record + 6) == zipEscape16 ||
           readLe16(record + 8) == zipEscape16 ||
           readLe16(record + endRecordEntriesField) == zipEscape16 ||
           readLe32(record + endRecordDirectorySizeField) == zipEscape32 ||
           readLe32(record + endRecordDirectoryOffsetField) == zipEscape32;
}

// Returns -1 both for a wrong signature and for an offset past INT64_MAX, so callers test one
// sign.
int64_t zip64LocatorOffset(const unsigned char* locator) {
    if (readLe32(locator) != zip64LocatorSignature)
        return -1;
    uint64_t offset = readLe64(locator + zip64LocatorOffsetField);
    return offset > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(offset);
}

bool readZip64EndRecord(const unsigned char* record, int64_t count, centralDirectoryPlace* place,
                        uint64_t* length) {
    if (count < zip64EndRecordSize || readLe32(record) != zip64EndRecordSignature)
        return false;
    // The size field counts what follows it: the fixed fields and any
    // extensible data.
    uint64_t size = readLe64(record + 4);
    // The size field leaves out the 12 bytes of signature and itself; the upper bound keeps size +
    // 12 from overflowing, and a stored 44 gives a length of 56.
    if (size < zip64EndRecordSize - 12 || size > static_cast<uint64_t>(INT64_MAX) - 12)
        return false;
    *length = size + 12;
    // Disks widen to 32 bits, and counts, size and offset to 64.
    place->disk = readLe32(record + 16);
    place->directoryDisk = readLe32(record + 20);
    place->entriesOnDisk = readLe64(record + 24);
    place->entries = readLe64(record + 32);
    place->size = readLe64(record + 40);
    place->offset = readLe64(record + 48);
    return true;
}

entryReading readCentralEntry(const unsigned char* bytes, int64_t count, centralEntry* entry) {
    if (count < centralEntrySize || readLe32(bytes) != centralEntrySignature)
        return entryReading::damaged;
    uint16_t nameLength = readLe16(bytes + 28);
    uint16_t extraLength = readLe16(bytes + 30);
    uint16_t commentLength = readLe16(bytes + 32);
    // Each length is at most 65535, so the sum cannot overflow; a short buffer is runsPast, told
    // apart from a bad signature, which is damaged.
    int64_t length = centralEntrySize + nameLength + extraLength + commentLength;
    if (count < length)
        return entryReading::runsPast;
    entry->method = readLe16(bytes + 10);
    entry->compressedSize = readLe32(bytes + 20);
    entry->size = readLe32(bytes + 24);
    entry->diskStart = readLe16(bytes + 34);
    entry->localHeaderOffset = readLe32(bytes + 42);
    // The name points into the caller's buffer and is valid only while that buffer is.
    entry->name = bytes + centralEntrySize;
    entry->nameLength = nameLength;
    entry->length = length;
    bool sizeEscaped = entry->size == zipEscape32;
    bool compressedEscaped = entry->compressedSize == zipEscape32;
    bool offsetEscaped = entry->localHeaderOffset == zipEscape32;
    bool diskEscaped = entry->diskStart == zipEscape16;
    // Nothing escaped: the extra field is not scanned.
    if (!sizeEscaped && !compressedEscaped && !offsetEscaped && !diskEscaped)
        return entryReading::ok;
    // The ZIP64 extra field (tag 1) holds the escaped values, in this order
    // and only those.
    const unsigned char* extra = bytes + centralEntrySize + nameLength;
    // Steps through tag and length records; one reaching past the extra field ends the walk.
    for (int at = 0; at + 4 <= extraLength;) {
        uint16_t tag = readLe16(extra + at);
        uint16_t dataLength = readLe16(extra + at + 2);
        if (at + 4 + dataLength > extraLength)
            break;
        if (tag == 1) {
            const unsigned char* data = extra + at + 4;
            // Only escaped fields are stored, 8 bytes each for the sizes and offset, 4 for the
            // disk: with size and offset escaped, 16 are needed, size read first.
            int need = (sizeEscaped ? 8 : 0) + (compressedEscaped ? 8 : 0) +
                       (offsetEscaped ? 8 : 0) + (diskEscaped ? 4 : 0);
            if (dataLength < need)
                return entryReading::escapedWithoutZip64;
            if (sizeEscaped) {
                entry->size = readLe64(data);
                data += 8;
            }
            if (compressedEscaped) {
                entry->compressedSize = readLe64(data);
                data += 8;
            }
            if (offsetEscaped) {
                entry->localHeaderOffset = readLe64(data);
                data += 8;
            }
            if (diskEscaped)
                entry->diskStart = readLe32(data);
            return entryReading::ok;
        }
        at += 4 + dataLength;
    }
    // No tag-1 record was found, or the records ran out early, though some field was escaped.
    return entryReading::escapedWithoutZip64;
}
