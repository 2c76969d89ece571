/*
 * Table-driven checks of the path helpers under both path styles: joining, list separators, line
 * ends, name comparison, config-file naming, search-path walking, and file-name and parent
 * splitting. Each table test runs every row through one call and streams the row's inputs on
 * mismatch, so a failure names its case. The search-path test drives the walk through a callback
 * that records each candidate and decides when the search stops.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/paths.h"
#include "base/strings.h"
#include "testing.h"

namespace {

// joinPath returns an owned buffer; wrapping it in ownedString frees it once its text is copied
// into the returned std::string.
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

// Slashes become backslashes in relative parts, "." and ".." collapse, a trailing separator and an
// empty path add nothing, and a drive path replaces the base. Worked case: "..\\lib" on "C:\\app"
// drops "app" to give "C:\\lib". A doubled separator survives as two backslashes, and a base
// ending in a separator still gets one added, so "C:\\" with "x" gives "C:\\\\x". ".." stops at
// "C:", and on a bare relative base it leaves "base" unchanged.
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
    // Streaming base and path identifies the failing row, since EXPECT_EQ alone shows only the two
    // results.
    for (const joinCase& c : cases)
        EXPECT_EQ(join(pathStyle::windows, c.base, c.path), c.expected)
            << "base " << c.base << " path " << c.path;
}

// A UNC path is full; a path that starts with one separator takes the drive
// or the share of the base; ".." never climbs above a share.
TEST(joinPathWindows, keepsUncPathsAndRootsOthersOnTheBaseDriveOrShare) {
    // Mixed leading separators such as "\\/server" still count as UNC. A rooted path on a base
    // with neither drive nor share, "base", is returned as "\\x".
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

// Under POSIX a backslash is an ordinary character and "C:x" is relative. Doubled separators
// collapse, unlike the Windows case, yet a leading "//server/share" stays as given. ".." never
// goes above "/".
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

// An 8,000-character result checks that joining is not cut short at any fixed buffer size.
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
    // Windows comparison ignores case, POSIX does not. Neither resolves ".", so
    // "C:\\Lib\\.\\a.jar" differs from "C:\\Lib\\a.jar" in both.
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
    // Windows style drops the last four characters whatever they are: "/opt/tool" gives
    // "/opt/.config" and "abc" gives ".config". POSIX style strips ".exe" in any case and
    // otherwise appends ".config".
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

// An empty entry in a POSIX search path, or an empty path, is visited as "."; on Windows empty
// entries are skipped. Only ";" separates Windows folders, so "/a:/b" is one folder.
TEST(searchPath, visitsEachFolderInTurnUntilOneAnswers) {
    const struct {
        pathStyle style;
        const char* searchPath;
        std::vector<std::string> visited;
    } cases[] = {
        {pathStyle::posix, "/a::/b", {"/a/java", "./java", "/b/java"}},
        {pathStyle::posix, "", {"./java"}},
        {pathStyle::windows, "C:\\a;;C:\\b;", {"C:\\a\\java", "C:\\b\\java"}},
        {pathStyle::windows, "/a:/b", {"/a:/b\\java"}},  // a colon separates nothing
    };
    for (const auto& c : cases) {
        std::vector<std::string> visited;
        // The callback always answers null, so every folder is visited and the overall result is
        // null.
        char* found = searchPathFor(c.style, c.searchPath, "java", [&](const char* candidate) -> char* {
            visited.push_back(candidate);
            return nullptr;
        });
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(visited, c.visited) << c.searchPath;
    }
    int calls = 0;
    // The second candidate answers with a copy, which ends the walk before "/c" and becomes the
    // result that ownedString frees.
    ownedString found(searchPathFor(pathStyle::posix, "/a:/b:/c", "java", [&](const char* candidate) {
        return ++calls == 2 ? dupString(candidate) : nullptr;
    }));
    EXPECT_STREQ(found.get(), "/b/java");
    // A null search path yields null even though this callback would answer for any folder.
    EXPECT_EQ(searchPathFor(pathStyle::posix, nullptr, "java", [](const char*) { return dupString("x"); }),
              nullptr);
}

// parentLength gives the parent's length without its trailing separator: "/opt/app" at 8 gives 4
// ("/opt"), "/opt" gives 0, and no separator gives -1. Windows accepts both separators, and
// fileNameOf also splits after a drive colon.
TEST(pathParts, fileNameAndParentFollowTheStyle) {
    EXPECT_STREQ(fileNameOf(pathStyle::posix, "/opt/app/run"), "run");
    EXPECT_STREQ(fileNameOf(pathStyle::posix, "a\\b"), "a\\b");
    EXPECT_STREQ(fileNameOf(pathStyle::windows, "C:\\app/x\\run.exe"), "run.exe");
    EXPECT_STREQ(fileNameOf(pathStyle::windows, "C:run.exe"), "run.exe");
    EXPECT_STREQ(fileNameOf(pathStyle::posix, "bare"), "bare");
    EXPECT_EQ(parentLength(pathStyle::posix, "/opt/app", 8), 4);
    EXPECT_EQ(parentLength(pathStyle::posix, "/opt/app", 4), 0);
    EXPECT_EQ(parentLength(pathStyle::posix, "a\\b", 3), -1);
    EXPECT_EQ(parentLength(pathStyle::windows, "C:\\a/b\\c", 8), 6);
}
