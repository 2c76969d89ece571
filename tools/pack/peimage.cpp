/*
 * Reads a Windows PE image's headers and resource tree, and adds resources by appending one new
 * section instead of rewriting the old data. readLayout checks the headers and records where
 * everything lies; resourceReader walks the resource tree through that layout; addResources merges
 * the existing resources with the requested changes and builds a new section from them. It splices
 * that section in after the last section's data and points the resource data-directory entry at
 * it. The patched image's checksum is left zero and its offset returned, and peChecksum can
 * compute the checksum a chunk at a time.
 */
#include "tools/pack/resources.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "tools/pack/bytewriter.h"

namespace pack {

namespace {

// Each entry in the section table is this many bytes, as the PE format lays it out.
constexpr size_t sectionHeaderSize = 40;
// In the PE data directory, entry 2 is the resource table.
constexpr size_t resourceDirectoryIndex = 2;

// Fields copied from one section-table entry, plus the file offset of that entry.
struct sectionInfo {
    size_t headerOffset;
    uint32_t virtualSize;
    uint32_t virtualAddress;
    uint32_t rawSize;
    uint32_t rawPointer;
};

// The parts of a PE image's headers that adding a section touches.
struct peLayout {
    size_t fileHeader = 0;      // COFF file header, after "PE\0\0"
    size_t optionalHeader = 0;  // optional header
    bool pe32Plus = false;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    uint32_t sizeOfHeaders = 0;
    // Entry i lies at dataDirectory + i * dataDirectoryEntrySize.
    size_t dataDirectory = 0;  // the data directory's first entry
    uint32_t directoryCount = 0;
    size_t sectionTable = 0;
    std::vector<sectionInfo> sections;

    // The CheckSum field sits 64 bytes into the optional header in both PE32 and PE32+.
    size_t checksumOffset() const { return optionalHeader + 64; }
    size_t directoryOffset(size_t index) const {
        return dataDirectory + index * dataDirectoryEntrySize;
    }
};

// A single set bit clears when ANDed with value - 1, for example 0x1000 & 0x0FFF is 0. A value
// like 0x1800 keeps 0x1000 and fails.
bool isPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

peLayout readLayout(byteView image) {
    if (!isPeImage(image))
        throw packFailure("not a Windows executable (no PE header)");
    peLayout pe;
    // isPeImage has already shown that the signature offset is non-negative and readable, so the
    // cast cannot wrap.
    size_t signature = static_cast<size_t>(::peHeadersOffset(image.data, static_cast<int64_t>(image.size)));
    pe.fileHeader = signature + fileHeaderStart;
    pe.optionalHeader = signature + optionalHeaderStart;
    auto damaged = [](const std::string& what) {
        return packFailure("a damaged Windows executable: " + what);
    };
    if (!within(pe.fileHeader, 20, image.size))
        throw damaged("its headers are cut short");
    uint16_t sectionCount = readLe16(image.data + pe.fileHeader + 2);
    uint16_t optionalSize = readLe16(image.data + pe.fileHeader + 16);
    if (!within(pe.optionalHeader, optionalSize, image.size) || optionalSize < 2)
        throw damaged("its headers are cut short");
    uint16_t magic = readLe16(image.data + pe.optionalHeader);
    if (magic != pe32Magic && magic != pe32PlusMagic)
        throw packFailure("not a PE32 or PE32+ image (optional header magic " +
                          std::to_string(magic) + ")");
    pe.pe32Plus = magic == pe32PlusMagic;
    // NumberOfRvaAndSizes sits at 92 in PE32 and at 108 in PE32+, because PE32+ widens five fields
    // to 64 bits.
    size_t directoryCountField = pe.pe32Plus ? 108 : 92;
    pe.dataDirectory = pe.optionalHeader + directoryCountField + 4;
    if (optionalSize < directoryCountField + 4)
        throw damaged("its optional header is too short");
    pe.sectionAlignment = readLe32(image.data + pe.optionalHeader + 32);
    pe.fileAlignment = readLe32(image.data + pe.optionalHeader + 36);
    pe.sizeOfHeaders = readLe32(image.data + pe.optionalHeader + 60);
    pe.directoryCount = readLe32(image.data + pe.optionalHeader + directoryCountField);
    if (!isPowerOfTwo(pe.sectionAlignment) || !isPowerOfTwo(pe.fileAlignment))
        throw damaged("its section or file alignment is not a power of two");
    // The directory must fit in the optional header. With a 224-byte PE32 header, (224 - 92 - 4) /
    // 8 allows at most 16 entries.
    if (pe.directoryCount > (optionalSize - directoryCountField - 4) / 8)
        throw damaged("its data directory overruns the optional header");
    // The certificate entry is checked by addResources, and it lies past the resource entry, so
    // needing it also guarantees the resource entry exists.
    if (pe.directoryCount <= certificateDirectory)
        throw packFailure("the executable's data directory has no resource entry");
    pe.sectionTable = pe.optionalHeader + optionalSize;
    if (!within(pe.sectionTable, uint64_t(sectionCount) * sectionHeaderSize, image.size))
        throw damaged("its section table is cut short");
    for (uint16_t i = 0; i < sectionCount; i++) {
        size_t header = pe.sectionTable + i * sectionHeaderSize;
        sectionInfo section{header, readLe32(image.data + header + 8), readLe32(image.data + header + 12),
                        readLe32(image.data + header + 16), readLe32(image.data + header + 20)};
        // Sections with no raw data, such as uninitialised data, are kept but not bounds-checked.
        if (section.rawSize != 0 && !within(section.rawPointer, section.rawSize, image.size))
            throw damaged("a section lies beyond the end of the file");
        pe.sections.push_back(section);
    }
    return pe;
}

// The file offset of `count` bytes at `address`, within one section's data.
std::optional<size_t> fileOffsetOf(const peLayout& pe, uint64_t address, uint64_t count) {
    for (const sectionInfo& section : pe.sections) {
        if (address >= section.virtualAddress &&
            within(address - section.virtualAddress, count, section.rawSize))
            return section.rawPointer + static_cast<size_t>(address - section.virtualAddress);
    }
    return std::nullopt;
}

// Walks the type/name/language tree. Every offset it reads is relative to the tree's start address
// and is bounds-checked through offsetOf. The reader keeps a reference to the layout, so it must
// not outlive it.
class resourceReader {
public:
    resourceReader(byteView imageBytes, const peLayout& pe, uint32_t address, uint32_t size)
        : image(imageBytes), layout(pe), treeAddress(address), treeSize(size) {}

    resourceList read() {
        resourceList resources;
        windowsResource resource;
        // This caps the total number of entries visited across the whole walk at what the tree's
        // size could hold.
        visitsLeft = treeSize / directoryEntrySize;
        readDirectory(0, 0, resource, resources);
        return resources;
    }

private:
    static packFailure damaged() {
        return packFailure("the executable's resource directory is damaged");
    }

    // Checks the range against the tree's declared size first, then maps it to a file offset. A
    // range that is in the tree but outside any section's raw data is also damage.
    size_t offsetOf(uint32_t offset, uint32_t count) const {
        if (!within(offset, count, treeSize))
            throw damaged();
        std::optional<size_t> at = fileOffsetOf(layout, uint64_t(treeAddress) + offset, count);
        if (!at)
            throw damaged();
        return *at;
    }

    // With nameFlag clear, the low 16 bits are a numeric ID. Otherwise the rest of the field is an
    // offset to a UTF-16 string with a 16-bit length prefix.
    resourceKey keyOf(uint32_t field) const {
        if ((field & nameFlag) == 0)
            return resourceKey::of(static_cast<uint16_t>(field));
        uint32_t offset = field & ~nameFlag;
        size_t at = offsetOf(offset, 2);
        uint16_t length = readLe16(image.data + at);
        size_t text = offsetOf(offset + 2, uint32_t(length) * 2);
        resourceKey key;
        for (uint16_t i = 0; i < length; i++)
            key.name.push_back(static_cast<char16_t>(readLe16(image.data + text + 2 * i)));
        if (key.name.empty())
            throw damaged();
        return key;
    }

    // Level 0 lists types, 1 names, 2 languages; a subdirectory below that
    // would loop or go nowhere.
    void readDirectory(uint32_t offset, int level, windowsResource& resource, resourceList& resources) {
        size_t at = offsetOf(offset, directorySize);
        // The directory header holds two 16-bit counts, for named entries and ID entries, and the
        // two lists follow back to back, so one loop covers both.
        uint32_t count = uint32_t(readLe16(image.data + at + 12)) + readLe16(image.data + at + 14);
        size_t entries = offsetOf(offset + uint32_t(directorySize), count * uint32_t(directoryEntrySize));
        for (uint32_t i = 0; i < count; i++) {
            // A sound tree visits each of its entries once; more visits than
            // the tree has room for entries means directories shared.
            if (visitsLeft == 0)
                throw damaged();
            visitsLeft--;
            size_t entry = entries + i * directoryEntrySize;
            uint32_t key = readLe32(image.data + entry);
            uint32_t target = readLe32(image.data + entry + 4);
            bool subdirectory = (target & subdirectoryFlag) != 0;
            // The same resource object is filled in level by level. Type and name stay set from
            // the enclosing directories while the leaves below them are pushed as copies.
            if (level == 0)
                resource.type = keyOf(key);
            else if (level == 1)
                resource.name = keyOf(key);
            else
                resource.language = static_cast<uint16_t>(key);
            // Entries at levels 0 and 1 must lead to subdirectories, and level-2 entries must lead
            // to data. Anything else is rejected.
            if (subdirectory != (level < 2))
                throw damaged();
            if (subdirectory) {
                readDirectory(target & ~subdirectoryFlag, level + 1, resource, resources);
                continue;
            }
            size_t leaf = offsetOf(target, dataEntrySize);
            uint32_t dataAddress = readLe32(image.data + leaf);
            uint32_t dataSize = readLe32(image.data + leaf + 4);
            resource.codePage = readLe32(image.data + leaf + 8);
            // The data entry holds an address in the image, not a tree offset, so it is mapped
            // directly rather than through offsetOf.
            std::optional<size_t> data = fileOffsetOf(layout, dataAddress, dataSize);
            if (!data)
                throw damaged();
            // Directories that share subdirectories could list far more
            // resources than the image holds.
            if (resources.size() >= maxResources)
                throw damaged();
            resource.data.assign(image.data + *data, image.data + *data + dataSize);
            resources.push_back(resource);
        }
    }

    byteView image;
    const peLayout& layout;
    uint32_t treeAddress;
    uint32_t treeSize;
    uint32_t visitsLeft = 0;
};

// An all-zero resource entry means the image has no resources, which gives an empty list rather
// than an error.
resourceList readResources(byteView image, const peLayout& pe) {
    size_t directory = pe.directoryOffset(resourceDirectoryIndex);
    uint32_t address = readLe32(image.data + directory);
    uint32_t size = readLe32(image.data + directory + 4);
    if (address == 0 && size == 0)
        return {};
    return resourceReader(image, pe, address, size).read();
}

}  // namespace

bool isPeImage(byteView file) {
    int64_t signature = ::peHeadersOffset(file.data, static_cast<int64_t>(file.size));
    return signature >= 0 && within(static_cast<uint64_t>(signature), 4, file.size) &&
           readLe32(file.data + signature) == peSignature;
}

resourceList readResources(byteView image) { return readResources(image, readLayout(image)); }

patchedImage addResources(byteView image, const resourceChanges& changes) {
    peLayout pe = readLayout(image);
    // A non-zero certificate entry means the file carries a signature, which the added section
    // would invalidate.
    size_t security = pe.directoryOffset(certificateDirectory);
    if (readLe32(image.data + security) != 0 || readLe32(image.data + security + 4) != 0)
        throw packFailure("the executable is signed, and a new section would break the "
                          "signature: give the unsigned launcher and sign the packed file");

    size_t newHeader = pe.sectionTable + pe.sections.size() * sectionHeaderSize;
    // firstData starts at SizeOfHeaders and falls to the lowest raw pointer. The new header must
    // end before it, or it would overwrite section data.
    uint64_t firstData = pe.sizeOfHeaders;
    uint64_t rawEnd = pe.sizeOfHeaders;
    uint64_t addressEnd = 0;
    for (const sectionInfo& section : pe.sections) {
        if (section.rawSize != 0) {
            firstData = std::min<uint64_t>(firstData, section.rawPointer);
            rawEnd = std::max<uint64_t>(rawEnd, uint64_t(section.rawPointer) + section.rawSize);
        }
        // A section can reach past its virtual size when its raw size is larger, so the larger of
        // the two marks where it ends.
        addressEnd = std::max<uint64_t>(
            addressEnd, uint64_t(section.virtualAddress) +
                            std::max(section.virtualSize, section.rawSize));
    }
    // This refuses when 96 or more sections already exist, so the new count stays at most 96.
    if (newHeader + sectionHeaderSize > firstData || pe.sections.size() >= 96 ||
        rawEnd > image.size)
        throw packFailure("no room in the executable's headers for another section");
    // The slot after the last header must be all zero. Otherwise the new header would overwrite
    // header bytes already in use.
    for (size_t i = 0; i < sectionHeaderSize; i++)
        if (image.data[newHeader + i] != 0)
            throw packFailure("no room in the executable's headers for another section");

    // The new section holds every resource, the old ones merged with the changes. The old resource
    // section stays in the file but is no longer referenced.
    resourceList resources = changeResources(readResources(image, pe), changes);
    uint64_t sectionAddress = alignUp(addressEnd, pe.sectionAlignment);
    if (sectionAddress > 0xFFFFFFFF)
        throw packFailure("the executable's image is too large for another section");
    byteBuffer section = buildResourceSection(resources, static_cast<uint32_t>(sectionAddress));
    uint64_t rawPointer = alignUp(rawEnd, pe.fileAlignment);
    uint64_t rawSize = alignUp(section.size(), pe.fileAlignment);
    uint64_t imageSize = alignUp(sectionAddress + section.size(), pe.sectionAlignment);
    if (imageSize > 0xFFFFFFFF || rawPointer + rawSize > 0xFFFFFFFF)
        throw packFailure("the executable would grow beyond 4 GB");

    // The sections, the new one, then what followed the last section.
    patchedImage patched;
    byteBuffer& out = patched.image;
    // Bytes past rawEnd are trailing data outside any section. They are copied after the new
    // section and shifted by its padded size.
    out.assign(image.data, image.data + rawEnd);
    out.resize(rawPointer, 0);
    out.insert(out.end(), section.begin(), section.end());
    out.resize(rawPointer + rawSize, 0);
    out.insert(out.end(), image.data + rawEnd, image.data + image.size);
    // For example, with rawEnd 0x4A10, rawPointer 0x4C00 and rawSize 0x600, the trailing data
    // moves by 0x11F0.
    uint64_t moved = rawPointer + rawSize - rawEnd;

    uint8_t* header = out.data() + newHeader;
    std::memcpy(header, ".rsrc\0\0\0", 8);
    // The virtual size is the exact built size, and the raw size is the padded one.
    writeLe32(out.data() + newHeader + 8, static_cast<uint32_t>(section.size()));
    writeLe32(out.data() + newHeader + 12, static_cast<uint32_t>(sectionAddress));
    writeLe32(out.data() + newHeader + 16, static_cast<uint32_t>(rawSize));
    writeLe32(out.data() + newHeader + 20, static_cast<uint32_t>(rawPointer));
    writeLe32(out.data() + newHeader + 36, 0x40000040);  // initialised data, readable
    // NumberOfSections sits two bytes into the COFF file header.
    writeLe16(out.data() + pe.fileHeader + 2, static_cast<uint16_t>(pe.sections.size() + 1));

    // The symbol table (and the string table after it, which names the long
    // section names) moves with the rest of the trailing data.
    uint32_t symbols = readLe32(out.data() + pe.fileHeader + 8);
    if (symbols != 0 && symbols >= rawEnd) {
        if (symbols + moved > 0xFFFFFFFF)
            throw packFailure("the executable would grow beyond 4 GB");
        writeLe32(out.data() + pe.fileHeader + 8, static_cast<uint32_t>(symbols + moved));
    }

    // SizeOfInitializedData grows by the new raw size, saturating at 0xFFFFFFFF instead of
    // wrapping.
    uint32_t initialisedData = readLe32(out.data() + pe.optionalHeader + 8);
    writeLe32(out.data() + pe.optionalHeader + 8,
              static_cast<uint32_t>(std::min<uint64_t>(0xFFFFFFFF, initialisedData + rawSize)));
    // SizeOfImage sits 56 bytes into the optional header, and the new resource section now ends
    // the image.
    writeLe32(out.data() + pe.optionalHeader + 56, static_cast<uint32_t>(imageSize));
    // The checksum is zeroed and its offset returned, so it can be computed over the final bytes
    // and written there.
    writeLe32(out.data() + pe.checksumOffset(), 0);
    size_t resourceDirectory = pe.directoryOffset(resourceDirectoryIndex);
    writeLe32(out.data() + resourceDirectory, static_cast<uint32_t>(sectionAddress));
    writeLe32(out.data() + resourceDirectory + 4, static_cast<uint32_t>(section.size()));
    patched.checksumOffset = pe.checksumOffset();
    return patched;
}

// Sums little-endian 16-bit words. An odd byte left over from one call is paired with the first
// byte of the next, so the chunking does not change the result.
void peChecksum::add(const uint8_t* bytes, size_t count) {
    length += count;
    size_t i = 0;
    if (pendingLow && count > 0) {
        sum += *pendingLow | uint32_t(bytes[0]) << 8;
        pendingLow.reset();
        i = 1;
    }
    for (; i + 1 < count; i += 2)
        sum += bytes[i] | uint32_t(bytes[i + 1]) << 8;
    if (i < count)
        pendingLow = bytes[i];
}

uint32_t peChecksum::value() const {
    // A trailing odd byte counts as a word with a zero high byte.
    uint64_t folded = sum + (pendingLow ? *pendingLow : 0);
    // Carries fold back into 16 bits, for example 0x12345 becomes 0x2345 + 0x1 = 0x2346. The file
    // length is then added, as the PE checksum requires.
    while (folded >> 16)
        folded = (folded & 0xFFFF) + (folded >> 16);
    return static_cast<uint32_t>(folded + length);
}

}  // namespace pack
