// A folder ready to ship: the packed executable, the application's other
// jars in lib/, and a runtime in runtime/ that the executable's directives
// name relative to itself; trained, on request, so that its first start maps
// the application's classes from an archive shipped with it; and, on
// request, the same folder as one file beside it.
#ifndef TOVALIN_TOOLS_PACK_BUNDLE_H
#define TOVALIN_TOOLS_PACK_BUNDLE_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/pack/runtimeimage.h"

namespace pack {

struct bundleRequest {
    std::string folder;
    std::string executableName;  // the packed executable's file name in the folder
    std::string target;          // a launcher target name: win64, linux-x64...
    std::string jar;
    std::vector<std::string> addJars;
    std::optional<std::string> runtimeJdk;    // link one from this JDK
    std::optional<std::string> runtimeImage;  // or copy this one
    moduleChoice modules;
    bool startupCache = false;
    std::vector<std::string> trainArguments;
    int trainTimeLimit = 120;  // seconds
    bool archive = false;
    // The directives that the bundle's own lines come before (the checked
    // text of the directives file, or nothing).
    std::string directives;
};

// Packs `directives` (lines without the main class line) into the
// executable `output`, as the tool packs a single file.
using executablePacker = std::function<void(const std::string& directives, const std::string& output)>;

// Writes the bundle; the folder must not exist or be empty. Says on
// standard error what it did and, when training gave no archive, why.
void writeBundle(const bundleRequest& request, const executablePacker& pack);

// The bundle's own directive lines, before the user's: the runtime library
// and, in the order given, each jar of lib/; "startupcache on" on request.
std::string bundleDirectives(const std::string& runtimeLibrary, const std::vector<std::string>& jarNames,
                             bool startupCache, bool windowsTarget);

}  // namespace pack

#endif
