/*
 * Tests splitting and joining of command lines. split runs splitCommandLine into a stringArray and
 * copies it out as strings. The join test feeds joinCommandLine's output back through split, so
 * the two must agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/cmdline.h"

namespace {

std::vector<std::string> split(const char* line) {
    stringArray arguments;
    splitCommandLine(line, arguments);
    std::vector<std::string> out;
    for (int i = 0; i < arguments.count(); i++)
        out.push_back(arguments[i]);
    return out;
}

using args = std::vector<std::string>;

}  // namespace

TEST(splitCommandLine, followsTheLauncherRules) {
    // Spaces and tabs separate arguments, and a quote toggles a stretch in which they do not.
    // Quoted and bare parts join into one argument, and "" makes an empty one. Backslashes stay
    // literal even before a quote, so a quote after a backslash still opens or closes a stretch.
    // An unclosed stretch runs to the end.
    struct {
        const char* line;
        args expected;
    } cases[] = {
        {"tool.exe a b", {"tool.exe", "a", "b"}},
        {"  tool.exe\t a\t\tb  ", {"tool.exe", "a", "b"}},
        {"tool.exe \"a b\" c", {"tool.exe", "a b", "c"}},
        {"tool.exe a\"b c\"d", {"tool.exe", "ab cd"}},
        {"tool.exe \"\" x", {"tool.exe", "", "x"}},
        {"tool.exe \"\"", {"tool.exe", ""}},
        {"tool.exe C:\\dir\\ \"C:\\My Docs\\\" end", {"tool.exe", "C:\\dir\\", "C:\\My Docs\\", "end"}},
        {"tool.exe \\\"a b\\\"", {"tool.exe", "\\a b\\"}},
        {"tool.exe *.txt", {"tool.exe", "*.txt"}},
        {"\"C:\\Program Files\\tool.exe\" x", {"C:\\Program Files\\tool.exe", "x"}},
        {"tool.exe \"unterminated stretch", {"tool.exe", "unterminated stretch"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.line), c.expected) << c.line;
}

TEST(joinCommandLine, splitsBackIntoTheSameArguments) {
    const args cases[] = {
        {"C:\\Apps\\tool.exe", "plain", "with blank", "", "tab\there", "C:\\dir\\"},
        {"C:\\Apps\\tool.exe"},
        {"tool.exe", "", ""},
        {"tool.exe", "+DEBUG", "-J-Xmx1g", "a\\\\b"},
        {"tool.exe", "it's", "'a b'", "'"},
        // A quote cannot be carried: it is dropped, and nothing else is.
        {"tool.exe", "say \"hi\"", "\"", "a\"b c", "x\" y"},
    };
    for (const args& original : cases) {
        std::vector<const char*> pointers;
        args unquoted;
        for (const std::string& a : original) {
            pointers.push_back(a.c_str());
            // No argument can carry a quote, so the expected split is each argument with only its
            // quotes removed.
            std::string kept = a;
            kept.erase(std::remove(kept.begin(), kept.end(), '"'), kept.end());
            unquoted.push_back(kept);
        }
        ownedString line(joinCommandLine(pointers.data(), static_cast<int>(pointers.size())));
        EXPECT_EQ(split(line.get()), unquoted) << line.get();
    }
    const char* quoted[] = {"tool.exe", "it's", "say \"hi\""};
    ownedString line(joinCommandLine(quoted, 3));
    // Each argument is wrapped in quotes, even one without blanks.
    EXPECT_STREQ(line.get(), "\"tool.exe\" \"it's\" \"say hi\"");
}
