#include "base/peformat.h"

int64_t peHeadersOffset(const unsigned char* dosHeader, int64_t count) {
    if (count < dosHeaderSize || dosHeader[0] != 'M' || dosHeader[1] != 'Z')
        return -1;
    return readLe32(dosHeader + peHeadersOffsetField);
}

int64_t certificateEntryPosition(const unsigned char* peHeaders, int64_t count) {
    if (count < optionalHeaderStart + 2 || readLe32(peHeaders) != peSignature)
        return -1;
    // The data directories follow the optional header's fixed fields, whose
    // length depends on its magic; a count before them says how many exist.
    uint16_t magic = readLe16(peHeaders + optionalHeaderStart);
    int directories = magic == pe32Magic ? 96 : magic == pe32PlusMagic ? 112 : 0;
    int entryEnd = directories + (certificateDirectory + 1) * dataDirectoryEntrySize;
    if (directories == 0 || readLe16(peHeaders + optionalHeaderSizeField) < entryEnd ||
        count < optionalHeaderStart + entryEnd ||
        readLe32(peHeaders + optionalHeaderStart + directories - 4) <= certificateDirectory)
        return -1;
    return optionalHeaderStart + directories + certificateDirectory * dataDirectoryEntrySize;
}

namespace {

// The offset of the file's PE headers; -1 when it has none.
int64_t headersOffset(const byteRangeReader& read) {
    std::vector<unsigned char> dos = read(0, dosHeaderSize);
    return peHeadersOffset(dos.data(), static_cast<int64_t>(dos.size()));
}

}  // namespace

bool readCertificateTable(uint64_t fileSize, const byteRangeReader& read, certificateTable* table) {
    if (fileSize < static_cast<uint64_t>(dosHeaderSize))
        return false;
    int64_t headersAt = headersOffset(read);
    if (headersAt < 0 || static_cast<uint64_t>(headersAt) >= fileSize)
        return false;
    std::vector<unsigned char> headers = read(static_cast<uint64_t>(headersAt), peHeadersSize);
    int64_t entry = certificateEntryPosition(headers.data(), static_cast<int64_t>(headers.size()));
    if (entry < 0)
        return false;
    table->offset = readLe32(headers.data() + entry);
    table->size = readLe32(headers.data() + entry + 4);
    return true;
}

uint16_t peMachine(const byteRangeReader& read) {
    int64_t headersAt = headersOffset(read);
    if (headersAt < 0)
        return 0;
    std::vector<unsigned char> headers = read(static_cast<uint64_t>(headersAt), machineField + 2);
    if (headers.size() < static_cast<size_t>(machineField + 2) || readLe32(headers.data()) != peSignature)
        return 0;
    return readLe16(headers.data() + machineField);
}
