#include "launcher/propertyescape.h"

#include <cstring>

#include "base/utf8.h"

namespace {

void appendUnicodeEscape(stringBuffer& buffer, unsigned unit) {
    static const char hexDigits[] = "0123456789abcdef";
    buffer.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4)
        buffer.appendChar(hexDigits[(unit >> shift) & 0x0f]);
}

// Printable ASCII that a properties-file reader would take for syntax at
// this place rather than for a character of the text.
bool readAsSyntax(unsigned char byte, bool first, propertyPart part) {
    // In a value only a leading space would be skipped as separator whitespace; in a name a space,
    // ':' or '=' anywhere ends it, and a leading '#' or '!' makes a comment line.
    if (part == propertyPart::value)
        return first && byte == ' ';
    return byte == ' ' || byte == ':' || byte == '=' || (first && (byte == '#' || byte == '!'));
}

}  // namespace

void appendEscaped(stringBuffer& buffer, const char* text, textEncoding encoding,
                   propertyPart part) {
    const unsigned char* start = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = start + std::strlen(text);
    const unsigned char* run = start;
    const unsigned char* p = run;
    while (p < end) {
        unsigned char byte = *p;
        if (byte >= 32 && byte < 128 && byte != '\\' && !readAsSyntax(byte, p == start, part)) {
            p++;  // written as it is, with the rest of its run
            continue;
        }
        // The pending plain run goes out before the escape, so the output keeps the input's order.
        buffer.append(reinterpret_cast<const char*>(run), static_cast<int>(p - run));
        unsigned character = 0;
        int length = encoding == textEncoding::utf8 && byte >= 128
                         ? decodeUtf8(p, static_cast<size_t>(end - p), &character)
                         : 0;
        if (byte == '\\') {
            buffer.append("\\\\");
            p++;
        } else if (length > 0) {
            char16_t units[2];
            // One code point may need up to two units, each written as its own escape.
            int count = utf16Units(character, units);
            for (int i = 0; i < count; i++)
                appendUnicodeEscape(buffer, units[i]);
            p += length;
        } else {
            appendUnicodeEscape(buffer, byte);
            p++;
        }
        run = p;
    }
    // The text after the last escape, or all of it when nothing needed escaping.
    buffer.append(reinterpret_cast<const char*>(run), static_cast<int>(p - run));
}

void appendEscaped(stringBuffer& buffer, const char16_t* text, propertyPart part) {
    // Each unit stands alone, so a surrogate pair comes out as two escapes in order.
    for (const char16_t* p = text; *p != u'\0'; p++) {
        unsigned unit = *p;
        if (unit == '\\')
            buffer.append("\\\\");
        else if (unit >= 32 && unit < 128 &&
                 !readAsSyntax(static_cast<unsigned char>(unit), p == text, part))
            buffer.appendChar(static_cast<char>(unit));
        else
            appendUnicodeEscape(buffer, unit);
    }
}
