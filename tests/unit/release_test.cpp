/*
 * Tests the helpers that read a Java runtime's release file and its options. They extract
 * JAVA_VERSION, turn it into a feature number, find the runtime home above the JVM library, read
 * the release file from that home, and pick the thread stack size from -Xss and
 * -XX:ThreadStackSize. Most tests are tables of input and expected output, and owned() turns a
 * returned string into text, so a null result compares as "(null)".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/javaversion.h"
#include "base/platform.h"
#include "base/strings.h"
#include "testing.h"
#include "vm/jnivm.h"
#include "vm/release.h"

TEST(releaseFile, javaVersionIsTheQuotedValueOfItsLine) {
    const struct {
        const char* release;
        const char* version;
    } cases[] = {
        {"JAVA_VERSION=\"17.0.9\"\n", "17.0.9"},
        {"IMPLEMENTOR=\"Eclipse Adoptium\"\r\nJAVA_VERSION=\"1.8.0_392\"\r\nOS_NAME=\"Windows\"\r\n",
         "1.8.0_392"},
        {"JAVA_RUNTIME_VERSION=\"25+36\"\nJAVA_VERSION=\"25\"", "25"},
        {"JAVA_VERSION=21", "21"},
        {"IMPLEMENTOR=\"x\"\n", "(null)"},
        {"", "(null)"},
        {" JAVA_VERSION=\"17\"\n", "(null)"},  // only at the start of a line
        {"JAVA_VERSION=\nJAVA_VERSION=\"17\"\n", "17"},
        {"JAVA_VERSION=\r\nJAVA_VERSION=\"\"\r\nJAVA_VERSION=\"17\"\r\n", "17"},
        {"JAVA_VERSION=\"\n", "(null)"},
        {"JAVA_VERSION=\"", "(null)"},
    };
    // The key must start a line, and an unquoted value is taken as it stands. An empty or
    // unterminated quoted value is passed over so that a later line can answer, and CRLF line ends
    // give the same results as LF.
    for (const auto& c : cases)
        EXPECT_EQ(owned(javaVersionOf(c.release)), c.version) << c.release;
}

TEST(releaseFile, featureVersionCountsOneDotXAsX) {
    const struct {
        const char* version;
        int feature;
    } cases[] = {
        {"1.8.0_392", 8}, {"1.8", 8},   {"17.0.9", 17},     {"17.0.10+7", 17}, {"25", 25},
        {"9", 9},         {"1.7.0", 7}, {"zulu-17", 0},    {"", 0},          {"1.", 0},
        {"99999", 99999}, {"123456", 0}, {"1.123456", 0}, {"99999999999999999999", 0},
    };
    // A leading "1." is dropped, so "1.8.0_392" gives 8. A non-numeric start, nothing after "1.",
    // or a number as large as 123456 (alone or after "1.") gives 0, as does the 20-digit value.
    for (const auto& c : cases)
        EXPECT_EQ(featureVersionOf(c.version), c.feature) << c.version;
}

TEST(releaseFile, runtimeHomeIsAboveTheLibraryFolders) {
    const struct {
        pathStyle style;
        const char* library;
        const char* home;
    } cases[] = {
        {pathStyle::posix, "/usr/lib/jvm/jdk-17/lib/server/libjvm.so", "/usr/lib/jvm/jdk-17"},
        {pathStyle::posix, "/opt/jdk8/jre/lib/amd64/server/libjvm.so", "/opt/jdk8/jre"},
        {pathStyle::posix, "/lib/server/libjvm.so", "/"},
        {pathStyle::posix, "/opt/lib/libjvm.so", "(null)"},
        {pathStyle::posix, "libjvm.so", "(null)"},
        {pathStyle::windows, "C:\\Java\\jdk-21\\bin\\server\\jvm.dll", "C:\\Java\\jdk-21"},
        {pathStyle::windows, "C:\\Java\\jre8\\bin\\client\\jvm.dll", "C:\\Java\\jre8"},
        {pathStyle::windows, "C:/Java/jdk8/jre/BIN/Server/jvm.dll", "C:/Java/jdk8/jre"},
        {pathStyle::windows, "\\\\server\\share\\jdk\\bin\\server\\jvm.dll", "\\\\server\\share\\jdk"},
        {pathStyle::windows, "C:\\Java\\jvm.dll", "(null)"},
        {pathStyle::windows, "C:\\Java\\lib\\server\\jvm.dll", "(null)"},
    };
    // On POSIX the library must sit in lib/<folder> below the home, and Java 8's
    // lib/amd64/<folder> also works. On Windows it must sit in bin/<folder>, where either slash is
    // accepted and the bin folder is matched in any case. Any other layout gives null.
    for (const auto& c : cases)
        EXPECT_EQ(owned(runtimeHomeOf(c.style, c.library)), c.home) << c.library;
}

TEST(releaseFile, versionIsReadFromTheHomeOrAboveItsJreFolder) {
    const pathStyle style = nativePathStyle();
    const bool windows = style == pathStyle::windows;
    const std::string library = windows ? "bin/server/jvm.dll" : "lib/server/libjvm.so";
    const std::string java8Library = windows ? "jre/bin/client/jvm.dll" : "jre/lib/amd64/server/libjvm.so";
    scratchDirectory scratch;
    scratch.write("jdk17/" + library, "");
    scratch.write("jdk17/release", "JAVA_VERSION=\"17.0.15\"\n");
    scratch.write("jdk8/" + java8Library, "");
    scratch.write("jdk8/release", "JAVA_VERSION=\"1.8.0_392\"\n");
    scratch.write("bare/" + library, "");
    const struct {
        std::string library;
        int version;
        const char* release;
    } cases[] = {
        {"jdk17/" + library, 17, "jdk17/release"},
        {"jdk8/" + java8Library, 8, "jdk8/release"},
        {"bare/" + library, 0, "bare/release"},
    };
    for (const auto& c : cases) {
        // The pointer starts null, so a call that reports no path compares as "(null)" and fails.
        char* release = nullptr;
        // Each call reports the release path it looked at, even when the file is absent, as for
        // bare, where the version is 0. For jdk8 the release file is found above the jre folder
        // that the library points to.
        EXPECT_EQ(runtimeFeatureVersion(style, scratch.path(c.library).c_str(), &release), c.version)
            << c.library;
        EXPECT_EQ(owned(release), scratch.path(c.release)) << c.library;
    }
}

// -Xss takes a byte count or a k, m or G suffix, while ThreadStackSize counts in kilobytes unless
// a suffix is given, so 2048 gives 2 MiB. The last valid option wins, an invalid option after it
// is ignored, and no valid option gives 0.
TEST(stackSize, theLastXssOrThreadStackSizeOptionWins) {
    const struct {
        std::vector<const char*> options;
        size_t size;
    } cases[] = {
        {{}, 0},
        {{"-Xmx1g"}, 0},
        {{"-Xss512k"}, 512 * 1024},
        {{"-Xss64m"}, 64u << 20},
        {{"-Xss1G"}, 1u << 30},
        {{"-Xss65536"}, 65536},
        {{"-Xss64m", "-Xss2m"}, 2u << 20},
        {{"-XX:ThreadStackSize=2048"}, 2u << 20},
        {{"-Xss64m", "-XX:ThreadStackSize=1m"}, 1u << 20},
        {{"-Xss"}, 0},
        {{"-Xss12q"}, 0},
        {{"-Xss8m", "-Xssbogus"}, 8u << 20},
    };
    for (const auto& c : cases) {
        stringArray options;
        for (const char* option : c.options)
            options.add(dupString(option));
        EXPECT_EQ(requestedStackSize(options), c.size) << (c.options.empty() ? "" : c.options[0]);
    }
}
