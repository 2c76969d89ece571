#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

// The edges where a decoder most often goes wrong: the first and last of each
// length, the overlong forms, the surrogates, beyond U+10FFFF, a sequence cut
// short by the end of the bytes and a NUL in a continuation's place.
TEST(decodeUtf8Test, takesWellFormedSequencesOnly) {
    struct {
        std::string bytes;
        int length;
        unsigned character;
    } cases[] = {
        {"A", 1, 0x41},
        {std::string(1, '\0'), 1, 0},
        {"\xc2\x80", 2, 0x80},
        {"\xdf\xbf", 2, 0x7ff},
        {"\xe0\xa0\x80", 3, 0x800},
        {"\xef\xbf\xbf", 3, 0xffff},
        {"\xf0\x90\x80\x80", 4, 0x10000},
        {"\xf4\x8f\xbf\xbf", 4, 0x10ffff},
        {"\xc0\x80", 0, 0},          // overlong NUL
        {"\xc1\xbf", 0, 0},          // overlong two bytes
        {"\xe0\x9f\xbf", 0, 0},      // overlong three bytes
        {"\xf0\x8f\xbf\xbf", 0, 0},  // overlong four bytes
        {"\xed\xa0\x80", 0, 0},      // a surrogate
        {"\xed\xbf\xbf", 0, 0},
        {"\xf4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
        {"\xf5\x80\x80\x80", 0, 0},
        {"\x80", 0, 0},              // a stray continuation byte
        {"\xff", 0, 0},
        {"\xe2\x82", 0, 0},          // cut short
        {std::string("\xe2\x82\0", 3), 0, 0},
        {"\xe2\x28\xac", 0, 0},
    };
    for (const auto& c : cases) {
        unsigned character = 0xdead;
        int length = decodeUtf8(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                c.bytes.size(), &character);
        EXPECT_EQ(length, c.length) << testing::PrintToString(c.bytes);
        EXPECT_EQ(character, c.length > 0 ? c.character : 0xdead)
            << testing::PrintToString(c.bytes);
    }
}

TEST(decodeUtf8Test, readsNoByteBeyondWhatIsAvailable) {
    // Well-formed in the array, but only the lead byte is the caller's.
    const unsigned char bytes[] = {0xe2, 0x82, 0xac};
    unsigned character = 0;
    EXPECT_EQ(decodeUtf8(bytes, 1, &character), 0);
    EXPECT_EQ(decodeUtf8(bytes, 2, &character), 0);
    EXPECT_EQ(decodeUtf8(bytes, 3, &character), 3);
    EXPECT_EQ(character, 0x20acu);
    EXPECT_EQ(decodeUtf8(bytes, 0, &character), 0);
}

TEST(utf16UnitsTest, splitsBeyondTheBasicPlaneIntoASurrogatePair) {
    struct {
        unsigned character;
        std::u16string units;
    } cases[] = {
        {0x41, u"A"},
        {0xffff, u"\uffff"},
        {0x10000, u"\xd800\xdc00"},
        {0x1f600, u"\xd83d\xde00"},
        {0x10ffff, u"\xdbff\xdfff"},
    };
    for (const auto& c : cases) {
        char16_t units[2];
        int count = utf16Units(c.character, units);
        EXPECT_EQ(std::u16string(units, static_cast<size_t>(count)), c.units) << c.character;
    }
}
