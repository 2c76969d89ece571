#include <gtest/gtest.h>

#include <string>

#include "launcher/platform.h"
#include "vm/associations.h"

namespace {

std::string owned(char* text) {
    std::string copy(text);
    delete[] text;
    return copy;
}

struct textCase {
    const char* given;
    const char* expected;
};

}  // namespace

TEST(associationNames, ddeNameDropsExeAndOneTrailingW) {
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
        EXPECT_EQ(owned(ddeName(c.given)), c.expected) << c.given;
}

TEST(associationNames, ddeNameDropsWhatThePlatformTakesForTheSuffix) {
    // Windows cuts the last four characters whatever they are; elsewhere an
    // executable often has no ".exe" and keeps its whole name.
    std::string toolbox = owned(ddeName("/opt/apps/Toolbox"));
    std::string tiny = owned(ddeName("abc"));
    if (executableStemLength("Toolbox") == 3) {
        EXPECT_EQ(toolbox, "Too");
        EXPECT_EQ(tiny, "");
    } else {
        EXPECT_EQ(toolbox, "Toolbox");
        EXPECT_EQ(tiny, "abc");
        EXPECT_EQ(owned(ddeName("/opt/apps/notes-appW")), "notes-app");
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
