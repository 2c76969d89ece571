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
#include "vm/startupcachekey.h"

// The environment variable of a start run again because the VM refused the
// cache's options: that start goes without the cache.
extern const char startupCacheRefused[];

class startupCache {
public:
    startupCache() = default;
    ~startupCache();
    startupCache(const startupCache&) = delete;
    startupCache& operator=(const startupCache&) = delete;

    // Decides what this start does with the cache (nothing, unless the
    // settings turn it on) and prepares the VM options that say so. Tells
    // what it decided, and why, in the trace. Throws nothing but
    // std::bad_alloc.
    void prepare(const launchSettings& settings, const char* libraryPath, const char* executablePath);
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

    // Traces why the cache stays out: `reason` formatted with `argument`.
    void skip(const char* reason, const char* argument = nullptr);
    // The path of a file of one process: stem-<process>.<extension>, as a
    // fresh string.
    char* processFilePath(unsigned long process, const char* extension) const;
    void addOption(const char* name, const char* value);
    bool checkArchive(const char* path, const char* stampPath, const char** problem,
                      bool renewAge = true);
    bool useShipped(const char* executablePath, size_t folderLength, uint64_t key);
    bool dropAbandonedUses();
    bool folderUsable(int64_t spaceNeeded);
    bool adoptAssembled(bool* busy);
    void useArchive();
    void recordArchive();
    void prune();
    void startAssembly();
    void finishRecording();
    bool placeArchive(const char* written, int64_t size, const char* header, int association);
    void finishUse();
    char* stemWith(const char* suffix) const;
    void addLogOptions(bool toFile);

    action chosen = action::none;
    cacheMechanism mechanism = cacheMechanism::none;
    int featureVersion = 0;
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
    ownedString useRecord;   // held while the VM may use the archive
    intptr_t heldUse = -1;
    ownedString classPathOption;
    ownedString bootPathOption;
    stringArray shapingOptions;
    stringArray vmOptions;
};

#endif
