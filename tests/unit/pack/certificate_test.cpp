#include "tools/pack/certificate.h"

#include "tests/unit/pack/zip_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

using pack::byteBuffer;

namespace {

// Just enough of a PE executable for the certificate table to be found: a
// DOS header pointing at PE headers whose data directory 4 names the table.
struct launcherShape {
    bool pe32Plus = true;
    uint32_t directoryCount = 16;
    size_t bodySize = 3000;  // the rest of the launcher
};

constexpr size_t peHeadersAt = 0x80;

size_t certificateEntryAt(const launcherShape& image) {
    return peHeadersAt + 24 + (image.pe32Plus ? 112 : 96) + 4 * 8;
}

byteBuffer makeLauncher(const launcherShape& image) {
    size_t directories = image.pe32Plus ? 112 : 96;
    byteBuffer bytes(peHeadersAt + 24 + directories + 16 * 8 + image.bodySize, 0x90);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    writeLe32(&bytes[0x3c], peHeadersAt);
    uint8_t* pe = &bytes[peHeadersAt];
    writeLe32(pe, 0x00004550);
    writeLe16(pe + 4, image.pe32Plus ? 0x8664 : 0x14c);
    writeLe16(pe + 20, static_cast<uint16_t>(directories + 16 * 8));
    writeLe16(pe + 24, image.pe32Plus ? 0x20b : 0x10b);
    writeLe32(pe + 24 + directories - 4, image.directoryCount);
    std::fill(pe + 24 + directories, pe + 24 + directories + 16 * 8, 0);
    return bytes;
}

// Appends a certificate table of `size` bytes, after zero padding to 8
// bytes, and records it in the headers, as a signer does.
byteBuffer sign(byteBuffer file, const launcherShape& image, size_t size) {
    file.resize((file.size() + 7) / 8 * 8, 0);
    writeLe32(&file[certificateEntryAt(image)], static_cast<uint32_t>(file.size()));
    writeLe32(&file[certificateEntryAt(image) + 4], static_cast<uint32_t>(size));
    for (size_t i = 0; i < size; i++)
        file.push_back(static_cast<uint8_t>(i * 37 + 1));
    return file;
}

byteBuffer append(byteBuffer first, const byteBuffer& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::optional<std::string> packedComment(const byteBuffer& file) {
    return pack::packedComment(file.size(), [&](uint64_t offset, size_t count) {
        if (offset >= file.size())
            return byteBuffer();
        size_t end = static_cast<size_t>(std::min<uint64_t>(file.size(), offset + count));
        return byteBuffer(file.begin() + static_cast<std::ptrdiff_t>(offset), file.begin() + end);
    });
}

const std::string directives = "vmparam -Xmx64m\nmainclass a.B\n";

byteBuffer packedFile(const launcherShape& image, size_t padding = 0) {
    byteBuffer archive = pack::packedArchive(packtest::makeZip(packtest::sampleEntries()).bytes, directives);
    return append(append(makeLauncher(image), byteBuffer(padding, 0)), archive);
}

TEST(PackedComment, FoundBeforeTheCertificateTableOfASignedFile) {
    struct testCase {
        const char* name;
        launcherShape image;
        size_t table;
    };
    const testCase cases[] = {
        {"PE32+", {true, 16, 3000}, 2000},
        {"PE32", {false, 16, 3000}, 2000},
        {"only five data directories", {true, 5, 3000}, 2000},
        {"signer's padding before the table", {true, 16, 3001}, 2000},
        {"a large nested signature", {true, 16, 3000}, 30000},
        {"a launcher past one search window", {true, 16, 200000}, 4000},
    };
    for (const testCase& c : cases) {
        byteBuffer unsignedFile = packedFile(c.image);
        EXPECT_EQ(packedComment(unsignedFile), directives) << c.name;
        byteBuffer signedFile = sign(unsignedFile, c.image, c.table);
        EXPECT_EQ(packedComment(signedFile), directives) << c.name;
        std::optional<pack::certificateTable> table =
            pack::findCertificateTable(signedFile.size(), [&](uint64_t offset, size_t count) {
                return byteBuffer(signedFile.begin() + static_cast<std::ptrdiff_t>(offset),
                                  signedFile.begin() + static_cast<std::ptrdiff_t>(offset + count));
            });
        ASSERT_TRUE(table) << c.name;
        EXPECT_EQ(table->size, c.table) << c.name;
        EXPECT_EQ(table->offset + table->size, signedFile.size()) << c.name;
    }
}

TEST(PackedComment, NoneUnlessTheTableFillsTheEndAndTheRecordEndsAtIt) {
    launcherShape image;
    byteBuffer signedFile = sign(packedFile(image), image, 2000);
    size_t entry = certificateEntryAt(image);

    byteBuffer moved = signedFile;  // the table named is not the one at the end
    writeLe32(&moved[entry], readLe32(&moved[entry]) - 8);
    byteBuffer tooFewDirectories = signedFile;
    writeLe32(&tooFewDirectories[entry - 4 * 8 - 4], 4);
    byteBuffer notPe = signedFile;
    notPe[peHeadersAt] = 'X';
    byteBuffer notMz = signedFile;
    notMz[0] = 'X';
    byteBuffer headersPastTheEnd = signedFile;
    writeLe32(&headersPastTheEnd[0x3c], static_cast<uint32_t>(signedFile.size() - 10));
    // More than the signer's padding between the comment and the table.
    byteBuffer farFromTheTable = sign(append(packedFile(image), byteBuffer(8, 0)), image, 2000);
    // The comment and the table together past the last 65,557 bytes, where
    // Java's zip reader no longer looks.
    byteBuffer pastTheWindow = sign(packedFile(image), image, 65536);

    for (const byteBuffer* file : {&moved, &tooFewDirectories, &notPe, &notMz, &headersPastTheEnd,
                              &farFromTheTable, &pastTheWindow})
        EXPECT_EQ(packedComment(*file), std::nullopt) << (file - &moved);
    EXPECT_EQ(packedComment(makeLauncher(image)), std::nullopt);
    EXPECT_EQ(packedComment(byteBuffer(30, 'M')), std::nullopt);
}

TEST(certificateTable, NamedByAnyPeHeadersThatHaveOne) {
    launcherShape image;
    byteBuffer launcher = makeLauncher(image);
    pack::byteView headers(&launcher[peHeadersAt], launcher.size() - peHeadersAt);
    EXPECT_EQ(pack::peHeadersOffset(launcher), peHeadersAt);
    EXPECT_EQ(pack::certificateTableIn(headers), std::nullopt) << "an unsigned launcher";

    // A signed launcher has a table wherever it lies: the pack tool refuses it.
    writeLe32(&launcher[certificateEntryAt(image)], 1000);
    writeLe32(&launcher[certificateEntryAt(image) + 4], 512);
    headers = pack::byteView(&launcher[peHeadersAt], launcher.size() - peHeadersAt);
    std::optional<pack::certificateTable> table = pack::certificateTableIn(headers);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->offset, 1000u);
    EXPECT_EQ(table->size, 512u);

    // Headers cut short before the entry, or an optional header declared too
    // short to hold it, name none.
    EXPECT_EQ(pack::certificateTableIn(pack::byteView(headers.data, 24 + 112 + 4 * 8 + 4)),
              std::nullopt);
    writeLe16(&launcher[peHeadersAt + 20], 112 + 4 * 8);
    EXPECT_EQ(pack::certificateTableIn(headers), std::nullopt);
    EXPECT_EQ(pack::peHeadersOffset(pack::byteView(launcher.data(), 63)), std::nullopt);
}

}  // namespace
