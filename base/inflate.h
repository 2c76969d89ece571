// Raw DEFLATE decompression (RFC 1951), for the entries of a jar that the
// launcher reads itself: its manifest and a splash image.
#ifndef TOVALIN_BASE_INFLATE_H
#define TOVALIN_BASE_INFLATE_H

#include <cstddef>

// Decompresses `input` into exactly `outputSize` bytes at `output`; false when
// the data is malformed, ends early, or does not fill the output exactly.
// Never reads or writes past either buffer.
bool inflateRaw(const unsigned char* input, size_t inputSize, unsigned char* output,
                size_t outputSize);

#endif
