/*
 * Decodes one UTF-8 sequence: the lead byte fixes the length and first payload bits, each
 * continuation byte shifts in six more, and any malformed result gives 0; utf16Units splits a
 * character into UTF-16 units.
 */
#include "base/utf8.h"

int decodeUtf8(const unsigned char* p, size_t available, unsigned* character) {
    if (available == 0)
        return 0;
    int length;
    unsigned value;
    if (p[0] < 0x80) {
        *character = p[0];
        return 1;
    } else if (p[0] >= 0xc2 && p[0] <= 0xdf) {
        length = 2;
        value = p[0] & 0x1f;
    } else if (p[0] >= 0xe0 && p[0] <= 0xef) {
        length = 3;
        value = p[0] & 0x0f;
    } else if (p[0] >= 0xf0 && p[0] <= 0xf4) {
        length = 4;
        value = p[0] & 0x07;
    } else {
        return 0;  // a continuation byte, or a lead byte of an overlong or too large form
    }
    if (available < static_cast<size_t>(length))
        return 0;
    for (int i = 1; i < length; i++) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (p[i] & 0x3f);
    }
    // Overlong two-byte forms are excluded by their lead byte; longer ones show only in the value:
    // E0 80 80 decodes to 0, below 0x800.
    bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (overlong || (value >= 0xd800 && value <= 0xdfff) || value > 0x10ffff)
        return 0;
    *character = value;
    return length;
}

int utf16Units(unsigned character, char16_t units[2]) {
    if (character <= 0xffff) {
        units[0] = static_cast<char16_t>(character);
        return 1;
    }
    // Twenty bits remain: U+1F600 gives 0xF600, so 0xD83D then 0xDE00.
    character -= 0x10000;
    units[0] = static_cast<char16_t>(0xd800 + (character >> 10));
    units[1] = static_cast<char16_t>(0xdc00 + (character & 0x3ff));
    return 2;
}
