/*
 * Turns the launchers embedded by launcherimages.cpp into byte views. Each launcher is the span
 * between its start and end symbols, and carriedLauncher returns it by its index in
 * launcherTargets, the order the --target names take.
 */
#include "tools/pack/launchers.h"

// Defined by launcherimages.cpp.
#define TOVALIN_DECLARE(name)                                       \
    extern "C" const unsigned char tovalin_launcher_##name##_start[]; \
    extern "C" const unsigned char tovalin_launcher_##name##_end[];

// The declarations are extern "C" so that their names match the assembler's labels without C++
// name mangling.
TOVALIN_DECLARE(win32)
TOVALIN_DECLARE(win32_gui)
TOVALIN_DECLARE(win64)
TOVALIN_DECLARE(win64_gui)
TOVALIN_DECLARE(linux_x64)

namespace pack {

namespace {

byteView between(const unsigned char* start, const unsigned char* end) {
    // The launcher's size is the distance between its two labels, so an empty embedded file gives
    // an empty view.
    return byteView(start, static_cast<size_t>(end - start));
}

}  // namespace

byteView carriedLauncher(size_t index) {
    // The entries must follow launcherTargets' order; the static_assert checks only that their
    // counts agree.
    const byteView launchers[] = {
        between(tovalin_launcher_win32_start, tovalin_launcher_win32_end),
        between(tovalin_launcher_win32_gui_start, tovalin_launcher_win32_gui_end),
        between(tovalin_launcher_win64_start, tovalin_launcher_win64_end),
        between(tovalin_launcher_win64_gui_start, tovalin_launcher_win64_gui_end),
        between(tovalin_launcher_linux_x64_start, tovalin_launcher_linux_x64_end),
    };
    static_assert(sizeof launchers / sizeof launchers[0] == launcherTargetCount,
                  "one launcher per target name");
    // An index past the last target gives an empty view, the same as a tool built without its
    // launchers.
    return index < launcherTargetCount ? launchers[index] : byteView();
}

}  // namespace pack
