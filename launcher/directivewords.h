// The directive words that every edition of the launcher knows. The launcher
// dispatches on them; the pack tool refuses a directives file with any other
// word, since the packed file could not start. (The platform layers add no
// word of their own.)
#ifndef TOVALIN_LAUNCHER_DIRECTIVEWORDS_H
#define TOVALIN_LAUNCHER_DIRECTIVEWORDS_H

#include <cstddef>
#include <cstring>

enum class directiveWord {
    include,
    includedir,
    addpath,
    addjars,
    addbootpath,
    addbootjars,
    addskippath,
    vmparam,
    mainclass,
    javapath,
    copyenv,
    exportenv,
    addparam,
    clearparams,
    restartcode,
    socket,
    minversion,
    maxversion,
    startupcache,
    splash,
    downloadurl,
    singleinstance,
    unknown,  // not one of the above: the platform layer may still know it
};

// The words, in the order of directiveWord.
constexpr const char* directiveWordNames[] = {
    "include",  "includedir", "addpath",  "addjars",   "addbootpath", "addbootjars",
    "addskippath", "vmparam", "mainclass", "javapath", "copyenv",     "exportenv",
    "addparam", "clearparams", "restartcode", "socket",   "minversion",  "maxversion",
    "startupcache", "splash", "downloadurl", "singleinstance",
};
static_assert(sizeof directiveWordNames / sizeof directiveWordNames[0] ==
                  static_cast<size_t>(directiveWord::unknown),
              "one name per directive word");

inline directiveWord findDirectiveWord(const char* word) {
    for (size_t i = 0; i < static_cast<size_t>(directiveWord::unknown); i++) {
        if (std::strcmp(word, directiveWordNames[i]) == 0)
            return static_cast<directiveWord>(i);
    }
    return directiveWord::unknown;
}

#endif
