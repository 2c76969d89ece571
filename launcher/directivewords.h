// The directive words, the same in every edition: the launcher dispatches on
// them and refuses any other; the pack tool refuses a directives file with
// any other word, since the packed file could not start.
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
    unknown,  // not one of the above
};

// How a directive reaches the startup cache's key (vm/startupcache.cpp),
// which must change with everything that changes what the VM loads. Adding a
// word means choosing its role here; tests/unit/directivekey_test.cpp checks
// each word against the settings the key reads.
enum class cacheKeyRole {
    paths,      // the class path or boot path, keyed entry by entry
    vmOptions,  // the VM options, keyed where they shape the archive
    runtime,    // the runtime chosen, keyed by its home and release file
    source,     // reads further directives, each keyed by its own role
    none,       // changes nothing the VM loads
};

struct directiveWordInfo {
    const char* name;
    cacheKeyRole keyRole;
};

// The words, in the order of directiveWord.
constexpr directiveWordInfo directiveWords[] = {
    {"include", cacheKeyRole::source},
    {"includedir", cacheKeyRole::source},
    {"addpath", cacheKeyRole::paths},
    {"addjars", cacheKeyRole::paths},
    {"addbootpath", cacheKeyRole::paths},
    {"addbootjars", cacheKeyRole::paths},
    {"addskippath", cacheKeyRole::paths},
    {"vmparam", cacheKeyRole::vmOptions},
    {"mainclass", cacheKeyRole::none},  // the archive holds what the class path offers
    {"javapath", cacheKeyRole::runtime},
    {"copyenv", cacheKeyRole::none},
    {"exportenv", cacheKeyRole::none},
    {"addparam", cacheKeyRole::none},
    {"clearparams", cacheKeyRole::none},
    {"restartcode", cacheKeyRole::none},
    {"socket", cacheKeyRole::none},  // a system property only
    {"minversion", cacheKeyRole::runtime},
    {"maxversion", cacheKeyRole::runtime},
    {"startupcache", cacheKeyRole::none},
};
static_assert(sizeof directiveWords / sizeof directiveWords[0] ==
                  static_cast<size_t>(directiveWord::unknown),
              "one entry per directive word");

inline directiveWord findDirectiveWord(const char* word) {
    for (size_t i = 0; i < static_cast<size_t>(directiveWord::unknown); i++) {
        if (std::strcmp(word, directiveWords[i].name) == 0)
            return static_cast<directiveWord>(i);
    }
    return directiveWord::unknown;
}

#endif
