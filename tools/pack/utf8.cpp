#include "tools/pack/bytewriter.h"

namespace pack {

std::u16string utf16Of(const std::string& text, const std::string& what) {
    std::u16string result;
    size_t i = 0;
    while (i < text.size()) {
        uint8_t lead = static_cast<uint8_t>(text[i]);
        uint32_t codePoint = 0;
        size_t length = 0;
        uint32_t smallest = 0;
        if (lead < 0x80) {
            codePoint = lead, length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            codePoint = lead & 0x1F, length = 2, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            codePoint = lead & 0x0F, length = 3, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            codePoint = lead & 0x07, length = 4, smallest = 0x10000;
        } else {
            throw packFailure(what + " is not valid UTF-8");
        }
        if (text.size() - i < length)
            throw packFailure(what + " is not valid UTF-8");
        for (size_t k = 1; k < length; k++) {
            uint8_t next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                throw packFailure(what + " is not valid UTF-8");
            codePoint = codePoint << 6 | (next & 0x3F);
        }
        if (codePoint < smallest || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            throw packFailure(what + " is not valid UTF-8");
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(codePoint));
        }
        i += length;
    }
    return result;
}

void appendUtf16(byteBuffer& bytes, const std::u16string& text) {
    for (char16_t unit : text)
        append16(bytes, unit);
}

}  // namespace pack
