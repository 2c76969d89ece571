/*
 * Tests the POSIX file-association code: the texts of the shared-mime-info package and the desktop
 * entry, argument quoting, file stems, the XDG data directory, and storing then checking an
 * association on disk. The text builders are tested as pure functions, with refusals observed
 * through the message each one throws. The store fixture points XDG_DATA_HOME at a scratch
 * directory, so storeAssociation writes under it and checkStoredAssociation compares the files it
 * finds with what it would write. The variable and debugOutput helpers change process-wide state
 * for one scope and restore it in their destructors.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "testing.h"
#include "vm/associations.h"
#include "vm/posix/associations.h"

namespace {

// Compared byte for byte with the generated package, so any change in spacing or order fails.
const char notesPackage[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <mime-type type=\"application/x-notes\">\n"
    "    <glob pattern=\"*.notes\"/>\n"
    "  </mime-type>\n"
    "</mime-info>\n";

// Default arguments let a test vary only the content type, executable or icon. The third value is
// the stem of the stored file names, as packagePath and entryPath show.
associationRequest request(const char* contentType, const char* executable = "/opt/notes/notes",
                           const char* icon = "/opt/notes/notes.png") {
    return associationRequest{contentType, ".notes", "not.notesFile", icon,
                              "(unused on POSIX)", executable};
}

// Exec holds the quoted executable followed by "+SHELL %f", and NoDisplay keeps the entry out of
// menus.
const char notesEntry[] =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=notes\n"
    "Exec=\"/opt/notes/notes\" +SHELL %f\n"
    "Icon=/opt/notes/notes.png\n"
    "MimeType=application/x-notes;\n"
    "NoDisplay=true\n";

// Removes only the first occurrence and returns the text unchanged when the line is absent.
std::string withoutLine(std::string text, const std::string& line) {
    size_t at = text.find(line);
    if (at != std::string::npos)
        text.erase(at, line.size());
    return text;
}

// Sets an environment variable for one test and puts the old value back.
class variable {
public:
    // The old value is copied, because the pointer from getenv may not stay valid after the
    // variable is set again.
    variable(const char* n, const char* value) : name(n) {
        const char* old = std::getenv(n);
        // An unset variable must be restored as unset (nullptr), not as an empty value.
        had = old != nullptr;
        if (had)
            saved = old;
        setVariable(n, value);
    }
    ~variable() { setVariable(name, had ? saved.c_str() : nullptr); }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller passes a
    // literal.
    const char* name;
    bool had = false;
    std::string saved;
};

class debugOutput {
public:
    debugOutput() : saved(tracing()) { setTracing(true); }
    ~debugOutput() { setTracing(saved); }

private:
    int saved;
};

// Lists names starting with '.', other than "." and "..", to show that no temporary files remain
// beside the written ones. A directory that cannot be opened gives an empty list.
std::vector<std::string> hiddenFiles(const std::string& directory) {
    std::vector<std::string> found;
    if (DIR* listing = opendir(directory.c_str())) {
        while (dirent* entry = readdir(listing)) {
            std::string name = entry->d_name;
            if (name[0] == '.' && name != "." && name != "..")
                found.push_back(name);
        }
        closedir(listing);
    }
    return found;
}

}  // namespace

TEST(posixAssociationTexts, mimePackageDeclaresTheTypeWithTheExtensionGlob) {
    EXPECT_EQ(owned(mimePackageText("application/x-notes", ".notes")), notesPackage);
    // XML's special characters are escaped in the glob.
    std::string escaped = owned(mimePackageText("text/x-odd", ".a&<>\"'"));
    // Each of XML's five special characters is escaped within the one glob.
    EXPECT_NE(escaped.find("<glob pattern=\"*.a&amp;&lt;&gt;&quot;&apos;\"/>"), std::string::npos)
        << escaped;
}

// A content type needs a non-empty type and subtype with no parameters or quotes. An extension
// needs a leading '.' and more after it, and must not contain '/', glob characters or a newline.
TEST(posixAssociationTexts, mimePackageRefusesWhatNoPackageCanHold) {
    useEnglishMessages();
    struct refusal {
        const char* contentType;
        const char* extension;
        const char* message;
    };
    const refusal refusals[] = {
        {"text", ".a", "Invalid content type 'text'"},
        {"/plain", ".a", "Invalid content type '/plain'"},
        {"text/", ".a", "Invalid content type 'text/'"},
        {"text/plain; charset=utf-8", ".a", "Invalid content type 'text/plain; charset=utf-8'"},
        {"text/pl\"ain", ".a", "Invalid content type 'text/pl\"ain'"},
        {"text/plain", ".", "Invalid extension '.'"},
        {"text/plain", "txt", "Invalid extension 'txt'"},
        {"text/plain", ".a/b", "Invalid extension '.a/b'"},
        {"text/plain", ".a*", "Invalid extension '.a*'"},
        {"text/plain", ".a?", "Invalid extension '.a?'"},
        {"text/plain", ".[ab]", "Invalid extension '.[ab]'"},
        {"text/plain", ".a\nb", "Invalid extension '.a\nb'"},
    };
    for (const refusal& r : refusals) {
        // delete[] frees the text should the call return instead of throwing; thrownBy yields the
        // thrown message.
        EXPECT_EQ(thrownBy([&] { delete[] mimePackageText(r.contentType, r.extension); }),
                  r.message);
    }
}

// A type is found only when the package holds exactly one glob and it matches the extension. A
// second glob, an unfinished element or empty text all give none.
TEST(posixAssociationTexts, declaredContentTypeReadsOnlyOurOwnPackageForTheExtension) {
    EXPECT_EQ(owned(declaredContentType(notesPackage, ".notes")), "application/x-notes");
    EXPECT_EQ(owned(declaredContentType(notesPackage, ".note")), "(null)");
    std::string extraGlob = notesPackage;
    extraGlob.insert(extraGlob.find("  </mime-type>"), "    <glob pattern=\"*.txt\"/>\n");
    EXPECT_EQ(owned(declaredContentType(extraGlob.c_str(), ".notes")), "(null)");
    EXPECT_EQ(owned(declaredContentType("<mime-type type=\"a/b\"", ".notes")), "(null)");
    EXPECT_EQ(owned(declaredContentType("", ".notes")), "(null)");
}

// The argument is wrapped in double quotes, a backslash goes before '"', '$', '`' and '\\', and
// '%' is doubled so no field code appears. A single quote needs nothing.
TEST(posixAssociationTexts, execArgumentsAreQuotedForTheDesktopEntryRules) {
    struct quoting {
        const char* argument;
        const char* quoted;
    };
    const quoting cases[] = {
        {"/opt/app", "\"/opt/app\""},
        {"/opt/My App/run", "\"/opt/My App/run\""},
        {"/opt/\"q\"/run", "\"/opt/\\\"q\\\"/run\""},
        {"/opt/$HOME`x`", "\"/opt/\\$HOME\\`x\\`\""},
        {"/opt/a\\b", "\"/opt/a\\\\b\""},
        {"/opt/100%/%f", "\"/opt/100%%/%%f\""},  // no field code inside the path
        {"/opt/it's", "\"/opt/it's\""},
    };
    for (const quoting& c : cases)
        EXPECT_EQ(owned(quoteExecArgument(c.argument)), c.quoted) << c.argument;
}

// A null content type drops the MimeType line, and an empty icon drops the Icon line as well.
TEST(posixAssociationTexts, desktopEntryRunsTheExecutableWithShellAndTheFile) {
    EXPECT_EQ(owned(desktopEntryText(request("application/x-notes"), "application/x-notes")),
              notesEntry);
    EXPECT_EQ(owned(desktopEntryText(request(nullptr), nullptr)),
              withoutLine(notesEntry, "MimeType=application/x-notes;\n"));
    EXPECT_EQ(owned(desktopEntryText(request(nullptr, "/opt/notes/notes", ""), nullptr)),
              withoutLine(withoutLine(notesEntry, "MimeType=application/x-notes;\n"),
                          "Icon=/opt/notes/notes.png\n"));
}

TEST(posixAssociationTexts, desktopEntryEscapesQuotedPathsTwice) {
    // The string escapes apply before the Exec quoting: a backslash of the
    // path is four in the file, a dollar "\\$", a quote "\\\"".
    std::string entry = owned(
        desktopEntryText(request(nullptr, "/o p/\"x\"/$a\\b\n", " odd\\icon"), nullptr));
    EXPECT_NE(entry.find("\nExec=\"/o p/\\\\\"x\\\\\"/\\\\$a\\\\\\\\b\\n\" +SHELL %f\n"),
              std::string::npos)
        << entry;
    // Name is the part after the last '/'. Its backslash is doubled and its newline written as
    // "\\n", but its '$' is left alone because only Exec needs it escaped.
    EXPECT_NE(entry.find("\nName=$a\\\\b\\n\n"), std::string::npos) << entry;
    // A leading space is written as "\\s" and the backslash is doubled.
    EXPECT_NE(entry.find("\nIcon=\\sodd\\\\icon\n"), std::string::npos) << entry;
}

TEST(posixAssociationTexts, desktopEntryRefusesControlCharacters) {
    useEnglishMessages();
    // The control character is refused in the executable, and a content type with a space is
    // refused by the entry builder as well as by the package builder.
    EXPECT_EQ(thrownBy([] { delete[] desktopEntryText(request(nullptr, "/opt/a\x01"), nullptr); }),
              "Unsupported character in '/opt/a\x01'");
    EXPECT_EQ(thrownBy([] { delete[] desktopEntryText(request(nullptr), "text/x y"); }),
              "Invalid content type 'text/x y'");
}

// Each byte outside letters, digits, '.', '-' and '_' becomes '_', so the two UTF-8 bytes of "é"
// give "__". A leading '.' also becomes '_', which keeps the file from being hidden.
TEST(posixAssociationTexts, fileStemIsAPlainVisibleName) {
    struct stem {
        const char* progId;
        const char* expected;
    };
    const stem cases[] = {
        {"notes.txtFile", "notes.txtFile"},
        {".txtFile", "_txtFile"},  // a launcher name of four characters or less
        {"My App.a bFile", "My_App.a_bFile"},
        {"caf\xc3\xa9.x&File", "caf__.x_File"},
        {"a-b_c.dFile", "a-b_c.dFile"},
    };
    for (const stem& c : cases)
        EXPECT_EQ(owned(associationFileStem(c.progId)), c.expected) << c.progId;
}

// XDG_DATA_HOME is used only when it is non-empty and absolute; otherwise the result is HOME plus
// "/.local/share".
TEST(posixAssociationFiles, dataDirectoryFollowsTheXdgRules) {
    variable home("HOME", "/home/someone");
    {
        variable data("XDG_DATA_HOME", "/data/here");
        EXPECT_EQ(owned(userDataDirectory()), "/data/here");
    }
    for (const char* ignored : {"", "relative/data"}) {
        variable data("XDG_DATA_HOME", ignored);
        EXPECT_EQ(owned(userDataDirectory()), "/home/someone/.local/share") << ignored;
    }
}

// Declaration order matters: dir must exist before data reads its path, and data is destroyed
// first, so the variable is restored before the directory goes.
class posixAssociationStore : public ::testing::Test {
protected:
    scratchDirectory dir;
    variable data{"XDG_DATA_HOME", dir.path("data").c_str()};

    std::string packagePath() { return dir.path("data/mime/packages/not.notesFile.xml"); }
    std::string entryPath() { return dir.path("data/applications/not.notesFile.desktop"); }
};

// The check fails before anything is stored. Afterwards it passes only for the same executable,
// icon and type, or for a null type that defers to the stored one. The entry is written with mode
// 0644.
TEST_F(posixAssociationStore, writtenAssociationIsVerifiedAndNothingElseIs) {
    EXPECT_FALSE(checkStoredAssociation(request("application/x-notes")));
    storeAssociation(request("application/x-notes"));
    EXPECT_EQ(readWholeFile(packagePath()), notesPackage);
    EXPECT_EQ(readWholeFile(entryPath()), notesEntry);
    struct stat status;
    ASSERT_EQ(stat(entryPath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_EQ(hiddenFiles(dir.path("data/mime/packages")), std::vector<std::string>());
    EXPECT_EQ(hiddenFiles(dir.path("data/applications")), std::vector<std::string>());

    EXPECT_TRUE(checkStoredAssociation(request("application/x-notes")));
    EXPECT_TRUE(checkStoredAssociation(request(nullptr)));  // the package's type is the entry's
    EXPECT_FALSE(checkStoredAssociation(request("application/x-other")));
    EXPECT_FALSE(checkStoredAssociation(request("application/x-notes", "/opt/other/notes")));
    EXPECT_FALSE(checkStoredAssociation(request("application/x-notes", "/opt/notes/notes", "x.png")));
}

// Any edit to either file, even one removed newline, fails the check, and storing again rewrites
// the file.
TEST_F(posixAssociationStore, aChangedFileFailsTheCheck) {
    storeAssociation(request("application/x-notes"));
    dir.write("data/applications/not.notesFile.desktop", std::string(notesEntry) + "Terminal=true\n");
    EXPECT_FALSE(checkStoredAssociation(request("application/x-notes")));
    storeAssociation(request("application/x-notes"));
    EXPECT_TRUE(checkStoredAssociation(request("application/x-notes")));
    dir.write("data/mime/packages/not.notesFile.xml", withoutLine(notesPackage, "\n"));
    EXPECT_FALSE(checkStoredAssociation(request("application/x-notes")));
}

// A null type leaves the existing package alone and copies its declared type into the new entry's
// MimeType line.
TEST_F(posixAssociationStore, aNullContentTypeKeepsTheDeclaredType) {
    storeAssociation(request("application/x-notes"));
    storeAssociation(request(nullptr, "/opt/notes2/notes"));
    EXPECT_EQ(readWholeFile(packagePath()), notesPackage);
    EXPECT_NE(readWholeFile(entryPath()).find("MimeType=application/x-notes;\n"),
              std::string::npos);
    EXPECT_TRUE(checkStoredAssociation(request(nullptr, "/opt/notes2/notes")));
    EXPECT_TRUE(checkStoredAssociation(request("application/x-notes", "/opt/notes2/notes")));
}

// With no type, no package is written, so a later check that asks for a type fails.
TEST_F(posixAssociationStore, aNullContentTypeAloneWritesOnlyTheEntry) {
    storeAssociation(request(nullptr));
    EXPECT_FALSE(fileExists(packagePath()));
    EXPECT_EQ(readWholeFile(entryPath()), withoutLine(notesEntry, "MimeType=application/x-notes;\n"));
    EXPECT_TRUE(checkStoredAssociation(request(nullptr)));
    EXPECT_FALSE(checkStoredAssociation(request("application/x-notes")));
}

// Both requests fail validation before any directory is made, so each failure appears only as a
// traced exception and "data" is never created.
TEST_F(posixAssociationStore, aRequestThatCannotBeWrittenWritesNothing) {
    debugOutput debug;
    useEnglishMessages();
    testing::internal::CaptureStdout();
    storeAssociation(request("not a type"));
    storeAssociation(request(nullptr, "/opt/bad\x07name"));
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output,
              "Registering extension '.notes' to '/opt/notes/notes'\n"
              "Exception: Invalid content type 'not a type'\n"
              "Registering extension '.notes' to '/opt/bad\x07name'\n"
              "Exception: Unsupported character in '/opt/bad\x07name'\n");
    EXPECT_FALSE(fileExists(dir.path("data")));
}

// The trace shows the order: the package is written, then the entry, then both databases are
// updated, and the check reads the files back in the same order.
TEST_F(posixAssociationStore, debugLinesTraceTheFilesWrittenAndRead) {
    debugOutput debug;
    useEnglishMessages();
    testing::internal::CaptureStdout();
    storeAssociation(request("application/x-notes"));
    EXPECT_TRUE(checkStoredAssociation(request("application/x-notes")));
    std::string output = testing::internal::GetCapturedStdout();
    std::string expected = "Registering extension '.notes' to '/opt/notes/notes'\n"
                           "writing '" + packagePath() + "'\n" + notesPackage +
                           "writing '" + entryPath() + "'\n" + notesEntry +
                           "running 'update-mime-database " + dir.path("data/mime") + "'\n" +
                           "running 'update-desktop-database " + dir.path("data/applications") +
                           "'\n"
                           "Checking extension '.notes'\n"
                           "reading '" + packagePath() + "': as written\n"
                           "reading '" + entryPath() + "': as written\n";
    EXPECT_EQ(output, expected);
}

// A plain file named "data" makes creating "data/mime" fail with ENOTDIR. The store reports it,
// and the check then finds the package missing and answers false.
TEST_F(posixAssociationStore, anUnusableDataDirectoryIsReportedAndChecksFalse) {
    dir.write("data", "a file where the directory should be");
    debugOutput debug;
    useEnglishMessages();
    testing::internal::CaptureStdout();
    storeAssociation(request("application/x-notes"));
    bool found = checkStoredAssociation(request("application/x-notes"));
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(found);
    EXPECT_NE(output.find("Exception: Unable to create directory '" + dir.path("data/mime") +
                          "': Not a directory\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("reading '" + packagePath() + "': missing\n"), std::string::npos)
        << output;
}
