#include "tools/pack/certificate.h"

namespace pack {

namespace {

constexpr uint32_t peSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t pe32Magic = 0x10b;
constexpr uint16_t pe32PlusMagic = 0x20b;
constexpr size_t peHeadersOffsetField = 0x3c;
constexpr size_t optionalHeaderSizeField = 4 + 16;
constexpr size_t optionalHeaderStart = 4 + 20;
constexpr size_t directoryEntrySize = 8;
constexpr uint32_t certificateDirectory = 4;

}  // namespace

std::optional<uint64_t> peHeadersOffset(ByteView dosHeader) {
    if (dosHeader.size < dosHeaderSize || dosHeader.data[0] != 'M' || dosHeader.data[1] != 'Z')
        return std::nullopt;
    return readLe32(dosHeader.data + peHeadersOffsetField);
}

std::optional<CertificateTable> certificateTable(ByteView peHeaders) {
    if (peHeaders.size < optionalHeaderStart + 2 || readLe32(peHeaders.data) != peSignature)
        return std::nullopt;
    // The data directories follow the optional header's fixed fields, whose
    // length depends on its magic; a count before them says how many exist.
    uint16_t magic = readLe16(peHeaders.data + optionalHeaderStart);
    size_t directories = magic == pe32Magic       ? 96
                         : magic == pe32PlusMagic ? 112
                                                  : 0;
    if (directories == 0)
        return std::nullopt;
    size_t entryEnd = directories + (certificateDirectory + 1) * directoryEntrySize;
    if (readLe16(peHeaders.data + optionalHeaderSizeField) < entryEnd ||
        peHeaders.size < optionalHeaderStart + entryEnd ||
        readLe32(peHeaders.data + optionalHeaderStart + directories - 4) <= certificateDirectory)
        return std::nullopt;
    const uint8_t* entry =
        peHeaders.data + optionalHeaderStart + directories + certificateDirectory * directoryEntrySize;
    CertificateTable table;
    table.offset = readLe32(entry);
    table.size = readLe32(entry + 4);
    if (table.size == 0)
        return std::nullopt;
    return table;
}

std::optional<CertificateTable> findCertificateTable(uint64_t fileSize, const ReadRange& read) {
    if (fileSize < dosHeaderSize)
        return std::nullopt;
    std::optional<uint64_t> headersAt = peHeadersOffset(read(0, dosHeaderSize));
    if (!headersAt || *headersAt >= fileSize)
        return std::nullopt;
    return certificateTable(read(*headersAt, peHeadersSize));
}

std::optional<std::string> packedComment(uint64_t fileSize, const ReadRange& read) {
    uint64_t tailStart = fileSize > maxEndRecordDistance ? fileSize - maxEndRecordDistance : 0;
    Bytes tail = read(tailStart, static_cast<size_t>(fileSize - tailStart));
    if (std::optional<std::string> comment = archiveComment(tail))
        return comment;
    std::optional<CertificateTable> table = findCertificateTable(fileSize, read);
    if (!table || table->size < signatureAlignment || table->offset + table->size != fileSize ||
        table->offset < tailStart)
        return std::nullopt;
    size_t tableStart = static_cast<size_t>(table->offset - tailStart);
    std::optional<size_t> position = findEndRecordBefore(tail, tableStart);
    if (!position)
        return std::nullopt;
    const char* start = reinterpret_cast<const char*>(tail.data() + *position + endRecordSize);
    return std::string(start, readLe16(tail.data() + *position + 20));
}

}  // namespace pack
