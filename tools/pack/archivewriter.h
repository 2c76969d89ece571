// A bundle folder written as one file: a ZIP archive for Windows targets, a
// gzip-compressed tar archive for Linux ones (its permission bits kept). The
// entries are stored as they are (the runtime's modules are compressed
// already), under the folder's own name.
#ifndef TOVALIN_TOOLS_PACK_ARCHIVEWRITER_H
#define TOVALIN_TOOLS_PACK_ARCHIVEWRITER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace pack {

enum class archiveFormat { zip, tarGz };

// Writes `folder` and everything in it to `output`, replaced atomically.
void writeFolderArchive(const std::string& folder, const std::string& output, archiveFormat format);

// The CRC-32 of ZIP and gzip, continued from `crc` (0 to begin).
uint32_t crc32(uint32_t crc, const uint8_t* bytes, size_t count);

}  // namespace pack

#endif
