/*
 * Picks the runtime library to load from the runtime homes a platform reports. discoverRuntime
 * examines JAVA_HOME, then the java on PATH, and takes the first that qualifies. Only when neither
 * does, it asks the layout's addInstalledRuntimes for more homes, examines them all and lets
 * chooseCandidate pick. examineCandidate sets each candidate's library, version and passedOver
 * reason, and traceCandidate writes one debug line per candidate examined.
 */
#include "vm/discovery.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/javaversion.h"
#include "base/output.h"
#include "base/peformat.h"
#include "base/platform.h"
#include "base/trace.h"
#include "vm/regularfile.h"
#include "vm/release.h"

namespace {

// Without opening it: a FIFO in its place would never answer.
bool exists(const char* path) {
    return isRegularFile(path);
}

}  // namespace

int libraryBitness(const char* path) {
    // A regular file only: "javapath" may name anything.
    regularFile file(path);
    // A short read returns only the bytes that arrived, and a failed (negative) one returns none.
    byteRangeReader read = [&file](uint64_t offset, size_t count) {
        std::vector<unsigned char> bytes(count);
        int64_t arrived = file.read(static_cast<int64_t>(offset),
                                    reinterpret_cast<char*>(bytes.data()), static_cast<int64_t>(count));
        bytes.resize(arrived > 0 ? static_cast<size_t>(arrived) : 0);
        return bytes;
    };
    return identifyLibrary(read).bitness;
}

runtimeCandidate& candidateList::add(char* source, char* home, bool userChoice) {
    // Owning both strings before the allocation below frees them even if that allocation throws.
    ownedString ownedSource(source), ownedHome(home);
    if (itemCount == capacity) {
        // Capacity goes 0, 8, 16, 32. Growing moves every field into the new array, so a reference
        // that add or operator[] gave out earlier then points into freed memory.
        int grown = capacity == 0 ? 8 : capacity * 2;
        std::unique_ptr<runtimeCandidate[]> larger(new runtimeCandidate[grown]);
        for (int i = 0; i < itemCount; i++) {
            larger[i].source = std::move(items[i].source);
            larger[i].home = std::move(items[i].home);
            larger[i].userChoice = items[i].userChoice;
            larger[i].library = std::move(items[i].library);
            larger[i].version = std::move(items[i].version);
            larger[i].passedOver = items[i].passedOver;
        }
        items = std::move(larger);
        capacity = grown;
    }
    runtimeCandidate& candidate = items[itemCount++];
    candidate.source = std::move(ownedSource);
    candidate.home = std::move(ownedHome);
    candidate.userChoice = userChoice;
    return candidate;
}

void examineCandidate(runtimeCandidate& candidate, pathStyle style,
                      const char* const* libraryNames, int nameCount, const versionBounds& bounds) {
    for (int i = 0; i < nameCount && candidate.library == nullptr; i++) {
        ownedString library(joinPath(style, candidate.home.get(), libraryNames[i]));
        if (exists(library.get()))
            candidate.library.reset(library.release());
    }
    if (candidate.library == nullptr) {
        candidate.passedOver = "no runtime library";
        return;
    }
    // The user's own choice needs no version unless bounds or the trace ask
    // for it: one file read less at start-up.
    if (bounds.any() || !candidate.userChoice || tracing()) {
        ownedString release(joinPath(style, candidate.home.get(), "release"));
        ownedString text(readSmallFile(release.get(), releaseFileLimit));
        if (text != nullptr)
            candidate.version.reset(javaVersionOf(text.get()));
    }
    // The checks run in order and the first that fails sets passedOver. A bitness of 0 does not
    // disqualify. Example: a 64-bit launcher and a 32-bit library give "a 32-bit library" whatever
    // the version.
    int bitness = libraryBitness(candidate.library.get());
    if (bitness != 0 && bitness != launcherBitness())
        candidate.passedOver = bitness == 32 ? "a 32-bit library" : "a 64-bit library";
    else if (bounds.any() && candidate.version == nullptr)
        candidate.passedOver = "version unknown";
    else if (bounds.any() && !bounds.admit(featureVersionOf(candidate.version.get())))
        candidate.passedOver = "outside minversion/maxversion";
}

int chooseCandidate(const runtimeCandidate* candidates, int count) {
    // A qualifying user choice wins over every other candidate, whatever the versions.
    for (int i = 0; i < count; i++) {
        if (candidates[i].userChoice && candidates[i].passedOver == nullptr)
            return i;
    }
    int chosen = -1;
    for (int i = 0; i < count; i++) {
        const runtimeCandidate& candidate = candidates[i];
        if (candidate.userChoice || candidate.passedOver != nullptr)
            continue;
        if (chosen < 0) {
            chosen = i;
            continue;
        }
        // An unknown version counts as older than any known one.
        const char* best = candidates[chosen].version.get();
        const char* version = candidate.version.get();
        // Only a strictly newer version replaces the chosen one, so of equal versions the earlier
        // stays. Example: unknown, "17", "21" in that order: "17" takes over from the unknown one,
        // then "21" wins.
        if (version != nullptr && (best == nullptr || compareJavaVersions(version, best) > 0))
            chosen = i;
    }
    return chosen;
}

char* discoverRuntime(const runtimeLayout& layout, char* homeOnPath, const versionBounds& bounds) {
    ownedString pathHome(homeOnPath);
    candidateList candidates;
    if (char* home = getEnvironmentValue("JAVA_HOME"))
        candidates.add(dupString("JAVA_HOME"), home, true);
    if (pathHome != nullptr)
        candidates.add(dupString("PATH"), pathHome.release(), true);
    const runtimeCandidate* taken = nullptr;
    int examined = 0;
    // After the loop, examined is 1 when JAVA_HOME was taken. Otherwise it is the count of user
    // choices, which is where the installed candidates start.
    for (; examined < candidates.count() && taken == nullptr; examined++) {
        runtimeCandidate& candidate = candidates[examined];
        examineCandidate(candidate, layout.style, layout.libraryNames, layout.libraryNameCount,
                         bounds);
        traceCandidate(candidate, candidate.passedOver == nullptr);
        if (candidate.passedOver == nullptr)
            taken = &candidate;
    }
    if (taken == nullptr) {
        // This call may grow the list, so installed is fetched only after it, and no earlier
        // reference is used again.
        layout.addInstalledRuntimes(candidates);
        runtimeCandidate* installed = candidates.from(examined);
        int count = candidates.count() - examined;
        for (int i = 0; i < count; i++)
            examineCandidate(installed[i], layout.style, layout.libraryNames,
                             layout.libraryNameCount, bounds);
        int chosen = chooseCandidate(installed, count);
        for (int i = 0; i < count; i++)
            traceCandidate(installed[i], i == chosen);
        if (chosen < 0)
            return nullptr;
        taken = &installed[chosen];
    }
    trace("%s reports Java VM at %s\n", taken->source.get(), taken->library.get());
    return dupString(taken->library.get());
}

// A candidate that qualifies but is not taken shows as "not newest".
void traceCandidate(const runtimeCandidate& candidate, bool taken) {
    trace("Java runtime from %s: %s, version %s: %s\n", candidate.source.get(),
          candidate.home.get(),
          candidate.version != nullptr ? candidate.version.get() : "unknown",
          taken ? "taken" : candidate.passedOver != nullptr ? candidate.passedOver : "not newest");
}
