// UTF-8 decoding, one character at a time, and its UTF-16 form: the one
// decoder of the launcher (the export file's escaping) and the pack tool (the
// version strings of the Windows resources).
#ifndef TOVALIN_BASE_UTF8_H
#define TOVALIN_BASE_UTF8_H

#include <cstddef>

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at `p`,
// of the `available` bytes there, and its character in `*character`; 0 when
// the bytes are not one (a stray or missing continuation byte, an overlong
// form, a surrogate, beyond U+10FFFF), `*character` then unchanged.
int decodeUtf8(const unsigned char* p, size_t available, unsigned* character);

// The UTF-16 code units of `character` (at most U+10FFFF) in `units`: one, or
// two (a surrogate pair) beyond U+FFFF. Returns how many.
int utf16Units(unsigned character, char16_t units[2]);

#endif
