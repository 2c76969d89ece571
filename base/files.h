// File questions answered over the platform's readableFile.
#ifndef TOVALIN_BASE_FILES_H
#define TOVALIN_BASE_FILES_H

#include <cstdint>
#include <memory>

#include "base/peformat.h"
#include "base/platform.h"

// The identity of the file `path` names; unknown when it cannot be opened.
fileIdentity identifyFile(const char* path);

// The non-throwing forms for a file that may be absent: null when `path`
// cannot be opened as a file.
std::unique_ptr<readableFile> openFileIfPresent(const char* path);
// The whole file, or its first `limit` bytes when `limit` is not negative,
// followed by a NUL.
char* readFileIfPresent(const char* path, int64_t limit = -1);

// Creates the folder `path` and its missing parents (mkdir -p). True when it
// is a folder afterwards. Otherwise `failedLevel`, when given, receives the
// first level that could not be made (the whole path when each level either
// was made or existed) as a fresh string, and `error` makeFolder's error for
// it.
bool makeFolders(const char* path, char** failedLevel = nullptr, int* error = nullptr);

// Reads ranges of `file` for the format readers; `file` must outlive it.
byteRangeReader rangeReaderOf(const readableFile& file);

#endif
