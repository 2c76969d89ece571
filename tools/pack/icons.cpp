/*
 * Parses a .ico file into the images that the resource writer turns into the program's icon. Every
 * check, including header, image count, each directory entry's bounds and any overlap between
 * images, runs before any image is copied, so a malformed file is refused without building large
 * copies. Each image must begin as a PNG or as a bitmap header, and its directory fields are kept
 * beside a copy of its bytes.
 */
#include "tools/pack/resources.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>

#include "tools/pack/bytewriter.h"

namespace pack {

std::vector<iconImage> readIconFile(byteView file) {
    // The fixed sizes of the file header (reserved word, type, count) and of each directory entry.
    constexpr size_t headerSize = 6;
    constexpr size_t entrySize = 16;
    // The reserved first word must be zero; the type word is then 1 for an icon, and 2 marks a
    // cursor file, which gets its own message.
    if (file.size < headerSize || readLe16(file.data) != 0)
        throw packFailure("not an icon file (no .ico header)");
    if (readLe16(file.data + 2) != 1)
        throw packFailure(readLe16(file.data + 2) == 2 ? "a cursor file, not an icon file"
                                                       : "not an icon file (no .ico header)");
    uint16_t count = readLe16(file.data + 4);
    if (count == 0)
        throw packFailure("the icon file holds no images");
    // The whole directory must fit: three images need 6 + 3 * 16 = 54 bytes. The 64-bit product
    // keeps the multiplication from wrapping.
    if (!within(headerSize, uint64_t(count) * entrySize, file.size))
        throw packFailure("the icon file is cut short: its directory lists " +
                          std::to_string(count) + " images");
    // Every image in bounds and none sharing bytes with another before any is
    // copied: a directory whose entries all name one large image would
    // otherwise multiply it in memory and in the output.
    std::vector<std::pair<uint32_t, uint16_t>> starts;  // offset, image index
    for (uint16_t i = 0; i < count; i++) {
        size_t entry = headerSize + i * entrySize;
        uint32_t size = readLe32(file.data + entry + 8);
        uint32_t offset = readLe32(file.data + entry + 12);
        // A zero-sized image is refused as well as one running past the file's end, so every image
        // found later has at least one byte.
        if (size == 0 || !within(offset, size, file.size))
            throw packFailure("image " + std::to_string(i + 1) + " of the icon file lies outside the file");
        starts.emplace_back(offset, i);
    }
    // Sorting by offset means only neighbours need comparing; images with the same offset sort by
    // index, so they are reported in directory order.
    std::sort(starts.begin(), starts.end());
    for (size_t k = 1; k < starts.size(); k++) {
        size_t previous = headerSize + starts[k - 1].second * entrySize;
        // The earlier image's end is computed in 64 bits: an image at 100 of 50 bytes ends at 150,
        // so a next image starting at 120 overlaps it.
        uint64_t previousEnd = uint64_t(starts[k - 1].first) + readLe32(file.data + previous + 8);
        if (starts[k].first < previousEnd)
            throw packFailure("images " + std::to_string(starts[k - 1].second + 1) + " and " +
                              std::to_string(starts[k].second + 1) +
                              " of the icon file overlap");
    }
    std::vector<iconImage> images;
    for (uint16_t i = 0; i < count; i++) {
        size_t entry = headerSize + i * entrySize;
        uint32_t size = readLe32(file.data + entry + 8);
        uint32_t offset = readLe32(file.data + entry + 12);
        std::string which = "image " + std::to_string(i + 1) + " of the icon file";
        byteView data(file.data + offset, size);
        static const uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        // A PNG image is known by its eight-byte signature.
        bool png = size >= sizeof pngSignature &&
                   std::memcmp(data.data, pngSignature, sizeof pngSignature) == 0;
        // A bitmap image is known by its first field, the header size, being at least 40 bytes and
        // no larger than the image itself.
        bool dib = size >= 40 && readLe32(data.data) >= 40 && readLe32(data.data) <= size;
        if (!png && !dib)
            throw packFailure(which + " is neither a PNG nor a bitmap");
        iconImage image;
        // The directory entry's width, height, color count, planes and bit count are kept as
        // given, beside the image's own bytes.
        image.width = file.data[entry];
        image.height = file.data[entry + 1];
        image.colorCount = file.data[entry + 2];
        image.planes = readLe16(file.data + entry + 4);
        image.bitCount = readLe16(file.data + entry + 6);
        image.data.assign(data.data, data.data + data.size);
        images.push_back(std::move(image));
    }
    return images;
}

}  // namespace pack
