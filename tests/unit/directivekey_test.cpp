/*
 * Checks that each directive word's cacheKeyRole matches what the word does to the settings the
 * startup cache key reads. keyedOf copies those settings into a keyedSettings and keeps only the
 * VM parameters that optionShapesArchive accepts. The test compares a snapshot taken before one
 * sample line with one taken after it. Words whose role is source are skipped.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "launcher/directives.h"
#include "launcher/directivewords.h"
#include "testing.h"
#include "vm/startupcache.h"

namespace {

// What the startup cache's key reads of the settings.
struct keyedSettings {
    std::vector<std::string> classPath, bootPath, shapingOptions;
    std::string javaPath;
    int minVersion = 0, maxVersion = 0;

    bool operator==(const keyedSettings& other) const {
        return classPath == other.classPath && bootPath == other.bootPath &&
               shapingOptions == other.shapingOptions && javaPath == other.javaPath &&
               minVersion == other.minVersion && maxVersion == other.maxVersion;
    }
};

keyedSettings keyedOf(const launchSettings& settings) {
    keyedSettings keyed;
    keyed.classPath = contents(settings.getClassPath());
    keyed.bootPath = contents(settings.getBootPath());
    for (int i = 0; i < settings.getVmParams().count(); i++) {
        if (optionShapesArchive(settings.getVmParams()[i]))
            keyed.shapingOptions.push_back(settings.getVmParams()[i]);
    }
    // A null java path is read as empty, so unset and empty compare equal.
    keyed.javaPath = settings.getJavaPath() != nullptr ? settings.getJavaPath() : "";
    keyed.minVersion = settings.getMinVersion();
    keyed.maxVersion = settings.getMaxVersion();
    return keyed;
}

}  // namespace

// Every directive word has a line here. One whose role says it reaches the
// key must change what the key reads; one with no role must leave it alone:
// a new word that changes what the VM loads, but is not keyed, fails here.
TEST(directiveKeyRoles, everyWordChangesWhatTheStartupCacheKeyReadsAsItsRoleSays) {
    scratchDirectory dir;
    // lib/a.jar and the empty more.config give the include, includedir and jar-listing samples
    // targets that exist.
    dir.write("lib/a.jar", "jar");
    dir.write("more.config", "");
    const std::map<std::string, std::string> sampleLines = {
        {"include", "include more.config"},
        {"includedir", "includedir lib"},
        {"addpath", "addpath x.jar"},
        {"addjars", "addjars lib"},
        {"addbootpath", "addbootpath x.jar"},
        {"addbootjars", "addbootjars lib"},
        {"addskippath", "addskippath base.jar"},
        {"vmparam", "vmparam -Xmx64m"},
        {"mainclass", "mainclass a.B"},
        {"javapath", "javapath jvm/libjvm.so"},
        {"copyenv", "copyenv HOME"},
        {"exportenv", "exportenv"},
        {"addparam", "addparam x"},
        {"clearparams", "clearparams"},
        {"restartcode", "restartcode 3"},
        {"socket", "socket 4242"},
        {"minversion", "minversion 17"},
        {"maxversion", "maxversion 21"},
        {"startupcache", "startupcache on"},
    };
    for (const directiveWordInfo& word : directiveWords) {
        auto sample = sampleLines.find(word.name);
        // A word with no sample line stops the test, so it cannot pass unchecked.
        ASSERT_NE(sample, sampleLines.end()) << "no sample line for '" << word.name << "'";
        if (word.keyRole == cacheKeyRole::source)
            continue;
        testSettings settings;
        // Each round starts from fresh settings whose class path already holds base.jar, the jar
        // the addskippath sample names.
        std::string base = "addpath base.jar\n";
        std::string name = dir.path("main.config");
        directiveSource(dupString(name.c_str()), settings, dupBytes(base.data(), base.size()))
            .processDirectives();
        keyedSettings before = keyedOf(settings);
        const std::string& line = sample->second;
        directiveSource(dupString(name.c_str()), settings, dupBytes(line.data(), line.size()))
            .processDirectives();
        // A word with role none must leave every keyed field equal; any other role must change at
        // least one.
        bool changed = !(keyedOf(settings) == before);
        EXPECT_EQ(changed, word.keyRole != cacheKeyRole::none) << line;
    }
}
