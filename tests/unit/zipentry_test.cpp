/*
 * Tests reading one entry out of a ZIP archive that may sit behind other bytes, raw deflate
 * decoding against an exact output length, lookup of manifest attributes and the message text
 * built by instanceMessage. The fixture jar is written to scratch files and read back through
 * entryOf, which turns a missing or unreadable entry into the text "(null)" so that every outcome
 * compares as a string.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/inflate.h"
#include "base/zipentry.h"
#include "launcher/instance.h"
#include "testing.h"

namespace {

// A jar as Python's zipfile writes it: a deflated manifest whose
// SplashScreen-Image is continued on a second line, a deflated entry of 4049
// bytes in a dynamic Huffman block (long back-references), a stored entry and
// a deflated two-byte entry in a fixed Huffman block.
const char jarBytes[] =
    "\x50\x4b\x03\x04\x14\x00\x00\x00\x08\x00\x00\x00\x21\x00\x96\xda\x55\xe4\x62\x00\x00\x00\x79\x00\x00\x00\x14\x00\x00\x00\x4d\x45"
    "\x54\x41\x2d\x49\x4e\x46\x2f\x4d\x41\x4e\x49\x46\x45\x53\x54\x2e\x4d\x46\xf3\x4d\xcc\xcb\x4c\x4b\x2d\x2e\xd1\x0d\x4b\x2d\x2a\xce"
    "\xcc\xcf\xb3\x52\x30\xd4\x33\xe0\xe5\x0a\x2e\xc8\x49\x2c\xce\x08\x4e\x2e\x4a\x4d\xcd\xd3\xf5\xcc\x4d\x4c\x4f\xb5\x52\xc8\x04\x51"
    "\xc5\xfa\xc5\x05\x39\xbc\x5c\x0a\x40\x59\xbd\x82\xbc\x74\x5e\x2e\xe7\xa2\xd4\xc4\x92\xd4\x14\x5d\xa7\x4a\x2b\x85\x12\xa0\x41\xbc"
    "\x5c\xbc\x5c\x7e\x89\xb9\x40\xf5\x15\xd8\x8d\xc9\x2f\xc9\x48\x2d\xe2\xe5\x02\x00\x50\x4b\x03\x04\x14\x00\x00\x00\x08\x00\x00\x00"
    "\x21\x00\x8f\xf5\x44\x0c\x3e\x00\x00\x00\xd1\x0f\x00\x00\x11\x00\x00\x00\x69\x6d\x61\x67\x65\x73\x2f\x73\x70\x6c\x61\x73\x68\x2e"
    "\x70\x6e\x67\xed\xcb\x41\x0a\x00\x10\x18\x05\xe1\xab\xb8\xda\x4b\x24\x21\xf9\xe3\xfc\x16\xe4\x0a\x36\xb3\x99\xc5\xd4\x67\xbd\xc8"
    "\x92\xcb\x5a\x3a\xb1\x33\x8a\x66\xf3\x29\x0c\x17\x87\x6a\xb8\x7d\xd3\x50\x28\x14\x0a\x85\x42\xa1\x50\x28\x14\x0a\x85\x42\xfd\x54"
    "\x1b\x50\x4b\x03\x04\x14\x00\x00\x00\x00\x00\x00\x00\x21\x00\x78\x77\xa6\x0f\x0c\x00\x00\x00\x0c\x00\x00\x00\x0a\x00\x00\x00\x73"
    "\x74\x6f\x72\x65\x64\x2e\x74\x78\x74\x73\x74\x6f\x72\x65\x64\x20\x62\x79\x74\x65\x73\x50\x4b\x03\x04\x14\x00\x00\x00\x08\x00\x00"
    "\x00\x21\x00\x6d\x48\x83\x9e\x04\x00\x00\x00\x02\x00\x00\x00\x09\x00\x00\x00\x73\x68\x6f\x72\x74\x2e\x74\x78\x74\x4b\x4c\x02\x00"
    "\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x00\x08\x00\x00\x00\x21\x00\x96\xda\x55\xe4\x62\x00\x00\x00\x79\x00\x00\x00\x14\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00\x00\x4d\x45\x54\x41\x2d\x49\x4e\x46\x2f\x4d\x41\x4e\x49\x46\x45\x53\x54\x2e"
    "\x4d\x46\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x00\x08\x00\x00\x00\x21\x00\x8f\xf5\x44\x0c\x3e\x00\x00\x00\xd1\x0f\x00\x00\x11\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x94\x00\x00\x00\x69\x6d\x61\x67\x65\x73\x2f\x73\x70\x6c\x61\x73\x68\x2e\x70\x6e"
    "\x67\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x00\x00\x00\x00\x00\x21\x00\x78\x77\xa6\x0f\x0c\x00\x00\x00\x0c\x00\x00\x00\x0a\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x01\x01\x00\x00\x73\x74\x6f\x72\x65\x64\x2e\x74\x78\x74\x50\x4b\x01\x02\x14\x03\x14"
    "\x00\x00\x00\x08\x00\x00\x00\x21\x00\x6d\x48\x83\x9e\x04\x00\x00\x00\x02\x00\x00\x00\x09\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x80\x01\x35\x01\x00\x00\x73\x68\x6f\x72\x74\x2e\x74\x78\x74\x50\x4b\x05\x06\x00\x00\x00\x00\x04\x00\x04\x00\xf0\x00\x00\x00"
    "\x60\x01\x00\x00\x00\x00"
    ;
const size_t splashData = 195;  // where the deflated "images/splash.png" starts

std::string jar() {
    // sizeof counts the literal's closing NUL, so one byte less gives exactly the archive; the
    // length form keeps the embedded zero bytes where a C-string copy would stop.
    return std::string(jarBytes, sizeof jarBytes - 1);
}

// The text of "images/splash.png", as the fixture was made.
std::string splashText() {
    // Each word is picked by (i*i*7 + i*3) % 8: i = 0 gives 0, "splash"; i = 1 gives 10 % 8 = 2,
    // "java"; i = 2 gives 34 % 8 = 2, "java" again. The 600 words, one space apart, must match the
    // fixture's entry byte for byte.
    const char* const words[] = {"splash", "image", "java", "window",
                                 "launcher", "pixel", "frame", "screen"};
    std::string text;
    for (int i = 0; i < 600; i++) {
        if (i > 0)
            text += ' ';
        text += words[(i * i * 7 + i * 3) % 8];
    }
    return text;
}

std::string entryOf(const std::string& path, const char* name) {
    size_t size = 0;
    // On success the entry comes back as a new[] buffer that the caller owns, with its length in
    // size, so it is freed with delete[] once copied.
    char* bytes = readArchiveEntry(path.c_str(), name, &size);
    if (bytes == nullptr)
        return "(null)";
    std::string text(bytes, size);
    delete[] bytes;
    return text;
}

}  // namespace

// Behind a launcher, as a packed file holds it: offsets count from the
// archive's first byte.
TEST(archiveEntry, readsStoredAndDeflatedEntriesOfAnArchiveBehindOtherBytes) {
    scratchDirectory scratch;
    // Runs once with nothing before the archive and once after 5000 bytes, so that the offsets
    // stored in the archive no longer equal positions in the file.
    for (const std::string& prefix : {std::string(), std::string(5000, 'L')}) {
        std::string path = scratch.write("app", prefix + jar());
        EXPECT_EQ(entryOf(path, "images/splash.png"), splashText());
        EXPECT_EQ(entryOf(path, "stored.txt"), "stored bytes");
        EXPECT_EQ(entryOf(path, "short.txt"), "ab");
        EXPECT_EQ(entryOf(path, "missing.txt"), "(null)");
        // A name that is only a prefix of a stored one does not match.
        EXPECT_EQ(entryOf(path, "images/splash"), "(null)");
        // A name is exact: no leading slash, letter case as written.
        EXPECT_EQ(entryOf(path, "/stored.txt"), "(null)");
        EXPECT_EQ(entryOf(path, "STORED.TXT"), "(null)");
    }
}

TEST(archiveEntry, aDamagedEntryOrAFileWithoutArchiveReadsAsNone) {
    scratchDirectory scratch;
    std::string damaged = jar();
    // OR-ing 6 sets both BTYPE bits of the first deflate block header, whatever they held, giving
    // type 3, which deflate reserves as invalid; only this entry fails, and the stored one still
    // reads.
    damaged[splashData] = static_cast<char>(damaged[splashData] | 6);  // block type 3
    std::string path = scratch.write("damaged", damaged);
    EXPECT_EQ(entryOf(path, "images/splash.png"), "(null)");
    EXPECT_EQ(entryOf(path, "stored.txt"), "stored bytes");
    // Neither 3000 plain bytes nor the two bytes "PK" hold an archive to find.
    EXPECT_EQ(entryOf(scratch.write("plain", std::string(3000, 'x')), "stored.txt"), "(null)");
    EXPECT_EQ(entryOf(scratch.write("tiny", "PK"), "stored.txt"), "(null)");
}

TEST(inflate, neverWritesPastTheOutputNorAcceptsAShortOne) {
    // "ab" in a fixed Huffman block.
    const unsigned char fixed[] = {0x4b, 0x4c, 0x02, 0x00};
    // The fourth byte is a guard: it must still hold 0x5a after a call that was allowed three
    // bytes.
    unsigned char out[4] = {0, 0, 0, 0x5a};
    EXPECT_TRUE(inflateRaw(fixed, sizeof fixed, out, 2));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), "ab");
    // The length given must equal what the stream decodes to, so one byte too few and one too many
    // both fail.
    EXPECT_FALSE(inflateRaw(fixed, sizeof fixed, out, 1));
    EXPECT_FALSE(inflateRaw(fixed, sizeof fixed, out, 3));
    EXPECT_EQ(out[3], 0x5a);
    // One byte of the stream is not enough to decode anything.
    EXPECT_FALSE(inflateRaw(fixed, 1, out, 2));  // cut short
    // A stored block whose length and its complement disagree.
    const unsigned char stored[] = {0x01, 0x02, 0x00, 0x00, 0x00, 'a', 'b'};
    EXPECT_FALSE(inflateRaw(stored, sizeof stored, out, 2));
    // Fixed-Huffman data that breaks off.
    const unsigned char early[] = {0x03, 0x02, 0x00};
    EXPECT_FALSE(inflateRaw(early, sizeof early, out, 3));
}

TEST(manifestAttribute, mainSectionOnlyWithContinuationLinesAndAnyLetterCase) {
    const char manifest[] =
        "Manifest-Version: 1.0\r\nSplashScreen-Image: images/spl\r\n ash.png \r\n"
        "Main-Class:x.Y\n\nName: x\nSplashScreen-Image: other\n";
    // The continuation line's leading space is dropped, and so is the value's trailing space, so
    // the two lines join to "images/splash.png"; lines may end in CRLF or in LF.
    EXPECT_EQ(owned(manifestAttribute(manifest, "SplashScreen-Image")), "images/splash.png");
    EXPECT_EQ(owned(manifestAttribute(manifest, "splashscreen-image")), "images/splash.png");
    // No space is needed after the colon.
    EXPECT_EQ(owned(manifestAttribute(manifest, "Main-Class")), "x.Y");
    // Name and the second SplashScreen-Image follow the blank line, in a per-entry section, so
    // neither is found.
    EXPECT_EQ(owned(manifestAttribute(manifest, "Name")), "(null)");
    // A name must match a whole attribute name, not a prefix of one.
    EXPECT_EQ(owned(manifestAttribute(manifest, "Manifest")), "(null)");
    EXPECT_EQ(owned(manifestAttribute("", "Main-Class")), "(null)");
    // An empty value reads as none.
    EXPECT_EQ(owned(manifestAttribute("Main-Class: \n", "Main-Class")), "(null)");
}

TEST(instanceMessage, oneLinePerArgumentWithPercentCarriageReturnAndLineFeedEscaped) {
    stringArray arguments;
    arguments.add(dupString("plain"));
    arguments.add(dupString("two\nlines"));
    arguments.add(dupString("100% \r done"));
    arguments.add(dupString(""));
    // Each escape is a percent sign and the byte in hex: % becomes %25, LF %0A, CR %0D; an empty
    // argument still gets its "arg " line.
    EXPECT_EQ(owned(instanceMessage("/home/u", arguments)),
              "activate\ndir /home/u\narg plain\narg two%0Alines\narg 100%25 %0D done\narg \n");
    stringArray none;
    // The directory is escaped the same way, and no arguments give no arg lines.
    EXPECT_EQ(owned(instanceMessage("C:\\100%", none)), "activate\ndir C:\\100%25\n");
}
