// Small ZIP archives for the pack tests: stored entries written by hand, with
// the positions of every structure kept so a test can damage one field, and
// a minimal reader that follows the offsets as any ZIP reader would.
#ifndef TOVALIN_TESTS_UNIT_PACK_ZIP_BUILDER_H
#define TOVALIN_TESTS_UNIT_PACK_ZIP_BUILDER_H

#include "tools/pack/zipfile.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace packtest {

struct zipEntry {
    std::string name;
    std::string data;
    std::string extra;    // raw extra field bytes in the central directory
    std::string comment;  // file comment in the central directory
};

struct builtZip {
    pack::byteBuffer bytes;
    std::vector<uint32_t> localOffsets;  // per entry
    std::vector<size_t> centralEntries;  // position of each central directory entry
    size_t directoryOffset = 0;
    size_t directorySize = 0;
    size_t endPosition = 0;
    size_t zip64Position = 0;  // of the ZIP64 end record, when there is one
};

inline void put64(pack::byteBuffer& out, uint64_t value);

inline uint32_t crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : data) {
        crc ^= c;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void put16(pack::byteBuffer& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void put32(pack::byteBuffer& out, uint32_t value) {
    put16(out, static_cast<uint16_t>(value));
    put16(out, static_cast<uint16_t>(value >> 16));
}

inline void putText(pack::byteBuffer& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

inline void put64(pack::byteBuffer& out, uint64_t value) {
    put32(out, static_cast<uint32_t>(value));
    put32(out, static_cast<uint32_t>(value >> 32));
}

// With `zip64`, as a writer makes an archive of more than 65,535 entries: a
// ZIP64 end record and its locator before the end record, which holds escape
// values.
inline builtZip makeZip(const std::vector<zipEntry>& entries, const std::string& comment = "",
                        bool zip64 = false) {
    builtZip zip;
    pack::byteBuffer& out = zip.bytes;
    for (const zipEntry& entry : entries) {
        zip.localOffsets.push_back(static_cast<uint32_t>(out.size()));
        put32(out, pack::localHeaderSignature);
        put16(out, 10);  // version needed
        put16(out, 0);   // flags
        put16(out, 0);   // stored
        put16(out, 0);   // time
        put16(out, 0x21);  // date
        put32(out, crc32(entry.data));
        put32(out, static_cast<uint32_t>(entry.data.size()));
        put32(out, static_cast<uint32_t>(entry.data.size()));
        put16(out, static_cast<uint16_t>(entry.name.size()));
        put16(out, 0);  // no local extra field
        putText(out, entry.name);
        putText(out, entry.data);
    }
    zip.directoryOffset = out.size();
    for (size_t i = 0; i < entries.size(); i++) {
        const zipEntry& entry = entries[i];
        zip.centralEntries.push_back(out.size());
        put32(out, pack::centralEntrySignature);
        put16(out, 20);  // made by
        put16(out, 10);  // needed
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc32(entry.data));
        put32(out, static_cast<uint32_t>(entry.data.size()));
        put32(out, static_cast<uint32_t>(entry.data.size()));
        put16(out, static_cast<uint16_t>(entry.name.size()));
        put16(out, static_cast<uint16_t>(entry.extra.size()));
        put16(out, static_cast<uint16_t>(entry.comment.size()));
        put16(out, 0);  // disk start
        put16(out, 0);  // internal attributes
        put32(out, 0);  // external attributes
        put32(out, zip.localOffsets[i]);
        putText(out, entry.name);
        putText(out, entry.extra);
        putText(out, entry.comment);
    }
    zip.directorySize = out.size() - zip.directoryOffset;
    if (zip64) {
        zip.zip64Position = out.size();
        put32(out, zip64EndRecordSignature);
        put64(out, zip64EndRecordSize - 12);
        put16(out, 45);  // made by
        put16(out, 45);  // needed
        put32(out, 0);   // this disk
        put32(out, 0);   // the directory's disk
        put64(out, entries.size());
        put64(out, entries.size());
        put64(out, zip.directorySize);
        put64(out, zip.directoryOffset);
        put32(out, zip64LocatorSignature);
        put32(out, 0);
        put64(out, zip.zip64Position);
        put32(out, 1);
    }
    zip.endPosition = out.size();
    put32(out, endRecordSignature);
    put16(out, 0);
    put16(out, 0);
    put16(out, zip64 ? 0xFFFF : static_cast<uint16_t>(entries.size()));
    put16(out, zip64 ? 0xFFFF : static_cast<uint16_t>(entries.size()));
    put32(out, zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(zip.directorySize));
    put32(out, zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(zip.directoryOffset));
    put16(out, static_cast<uint16_t>(comment.size()));
    putText(out, comment);
    return zip;
}

// Three entries, one with a central extra field and a file comment, so that
// walking the central directory has to honour every variable length.
inline std::vector<zipEntry> sampleEntries() {
    return {
        {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n", "", ""},
        {"com/example/Main.class", std::string("\xCA\xFE\xBA\xBE\0\0\0\x3D", 8),
         std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9), "entry comment"},
        {"data.txt", "some stored data", "", ""},
    };
}

struct readEntry {
    std::string name;
    std::string data;
};

// Lists a whole file's entries the way Java's zip reader does: end record
// (or the ZIP64 end record at the offset its locator gives, counted from the
// file's first byte), then the central directory and each local header at
// their stated offsets counted from the archive's start, which lies the
// directory's size and offset before the (ZIP64) end record. Throws
// std::runtime_error where it would fail.
inline std::vector<readEntry> readZip(const pack::byteBuffer& file) {
    auto need = [&](uint64_t at, uint64_t count) {
        if (at > file.size() || file.size() - at < count)
            throw std::runtime_error("offset out of range");
    };
    std::optional<size_t> end = pack::findEndRecord(file);
    if (!end)
        throw std::runtime_error("no end record");
    const uint8_t* record = &file[*end];
    uint64_t count = readLe16(record + 10);
    uint64_t directorySize = readLe32(record + 12);
    uint64_t directory = readLe32(record + 16);
    uint64_t endAt = *end;
    if (*end >= 20 && readLe32(record - 20) == zip64LocatorSignature) {
        uint64_t zip64At = readLe64(record - 20 + 8);
        need(zip64At, 56);
        if (readLe32(&file[zip64At]) != zip64EndRecordSignature)
            throw std::runtime_error("no ZIP64 end record where the locator says");
        count = readLe64(&file[zip64At + 32]);
        directorySize = readLe64(&file[zip64At + 40]);
        directory = readLe64(&file[zip64At + 48]);
        endAt = zip64At;
    }
    if (directorySize + directory > endAt)
        throw std::runtime_error("the central directory would start before the file");
    uint64_t base = endAt - directorySize - directory;
    std::vector<readEntry> entries;
    uint64_t at = base + directory;
    for (uint64_t i = 0; i < count; i++) {
        need(at, 46);
        const uint8_t* entry = &file[at];
        if (readLe32(entry) != pack::centralEntrySignature)
            throw std::runtime_error("bad central directory entry signature");
        uint32_t size = readLe32(entry + 20);
        uint16_t nameLength = readLe16(entry + 28);
        uint16_t extraLength = readLe16(entry + 30);
        uint16_t commentLength = readLe16(entry + 32);
        uint64_t local = base + readLe32(entry + 42);
        need(at + 46, nameLength);
        std::string name(reinterpret_cast<const char*>(entry + 46), nameLength);
        need(local, 30);
        if (readLe32(&file[local]) != pack::localHeaderSignature)
            throw std::runtime_error("no local header where " + name + " says");
        uint16_t localName = readLe16(&file[local + 26]);
        uint16_t localExtra = readLe16(&file[local + 28]);
        need(local + 30, localName);
        if (std::string(reinterpret_cast<const char*>(&file[local + 30]), localName) != name)
            throw std::runtime_error("local header name differs for " + name);
        uint64_t dataAt = local + 30 + localName + localExtra;
        need(dataAt, size);
        entries.push_back({name, std::string(reinterpret_cast<const char*>(&file[dataAt]), size)});
        at += 46u + nameLength + extraLength + commentLength;
    }
    return entries;
}

}  // namespace packtest

#endif
