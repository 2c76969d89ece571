// The little-endian writing and bounds checks that the resource files of
// the pack tool share.
#ifndef TOVALIN_TOOLS_PACK_BYTEWRITER_H
#define TOVALIN_TOOLS_PACK_BYTEWRITER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/pack/zipfile.h"

namespace pack {

inline void append16(byteBuffer& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

inline void append32(byteBuffer& bytes, uint32_t value) {
    append16(bytes, static_cast<uint16_t>(value));
    append16(bytes, static_cast<uint16_t>(value >> 16));
}

inline void padTo(byteBuffer& bytes, size_t alignment) {
    while (bytes.size() % alignment != 0)
        bytes.push_back(0);
}

inline uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Whether [offset, offset + count) lies within `size` bytes.
inline bool within(uint64_t offset, uint64_t count, uint64_t size) {
    return offset <= size && count <= size - offset;
}

// UTF-8 to UTF-16; refuses, naming `what`, bytes that are not UTF-8.
std::u16string utf16Of(const std::string& text, const std::string& what);
void appendUtf16(byteBuffer& bytes, const std::u16string& text);

}  // namespace pack

#endif
