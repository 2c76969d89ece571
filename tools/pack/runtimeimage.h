// The runtime a bundle carries: linked from a JDK with its jlink (the
// modules found by its jdeps, or named), or copied from an image made
// elsewhere; and the check that it fits the bundle's launcher.
#ifndef TOVALIN_TOOLS_PACK_RUNTIMEIMAGE_H
#define TOVALIN_TOOLS_PACK_RUNTIMEIMAGE_H

#include <string>
#include <vector>

namespace pack {

// Which modules to link: "auto" (what jdeps finds the application's jars
// need), "ALL" (every module of the JDK), or a comma-separated list; and
// the modules added to that (for reflection or service loading).
struct moduleChoice {
    std::string modules = "auto";
    std::vector<std::string> added;
};

// Links a trimmed runtime from the JDK in `jdkHome` into `output` (which
// must not exist): without debug symbols, header files or man pages,
// compressed, with the default class-data-sharing archive. Returns the
// modules it linked. Throws a packFailure with jlink's or jdeps's message.
std::string linkRuntime(const std::string& jdkHome, const moduleChoice& choice,
                        const std::vector<std::string>& jars, const std::string& output);

// Copies the runtime image `image` into `output`.
void copyRuntimeImage(const std::string& image, const std::string& output);

// The runtime library of the image in `home` that a launcher of `target`
// loads, as the javapath directive names it relative to the executable's
// folder when the image is its "runtime" folder. Refuses, naming the
// library and what the target needs, an image built for another system or
// bitness.
std::string runtimeLibraryFor(const std::string& home, const std::string& target);

// The feature version in the release file of the runtime or JDK in `home`;
// 0 when it has none.
int runtimeFeatureVersion(const std::string& home);

}  // namespace pack

#endif
