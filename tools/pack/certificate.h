// The Authenticode certificate table of a PE executable, as far as packing
// needs it: a signed launcher is refused, and a packed file signed afterwards
// has the table after its archive, so its directives end where the table (or
// the signer's zero padding) begins.
#ifndef TOVALIN_TOOLS_PACK_CERTIFICATE_H
#define TOVALIN_TOOLS_PACK_CERTIFICATE_H

#include "tools/pack/zipfile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pack {

// The DOS header's size: it ends with the offset of the PE headers.
constexpr size_t dosHeaderSize = 64;
// The PE signature, the file header and a PE32+ optional header up to the
// end of its certificate table entry (data directory 4); a PE32 header needs
// fewer.
constexpr size_t peHeadersSize = 4 + 20 + 112 + 5 * 8;

// Where the certificate table lies; its data directory entry holds a file
// offset, not an address in memory.
struct CertificateTable {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// The offset of the PE headers named by `dosHeader`, the file's first bytes;
// nullopt when they do not start "MZ" or are too short.
std::optional<uint64_t> peHeadersOffset(ByteView dosHeader);

// The certificate table named by `peHeaders`, the bytes from the "PE\0\0"
// signature on; nullopt when they are no PE headers or name no table.
std::optional<CertificateTable> certificateTable(ByteView peHeaders);

// Up to `count` bytes of a file from `offset`: fewer where the file ends.
using ReadRange = std::function<Bytes(uint64_t offset, size_t count)>;

// The certificate table of the file of `fileSize` bytes that `read` reads,
// or nullopt when it is not a PE executable with one.
std::optional<CertificateTable> findCertificateTable(uint64_t fileSize, const ReadRange& read);

// The directives of a packed file, as the launcher finds them: the comment of
// the end record that ends the file, or, in a signed executable, the one that
// ends where its certificate table (or the padding before it) begins. Both
// lie in the file's last maxEndRecordDistance bytes, where Java's zip reader
// looks too. nullopt when there is neither.
std::optional<std::string> packedComment(uint64_t fileSize, const ReadRange& read);

}  // namespace pack

#endif
