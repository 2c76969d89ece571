// File questions answered over the platform's readableFile.
#ifndef TOVALIN_BASE_FILES_H
#define TOVALIN_BASE_FILES_H

#include "base/peformat.h"
#include "base/platform.h"

// The identity of the file `path` names; unknown when it cannot be opened.
fileIdentity identifyFile(const char* path);

// Reads ranges of `file` for the format readers; `file` must outlive it.
byteRangeReader rangeReaderOf(const readableFile& file);

#endif
