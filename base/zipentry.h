// One entry of the ZIP archive at the end of a file (a packed executable, a
// jar), read without a ZIP library: stored or deflated, as jar tools write
// them. The launcher reads its own manifest and a splash image this way.
#ifndef TOVALIN_BASE_ZIPENTRY_H
#define TOVALIN_BASE_ZIPENTRY_H

#include <cstddef>

// The bytes of the entry `name` (exact, as the central directory spells it)
// of the archive at the end of the file `path`, followed by a NUL, as a fresh
// heap string; `size` receives their count. Null when the file holds no
// archive or no such entry, or the entry is damaged, larger than 64 MiB, or
// stored in a way other than stored or deflated. Throws "Unable to open '%s'"
// when the file cannot be opened.
char* readArchiveEntry(const char* path, const char* name, size_t* size);

#endif
