/*
 * Unit tests for the string helpers. dupString and concatStrings return fresh heap copies.
 * stringArray is an index-addressed list filled with heap strings that throws indexOutOfRange on
 * bad indexes. compareIgnoringCase orders like strcmp on upper-cased unsigned bytes, and
 * stringBuffer is a growable byte buffer whose toString returns a new copy. Results sit in
 * ownedString holders for the length of each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <stdexcept>

#include "base/messages.h"
#include "base/strings.h"
#include "testing.h"

TEST(dupString, copiesToAFreshString) {
    const char original[] = "abc";
    ownedString copy(dupString(original));
    EXPECT_STREQ(copy.get(), "abc");
    // The copy must be a distinct buffer, not the original pointer handed back.
    EXPECT_NE(copy.get(), original);
}

TEST(concatStrings, joinsWithoutTouchingItsArguments) {
    ownedString both(concatStrings("ab", "cd"));
    EXPECT_STREQ(both.get(), "abcd");
    // Two empty inputs still give a terminated empty string.
    ownedString empty(concatStrings("", ""));
    EXPECT_STREQ(empty.get(), "");
}

TEST(stringArrayTest, addReturnsTheNewIndex) {
    stringArray array;
    EXPECT_EQ(array.add(dupString("a")), 0);
    EXPECT_EQ(array.add(dupString("b")), 1);
    EXPECT_EQ(array.add(dupString("c")), 2);
    EXPECT_EQ(array.count(), 3);
}

TEST(stringArrayTest, removeClosesTheGapInOrder) {
    stringArray array;
    array.add(dupString("a"));
    array.add(dupString("b"));
    array.add(dupString("c"));
    // Removing at the front shifts later entries down. Once the array is empty, the next add gets
    // index 0 again.
    array.remove(0);
    EXPECT_EQ(contents(array), (std::vector<std::string>{"b", "c"}));
    array.remove(1);
    EXPECT_EQ(contents(array), (std::vector<std::string>{"b"}));
    array.remove(0);
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.add(dupString("d")), 0);
}

// A caller's fault, never a message for the user.
TEST(stringArrayBounds, outOfBoundsIndexesThrowOutOfRangeAndChangeNothing) {
    // Both remove and operator[] are tried on an empty array, then at -1 and one past the end, and
    // the contents must be unchanged afterwards.
    stringArray array;
    EXPECT_THROW(array.remove(0), indexOutOfRange);
    EXPECT_THROW(array[0], indexOutOfRange);
    array.add(dupString("only"));
    for (int index : {-1, 1}) {
        EXPECT_THROW(array.remove(index), indexOutOfRange);
        EXPECT_THROW(array[index], indexOutOfRange);
    }
    EXPECT_EQ(contents(array), (std::vector<std::string>{"only"}));
}

TEST(stringArrayTest, findReturnsTheLowestMatchingIndex) {
    stringArray array;
    EXPECT_EQ(array.find("x", compareExactly), -1);
    array.add(dupString("Lib\\A.jar"));
    array.add(dupString("lib\\a.jar"));
    EXPECT_EQ(array.find("lib\\a.jar", compareExactly), 1);
    // Both entries match when case is ignored; the lower index 0 wins. The last lookup shows no
    // path normalisation: a "." step makes a different string.
    EXPECT_EQ(array.find("LIB\\A.JAR", compareIgnoringCase), 0);
    EXPECT_EQ(array.find("lib\\.\\a.jar", compareIgnoringCase), -1);
}

TEST(compareIgnoringCaseTest, ordersLikeStrcmpOnUpperCasedBytes) {
    EXPECT_EQ(compareIgnoringCase("abc", "ABC"), 0);
    EXPECT_LT(compareIgnoringCase("abc", "abd"), 0);
    // "abcd" and "ABC" agree over the shorter length, so the longer one sorts after.
    EXPECT_GT(compareIgnoringCase("abcd", "ABC"), 0);
    EXPECT_LT(compareIgnoringCase("", "a"), 0);
    // Bytes above 127 compare as unsigned.
    EXPECT_GT(compareIgnoringCase("\xe9", "a"), 0);
}

// Growth adds the larger of the shortfall and 256. Appending 1 byte to an empty buffer gives 256;
// 300 bytes give 300; one more byte then adds 256 for 556. An exact 256 stays 256 until one more
// char makes it 512, so no room is reserved for a terminator.
TEST(stringBufferTest, growsByTheShortfallOrByAtLeast256) {
    stringBuffer one;
    one.append("x", 1);
    EXPECT_EQ(one.getCapacity(), 256);

    stringBuffer big;
    std::string bytes(300, 'b');
    big.append(bytes.data(), 300);
    EXPECT_EQ(big.getCapacity(), 300);
    big.append("c", 1);
    EXPECT_EQ(big.getCapacity(), 556);

    stringBuffer full;
    std::string exact(256, 'e');
    full.append(exact.data(), 256);
    EXPECT_EQ(full.getCapacity(), 256);
    full.appendChar('f');
    EXPECT_EQ(full.getCapacity(), 512);
    EXPECT_EQ(full.getLength(), 257);
}

TEST(stringBufferTest, toStringCopiesRawBytesIncludingNul) {
    stringBuffer empty;
    ownedString nothing(empty.toString());
    EXPECT_STREQ(nothing.get(), "");

    stringBuffer buffer;
    buffer.append("ab");
    buffer.appendChar('\0');
    buffer.append("cd");
    ownedString first(buffer.toString());
    ownedString second(buffer.toString());
    EXPECT_NE(first.get(), second.get());
    // toString copies the full length and terminates it, so the embedded NUL survives; the 6
    // compared bytes include the terminator. Each call returns a new buffer, and appending
    // afterwards still works.
    EXPECT_EQ(std::memcmp(first.get(), "ab\0cd", 6), 0);
    buffer.append("e");
    ownedString third(buffer.toString());
    EXPECT_EQ(std::memcmp(third.get(), "ab\0cde", 7), 0);
}

TEST(stringBufferTest, keepsContentsAcrossManyGrowths) {
    stringBuffer buffer;
    std::string expected;
    // 2000 single-char appends cross many growth steps, and the contents are compared to catch
    // bytes lost in a reallocation.
    for (int i = 0; i < 2000; i++) {
        char c = static_cast<char>('a' + i % 26);
        buffer.appendChar(c);
        expected += c;
    }
    ownedString text(buffer.toString());
    EXPECT_EQ(std::string(text.get()), expected);
}
