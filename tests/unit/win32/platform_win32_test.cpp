// The Windows platform layer against the real (Wine) Win32 calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "base/platform.h"
#include "base/win32/registry.h"
#include "launcher/directives.h"
#include "launcher/platform.h"
#include "testing.h"

namespace {

// Creates, or reuses when it already exists, a named folder under the user temp path.
// GetTempPathA's result ends in a backslash, so the name is appended directly.
std::string tempSubdirectory(const char* name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string directory = std::string(temp) + "tovalin-unit-" + name;
    CreateDirectoryA(directory.c_str(), nullptr);
    return directory;
}

void writeFile(const std::string& path, const std::string& bytes) {
    // CREATE_ALWAYS truncates an existing file, so a test can rewrite the same path for each case.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string readAll(const std::string& path) {
    // Reads through readableFile, so the text is what the launcher itself would read.
    ownedString text(readableFile(path.c_str()).readAll());
    return text.get();
}

// Repeats the shared English fixture locally: the language id and message caches are reset so the
// expected English failure texts match.
class englishTest : public ::testing::Test {
protected:
    void SetUp() override {
        setUserLanguageId(0x09);
        resetMessageCaches();
    }
};

}  // namespace

TEST(win32Conventions, separatorLineEndAndCaseInsensitiveNames) {
    EXPECT_STREQ(listSeparator(), ";");
    EXPECT_STREQ(lineEnd(), "\r\n");
    // nameComparison returns a comparator that ignores case, so the two spellings compare equal.
    EXPECT_EQ(nameComparison()("C:\\Lib\\a.jar", "c:\\lib\\A.JAR"), 0);
}

TEST(win32Paths, relativePathsResolveAgainstTheCurrentDirectory) {
    std::string directory = tempSubdirectory("cwd");
    char saved[MAX_PATH];
    // The working directory is process-wide, so it is saved and restored, and the expectations run
    // only after restoring.
    GetCurrentDirectoryA(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryA(directory.c_str()));
    ownedString current(currentDirectory());
    // A null base resolves against the current directory; the ".." step is collapsed, so climbed
    // is the parent plus z.
    ownedString resolved(resolvePath(nullptr, "y"));
    ownedString climbed(resolvePath(nullptr, "..\\z"));
    SetCurrentDirectoryA(saved);
    EXPECT_EQ(std::string(resolved.get()), std::string(current.get()) + "\\y");
    std::string parent = current.get();
    parent = parent.substr(0, parent.rfind('\\'));
    EXPECT_EQ(std::string(climbed.get()), parent + "\\z");
}

TEST_F(englishTest, readRangeReadsWhatIsThere) {
    std::string path = tempSubdirectory("files") + "\\data.bin";
    writeFile(path, std::string("0123456789"));
    readableFile file(path.c_str());
    EXPECT_EQ(file.size(), 10);
    struct {
        int64_t offset;
        int64_t count;
        const char* expected;
    } cases[] = {{0, 10, "0123456789"}, {2, 3, "234"}, {0, 0, ""}, {8, 5, "89"}, {10, 4, ""},
                 {50, 4, ""}};
    for (const auto& c : cases) {
        int64_t got = -1;
        ownedString bytes(file.readRange(c.offset, c.count, &got));
        EXPECT_STREQ(bytes.get(), c.expected) << c.offset << "+" << c.count;
        EXPECT_EQ(got, static_cast<int64_t>(std::strlen(c.expected)));
    }
}

TEST_F(englishTest, missingFilesThrowUnableToOpen) {
    std::string path = tempSubdirectory("files") + "\\missing.config";
    // Both the constructor and readAll on a temporary report the missing path quoted in the
    // message.
    EXPECT_EQ(thrownBy([&] { readableFile file(path.c_str()); }), "Unable to open '" + path + "'");
    EXPECT_EQ(thrownBy([&] { ownedString t(readableFile(path.c_str()).readAll()); }),
              "Unable to open '" + path + "'");
}

TEST(win32Listing, keepsNamesEndingInTheExtensionWhateverTheirCase) {
    std::string directory = tempSubdirectory("listing");
    for (const char* name : {"a.jar", "B.JAR", ".jar", "jar", "x.jarx", "notes.txt", "c.config"})
        writeFile(directory + "\\" + name, "x");
    CreateDirectoryA((directory + "\\sub.jar").c_str(), nullptr);
    stringArray found;
    // Matching ignores case and needs the name to end in ".jar": ".jar" alone counts, while "jar"
    // and "x.jarx" do not. The directory sub.jar is included in this mode, and results are full
    // paths. A set is used because order is tested separately.
    listFilesWithExtension(found, directory.c_str(), "jar", listedEntries::filesAndDirectories);
    std::set<std::string> names;
    for (int i = 0; i < found.count(); i++)
        names.insert(found[i]);
    std::set<std::string> expected;
    for (const char* name : {"a.jar", "B.JAR", ".jar", "sub.jar"})
        expected.insert(directory + "\\" + name);
    EXPECT_EQ(names, expected);

    stringArray none;
    // A missing directory gives an empty list rather than a failure.
    listFilesWithExtension(none, (directory + "\\no-such-dir").c_str(), "jar",
                           listedEntries::filesAndDirectories);
    EXPECT_EQ(none.count(), 0);
}

// The order NTFS gives: ordinal, letter case ignored by upper-casing, so "_"
// (after "Z") comes after the letters. Subdirectories only when asked for.
TEST(win32Listing, sortsNamesAsNtfsDoesAndLeavesOutDirectoriesWhenAsked) {
    std::string directory = tempSubdirectory("order");
    const char* sorted[] = {"A.jar", "a1.jar", "b.jar", "sub.jar", "Z.jar", "[x.jar", "_x.jar"};
    // Creation order differs from the expected order, so a match shows the listing follows the
    // sorted order. Upper-cased, A.JAR precedes A1.JAR because '.' is below '1', and '[' and '_'
    // follow 'Z' in byte order.
    const char* created[] = {"_x.jar", "b.jar", "[x.jar", "a1.jar", "Z.jar", "A.jar"};
    for (const char* name : created)
        writeFile(directory + "\\" + name, "x");
    CreateDirectoryA((directory + "\\sub.jar").c_str(), nullptr);
    std::vector<std::string> all, files;
    for (const char* name : sorted) {
        all.push_back(directory + "\\" + name);
        // The files-only expectation is the same order without the directory.
        if (std::strcmp(name, "sub.jar") != 0)
            files.push_back(directory + "\\" + name);
    }
    stringArray listed;
    listFilesWithExtension(listed, directory.c_str(), "jar", listedEntries::filesAndDirectories);
    EXPECT_EQ(contents(listed), all);
    stringArray filesOnly;
    listFilesWithExtension(filesOnly, directory.c_str(), "jar", listedEntries::filesOnly);
    EXPECT_EQ(contents(filesOnly), files);
}

// Directive arguments: a UNC path stays as written; a rooted one takes the
// drive of the directive file's directory.
TEST_F(englishTest, directiveArgumentsKeepUncPathsAndTakeTheDriveForRootedOnes) {
    std::string directory = tempSubdirectory("rooted");
    testSettings settings;
    std::string text = "addpath \\\\server\\share\\a.jar\naddpath \\lib\\b.jar\naddpath /lib/c.jar\n"
                       "javapath //server/share/jvm.dll\n";
    // directiveSource takes the config path and its text as heap strings; the path gives the
    // directory from which rooted arguments take their drive.
    directiveSource source(dupString((directory + "\\main.config").c_str()), settings,
                      dupString(text.c_str()));
    source.processDirectives();
    // The drive is the first two characters of the temp folder, such as "C:". Forward slashes in
    // the arguments come back as backslashes, both for the rooted path and for the UNC path.
    std::string drive = directory.substr(0, 2);
    EXPECT_EQ(contents(settings.getClassPath()),
              (std::vector<std::string>{"\\\\server\\share\\a.jar", drive + "\\lib\\b.jar",
                                        drive + "\\lib\\c.jar"}));
    EXPECT_STREQ(settings.getJavaPath(), "\\\\server\\share\\jvm.dll");
}

// A pipe reports no size: it is read to its end all the same.
TEST(win32Files, readAllReadsAPipeToItsEnd) {
    const char* name = "\\\\.\\pipe\\tovalin-unit-directives";
    // The pipe's 4096-byte buffers are far smaller than the roughly 100 KB of text, so the write
    // blocks until the reader drains it. It therefore runs on its own thread while the main thread
    // reads.
    HANDLE server = CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                     4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::string text;
    for (int i = 0; text.size() < 100000; i++)
        text += "addparam " + std::to_string(i) + "\r\n";
    std::thread writer([&] {
        // ConnectNamedPipe waits for the readableFile open below; closing the server handle ends
        // the stream, giving the reader its end of file.
        ConnectNamedPipe(server, nullptr);
        DWORD written = 0;
        WriteFile(server, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        FlushFileBuffers(server);
        CloseHandle(server);
    });
    int64_t count = -1;
    std::string got;
    {
        readableFile file(name);
        ownedString all(file.readAll(&count));
        got.assign(all.get(), static_cast<size_t>(count));
    }
    writer.join();
    EXPECT_EQ(count, static_cast<int64_t>(text.size()));
    EXPECT_TRUE(got == text) << "the bytes read differ from those written";
}

TEST(win32Environment, emptyAndUnsetGiveNothingLongValuesComeWhole) {
    SetEnvironmentVariableA("TOVALIN_UNIT_EMPTY", "");
    SetEnvironmentVariableA("TOVALIN_UNIT_UNSET", nullptr);
    std::string longValue(9000, 'v');
    SetEnvironmentVariableA("TOVALIN_UNIT_LONG", longValue.c_str());
    // An empty value counts as absent, like an unset one. The 9000-character value must come back
    // whole.
    EXPECT_EQ(getEnvironmentValue("TOVALIN_UNIT_EMPTY"), nullptr);
    EXPECT_EQ(getEnvironmentValue("TOVALIN_UNIT_UNSET"), nullptr);
    ownedString value(getEnvironmentValue("TOVALIN_UNIT_LONG"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value.get()), longValue);
}

TEST(win32Environment, namesComeInBlockOrderWithoutDriveEntries) {
    scopedVariable variable("TOVALIN_UNIT_NAME", "1");
    stringArray names;
    listEnvironmentNames(names);
    // The block's own order: each entry's name, drive entries ("=C:=C:\...")
    // left out.
    std::vector<std::string> expected;
    char* block = GetEnvironmentStringsA();
    for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
        const char* equals = std::strchr(entry + 1, '=');
        if (entry[0] != '=' && equals != nullptr)
            expected.push_back(std::string(entry, equals));
    }
    FreeEnvironmentStringsA(block);
    EXPECT_EQ(contents(names), expected);
    // Checks that the scoped variable is present, so the comparison cannot pass on an empty list
    // alone.
    EXPECT_NE(std::find(expected.begin(), expected.end(), "TOVALIN_UNIT_NAME"), expected.end());
}

// The VM reads the UTF-16 environment: the export file holds its characters,
// whatever the ANSI code page ("\u20ac" is byte 0x80 in cp1252, three bytes in
// UTF-8), not the ANSI bytes taken for Latin-1.
TEST(win32Environment, exportenvWritesTheCharactersOfTheAnsiBytes) {
    // The same three characters are written in the active code page. Other code pages are skipped,
    // as no byte string is prepared for them.
    const char* value;
    if (GetACP() == 1252)
        value = "\x80 caf\xe9 \x9c";
    else if (GetACP() == CP_UTF8)
        value = "\xe2\x82\xac caf\xc3\xa9 \xc5\x93";
    else
        GTEST_SKIP() << "code page " << GetACP();
    SetEnvironmentVariableA("TOVALIN_UNIT_EURO", value);
    testSettings settings;
    {
        // The source is destroyed in the inner scope before the variable is removed and the export
        // file read.
        directiveSource source(dupString("C:\\unit.config"), settings, dupString("exportenv"));
        source.processDirectives();
    }
    SetEnvironmentVariableA("TOVALIN_UNIT_EURO", nullptr);
    ASSERT_EQ(settings.getTempFiles().count(), 1);
    std::string text = readAll(settings.getTempFiles()[0]);
    EXPECT_NE(text.find("TOVALIN_UNIT_EURO=\\u20ac caf\\u00e9 \\u0153\r\n"),
              std::string::npos)
        << text;
}

TEST(win32TempFiles, holdTheTextExactlyAndStartWithJEn) {
    std::string text = "A=1\r\nB=\\u00e9\r\n";
    // writeTempFile returns the path of a new file holding the text byte for byte. deleteFile
    // reports false once the file is gone.
    ownedString path(writeTempFile(text.c_str()));
    std::string name = path.get();
    std::string base = name.substr(name.rfind('\\') + 1);
    EXPECT_EQ(base.substr(0, 3), "JEn");
    EXPECT_EQ(readAll(name), text);
    EXPECT_TRUE(deleteFile(name.c_str()));
    EXPECT_FALSE(deleteFile(name.c_str()));
}

// This executable's import slot for CreateFileA, through which the launcher
// code linked into it calls the function.
extern "C" decltype(&CreateFileA) __imp_CreateFileA;

namespace {

// The slot's original value, kept so the replacement can forward to it and the destructor can
// restore it.
decltype(&CreateFileA) realCreateFileA;
// The path the refusal hit, so the test can check that file was removed.
std::string refusedPath;

// Refuses to reopen an existing file, as a virus scanner holding the fresh
// temporary file would make it fail.
HANDLE WINAPI refusingTruncate(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE templateFile) {
    // Only the TRUNCATE_EXISTING reopen is refused; every other disposition passes through to the
    // real function.
    if (disposition == TRUNCATE_EXISTING) {
        refusedPath = name;
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    return realCreateFileA(name, access, share, security, disposition, flags, templateFile);
}

// Puts `replacement` in the import slot for as long as it lives.
class createFileReplaced {
public:
    explicit createFileReplaced(decltype(&CreateFileA) replacement) {
        // The slot is read before it is overwritten, so the object's lifetime bounds the
        // replacement exactly.
        realCreateFileA = __imp_CreateFileA;
        store(replacement);
    }
    ~createFileReplaced() { store(realCreateFileA); }
    createFileReplaced(const createFileReplaced&) = delete;
    createFileReplaced& operator=(const createFileReplaced&) = delete;

private:
    static void store(decltype(&CreateFileA) function) {
        DWORD previous = 0;
        // The slot may lie in a read-only page, so the page is made writable for the store and its
        // previous protection put back.
        VirtualProtect(&__imp_CreateFileA, sizeof function, PAGE_READWRITE, &previous);
        __imp_CreateFileA = function;
        VirtualProtect(&__imp_CreateFileA, sizeof function, previous, &previous);
    }
};

}  // namespace

TEST_F(englishTest, aTemporaryFileThatCannotBeOpenedIsDeleted) {
    refusedPath.clear();
    std::string message;
    {
        // The launcher code's CreateFileA calls go through the refusing function only inside this
        // scope. Afterwards the expectations check the message and that the refused file no longer
        // exists.
        createFileReplaced refusing(refusingTruncate);
        message = thrownBy([] { ownedString path(writeTempFile("A=1\r\n")); });
    }
    EXPECT_EQ(message, "Unable to open temporary file");
    ASSERT_FALSE(refusedPath.empty());
    EXPECT_EQ(GetFileAttributesA(refusedPath.c_str()), INVALID_FILE_ATTRIBUTES) << refusedPath;
}

TEST_F(englishTest, registryErrorsAreThrownAsMessages) {
    registryKey root(createRegistryKey(HKEY_CURRENT_USER, "Software\\TovalinUnitTest"));
    // "Missing" is absent both as a key and as a value, giving the two failure texts.
    EXPECT_EQ(thrownBy([&] { openRegistryKey(root.get(), "Missing"); }), "No such registry key");
    EXPECT_EQ(thrownBy([&] { ownedString v(queryRegistryString(root.get(), "Missing")); }),
              "Cannot locate registry string value");

    // Length 4 stores the REG_SZ text with its terminator.
    RegSetValueExA(root.get(), "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 4);
    // Stored without its NUL: still handed back terminated.
    RegSetValueExA(root.get(), "Bare", 0, REG_BINARY, reinterpret_cast<const BYTE*>("xyz"), 3);
    ownedString text(queryRegistryString(root.get(), "Text"));
    ownedString bare(queryRegistryString(root.get(), "Bare"));
    EXPECT_STREQ(text.get(), "abc");
    EXPECT_STREQ(bare.get(), "xyz");
    // One call creates the intermediate key as well; reopening by the full path from
    // HKEY_CURRENT_USER confirms both levels exist.
    registryKey nested(createRegistryKey(root.get(), "a\\b"));
    registryKey reopened(openRegistryKey(HKEY_CURRENT_USER, "Software\\TovalinUnitTest\\a\\b"));
    EXPECT_NE(reopened.get(), nullptr);
    // RegDeleteKeyA removes only a key without subkeys, so the deepest one goes first.
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\TovalinUnitTest\\a\\b");
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\TovalinUnitTest\\a");
}

TEST(win32Catalogue, frenchTextsUseTheAnsiCodePage) {
    setUserLanguageId(0x0c);
    resetMessageCaches();
    const wchar_t wide[] = L"Impossible de cr\u00e9er une cl\u00e9 de registre";
    char expected[128];
    // The expected French text is converted with CP_ACP, as the catalogue's is, so the check holds
    // under any ANSI code page. The ASCII-only launch-failure text needs no conversion.
    WideCharToMultiByte(CP_ACP, 0, wide, -1, expected, sizeof expected, nullptr, nullptr);
    EXPECT_STREQ(platformMessages()[platformMsg::cannotCreateKey], expected);
    EXPECT_STREQ(platformMessages()[platformMsg::launchFailure], "Echec du lancement");
    // The language setting persists across tests, so it is set back to the id the other tests use.
    setUserLanguageId(0x09);
    resetMessageCaches();
}

// One file under other spellings (letter case, forward slashes, a "." step)
// is the same file, so including it from itself is a cycle; another file in
// the same directory is not.
TEST_F(englishTest, includeCyclesAreFoundWhateverTheSpelling) {
    std::string directory = tempSubdirectory("cycles");
    struct {
        std::string includeLine;
        bool cycle;
    } cases[] = {
        {"include SELF.CONFIG", true},
        {"include ./Self.Config", true},
        {"include " + directory + "/self.config", true},
        {"include other.config", false},
    };
    // other.config holds a harmless directive, so including it succeeds.
    writeFile(directory + "\\other.config", "addparam other\r\n");
    for (const auto& c : cases) {
        // Each case rewrites self.config with a single include line: case changed, a "./" step, or
        // the full path with forward slashes, and lastly a sibling file.
        writeFile(directory + "\\self.config", c.includeLine + "\r\n");
        testSettings settings;
        directiveSource source(dupString((directory + "\\self.config").c_str()), settings);
        // Only the message's ending is matched, as a quoted name comes before it.
        std::string failure = thrownBy([&] { source.processDirectives(); });
        if (c.cycle)
            EXPECT_NE(failure.find("' includes itself"), std::string::npos) << c.includeLine;
        else
            EXPECT_EQ(failure, "(nothing thrown)") << c.includeLine;
    }
}
