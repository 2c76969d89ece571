#include "tools/pack/resources.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

namespace pack {

namespace {

uint16_t get16(ByteView bytes, size_t offset) {
    return static_cast<uint16_t>(bytes.data[offset] | bytes.data[offset + 1] << 8);
}

uint32_t get32(ByteView bytes, size_t offset) {
    return static_cast<uint32_t>(get16(bytes, offset)) |
           static_cast<uint32_t>(get16(bytes, offset + 2)) << 16;
}

void put16(Bytes& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(Bytes& bytes, size_t offset, uint32_t value) {
    put16(bytes, offset, static_cast<uint16_t>(value));
    put16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

void append16(Bytes& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void append32(Bytes& bytes, uint32_t value) {
    append16(bytes, static_cast<uint16_t>(value));
    append16(bytes, static_cast<uint16_t>(value >> 16));
}

void padTo(Bytes& bytes, size_t alignment) {
    while (bytes.size() % alignment != 0)
        bytes.push_back(0);
}

uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Whether [offset, offset + count) lies within `size` bytes.
bool within(uint64_t offset, uint64_t count, uint64_t size) {
    return offset <= size && count <= size - offset;
}

// UTF-8 to UTF-16; refuses bytes that are not UTF-8.
std::u16string utf16Of(const std::string& text, const std::string& what) {
    std::u16string result;
    size_t i = 0;
    while (i < text.size()) {
        uint8_t lead = static_cast<uint8_t>(text[i]);
        uint32_t codePoint = 0;
        size_t length = 0;
        uint32_t smallest = 0;
        if (lead < 0x80) {
            codePoint = lead, length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            codePoint = lead & 0x1F, length = 2, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            codePoint = lead & 0x0F, length = 3, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            codePoint = lead & 0x07, length = 4, smallest = 0x10000;
        } else {
            throw ResourceError(what + " is not valid UTF-8");
        }
        if (text.size() - i < length)
            throw ResourceError(what + " is not valid UTF-8");
        for (size_t k = 1; k < length; k++) {
            uint8_t next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                throw ResourceError(what + " is not valid UTF-8");
            codePoint = codePoint << 6 | (next & 0x3F);
        }
        if (codePoint < smallest || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            throw ResourceError(what + " is not valid UTF-8");
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(codePoint));
        }
        i += length;
    }
    return result;
}

void appendUtf16(Bytes& bytes, const std::u16string& text) {
    for (char16_t unit : text)
        append16(bytes, unit);
}

}  // namespace

// ---------------------------------------------------------------- icons

std::vector<IconImage> readIconFile(ByteView file) {
    constexpr size_t headerSize = 6;
    constexpr size_t entrySize = 16;
    if (file.size < headerSize || get16(file, 0) != 0)
        throw ResourceError("not an icon file (no .ico header)");
    if (get16(file, 2) != 1)
        throw ResourceError(get16(file, 2) == 2 ? "a cursor file, not an icon file"
                                                : "not an icon file (no .ico header)");
    uint16_t count = get16(file, 4);
    if (count == 0)
        throw ResourceError("the icon file holds no images");
    if (!within(headerSize, uint64_t(count) * entrySize, file.size))
        throw ResourceError("the icon file is cut short: its directory lists " +
                            std::to_string(count) + " images");
    std::vector<IconImage> images;
    for (uint16_t i = 0; i < count; i++) {
        size_t entry = headerSize + i * entrySize;
        uint32_t size = get32(file, entry + 8);
        uint32_t offset = get32(file, entry + 12);
        std::string which = "image " + std::to_string(i + 1) + " of the icon file";
        if (size == 0 || !within(offset, size, file.size))
            throw ResourceError(which + " lies outside the file");
        ByteView data(file.data + offset, size);
        static const uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        bool png = size >= sizeof pngSignature &&
                   std::memcmp(data.data, pngSignature, sizeof pngSignature) == 0;
        bool dib = size >= 40 && get32(data, 0) >= 40 && get32(data, 0) <= size;
        if (!png && !dib)
            throw ResourceError(which + " is neither a PNG nor a bitmap");
        IconImage image;
        image.width = file.data[entry];
        image.height = file.data[entry + 1];
        image.colorCount = file.data[entry + 2];
        image.planes = get16(file, entry + 4);
        image.bitCount = get16(file, entry + 6);
        image.data.assign(data.data, data.data + data.size);
        images.push_back(std::move(image));
    }
    return images;
}

// ---------------------------------------------------------------- version details

VersionNumber parseVersionNumber(const std::string& text) {
    VersionNumber version;
    std::string refusal = "the version \"" + text +
                          "\" is not one to four numbers from 0 to 65535 joined by dots";
    size_t part = 0;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('.', start);
        std::string digits = text.substr(start, end == std::string::npos ? end : end - start);
        if (part == 4 || digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            throw ResourceError(refusal);
        unsigned long value = std::stoul(digits);
        if (value > 65535)
            throw ResourceError(refusal);
        version.parts[part++] = static_cast<uint16_t>(value);
        if (end == std::string::npos)
            return version;
        start = end + 1;
    }
}

std::string versionText(const VersionNumber& version) {
    return std::to_string(version.parts[0]) + "." + std::to_string(version.parts[1]) + "." +
           std::to_string(version.parts[2]) + "." + std::to_string(version.parts[3]);
}

std::string mainClassOf(const std::string& directives) {
    std::string mainClass;
    size_t start = 0;
    while (start < directives.size()) {
        size_t end = directives.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = directives.size();
        std::string line = directives.substr(start, end - start);
        size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos) {
            size_t wordEnd = line.find_first_of(" \t", first);
            if (wordEnd != std::string::npos && line.compare(first, wordEnd - first, "mainclass") == 0) {
                size_t valueStart = line.find_first_not_of(" \t", wordEnd);
                size_t valueEnd = line.find_last_not_of(" \t");
                if (valueStart != std::string::npos)
                    mainClass = line.substr(valueStart, valueEnd + 1 - valueStart);
            }
        }
        start = end + 1;
    }
    return mainClass;
}

VersionDetails versionDetails(const VersionChoices& choices, const std::string& outputName,
                              const std::string& mainClass) {
    std::string product = outputName;
    if (product.size() > 4) {
        std::string extension = product.substr(product.size() - 4);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".exe")
            product.resize(product.size() - 4);
    }
    // Java packages are domain names reversed: com.example.app.Main belongs to
    // example.com.
    std::string company;
    size_t firstDot = mainClass.find('.');
    size_t secondDot = firstDot == std::string::npos ? firstDot : mainClass.find('.', firstDot + 1);
    if (secondDot != std::string::npos)
        company = mainClass.substr(firstDot + 1, secondDot - firstDot - 1) + "." +
                  mainClass.substr(0, firstDot);

    VersionDetails details;
    details.version = parseVersionNumber(choices.version.value_or("1.0.0.0"));
    std::string version = versionText(details.version);
    std::string productName = choices.productName.value_or(product);
    details.strings = {
        {"CompanyName", choices.company.value_or(company)},
        {"FileDescription", choices.description.value_or(productName)},
        {"FileVersion", version},
        {"InternalName", mainClass.empty() ? productName : mainClass},
        {"LegalCopyright", choices.copyright.value_or("")},
        {"OriginalFilename", outputName},
        {"ProductName", productName},
        {"ProductVersion", version},
    };
    return details;
}

namespace {

// One node of a version block: wLength, wValueLength, wType, the key, the
// value and the children, each aligned to 4 bytes.
class VersionNode {
public:
    VersionNode(const std::string& key, uint16_t type) {
        append16(bytes_, 0);
        append16(bytes_, 0);
        append16(bytes_, type);
        appendUtf16(bytes_, utf16Of(key, key));
        append16(bytes_, 0);
        padTo(bytes_, 4);
    }

    // `valueLength` counts words for text and bytes for binary values.
    void setValue(const Bytes& value, uint16_t valueLength) {
        put16(bytes_, 2, valueLength);
        bytes_.insert(bytes_.end(), value.begin(), value.end());
    }

    void addChild(const VersionNode& child) {
        padTo(bytes_, 4);
        const Bytes& bytes = child.finished();
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }

    const Bytes& finished() const {
        if (bytes_.size() > 0xFFFF)
            throw ResourceError("the version details are too long: the version block would be " +
                                std::to_string(bytes_.size()) + " bytes, and 65535 is its limit");
        put16(bytes_, 0, static_cast<uint16_t>(bytes_.size()));
        return bytes_;
    }

private:
    mutable Bytes bytes_;
};

constexpr size_t maxVersionStringLength = 4000;

}  // namespace

Bytes makeVersionResource(const VersionDetails& details) {
    const VersionNumber& v = details.version;
    uint32_t high = static_cast<uint32_t>(v.parts[0]) << 16 | v.parts[1];
    uint32_t low = static_cast<uint32_t>(v.parts[2]) << 16 | v.parts[3];
    Bytes fixed;
    append32(fixed, 0xFEEF04BD);  // VS_FIXEDFILEINFO's signature
    append32(fixed, 0x00010000);  // its structure version
    append32(fixed, high);        // file version
    append32(fixed, low);
    append32(fixed, high);  // product version
    append32(fixed, low);
    append32(fixed, 0x3F);     // file flags mask
    append32(fixed, 0);        // file flags
    append32(fixed, 0x40004);  // VOS_NT_WINDOWS32
    append32(fixed, 1);        // VFT_APP
    append32(fixed, 0);        // subtype
    append32(fixed, 0);        // file date
    append32(fixed, 0);

    VersionNode root("VS_VERSION_INFO", 0);
    root.setValue(fixed, static_cast<uint16_t>(fixed.size()));

    VersionNode table("040904B0", 1);  // US English, UTF-16
    for (const auto& [key, value] : details.strings) {
        if (value.empty())
            continue;
        std::u16string text = utf16Of(value, "the version string " + key);
        if (text.size() > maxVersionStringLength)
            throw ResourceError("the version string " + key + " is " +
                                std::to_string(text.size()) + " characters long; at most " +
                                std::to_string(maxVersionStringLength) + " fit");
        VersionNode entry(key, 1);
        Bytes valueBytes;
        appendUtf16(valueBytes, text);
        append16(valueBytes, 0);
        entry.setValue(valueBytes, static_cast<uint16_t>(text.size() + 1));
        table.addChild(entry);
    }
    VersionNode stringInfo("StringFileInfo", 1);
    stringInfo.addChild(table);
    root.addChild(stringInfo);

    VersionNode translation("Translation", 0);
    Bytes languageAndCodePage;
    append16(languageAndCodePage, englishLanguage);
    append16(languageAndCodePage, 1200);
    translation.setValue(languageAndCodePage, 4);
    VersionNode varInfo("VarFileInfo", 1);
    varInfo.addChild(translation);
    root.addChild(varInfo);
    return root.finished();
}

// ---------------------------------------------------------------- resource tree

ResourceList changeResources(ResourceList resources, const ResourceChanges& changes) {
    auto replaced = [&](const Resource& resource) {
        if (resource.type.isName())
            return false;
        uint16_t type = resource.type.number;
        return (changes.icons && (type == iconType || type == iconGroupType)) ||
               (changes.version && type == versionType) ||
               (changes.manifest && type == manifestType);
    };
    resources.erase(std::remove_if(resources.begin(), resources.end(), replaced),
                    resources.end());

    auto add = [&](uint16_t type, uint16_t name, Bytes data) {
        Resource resource;
        resource.type = ResourceKey::of(type);
        resource.name = ResourceKey::of(name);
        resource.language = englishLanguage;
        resource.data = std::move(data);
        resources.push_back(std::move(resource));
    };
    if (changes.icons) {
        if (changes.icons->size() > 0xFFFF)
            throw ResourceError("the icon file holds more images than fit");
        Bytes group;
        append16(group, 0);
        append16(group, 1);
        append16(group, static_cast<uint16_t>(changes.icons->size()));
        uint16_t id = 1;
        for (const IconImage& image : *changes.icons) {
            group.push_back(image.width);
            group.push_back(image.height);
            group.push_back(image.colorCount);
            group.push_back(0);
            append16(group, image.planes);
            append16(group, image.bitCount);
            append32(group, static_cast<uint32_t>(image.data.size()));
            append16(group, id);
            add(iconType, id++, image.data);
        }
        add(iconGroupType, 1, std::move(group));
    }
    if (changes.version)
        add(versionType, 1, makeVersionResource(*changes.version));
    if (changes.manifest)
        add(manifestType, 1, *changes.manifest);
    return resources;
}

namespace {

// Directory order: named entries first, by their names, then numbered ones.
struct KeyOrder {
    bool operator()(const ResourceKey& a, const ResourceKey& b) const {
        if (a.isName() != b.isName())
            return a.isName();
        if (a.isName())
            return a.name < b.name;
        return a.number < b.number;
    }
};

using LanguageMap = std::map<uint16_t, const Resource*>;
using NameMap = std::map<ResourceKey, LanguageMap, KeyOrder>;
using TypeMap = std::map<ResourceKey, NameMap, KeyOrder>;

constexpr size_t directorySize = 16;
constexpr size_t directoryEntrySize = 8;
constexpr size_t dataEntrySize = 16;
constexpr uint32_t subdirectoryFlag = 0x80000000;
constexpr uint32_t nameFlag = 0x80000000;
constexpr size_t maxResources = 65536;

}  // namespace

Bytes buildResourceSection(const ResourceList& resources, uint32_t sectionAddress) {
    TypeMap tree;
    for (const Resource& resource : resources) {
        const Resource*& slot = tree[resource.type][resource.name][resource.language];
        if (slot != nullptr)
            throw ResourceError("two resources share a type, name and language");
        slot = &resource;
    }

    // Sizes of each part, so that every offset is known before writing.
    size_t directoriesSize = directorySize + tree.size() * directoryEntrySize;
    size_t leafCount = 0;
    std::vector<std::u16string> names;
    for (const auto& [type, nameMap] : tree) {
        if (type.isName())
            names.push_back(type.name);
        directoriesSize += directorySize + nameMap.size() * directoryEntrySize;
        for (const auto& [name, languages] : nameMap) {
            if (name.isName())
                names.push_back(name.name);
            directoriesSize += directorySize + languages.size() * directoryEntrySize;
            leafCount += languages.size();
        }
    }
    size_t dataEntriesStart = directoriesSize;
    size_t stringsStart = dataEntriesStart + leafCount * dataEntrySize;
    std::map<std::u16string, size_t> stringOffsets;
    size_t stringsSize = 0;
    for (const std::u16string& name : names) {
        if (name.size() > 0xFFFF)
            throw ResourceError("a resource name is too long");
        if (stringOffsets.emplace(name, stringsStart + stringsSize).second)
            stringsSize += 2 + name.size() * 2;
    }
    size_t dataStart = alignUp(stringsStart + stringsSize, 8);

    Bytes section(dataStart, 0);
    size_t nextDirectory = 0;
    size_t nextDataEntry = dataEntriesStart;
    auto keyField = [&](const ResourceKey& key) -> uint32_t {
        return key.isName() ? nameFlag | static_cast<uint32_t>(stringOffsets.at(key.name))
                            : key.number;
    };
    // Writes a directory's header at `nextDirectory` and returns where its
    // entries start.
    auto startDirectory = [&](size_t namedCount, size_t numberedCount) {
        size_t at = nextDirectory;
        put16(section, at + 12, static_cast<uint16_t>(namedCount));
        put16(section, at + 14, static_cast<uint16_t>(numberedCount));
        nextDirectory += directorySize + (namedCount + numberedCount) * directoryEntrySize;
        return at + directorySize;
    };
    auto countNamed = [](const auto& map) {
        size_t count = 0;
        for (const auto& item : map)
            count += item.first.isName() ? 1 : 0;
        return count;
    };
    if (tree.size() > 0xFFFF)
        throw ResourceError("too many resource types");

    size_t typeEntry = startDirectory(countNamed(tree), tree.size() - countNamed(tree));
    for (const auto& [type, nameMap] : tree) {
        if (nameMap.size() > 0xFFFF)
            throw ResourceError("too many resources of one type");
        put32(section, typeEntry, keyField(type));
        put32(section, typeEntry + 4, subdirectoryFlag | static_cast<uint32_t>(nextDirectory));
        typeEntry += directoryEntrySize;
        size_t nameEntry = startDirectory(countNamed(nameMap), nameMap.size() - countNamed(nameMap));
        for (const auto& [name, languages] : nameMap) {
            put32(section, nameEntry, keyField(name));
            put32(section, nameEntry + 4, subdirectoryFlag | static_cast<uint32_t>(nextDirectory));
            nameEntry += directoryEntrySize;
            size_t languageEntry = startDirectory(0, languages.size());
            for (const auto& [language, resource] : languages) {
                put32(section, languageEntry, language);
                put32(section, languageEntry + 4, static_cast<uint32_t>(nextDataEntry));
                languageEntry += directoryEntrySize;
                padTo(section, 8);
                if (uint64_t(sectionAddress) + section.size() + resource->data.size() > 0xFFFFFFFF)
                    throw ResourceError("the resources do not fit in a 32-bit image");
                put32(section, nextDataEntry, sectionAddress + static_cast<uint32_t>(section.size()));
                put32(section, nextDataEntry + 4, static_cast<uint32_t>(resource->data.size()));
                put32(section, nextDataEntry + 8, resource->codePage);
                nextDataEntry += dataEntrySize;
                section.insert(section.end(), resource->data.begin(), resource->data.end());
            }
        }
    }
    for (const auto& [name, offset] : stringOffsets) {
        put16(section, offset, static_cast<uint16_t>(name.size()));
        for (size_t i = 0; i < name.size(); i++)
            put16(section, offset + 2 + 2 * i, name[i]);
    }
    padTo(section, 8);
    return section;
}

// ---------------------------------------------------------------- PE images

namespace {

constexpr size_t sectionHeaderSize = 40;
constexpr size_t resourceDirectoryIndex = 2;
constexpr size_t securityDirectoryIndex = 4;

struct Section {
    size_t headerOffset;
    uint32_t virtualSize;
    uint32_t virtualAddress;
    uint32_t rawSize;
    uint32_t rawPointer;
};

// The parts of a PE image's headers that adding a section touches.
struct PeLayout {
    size_t fileHeader = 0;      // COFF file header, after "PE\0\0"
    size_t optionalHeader = 0;  // optional header
    bool pe32Plus = false;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    uint32_t sizeOfHeaders = 0;
    size_t dataDirectory = 0;  // the data directory's first entry
    uint32_t directoryCount = 0;
    size_t sectionTable = 0;
    std::vector<Section> sections;

    size_t checksumOffset() const { return optionalHeader + 64; }
    size_t directoryOffset(size_t index) const { return dataDirectory + index * 8; }
};

bool isPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

PeLayout readLayout(ByteView image) {
    if (!isPeImage(image))
        throw ResourceError("not a Windows executable (no PE header)");
    PeLayout pe;
    size_t signature = get32(image, 0x3C);
    pe.fileHeader = signature + 4;
    pe.optionalHeader = pe.fileHeader + 20;
    auto damaged = [](const std::string& what) {
        return ResourceError("a damaged Windows executable: " + what);
    };
    if (!within(pe.fileHeader, 20, image.size))
        throw damaged("its headers are cut short");
    uint16_t sectionCount = get16(image, pe.fileHeader + 2);
    uint16_t optionalSize = get16(image, pe.fileHeader + 16);
    if (!within(pe.optionalHeader, optionalSize, image.size) || optionalSize < 2)
        throw damaged("its headers are cut short");
    uint16_t magic = get16(image, pe.optionalHeader);
    if (magic != 0x10B && magic != 0x20B)
        throw ResourceError("not a PE32 or PE32+ image (optional header magic " +
                            std::to_string(magic) + ")");
    pe.pe32Plus = magic == 0x20B;
    size_t directoryCountField = pe.pe32Plus ? 108 : 92;
    pe.dataDirectory = pe.optionalHeader + directoryCountField + 4;
    if (optionalSize < directoryCountField + 4)
        throw damaged("its optional header is too short");
    pe.sectionAlignment = get32(image, pe.optionalHeader + 32);
    pe.fileAlignment = get32(image, pe.optionalHeader + 36);
    pe.sizeOfHeaders = get32(image, pe.optionalHeader + 60);
    pe.directoryCount = get32(image, pe.optionalHeader + directoryCountField);
    if (!isPowerOfTwo(pe.sectionAlignment) || !isPowerOfTwo(pe.fileAlignment))
        throw damaged("its section or file alignment is not a power of two");
    if (pe.directoryCount > (optionalSize - directoryCountField - 4) / 8)
        throw damaged("its data directory overruns the optional header");
    if (pe.directoryCount <= securityDirectoryIndex)
        throw ResourceError("the executable's data directory has no resource entry");
    pe.sectionTable = pe.optionalHeader + optionalSize;
    if (!within(pe.sectionTable, uint64_t(sectionCount) * sectionHeaderSize, image.size))
        throw damaged("its section table is cut short");
    for (uint16_t i = 0; i < sectionCount; i++) {
        size_t header = pe.sectionTable + i * sectionHeaderSize;
        Section section{header, get32(image, header + 8), get32(image, header + 12),
                        get32(image, header + 16), get32(image, header + 20)};
        if (section.rawSize != 0 && !within(section.rawPointer, section.rawSize, image.size))
            throw damaged("a section lies beyond the end of the file");
        pe.sections.push_back(section);
    }
    return pe;
}

// The file offset of `count` bytes at `address`, within one section's data.
std::optional<size_t> fileOffsetOf(const PeLayout& pe, uint64_t address, uint64_t count) {
    for (const Section& section : pe.sections) {
        if (address >= section.virtualAddress &&
            within(address - section.virtualAddress, count, section.rawSize))
            return section.rawPointer + static_cast<size_t>(address - section.virtualAddress);
    }
    return std::nullopt;
}

class ResourceReader {
public:
    ResourceReader(ByteView image, const PeLayout& pe, uint32_t address, uint32_t size)
        : image_(image), pe_(pe), address_(address), size_(size) {}

    ResourceList read() {
        ResourceList resources;
        Resource resource;
        readDirectory(0, 0, resource, resources);
        return resources;
    }

private:
    static ResourceError damaged() {
        return ResourceError("the executable's resource directory is damaged");
    }

    size_t offsetOf(uint32_t offset, uint32_t count) const {
        if (!within(offset, count, size_))
            throw damaged();
        std::optional<size_t> at = fileOffsetOf(pe_, uint64_t(address_) + offset, count);
        if (!at)
            throw damaged();
        return *at;
    }

    ResourceKey keyOf(uint32_t field) const {
        if ((field & nameFlag) == 0)
            return ResourceKey::of(static_cast<uint16_t>(field));
        uint32_t offset = field & ~nameFlag;
        size_t at = offsetOf(offset, 2);
        uint16_t length = get16(image_, at);
        size_t text = offsetOf(offset + 2, uint32_t(length) * 2);
        ResourceKey key;
        for (uint16_t i = 0; i < length; i++)
            key.name.push_back(static_cast<char16_t>(get16(image_, text + 2 * i)));
        if (key.name.empty())
            throw damaged();
        return key;
    }

    // Level 0 lists types, 1 names, 2 languages; a subdirectory below that
    // would loop or go nowhere.
    void readDirectory(uint32_t offset, int level, Resource& resource, ResourceList& resources) {
        size_t at = offsetOf(offset, directorySize);
        uint32_t count = uint32_t(get16(image_, at + 12)) + get16(image_, at + 14);
        size_t entries = offsetOf(offset + uint32_t(directorySize), count * uint32_t(directoryEntrySize));
        for (uint32_t i = 0; i < count; i++) {
            size_t entry = entries + i * directoryEntrySize;
            uint32_t key = get32(image_, entry);
            uint32_t target = get32(image_, entry + 4);
            bool subdirectory = (target & subdirectoryFlag) != 0;
            if (level == 0)
                resource.type = keyOf(key);
            else if (level == 1)
                resource.name = keyOf(key);
            else
                resource.language = static_cast<uint16_t>(key);
            if (subdirectory != (level < 2))
                throw damaged();
            if (subdirectory) {
                readDirectory(target & ~subdirectoryFlag, level + 1, resource, resources);
                continue;
            }
            size_t leaf = offsetOf(target, dataEntrySize);
            uint32_t dataAddress = get32(image_, leaf);
            uint32_t dataSize = get32(image_, leaf + 4);
            resource.codePage = get32(image_, leaf + 8);
            std::optional<size_t> data = fileOffsetOf(pe_, dataAddress, dataSize);
            if (!data)
                throw damaged();
            // Directories that share subdirectories could list far more
            // resources than the image holds.
            if (resources.size() >= maxResources)
                throw damaged();
            resource.data.assign(image_.data + *data, image_.data + *data + dataSize);
            resources.push_back(resource);
        }
    }

    ByteView image_;
    const PeLayout& pe_;
    uint32_t address_;
    uint32_t size_;
};

ResourceList readResources(ByteView image, const PeLayout& pe) {
    size_t directory = pe.directoryOffset(resourceDirectoryIndex);
    uint32_t address = get32(image, directory);
    uint32_t size = get32(image, directory + 4);
    if (address == 0 && size == 0)
        return {};
    return ResourceReader(image, pe, address, size).read();
}

}  // namespace

bool isPeImage(ByteView file) {
    if (file.size < 0x40 || file.data[0] != 'M' || file.data[1] != 'Z')
        return false;
    uint32_t signature = get32(file, 0x3C);
    return within(signature, 4, file.size) && std::memcmp(file.data + signature, "PE\0\0", 4) == 0;
}

ResourceList readResources(ByteView image) { return readResources(image, readLayout(image)); }

PatchedImage addResources(ByteView image, const ResourceChanges& changes) {
    PeLayout pe = readLayout(image);
    size_t security = pe.directoryOffset(securityDirectoryIndex);
    if (get32(image, security) != 0 || get32(image, security + 4) != 0)
        throw ResourceError("the executable is signed, and a new section would break the "
                            "signature: give the unsigned launcher and sign the packed file");

    size_t newHeader = pe.sectionTable + pe.sections.size() * sectionHeaderSize;
    uint64_t firstData = pe.sizeOfHeaders;
    uint64_t rawEnd = pe.sizeOfHeaders;
    uint64_t addressEnd = 0;
    for (const Section& section : pe.sections) {
        if (section.rawSize != 0) {
            firstData = std::min<uint64_t>(firstData, section.rawPointer);
            rawEnd = std::max<uint64_t>(rawEnd, uint64_t(section.rawPointer) + section.rawSize);
        }
        addressEnd = std::max<uint64_t>(
            addressEnd, uint64_t(section.virtualAddress) +
                            std::max(section.virtualSize, section.rawSize));
    }
    if (newHeader + sectionHeaderSize > firstData || pe.sections.size() >= 96 ||
        rawEnd > image.size)
        throw ResourceError("no room in the executable's headers for another section");
    for (size_t i = 0; i < sectionHeaderSize; i++)
        if (image.data[newHeader + i] != 0)
            throw ResourceError("no room in the executable's headers for another section");

    ResourceList resources = changeResources(readResources(image, pe), changes);
    uint64_t sectionAddress = alignUp(addressEnd, pe.sectionAlignment);
    if (sectionAddress > 0xFFFFFFFF)
        throw ResourceError("the executable's image is too large for another section");
    Bytes section = buildResourceSection(resources, static_cast<uint32_t>(sectionAddress));
    uint64_t rawPointer = alignUp(rawEnd, pe.fileAlignment);
    uint64_t rawSize = alignUp(section.size(), pe.fileAlignment);
    uint64_t imageSize = alignUp(sectionAddress + section.size(), pe.sectionAlignment);
    if (imageSize > 0xFFFFFFFF || rawPointer + rawSize > 0xFFFFFFFF)
        throw ResourceError("the executable would grow beyond 4 GB");

    // The sections, the new one, then what followed the last section.
    PatchedImage patched;
    Bytes& out = patched.image;
    out.assign(image.data, image.data + rawEnd);
    out.resize(rawPointer, 0);
    out.insert(out.end(), section.begin(), section.end());
    out.resize(rawPointer + rawSize, 0);
    out.insert(out.end(), image.data + rawEnd, image.data + image.size);
    uint64_t moved = rawPointer + rawSize - rawEnd;

    uint8_t* header = out.data() + newHeader;
    std::memcpy(header, ".rsrc\0\0\0", 8);
    put32(out, newHeader + 8, static_cast<uint32_t>(section.size()));
    put32(out, newHeader + 12, static_cast<uint32_t>(sectionAddress));
    put32(out, newHeader + 16, static_cast<uint32_t>(rawSize));
    put32(out, newHeader + 20, static_cast<uint32_t>(rawPointer));
    put32(out, newHeader + 36, 0x40000040);  // initialised data, readable
    put16(out, pe.fileHeader + 2, static_cast<uint16_t>(pe.sections.size() + 1));

    // The symbol table (and the string table after it, which names the long
    // section names) moves with the rest of the trailing data.
    uint32_t symbols = get32(out, pe.fileHeader + 8);
    if (symbols != 0 && symbols >= rawEnd) {
        if (symbols + moved > 0xFFFFFFFF)
            throw ResourceError("the executable would grow beyond 4 GB");
        put32(out, pe.fileHeader + 8, static_cast<uint32_t>(symbols + moved));
    }

    uint32_t initialisedData = get32(out, pe.optionalHeader + 8);
    put32(out, pe.optionalHeader + 8,
          static_cast<uint32_t>(std::min<uint64_t>(0xFFFFFFFF, initialisedData + rawSize)));
    put32(out, pe.optionalHeader + 56, static_cast<uint32_t>(imageSize));
    put32(out, pe.checksumOffset(), 0);
    size_t resourceDirectory = pe.directoryOffset(resourceDirectoryIndex);
    put32(out, resourceDirectory, static_cast<uint32_t>(sectionAddress));
    put32(out, resourceDirectory + 4, static_cast<uint32_t>(section.size()));
    patched.checksumOffset = pe.checksumOffset();
    return patched;
}

void PeChecksum::add(const uint8_t* bytes, size_t count) {
    length_ += count;
    size_t i = 0;
    if (pendingLow_ && count > 0) {
        sum_ += *pendingLow_ | uint32_t(bytes[0]) << 8;
        pendingLow_.reset();
        i = 1;
    }
    for (; i + 1 < count; i += 2)
        sum_ += bytes[i] | uint32_t(bytes[i + 1]) << 8;
    if (i < count)
        pendingLow_ = bytes[i];
}

uint32_t PeChecksum::value() const {
    uint64_t sum = sum_ + (pendingLow_ ? *pendingLow_ : 0);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + length_);
}

}  // namespace pack
