// What a Java runtime says about itself in the "release" file of its home:
// the runtime's version, told before the runtime library is loaded.
#ifndef TOVALIN_VM_RELEASE_H
#define TOVALIN_VM_RELEASE_H

#include "base/paths.h"

#include <cstdint>

// A release file holds a few KiB; a larger one is no release file.
const int64_t releaseFileLimit = 64 * 1024;

// The whole of the regular file `path` followed by a NUL, as a fresh string;
// null when it is not a regular file (a FIFO or a device is not even opened),
// holds more than `limit` bytes, or cannot be read.
char* readSmallFile(const char* path, int64_t limit);

// The value of the JAVA_VERSION line of a release file's text, without its
// quotes ("17.0.9", "1.8.0_392"), as a fresh string; null when there is none.
char* javaVersionOf(const char* releaseText);

// The home of the runtime whose library is `libraryPath`: the folder above
// lib/server/libjvm.so (lib/<arch>/server on Java 8), bin\server\jvm.dll or
// bin\client\jvm.dll, as a fresh string; null when the path has none of
// these shapes.
char* runtimeHomeOf(pathStyle style, const char* libraryPath);

// A runtime's feature version, read from the release file of the home above
// `libraryPath` (or of the folder above that home, when the home is the "jre"
// folder of a Java 8 development kit). 0 when it cannot be told. `releasePath`
// receives the release file's path, or null when the library's path has no
// home.
int runtimeFeatureVersion(pathStyle style, const char* libraryPath, char** releasePath);

#endif
