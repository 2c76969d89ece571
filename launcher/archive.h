// The ZIP archive that may be appended to the launcher executable: its end of
// central directory record announces a comment that holds the directives.
#ifndef TOVALIN_LAUNCHER_ARCHIVE_H
#define TOVALIN_LAUNCHER_ARCHIVE_H

#include "base/zipformat.h"

// The comment of the archive appended to `path` as a fresh heap string, or
// null when the file holds no end record whose comment reaches its last byte,
// nor, in a PE file signed after packing, one whose comment reaches its
// certificate table at the end of the file (or the zero padding before it).
// Throws "Zip file size is unreasonably small" for a file under 22 bytes.
// `commentLength` receives the comment's byte count (it may hold NUL bytes).
char* findArchiveComment(const char* path, int* commentLength = nullptr);

#endif
