/*
 * Tests findArchiveComment, which returns the comment of a zip end record that ends a file, and
 * the little-endian readers it uses. endRecord builds a 22-byte record plus its comment. filler
 * builds letter runs that can never hold a record signature. peLauncher and signedFile build a
 * minimal PE header and append a certificate table the way a signer does. commentOf writes each
 * byte string to a scratch file and returns the comment or "(none)", so every case compares one
 * string.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "launcher/archive.h"
#include "testing.h"

namespace {

// An end of central directory record announcing `comment`, followed by it.
std::string endRecord(const std::string& comment, int announcedLength = -1) {
    // The record is the 4-byte signature, 16 zero bytes, then the two-byte comment length, low
    // byte first, for 22 bytes before the comment.
    std::string record("PK\x05\x06", 4);
    record += std::string(16, '\0');
    // A non-negative announcedLength is written instead of the real size, so a record can claim a
    // comment that does not match the bytes after it; lengths above 65,535 lose their high bits.
    int length = announcedLength >= 0 ? announcedLength : static_cast<int>(comment.size());
    record += static_cast<char>(length & 0xff);
    record += static_cast<char>((length >> 8) & 0xff);
    return record + comment;
}

std::string filler(size_t size) {
    std::string bytes(size, '\0');
    // Cycles through the 23 letters 'a' to 'w', so filler never holds a zero byte or the capital P
    // that starts a record signature.
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}

// Writes value little-endian at offset at; bytes must already reach at + 4, since it indexes
// without growing the string.
void put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// A PE launcher's first bytes: a DOS header pointing at PE headers (PE32+,
// or PE32) with 16 data directories, all empty, then filler.
constexpr size_t peHeadersAt = 0x80;

// File offset of data directory 4, the certificate table: PE signature and file header take 24
// bytes, the optional header's fixed part 112 (PE32+) or 96 (PE32), then four 8-byte directories;
// for PE32+ that is 128 + 24 + 112 + 32 = 296.
size_t certificateEntry(bool pe32Plus) { return peHeadersAt + 24 + (pe32Plus ? 112 : 96) + 4 * 8; }

std::string peLauncher(size_t size, bool pe32Plus = true) {
    std::string bytes = filler(size);
    size_t directories = pe32Plus ? 112 : 96;
    // Zeroes everything through the 16 directories so each is empty and no filler byte reads as a
    // header field; size must be at least 392 bytes for PE32+ or 376 for PE32.
    std::fill(bytes.begin(), bytes.begin() + peHeadersAt + 24 + directories + 16 * 8, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // Offset 0x3c of the DOS header gives where the PE signature starts.
    put32(bytes, 0x3c, peHeadersAt);
    bytes.replace(peHeadersAt, 4, std::string("PE\0\0", 4));
    // SizeOfOptionalHeader, 20 bytes past the signature: 112 + 128 = 240 for PE32+, still small
    // enough for this one byte.
    bytes[peHeadersAt + 20] = static_cast<char>(directories + 16 * 8);
    // Optional header magic, low byte first: 0x20b for PE32+, 0x10b for PE32.
    bytes[peHeadersAt + 24] = 0x0b;
    bytes[peHeadersAt + 25] = pe32Plus ? 0x02 : 0x01;
    // NumberOfRvaAndSizes, the field just before the directories, set to 16.
    put32(bytes, peHeadersAt + 24 + directories - 4, 16);
    return bytes;
}

// `file` as a signer leaves it: zero padding to 8 bytes, then a certificate
// table of `tableSize` bytes, named by data directory 4.
std::string signedFile(std::string file, size_t tableSize, bool pe32Plus = true) {
    // Rounds up to a multiple of 8 with zero bytes: 4,151 bytes become 4,152, while 4,096 stay as
    // they are.
    file.resize((file.size() + 7) / 8 * 8, '\0');
    // Directory 4 names the table by file offset, right after the padding, and by size, so the
    // named table ends exactly at the file's last byte.
    put32(file, certificateEntry(pe32Plus), static_cast<uint32_t>(file.size()));
    put32(file, certificateEntry(pe32Plus) + 4, static_cast<uint32_t>(tableSize));
    std::string table = filler(tableSize);
    // Only the first 8 bytes get a fixed header; the rest of the table stays filler.
    table.replace(0, 8, std::string("\x10\x00\x00\x00\x00\x02\x02\x00", 8));
    return file + table;
}

class archiveTest : public englishMessagesTest {
protected:
    // The comment found in a file of these bytes, or "(none)".
    std::string commentOf(const std::string& bytes) {
        std::string path = dir.write("app.exe", bytes);
        int length = -1;
        // length carries the comment's byte count, which keeps comments that hold NUL bytes whole.
        char* comment = findArchiveComment(path.c_str(), &length);
        if (comment == nullptr)
            return "(none)";
        // owned takes the returned buffer; the string built from it below is a copy.
        ownedString owned(comment);
        return std::string(comment, length);
    }

    scratchDirectory dir;
};

}  // namespace

TEST(littleEndian, assembledFromSingleBytes) {
    const unsigned char bytes[] = {0x00, 0x50, 0x4b, 0x05, 0x06, 0xff, 0xfe};
    // Read from offset 1, so unaligned: 50 4b 05 06, low byte first, give 0x06054b50, the
    // signature endRecord writes, and ff fe give 0xfeff.
    EXPECT_EQ(readLe32(bytes + 1), 0x06054b50u);
    EXPECT_EQ(readLe16(bytes + 5), 0xfeffu);
}

// A record counts only when its 22 bytes plus its announced comment end exactly at the file's last
// byte. In the trailing "!" case the file is 100 + 22 + 1 + 1 bytes, one more than the record
// claims. Exactly 22 bytes with no signature give "(none)" rather than an error.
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
    // The comment is 14 + 22 + 1 = 37 bytes. The fake record sits at 1,036 and would need a file
    // of 1,036 + 22 + 500 = 1,558 bytes. The file has 1,059 bytes, which only the real record at
    // 1,000 matches.
    std::string comment = "vmparam -Dx=1\n" + fake + "\n";
    EXPECT_EQ(commentOf(filler(1000) + endRecord(comment)), comment);
}

TEST_F(archiveTest, takesTheRecordNearestTheEnd) {
    std::string inner = endRecord("first");
    // A record whose comment is itself a complete record: both reach the end,
    // the later one wins.
    std::string outer = endRecord(inner);
    // inner is 27 bytes, so outer at 50 ends at 50 + 22 + 27 = 99, and inner, at 72, ends at 72 +
    // 22 + 5 = 99. Both fit, and "first" shows that the later one is taken.
    EXPECT_EQ(commentOf(filler(50) + outer), "first");
}

TEST_F(archiveTest, findsARecordBeforeTheFirstWindow) {
    std::string comment(65535, 'c');
    // The record starts at 100,000 in a file of 165,557 bytes, exactly 65,557 from the end, as far
    // back as the longest comment allows.
    std::string bytes = filler(100000) + endRecord(comment);
    EXPECT_EQ(commentOf(bytes), comment);
}

TEST_F(archiveTest, findsRecordsUpToTheFarEdgeOfTheSearchedBytes) {
    // The search reads the last 65,557 bytes: a record with the longest
    // comment (65,535 bytes) starts at the first of them. The comment's length
    // moves the record towards that edge; the filler keeps a file's start
    // out of reach.
    for (size_t length : {0, 1, 65512, 65513, 65514, 65534, 65535}) {
        std::string comment(length, 'w');
        // The record starts 22 + length bytes before the end. Lengths 65,512 to 65,514 make record
        // and comment together 65,534, 65,535 and 65,536 bytes.
        std::string bytes = filler(70000) + endRecord(comment);
        EXPECT_EQ(commentOf(bytes), comment) << length;
    }
    // One byte more after the longest comment: no record reaches the end.
    std::string beyond = filler(70000) + endRecord(std::string(65535, 'w')) + "x";
    // The record now starts 65,558 bytes from the end, and the trailing byte also keeps it from
    // ending at the last byte.
    EXPECT_EQ(commentOf(beyond), "(none)");
}

TEST_F(archiveTest, tinyFilesAreRefusedAndMissingFilesNamed) {
    // 21 bytes, one short of a bare record, throw instead of giving "(none)"; a missing file
    // throws too, with its path in the message.
    std::string path = dir.write("tiny.exe", std::string(21, 'x'));
    EXPECT_EQ(thrownBy([&] { ownedString c(findArchiveComment(path.c_str())); }),
              "Zip file size is unreasonably small");
    std::string missing = dir.path("missing.exe");
    EXPECT_EQ(thrownBy([&] { ownedString c(findArchiveComment(missing.c_str())); }),
              "Unable to open '" + missing + "'");
}

TEST_F(archiveTest, findsTheCommentBeforeASignersCertificateTable) {
    // directives is 30 bytes, so each record here is 52: 4,044 + 52 = 4,096 needs no padding, and
    // 4,099 + 52 = 4,151 gets one zero byte.
    const std::string directives = "vmparam -Xmx64m\nmainclass a.B\n";
    struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"PE32+, no padding needed", signedFile(peLauncher(4044) + endRecord(directives), 2000),
         directives},
        {"PE32", signedFile(peLauncher(4044, false) + endRecord(directives), 2000, false),
         directives},
        {"the signer's zero padding", signedFile(peLauncher(4099) + endRecord(directives), 2000),
         directives},
        {"a launcher longer than the search window",
         signedFile(peLauncher(300000) + endRecord(directives), 3000), directives},
        {"a nested signature's larger table",
         signedFile(peLauncher(5000) + endRecord(directives), 40000), directives},
        {"an empty comment", signedFile(peLauncher(5000) + endRecord(""), 2000), ""},
        {"unsigned, packed", peLauncher(5000) + endRecord(directives), directives},
        {"signed, not packed", signedFile(peLauncher(5000), 2000), "(none)"},
        {"more than a signer's padding",
         signedFile(peLauncher(5000) + endRecord(directives) + std::string(8, '\0'), 2000),
         "(none)"},
        {"padding that is not zero",
         signedFile(peLauncher(5003) + endRecord(directives) + "x", 2000), "(none)"},
        {"comment and table past the window, where Java looks no further",
         signedFile(peLauncher(5000) + endRecord(directives), 65536), "(none)"},
        {"a record ending early in a file that is no PE",
         filler(5000) + endRecord(directives) + filler(2000), "(none)"},
    };
    // With 5,003 + 52 + 1 = 5,056 bytes already a multiple of 8, the "x" is the only byte before
    // the table. Adding 8 zeros makes 5,060, padded to 5,064, leaving 12 zero bytes where rounding
    // adds at most 7. With the 65,536-byte table, the record starts 35 bytes before the last
    // 65,557. The non-PE file has no directory naming its trailing 2,000 bytes.
    for (const auto& c : cases)
        EXPECT_EQ(commentOf(c.bytes), c.expected) << c.name;
}

TEST_F(archiveTest, aCertificateTableCountsOnlyWhereItFillsTheEnd) {
    std::string file = signedFile(peLauncher(5000) + endRecord("mainclass a.B\n"), 2000);
    size_t entry = certificateEntry(true);
    // Each damage stops directory 4 from naming bytes that end the file. Offset 5,000 makes the
    // named 2,000 bytes end at 7,000 instead of 7,040. Size 1,999 falls one byte short. Count 4
    // leaves no directory 4. A 144-byte optional header ends where entry 4 begins. The last three
    // break the DOS pointer, the signature or the magic.
    struct {
        const char* name;
        size_t at;
        uint32_t value;
    } damages[] = {
        {"the table named starts earlier", entry, 5000},
        {"the table named is shorter", entry + 4, 1999},
        {"four data directories", entry - 4 * 8 - 4, 4},
        {"optional header too short for the entry", peHeadersAt + 20, 112 + 4 * 8},
        {"headers past the end of the file", 0x3c, 0x7ffffff0},
        {"no PE signature", peHeadersAt, 0x4551},
        {"an unknown optional header magic", peHeadersAt + 24, 0x30b},
    };
    // The undamaged file must give its comment first, so each "(none)" below comes from its single
    // damage.
    ASSERT_EQ(commentOf(file), "mainclass a.B\n");
    for (const auto& d : damages) {
        std::string damaged = file;
        // SizeOfOptionalHeader and the magic are 16-bit fields; put32 would also overwrite the
        // field after each.
        if (d.at == peHeadersAt + 20 || d.at == peHeadersAt + 24) {
            damaged[d.at] = static_cast<char>(d.value & 0xff);
            damaged[d.at + 1] = static_cast<char>(d.value >> 8);
        } else {
            put32(damaged, d.at, d.value);
        }
        EXPECT_EQ(commentOf(damaged), "(none)") << d.name;
    }
}
