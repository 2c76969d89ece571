// The launchers the pack tool carries, so that the tool alone is all a user
// needs: --target picks one by name.
#ifndef TOVALIN_TOOLS_PACK_LAUNCHERS_H
#define TOVALIN_TOOLS_PACK_LAUNCHERS_H

#include <cstddef>
#include <string>

#include "tools/pack/zipfile.h"

namespace pack {

// The names --target takes, in the order of the launchers carried.
constexpr const char* launcherTargets[] = {"win32", "win32-gui", "win64", "win64-gui",
                                           "linux-x64"};
constexpr size_t launcherTargetCount = sizeof launcherTargets / sizeof launcherTargets[0];

// Whether a target name is one of the Windows launchers'.
inline bool isWindowsTarget(const std::string& target) {
    return target.rfind("win", 0) == 0;
}

// The launcher carried for launcherTargets[index]: the stripped executable of
// dist/, embedded at link time. Empty in a tool built without them
// (nolaunchers.cpp), such as the sanitizer build's.
byteView carriedLauncher(size_t index);

}  // namespace pack

#endif
