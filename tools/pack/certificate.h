// The Authenticode certificate table of a PE executable, as far as packing
// needs it: a signed launcher is refused, and a packed file signed afterwards
// has the table after its archive, so its directives end where the table (or
// the signer's zero padding) begins.
#ifndef TOVALIN_TOOLS_PACK_CERTIFICATE_H
#define TOVALIN_TOOLS_PACK_CERTIFICATE_H

#include "tools/pack/zipfile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pack {

using certificateTable = ::certificateTable;

// The offset of the PE headers named by `dosHeader`, the file's first bytes;
// nullopt when they do not start "MZ" or are too short.
std::optional<uint64_t> peHeadersOffset(byteView dosHeader);

// The certificate table named by `peHeaders`, the bytes from the "PE\0\0"
// signature on; nullopt when they are no PE headers or name no table.
std::optional<certificateTable> certificateTableIn(byteView peHeaders);

// The certificate table of the file of `fileSize` bytes that `read` reads,
// or nullopt when it is not a PE executable with one.
std::optional<certificateTable> findCertificateTable(uint64_t fileSize, const rangeReader& read);

// The directives of a packed file, as the launcher finds them: the comment of
// the end record that ends the file, or, in a signed executable, the one that
// ends where its certificate table (or the padding before it) begins. Both
// lie in the file's last archiveSearchSize bytes, where Java's zip reader
// looks too. nullopt when there is neither.
std::optional<std::string> packedComment(uint64_t fileSize, const rangeReader& read);

}  // namespace pack

#endif
