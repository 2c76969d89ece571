// The PE headers, read once for the launcher, the runtime discovery and the
// pack tool: the offset of the headers, the machine they are built for, and
// the certificate table that a code signer appends; and what a library file
// is built for, PE or ELF.
#ifndef TOVALIN_BASE_PEFORMAT_H
#define TOVALIN_BASE_PEFORMAT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/littleendian.h"

// Up to `count` bytes of a file from `offset`: fewer where the file ends.
using byteRangeReader = std::function<std::vector<unsigned char>(uint64_t offset, size_t count)>;

// The DOS header; it ends with the offset of the PE headers.
constexpr int dosHeaderSize = 64;
constexpr int peHeadersOffsetField = 0x3c;
constexpr uint32_t peSignature = 0x00004550;  // "PE\0\0"
// From the signature: the file header, then the optional header.
constexpr int fileHeaderStart = 4;
constexpr int machineField = fileHeaderStart;
constexpr int optionalHeaderSizeField = fileHeaderStart + 16;
constexpr int optionalHeaderStart = fileHeaderStart + 20;
constexpr uint16_t pe32Magic = 0x10b;
constexpr uint16_t pe32PlusMagic = 0x20b;
constexpr int dataDirectoryEntrySize = 8;
constexpr int certificateDirectory = 4;
// The signature, the file header and a PE32+ optional header up to the end of
// its certificate table entry; a PE32 header needs fewer.
constexpr int peHeadersSize =
    optionalHeaderStart + 112 + (certificateDirectory + 1) * dataDirectoryEntrySize;
// Code signers align the certificate table they append to 8 bytes, padding the
// file with fewer zero bytes than this before it.
constexpr int certificateAlignment = 8;

// The offset of the PE headers that `dosHeader` (a file's first `count` bytes)
// names; -1 when they do not start "MZ" or are too short.
int64_t peHeadersOffset(const unsigned char* dosHeader, int64_t count);

// The position, in `peHeaders` (`count` bytes from the "PE\0\0" signature on),
// of the certificate table's data directory entry: its file offset, then its
// size. -1 when the bytes are no PE32 or PE32+ headers or name no such entry.
int64_t certificateEntryPosition(const unsigned char* peHeaders, int64_t count);

// Where a PE file's certificate table lies; its data directory entry holds a
// file offset, not an address in memory. A size of 0: there is none.
struct certificateTable {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// The certificate table named by the PE headers of the file that `read`
// reads, which is `fileSize` bytes long; false when it is no PE file or names
// no table.
bool readCertificateTable(uint64_t fileSize, const byteRangeReader& read, certificateTable* table);

// The machine field of the PE file's headers that `read` reads (0x014c i386,
// 0x8664 x86-64, 0xaa64 ARM64); 0 when it is no PE file.
uint16_t peMachine(const byteRangeReader& read);

// What a library file is built for, from its first bytes: a PE file's
// machine field, or an ELF file's class and machine.
struct libraryKind {
    enum class format { unknown, pe, elf } fileFormat = format::unknown;
    int bitness = 0;       // 32 or 64; 0 when unknown
    uint16_t machine = 0;  // the PE machine field, or the ELF e_machine field
};

libraryKind identifyLibrary(const byteRangeReader& read);

// A libraryKind in words: "a 64-bit Windows (x86-64) library",
// "a 64-bit ELF (Linux x86-64) library", "not a library file".
const char* describeLibrary(const libraryKind& kind);

#endif
