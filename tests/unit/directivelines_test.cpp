#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/directivelines.h"

namespace {

// Each directive line as "number:word|argument".
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    directiveLines walk(text.data(), text.size());
    directiveLine line;
    while (walk.next(&line))
        lines.push_back(std::to_string(line.number) + ":" + std::string(line.word, line.wordLength) +
                        "|" + std::string(line.argument, line.argumentLength));
    return lines;
}

}  // namespace

// The launcher and the pack tool both read directives through this walk.
TEST(directiveLines, splitAsTheLauncherReads) {
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"mainclass a.B", {"1:mainclass|a.B"}},
        {"  vmparam \t -Xmx1m \t\r\n", {"1:vmparam|-Xmx1m"}},
        {"a\r\nb\rc\nd", {"1:a|", "2:b|", "3:c|", "4:d|"}},
        {"\n\n# note\n  #x y\nexportenv\n", {"5:exportenv|"}},
        {"addparam  two  words ", {"1:addparam|two  words"}},
        {"mainclass\ta.B", {"1:mainclass\ta.B|"}},  // a tab does not end the word
        {"\r\n\r\nclearparams", {"3:clearparams|"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.text), c.lines) << c.text;
}
