#include <gtest/gtest.h>

#include <string>

#include "testing.h"
#include "vm/associations.h"

namespace {

struct textCase {
    const char* given;
    const char* expected;
};

}  // namespace

TEST(associationNames, launcherAppNameDropsExeAndOneTrailingW) {
    const textCase cases[] = {
        {"C:\\Apps\\Editor.exe", "Editor"},
        {"C:\\Apps\\EditorW.exe", "Editor"},  // the GUI launcher shares the console's name
        {"C:\\Apps\\Editorw.exe", "Editor"},
        {"C:\\Apps\\EditorWW.exe", "EditorW"},  // only one W goes
        {"C:\\Apps\\Editor.EXE", "Editor"},
        {"C:\\AppsW\\tool.exe", "tool"},  // a W of the folder is not the name's
        {"EditorW.exe", "Editor"},        // no folder at all
        {"C:\\Apps\\W.exe", "W"},         // the name would be empty: the W stays
        {"C:\\Apps\\.exe", ""},
    };
    for (const textCase& c : cases)
        EXPECT_EQ(owned(launcherAppName(c.given)), c.expected) << c.given;
}

TEST(associationNames, launcherAppNameDropsWhatThePlatformTakesForTheSuffix) {
    // Windows cuts the last four characters whatever they are; elsewhere an
    // executable often has no ".exe" and keeps its whole name.
    const struct {
        const char* given;
        const char* windows;
        const char* posix;
    } cases[] = {
        {"/opt/apps/Toolbox", "Too", "Toolbox"},
        {"abc", "", "abc"},
        {"/opt/apps/notes-appW", "notes-", "notes-app"},
        {"/opt/apps/EditorW.exe", "Editor", "Editor"},
        {"/opt/apps/tool.EXE", "tool", "tool"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(owned(launcherAppName(c.given, pathStyle::windows)), c.windows) << c.given;
        EXPECT_EQ(owned(launcherAppName(c.given, pathStyle::posix)), c.posix) << c.given;
    }
}

TEST(associationNames, normaliseExtensionAddsOnlyAMissingDot) {
    const textCase cases[] = {
        {"txt", ".txt"}, {".txt", ".txt"}, {"tar.gz", ".tar.gz"}, {"..x", "..x"}, {"", "."},
    };
    for (const textCase& c : cases)
        EXPECT_EQ(owned(normaliseExtension(c.given)), c.expected) << c.given;
}

TEST(associationNames, progIdIsDdeNameExtensionAndFile) {
    EXPECT_EQ(owned(makeProgId("C:\\Apps\\EditorW.exe", ".txt")), "Editor.txtFile");
    EXPECT_EQ(owned(makeProgId("C:\\Apps\\tovalin.exe", ".tar.gz")), "tovalin.tar.gzFile");
    // The extension keeps its letter case: the check compares the ProgID exactly.
    EXPECT_EQ(owned(makeProgId("C:\\Apps\\Editor.exe", ".TXT")), "Editor.TXTFile");
    EXPECT_EQ(owned(makeProgId("C:\\Apps\\Editor.exe", ".")), "Editor.File");
}
