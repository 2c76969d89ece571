/*
 * Tests packing a ZIP archive so that it still reads correctly when a launcher of any length is
 * put before it. The packing gives the archive a new comment and keeps entry offsets counted from
 * the archive's own start. The archives come from makeZip, which records where each structure lies
 * so that a test can damage one field. The results are checked with readZip, which finds the
 * archive's start from its end record. Table-driven cases each apply one change to the sample,
 * then expect a packFailure whose message contains a given phrase. Further tests cover the end
 * record search, alignment padding and composing the directive text.
 */
#include "tools/pack/zipfile.h"

#include "tests/unit/pack/zip_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using pack::byteBuffer;
using pack::packFailure;
using packtest::makeZip;
using packtest::sampleEntries;

namespace {

// Returns a copy of `first` with `second` appended; the tests use it to put launcher bytes before
// an archive, or a table after it.
byteBuffer concat(const byteBuffer& first, const byteBuffer& second) {
    byteBuffer all = first;
    all.insert(all.end(), second.begin(), second.end());
    return all;
}

// Byte i is (i * 131 + 7) mod 256, so the bytes run 7, 138, 13, … and neighbouring bytes always
// differ by 131 mod 256. Going from 'P' to 'K' is a step of 251, so the end record signature can
// never appear in these bytes, at any length.
byteBuffer launcherBytes(size_t size) {
    byteBuffer bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    return bytes;
}

// The message of the packFailure that `step` throws; fails the test if none.
std::string refusal(const std::function<void()>& step) {
    // Only packFailure is caught: any other exception escapes and fails the test. When nothing is
    // thrown, ADD_FAILURE records a non-fatal failure and the empty string is returned, so the
    // caller's message checks fail as well.
    try {
        step();
    } catch (const packFailure& error) {
        return error.what();
    }
    ADD_FAILURE() << "no packFailure thrown";
    return "";
}

// Both overwrite bytes that already exist in the buffer and never grow it, so `at` plus the field
// width must lie within `bytes`.
void set16(byteBuffer& bytes, size_t at, uint16_t value) { writeLe16(&bytes[at], value); }
void set32(byteBuffer& bytes, size_t at, uint32_t value) { writeLe32(&bytes[at], value); }

TEST(PackedArchive, OffsetsStayRelativeToTheArchive) {
    packtest::builtZip zip = makeZip(sampleEntries());
    // The comment given here is 14 bytes long and replaces the sample's empty comment.
    byteBuffer packed = pack::packedArchive(zip.bytes, "mainclass a.B\n");

    // Everything up to the end record is untouched, byte for byte, offsets
    // included.
    ASSERT_GE(packed.size(), zip.endPosition);
    // Everything before the end record, local headers and central directory alike, must come out
    // unchanged, because its offsets are not rewritten.
    EXPECT_TRUE(std::equal(zip.bytes.begin(), zip.bytes.begin() + zip.endPosition, packed.begin()));
    size_t end = zip.endPosition;
    EXPECT_EQ(readLe32(&packed[end]), endRecordSignature);
    // End record layout: entry counts at 8 and 10, directory size at 12 and directory offset at
    // 16, the same values makeZip wrote.
    EXPECT_EQ(readLe32(&packed[end + 16]), zip.directoryOffset);
    EXPECT_EQ(readLe32(&packed[end + 12]), zip.directorySize);
    EXPECT_EQ(readLe16(&packed[end + 8]), 3);
    EXPECT_EQ(readLe16(&packed[end + 10]), 3);

    // Behind a launcher of any length, a reader that locates the archive
    // from its end record, as Java's does, finds every entry.
    for (size_t launcher : {size_t(0), size_t(5003), size_t(70000)}) {
        // readZip takes the archive's start to be the end record's position minus the directory
        // size and offset. A launcher of N bytes therefore shifts that start to N, and every
        // stated offset still resolves.
        std::vector<packtest::readEntry> read = packtest::readZip(concat(launcherBytes(launcher), packed));
        ASSERT_EQ(read.size(), 3u) << launcher;
        for (size_t i = 0; i < read.size(); i++) {
            EXPECT_EQ(read[i].name, sampleEntries()[i].name);
            EXPECT_EQ(read[i].data, sampleEntries()[i].data);
        }
    }
}

TEST(PackedArchive, ReplacesAnExistingCommentAndFixesItsLength) {
    const std::string oldComment = "an older, longer comment from the jar tool";
    packtest::builtZip zip = makeZip(sampleEntries(), oldComment);
    for (std::string comment : {std::string(), std::string("vmparam -Xmx1g\nmainclass x.Y\n"),
                                std::string("nul\0and\r\nbytes", 14)}) {
        byteBuffer packed = pack::packedArchive(zip.bytes, comment);
        // Only the comment changes length: with the 14-byte comment, the size is the original
        // minus the old comment's 42 bytes plus 14.
        ASSERT_EQ(packed.size(), zip.bytes.size() - oldComment.size() + comment.size());
        // Byte 20 of the end record holds the comment length, which must follow the new comment.
        EXPECT_EQ(readLe16(&packed[zip.endPosition + 20]), comment.size());
        EXPECT_EQ(pack::archiveComment(packed), comment);
    }
}

TEST(PackedArchive, AnEmptyArchiveKeepsItsOffset) {
    packtest::builtZip zip = makeZip({});
    byteBuffer packed = pack::packedArchive(zip.bytes, "x\n");
    // With no entries the end record sits at byte 0, so byte 16 is its directory offset, which
    // must stay 0.
    EXPECT_EQ(readLe32(&packed[16]), 0u);
    EXPECT_EQ(pack::archiveComment(packed), "x\n");
}

TEST(PackedArchive, CommentOfAtMost65535Bytes) {
    packtest::builtZip zip = makeZip(sampleEntries());
    // The comment length is a 16-bit field, so 65535 bytes is the longest comment that can be
    // stored.
    std::string longest(65535, 'a');
    byteBuffer packed = pack::packedArchive(zip.bytes, longest);
    EXPECT_EQ(pack::archiveComment(packed), longest);
    EXPECT_EQ(packtest::readZip(concat(launcherBytes(10), packed)).size(), 3u);

    std::string message =
        refusal([&] { pack::packedArchive(zip.bytes, std::string(65536, 'a')); });
    // Anything longer is refused, and the message names the length that was given.
    EXPECT_NE(message.find("65536"), std::string::npos) << message;
}

TEST(PackedArchive, RefusesACommentThatReadersWouldTakeForTheEndRecord) {
    // A fake end record at the comment's end, with a zero comment length:
    // searching backwards, readers would stop there.
    std::string fake("PK\x05\x06", 4);
    // The signature plus 18 zero bytes make 22 bytes, a complete end record with a zero comment
    // length. Placed at the very end of the comment, it ends exactly at the file's end.
    fake += std::string(18, '\0');
    std::string comment = "vmparam -Xmx1g\n" + fake;
    packtest::builtZip zip = makeZip(sampleEntries());
    std::string message = refusal([&] { pack::packedArchive(zip.bytes, comment); });
    EXPECT_NE(message.find("end of central directory"), std::string::npos) << message;
}

TEST(AlignmentPadding, BringsThePackedFileToAMultipleOf8) {
    // The sizes cover zero, values just around a multiple of 8, and one beyond 32 bits. For
    // example, 114693 % 8 is 5, which needs 3 bytes of padding, and (2^32 + 3) needs 5.
    for (uint64_t size : {uint64_t(0), uint64_t(1), uint64_t(7), uint64_t(8), uint64_t(9),
                          uint64_t(114693), (uint64_t(1) << 32) + 3}) {
        uint64_t padding = pack::alignmentPadding(size);
        EXPECT_LT(padding, 8u) << size;
        EXPECT_EQ((size + padding) % 8, 0u) << size;
    }
}

TEST(PackedArchive, EndsAZip64ArchiveWithAPlainEndRecordWhereOneCanPlaceItsDirectory) {
    packtest::builtZip zip = makeZip(sampleEntries(), "old", true);
    pack::archiveDirectory directory = pack::readArchiveDirectory(zip.bytes.size(),
                                                                  pack::readerOf(zip.bytes));
    EXPECT_EQ(directory.record.entries, 3u);
    EXPECT_EQ(directory.record.centralDirectoryOffset, zip.directoryOffset);
    EXPECT_EQ(directory.record.zip64Position, std::optional<uint64_t>(zip.zip64Position));
    // The directory's size and offset fit the plain end record, so no ZIP64 records are to be
    // written.
    EXPECT_EQ(pack::packedZip64Records(directory, 1000), byteBuffer());

    // The entries and directory as they were, then a plain end record with
    // the directory's true place: what Java reads behind a signature too.
    byteBuffer packed = pack::packedArchive(zip.bytes, "mainclass a.B\n", 1000);
    size_t directoryEnd = zip.directoryOffset + zip.directorySize;
    // The ZIP64 end record, its locator and the old comment "old" are all dropped: what remains is
    // a 22-byte end record and the 14-byte comment.
    ASSERT_EQ(packed.size(), directoryEnd + 22 + 14);
    // packedArchiveSize predicts this size from the directory and the comment length alone.
    EXPECT_EQ(pack::packedArchiveSize(directory, 14), packed.size());
    EXPECT_TRUE(std::equal(packed.begin(), packed.begin() + directoryEnd, zip.bytes.begin()));
    EXPECT_EQ(readLe16(&packed[directoryEnd + 10]), 3);
    EXPECT_EQ(readLe32(&packed[directoryEnd + 12]), zip.directorySize);
    EXPECT_EQ(readLe32(&packed[directoryEnd + 16]), zip.directoryOffset);
    byteBuffer file = concat(launcherBytes(1000), packed);
    std::vector<packtest::readEntry> entries = packtest::readZip(file);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].data, "some stored data");
    EXPECT_EQ(pack::archiveComment(file), std::optional<std::string>("mainclass a.B\n"));
}

TEST(PackedArchive, CountsEntriesBeyond65535ByTheLow16BitsOfTheRecord) {
    std::vector<packtest::zipEntry> entries;
    // That is 65538 entries, two more than a 16-bit count can hold.
    for (int i = 0; i < 65536 + 2; i++)
        entries.push_back({"e" + std::to_string(i), "", "", ""});
    // Written with ZIP64 records, packed with the count cut to 16 bits; such
    // an archive (Java's writer makes one with jdk.util.zip.inhibitZip64)
    // packs again.
    packtest::builtZip zip = makeZip(entries, "", true);
    byteBuffer packed = pack::packedArchive(zip.bytes, "x\n");
    // The new comment "x\n" is 2 bytes long, so the record starts 22 + 2 bytes before the end.
    size_t end = packed.size() - 22 - 2;
    // 65538 entries cut to 16 bits gives 65538 - 65536 = 2.
    EXPECT_EQ(readLe16(&packed[end + 10]), 2);
    pack::archiveDirectory again = pack::readArchiveDirectory(packed.size(), pack::readerOf(packed));
    // Reading the packed file again recovers the full count of 65538, while no ZIP64 end record is
    // left.
    EXPECT_EQ(again.record.entries, 65538u);
    EXPECT_EQ(again.record.zip64Position, std::nullopt);

    // A count of 3 no longer matches the low 16 bits of the directory's entry count, so packing is
    // refused.
    set16(packed, end + 8, 3);
    set16(packed, end + 10, 3);
    std::string message = refusal([&] { pack::packedArchive(packed, "x\n"); });
    EXPECT_NE(message.find("more than the 3 entries"), std::string::npos) << message;
}

TEST(PackedArchive, KeepsTheZip64RecordsOfADirectoryBeyond4GiBWithTheLocatorCountingFromTheFile) {
    // The sample, read as if 4 GiB of entries came before its central
    // directory: a reader that serves zeros there.
    packtest::builtZip zip = makeZip(sampleEntries(), "", true);
    const uint64_t gap = uint64_t(1) << 32;
    // Byte 48 of the ZIP64 end record is the 64-bit directory offset; setting its high half to 1
    // adds 2^32 to it.
    set32(zip.bytes, zip.zip64Position + 48 + 4, 1);                   // directory offset + 4 GiB
    // The locator lies in the 20 bytes before the end record, and its 64-bit ZIP64 record offset
    // starts at byte 8. Setting that offset's high half adds 2^32 to it as well.
    set32(zip.bytes, zip.endPosition - 20 + 8 + 4, 1);                 // locator offset + 4 GiB
    byteBuffer& real = zip.bytes;
    size_t split = zip.directoryOffset;
    // This reader serves a file that is `gap` bytes longer than the real one: bytes before the
    // directory come from `real`, then `gap` zero bytes, then the rest of `real`. A read running
    // past the file's end returns fewer bytes.
    pack::rangeReader read = [&](uint64_t offset, size_t count) {
        byteBuffer out;
        for (uint64_t at = offset; at < offset + count && at < real.size() + gap; at++) {
            if (at < split)
                out.push_back(real[static_cast<size_t>(at)]);
            else if (at < split + gap)
                out.push_back(0);
            else
                out.push_back(real[static_cast<size_t>(at - gap)]);
        }
        return out;
    };
    pack::archiveDirectory directory = pack::readArchiveDirectory(real.size() + gap, read);
    EXPECT_EQ(directory.record.centralDirectoryOffset, zip.directoryOffset + gap);
    byteBuffer records = pack::packedZip64Records(directory, 1000);
    // The 56-byte ZIP64 end record, then the 20-byte locator.
    ASSERT_EQ(records.size(), 56u + 20u);
    // The locator's offset counts from the file's first byte, so it adds the 1000-byte launcher to
    // the record's place in the larger file.
    EXPECT_EQ(readLe64(&records[56 + 8]), 1000 + zip.zip64Position + gap);
    // The ZIP64 end record itself is kept byte for byte.
    EXPECT_TRUE(std::equal(records.begin(), records.begin() + 56,
                           real.begin() + static_cast<std::ptrdiff_t>(zip.zip64Position)));
    byteBuffer record = pack::makeEndRecord(directory.record, "x\n");
    // Only the first 20 bytes are compared: they hold the escape values and match the original,
    // while the comment length that follows differs.
    EXPECT_TRUE(std::equal(record.begin(), record.begin() + 20,
                           real.begin() + static_cast<std::ptrdiff_t>(zip.endPosition)));
}

TEST(PackedArchive, TakesZip64ValuesFromAnEntrysExtraField) {
    // An entry whose local header offset is escaped, its value in the ZIP64
    // extra field (tag 1, eight bytes).
    std::vector<packtest::zipEntry> entries = sampleEntries();
    // The extra field is tag 1 and size 8, followed by eight zero bytes that are filled in below.
    entries[2].extra = std::string("\x01\x00\x08\x00", 4) + std::string(8, '\0');
    packtest::builtZip zip = makeZip(entries, "", true);
    size_t entry = zip.centralEntries[2];
    // Byte 42 of a central entry is the local header offset; 0xFFFFFFFF sends the reader to the
    // extra field.
    set32(zip.bytes, entry + 42, 0xFFFFFFFF);
    // Skips the entry's fixed 46 bytes, the name, and the extra field's tag and size, landing on
    // the value itself.
    size_t extra = entry + 46 + entries[2].name.size() + 4;
    // Writes the low four bytes of the real offset; the upper four stay zero.
    for (int i = 0; i < 4; i++)
        zip.bytes[extra + i] = static_cast<uint8_t>(zip.localOffsets[2] >> (8 * i));
    byteBuffer file = concat(launcherBytes(10), pack::packedArchive(zip.bytes, "x\n", 10));
    EXPECT_EQ(pack::readArchiveDirectory(zip.bytes.size(), pack::readerOf(zip.bytes)).record.entries,
              3u);

    // The escaped offset now points 5 bytes into the central directory, which is refused.
    set32(zip.bytes, extra, zip.directoryOffset + 5);
    std::string message = refusal([&] { pack::packedArchive(zip.bytes, "x\n"); });
    EXPECT_NE(message.find("not before the central directory"), std::string::npos) << message;
}

// Damaged or unsupported archives, each made from the sample by one change.
struct damageCase {
    // Becomes the test name through damageName.
    const char* name;
    // Changes the sample archive in place; it may use the positions recorded in builtZip.
    std::function<void(packtest::builtZip&)> apply;
    // A phrase the refusal message must contain.
    const char* mentions;
};

// The positions recorded in builtZip are not updated; cases that need them afterwards adjust them
// by hand.
void insertAt(packtest::builtZip& zip, size_t at, const byteBuffer& bytes) {
    zip.bytes.insert(zip.bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
}

const damageCase damages[] = {
    {"no end record",
     [](packtest::builtZip& zip) { zip.bytes.resize(zip.endPosition); }, "not a ZIP archive"},
    {"bytes after the end record",
     [](packtest::builtZip& zip) { zip.bytes.push_back('x'); }, "not a ZIP archive"},
    {"zip64 locator",
     [](packtest::builtZip& zip) {
         // A 20-byte ZIP64 locator with only its signature set, placed just before the end record
         // of a plain archive.
         byteBuffer locator(20, 0);
         writeLe32(locator.data(), pack::zip64LocatorSignature);
         insertAt(zip, zip.endPosition, locator);
     },
     "ZIP64"},
    {"zip64 end record",
     [](packtest::builtZip& zip) {
         // Likewise, a 56-byte ZIP64 end record with only its signature set.
         byteBuffer record(56, 0);
         writeLe32(record.data(), pack::zip64EndRecordSignature);
         insertAt(zip, zip.endPosition, record);
     },
     "ZIP64"},
    {"end record entry count escape",
     [](packtest::builtZip& zip) {
         // Both entry counts set to 0xFFFF, the value that defers to a ZIP64 record.
         set16(zip.bytes, zip.endPosition + 8, 0xFFFF);
         set16(zip.bytes, zip.endPosition + 10, 0xFFFF);
     },
     "ZIP64"},
    {"end record directory size escape",
     [](packtest::builtZip& zip) { set32(zip.bytes, zip.endPosition + 12, 0xFFFFFFFF); }, "ZIP64"},
    {"end record directory offset escape",
     [](packtest::builtZip& zip) { set32(zip.bytes, zip.endPosition + 16, 0xFFFFFFFF); }, "ZIP64"},
    {"entry compressed size escape",
     [](packtest::builtZip& zip) { set32(zip.bytes, zip.centralEntries[1] + 20, 0xFFFFFFFF); },
     "ZIP64"},
    {"entry size escape",
     [](packtest::builtZip& zip) { set32(zip.bytes, zip.centralEntries[2] + 24, 0xFFFFFFFF); },
     "ZIP64"},
    {"entry disk escape",
     [](packtest::builtZip& zip) { set16(zip.bytes, zip.centralEntries[0] + 34, 0xFFFF); }, "ZIP64"},
    {"entry offset escape",
     [](packtest::builtZip& zip) { set32(zip.bytes, zip.centralEntries[2] + 42, 0xFFFFFFFF); },
     "ZIP64"},
    {"bytes prepended without shifting",
     [](packtest::builtZip& zip) { insertAt(zip, 0, byteBuffer(100, 'L')); }, "not where"},
    {"bytes prepended and counted in the offsets",
     [](packtest::builtZip& zip) {
         // As a self-extracting archive has them: Java's zip reader would
         // look for a local header where the prefix starts.
         insertAt(zip, 0, byteBuffer(100, 'L'));
         // The 100 inserted bytes move every central entry and the end record, so each position is
         // read 100 bytes later. Each offset is then raised by 100 so that it counts from the
         // file's first byte.
         for (size_t entry : zip.centralEntries)
             set32(zip.bytes, entry + 100 + 42, readLe32(&zip.bytes[entry + 100 + 42]) + 100);
         set32(zip.bytes, zip.endPosition + 100 + 16, static_cast<uint32_t>(zip.directoryOffset + 100));
     },
     "does not start with a local file header"},
    {"second disk",
     [](packtest::builtZip& zip) { set16(zip.bytes, zip.endPosition + 4, 1); }, "disks"},
    {"fewer entries announced",
     [](packtest::builtZip& zip) {
         // The directory holds 3 entries but only 2 are announced.
         set16(zip.bytes, zip.endPosition + 8, 2);
         set16(zip.bytes, zip.endPosition + 10, 2);
     },
     "more than the 2 entries"},
    {"more entries announced",
     [](packtest::builtZip& zip) {
         // One more entry is announced than the directory holds.
         set16(zip.bytes, zip.endPosition + 8, 4);
         set16(zip.bytes, zip.endPosition + 10, 4);
     },
     "entry 4 is missing"},
    {"entry name runs past the directory",
     [](packtest::builtZip& zip) { set16(zip.bytes, zip.centralEntries[2] + 28, 200); },
     "runs past"},
    {"local header offset inside the directory",
     [](packtest::builtZip& zip) {
         // Points the first entry's local header at the directory's own start.
         set32(zip.bytes, zip.centralEntries[0] + 42, static_cast<uint32_t>(zip.directoryOffset));
     },
     "not before the central directory"},
};

class DamagedArchive : public testing::TestWithParam<damageCase> {};

TEST_P(DamagedArchive, IsRefused) {
    // Every case starts from the three sample entries with the comment "old".
    packtest::builtZip zip = makeZip(sampleEntries(), "old");
    GetParam().apply(zip);
    std::string message = refusal([&] { pack::packedArchive(zip.bytes, "mainclass a.B\n"); });
    EXPECT_NE(message.find(GetParam().mentions), std::string::npos) << message;
}

// Parameterised test names may hold only letters, digits and underscores, so every other character
// becomes '_'; for example, "no end record" becomes "no_end_record".
std::string damageName(const testing::TestParamInfo<damageCase>& param) {
    std::string name = param.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Refusals, DamagedArchive, testing::ValuesIn(damages), damageName);

// ZIP64 archives, each damaged by one change.
const damageCase zip64Damages[] = {
    {"locator names another place",
     [](packtest::builtZip& zip) { set32(zip.bytes, zip.endPosition - 12, 7); },
     "no ZIP64 end of central directory record where its locator says (byte 7)"},
    {"locator on a second disk",
     [](packtest::builtZip& zip) { set32(zip.bytes, zip.endPosition - 16, 1); }, "several disks"},
    {"zip64 record on a second disk",
     [](packtest::builtZip& zip) { set32(zip.bytes, zip.zip64Position + 16, 1); }, "several disks"},
    {"zip64 record longer than the space before the locator",
     [](packtest::builtZip& zip) { set32(zip.bytes, zip.zip64Position + 4, 60); },
     "does not end at its locator"},
    {"zip64 record shorter than the space before the locator",
     [](packtest::builtZip& zip) {
         // Eight zero bytes between the ZIP64 end record and its locator. endPosition is moved to
         // keep the recorded position right.
         insertAt(zip, zip.endPosition - 20, byteBuffer(8, 0));
         zip.endPosition += 8;
     },
     "does not end at its locator"},
    {"end record and zip64 record disagree",
     [](packtest::builtZip& zip) { set16(zip.bytes, zip.endPosition + 10, 2); }, "disagree"},
    {"zip64 record announces more entries",
     [](packtest::builtZip& zip) {
         // These are the low halves of the 64-bit entry counts; the high halves are already zero.
         set32(zip.bytes, zip.zip64Position + 24, 4);
         set32(zip.bytes, zip.zip64Position + 32, 4);
     },
     "entry 4 is missing"},
    {"zip64 directory offset off by one",
     [](packtest::builtZip& zip) {
         // The directory offset is 1 byte too large, so the ZIP64 record no longer lies where size
         // and offset place it.
         set32(zip.bytes, zip.zip64Position + 48, static_cast<uint32_t>(zip.directoryOffset + 1));
     },
     "the ZIP64 end record is at byte"},
    {"bytes prepended without shifting",
     [](packtest::builtZip& zip) { insertAt(zip, 0, byteBuffer(100, 'L')); },
     "no ZIP64 end of central directory record where its locator says"},
};

class DamagedZip64Archive : public testing::TestWithParam<damageCase> {};

TEST_P(DamagedZip64Archive, IsRefused) {
    packtest::builtZip zip = makeZip(sampleEntries(), "old", true);
    GetParam().apply(zip);
    std::string message = refusal([&] { pack::packedArchive(zip.bytes, "mainclass a.B\n"); });
    EXPECT_NE(message.find(GetParam().mentions), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Refusals, DamagedZip64Archive, testing::ValuesIn(zip64Damages),
                         damageName);

TEST(FindEndRecord, SearchesBackwardsForARecordReachingTheEnd) {
    packtest::builtZip zip = makeZip(sampleEntries(), "comment");
    EXPECT_EQ(pack::findEndRecord(zip.bytes), zip.endPosition);
    // 21 bytes is one fewer than the smallest end record.
    EXPECT_EQ(pack::findEndRecord(byteBuffer(21, 0)), std::nullopt);
    EXPECT_EQ(pack::findEndRecord(launcherBytes(100000)), std::nullopt);

    // A signature inside the comment whose length does not reach the end is
    // not the record.
    std::string decoy("PK\x05\x06", 4);
    // Signature, 16 zero bytes and a comment length of 9: 22 bytes that make up the whole comment.
    // The 9-byte comment they declare would run past the file's end, so the search must go on to
    // the real record.
    decoy += std::string(16, '\0') + std::string("\x09\x00", 2);
    packtest::builtZip decoyed = makeZip(sampleEntries(), decoy);
    EXPECT_EQ(pack::findEndRecord(decoyed.bytes), decoyed.endPosition);

    // A packed file ends with a record: what marks a launcher as already packed.
    byteBuffer packed = concat(launcherBytes(3000), pack::packedArchive(zip.bytes, "x\n"));
    EXPECT_EQ(pack::findEndRecord(packed), 3000 + zip.endPosition);
}

TEST(FindEndRecord, FindsTheRecordOfTheLongestComment) {
    // The longest comment puts the record exactly 65557 bytes from the end.
    packtest::builtZip zip = makeZip(sampleEntries(), std::string(65535, 'c'));
    byteBuffer withLauncher = concat(launcherBytes(70000), zip.bytes);
    EXPECT_EQ(pack::findEndRecord(withLauncher), 70000 + zip.endPosition);
    // archiveSearchSize is the distance from the end at which the test expects the record to sit.
    EXPECT_EQ(withLauncher.size() - *pack::findEndRecord(withLauncher), archiveSearchSize);

    // Given exactly those last bytes, the record is at their very start.
    pack::byteView last(withLauncher.data() + withLauncher.size() - archiveSearchSize,
                        archiveSearchSize);
    EXPECT_EQ(pack::findEndRecord(last), 0u);
}

TEST(ReadEndRecord, ChecksTheDirectoryAgainstArchiveOffsetsInAWindow) {
    // The tool reads only the file's last bytes; placement must be checked
    // with the window's start added back.
    std::vector<packtest::zipEntry> entries = sampleEntries();
    // 200000 bytes of data make the archive larger than the tail window.
    entries[2].data = std::string(200000, 'd');
    packtest::builtZip zip = makeZip(entries);
    size_t start = zip.bytes.size() - pack::tailWindowSize;
    pack::byteView tail(zip.bytes.data() + start, pack::tailWindowSize);
    std::optional<size_t> position = pack::findEndRecord(tail);
    ASSERT_TRUE(position);
    // The third argument is the window's start in the file. The record's position and the
    // directory checks count from it, so the results are whole-file offsets.
    pack::endRecord record = pack::readEndRecord(tail, *position, start);
    EXPECT_EQ(record.position, zip.endPosition);
    EXPECT_EQ(record.centralDirectoryOffset, zip.directoryOffset);
    EXPECT_EQ(record.entries, 3);

    // With the start off by one, the directory no longer lies where the record says.
    std::string message = refusal([&] { pack::readEndRecord(tail, *position, start + 1); });
    EXPECT_NE(message.find("not where"), std::string::npos) << message;
}

TEST(ReadArchiveDirectory, ReadsOnlyTheTailTheStartAndTheDirectory) {
    // A large jar is not read whole: what comes before the central directory
    // is copied into the packed file unread.
    std::vector<packtest::zipEntry> entries = sampleEntries();
    entries[2].data = std::string(200000, 'd');
    packtest::builtZip zip = makeZip(entries);
    std::vector<std::pair<uint64_t, size_t>> reads;
    pack::rangeReader fromZip = pack::readerOf(zip.bytes);
    pack::archiveDirectory archive =
        pack::readArchiveDirectory(zip.bytes.size(), [&](uint64_t offset, size_t count) {
            reads.emplace_back(offset, count);
            return fromZip(offset, count);
        });
    EXPECT_EQ(archive.record.position, zip.endPosition);
    EXPECT_EQ(archive.record.entries, 3);
    EXPECT_TRUE(std::equal(archive.centralDirectory.begin(), archive.centralDirectory.end(),
                           zip.bytes.begin() + zip.directoryOffset));
    // Exactly three reads, in this order: the file's tail, then the central directory, then the
    // first 4 bytes, where a local header signature must be. The entry data is never read.
    std::vector<std::pair<uint64_t, size_t>> expected = {
        {zip.bytes.size() - pack::tailWindowSize, pack::tailWindowSize},
        {zip.directoryOffset, zip.directorySize},
        {0, 4},
    };
    EXPECT_EQ(reads, expected);

    std::string message = refusal(
        [&] { pack::readArchiveDirectory(zip.bytes.size() - 1, pack::readerOf(zip.bytes)); });
    EXPECT_EQ(message, "not a ZIP archive (no end of central directory record at its end)");
}

TEST(FindEndRecordBefore, TakesTheCommentEndingAtTheTableOrItsZeroPadding) {
    packtest::builtZip zip = makeZip(sampleEntries(), "mainclass a.B\n");
    struct testCase {
        const char* name;
        // The cases that are found have at most 7 zero bytes here, the padding alignmentPadding
        // can add.
        byteBuffer between;  // after the comment, before `end`
        bool found;
    };
    const testCase cases[] = {
        {"ends at the table", {}, true},
        {"one zero byte", byteBuffer(1, 0), true},
        {"seven zero bytes", byteBuffer(7, 0), true},
        {"eight zero bytes", byteBuffer(8, 0), false},
        {"a byte that is not padding", byteBuffer{0, 0, 'x'}, false},
    };
    for (const testCase& c : cases) {
        // The launcher, then the archive, then the bytes that may lie between the comment and the
        // table.
        byteBuffer file = concat(concat(launcherBytes(3000), zip.bytes), c.between);
        size_t end = file.size();
        file = concat(file, launcherBytes(1500));  // the table itself
        std::optional<size_t> position = pack::findEndRecordBefore(file, end);
        if (c.found)
            EXPECT_EQ(position, 3000 + zip.endPosition) << c.name;
        else
            EXPECT_EQ(position, std::nullopt) << c.name;
    }
    // A record whose comment runs past `end` is not the one.
    byteBuffer file = concat(launcherBytes(100), zip.bytes);
    // With `end` one byte before the comment's end, or one byte beyond it, the record is not
    // taken.
    EXPECT_EQ(pack::findEndRecordBefore(file, file.size() - 1), std::nullopt);
    EXPECT_EQ(pack::findEndRecordBefore(file, file.size() + 1), std::nullopt);
}

TEST(ArchiveComment, ReturnsTheCommentBytesExactly) {
    std::string comment("line\r\nnul\0end", 13);
    EXPECT_EQ(pack::archiveComment(makeZip(sampleEntries(), comment).bytes), comment);
    // An archive with an empty comment gives "", while a file with no end record gives nullopt.
    EXPECT_EQ(pack::archiveComment(makeZip({}).bytes), "");
    EXPECT_EQ(pack::archiveComment(launcherBytes(500)), std::nullopt);
}

TEST(ComposeDirectives, FileLinesThenMainClass) {
    struct testCase {
        std::optional<std::string> file;
        std::optional<std::string> main;
        std::string expected;
    };
    const testCase cases[] = {
        {std::nullopt, "com.example.Main", "mainclass com.example.Main\n"},
        {"vmparam -Xmx1g\n", std::nullopt, "vmparam -Xmx1g\n"},
        {"vmparam -Xmx1g", std::nullopt, "vmparam -Xmx1g\n"},
        {"vmparam -Xmx1g\r\naddparam a", "x.Y", "vmparam -Xmx1g\r\naddparam a\nmainclass x.Y\n"},
        {"vmparam -Xmx1g\r", "x.Y", "vmparam -Xmx1g\rmainclass x.Y\n"},
        {"mainclass old.Main\n", "new.Main", "mainclass old.Main\nmainclass new.Main\n"},
        {"", "x.Y", "mainclass x.Y\n"},
        {"", std::nullopt, ""},
    };
    for (const testCase& c : cases)
        EXPECT_EQ(pack::composeDirectives(c.file, c.main), c.expected)
            << (c.file ? *c.file : "(no file)");
}

TEST(ComposeDirectives, RefusesAMainClassThatIsEmptyOrSpansLines) {
    // Empty, or containing a LF or a CR: each of these is refused.
    for (std::string main : {std::string(), std::string("a.B\nvmparam -Xmx1g"), std::string("a.B\r")})
        EXPECT_THROW(pack::composeDirectives(std::nullopt, main), packFailure) << main;
}

}  // namespace
