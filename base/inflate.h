// Raw DEFLATE decompression (RFC 1951), for reading one small member of a
// jar, its manifest, without a compression library.
#ifndef TOVALIN_BASE_INFLATE_H
#define TOVALIN_BASE_INFLATE_H

#include <cstddef>

// Decompresses the `count` bytes at `data` into the `capacity` bytes at
// `output`, stopping once they are full (the start is all a caller wants of
// a long member); `produced` receives how many were written. False, with
// `produced` 0, when the data is not valid DEFLATE or ends early.
bool inflateRaw(const unsigned char* data, size_t count, unsigned char* output, size_t capacity,
                size_t* produced);

#endif
