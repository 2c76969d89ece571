/*
 * Reads a Windows PE file's headers through a byteRangeReader and tells PE and ELF libraries
 * apart. headersOffset takes the PE header offset from the DOS header. readCertificateTable and
 * peMachine each read a block from that offset and check the "PE\0\0" signature before trusting
 * any field in it. identifyLibrary looks at the first 20 bytes and passes "MZ" files to peMachine,
 * while it reads ELF fields itself. describeLibrary turns the resulting libraryKind into a fixed
 * English phrase.
 */
#include "base/peformat.h"

int64_t peHeadersOffset(const unsigned char* dosHeader, int64_t count) {
    // Without "MZ" the bytes are no DOS header, and with fewer than 64 the field at 0x3c is out of
    // reach. The 32-bit value read is never negative as an int64, so -1 stays a clear failure.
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
    // 96 and 112 are where the directories start inside the PE32 and PE32+ optional headers. Any
    // other magic leaves 0, which fails below.
    int directories = magic == pe32Magic ? 96 : magic == pe32PlusMagic ? 112 : 0;
    int entryEnd = directories + (certificateDirectory + 1) * dataDirectoryEntrySize;
    // The certificate entry must lie inside both the declared optional header and the bytes read.
    // The directory count just before the directories must exceed 4, so that index 4 exists.
    if (directories == 0 || readLe16(peHeaders + optionalHeaderSizeField) < entryEnd ||
        count < optionalHeaderStart + entryEnd ||
        readLe32(peHeaders + optionalHeaderStart + directories - 4) <= certificateDirectory)
        return -1;
    // For PE32+ this gives 24 + 112 + 4 * 8 = 168, and the entry's offset and size end at 176,
    // exactly peHeadersSize. For PE32 it gives 152.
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
    // This always asks for the PE32+ length, but the position check accepts fewer bytes. A PE32
    // file whose headers sit near its end therefore still passes when its entry fits.
    std::vector<unsigned char> headers = read(static_cast<uint64_t>(headersAt), peHeadersSize);
    int64_t entry = certificateEntryPosition(headers.data(), static_cast<int64_t>(headers.size()));
    if (entry < 0)
        return false;
    // Both fields are 32-bit in the file and widen into the struct; a size of 0 still returns
    // true.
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

namespace {

constexpr int elfClassField = 4;
constexpr int elfDataField = 5;
constexpr int elfMachineField = 18;

}  // namespace

libraryKind identifyLibrary(const byteRangeReader& read) {
    libraryKind kind;
    std::vector<unsigned char> start = read(0, elfMachineField + 2);
    if (start.size() >= 2 && start[0] == 'M' && start[1] == 'Z') {
        kind.machine = peMachine(read);
        // A file that starts "MZ" but has no valid PE headers keeps format unknown.
        if (kind.machine == 0)
            return kind;
        kind.fileFormat = libraryKind::format::pe;
        // A machine other than these three keeps bitness 0 while the format is pe.
        kind.bitness = kind.machine == 0x014c ? 32 : kind.machine == 0x8664 || kind.machine == 0xaa64 ? 64 : 0;
        return kind;
    }
    if (start.size() < static_cast<size_t>(elfMachineField + 2) || start[0] != 0x7f ||
        start[1] != 'E' || start[2] != 'L' || start[3] != 'F')
        return kind;
    kind.fileFormat = libraryKind::format::elf;
    kind.bitness = start[elfClassField] == 1 ? 32 : start[elfClassField] == 2 ? 64 : 0;
    // Little-endian (x86, ARM) or big-endian, as the file says.
    kind.machine = start[elfDataField] == 2
                       ? static_cast<uint16_t>(start[elfMachineField] << 8 | start[elfMachineField + 1])
                       : readLe16(start.data() + elfMachineField);
    return kind;
}

const char* describeLibrary(const libraryKind& kind) {
    using format = libraryKind::format;
    if (kind.fileFormat == format::pe) {
        switch (kind.machine) {
        case 0x014c: return "a 32-bit Windows (x86) library";
        case 0x8664: return "a 64-bit Windows (x86-64) library";
        case 0xaa64: return "a 64-bit Windows (ARM64) library";
        default: return "a Windows library for another processor";
        }
    }
    if (kind.fileFormat == format::elf) {
        switch (kind.machine) {
        case 0x03: return "a 32-bit ELF (Linux x86) library";
        // The x86-64 machine value in a file whose class is not 64 gets the x32 wording.
        case 0x3e: return kind.bitness == 64 ? "a 64-bit ELF (Linux x86-64) library"
                                             : "a 32-bit ELF (Linux x32) library";
        case 0xb7: return "a 64-bit ELF (Linux ARM64) library";
        default: return kind.bitness == 64 ? "a 64-bit ELF library for another processor"
                                           : "a 32-bit ELF library for another processor";
        }
    }
    return "not a library file";
}
