// Directive processing of any text, as the launcher processes an archive
// comment: the text is the source "fuzz.config" of a fixture directory, so
// include, includedir, addjars and addbootjars find real files, include
// cycles and links among them. Afterwards every path in the settings must be
// full, and every export file gone once the settings are.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/platform.h"
#include "launcher/directives.h"
#include "launcher/pendingtempfiles.h"
#include "support.h"

namespace {

using fuzzSettings = launchSettings;

// Every path a directive names is resolved against the source's directory,
// which is absolute here: no entry may come out relative.
bool allFull(const stringArray& list) {
    for (int i = 0; i < list.count(); i++) {
        if (list[i][0] != '/')
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Export files go to a directory of their own, removed at the end.
    static std::string directory = "/tmp/tovalin-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(directory.data()) != nullptr);
    setenv("TMPDIR", directory.c_str(), 1);
    std::atexit([] { rmdir(directory.c_str()); });
    setUserLanguageId(0x09);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> exportFiles;
    {
        fuzzSettings settings;
        runRefusing([&] {
            directiveSource source(dupString(DIRECTIVE_FIXTURES "/fuzz.config"), settings,
                              dupBytes(reinterpret_cast<const char*>(data), size));
            source.processDirectives();
        });
        FUZZ_CHECK(allFull(settings.getClassPath()));
        FUZZ_CHECK(allFull(settings.getBootPath()));
        FUZZ_CHECK(allFull(settings.getSkipPath()));
        FUZZ_CHECK(settings.getJavaPath() == nullptr || settings.getJavaPath()[0] == '/');
        for (int i = 0; i < settings.getTempFiles().count(); i++) {
            exportFiles.push_back(settings.getTempFiles()[i]);
            FUZZ_CHECK(access(exportFiles.back().c_str(), F_OK) == 0);
        }
        FUZZ_CHECK(pendingTempFiles().count() == settings.getTempFiles().count());
    }
    // The settings deleted their export files. The process-wide list is for
    // the exit hook of a single launch; a fuzzing process empties it itself.
    for (const std::string& path : exportFiles)
        FUZZ_CHECK(access(path.c_str(), F_OK) != 0);
    stringArray& pending = pendingTempFiles();
    while (pending.count() > 0)
        pending.remove(0);
    return 0;
}
