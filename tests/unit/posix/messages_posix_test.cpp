/*
 * Checks how the user's language is chosen from LC_ALL, LC_MESSAGES and LANG on POSIX. It also
 * checks the fixed POSIX conventions: the ":" list separator, the "\n" line end and case-sensitive
 * name comparison.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/platform.h"
#include "testing.h"

namespace {

// Sets the three locale variables for one case and restores them afterwards.
struct localeVariables {
    localeVariables(const char* all, const char* messages, const char* lang)
        : allVariable("LC_ALL", all), messagesVariable("LC_MESSAGES", messages),
          langVariable("LANG", lang) {}
    scopedVariable allVariable, messagesVariable, langVariable;
};

}  // namespace

TEST(posixLanguage, firstSetAndNonEmptyVariableDecides) {
    struct {
        const char* all;
        const char* messages;
        const char* lang;
        // The French locales expect 0x0c whatever their country part. Every other case expects
        // 0x09, including a German locale and an environment with none of the three variables.
        uint16_t expected;
    } cases[] = {
        {nullptr, nullptr, "fr_FR.UTF-8", 0x0c},
        {nullptr, nullptr, "fr_CA", 0x0c},
        {nullptr, nullptr, "en_US.UTF-8", 0x09},
        {nullptr, nullptr, "de_DE.UTF-8", 0x09},
        {nullptr, nullptr, nullptr, 0x09},
        {"", "", "fr_FR.UTF-8", 0x0c},            // empty values are skipped
        {"C", "fr_FR.UTF-8", "fr_FR.UTF-8", 0x09},  // LC_ALL wins
        {nullptr, "fr_BE", "en_GB", 0x0c},          // LC_MESSAGES before LANG
    };
    for (const auto& c : cases) {
        // The scope object lives for one iteration, so each case's variables are restored before
        // the next case sets its own.
        localeVariables scope(c.all, c.messages, c.lang);
        EXPECT_EQ(readUserLanguageId(), c.expected)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

TEST(posixConventions, listSeparatorLineEndAndExactNames) {
    EXPECT_STREQ(listSeparator(), ":");
    EXPECT_STREQ(lineEnd(), "\n");
    // Names that differ only in letter case compare unequal, so on POSIX two jars whose names
    // differ only in case are distinct entries.
    EXPECT_NE(nameComparison()("/lib/A.jar", "/lib/a.jar"), 0);
    EXPECT_EQ(nameComparison()("/lib/a.jar", "/lib/a.jar"), 0);
}
