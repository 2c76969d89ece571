/*
 * Unit tests for the startup-cache helpers. They cover which cache mechanism a feature version
 * selects, where the cache folder lies under each path style, and which launch options keep the
 * cache out or shape an archive. They also check how an application stem and a key hash are built,
 * and the file primitives the cache uses: stamps, new-only writes, replacement, held files and
 * bounded reads. Each test calls free functions directly with table-driven cases. Returned heap
 * strings pass through text(), which maps null to "(null)" so a missing result compares as a plain
 * string.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/platform.h"
#include "base/strings.h"
#include "testing.h"
#include "vm/cachefiles.h"
#include "vm/regularfile.h"
#include "vm/release.h"
#include "vm/startupcache.h"

namespace {

// Hands the string from the code under test to an ownedString holder, and turns null into the text
// "(null)" so tables can list a missing result next to real ones.
std::string text(char* owned) {
    ownedString holder(owned);
    return holder != nullptr ? holder.get() : "(null)";
}

}  // namespace

// The table pins each side of both version boundaries: 12 and 13 separate none from
// dynamicArchive, 24 and 25 separate dynamicArchive from aotCache, and 0 and 26 check the ends.
TEST(startupCache, mechanismFollowsTheFeatureVersion) {
    const struct {
        int version;
        cacheMechanism mechanism;
    } cases[] = {
        {0, cacheMechanism::none},         {8, cacheMechanism::none},
        {12, cacheMechanism::none},        {13, cacheMechanism::dynamicArchive},
        {17, cacheMechanism::dynamicArchive}, {24, cacheMechanism::dynamicArchive},
        {25, cacheMechanism::aotCache},    {26, cacheMechanism::aotCache},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cacheMechanismFor(c.version), c.mechanism) << c.version;
}

// Test tuple <LOCALAPPDATA, XDG_CACHE_HOME, HOME, POSIX folder, Windows folder>.
TEST(startupCache, folderFollowsEachPlatformsConvention) {
    // Each row gives the three environment values and the folder expected under each path style,
    // so one row checks both conventions against the same input.
    const struct {
        const char* localAppData;
        const char* xdg;
        const char* home;
        const char* posix;
        const char* windows;
    } cases[] = {
        {"C:\\Users\\ann\\AppData\\Local", nullptr, "/home/ann", "/home/ann/.cache/tovalin",
         "C:\\Users\\ann\\AppData\\Local\\tovalin\\cache"},
        {nullptr, "/var/cache/ann", "/home/ann", "/var/cache/ann/tovalin", "(null)"},
        // A relative XDG_CACHE_HOME is not to be used.
        {nullptr, "cache", "/home/ann", "/home/ann/.cache/tovalin", "(null)"},
        {"", "", "", "(null)", "(null)"},
        {nullptr, nullptr, nullptr, "(null)", "(null)"},
    };
    // By the table, the Windows style uses only localAppData with tovalin\cache appended, so rows
    // without it give null. The POSIX style prefers an absolute XDG_CACHE_HOME, falls back to
    // HOME/.cache/tovalin, and treats empty values like unset ones, as the all-empty row shows.
    for (const auto& c : cases) {
        EXPECT_EQ(text(startupCacheFolder(pathStyle::posix, c.localAppData, c.xdg, c.home)),
                  c.posix);
        EXPECT_EQ(text(startupCacheFolder(pathStyle::windows, c.localAppData, c.xdg, c.home)),
                  c.windows);
    }
}

TEST(startupCache, optionsThatDecideAboutSharingKeepTheCacheOut) {
    const struct {
        const char* option;
        bool deciding;
    } cases[] = {
        {"-Xshare:off", true},
        {"-Xshare:on", true},
        {"-XX:SharedArchiveFile=/a.jsa", true},
        {"-XX:ArchiveClassesAtExit=/a.jsa", true},
        {"-XX:AOTCache=/a.aot", true},
        {"-XX:AOTMode=off", true},
        {"-XX:+AutoCreateSharedArchive", true},
        {"-XX:-UseSharedSpaces", true},
        {"-Xmx64m", false},
        {"-Dshare=-Xshare:off", false},
        {"-XX:+UseSerialGC", false},
    };
    for (const auto& c : cases) {
        // The unrelated -Xss2m goes first in every case, so sharingOption must scan past a
        // non-deciding entry; the -Dshare row shows that text merely containing -Xshare:off inside
        // a property does not count.
        stringArray options;
        options.add(dupString("-Xss2m"));
        options.add(dupString(c.option));
        const char* found = sharingOption(options);
        EXPECT_EQ(found != nullptr, c.deciding) << c.option;
        if (found != nullptr) {
            // The result is compared by text, so it must be the deciding option itself and not the
            // entry before it.
            EXPECT_STREQ(found, c.option);
        }
    }
    // optionShapesArchive is a separate question: by these expectations heap size and agents shape
    // the archive, while the executable-path property and logging do not.
    EXPECT_TRUE(optionShapesArchive("-Xmx64m"));
    EXPECT_TRUE(optionShapesArchive("-javaagent:a.jar"));
    EXPECT_FALSE(optionShapesArchive("-Dtovalin.executable.path=/x"));
    EXPECT_FALSE(optionShapesArchive("-Xlog:class+load"));
}

TEST(startupCache, applicationStemIsAReadableNameAndAHashOfThePath) {
    std::string posix = text(applicationStem(pathStyle::posix, "/opt/My App/run tool"));
    // The last 8 characters are the hash, so dropping them leaves the readable part: the base name
    // with its space turned into an underscore, then a dash. The folder's own space does not
    // appear.
    EXPECT_EQ(posix.substr(0, posix.size() - 8), "run_tool-") << posix;
    std::string windows = text(applicationStem(pathStyle::windows, "C:\\Apps\\Editor.EXE"));
    // The .EXE suffix is dropped even in upper case.
    EXPECT_EQ(windows.substr(0, windows.size() - 8), "Editor-") << windows;
    // Another folder, another application.
    EXPECT_NE(text(applicationStem(pathStyle::posix, "/opt/a/tool")),
              text(applicationStem(pathStyle::posix, "/opt/b/tool")));
    // A 50-character name is cut: the expected 41 characters are 32 readable ones, the dash and
    // the 8-character hash.
    std::string longName = text(applicationStem(pathStyle::posix, ("/" + std::string(50, 'x')).c_str()));
    EXPECT_EQ(longName.size(), 32u + 1 + 8);
}

// addText must delimit its parts; otherwise "ab"+"c" and "a"+"bc" would feed identical bytes and
// collide. Equal sequences must still hash equal.
TEST(startupCache, keyPartsAreDelimited) {
    keyHash first, second, same;
    first.addText("ab");
    first.addText("c");
    second.addText("a");
    second.addText("bc");
    same.addText("ab");
    same.addText("c");
    EXPECT_NE(first.value(), second.value());
    EXPECT_EQ(first.value(), same.value());
    keyHash small, large;
    small.addNumber(1);
    // addNumber must tell 1 from 1<<40, whose low 32 bits are all zero.
    large.addNumber(1LL << 40);
    EXPECT_NE(small.value(), large.value());
}

TEST(startupCache, magicNumbersTellArchivesAndConfigurations) {
    // The four leading bytes differ between the three samples; what follows is filler.
    const char staticArchive[] = "\xa2\xab\x0b\xf0rest";
    const char dynamicArchive[] = "\xa8\xab\x0b\xf0rest";
    const char configuration[] = "\x7c\xa0\xfe\xca rest";
    EXPECT_TRUE(hasArchiveMagic(staticArchive, 8));
    EXPECT_TRUE(hasArchiveMagic(dynamicArchive, 8));
    EXPECT_FALSE(hasArchiveMagic(configuration, 8));
    EXPECT_TRUE(hasConfigurationMagic(configuration, 8));
    EXPECT_FALSE(hasConfigurationMagic(staticArchive, 8));
    EXPECT_FALSE(hasArchiveMagic("garbage!", 8));
    // A file shorter than the magic number is no archive.
    EXPECT_FALSE(hasArchiveMagic(dynamicArchive, 3));
    EXPECT_FALSE(hasArchiveMagic("", 0));
}

TEST(startupCacheFiles, stampsWritesAndRenames) {
    scratchDirectory dir;
    std::string file = dir.write("a.bin", "12345");
    // stampOf gathers existence, kind, size and modification time in one call; a missing path
    // gives exists false rather than an error.
    fileStamp stamp = stampOf(file.c_str());
    EXPECT_TRUE(stamp.exists);
    EXPECT_FALSE(stamp.directory);
    EXPECT_EQ(stamp.size, 5);
    // modified is checked only as an upper bound, which holds whatever the file system's timestamp
    // resolution.
    EXPECT_LE(stamp.modified, currentTime());
    EXPECT_TRUE(stampOf(dir.path().c_str()).directory);
    EXPECT_FALSE(stampOf(dir.path("missing").c_str()).exists);

    // A new file only: an existing one is never overwritten.
    std::string fresh = dir.path("fresh.txt");
    EXPECT_TRUE(writeNewFile(fresh.c_str(), "abc", 3));
    // The second write is refused and leaves the first bytes, which readWholeFile confirms.
    EXPECT_FALSE(writeNewFile(fresh.c_str(), "xyz", 3));
    EXPECT_EQ(readWholeFile(fresh), "abc");
    // A rename replaces the target.
    EXPECT_TRUE(replaceFile(fresh.c_str(), file.c_str()));
    EXPECT_EQ(readWholeFile(file), "abc");
    EXPECT_FALSE(fileExists(fresh));
    EXPECT_FALSE(replaceFile(fresh.c_str(), file.c_str()));

    std::string folder = dir.path("sub");
    // makeFolder succeeds on a folder that already exists, fails where a file has the name, and
    // does not create missing parents.
    EXPECT_TRUE(makeFolder(folder.c_str()));
    EXPECT_TRUE(makeFolder(folder.c_str()));  // already there
    EXPECT_FALSE(makeFolder(file.c_str()));   // a file of that name
    EXPECT_FALSE(makeFolder(dir.path("no/such/parent").c_str()));
}

TEST(startupCacheFiles, processesAreToldRunningOrEnded) {
    EXPECT_TRUE(processRunning(currentProcessId()));
    // The test's own process is surely running; id 0 is expected to report not running.
    EXPECT_FALSE(processRunning(0));
}

TEST(startupCacheFiles, aHeldFileIsSeenHeldUntilReleased) {
    scratchDirectory dir;
    std::string path = dir.path("start.log");
    // createHeldFile creates the file exclusively and returns a handle, or -1. While that handle
    // is open fileIsHeld reports true; after releaseHeldFile it reports false, and the written
    // bytes stay in the file.
    intptr_t held = createHeldFile(path.c_str());
    ASSERT_NE(held, -1);
    EXPECT_EQ(createHeldFile(path.c_str()), -1);  // it exists already
    EXPECT_TRUE(fileIsHeld(path.c_str()));
    EXPECT_TRUE(writeHeldFile(held, "12 34", 5));
    releaseHeldFile(held);
    EXPECT_FALSE(fileIsHeld(path.c_str()));
    EXPECT_EQ(readWholeFile(path), "12 34");
    EXPECT_FALSE(fileIsHeld(dir.path("missing").c_str()));
}

TEST(startupCacheFiles, smallFilesAreReadWholeWithinTheirLimit) {
    scratchDirectory dir;
    std::string file = dir.write("release", "JAVA_VERSION=\"17\"\n");
    // The limit is inclusive: the 18-byte file is read with limit 18 and refused with 17.
    // Directories and missing paths give null.
    EXPECT_EQ(text(readSmallFile(file.c_str(), 18)), "JAVA_VERSION=\"17\"\n");
    EXPECT_EQ(text(readSmallFile(file.c_str(), 17)), "(null)");  // larger than a release file
    EXPECT_EQ(text(readSmallFile(dir.path().c_str(), 4096)), "(null)");
    EXPECT_EQ(text(readSmallFile(dir.path("missing").c_str(), 4096)), "(null)");
    regularFile opened(file.c_str());
    ASSERT_TRUE(opened.isOpen());
    char part[4] = {};
    // read takes an offset then a count: 3 bytes from offset 5 of JAVA_VERSION are "VER".
    EXPECT_EQ(opened.read(5, part, 3), 3);
    EXPECT_EQ(std::string(part, 3), "VER");
    // Opening a directory leaves the object not open rather than throwing.
    EXPECT_FALSE(regularFile(dir.path().c_str()).isOpen());
    EXPECT_TRUE(isRegularFile(file.c_str()));
    EXPECT_FALSE(isRegularFile(dir.path().c_str()));
}
