/*
 * Tests identifyLibrary and describeLibrary on in-memory PE and ELF headers. readerOf wraps a
 * string as the byte-range callback that identifyLibrary pulls bytes through, and the pe and elf
 * helpers build the smallest headers that carry a machine field. Every case checks the detected
 * format, bitness, machine and the phrase describing it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/peformat.h"

namespace {

byteRangeReader readerOf(const std::string& bytes) {
    // The lambda captures the bytes by value, so the reader stays usable after the argument is
    // gone. A request running past the end returns only the bytes that exist, and one starting
    // past the end returns none, which exercises short files.
    return [bytes](uint64_t offset, size_t count) {
        std::vector<unsigned char> out;
        for (uint64_t i = offset; i < bytes.size() && out.size() < count; i++)
            out.push_back(static_cast<unsigned char>(bytes[i]));
        return out;
    };
}

std::string pe(uint16_t machine) {
    // 0x48 bytes hold the pointer at peHeadersOffsetField, the signature at 0x40 and the machine
    // field at 0x44 to 0x45.
    std::string bytes(0x48, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[peHeadersOffsetField] = 0x40;
    std::memcpy(&bytes[0x40], "PE\0\0", 4);
    bytes[0x44] = static_cast<char>(machine & 0xff);
    bytes[0x45] = static_cast<char>(machine >> 8);
    return bytes;
}

std::string elf(char elfClass, char data, uint16_t machine) {
    std::string bytes("\x7f" "ELF", 4);
    bytes += elfClass;
    bytes += data;
    bytes += std::string(58, '\0');
    // The data byte picks the order of the machine field at offsets 18 and 19. A value of 2 puts
    // the high byte first, so 0x16 becomes 0x00 then 0x16, while 1 puts the low byte first.
    bytes[18] = static_cast<char>(data == 2 ? machine >> 8 : machine & 0xff);
    bytes[19] = static_cast<char>(data == 2 ? machine & 0xff : machine >> 8);
    return bytes;
}

}  // namespace

TEST(libraryFormat, identifiesPeAndElfLibraries) {
    using format = libraryKind::format;
    const struct {
        const char* name;
        std::string bytes;
        format fileFormat;
        int bitness;
        uint16_t machine;
        const char* words;
    } cases[] = {
        {"jvm.dll x86", pe(0x014c), format::pe, 32, 0x014c, "a 32-bit Windows (x86) library"},
        {"jvm.dll x64", pe(0x8664), format::pe, 64, 0x8664, "a 64-bit Windows (x86-64) library"},
        {"jvm.dll arm64", pe(0xaa64), format::pe, 64, 0xaa64, "a 64-bit Windows (ARM64) library"},
        {"libjvm.so x64", elf(2, 1, 0x3e), format::elf, 64, 0x3e, "a 64-bit ELF (Linux x86-64) library"},
        {"libjvm.so x86", elf(1, 1, 0x03), format::elf, 32, 0x03, "a 32-bit ELF (Linux x86) library"},
        {"libjvm.so aarch64", elf(2, 1, 0xb7), format::elf, 64, 0xb7, "a 64-bit ELF (Linux ARM64) library"},
        {"big-endian ELF", elf(2, 2, 0x16), format::elf, 64, 0x16,
         "a 64-bit ELF library for another processor"},
        {"MZ without PE headers", std::string("MZ") + std::string(80, '\0'), format::unknown, 0, 0,
         "not a library file"},
        {"ELF cut short", std::string("\x7f" "ELF\x02", 5), format::unknown, 0, 0, "not a library file"},
        {"text", "not a library at all", format::unknown, 0, 0, "not a library file"},
        {"empty", "", format::unknown, 0, 0, "not a library file"},
    };
    // Unrecognized input must report format unknown with bitness 0 and machine 0. This includes an
    // MZ file with no PE signature and an ELF header cut off after its class byte.
    for (const auto& c : cases) {
        libraryKind kind = identifyLibrary(readerOf(c.bytes));
        EXPECT_EQ(kind.fileFormat, c.fileFormat) << c.name;
        EXPECT_EQ(kind.bitness, c.bitness) << c.name;
        EXPECT_EQ(kind.machine, c.machine) << c.name;
        EXPECT_STREQ(describeLibrary(kind), c.words) << c.name;
    }
}
