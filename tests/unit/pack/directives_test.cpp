/*
 * Tests checkDirectives, which vets a directives text for the launcher. It returns the text
 * unchanged, except that it drops and reports a leading UTF-8 byte order mark. It throws
 * packFailure, naming the line, for a NUL byte or a directive word the launcher does not know.
 * refusalOf runs one text and collects the refusal's line and message for comparison.
 */
#include "tools/pack/directives.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/directivewords.h"

namespace {

using pack::checkDirectives;
using pack::packFailure;

struct refusalCase {
    size_t line = 0;
    std::string message;
};

refusalCase refusalOf(const std::string& text) {
    try {
        checkDirectives(text);
    } catch (const packFailure& error) {
        return {error.line(), error.what()};
    }
    // Reached only when nothing was thrown; the empty result then fails any comparison, since
    // every expected line is 1 or more.
    ADD_FAILURE() << "accepted: " << text;
    return {};
}

}  // namespace

TEST(CheckDirectives, KeepsWhatTheLauncherReadsByteForByte) {
    // Blank lines, comments, CR, CRLF or LF endings, extra blanks, and a byte order mark that is
    // not first all pass through byte for byte.
    for (std::string text : {
             std::string(""),
             std::string("vmparam -Xmx64m\r\naddparam first"),
             std::string("\n\n  # a comment with ünknown words\r\n\t \r"),
             std::string("  vmparam   -Xss2m  \n\tmainclass a.B\t\n"),
             std::string("exportenv\nclearparams \n#\xef\xbb\xbfvmparam\n"),
             std::string("include other.config\rincludedir conf.d\raddjars lib\r"),
         }) {
        pack::checkedDirectives checked = checkDirectives(text);
        EXPECT_EQ(checked.text, text);
        EXPECT_FALSE(checked.droppedByteOrderMark) << text;
    }
}

TEST(CheckDirectives, EveryWordTheLauncherKnowsIsAccepted) {
    std::string text;
    // Builds one line per word in the launcher's own table, so a word added there must also be
    // accepted here.
    for (const directiveWordInfo& word : directiveWords)
        text += std::string(word.name) + " argument\n";
    EXPECT_EQ(checkDirectives(text).text, text);
}

TEST(CheckDirectives, ALeadingByteOrderMarkIsDroppedAndReported) {
    pack::checkedDirectives checked = checkDirectives("\xef\xbb\xbfvmparam -Xmx1g\r\n");
    EXPECT_EQ(checked.text, "vmparam -Xmx1g\r\n");
    EXPECT_TRUE(checked.droppedByteOrderMark);
    // Only at the start: later it is part of a word.
    refusalCase later = refusalOf("vmparam -Xmx1g\n\xef\xbb\xbfvmparam -Xss1m\n");
    // The mark makes the second line's first word unknown, and the message shows its bytes as they
    // are.
    EXPECT_EQ(later.line, 2u);
    EXPECT_EQ(later.message, "unknown directive '\xef\xbb\xbfvmparam'");
}

TEST(CheckDirectives, RefusesWhatTheLauncherCannotUseNamingTheLine) {
    struct {
        std::string text;
        size_t line;
        std::string message;
    } cases[] = {
        {std::string("vmparam -Xmx1g\n\0\nmainclass a.B\n", 31), 2,
         "holds a NUL byte, at which the launcher would stop reading"},
        {std::string("vmparam -Xmx1g\0 \n", 17), 1,
         "holds a NUL byte, at which the launcher would stop reading"},
        {std::string("# only a comment\0", 17), 1,
         "holds a NUL byte, at which the launcher would stop reading"},
        {"vmparm -Xmx1g", 1, "unknown directive 'vmparm'"},
        {"addparam a\r\nVMPARAM -Xmx1g\r\n", 2, "unknown directive 'VMPARAM'"},
        {"addparam a\r\rbogus\r", 3, "unknown directive 'bogus'"},
        {"addparam a\n\r\n\nbogus", 4, "unknown directive 'bogus'"},
        // The word ends at a blank only, as in the launcher.
        {"vmparam\t-Xmx1g\n", 1, "unknown directive 'vmparam\t-Xmx1g'"},
        {"  mainclassx a.B", 1, "unknown directive 'mainclassx'"},
    };
    for (const auto& c : cases) {
        refusalCase refusal = refusalOf(c.text);
        EXPECT_EQ(refusal.line, c.line) << c.text;
        EXPECT_EQ(refusal.message, c.message) << c.text;
    }
}
