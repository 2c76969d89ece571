// appendEscaped, the properties-file escaping of the environment export, in
// both encodings, for names and for values (the input's first byte picks):
// the output is printable ASCII and exactly what an independent reading of
// the text gives, where a well-formed UTF-8 sequence is told by the table of
// the Unicode standard.
#include <string>

#include "launcher/propertyescape.h"
#include "support.h"

namespace {

// The length of the well-formed UTF-8 sequence at `p` (Unicode, table 3-7),
// or 0 when the bytes there are not one.
size_t wellFormedLength(const std::string& text, size_t p) {
    struct row {
        unsigned char first, lastOfFirst, secondLow, secondHigh;
        size_t length;
    };
    static const row table[] = {
        {0xc2, 0xdf, 0x80, 0xbf, 2}, {0xe0, 0xe0, 0xa0, 0xbf, 3}, {0xe1, 0xec, 0x80, 0xbf, 3},
        {0xed, 0xed, 0x80, 0x9f, 3}, {0xee, 0xef, 0x80, 0xbf, 3}, {0xf0, 0xf0, 0x90, 0xbf, 4},
        {0xf1, 0xf3, 0x80, 0xbf, 4}, {0xf4, 0xf4, 0x80, 0x8f, 4},
    };
    auto at = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
    for (const row& r : table) {
        if (at(p) < r.first || at(p) > r.lastOfFirst)
            continue;
        if (at(p + 1) < r.secondLow || at(p + 1) > r.secondHigh)
            return 0;
        for (size_t i = 2; i < r.length; i++) {
            if (at(p + i) < 0x80 || at(p + i) > 0xbf)
                return 0;
        }
        return r.length;
    }
    return 0;
}

std::string unicodeEscape(unsigned unit) {
    static const char hexDigits[] = "0123456789abcdef";
    std::string escape = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        escape += hexDigits[(unit >> shift) & 0x0f];
    return escape;
}

// Whether a properties-file reader would misread this printable character at
// this place of a name or a value.
bool misread(unsigned char byte, size_t p, propertyPart part) {
    std::string separators = part == propertyPart::name ? " :=" : "";
    std::string leaders = part == propertyPart::name ? " :=#!" : " ";
    return separators.find(static_cast<char>(byte)) != std::string::npos ||
           (p == 0 && leaders.find(static_cast<char>(byte)) != std::string::npos);
}

std::string expectedEscape(const std::string& text, textEncoding encoding, propertyPart part) {
    std::string escaped;
    for (size_t p = 0; p < text.size();) {
        unsigned char byte = static_cast<unsigned char>(text[p]);
        size_t length = encoding == textEncoding::utf8 ? wellFormedLength(text, p) : 0;
        if (byte == '\\') {
            escaped += "\\\\";
        } else if (byte >= 32 && byte < 128 && !misread(byte, p, part)) {
            escaped += static_cast<char>(byte);
        } else if (length == 0) {
            escaped += unicodeEscape(byte);
        } else {
            unsigned character = byte & (0xff >> (length + 1));
            for (size_t i = 1; i < length; i++)
                character = character << 6 | (static_cast<unsigned char>(text[p + i]) & 0x3f);
            if (character >= 0x10000) {
                escaped += unicodeEscape(0xd800 + ((character - 0x10000) >> 10));
                escaped += unicodeEscape(0xdc00 + ((character - 0x10000) & 0x3ff));
            } else {
                escaped += unicodeEscape(character);
            }
            p += length;
            continue;
        }
        p++;
    }
    return escaped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    textEncoding encoding = data[0] & 1 ? textEncoding::utf8 : textEncoding::singleByte;
    propertyPart part = data[0] & 2 ? propertyPart::name : propertyPart::value;
    std::string text = cString(data + 1, size - 1);
    // Text already in the buffer stays as it was.
    const std::string before = "NAME=";
    stringBuffer buffer;
    buffer.append(before.c_str());
    appendEscaped(buffer, text.c_str(), encoding, part);
    std::string written(buffer.bytes(), buffer.getLength());
    FUZZ_CHECK(written.compare(0, before.size(), before) == 0);
    std::string escaped = written.substr(before.size());
    for (unsigned char byte : escaped)
        FUZZ_CHECK(byte >= 32 && byte < 128);
    FUZZ_CHECK(escaped == expectedEscape(text, encoding, part));
    return 0;
}
