// The startup cache: the classes an application loads, verified and linked,
// kept in an archive in the user's cache folder, one per application, user
// and runtime, so that later starts map them instead of loading them again.
// The archive is named by a key over everything that makes it valid; the
// first start with a key records it, later starts use it. Whatever goes
// wrong with it, the start goes on without it.
#ifndef TOVALIN_VM_STARTUPCACHE_H
#define TOVALIN_VM_STARTUPCACHE_H

#include <cstddef>
#include <cstdint>

#include "base/paths.h"
#include "base/strings.h"
#include "launcher/state.h"

// What a runtime of a feature version offers: the ahead-of-time cache from
// Java 25 (recorded by a training run, assembled by a second VM), the
// dynamic class-data-sharing archive from Java 13, nothing before.
enum class cacheMechanism { none, dynamicArchive, aotCache };

// The environment variable of a start run again because the VM refused the
// cache's options: that start goes without the cache.
extern const char startupCacheRefused[];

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

class startupCache {
public:
    startupCache() = default;
    ~startupCache();
    startupCache(const startupCache&) = delete;
    startupCache& operator=(const startupCache&) = delete;

    // Decides what this start does with the cache (nothing, unless the
    // settings turn it on) and prepares the VM options that say so. Tells
    // what it decided, and why, in debug mode. Throws nothing but
    // std::bad_alloc.
    void prepare(const javaVm& settings, const char* libraryPath, const char* executablePath,
                 bool debug);
    // Whether the start that recorded the archive in use found no file
    // association class: the class path is the same, so it is not there.
    bool associationClassKnownAbsent() const { return chosen == action::use && associationAbsent; }
    // What looking for the association class found, noted with the archive.
    void noteAssociationClass(bool present) { associationFound = present ? 1 : 0; }
    // The options to add after the application's own.
    const stringArray& options() const { return vmOptions; }
    // The VM refused the cache's options: what this start began for the
    // cache is undone.
    void abandon();
    // Called once the VM has ended, on every path (main returned, System.exit,
    // the restart code): puts what the VM recorded in place, or drops an
    // archive the VM refused. Later calls do nothing.
    void finish();

private:
    enum class action { none, use, record };

    // Prints, in debug mode, why the cache stays out: `reason` formatted with `argument`.
    void skip(const char* reason, const char* argument = nullptr);
    // stem-<process>.<extension>, kept.
    char* processFile(unsigned long process, const char* extension);
    void addOption(const char* name, const char* value);
    bool checkArchive(const char* path, const char* stampPath, const char** problem,
                      bool renewAge = true);
    bool useShipped(const char* executablePath, size_t folderLength, uint64_t key);
    bool dropAbandonedUses();
    bool folderUsable(int64_t spaceNeeded);
    bool adoptAssembled(bool* busy);
    void useArchive();
    bool makeCacheFolder();
    void recordArchive();
    void prune();
    void startAssembly();
    void finishRecording();
    bool placeArchive(const char* written, int64_t size, const char* header, int association);
    void finishUse();
    char* stemWith(const char* suffix) const;
    // Holds a fresh string until the cache goes, and returns it.
    char* keep(char* text);
    void addLogOptions(bool toFile);

    action chosen = action::none;
    cacheMechanism mechanism = cacheMechanism::none;
    int featureVersion = 0;
    bool debug = false;
    bool finished = false;
    bool shipped = false;  // the archive is the one shipped beside the executable
    bool associationAbsent = false;
    int associationFound = -1;  // -1 when not looked for
    ownedString runtimeHome;
    ownedString folder;
    ownedString application;  // the application's part of the file names
    ownedString stem;         // folder, application and key, without an extension
    ownedString archive;
    ownedString stampRecord;  // the archive's size and first bytes when it was put in place
    ownedString partial;     // what the VM writes, until it is renamed
    ownedString logFile;     // where the VM tells why it refused an archive
    const char* useRecord = nullptr;  // held while the VM may use the archive
    intptr_t heldUse = -1;
    ownedString classPathOption;
    ownedString bootPathOption;
    stringArray shapingOptions;
    stringArray vmOptions;
    stringArray kept;
};

#endif
