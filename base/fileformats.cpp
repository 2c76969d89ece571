#include "base/fileformats.h"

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
