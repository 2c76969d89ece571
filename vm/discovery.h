// Choosing a Java runtime among those a machine has: each candidate is a
// runtime home, found by the platform (JAVA_HOME, the java on PATH, the
// registry, /usr/lib/jvm); this part tells which qualify and which one wins.
#ifndef TOVALIN_VM_DISCOVERY_H
#define TOVALIN_VM_DISCOVERY_H

#include "base/paths.h"
#include "base/strings.h"

#include <memory>

// The bitness of a library file from its header (PE machine type or ELF
// class): 32 or 64; 0 when the file cannot be read or is neither.
int libraryBitness(const char* path);
// The bitness of this launcher.
constexpr int launcherBitness() {
    return static_cast<int>(sizeof(void*) * 8);
}


// The bounds "minversion" and "maxversion" put on the feature version; 0 is
// no bound.
struct versionBounds {
    int minimum = 0;
    int maximum = 0;

    bool any() const { return minimum > 0 || maximum > 0; }
    bool admit(int feature) const {
        return (minimum == 0 || feature >= minimum) && (maximum == 0 || feature <= maximum);
    }
};

// One runtime home found on the machine, and what was learnt of it.
struct runtimeCandidate {
    ownedString source;   // where it came from: "JAVA_HOME", "PATH", a registry key, a folder
    ownedString home;
    bool userChoice = false;  // JAVA_HOME or the java on PATH
    ownedString library;      // the runtime library, null when none exists
    ownedString version;      // JAVA_VERSION of the release file, null when unknown
    const char* passedOver = nullptr;  // why it does not qualify; null when it does
};

// The candidates of one search, in the order they were found. (A container
// of its own: std::vector would link the standard library's exceptions into
// the static Windows executables.)
class candidateList {
public:
    candidateList() = default;
    candidateList(const candidateList&) = delete;
    candidateList& operator=(const candidateList&) = delete;

    // A new candidate at the end, taking ownership of `source` and `home`.
    runtimeCandidate& add(char* source, char* home, bool userChoice);
    int count() const { return itemCount; }
    runtimeCandidate& operator[](int index) { return items[index]; }
    runtimeCandidate* from(int index) { return items.get() + index; }

private:
    std::unique_ptr<runtimeCandidate[]> items;
    int itemCount = 0;
    int capacity = 0;
};

// Finds the candidate's library (the first of `libraryNames`, relative to its
// home, that exists), reads its version and decides whether it qualifies.
void examineCandidate(runtimeCandidate& candidate, pathStyle style,
                      const char* const* libraryNames, int nameCount, const versionBounds& bounds);

// The candidate to load: the first user choice that qualifies, otherwise the
// newest qualifying other one (the earlier of equal versions); -1 for none.
int chooseCandidate(const runtimeCandidate* candidates, int count);

// The debug line of a candidate: where it came from, its home, its version
// and why it was taken or passed over.
void traceCandidate(const runtimeCandidate& candidate, bool taken);

// What a platform tells discovery: where a home keeps its library, and how to
// find the homes of the runtimes installed on the machine.
struct runtimeLayout {
    pathStyle style;
    const char* const* libraryNames;  // relative to a home, the likeliest first
    int libraryNameCount;
    void (*addInstalledRuntimes)(candidateList& candidates);
};

// The runtime library to load: JAVA_HOME's runtime, then that of the java
// found on PATH (`homeOnPath`, null when none), each taken at once when it
// qualifies; otherwise the newest qualifying installed runtime. Null when
// none qualifies. With +DEBUG, one line per candidate examined and one for
// the runtime taken.
char* discoverRuntime(const runtimeLayout& layout, char* homeOnPath, const versionBounds& bounds);

#endif
