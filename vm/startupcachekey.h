// The startup cache's pure rules, apart from its state machine
// (startupcache.h): which mechanism a runtime offers, the cache folder, which
// options decide about sharing or shape an archive, the names of an
// application's archives, the key's hash and the archives' magic numbers.
// None of them touches a file.
#ifndef TOVALIN_VM_STARTUPCACHEKEY_H
#define TOVALIN_VM_STARTUPCACHEKEY_H

#include <cstddef>
#include <cstdint>

#include "base/paths.h"
#include "base/strings.h"

// What a runtime of a feature version offers: the ahead-of-time cache from
// Java 25 (recorded by a training run, assembled by a second VM), the
// dynamic class-data-sharing archive from Java 13, nothing before.
enum class cacheMechanism { none, dynamicArchive, aotCache };

cacheMechanism cacheMechanismFor(int featureVersion);

// The cache folder: "%LOCALAPPDATA%\tovalin\cache" on Windows;
// "$XDG_CACHE_HOME/tovalin", else "$HOME/.cache/tovalin" elsewhere. Any
// argument may be null (unset); a relative XDG_CACHE_HOME is ignored, as the
// XDG rules say. Null when nothing names a folder.
char* startupCacheFolder(pathStyle style, const char* localAppData, const char* xdgCacheHome,
                         const char* home);

// The first option that decides about class sharing itself ("-Xshare:off",
// an archive or cache of its own), or null. The cache then stays out.
const char* sharingOption(const stringArray& options);

// Whether a VM option changes what the VM archives or whether an archive
// fits (heap, collector, agents...), so that it belongs in the key. System
// properties and logging do not.
bool optionShapesArchive(const char* option);

// The file name part that tells one application's archives from another's:
// the executable's name (letters, digits, "." "_" "-" only, at most 32), a
// dash and eight hexadecimal digits of a hash of its full path.
char* applicationStem(pathStyle style, const char* executablePath);

// 64-bit FNV-1a over the parts of a key, each part ending in a NUL so that
// ("ab", "c") and ("a", "bc") differ.
class keyHash {
public:
    void addText(const char* text);
    void addNumber(int64_t number);
    uint64_t value() const { return state; }

private:
    void addBytes(const char* bytes, size_t length);
    uint64_t state = 14695981039346656037ull;
};

// Whether `header` starts with the magic number of a HotSpot archive (a
// static one or an AOT cache, or a dynamic one).
bool hasArchiveMagic(const char* header, size_t length);
// Whether `header` starts with the magic number of an AOT configuration, what
// a training run records.
bool hasConfigurationMagic(const char* header, size_t length);

// `value`'s last `digits` (at most 16) hexadecimal digits, as a fresh string.
char* hexadecimal(uint64_t value, int digits);

#endif
