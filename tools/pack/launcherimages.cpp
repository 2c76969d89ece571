// The launchers' bytes, embedded at link time from the files that the build
// names (TOVALIN_LAUNCHER_*, paths in dist/). Nothing else is in this file:
// the assembler's section switch must not surprise the compiler's own code.
// TOVALIN_READONLY_SECTION is the object format's read-only data section.

#define TOVALIN_EMBED(name, file)                                                   \
    __asm__(".section " TOVALIN_READONLY_SECTION "\n"                              \
            ".balign 16\n"                                                         \
            ".globl tovalin_launcher_" #name "_start\n"                            \
            "tovalin_launcher_" #name "_start:\n"                                  \
            ".incbin \"" file "\"\n"                                               \
            ".globl tovalin_launcher_" #name "_end\n"                              \
            "tovalin_launcher_" #name "_end:\n"                                    \
            ".text\n")

TOVALIN_EMBED(win32, TOVALIN_LAUNCHER_WIN32);
TOVALIN_EMBED(win32_gui, TOVALIN_LAUNCHER_WIN32_GUI);
TOVALIN_EMBED(win64, TOVALIN_LAUNCHER_WIN64);
TOVALIN_EMBED(win64_gui, TOVALIN_LAUNCHER_WIN64_GUI);
TOVALIN_EMBED(linux_x64, TOVALIN_LAUNCHER_LINUX_X64);
