#include <gtest/gtest.h>

#include <string>

#include "base/paths.h"
#include "base/strings.h"
#include "testing.h"

namespace {

std::string join(pathStyle style, const char* base, const char* path) {
    ownedString result(joinPath(style, base, path));
    return result.get();
}

struct joinCase {
    const char* base;
    const char* path;
    const char* expected;
};

}  // namespace

TEST(joinPathWindows, followsTheLauncherRules) {
    const joinCase cases[] = {
        {"C:\\app", "lib\\x.jar", "C:\\app\\lib\\x.jar"},
        {"C:\\app", "..\\lib", "C:\\lib"},
        {"C:\\app", "./a/../b", "C:\\app\\b"},
        {"C:\\app", "a//b", "C:\\app\\a\\\\b"},
        {"C:\\app", "", "C:\\app"},
        {"C:\\app", "x/", "C:\\app\\x"},
        {"C:\\app", "D:/x/y", "D:\\x\\y"},
        {"C:\\app", "/opt/x", "C:\\opt\\x"},
        {"C:\\app", "C:x", "C:x"},
        {"C:\\app", "../../..", "C:"},
        {"C:\\app", "D:\\x\\..\\y", "D:\\x\\..\\y"},  // full paths are not normalised
        {"C:\\app", "\\\\server\\share", "\\\\server\\share"},
        {"C:\\app", "//server/share", "\\\\server\\share"},
        {"C:\\", "x", "C:\\\\x"},
        {"C:\\app", "\"q\".jar", "C:\\app\\\"q\".jar"},
        {"base", "..", "base"},
        {"C:\\app", ".", "C:\\app"},
        {"C:\\app", "a\\.\\b\\", "C:\\app\\a\\b"},
    };
    for (const joinCase& c : cases)
        EXPECT_EQ(join(pathStyle::windows, c.base, c.path), c.expected)
            << "base " << c.base << " path " << c.path;
}

// A UNC path is full; a path that starts with one separator takes the drive
// or the share of the base; ".." never climbs above a share.
TEST(joinPathWindows, keepsUncPathsAndRootsOthersOnTheBaseDriveOrShare) {
    const joinCase cases[] = {
        {"C:\\app", "\\\\server\\share\\doc.txt", "\\\\server\\share\\doc.txt"},
        {"C:\\app", "\\/server/share/doc.txt", "\\\\server\\share\\doc.txt"},
        {"\\\\server\\share\\app", "\\\\other\\x", "\\\\other\\x"},
        {"C:\\app", "\\dir\\file", "C:\\dir\\file"},
        {"C:\\app", "/dir/file", "C:\\dir\\file"},
        {"C:\\", "\\x", "C:\\x"},
        {"C:\\app", "\\", "C:\\"},
        {"\\\\server\\share\\app", "\\dir\\file", "\\\\server\\share\\dir\\file"},
        {"\\\\server\\share\\app", "/dir/file", "\\\\server\\share\\dir\\file"},
        {"\\\\server\\share", "\\x", "\\\\server\\share\\x"},
        {"\\\\server\\share\\app", "lib\\x.jar", "\\\\server\\share\\app\\lib\\x.jar"},
        {"\\\\server\\share\\app", "..\\x", "\\\\server\\share\\x"},
        {"\\\\server\\share\\app", "..\\..\\..\\x", "\\\\server\\share\\x"},
        {"\\\\server\\share", "..", "\\\\server\\share"},
        {"base", "\\x", "\\x"},
    };
    for (const joinCase& c : cases)
        EXPECT_EQ(join(pathStyle::windows, c.base, c.path), c.expected)
            << "base " << c.base << " path " << c.path;
}

TEST(joinPathPosix, neverClimbsAboveTheRootAndKeepsBackslashes) {
    const joinCase cases[] = {
        {"/app", "lib/x.jar", "/app/lib/x.jar"},
        {"/app", "../lib", "/lib"},
        {"/app", "./a/../b", "/app/b"},
        {"/app", "a//b", "/app/a/b"},
        {"/app", "", "/app"},
        {"/app", "x/", "/app/x"},
        {"/app", "/opt/x", "/opt/x"},
        {"/app", "//server/share", "//server/share"},
        {"/app", "../../..", "/"},
        {"/", "x", "/x"},
        {"/", "..", "/"},
        {"/app", "a\\b", "/app/a\\b"},
        {"/app", "C:x", "/app/C:x"},
    };
    for (const joinCase& c : cases)
        EXPECT_EQ(join(pathStyle::posix, c.base, c.path), c.expected)
            << "base " << c.base << " path " << c.path;
}

TEST(joinPathWindows, longPathsAreJoinedWhole) {
    std::string base = "C:\\" + std::string(5000, 'd');
    std::string component(3000, 'f');
    EXPECT_EQ(join(pathStyle::windows, base.c_str(), component.c_str()), base + "\\" + component);
}

TEST(platformRules, eachStyleHasItsOwnAnswer) {
    EXPECT_STREQ(listSeparator(pathStyle::windows), ";");
    EXPECT_STREQ(listSeparator(pathStyle::posix), ":");
    EXPECT_STREQ(lineEnd(pathStyle::windows), "\r\n");
    EXPECT_STREQ(lineEnd(pathStyle::posix), "\n");
    const struct {
        const char* a;
        const char* b;
        bool windowsEqual;
        bool posixEqual;
    } names[] = {
        {"C:\\Lib\\a.jar", "c:\\lib\\A.JAR", true, false},
        {"/lib/a.jar", "/lib/a.jar", true, true},
        {"/lib/A.jar", "/lib/a.jar", true, false},
        {"C:\\Lib\\.\\a.jar", "C:\\Lib\\a.jar", false, false},
    };
    for (const auto& n : names) {
        EXPECT_EQ(nameComparison(pathStyle::windows)(n.a, n.b) == 0, n.windowsEqual) << n.a;
        EXPECT_EQ(nameComparison(pathStyle::posix)(n.a, n.b) == 0, n.posixEqual) << n.a;
    }
    const struct {
        const char* executable;
        const char* windows;
        const char* posix;
    } configs[] = {
        {"C:\\Apps\\tool.exe", "C:\\Apps\\tool.config", "C:\\Apps\\tool.config"},
        {"/opt/tool", "/opt/.config", "/opt/tool.config"},
        {"/opt/tool.EXE", "/opt/tool.config", "/opt/tool.config"},
        {"abc", ".config", "abc.config"},
    };
    for (const auto& c : configs) {
        EXPECT_EQ(owned(defaultConfigPath(pathStyle::windows, c.executable)), c.windows);
        EXPECT_EQ(owned(defaultConfigPath(pathStyle::posix, c.executable)), c.posix);
    }
}
