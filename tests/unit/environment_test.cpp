/*
 * Tests appendEscaped, which writes text in Java properties-file escape form, and the copyenv and
 * exportenv directives. The escaper is run on single-byte, UTF-8 and UTF-16 input, and on a
 * property name or value. The fixture pairs a scratch directory with a testSettings. Its helpers
 * run directive text through a directiveSource named after main.config in that directory, so each
 * test reads its results from the settings' VM parameters and temp files.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/platform.h"
#include "launcher/directives.h"
#include "launcher/pendingtempfiles.h"
#include "launcher/propertyescape.h"
#include "testing.h"

namespace {

std::string escaped(const std::string& text) {
    stringBuffer buffer;
    appendEscaped(buffer, text.c_str());
    ownedString result(buffer.toString());
    return result.get();
}

using list = std::vector<std::string>;

class environmentTest : public ::testing::Test {
protected:
    void process(const std::string& text) { processWith(settings, text); }
    // This lets a test aim directives at other settings than the fixture's, as the exportenv test
    // does with settings it later destroys.
    void processWith(launchSettings& target, const std::string& text) {
        std::string name = dir.path("main.config");
        directiveSource source(dupString(name.c_str()), target, dupString(text.c_str()));
        source.processDirectives();
    }
    scratchDirectory dir;
    testSettings settings;
};

}  // namespace

TEST(appendEscapedTest, usesThePropertiesFileEscapes) {
    struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"plain text = ok: #!", "plain text = ok: #!"},
        {"C:\\dir\\", "C:\\\\dir\\\\"},
        {"line\r\nbreak", "line\\u000d\\u000abreak"},
        {"\t\x1f\x7f", "\\u0009\\u001f\x7f"},
        {"caf\xc3\xa9", "caf\\u00c3\\u00a9"},
        {"\xe9\xff\x80", "\\u00e9\\u00ff\\u0080"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escaped(c.text), c.expected) << c.text;
}

// What a properties-file reader would take for syntax is escaped where it
// would be: anywhere in a name for the separators, first for the rest.
TEST(appendEscapedTest, escapesWhatAReaderWouldTakeForSyntax) {
    // For a name, space, ':' and '=' are escaped wherever they appear, while '#' and '!' are
    // escaped only in first place. For a value, only a leading space is escaped, so "  two" keeps
    // its second space.
    auto escapedAs = [](const std::string& text, propertyPart part) {
        stringBuffer buffer;
        appendEscaped(buffer, text.c_str(), textEncoding::singleByte, part);
        ownedString result(buffer.toString());
        return std::string(result.get());
    };
    struct {
        std::string text;
        propertyPart part;
        std::string expected;
    } cases[] = {
        {"A B:C=D", propertyPart::name, "A\\u0020B\\u003aC\\u003dD"},
        {"#NAME#", propertyPart::name, "\\u0023NAME#"},
        {"!NAME!", propertyPart::name, "\\u0021NAME!"},
        {" NAME", propertyPart::name, "\\u0020NAME"},
        {"C:\\x", propertyPart::name, "C\\u003a\\\\x"},
        {"  two", propertyPart::value, "\\u0020 two"},
        {" ", propertyPart::value, "\\u0020"},
        {"=:#! a b ", propertyPart::value, "=:#! a b "},
        {"", propertyPart::name, ""},
        {"", propertyPart::value, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapedAs(c.text, c.part), c.expected) << c.text;
}

TEST(appendEscapedTest, readsUtf8TextAsCharacters) {
    auto utf8 = [](const std::string& text) {
        stringBuffer buffer;
        appendEscaped(buffer, text.c_str(), textEncoding::utf8);
        ownedString result(buffer.toString());
        return std::string(result.get());
    };
    struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"caf\xc3\xa9", "caf\\u00e9"},
        {"\xe2\x82\xac 5", "\\u20ac 5"},                      // three bytes
        {"\xf0\x9f\x98\x80", "\\ud83d\\ude00"},              // beyond U+FFFF: a surrogate pair
        {"a\\b\r\n", "a\\\\b\\u000d\\u000a"},
        {"\xe9t\xe9", "\\u00e9t\\u00e9"},                    // stray bytes stay bytes
        {"\xc0\xaf", "\\u00c0\\u00af"},                      // overlong "/"
        {"\xed\xa0\x80", "\\u00ed\\u00a0\\u0080"},          // an encoded surrogate
        {"\xe2\x82", "\\u00e2\\u0082"},                      // cut short by the end
        {"\xf4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},  // beyond U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8(c.text), c.expected) << c.text;
}

// UTF-16 text (the Windows environment as the VM reads it): each code unit
// from 128 as its own escape, the rest as for bytes.
TEST(appendEscapedTest, writesEachUtf16CodeUnit) {
    auto escapedAs = [](const std::u16string& text, propertyPart part) {
        stringBuffer buffer;
        // The UTF-16 overload takes no encoding argument. Surrogates already present are written
        // unit by unit.
        appendEscaped(buffer, text.c_str(), part);
        ownedString result(buffer.toString());
        return std::string(result.get());
    };
    struct {
        std::u16string text;
        propertyPart part;
        std::string expected;
    } cases[] = {
        {u"\u20ac 5", propertyPart::value, "\\u20ac 5"},
        {u"caf\u00e9 \u0080\u00ff", propertyPart::value, "caf\\u00e9 \\u0080\\u00ff"},
        {u"\u65e5\u672c", propertyPart::value, "\\u65e5\\u672c"},
        {u"\U0001F600", propertyPart::value, "\\ud83d\\ude00"},
        {u"C:\\dir\r\n\t\x7f", propertyPart::value, "C:\\\\dir\\u000d\\u000a\\u0009\x7f"},
        {u"  =:#!", propertyPart::value, "\\u0020 =:#!"},
        {u"#A B:C=\u00e9", propertyPart::name, "\\u0023A\\u0020B\\u003aC\\u003d\\u00e9"},
        {u"", propertyPart::name, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapedAs(c.text, c.part), c.expected) << c.expected;
}

// Only one parameter is expected, so an empty variable, an unset variable and a bare copyenv must
// each add nothing. The value is kept verbatim (quotes, backslash and '=' included), and the name
// keeps its case after the tovalin.copyenv. prefix.
TEST_F(environmentTest, copyenvCopiesTheValueUnchangedUnderTheNameAsWritten) {
    setVariable("TOVALIN_COPY", "a b \"q\" C:\\x=y");
    setVariable("TOVALIN_EMPTY", "");
    setVariable("TOVALIN_UNSET", nullptr);
    process("copyenv TOVALIN_COPY\ncopyenv TOVALIN_EMPTY\ncopyenv TOVALIN_UNSET\ncopyenv");
    EXPECT_EQ(contents(settings.getVmParams()),
              (list{"-Dtovalin.copyenv.TOVALIN_COPY=a b \"q\" C:\\x=y"}));
}

// exportenv runs twice, the second time with an argument that must be ignored. Each run must write
// its own file and record it both in the settings and in the process-wide pending list, leaving
// out the empty variable.
TEST_F(environmentTest, exportenvWritesEveryVariableEscapedAndRegistersTheFileTwice) {
    setVariable("TOVALIN_EXPORT", "C:\\dir\r\nsecond \xe9");
    setVariable("TOVALIN_EXPORT_EMPTY", "");
    // The pending list is process-wide and may already hold files from earlier tests, so only the
    // increase is checked.
    int pendingBefore = pendingTempFiles().count();
    std::unique_ptr<testSettings> exported(new testSettings());
    processWith(*exported, "exportenv\nexportenv ignored argument");

    ASSERT_EQ(exported->getVmParams().count(), 2);
    ASSERT_EQ(exported->getTempFiles().count(), 2);
    ASSERT_EQ(pendingTempFiles().count(), pendingBefore + 2);
    std::string prefix = "-Dtovalin.exportenv=";
    // The exported file must use the platform line terminator, which lineEnd returns.
    std::string end = lineEnd();
    for (int i = 0; i < 2; i++) {
        std::string option = exported->getVmParams()[i];
        // An rfind at position 0 returning 0 means the option starts with the prefix.
        ASSERT_EQ(option.rfind(prefix, 0), 0u) << option;
        std::string path = option.substr(prefix.size());
        EXPECT_EQ(path, exported->getTempFiles()[i]);
        EXPECT_EQ(path, pendingTempFiles()[pendingBefore + i]);
        std::string text = readWholeFile(path);
        std::string line = "TOVALIN_EXPORT=C:\\\\dir\\u000d\\u000asecond \\u00e9" + end;
        EXPECT_NE(text.find(line), std::string::npos) << text;
        EXPECT_EQ(text.find("TOVALIN_EXPORT_EMPTY"), std::string::npos);
        // One variable per line, each line NAME=VALUE with a non-empty name.
        for (size_t start = 0; start < text.size();) {
            size_t stop = text.find(end, start);
            // Every line, the last included, must end with the terminator, or the scan fails here.
            ASSERT_NE(stop, std::string::npos) << "unterminated last line";
            std::string entry = text.substr(start, stop - start);
            size_t equals = entry.find('=');
            EXPECT_TRUE(equals != std::string::npos && equals > 0) << entry;
            start = stop + end.size();
        }
    }
    std::string first = exported->getTempFiles()[0];
    std::string second = exported->getTempFiles()[1];
    EXPECT_NE(first, second);
    // Destroying the settings is expected to delete both exported files.
    exported.reset();
    EXPECT_FALSE(fileExists(first));
    EXPECT_FALSE(fileExists(second));
}
