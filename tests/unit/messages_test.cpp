#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "base/messages.h"
#include "base/platform.h"
#include "testing.h"

namespace {

class catalogueTest : public ::testing::Test {
protected:
    void TearDown() override {
        setUserLanguageId(0x09);
        resetMessageCaches();
    }
    void chooseLanguage(uint16_t id) {
        setUserLanguageId(id);
        resetMessageCaches();
    }
};

}  // namespace

TEST(languageCodes, mapPrimaryLanguageIdsWithEnglishAsFallback) {
    struct {
        uint16_t id;
        const char* code;
    } cases[] = {
        {0x0c, "fr"}, {0x09, "en"}, {0x07, "de"}, {0x01, "ar"}, {0x61, "ne"},
        {0x17, "en"},  // not in the table
        {0x00, "en"},  // the neutral language
        {0x28, "en"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(languageCodeFor(c.id), c.code) << "id " << c.id;
}

TEST_F(catalogueTest, frenchUsersGetTheFrenchBlock) {
    chooseLanguage(0x0c);
    EXPECT_STREQ(platformMessages()[0], "fr");
    EXPECT_STREQ(coreMessages()[0], "fr");
    EXPECT_STREQ(platformMessages()[platformMsg::launchFailure], "Echec du lancement");
}

TEST_F(catalogueTest, everyOtherLanguageGetsEnglish) {
    for (uint16_t id : {0x09, 0x07, 0x17, 0x00}) {
        chooseLanguage(id);
        EXPECT_STREQ(platformMessages()[platformMsg::launchFailure], "Launch Failure") << id;
        EXPECT_STREQ(coreMessages()[0], "en") << id;
    }
}

TEST_F(catalogueTest, theFirstChoiceIsKeptUntilReset) {
    chooseLanguage(0x0c);
    const char* const* first = coreMessages();
    setUserLanguageId(0x09);  // without a reset, as a later locale change would
    EXPECT_EQ(coreMessages(), first);
    EXPECT_STREQ(userLanguageCode(), "fr");
}

namespace {

// The conversions of a format, in order ("%s", "%d", "%x"; "%%" is none).
std::string conversionsOf(const char* text) {
    std::string conversions;
    for (const char* p = text; *p != '\0'; p++) {
        if (*p != '%')
            continue;
        p++;
        if (*p == '\0')
            break;
        if (*p != '%')
            conversions += *p;
    }
    return conversions;
}

}  // namespace

// Every message exists in both languages, and each French text takes the
// same arguments in the same order as the English one: a mismatch would
// format the wrong argument, or read one that was never passed.
TEST_F(catalogueTest, frenchAndEnglishTextsTakeTheSameArguments) {
    const struct {
        const char* const* (*block)();
        int slots;
    } catalogues[] = {{platformMessages, platformMsg::slotCount},
                      {coreMessages, coreMsg::slotCount}};
    for (const auto& catalogue : catalogues) {
        chooseLanguage(0x09);
        const char* const* english = catalogue.block();
        chooseLanguage(0x0c);
        const char* const* french = catalogue.block();
        int texts = 0;
        for (int slot = 1; slot <= catalogue.slots; slot++) {
            EXPECT_EQ(english[slot][0] == '\0', french[slot][0] == '\0') << "slot " << slot;
            EXPECT_EQ(conversionsOf(english[slot]), conversionsOf(french[slot]))
                << "slot " << slot << ": " << english[slot];
            for (char c : conversionsOf(english[slot]))
                EXPECT_NE(std::string("sdx").find(c), std::string::npos) << "slot " << slot;
            texts += english[slot][0] != '\0';
        }
        EXPECT_GT(texts, 5);
    }
}

// The runtime-missing message tells what the application needs (its bounds
// and the launcher's bitness) and where to get it, in both languages. (The
// French texts' accented letters are left out: Windows holds the texts in the
// ANSI code page.)
TEST_F(catalogueTest, runtimeMissingNamesTheBoundsTheBitnessAndThePage) {
    struct {
        int minVersion, maxVersion, bitness;
        const char* page;
        const char* english;
        const char* french;
    } cases[] = {
        {17, 0, 64, nullptr, "needs Java 17 or later, 64-bit.", "Java 17 ou plus r"},
        {0, 11, 32, "https://example.com/java", "needs Java 11 or earlier, 32-bit.",
         "Java 11 ou plus ancien, 32 bits."},
        {11, 21, 64, nullptr, "needs Java 11 to 21, 64-bit.", "21, 64 bits."},
        {17, 17, 64, nullptr, "needs Java 17, 64-bit.", "cessite Java 17, 64 bits."},
        {0, 0, 64, nullptr, "needs any Java version, 64-bit.", "version de Java, 64 bits."},
    };
    for (const auto& c : cases) {
        std::string page = c.page != nullptr ? c.page : defaultDownloadPage();
        chooseLanguage(0x09);
        ownedString english(runtimeMissingMessage(c.minVersion, c.maxVersion, c.bitness, c.page));
        std::string text = english.get();
        EXPECT_EQ(text.rfind("Unable to find a Java Runtime. ", 0), 0u) << text;
        EXPECT_NE(text.find(c.english), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - page.size() - 1), "\n" + page) << text;
        chooseLanguage(0x0c);
        ownedString french(runtimeMissingMessage(c.minVersion, c.maxVersion, c.bitness, c.page));
        text = french.get();
        EXPECT_EQ(text.rfind("Impossible de trouver un Runtime Java. ", 0), 0u) << text;
        EXPECT_NE(text.find(c.french), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - page.size() - 1), "\n" + page) << text;
    }
    EXPECT_EQ(std::string(defaultDownloadPage()).rfind("https://", 0), 0u);
}

TEST_F(catalogueTest, slotsWithoutAMessageAreEmptyNotNull) {
    chooseLanguage(0x09);
    for (int slot = 1; slot <= platformMsg::slotCount; slot++)
        ASSERT_NE(platformMessages()[slot], nullptr) << slot;
    for (int slot = 1; slot <= coreMsg::slotCount; slot++)
        ASSERT_NE(coreMessages()[slot], nullptr) << slot;
    EXPECT_STREQ(platformMessages()[1], "");
    EXPECT_STREQ(coreMessages()[coreMsg::slotCount - 1], "");
}

TEST(formatting, longArgumentsAreKeptWhole) {
    std::string longPath(10000, 'p');
    std::string text = thrownBy([&] { throwFormatted("Unable to open '%s'", longPath.c_str()); });
    EXPECT_EQ(text, "Unable to open '" + longPath + "'");
    ownedString formatted(formatString("%s=%d", "x", 42));
    EXPECT_STREQ(formatted.get(), "x=42");
}

// Texts that end exactly at, just before and just after the size of a
// formatting attempt: a C library that leaves an exactly full buffer without
// its NUL must not leak the byte past it into the result.
TEST(formatting, textsAroundTheBufferSizesComeOutWhole) {
    for (size_t length : {0, 1, 250, 251, 252, 253, 254, 255, 256, 257, 506, 507, 508, 509, 510,
                          511, 512, 513, 4096, 70000}) {
        std::string argument(length, 'a');
        ownedString formatted(formatString("%s|%x", argument.c_str(), 0xbeefu));
        EXPECT_EQ(std::string(formatted.get()), argument + "|beef") << length;
    }
}
