/*
 * Tests the launch settings' path lists and parameters. It covers how class, boot and skip path
 * entries displace or refuse each other, -J promotion of application arguments to VM parameters,
 * restart detection, main class naming, path list joining and removal of temporary files.
 * Precedence runs from skip over boot to class: adding to a higher list removes one matching copy
 * from each lower list, and a lower list refuses an entry that a higher list holds. Each test
 * builds its own testSettings, so nothing carries over between tests.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/platform.h"
#include "launcher/settings.h"
#include "testing.h"

namespace {

using list = std::vector<std::string>;

// Entries that differ only in letter case are the same entry where the
// platform compares names that way (Windows), different ones elsewhere.
bool caseInsensitiveNames() {
    // The test asks the platform comparison itself rather than checking for Windows, so its
    // expectations follow whatever rule the build uses.
    return nameComparison()("A", "a") == 0;
}

}  // namespace

TEST(settingsPrecedence, classPathTakesDuplicates) {
    testSettings settings;
    settings.addClassPath(dupString("a.jar"));
    settings.addClassPath(dupString("a.jar"));
    // The class path on its own keeps repeated entries; adding the same name twice stores it
    // twice.
    EXPECT_EQ(contents(settings.getClassPath()), (list{"a.jar", "a.jar"}));
}

TEST(settingsPrecedence, bootPathTakesTheEntryOffTheClassPath) {
    testSettings settings;
    settings.addClassPath(dupString("x/a.jar"));
    settings.addClassPath(dupString("x/a.jar"));
    settings.addBootPath(dupString("x/a.jar"));
    EXPECT_EQ(contents(settings.getClassPath()), (list{"x/a.jar"}));  // only the first goes
    EXPECT_EQ(contents(settings.getBootPath()), (list{"x/a.jar"}));
}

TEST(settingsPrecedence, classPathRefusesBootAndSkipEntries) {
    testSettings settings;
    settings.addBootPath(dupString("b.jar"));
    settings.addClassPath(dupString("b.jar"));
    settings.addSkipPath(dupString("s.jar"));
    settings.addClassPath(dupString("s.jar"));
    // Before the boot path below, which would remove it anyway.
    EXPECT_EQ(contents(settings.getClassPath()), list{});
    settings.addBootPath(dupString("s.jar"));
    EXPECT_EQ(contents(settings.getClassPath()), list{});
    EXPECT_EQ(contents(settings.getBootPath()), (list{"b.jar"}));
    EXPECT_EQ(contents(settings.getSkipPath()), (list{"s.jar"}));
}

TEST(settingsPrecedence, skipPathRemovesFromBothAndAlwaysAdds) {
    testSettings settings;
    settings.addClassPath(dupString("c.jar"));
    settings.addBootPath(dupString("d.jar"));
    settings.addSkipPath(dupString("c.jar"));
    settings.addSkipPath(dupString("d.jar"));
    // The skip path accepts every add, duplicates included, while each skip add removes at most
    // one copy from the class and boot paths.
    settings.addSkipPath(dupString("d.jar"));
    EXPECT_EQ(contents(settings.getClassPath()), list{});
    EXPECT_EQ(contents(settings.getBootPath()), list{});
    EXPECT_EQ(contents(settings.getSkipPath()), (list{"c.jar", "d.jar", "d.jar"}));
}

TEST(settingsPrecedence, bootPathRefusedBySkipStillRemovesFromClassPath) {
    testSettings settings;
    settings.addClassPath(dupString("e.jar"));
    settings.addClassPath(dupString("e.jar"));
    settings.addSkipPath(dupString("e.jar"));  // takes the first copy only
    EXPECT_EQ(contents(settings.getClassPath()), (list{"e.jar"}));
    // The boot path refuses e.jar because the skip path holds it, yet the add still removes the
    // class path's remaining copy.
    settings.addBootPath(dupString("e.jar"));
    EXPECT_EQ(contents(settings.getClassPath()), list{});
    EXPECT_EQ(contents(settings.getBootPath()), list{});
}

TEST(settingsPrecedence, namesCompareByThePlatformRule) {
    testSettings settings;
    settings.addClassPath(dupString("C:\\x\\a.jar"));
    settings.addBootPath(dupString("C:\\X\\A.JAR"));
    if (caseInsensitiveNames()) {
        EXPECT_EQ(contents(settings.getClassPath()), list{});
    } else {
        EXPECT_EQ(contents(settings.getClassPath()), (list{"C:\\x\\a.jar"}));
    }
    EXPECT_EQ(contents(settings.getBootPath()), (list{"C:\\X\\A.JAR"}));
    // No normalisation: a path with "." in it is another entry.
    settings.addClassPath(dupString("C:\\X\\.\\A.JAR"));
    // The dotted path matches no boot entry because nothing is normalised, so it adds one entry to
    // what was there: 0+1 where names ignore case, 1+1 elsewhere.
    EXPECT_EQ(settings.getClassPath().count(), caseInsensitiveNames() ? 1 : 2);
}

TEST(promoteVmParams, movesDashJDashArgumentsInOrder) {
    testSettings settings;
    settings.addVmParam(dupString("-Dx=1"));
    // Only arguments that begin with exactly "-J-" are promoted, with the "-J" stripped, so "-J-"
    // alone becomes "-". "-JXmx", the lower-case "-j-Xmx" and a bare "-J" stay application
    // arguments.
    for (const char* argument : {"-J-Xmx512m", "f.txt", "-J-Dk=v", "-J-", "-JXmx", "-j-Xmx", "-J"})
        settings.addAppParam(dupString(argument));
    settings.promoteVmParams();
    // Promoted parameters go after the existing VM parameters in their original order, and the
    // remaining arguments keep their relative order.
    EXPECT_EQ(contents(settings.getVmParams()), (list{"-Dx=1", "-Xmx512m", "-Dk=v", "-"}));
    EXPECT_EQ(contents(settings.getAppParams()), (list{"f.txt", "-JXmx", "-j-Xmx", "-J"}));
}

TEST(promoteVmParams, consecutivePromotionsAreNotSkipped) {
    testSettings settings;
    for (const char* argument : {"-J-a", "-J-b", "-J-c"})
        settings.addAppParam(dupString(argument));
    // Three adjacent promotions check that removing one argument does not make the loop step over
    // the next.
    settings.promoteVmParams();
    EXPECT_EQ(contents(settings.getVmParams()), (list{"-a", "-b", "-c"}));
    EXPECT_EQ(settings.getAppParams().count(), 0);
}

TEST(settingsTest, needsRestartOnlyForTheNonZeroRestartCode) {
    struct {
        int exit;
        int restart;
        bool expected;
    } cases[] = {{0, 0, false}, {5, 5, true}, {5, 0, false}, {-1, -1, true}, {3, 4, false}};
    // A restart is wanted only when the exit code equals the restart code and that code is
    // non-zero, so -1/-1 counts and 0/0 does not.
    for (const auto& c : cases) {
        testSettings settings;
        settings.setExitCode(c.exit);
        settings.setRestartCode(c.restart);
        EXPECT_EQ(settings.needsRestart(), c.expected) << c.exit << "/" << c.restart;
    }
}

TEST(settingsTest, mainClassTakesSlashes) {
    testSettings settings;
    settings.setMainClass(dupString("com.example.Main"));
    // Dots become slashes, and a name that already uses slashes is kept as it is.
    EXPECT_STREQ(settings.getMainClass(), "com/example/Main");
    settings.setMainClass(dupString("org/x/Y"));
    EXPECT_STREQ(settings.getMainClass(), "org/x/Y");
}

TEST(settingsTest, joinPathListUsesTheSeparatorBetweenEntriesOnly) {
    stringArray entries;
    // An empty list joins to an empty string, not to null.
    ownedString none(launchSettings::joinPathList(entries));
    EXPECT_STREQ(none.get(), "");
    entries.add(dupString("a"));
    ownedString one(launchSettings::joinPathList(entries));
    EXPECT_STREQ(one.get(), "a");
    entries.add(dupString("b"));
    entries.add(dupString("c"));
    ownedString three(launchSettings::joinPathList(entries));
    std::string separator = listSeparator();
    EXPECT_EQ(std::string(three.get()), "a" + separator + "b" + separator + "c");
}

TEST(settingsTest, clearAndCopyAppParams) {
    testSettings settings;
    // Clearing an empty list is allowed and leaves it empty.
    settings.clearAppParams();
    settings.addAppParam(dupString("one"));
    settings.addAppParam(dupString("two"));
    // The caller owns the copy, which is separate from the settings, so clearing the settings
    // afterwards leaves it whole.
    std::unique_ptr<stringArray> copy(settings.copyAppParams());
    settings.clearAppParams();
    EXPECT_EQ(settings.getAppParams().count(), 0);
    EXPECT_EQ(contents(*copy), (list{"one", "two"}));
}

TEST(settingsTest, destructorDeletesTheTemporaryFiles) {
    std::string present = ::testing::TempDir() + "settings-temp-present";
    std::string gone = ::testing::TempDir() + "settings-temp-gone";
    std::FILE* file = std::fopen(present.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    {
        testSettings settings;
        // The destructor meets no error for a recorded file that does not exist.
        settings.addTempFile(gone.c_str());  // already gone: no error
        settings.addTempFile(present.c_str());
    }
    // The settings were destroyed at the end of the block and removed the existing file, so
    // reopening it fails.
    EXPECT_EQ(std::fopen(present.c_str(), "r"), nullptr);
}
