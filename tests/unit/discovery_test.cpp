/*
 * Tests runtime discovery with synthetic files in a scratch directory: the bitness of a library
 * read from minimal PE and ELF headers, the ordering of Java version strings, how a runtime is
 * picked from a list of candidates, how a candidate home is searched for its library and checked
 * against version bounds, and the growth of a candidate list. The helpers in the anonymous
 * namespace build the header bytes and candidates that the tests feed in. The tests share no
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/javaversion.h"
#include "base/platform.h"
#include "base/strings.h"
#include "testing.h"
#include "vm/discovery.h"

namespace {

// The first bytes of a PE file whose header says `machine`.
std::string peHeader(unsigned machine) {
    // Builds a 256-byte image: "MZ" at offset 0, then the byte 0x80 at 0x3c, which points to the
    // "PE\0\0" signature at 0x80. The machine value follows at 0x84 in little-endian order, so
    // 0x8664 puts 0x64 at 0x84 and 0x86 at 0x85.
    std::string bytes(0x100, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3c] = static_cast<char>(0x80);
    bytes.replace(0x80, 4, std::string("PE\0\0", 4));
    bytes[0x84] = static_cast<char>(machine & 0xff);
    bytes[0x85] = static_cast<char>(machine >> 8);
    return bytes;
}

// Produces 64 bytes: the four magic bytes, the class byte at offset 4 (1 is expected to read as
// 32-bit, 2 as 64-bit) and 59 zeros.
std::string elfHeader(char elfClass) {
    std::string bytes("\x7f" "ELF", 4);
    bytes += elfClass;
    bytes += std::string(59, '\0');
    return bytes;
}

// The home reuses the version text, or "unknown" when the version is null, so every home is
// non-null while the version stays null. A null passedOver marks the candidate as qualifying.
runtimeCandidate candidate(const char* version, bool userChoice, const char* passedOver = nullptr) {
    runtimeCandidate made;
    made.source.reset(dupString("test"));
    made.home.reset(dupString(version != nullptr ? version : "unknown"));
    made.version.reset(version != nullptr ? dupString(version) : nullptr);
    made.userChoice = userChoice;
    made.passedOver = passedOver;
    return made;
}

}  // namespace

TEST(discovery, libraryBitnessReadsThePeMachineOrTheElfClass) {
    scratchDirectory scratch;
    const struct {
        const char* name;
        std::string bytes;
        int bitness;
    } cases[] = {
        {"x86.dll", peHeader(0x014c), 32},
        {"x64.dll", peHeader(0x8664), 64},
        {"arm64.dll", peHeader(0xaa64), 64},
        {"other.dll", peHeader(0x01c4), 0},
        {"lib32.so", elfHeader(1), 32},
        {"lib64.so", elfHeader(2), 64},
        {"text.dll", "not a library at all", 0},
        {"short.dll", "MZ", 0},
        {"empty.dll", "", 0},
    };
    // Each case gets its own file. Text, a bare "MZ" and an empty file must all give 0, as a
    // missing file does below.
    for (const auto& c : cases) {
        std::string path = scratch.write(c.name, c.bytes);
        EXPECT_EQ(libraryBitness(path.c_str()), c.bitness) << c.name;
    }
    EXPECT_EQ(libraryBitness(scratch.path("missing.dll").c_str()), 0);
}

TEST(discovery, versionsCompareNumberByNumber) {
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"17.0.10", "17.0.9", 1}, {"17.0.9", "17.0.10", -1}, {"21", "17.0.10", 1},
        {"17", "17.0.0", 0},      {"1.8.0_392", "8.0.392", 0}, {"1.8.0_392", "1.8.0_40", 1},
        {"11.0.2", "1.8.0_392", 1}, {"17.0.9+9", "17.0.9", 1},  {"", "", 0},
        {"1.8", "8", 0},            {"1.8", "1.7.0", 1},
    };
    for (const auto& c : cases) {
        int result = compareJavaVersions(c.a, c.b);
        // Only the sign is compared, because the result may have any magnitude. The cases expect
        // the legacy "1." prefix to be dropped ("1.8.0_392" equals "8.0.392"), absent parts to
        // count as zero ("17" equals "17.0.0") and a "+9" build suffix to rank above none.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(discovery, usersChoiceFirstThenTheNewestThenTheEarlierOfEquals) {
    runtimeCandidate candidates[] = {
        candidate("11.0.2", true, "outside minversion/maxversion"),  // JAVA_HOME, passed over
        candidate("17.0.9", false),
        candidate("21.0.1", false),
        candidate("21.0.1", false),
        candidate("25", false, "a 32-bit library"),
        candidate(nullptr, false),
    };
    // Index 0 and index 4 are passed over. Indexes 2 and 3 tie at 21.0.1, so the earlier index, 2,
    // wins over 17.0.9 and the unknown version.
    EXPECT_EQ(chooseCandidate(candidates, 6), 2);
    candidates[0].passedOver = nullptr;  // JAVA_HOME qualifies: it wins though older
    EXPECT_EQ(chooseCandidate(candidates, 6), 0);
    // An unknown version is older than any known one, but better than none.
    EXPECT_EQ(chooseCandidate(candidates + 5, 1), 0);
    // A candidate that is passed over, or no candidates at all, yields -1 rather than an index.
    EXPECT_EQ(chooseCandidate(candidates + 4, 1), -1);
    EXPECT_EQ(chooseCandidate(candidates, 0), -1);
}

TEST(discovery, examineFindsTheFirstLibraryAndAppliesTheBounds) {
    const pathStyle style = nativePathStyle();
    scratchDirectory scratch;
    std::string x64 = peHeader(0x8664), x86 = peHeader(0x014c);
    // The native image matches the launcher's bitness and the other one does not, so jdk21 is
    // expected to be refused for its bitness on either build.
    std::string native = launcherBitness() == 64 ? x64 : x86;
    std::string other = launcherBitness() == 64 ? x86 : x64;
    scratch.write("jdk17/bin/client/jvm.dll", native);
    scratch.write("jdk17/release", "JAVA_VERSION=\"17.0.9\"\n");
    scratch.write("jdk21/bin/server/jvm.dll", other);
    scratch.write("jdk21/release", "JAVA_VERSION=\"21.0.1\"\n");
    scratch.write("bare/bin/server/jvm.dll", native);
    scratch.makeDirectory("empty");
    // Names are tried in this order. jdk17 holds only the client library, so it is found through
    // the second name.
    const char* const names[] = {"bin/server/jvm.dll", "bin/client/jvm.dll"};
    const struct {
        const char* home;
        int minimum, maximum;
        const char* passedOver;
        const char* library;
    } cases[] = {
        {"jdk17", 0, 0, nullptr, "jdk17/bin/client/jvm.dll"},
        {"jdk17", 17, 17, nullptr, "jdk17/bin/client/jvm.dll"},
        {"jdk17", 21, 0, "outside minversion/maxversion", "jdk17/bin/client/jvm.dll"},
        {"jdk17", 0, 11, "outside minversion/maxversion", "jdk17/bin/client/jvm.dll"},
        {"jdk21", 0, 0, launcherBitness() == 64 ? "a 32-bit library" : "a 64-bit library",
         "jdk21/bin/server/jvm.dll"},
        {"bare", 0, 0, nullptr, "bare/bin/server/jvm.dll"},
        {"bare", 8, 0, "version unknown", "bare/bin/server/jvm.dll"},
        {"empty", 0, 0, "no runtime library", nullptr},
    };
    for (const auto& c : cases) {
        runtimeCandidate examined;
        examined.home.reset(dupString(scratch.path(c.home).c_str()));
        versionBounds bounds;
        bounds.minimum = c.minimum;
        bounds.maximum = c.maximum;
        examineCandidate(examined, style, names, 2, bounds);
        // EXPECT_STREQ compares the reasons by content and treats two nulls as equal. The cases
        // show that a bound of 0 means none, that the bounds act on the major version (17 to 17
        // admits 17.0.9), and that a missing release file rejects only when a minimum is set.
        EXPECT_STREQ(examined.passedOver, c.passedOver) << c.home << " " << c.minimum;
        if (c.library == nullptr)
            EXPECT_EQ(examined.library, nullptr);
        else
            EXPECT_EQ(std::string(examined.library.get()), scratch.path(c.library)) << c.home;
    }
}

// Twenty entries are added so the list must grow. Each home and the alternating userChoice flag
// must survive every reallocation.
TEST(discovery, candidateListKeepsItsEntriesAsItGrows) {
    candidateList list;
    for (int i = 0; i < 20; i++)
        list.add(dupString("source"), dupString(std::to_string(i).c_str()), i % 2 == 0);
    ASSERT_EQ(list.count(), 20);
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(std::string(list[i].home.get()), std::to_string(i));
        EXPECT_EQ(list[i].userChoice, i % 2 == 0);
    }
}
