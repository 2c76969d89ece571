// Raw DEFLATE decompression (RFC 1951), for reading one small member of a
// jar, its manifest, without a compression library.
#ifndef TOVALIN_BASE_INFLATE_H
#define TOVALIN_BASE_INFLATE_H

#include <cstddef>
#include <string>

// Decompresses the `count` bytes at `data` into `output`, stopping once it
// holds `limit` bytes (the start is all a caller wants of a long member).
// False, with `output` cleared, when the data is not valid DEFLATE or ends
// early.
bool inflateRaw(const unsigned char* data, size_t count, size_t limit, std::string& output);

#endif
