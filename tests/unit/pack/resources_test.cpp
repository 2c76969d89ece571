/*
 * Exercises the pack tool's Windows resource code on small PE images built in memory: adding a
 * resource section, reading resources back, building resource trees and refusing damaged images.
 * It also covers reading icon files, parsing version numbers, building version-info blocks and
 * computing the PE checksum. minimalImage lays out a one-section image with trailing bytes past
 * its section; tests damage or extend it, pass it to addResources or readResources, and check
 * header fields with get32. The image tests run for both PE32 and PE32+, since the optional header
 * and its data directories sit at different offsets in each. Expected failures are checked as
 * packFailure, by type or by a piece of the message.
 */
#include "tools/pack/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "tools/pack/directives.h"

using pack::byteBuffer;
using pack::packFailure;

namespace {

// Reads a little-endian 32-bit value. at() throws std::out_of_range instead of reading past the
// buffer, so a wrong offset fails the test.
uint32_t get32(const byteBuffer& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--)
        value = value << 8 | bytes.at(offset + i);
    return value;
}

// Writes the value low byte first; like get32 it goes through at(), so writing past the end throws
// instead of growing the buffer.
void put32(byteBuffer& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; i++)
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

void put16(byteBuffer& bytes, size_t offset, uint16_t value) {
    bytes.at(offset) = static_cast<uint8_t>(value);
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

// Copies the bytes as they are, including embedded NULs when the string was built with an explicit
// length.
byteBuffer bytesOf(const std::string& text) { return byteBuffer(text.begin(), text.end()); }

// A minimal image: headers in 0x200 bytes, one section at 0x1000 whose 0x200
// bytes of file data follow, then a COFF string table as MinGW leaves it.
struct minimalImage {
    // The PE signature sits at 0x40, right after the DOS header; the file header follows its four
    // bytes, and the optional header follows the file header's 20.
    static constexpr size_t peHeader = 0x40;
    static constexpr size_t fileHeader = peHeader + 4;
    static constexpr size_t optional = fileHeader + 20;
    // Chooses the PE32+ layout when true and PE32 when false; PE32+ moves the data directories 16
    // bytes further and makes the optional header 16 bytes longer.
    bool plus;
    byteBuffer bytes;
    // Bytes after the section's data; tests check that they come out unchanged at the end of the
    // patched file. The explicit length of 10 keeps the embedded NULs.
    byteBuffer trailing = bytesOf(std::string("\x0a\0\0\0tail\0\0", 10));

    // Builds 0x400 bytes: headers in the first 0x200 and .text's raw data in the second, each
    // filled with its offset's low byte so moved or overwritten section bytes show. The trailing
    // bytes are then appended at 0x400.
    explicit minimalImage(bool pe32Plus) : plus(pe32Plus), bytes(0x400, 0) {
        bytes[0] = 'M', bytes[1] = 'Z';
        put32(bytes, 0x3C, peHeader);
        std::memcpy(&bytes[peHeader], "PE\0\0", 4);
        // Machine type and one section; the optional header's size written here must equal
        // optionalSize() so the section table is found right after it.
        put16(bytes, fileHeader, plus ? 0x8664 : 0x14C);
        put16(bytes, fileHeader + 2, 1);
        put32(bytes, fileHeader + 8, 0x400);  // PointerToSymbolTable: the string table
        put16(bytes, fileHeader + 16, optionalSize());
        // Magic, then section alignment 0x1000, file alignment 0x200, image size 0x2000, header
        // size 0x200, and a nonzero checksum that the patched image must clear. The count of 16
        // data directories sits just before the directories.
        put16(bytes, optional, plus ? 0x20B : 0x10B);
        put32(bytes, optional + 32, 0x1000);
        put32(bytes, optional + 36, 0x200);
        put32(bytes, optional + 56, 0x2000);
        put32(bytes, optional + 60, 0x200);
        put32(bytes, optional + 64, 0x12345678);
        put32(bytes, optional + (plus ? 108 : 92), 16);
        // The .text section has virtual size 0x200 at address 0x1000 and raw size 0x200 at file
        // offset 0x200, so its data starts where the headers end.
        size_t section = sectionTable();
        std::memcpy(&bytes[section], ".text", 5);
        put32(bytes, section + 8, 0x200);
        put32(bytes, section + 12, 0x1000);
        put32(bytes, section + 16, 0x200);
        put32(bytes, section + 20, 0x200);
        for (size_t i = 0x200; i < 0x400; i++)
            bytes[i] = static_cast<uint8_t>(i);
        bytes.insert(bytes.end(), trailing.begin(), trailing.end());
    }

    // 96 or 112 bytes before the directories, plus 16 directories of 8 bytes each: 224 for PE32
    // and 240 for PE32+.
    uint16_t optionalSize() const { return plus ? 240 : 224; }
    size_t sectionTable() const { return optional + optionalSize(); }
    // File offset of a data directory entry: its address, then its size. Index 2 is the resource
    // table and index 4 the certificate table that the signed case sets.
    size_t directory(size_t index) const { return optional + (plus ? 112 : 96) + 8 * index; }

    // Puts `section` (built for address 0x1000) in the first section and
    // points the resource directory at it.
    void holdResources(const byteBuffer& section) {
        // The section must fit in .text's 0x200 raw bytes at file offset 0x200, which is where
        // address 0x1000 lives.
        EXPECT_LE(section.size(), 0x200u);
        std::memcpy(&bytes[0x200], section.data(), section.size());
        put32(bytes, directory(2), 0x1000);
        put32(bytes, directory(2) + 4, static_cast<uint32_t>(section.size()));
    }
};

// Every resource built here gets code page 1252; BuiltTreeReadsBackInDirectoryOrder checks that
// this value survives a build and a read.
pack::windowsResource resource(pack::resourceKey type, pack::resourceKey name, uint16_t language,
                               const std::string& data) {
    pack::windowsResource result;
    result.type = std::move(type);
    result.name = std::move(name);
    result.language = language;
    result.codePage = 1252;
    result.data = bytesOf(data);
    return result;
}

// A key given by name carries number 0; numbered() gives a key given by id.
pack::resourceKey named(const std::u16string& name) { return pack::resourceKey{0, name}; }
pack::resourceKey numbered(uint16_t number) { return pack::resourceKey::of(number); }

// Renders the list in its own order as type/name/language=data, so comparisons check order too.
// Names are narrowed one UTF-16 unit per char, which is exact only for ASCII names like the ones
// used here.
std::string describe(const pack::resourceList& resources) {
    std::string text;
    auto key = [](const pack::resourceKey& k) {
        return k.isName() ? std::string(k.name.begin(), k.name.end()) : std::to_string(k.number);
    };
    for (const pack::windowsResource& r : resources)
        text += key(r.type) + "/" + key(r.name) + "/" + std::to_string(r.language) + "=" +
                std::string(r.data.begin(), r.data.end()) + ";";
    return text;
}

// A full set of changes: an icon file with one image that starts with the PNG signature, version
// details derived from the output name and main class, and a manifest. The first image test
// compares the version data it reads back with a fresh call's, so the result must not vary between
// calls.
pack::resourceChanges allChanges() {
    pack::resourceChanges changes;
    changes.icons = pack::readIconFile([] {
        byteBuffer ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 8, 0, 0, 0, 22, 0, 0, 0};
        const byteBuffer signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        ico.insert(ico.end(), signature.begin(), signature.end());
        return ico;
    }());
    changes.version = pack::versionDetails({}, "app.exe", "com.example.Main");
    changes.manifest = bytesOf("<assembly/>");
    return changes;
}

// The parameter true builds a PE32+ image and false a PE32 one.
class PeImageTest : public ::testing::TestWithParam<bool> {};

TEST_P(PeImageTest, NewSectionHoldsTheResourcesAndTheStringTableMovesBehindIt) {
    minimalImage image(GetParam());
    pack::patchedImage patched = pack::addResources(image.bytes, allChanges());
    const byteBuffer& out = patched.image;

    EXPECT_EQ(out[minimalImage::fileHeader + 2], 2);  // NumberOfSections
    // Section headers are 40 bytes each, so the new one is the second entry of the table.
    size_t header = image.sectionTable() + 40;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[header])), ".rsrc");
    uint32_t rawSize = get32(out, header + 16);
    EXPECT_EQ(get32(out, header + 12), 0x2000u);  // after .text, section-aligned
    EXPECT_EQ(get32(out, header + 20), 0x400u);   // where the string table was
    EXPECT_EQ(rawSize % 0x200, 0u);
    // The new section's characteristics word, which sits at offset 36 of its header.
    EXPECT_EQ(get32(out, header + 36), 0x40000040u);
    EXPECT_EQ(get32(out, image.directory(2)), 0x2000u);
    EXPECT_EQ(get32(out, image.directory(2) + 4), get32(out, header + 8));
    // SizeOfImage grows by the new section's virtual size rounded up to 0x1000; a virtual size of
    // 0x300, for example, gives 0x2000 + 0x1000 = 0x3000.
    EXPECT_EQ(get32(out, minimalImage::optional + 56),
              0x2000u + (get32(out, header + 8) + 0xFFF) / 0x1000 * 0x1000);  // SizeOfImage
    // The input's checksum was 0x12345678; the patched image holds zero there, and its offset
    // comes back alongside the image.
    EXPECT_EQ(patched.checksumOffset, minimalImage::optional + 64);
    EXPECT_EQ(get32(out, patched.checksumOffset), 0u);

    // The sections' bytes are untouched; the string table follows the new one.
    EXPECT_TRUE(std::equal(image.bytes.begin() + 0x200, image.bytes.begin() + 0x400,
                           out.begin() + 0x200));
    // PointerToSymbolTable moves by exactly the new raw size, so the trailing bytes begin at 0x400
    // + rawSize and run to the end of the file.
    uint32_t symbols = get32(out, minimalImage::fileHeader + 8);
    EXPECT_EQ(symbols, 0x400u + rawSize);
    EXPECT_EQ(byteBuffer(out.begin() + symbols, out.end()), image.trailing);

    // Resources read back in directory order: icon (type 3), icon group (14), version, then
    // manifest (24). The first 23 characters cover the icon's PNG signature and the start of the
    // group entry.
    pack::resourceList read = pack::readResources(out);
    EXPECT_EQ(describe(read).substr(0, 23), "3/1/1033=\x89PNG\r\n\x1a\n;14/1/");
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[2].type.number, pack::versionType);
    EXPECT_EQ(read[2].data, pack::makeVersionResource(*allChanges().version));
    EXPECT_EQ(describe({read[3]}), "24/1/1033=<assembly/>;");
    // The group names icon 1 with its size, bit count and image size.
    EXPECT_EQ(read[1].data, (byteBuffer{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 8, 0, 0, 0, 1, 0}));
}

TEST_P(PeImageTest, ResourcesOfOtherTypesAreKeptAndReplacedOnesDropped) {
    minimalImage image(GetParam());
    // Existing resources in the section the resource directory points at: a manifest (type 24)
    // that the change replaces, a type 6 entry, and one with a named type and name.
    image.holdResources(pack::buildResourceSection(
        {resource(numbered(24), numbered(1), 1033, "old manifest"),
         resource(numbered(6), numbered(7), 1031, "strings"),
         resource(named(u"DATA"), named(u"BLOB"), 0, "named")},
        0x1000));
    pack::resourceChanges changes;
    changes.manifest = bytesOf("new");
    // Only the changed type loses its old entries; named types come first in the result, then
    // numbered ones ascending.
    byteBuffer once = pack::addResources(image.bytes, changes).image;
    EXPECT_EQ(describe(pack::readResources(once)),
              "DATA/BLOB/0=named;6/7/1031=strings;24/1/1033=new;");
    // A second pass adds one more section, keeping what the first wrote.
    changes.manifest = bytesOf("newer");
    changes.version = pack::versionDetails({}, "x", "");
    // The second pass reads the .rsrc the first pass wrote and adds another section, giving three.
    byteBuffer twice = pack::addResources(once, changes).image;
    EXPECT_EQ(twice[minimalImage::fileHeader + 2], 3);
    pack::resourceList read = pack::readResources(twice);
    // read[2] is the new version resource and is left out of the comparison; the manifest is the
    // second pass's.
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(describe({read[0], read[1], read[3]}),
              "DATA/BLOB/0=named;6/7/1031=strings;24/1/1033=newer;");
    // The trailing bytes still end the file after being moved twice.
    EXPECT_EQ(byteBuffer(twice.end() - image.trailing.size(), twice.end()), image.trailing);
}

TEST_P(PeImageTest, BuiltTreeReadsBackInDirectoryOrder) {
    minimalImage image(GetParam());
    // Given out of order: named entries sort first, numbers ascend.
    pack::resourceList resources = {
        resource(numbered(24), numbered(1), 1033, "m"),
        resource(numbered(3), numbered(2), 1033, "icon2"),
        resource(named(u"ZED"), numbered(5), 7, "z"),
        resource(numbered(3), numbered(1), 1033, "icon1"),
        resource(named(u"ALPHA"), named(u"N"), 9, "a"),
        resource(numbered(3), numbered(1), 1031, "icon1-de"),
    };
    // Built for address 0x1000 so that its internal addresses match where holdResources copies it.
    image.holdResources(pack::buildResourceSection(resources, 0x1000));
    pack::resourceList read = pack::readResources(image.bytes);
    // Named types sort before numbered ones, names by their text, and ids ascend at each level, so
    // the two languages of icon 1 come as 1031 then 1033.
    EXPECT_EQ(describe(read), "ALPHA/N/9=a;ZED/5/7=z;3/1/1031=icon1-de;3/1/1033=icon1;"
                              "3/2/1033=icon2;24/1/1033=m;");
    for (const pack::windowsResource& r : read)
        EXPECT_EQ(r.codePage, 1252u);
    // Two resources with the same type, name and language are refused.
    EXPECT_THROW(pack::buildResourceSection({resources[0], resources[0]}, 0x1000), packFailure);
}

INSTANTIATE_TEST_SUITE_P(Pe32AndPe32Plus, PeImageTest, ::testing::Values(false, true));

// One damaged-image case: the name for the trace, the change made to a fresh image, and a piece of
// the expected message.
struct refusalCase {
    const char* name;
    std::function<void(minimalImage&)> damage;
    const char* message;
};

TEST(AddResources, RefusesImagesItCannotExtendSafely) {
    // In no-header-room, .text's raw data starts at sectionTable() + 48, inside the 40 bytes a new
    // header at sectionTable() + 40 needs. In header-room-used, that space stays free but byte 45
    // of it is nonzero.
    const refusalCase cases[] = {
        {"not-pe", [](minimalImage& i) { i.bytes[0] = 'X'; }, "not a Windows executable"},
        {"pe-signature-outside", [](minimalImage& i) { put32(i.bytes, 0x3C, 0x7FFFFFF0); },
         "not a Windows executable"},
        {"bad-magic", [](minimalImage& i) { put16(i.bytes, minimalImage::optional, 0x107); },
         "not a PE32 or PE32+ image"},
        {"section-table-cut",
         [](minimalImage& i) { put16(i.bytes, minimalImage::fileHeader + 2, 0xFFFF); },
         "section table is cut short"},
        {"section-beyond-file",
         [](minimalImage& i) { put32(i.bytes, i.sectionTable() + 16, 0x10000); },
         "beyond the end of the file"},
        {"alignment", [](minimalImage& i) { put32(i.bytes, minimalImage::optional + 36, 0x300); },
         "not a power of two"},
        {"no-header-room", [](minimalImage& i) { put32(i.bytes, i.sectionTable() + 20, i.sectionTable() + 40 + 8); },
         "no room in the executable's headers"},
        {"header-room-used", [](minimalImage& i) { i.bytes[i.sectionTable() + 45] = 1; },
         "no room in the executable's headers"},
        {"signed", [](minimalImage& i) { put32(i.bytes, i.directory(4), 0x400); },
         "the executable is signed"},
        {"few-directories",
         [](minimalImage& i) { put32(i.bytes, minimalImage::optional + (i.plus ? 108 : 92), 2); },
         "has no resource entry"},
        {"resource-loop",
         [](minimalImage& i) {
             // The tree starts at file offset 0x200 with a 16-byte root header; the type's 8-byte
             // entry follows, and its second word, at 0x200 + 20, holds the subdirectory offset.
             i.holdResources(pack::buildResourceSection(
                 {resource(numbered(24), numbered(1), 0, "m")}, 0x1000));
             put32(i.bytes, 0x200 + 16 + 4, 0x80000000);  // the type's subdirectory: the root
         },
         "resource directory is damaged"},
        {"resource-data-outside",
         [](minimalImage& i) {
             // With one resource the tree has three directories of 16 + 8 bytes each, so the data
             // entry starts at 72 and its size is its second word. A size near 2 GiB reaches far
             // past the section.
             i.holdResources(pack::buildResourceSection(
                 {resource(numbered(24), numbered(1), 0, "m")}, 0x1000));
             put32(i.bytes, 0x200 + 72 + 4, 0x7FFFFFFF);  // the data entry's size
         },
         "resource directory is damaged"},
        {"resource-shared-directories",
         [](minimalImage& i) {
             // 20 types share one directory of 20 names, which all share one
             // language directory: 400 resources from a tree of 49 entries.
             const uint32_t count = 20;
             // Layout: the root at 0 spans 16 + 8 * 20 = 176 bytes, the names directory starts at
             // 176, and the languages directory at 352. Its single entry is at 368 and the data
             // entry at 376.
             const uint32_t names = 16 + 8 * count, languages = names + 16 + 8 * count;
             const uint32_t data = languages + 16 + 8;
             // The whole tree is 376 + 16 + 4 = 396 bytes, which fits in .text's 0x200.
             byteBuffer tree(data + 16 + 4, 0);
             // Offset 14 of each directory header holds its count of id entries; the named count
             // at 12 stays zero.
             put16(tree, 14, count);
             put16(tree, names + 14, count);
             put16(tree, languages + 14, 1);
             for (uint32_t k = 0; k < count; k++) {
                 put32(tree, 16 + 8 * k, k + 1);
                 // The high bit marks the offset as a subdirectory, so each type points at the one
                 // shared names directory, and each name at the one shared languages directory.
                 put32(tree, 16 + 8 * k + 4, 0x80000000 | names);
                 put32(tree, names + 16 + 8 * k, k + 1);
                 put32(tree, names + 16 + 8 * k + 4, 0x80000000 | languages);
             }
             put32(tree, languages + 16, 1033);
             put32(tree, languages + 20, data);
             // The data's address is 0x1000 + 392, just past the 16-byte data entry inside this
             // section, and its size is 4.
             put32(tree, data, 0x1000 + data + 16);
             put32(tree, data + 4, 4);
             i.holdResources(tree);
         },
         "resource directory is damaged"},
    };
    // Each case runs on a fresh image for both layouts, so one case's damage never carries into
    // the next; SCOPED_TRACE labels failures with the case and the layout.
    for (bool plus : {false, true}) {
        for (const refusalCase& refusal : cases) {
            SCOPED_TRACE(std::string(refusal.name) + (plus ? " PE32+" : " PE32"));
            minimalImage image(plus);
            refusal.damage(image);
            try {
                pack::addResources(image.bytes, allChanges());
                ADD_FAILURE() << "accepted";
            } catch (const packFailure& error) {
                // Only a piece of the message is checked, so the message may carry more detail
                // around it.
                EXPECT_NE(std::string(error.what()).find(refusal.message), std::string::npos)
                    << error.what();
            }
        }
    }
    // Ten bytes cannot even hold the DOS header's pointer at 0x3C.
    EXPECT_THROW(pack::addResources(byteBuffer(10, 'M'), allChanges()), packFailure);
}

TEST(IconFile, ImagesKeepTheirDescriptionAndBytes) {
    byteBuffer dib(48, 0);
    dib[0] = 40;
    byteBuffer png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2};
    // Header of 6 bytes, then two 16-byte entries, so the PNG starts at 6 + 32 = 38 and the
    // 48-byte DIB at 38 + 10 = 48.
    byteBuffer ico = {0, 0, 1, 0, 2, 0};
    // An entry has width and height alike, a color count, planes 1 at offset 4, bit count at 6,
    // byte size at 8 and file offset at 12.
    auto entry = [&](uint8_t width, uint8_t colors, uint16_t bits, const byteBuffer& data,
                     uint32_t offset) {
        byteBuffer e = {width, width, colors, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        put16(e, 6, bits);
        put32(e, 8, static_cast<uint32_t>(data.size()));
        put32(e, 12, offset);
        ico.insert(ico.end(), e.begin(), e.end());
    };
    entry(0, 0, 32, png, 38);
    entry(32, 16, 4, dib, 48);
    ico.insert(ico.end(), png.begin(), png.end());
    ico.insert(ico.end(), dib.begin(), dib.end());
    std::vector<pack::iconImage> images = pack::readIconFile(ico);
    ASSERT_EQ(images.size(), 2u);
    // The width byte of 0 comes back as read.
    EXPECT_EQ(images[0].width, 0);
    EXPECT_EQ(images[0].bitCount, 32);
    EXPECT_EQ(images[0].data, png);
    EXPECT_EQ(images[1].width, 32);
    EXPECT_EQ(images[1].colorCount, 16);
    EXPECT_EQ(images[1].planes, 1);
    EXPECT_EQ(images[1].data, dib);
    // One byte short of the last image.
    ico.pop_back();
    EXPECT_THROW(pack::readIconFile(ico), packFailure);
}

TEST(IconFile, ImagesThatShareBytesAreRefused) {
    byteBuffer png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 4};
    // Entries at offsets 38 and `second`, the first image 12 bytes long.
    for (uint32_t second : {38u, 44u, 49u}) {
        SCOPED_TRACE(second);
        byteBuffer ico = {0, 0, 1, 0, 2, 0};
        for (uint32_t offset : {38u, second}) {
            byteBuffer e = {16, 16, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            put32(e, 8, static_cast<uint32_t>(png.size()));
            put32(e, 12, offset);
            ico.insert(ico.end(), e.begin(), e.end());
        }
        ico.insert(ico.end(), png.begin(), png.end());
        // Grows the file so a second copy of the 12 bytes fits at the second offset, then writes
        // the PNG there, so the images differ only in where they lie.
        ico.resize(second + png.size() > ico.size() ? second + png.size() : ico.size(), 0);
        std::copy(png.begin(), png.end(), ico.begin() + second);
        // The first image covers offsets 38 up to 50, so a second offset below 50 shares bytes
        // with it.
        if (second < 38 + png.size()) {
            try {
                pack::readIconFile(ico);
                ADD_FAILURE() << "accepted";
            } catch (const packFailure& error) {
                EXPECT_NE(std::string(error.what()).find("images 1 and 2 of the icon file overlap"),
                          std::string::npos) << error.what();
            }
        } else {
            EXPECT_EQ(pack::readIconFile(ico).size(), 2u);
        }
    }
}

TEST(versionNumber, ParsesOneToFourParts) {
    // Missing parts become 0 and leading zeros drop, so 00007 gives 7; each part may reach 65535.
    const std::pair<const char*, const char*> accepted[] = {
        {"1", "1.0.0.0"}, {"1.2", "1.2.0.0"}, {"1.2.3.4", "1.2.3.4"},
        {"65535.0.00007.65535", "65535.0.7.65535"}};
    for (const auto& [text, expected] : accepted)
        EXPECT_EQ(pack::versionText(pack::parseVersionNumber(text)), expected) << text;
    // Refused: empty parts, more than four parts, a part over 65535, signs, stray letters, spaces
    // or commas, and a number too long for any integer.
    for (const char* text : {"", ".", "1.", ".1", "1..2", "1.2.3.4.5", "65536", "1.-2", "1.2a",
                             " 1", "1,2", "999999999999999999999"})
        EXPECT_THROW(pack::parseVersionNumber(text), packFailure) << text;
}

TEST(versionInfo, DefaultsComeFromTheOutputNameAndMainClass) {
    // With no choices, the version is 1.0.0.0. Description and product name come from the output
    // name without its extension, and the internal name is the main class. The company comes from
    // the main class's package, here example.com.
    pack::versionInfo details = pack::versionDetails({}, "Hello.EXE", "com.example.app.Main");
    EXPECT_EQ(pack::versionText(details.version), "1.0.0.0");
    using stringPairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(details.strings, (stringPairs{{"CompanyName", "example.com"},
                                            {"FileDescription", "Hello"},
                                            {"FileVersion", "1.0.0.0"},
                                            {"InternalName", "com.example.app.Main"},
                                            {"LegalCopyright", ""},
                                            {"OriginalFilename", "Hello.EXE"},
                                            {"ProductName", "Hello"},
                                            {"ProductVersion", "1.0.0.0"}}));

    pack::versionChoices choices;
    choices.version = "2.1";
    choices.productName = "Product";
    choices.company = "";
    details = pack::versionDetails(choices, "app", "Main");
    // An empty company given as a choice stays empty instead of taking the default.
    EXPECT_EQ(details.strings[0].second, "");         // asked to be empty
    EXPECT_EQ(details.strings[1].second, "Product");  // description follows the product
    EXPECT_EQ(details.strings[2].second, "2.1.0.0");
    EXPECT_EQ(details.strings[3].second, "Main");
    // With no main class, the internal name falls back to the output name.
    EXPECT_EQ(pack::versionDetails({}, "app", "").strings[3].second, "app");
    // A package of one part gives no company.
    EXPECT_EQ(pack::versionDetails({}, "app", "a.Main").strings[0].second, "");
}

TEST(versionInfo, MainClassIsTheLastMainclassLine) {
    EXPECT_EQ(pack::mainClassOf(""), "");
    // The last mainclass line wins, with blanks and the CR trimmed from its argument.
    EXPECT_EQ(pack::mainClassOf("vmparam -Xmx1m\r\n  mainclass  a.B  \r\nmainclass c.D\n"), "c.D");
    // mainclassx is a different word, and the commented line does not count.
    EXPECT_EQ(pack::mainClassOf("mainclass a.B\nmainclassx c.D\n# mainclass e.F"), "a.B");
}

TEST(VersionResource, LaysOutTheFixedPartAndTheStrings) {
    pack::versionInfo details;
    details.version = pack::parseVersionNumber("1.2.3.4");
    details.strings = {
        {"ProductName", "Caf\xc3\xa9 \xf0\x9f\x98\x80"}, {"Empty", ""}, {"FileVersion", "10.2"}};
    byteBuffer block = pack::makeVersionResource(details);
    // wLength, at bytes 0 and 1, is the whole block's size.
    EXPECT_EQ(block[0] | block[1] << 8, static_cast<int>(block.size()));
    EXPECT_EQ(block[2] | block[3] << 8, 52);  // VS_FIXEDFILEINFO's size
    // The 6-byte header and the NUL-ended key end at 38, and padding to a 4-byte boundary puts the
    // fixed info's signature at 40.
    EXPECT_EQ(get32(block, 40), 0xFEEF04BDu);
    EXPECT_EQ(get32(block, 48), 0x00010002u);  // 1.2
    EXPECT_EQ(get32(block, 52), 0x00030004u);  // .3.4
    auto utf16 = [](const std::u16string& text) {
        byteBuffer bytes;
        for (char16_t c : text)
            bytes.push_back(static_cast<uint8_t>(c)), bytes.push_back(static_cast<uint8_t>(c >> 8));
        return bytes;
    };
    auto contains = [&](const byteBuffer& part) {
        return std::search(block.begin(), block.end(), part.begin(), part.end()) != block.end();
    };
    EXPECT_TRUE(contains(utf16(u"ProductName")));
    EXPECT_TRUE(contains(utf16(u"Caf\u00e9 \U0001F600")));
    EXPECT_FALSE(contains(utf16(u"Empty")));  // empty strings are left out
    EXPECT_TRUE(contains(utf16(u"Translation")));
    // Each string's node: wLength (header 6, key with its NUL 24, padding 2,
    // value), wValueLength (the value's UTF-16 units with its NUL), wType 1.
    const struct {
        std::u16string key;
        int length;
        int valueLength;
    } strings[] = {
        {u"ProductName", 6 + 24 + 2 + 2 * 8, 8},  // five characters and a surrogate pair
        {u"FileVersion", 6 + 24 + 2 + 2 * 5, 5},
    };
    // For ProductName, the key's 11 units plus NUL take 24 bytes; 6 + 24 = 30 is padded to 32, and
    // the value's 8 units (five characters, a surrogate pair and the NUL) add 16, giving 48.
    for (const auto& entry : strings) {
        byteBuffer key = utf16(entry.key);
        // The node's three header words sit just before its key, so the node starts 6 bytes before
        // the key's first match.
        size_t node =
            std::search(block.begin(), block.end(), key.begin(), key.end()) - block.begin() - 6;
        EXPECT_EQ(block.at(node) | block.at(node + 1) << 8, entry.length);
        EXPECT_EQ(block.at(node + 2) | block.at(node + 3) << 8, entry.valueLength);
        EXPECT_EQ(block.at(node + 4) | block.at(node + 5) << 8, 1);
    }

    // Each of these byte strings is not well-formed UTF-8 and is refused.
    for (const char* bad : {"\xff", "caf\xe9", "\xc3", "\xed\xa0\x80", "\xc0\x80"}) {
        details.strings = {{"CompanyName", bad}};
        EXPECT_THROW(pack::makeVersionResource(details), packFailure) << bad;
    }
    // 4000 bytes is the most one value may hold; one more is refused.
    details.strings = {{"CompanyName", std::string(4001, 'c')}};
    EXPECT_THROW(pack::makeVersionResource(details), packFailure);
    details.strings = {{"CompanyName", std::string(4000, 'c')}};
    EXPECT_NO_THROW(pack::makeVersionResource(details));
    // Each string fits alone, but not all of them in one block.
    details.strings.assign(9, {"CompanyName", std::string(4000, 'c')});
    // Nine values of 4000 UTF-16 units need over 72,000 bytes, more than the 16-bit wLength can
    // state.
    EXPECT_THROW(pack::makeVersionResource(details), packFailure);
}

TEST(peChecksum, PiecesOfAnyLengthSumAsTheWholeFile) {
    byteBuffer file(1001);
    for (size_t i = 0; i < file.size(); i++)
        file[i] = static_cast<uint8_t>(i * 37 + 11);
    pack::peChecksum whole;
    whole.add(file);
    // Folded 16-bit sum of the words (an odd last byte as its own word) plus the length.
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2)
        sum += file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
    // Folding adds the high part back in until the sum fits in 16 bits; 0x1FFFE, for example,
    // becomes 0xFFFE + 1 = 0xFFFF.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(whole.value(), sum + file.size());
    // Odd splits end a piece in the middle of a 16-bit word, so add() has to pair that byte with
    // the next piece's first one. Split 1000 leaves an empty last piece, and split 0 an empty
    // first one.
    for (size_t split : {size_t(0), size_t(1), size_t(2), size_t(333), size_t(1000)}) {
        pack::peChecksum pieces;
        pieces.add(file.data(), split);
        pieces.add(file.data() + split, 1);
        pieces.add(file.data() + split + 1, file.size() - split - 1);
        EXPECT_EQ(pieces.value(), whole.value()) << split;
    }
}

}  // namespace
