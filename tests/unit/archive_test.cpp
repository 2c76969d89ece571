#include <gtest/gtest.h>

#include <string>

#include "launcher/archive.h"
#include "testing.h"

namespace {

// An end of central directory record announcing `comment`, followed by it.
std::string endRecord(const std::string& comment, int announcedLength = -1) {
    std::string record("PK\x05\x06", 4);
    record += std::string(16, '\0');
    int length = announcedLength >= 0 ? announcedLength : static_cast<int>(comment.size());
    record += static_cast<char>(length & 0xff);
    record += static_cast<char>((length >> 8) & 0xff);
    return record + comment;
}

std::string filler(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}

class archiveTest : public ::testing::Test {
protected:
    void SetUp() override { useEnglishMessages(); }

    // The comment found in a file of these bytes, or "(none)".
    std::string commentOf(const std::string& bytes) {
        std::string path = dir.write("app.exe", bytes);
        int length = -1;
        char* comment = findArchiveComment(path.c_str(), &length);
        if (comment == nullptr)
            return "(none)";
        ownedString owned(comment);
        return std::string(comment, length);
    }

    scratchDirectory dir;
};

}  // namespace

TEST(littleEndian, assembledFromSingleBytes) {
    const unsigned char bytes[] = {0x00, 0x50, 0x4b, 0x05, 0x06, 0xff, 0xfe};
    EXPECT_EQ(readLe32(bytes, 1), 0x06054b50u);
    EXPECT_EQ(readLe16(bytes, 5), 0xfeffu);
}

TEST_F(archiveTest, findsTheCommentThatReachesTheLastByte) {
    struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"bare record, empty comment", endRecord(""), ""},
        {"22 bytes without a signature", std::string(22, 'x'), "(none)"},
        {"launcher then archive", filler(5000) + endRecord("mainclass a.B"), "mainclass a.B"},
        {"one byte after the comment", filler(100) + endRecord("x") + "!", "(none)"},
        {"comment holding a NUL", filler(10) + endRecord(std::string("a\0b", 3)),
         std::string("a\0b", 3)},
        {"empty comment at the end of a large file", filler(300000) + endRecord(""), ""},
        {"large file without a record", filler(300000), "(none)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commentOf(c.bytes), c.expected) << c.name;
}

TEST_F(archiveTest, passesOverFalseSignaturesInsideTheComment) {
    // The comment itself holds a record-like byte run whose length does not
    // reach the end of the file; the real record lies further back.
    std::string fake = endRecord("", 500);
    std::string comment = "vmparam -Dx=1\n" + fake + "\n";
    EXPECT_EQ(commentOf(filler(1000) + endRecord(comment)), comment);
}

TEST_F(archiveTest, takesTheRecordNearestTheEnd) {
    std::string inner = endRecord("first");
    // A record whose comment is itself a complete record: both reach the end,
    // the later one wins.
    std::string outer = endRecord(inner);
    EXPECT_EQ(commentOf(filler(50) + outer), "first");
}

TEST_F(archiveTest, findsARecordBeforeTheFirstWindow) {
    std::string comment(65535, 'c');
    std::string bytes = filler(100000) + endRecord(comment);
    EXPECT_EQ(commentOf(bytes), comment);
}

TEST_F(archiveTest, findsARecordStraddlingAWindowBoundary) {
    // Windows step back by 65514 bytes; put the record across the boundary of
    // the first window, whose start is size - 65536.
    std::string comment(65530, 'w');
    for (int shift : {-30, -11, -1, 0, 1, 11}) {
        std::string record = endRecord(comment);
        std::string bytes = filler(70000 + shift) + record;
        EXPECT_EQ(commentOf(bytes), comment) << shift;
    }
}

TEST_F(archiveTest, tinyFilesAreRefusedAndMissingFilesNamed) {
    std::string path = dir.write("tiny.exe", std::string(21, 'x'));
    EXPECT_EQ(thrownBy([&] { ownedString c(findArchiveComment(path.c_str())); }),
              "Zip file size is unreasonably small");
    std::string missing = dir.path("missing.exe");
    EXPECT_EQ(thrownBy([&] { ownedString c(findArchiveComment(missing.c_str())); }),
              "Unable to open '" + missing + "'");
}
