/*
 * Tests how directiveSource applies directive text to testSettings. It covers line splitting, word
 * matching, paths resolved against the source's directory, include and includedir with their order
 * and cycle errors, addjars, numbers, version bounds and startupcache. process hands in text as
 * though it were main.config in a scratch directory, and processFile makes the source open a real
 * file. failureOf returns the message processing throws. Within one test every call applies to the
 * same settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/platform.h"
#include "launcher/directives.h"
#include "testing.h"

namespace {

using list = std::vector<std::string>;

class directivesTest : public englishMessagesTest {
protected:
    // Processes `text` as if it were the file main.config of the scratch
    // directory, read into memory.
    void process(const std::string& text) {
        // The name only fixes the directory relative paths resolve against; the text is passed by
        // size, so it needs no NUL and main.config need not exist.
        std::string name = dir.path("main.config");
        directiveSource source(dupString(name.c_str()), settings, dupBytes(text.data(), text.size()));
        source.processDirectives();
    }

    void processFile(const std::string& relative) {
        // Without bytes the source opens the file itself, so a missing file throws.
        directiveSource source(dupString(dir.path(relative).c_str()), settings);
        source.processDirectives();
    }

    std::string failureOf(const std::string& text) {
        return thrownBy([&] { process(text); });
    }

    scratchDirectory dir;
    testSettings settings;
};

}  // namespace

TEST_F(directivesTest, linesSplitOnAnyRunOfCrAndLfAndAreTrimmed) {
    // "\r\r\n\n" counts as one break. The whitespace-only line applies nothing. A leading tab and
    // the spaces after a word are trimmed, and the last line applies without a newline.
    process("vmparam -Da\r\r\n\nvmparam -Db\n  \t \n\tvmparam   -Dc  \t\r\nvmparam -Dd");
    EXPECT_EQ(contents(settings.getVmParams()), (list{"-Da", "-Db", "-Dc", "-Dd"}));
}

TEST_F(directivesTest, emptyTextAndCommentsApplyNothing) {
    process("");
    process("   # vmparam -Dx\n#vmparam -Dy\n");
    EXPECT_EQ(settings.getVmParams().count(), 0);
}

TEST_F(directivesTest, hashInsideALineIsOrdinaryText) {
    // # starts a comment only as a line's first non-blank character.
    process("vmparam -Dcolour=#ff0000 # not a comment");
    EXPECT_EQ(contents(settings.getVmParams()), (list{"-Dcolour=#ff0000 # not a comment"}));
}

TEST_F(directivesTest, theWordEndsAtTheFirstSpaceNotAtATab) {
    // A tab stays in the word, so the whole line is reported; words are matched case-sensitively.
    EXPECT_EQ(failureOf("vmparam\t-Xmx1g"), "Unrecognized directive 'vmparam\t-Xmx1g'");
    EXPECT_EQ(failureOf("Include other.config"), "Unrecognized directive 'Include'");
    EXPECT_EQ(failureOf("frobnicate a b c"), "Unrecognized directive 'frobnicate'");
}

TEST_F(directivesTest, errorsKeepWhatEarlierLinesDid) {
    // Processing stops at the bad line: -Dfirst stays applied and -Dnever is never reached.
    EXPECT_EQ(failureOf("vmparam -Dfirst\nbogus\nvmparam -Dnever"), "Unrecognized directive 'bogus'");
    EXPECT_EQ(contents(settings.getVmParams()), (list{"-Dfirst"}));
}

TEST_F(directivesTest, copiedArgumentsKeepQuotesBackslashesAndSpaces) {
    // Arguments are kept as written, with quotes, backslashes and double spaces; only mainclass
    // changes its argument, turning dots into slashes.
    process("vmparam -Dpath=\"C:\\a b\\\"\naddparam two  words\nmainclass com.example.Main");
    EXPECT_EQ(contents(settings.getVmParams()), (list{"-Dpath=\"C:\\a b\\\""}));
    EXPECT_EQ(contents(settings.getAppParams()), (list{"two  words"}));
    EXPECT_STREQ(settings.getMainClass(), "com/example/Main");
}

TEST_F(directivesTest, resolvedArgumentsJoinTheSourceDirectory) {
    // addpath with no argument resolves to the directory itself, .. steps to its parent, and
    // quotes stay part of a file name.
    process("addpath lib/a.jar\naddpath\naddbootpath ../boot.jar\naddskippath skip.jar\n"
            "javapath jre/jvm.lib\naddpath \"q\".jar");
    ownedString parent(resolvePath(dir.path().c_str(), ".."));
    EXPECT_EQ(contents(settings.getClassPath()),
              (list{dir.path("lib/a.jar"), dir.path(), dir.path("\"q\".jar")}));
    EXPECT_EQ(contents(settings.getBootPath()),
              (list{std::string(parent.get()) + (nativePathStyle() == pathStyle::windows ? "\\" : "/") +
                    "boot.jar"}));
    EXPECT_EQ(contents(settings.getSkipPath()), (list{dir.path("skip.jar")}));
    EXPECT_EQ(std::string(settings.getJavaPath()), dir.path("jre/jvm.lib"));
}

TEST_F(directivesTest, numbersReadLikeTheCLibrary) {
    struct {
        const char* text;
        int value;
    } cases[] = {{"3", 3}, {"  42xyz", 42}, {"-7", -7}, {"+8", 8}, {"abc", 0}, {"", 0},
                 {"08080", 8080}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    // Leading blanks and a sign are read, and digits stop at the first other character. No digits
    // give 0, and a leading zero is not octal. Values beyond int clamp to 2147483647 or
    // -2147483648.
    for (const auto& c : cases)
        EXPECT_EQ(readDecimal(c.text), c.value) << c.text;

    // An unreadable number becomes 0 without an error. socket also adds a -Dtovalin.socket
    // parameter holding its argument as written, leading zero included.
    process("restartcode three\nsocket 08080");
    EXPECT_EQ(settings.getRestartCode(), 0);
    EXPECT_EQ(settings.getSocketPort(), 8080);
    EXPECT_EQ(contents(settings.getVmParams()), (list{"-Dtovalin.socket=08080"}));
}

TEST_F(directivesTest, clearparamsRemovesCommandLineArgumentsToo) {
    // A parameter added before processing, as from the command line, is removed by clearparams
    // too.
    settings.addAppParam(dupString("from-command-line"));
    process("addparam before\nclearparams\naddparam only");
    EXPECT_EQ(contents(settings.getAppParams()), (list{"only"}));
}

TEST_F(directivesTest, includedSourcesApplyAtTheirLineAndResolveAgainstTheirOwnDirectory) {
    dir.write("conf/inner.config", "mainclass inner.Main\naddpath lib.jar\n");
    // The include applies at its line, so the later outer mainclass wins. inner's lib.jar resolves
    // to conf/lib.jar and comes first.
    dir.write("main.config", "include conf/inner.config\naddpath lib.jar\nmainclass outer.Main\n");
    processFile("main.config");
    EXPECT_STREQ(settings.getMainClass(), "outer/Main");
    EXPECT_EQ(contents(settings.getClassPath()),
              (list{dir.path("conf/lib.jar"), dir.path("lib.jar")}));
}

TEST_F(directivesTest, includedirProcessesEveryConfigFileAndSkipsMissingDirectories) {
    // Only names ending in .config, in any case, are processed. readme.txt and the file named just
    // config hold a line that would throw if read, and a missing directory is skipped.
    dir.write("parts/one.config", "addparam one\n");
    dir.write("parts/TWO.CONFIG", "addparam two\n");
    dir.write("parts/readme.txt", "bogus\n");
    dir.write("parts/config", "bogus\n");
    process("includedir parts\nincludedir no-such-directory");
    std::vector<std::string> got = contents(settings.getAppParams());
    EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()),
              (std::multiset<std::string>{"one", "two"}));
}

TEST_F(directivesTest, includedirTakesFilesOnly) {
    // A directory named like a config file is neither processed nor entered.
    dir.makeDirectory("parts/nested.config");
    dir.write("parts/nested.config/inner.config", "addparam inner\n");
    dir.write("parts/real.config", "addparam real\n");
    process("includedir parts");
    EXPECT_EQ(contents(settings.getAppParams()), (list{"real"}));
}

// Which included "mainclass" wins and which jar comes first follow the names,
// never the order in which the file system happens to keep them.
TEST_F(directivesTest, directoriesAreTakenInTheOrderOfTheirNames) {
    // Lower-case letters and digits sort alike on every platform. Created in
    // another order than the sorted one, and enough of them that a hash order
    // or the order of creation would show.
    std::vector<std::string> names;
    // The letter steps by 7 modulo 26, so i = 0 to 4 give a0, h1, o2, v3 and c4. Creation order
    // differs from sorted order, and the number keeps the 40 names distinct.
    for (int i = 0; i < 40; i++)
        names.push_back(std::string(1, static_cast<char>('a' + (i * 7) % 26)) + std::to_string(i));
    for (const std::string& name : names) {
        dir.write("conf/" + name + ".config", "addparam " + name + "\nmainclass m." + name + "\n");
        dir.write("lib/" + name + ".jar", "x");
    }
    process("includedir conf\naddjars lib");
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    list jars;
    for (const std::string& name : sorted)
        jars.push_back(dir.path("lib/" + name + ".jar"));
    EXPECT_EQ(contents(settings.getAppParams()), sorted);
    // Later included files override earlier ones, so the mainclass left is the last name in sorted
    // order.
    EXPECT_EQ(std::string(settings.getMainClass()), "m/" + sorted.back());
    EXPECT_EQ(contents(settings.getClassPath()), jars);
}

TEST_F(directivesTest, unreadableSourcesNameThePath) {
    EXPECT_EQ(failureOf("include missing.config"),
              "Unable to open '" + dir.path("missing.config") + "'");
    // With no argument include resolves to the directory itself, which cannot be opened as a file.
    EXPECT_EQ(failureOf("include"), "Unable to open '" + dir.path() + "'");
    EXPECT_EQ(thrownBy([&] { processFile("absent.config"); }),
              "Unable to open '" + dir.path("absent.config") + "'");
}

TEST_F(directivesTest, includeCyclesAreReportedWithTheFileName) {
    dir.write("self.config", "include self.config\n");
    EXPECT_EQ(thrownBy([&] { processFile("self.config"); }),
              "Directive file '" + dir.path("self.config") + "' includes itself");
    dir.write("a.config", "include sub/b.config\n");
    dir.write("sub/b.config", "include ../a.config\n");
    // The message names a.config by its resolved path, not as sub/../a.config.
    EXPECT_EQ(thrownBy([&] { processFile("a.config"); }),
              "Directive file '" + dir.path("a.config") + "' includes itself");
    // includedir . lists x.config in its own directory, a cycle of one file.
    dir.write("loop/x.config", "includedir .\n");
    EXPECT_EQ(thrownBy([&] { processFile("loop/x.config"); }),
              "Directive file '" + dir.path("loop/x.config") + "' includes itself");
}

TEST_F(directivesTest, aFileIncludedTwiceWithoutACycleIsLegal) {
    // Only a file still being processed counts as a cycle, so common.config, included twice in
    // sequence, applies twice.
    dir.write("common.config", "addparam common\n");
    dir.write("first.config", "include common.config\n");
    dir.write("main.config", "include first.config\ninclude common.config\n");
    processFile("main.config");
    EXPECT_EQ(contents(settings.getAppParams()), (list{"common", "common"}));
}

TEST_F(directivesTest, aNulByteEndsTheDirectives) {
    // (not "nul.config": NUL is a device name on Windows)
    dir.write("stops.config", std::string("addparam kept\n\0addparam lost\n", 29));
    // The file was written with an explicit length of 29: 14 bytes, the NUL, then 14 more, so the
    // line after the NUL is on disk but never applied.
    processFile("stops.config");
    EXPECT_EQ(contents(settings.getAppParams()), (list{"kept"}));
}

TEST_F(directivesTest, addjarsListsJarFilesWhateverTheirCase) {
    dir.write("lib/a.jar", "x");
    dir.write("lib/B.JAR", "x");
    dir.write("lib/notes.txt", "x");
    dir.write("lib/jar", "x");
    // A directory named classes.jar is listed like a jar file, unlike includedir's files-only
    // rule; a file named just jar is not listed.
    dir.makeDirectory("lib/classes.jar");
    dir.write("boot/z.jar", "x");
    process("addjars lib\naddbootjars boot\naddjars missing");
    std::vector<std::string> jars = contents(settings.getClassPath());
    EXPECT_EQ(std::set<std::string>(jars.begin(), jars.end()),
              (std::set<std::string>{dir.path("lib/a.jar"), dir.path("lib/B.JAR"),
                                     dir.path("lib/classes.jar")}));
    EXPECT_EQ(contents(settings.getBootPath()), (list{dir.path("boot/z.jar")}));
}

TEST_F(directivesTest, versionBoundsTakeFeatureVersionsAndOneDotX) {
    const struct {
        const char* text;
        int minimum, maximum;
    } cases[] = {
        {"minversion 17", 17, 0},
        {"maxversion 21", 0, 21},
        {"minversion 1.8\nmaxversion 11", 8, 11},
        {"minversion 11\nminversion 17", 17, 0},
    };
    for (const auto& c : cases) {
        // Fresh settings per case keep bounds from one case out of the next; a bound no line sets
        // reads 0, and "1.8" reads as 8.
        testSettings fresh;
        directiveSource source(dupString(dir.path("main.config").c_str()), fresh,
                          dupString(c.text));
        source.processDirectives();
        EXPECT_EQ(fresh.getMinVersion(), c.minimum) << c.text;
        EXPECT_EQ(fresh.getMaxVersion(), c.maximum) << c.text;
    }
    for (const char* bad : {"minversion", "minversion x", "maxversion 17.0.2", "minversion 0",
                            "maxversion 1.", "minversion -8"}) {
        // The message quotes the text after the first space, or nothing for a bare minversion.
        std::string argument = std::strchr(bad, ' ') != nullptr ? std::strchr(bad, ' ') + 1 : "";
        EXPECT_EQ(failureOf(bad), "Invalid Java version '" + argument + "'") << bad;
    }
}

TEST_F(directivesTest, startupCacheIsOffUnlessTurnedOnAndTakesOnlyOnOrOff) {
    const struct {
        const char* text;
        bool on;
    } cases[] = {
        {"", false},
        {"startupcache on", true},
        {"startupcache off", false},
        {"startupcache on\nstartupcache off", false},
        {"startupcache off\nstartupcache on", true},
    };
    for (const auto& c : cases) {
        testSettings fresh;
        directiveSource source(dupString(dir.path("main.config").c_str()), fresh, dupString(c.text));
        source.processDirectives();
        EXPECT_EQ(fresh.getStartupCache(), c.on) << c.text;
    }
    // Only the exact lowercase words on and off are accepted; any extra word makes the whole
    // argument invalid.
    for (const char* bad : {"startupcache", "startupcache ON", "startupcache yes",
                            "startupcache on off", "startupcache 1"}) {
        std::string argument = std::strchr(bad, ' ') != nullptr ? std::strchr(bad, ' ') + 1 : "";
        EXPECT_EQ(failureOf(bad), "Invalid startupcache value '" + argument + "' (expected on or off)")
            << bad;
    }
    // The earlier lines stay applied.
    EXPECT_EQ(failureOf("startupcache on\nstartupcache maybe"),
              "Invalid startupcache value 'maybe' (expected on or off)");
    // The fixture's settings end on: the line before the bad one stays applied.
    EXPECT_TRUE(settings.getStartupCache());
}
