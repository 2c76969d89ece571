/*
 * Builds the Windows resources of a packed executable and writes them into a copy of a PE image.
 * readIconFile checks and splits an .ico file, and versionDetails and makeVersionResource turn the
 * options into a version block. changeResources swaps the icon, version and manifest entries of an
 * existing resource list. addResources reads the image's layout and current resources, passes them
 * through changeResources, lays the result out with buildResourceSection at the next free virtual
 * address, and inserts it as a new section after the last section's data. peChecksum accumulates a
 * sum over bytes given in any number of pieces.
 */
#include "tools/pack/resources.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "base/directivelines.h"

namespace pack {

namespace {

void append16(byteBuffer& bytes, uint16_t value) {
    // Little-endian, low byte first: 0x1234 is stored as 34 12.
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void append32(byteBuffer& bytes, uint32_t value) {
    append16(bytes, static_cast<uint16_t>(value));
    append16(bytes, static_cast<uint16_t>(value >> 16));
}

void padTo(byteBuffer& bytes, size_t alignment) {
    // Pads with zero bytes.
    while (bytes.size() % alignment != 0)
        bytes.push_back(0);
}

uint64_t alignUp(uint64_t value, uint64_t alignment) {
    // Rounds up to a multiple of a nonzero alignment: alignUp(0x1234, 0x1000) is 0x2000, and
    // 0x2000 stays 0x2000.
    return (value + alignment - 1) / alignment * alignment;
}

// Whether [offset, offset + count) lies within `size` bytes.
bool within(uint64_t offset, uint64_t count, uint64_t size) {
    // Written with a subtraction so that offset + count cannot overflow: offset 10, count 5, size
    // 12 gives 5 <= 2, false.
    return offset <= size && count <= size - offset;
}

// The longest version string, in UTF-16 units.
constexpr size_t maxVersionStringLength = 4000;

// UTF-8 to UTF-16; refuses bytes that are not UTF-8.
std::u16string utf16Of(const std::string& text, const std::string& what) {
    // The lead byte gives the sequence length and its payload bits, and each continuation byte
    // adds six bits. Overlong forms are refused, so C0 80 decodes to 0, which is below 0x80.
    // Surrogates and values above 0x10FFFF are refused too. Code points above 0xFFFF become
    // surrogate pairs: U+1F600 less 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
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
            throw packFailure(what + " is not valid UTF-8");
        }
        // A sequence cut off by the end of the text.
        if (text.size() - i < length)
            throw packFailure(what + " is not valid UTF-8");
        for (size_t k = 1; k < length; k++) {
            uint8_t next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                throw packFailure(what + " is not valid UTF-8");
            codePoint = codePoint << 6 | (next & 0x3F);
        }
        if (codePoint < smallest || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            throw packFailure(what + " is not valid UTF-8");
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

void appendUtf16(byteBuffer& bytes, const std::u16string& text) {
    for (char16_t unit : text)
        append16(bytes, unit);
}

}  // namespace

// ---------------------------------------------------------------- icons

std::vector<iconImage> readIconFile(byteView file) {
    constexpr size_t headerSize = 6;
    constexpr size_t entrySize = 16;
    // The header is a reserved word that must be 0, a type word (1 for icons, 2 for cursors) and
    // the image count; a 16-byte directory entry per image follows.
    if (file.size < headerSize || readLe16(file.data) != 0)
        throw packFailure("not an icon file (no .ico header)");
    if (readLe16(file.data + 2) != 1)
        throw packFailure(readLe16(file.data + 2) == 2 ? "a cursor file, not an icon file"
                                                       : "not an icon file (no .ico header)");
    uint16_t count = readLe16(file.data + 4);
    if (count == 0)
        throw packFailure("the icon file holds no images");
    // The whole directory must lie inside the file before any entry is read.
    if (!within(headerSize, uint64_t(count) * entrySize, file.size))
        throw packFailure("the icon file is cut short: its directory lists " +
                          std::to_string(count) + " images");
    // Every image in bounds and none sharing bytes with another before any is
    // copied: a directory whose entries all name one large image would
    // otherwise multiply it in memory and in the output.
    std::vector<std::pair<uint32_t, uint16_t>> starts;  // offset, image index
    for (uint16_t i = 0; i < count; i++) {
        size_t entry = headerSize + i * entrySize;
        // Each entry holds width, height and colour count bytes and a reserved byte, then planes
        // at 4, bit count at 6, data size at 8 and data offset at 12.
        uint32_t size = readLe32(file.data + entry + 8);
        uint32_t offset = readLe32(file.data + entry + 12);
        // A zero-sized image is refused as well as one outside the file.
        if (size == 0 || !within(offset, size, file.size))
            throw packFailure("image " + std::to_string(i + 1) + " of the icon file lies outside the file");
        starts.emplace_back(offset, i);
    }
    // Sorted by offset, each image must start at or after the end of the one before. With image A
    // at 100 of size 50, an image B at 140 overlaps it and one at 150 does not. Two entries at one
    // offset always overlap.
    std::sort(starts.begin(), starts.end());
    for (size_t k = 1; k < starts.size(); k++) {
        size_t previous = headerSize + starts[k - 1].second * entrySize;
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
        bool png = size >= sizeof pngSignature &&
                   std::memcmp(data.data, pngSignature, sizeof pngSignature) == 0;
        // A bitmap is recognised by its header's first field, its own size, being at least 40 and
        // no larger than the image.
        bool dib = size >= 40 && readLe32(data.data) >= 40 && readLe32(data.data) <= size;
        if (!png && !dib)
            throw packFailure(which + " is neither a PNG nor a bitmap");
        iconImage image;
        image.width = file.data[entry];
        image.height = file.data[entry + 1];
        image.colorCount = file.data[entry + 2];
        image.planes = readLe16(file.data + entry + 4);
        image.bitCount = readLe16(file.data + entry + 6);
        // Only the image's own bytes are kept; the directory fields are copied separately for the
        // group resource.
        image.data.assign(data.data, data.data + data.size);
        images.push_back(std::move(image));
    }
    return images;
}

// ---------------------------------------------------------------- version details

versionNumber parseVersionNumber(const std::string& text) {
    // Parts not given keep versionNumber's initial values; "1.2" sets only the first two.
    versionNumber version;
    std::string refusal = "the version \"" + text +
                          "\" is not one to four numbers from 0 to 65535 joined by dots";
    size_t part = 0;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('.', start);
        std::string digits = text.substr(start, end == std::string::npos ? end : end - start);
        // A fifth part, an empty part such as in "1..2", more than five digits or any sign or
        // other character is refused. The digit check also stops stoul from accepting "+1" or
        // spaces.
        if (part == 4 || digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            throw packFailure(refusal);
        // At most five digits, so stoul cannot overflow; 65536 passes the digit check and is
        // refused by the range check.
        unsigned long value = std::stoul(digits);
        if (value > 65535)
            throw packFailure(refusal);
        version.parts[part++] = static_cast<uint16_t>(value);
        if (end == std::string::npos)
            return version;
        start = end + 1;
    }
}

std::string versionText(const versionNumber& version) {
    // Always four parts, so "1.2" prints as its four stored values.
    return std::to_string(version.parts[0]) + "." + std::to_string(version.parts[1]) + "." +
           std::to_string(version.parts[2]) + "." + std::to_string(version.parts[3]);
}

std::string mainClassOf(const std::string& directives) {
    std::string mainClass;
    directiveLines lines(directives.data(), directives.size());
    directiveLine line;
    // When several lines are "mainclass", the last one wins; with none, the result is empty.
    while (lines.next(&line)) {
        if (std::string(line.word, line.wordLength) == "mainclass")
            mainClass.assign(line.argument, line.argumentLength);
    }
    return mainClass;
}

versionInfo versionDetails(const versionChoices& choices, const std::string& outputName,
                           const std::string& mainClass) {
    std::string product = outputName;
    // ".exe" is stripped in any case, but only from names longer than four characters, so
    // "App.EXE" gives "App" and ".exe" stays as it is.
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
    // Needs two dots: "com.example.app.Main" gives "example.com", while "app.Main" leaves the
    // company empty.
    if (secondDot != std::string::npos)
        company = mainClass.substr(firstDot + 1, secondDot - firstDot - 1) + "." +
                  mainClass.substr(0, firstDot);

    versionInfo details;
    details.version = parseVersionNumber(choices.version.value_or("1.0.0.0"));
    std::string version = versionText(details.version);
    std::string productName = choices.productName.value_or(product);
    // Said of the option here: its value fills several version strings.
    const std::pair<const char*, const std::optional<std::string>*> given[] = {
        {"--product-name", &choices.productName}, {"--description", &choices.description},
        {"--company", &choices.company},          {"--copyright", &choices.copyright},
    };
    for (const auto& [option, value] : given) {
        if (!*value)
            continue;
        // UTF-16 units, as the version string holds it; bad UTF-8 is told later.
        size_t length = 0;
        for (char c : **value)
            length += ((c & 0xC0) != 0x80) + ((c & 0xF8) == 0xF0);
        if (length > maxVersionStringLength)
            throw packFailure(std::string(option) + " is " + std::to_string(length) +
                              " characters long; at most " +
                              std::to_string(maxVersionStringLength) + " fit");
    }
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
class versionNode {
public:
    // wLength and wValueLength start as 0: wValueLength is set by setValue, and finished patches
    // wLength. The key is written as nul-terminated UTF-16, so "Translation" takes 6 + 24 bytes,
    // padded to 32.
    versionNode(const std::string& key, uint16_t type) {
        append16(block, 0);
        append16(block, 0);
        append16(block, type);
        appendUtf16(block, utf16Of(key, key));
        append16(block, 0);
        padTo(block, 4);
    }

    // `valueLength` counts words for text and bytes for binary values.
    void setValue(const byteBuffer& value, uint16_t valueLength) {
        // The value goes right after the padded header, so setValue must come before any addChild;
        // it is not padded here, and addChild pads before the next child.
        writeLe16(block.data() + 2, valueLength);
        block.insert(block.end(), value.begin(), value.end());
    }

    // The child's bytes are copied as they are now, so a child must be complete before it is
    // added.
    void addChild(const versionNode& child) {
        padTo(block, 4);
        const byteBuffer& bytes = child.finished();
        block.insert(block.end(), bytes.begin(), bytes.end());
    }

    // wLength is the block's size at the time of the call, without padding a parent adds later;
    // the buffer is mutable so that this const method can patch it.
    const byteBuffer& finished() const {
        if (block.size() > 0xFFFF)
            throw packFailure("the version details are too long: the version block would be " +
                              std::to_string(block.size()) + " bytes, and 65535 is its limit");
        writeLe16(block.data(), static_cast<uint16_t>(block.size()));
        return block;
    }

private:
    mutable byteBuffer block;
};

}  // namespace

byteBuffer makeVersionResource(const versionInfo& details) {
    const versionNumber& v = details.version;
    uint32_t high = static_cast<uint32_t>(v.parts[0]) << 16 | v.parts[1];
    uint32_t low = static_cast<uint32_t>(v.parts[2]) << 16 | v.parts[3];
    byteBuffer fixed;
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

    versionNode root("VS_VERSION_INFO", 0);
    // For a binary value the length is in bytes, here 52.
    root.setValue(fixed, static_cast<uint16_t>(fixed.size()));

    versionNode table("040904B0", 1);  // US English, UTF-16
    for (const auto& [key, value] : details.strings) {
        // Empty strings get no entry.
        if (value.empty())
            continue;
        std::u16string text = utf16Of(value, "the version string " + key);
        if (text.size() > maxVersionStringLength)
            throw packFailure("the version string " + key + " is " +
                              std::to_string(text.size()) + " characters long; at most " +
                              std::to_string(maxVersionStringLength) + " fit");
        versionNode entry(key, 1);
        byteBuffer valueBytes;
        appendUtf16(valueBytes, text);
        append16(valueBytes, 0);
        entry.setValue(valueBytes, static_cast<uint16_t>(text.size() + 1));
        table.addChild(entry);
    }
    versionNode stringInfo("StringFileInfo", 1);
    stringInfo.addChild(table);
    root.addChild(stringInfo);

    versionNode translation("Translation", 0);
    byteBuffer languageAndCodePage;
    append16(languageAndCodePage, englishLanguage);
    append16(languageAndCodePage, 1200);
    // The value is two words, a language and a code page, so its length is 4 bytes.
    translation.setValue(languageAndCodePage, 4);
    versionNode varInfo("VarFileInfo", 1);
    varInfo.addChild(translation);
    root.addChild(varInfo);
    // Each child is added after it is filled, table into StringFileInfo and both into the root,
    // because addChild copies the bytes at that moment.
    return root.finished();
}

// ---------------------------------------------------------------- resource tree

resourceList changeResources(resourceList resources, const resourceChanges& changes) {
    // Only numbered types can match; resources with a named type are always kept.
    auto replaced = [&](const windowsResource& resource) {
        if (resource.type.isName())
            return false;
        uint16_t type = resource.type.number;
        return (changes.icons && (type == iconType || type == iconGroupType)) ||
               (changes.version && type == versionType) ||
               (changes.manifest && type == manifestType);
    };
    // Every existing icon, icon group, version or manifest resource goes when a replacement of
    // that kind is given, whatever its name or language.
    resources.erase(std::remove_if(resources.begin(), resources.end(), replaced),
                    resources.end());

    auto add = [&](uint16_t type, uint16_t name, byteBuffer data) {
        windowsResource resource;
        resource.type = resourceKey::of(type);
        resource.name = resourceKey::of(name);
        resource.language = englishLanguage;
        resource.data = std::move(data);
        resources.push_back(std::move(resource));
    };
    if (changes.icons) {
        // The count must fit the group's 16-bit field.
        if (changes.icons->size() > 0xFFFF)
            throw packFailure("the icon file holds more images than fit");
        byteBuffer group;
        // The group header is a reserved 0, type 1 and the count; each 14-byte entry repeats the
        // icon's directory fields with the image size and the resource id in place of the file
        // offset.
        append16(group, 0);
        append16(group, 1);
        append16(group, static_cast<uint16_t>(changes.icons->size()));
        // Ids run from 1 in file order: three images become icon resources 1, 2 and 3, listed by
        // group 1.
        uint16_t id = 1;
        for (const iconImage& image : *changes.icons) {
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
struct keyOrder {
    bool operator()(const resourceKey& a, const resourceKey& b) const {
        if (a.isName() != b.isName())
            return a.isName();
        if (a.isName())
            return a.name < b.name;
        return a.number < b.number;
    }
};

using languageTable = std::map<uint16_t, const windowsResource*>;
using nameTable = std::map<resourceKey, languageTable, keyOrder>;
using typeTable = std::map<resourceKey, nameTable, keyOrder>;

constexpr size_t directorySize = 16;
constexpr size_t directoryEntrySize = 8;
constexpr size_t dataEntrySize = 16;
constexpr uint32_t subdirectoryFlag = 0x80000000;
constexpr uint32_t nameFlag = 0x80000000;
constexpr size_t maxResources = 65536;

}  // namespace

byteBuffer buildResourceSection(const resourceList& resources, uint32_t sectionAddress) {
    typeTable tree;
    for (const windowsResource& resource : resources) {
        // A resource list in any order becomes a sorted tree; keyOrder puts named keys before
        // numbered ones, matching the counts in each directory header. The map holds pointers into
        // `resources`, which lives for the whole call.
        const windowsResource*& slot = tree[resource.type][resource.name][resource.language];
        if (slot != nullptr)
            throw packFailure("two resources share a type, name and language");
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
            throw packFailure("a resource name is too long");
        // A name used more than once, such as type "X" and name "X", is stored once: a 16-bit
        // length followed by its UTF-16 units.
        if (stringOffsets.emplace(name, stringsStart + stringsSize).second)
            stringsSize += 2 + name.size() * 2;
    }
    size_t dataStart = alignUp(stringsStart + stringsSize, 8);

    // Everything before the data is reserved as zeros and filled in place; the resource data is
    // appended after it.
    byteBuffer section(dataStart, 0);
    size_t nextDirectory = 0;
    size_t nextDataEntry = dataEntriesStart;
    auto keyField = [&](const resourceKey& key) -> uint32_t {
        // A named key is the name flag plus its string's offset in the section; a numbered key is
        // its number.
        return key.isName() ? nameFlag | static_cast<uint32_t>(stringOffsets.at(key.name))
                            : key.number;
    };
    // Writes a directory's header at `nextDirectory` and returns where its
    // entries start.
    auto startDirectory = [&](size_t namedCount, size_t numberedCount) {
        size_t at = nextDirectory;
        // Only the named and numbered counts at 12 and 14 are set; the other header fields stay
        // zero.
        writeLe16(section.data() + at + 12, static_cast<uint16_t>(namedCount));
        writeLe16(section.data() + at + 14, static_cast<uint16_t>(numberedCount));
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
        throw packFailure("too many resource types");

    size_t typeEntry = startDirectory(countNamed(tree), tree.size() - countNamed(tree));
    for (const auto& [type, nameMap] : tree) {
        if (nameMap.size() > 0xFFFF)
            throw packFailure("too many resources of one type");
        writeLe32(section.data() + typeEntry, keyField(type));
        // The entry points at nextDirectory before startDirectory claims it, so this write must
        // come before the call below.
        writeLe32(section.data() + typeEntry + 4, subdirectoryFlag | static_cast<uint32_t>(nextDirectory));
        typeEntry += directoryEntrySize;
        size_t nameEntry = startDirectory(countNamed(nameMap), nameMap.size() - countNamed(nameMap));
        for (const auto& [name, languages] : nameMap) {
            writeLe32(section.data() + nameEntry, keyField(name));
            writeLe32(section.data() + nameEntry + 4, subdirectoryFlag | static_cast<uint32_t>(nextDirectory));
            nameEntry += directoryEntrySize;
            // Language directories hold numbered entries only.
            size_t languageEntry = startDirectory(0, languages.size());
            for (const auto& [language, resource] : languages) {
                writeLe32(section.data() + languageEntry, language);
                writeLe32(section.data() + languageEntry + 4, static_cast<uint32_t>(nextDataEntry));
                languageEntry += directoryEntrySize;
                // Each resource's data starts on an 8-byte boundary.
                padTo(section, 8);
                if (uint64_t(sectionAddress) + section.size() + resource->data.size() > 0xFFFFFFFF)
                    throw packFailure("the resources do not fit in a 32-bit image");
                // Directory and data-entry offsets are relative to the section, but a data entry
                // holds the data's virtual address: sectionAddress plus its position.
                writeLe32(section.data() + nextDataEntry, sectionAddress + static_cast<uint32_t>(section.size()));
                writeLe32(section.data() + nextDataEntry + 4, static_cast<uint32_t>(resource->data.size()));
                writeLe32(section.data() + nextDataEntry + 8, resource->codePage);
                nextDataEntry += dataEntrySize;
                section.insert(section.end(), resource->data.begin(), resource->data.end());
            }
        }
    }
    // The names are written last, into the space reserved for them.
    for (const auto& [name, offset] : stringOffsets) {
        writeLe16(section.data() + offset, static_cast<uint16_t>(name.size()));
        for (size_t i = 0; i < name.size(); i++)
            writeLe16(section.data() + offset + 2 + 2 * i, name[i]);
    }
    padTo(section, 8);
    return section;
}

// ---------------------------------------------------------------- PE images

namespace {

constexpr size_t sectionHeaderSize = 40;
constexpr size_t resourceDirectoryIndex = 2;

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
    size_t dataDirectory = 0;  // the data directory's first entry
    uint32_t directoryCount = 0;
    size_t sectionTable = 0;
    std::vector<sectionInfo> sections;

    // The checksum field sits at 64 in both PE32 and PE32+ optional headers.
    size_t checksumOffset() const { return optionalHeader + 64; }
    size_t directoryOffset(size_t index) const {
        return dataDirectory + index * dataDirectoryEntrySize;
    }
};

bool isPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

peLayout readLayout(byteView image) {
    if (!isPeImage(image))
        throw packFailure("not a Windows executable (no PE header)");
    peLayout pe;
    // isPeImage has already checked that the signature offset exists and lies in the file.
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
    // At least two bytes are needed to read the magic.
    if (!within(pe.optionalHeader, optionalSize, image.size) || optionalSize < 2)
        throw damaged("its headers are cut short");
    uint16_t magic = readLe16(image.data + pe.optionalHeader);
    if (magic != pe32Magic && magic != pe32PlusMagic)
        throw packFailure("not a PE32 or PE32+ image (optional header magic " +
                          std::to_string(magic) + ")");
    pe.pe32Plus = magic == pe32PlusMagic;
    // PE32+ widens fields ahead of the directory count, so the count sits at 108 rather than 92;
    // the directory follows it.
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
    // Each directory entry is 8 bytes, and all of them must fit in the optional header's declared
    // size.
    if (pe.directoryCount > (optionalSize - directoryCountField - 4) / 8)
        throw damaged("its data directory overruns the optional header");
    // The certificate entry, the highest index read here, must exist; the resource entry's index
    // is lower.
    if (pe.directoryCount <= certificateDirectory)
        throw packFailure("the executable's data directory has no resource entry");
    // The section table follows the optional header at the size its header field gives, not at the
    // size the format suggests.
    pe.sectionTable = pe.optionalHeader + optionalSize;
    if (!within(pe.sectionTable, uint64_t(sectionCount) * sectionHeaderSize, image.size))
        throw damaged("its section table is cut short");
    for (uint16_t i = 0; i < sectionCount; i++) {
        size_t header = pe.sectionTable + i * sectionHeaderSize;
        sectionInfo section{header, readLe32(image.data + header + 8), readLe32(image.data + header + 12),
                        readLe32(image.data + header + 16), readLe32(image.data + header + 20)};
        // A section with no raw data may lie anywhere; any other must be inside the file.
        if (section.rawSize != 0 && !within(section.rawPointer, section.rawSize, image.size))
            throw damaged("a section lies beyond the end of the file");
        pe.sections.push_back(section);
    }
    return pe;
}

// The file offset of `count` bytes at `address`, within one section's data.
std::optional<size_t> fileOffsetOf(const peLayout& pe, uint64_t address, uint64_t count) {
    // Only bytes stored in the file are found: with a section at address 0x1000 holding 0x400 raw
    // bytes from file offset 0x600, address 0x1010 and 8 bytes map to 0x610, while the
    // virtual-only tail maps to nothing.
    for (const sectionInfo& section : pe.sections) {
        if (address >= section.virtualAddress &&
            within(address - section.virtualAddress, count, section.rawSize))
            return section.rawPointer + static_cast<size_t>(address - section.virtualAddress);
    }
    return std::nullopt;
}

class resourceReader {
public:
    resourceReader(byteView imageBytes, const peLayout& pe, uint32_t address, uint32_t size)
        : image(imageBytes), layout(pe), treeAddress(address), treeSize(size) {}

    resourceList read() {
        resourceList resources;
        windowsResource resource;
        // The tree cannot hold more entries than its size divided by 8, so a size of 0x200 allows
        // 64 visits.
        visitsLeft = treeSize / directoryEntrySize;
        readDirectory(0, 0, resource, resources);
        return resources;
    }

private:
    static packFailure damaged() {
        return packFailure("the executable's resource directory is damaged");
    }

    size_t offsetOf(uint32_t offset, uint32_t count) const {
        // Every read must lie within the tree's declared size as well as inside some section's
        // file data.
        if (!within(offset, count, treeSize))
            throw damaged();
        std::optional<size_t> at = fileOffsetOf(layout, uint64_t(treeAddress) + offset, count);
        if (!at)
            throw damaged();
        return *at;
    }

    resourceKey keyOf(uint32_t field) const {
        // Without the name flag the low 16 bits are the number; with it, the rest is the
        // tree-relative offset of a length-prefixed UTF-16 name, which must not be empty.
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
        // The named and numbered counts are added in 32 bits, so two counts of 65535 do not wrap.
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
            // `resource` is shared along the path: each level sets its own field and the leaf's
            // copy is pushed, so every resource carries the type, name and language of its
            // ancestors.
            if (level == 0)
                resource.type = keyOf(key);
            else if (level == 1)
                resource.name = keyOf(key);
            else
                resource.language = static_cast<uint16_t>(key);
            // Levels 0 and 1 must point to subdirectories, and level 2 must point to data entries.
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
            // The data entry holds a virtual address, not a tree offset, so it is mapped through
            // the sections.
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

resourceList readResources(byteView image, const peLayout& pe) {
    size_t directory = pe.directoryOffset(resourceDirectoryIndex);
    uint32_t address = readLe32(image.data + directory);
    uint32_t size = readLe32(image.data + directory + 4);
    // An image without a resource directory yields an empty list.
    if (address == 0 && size == 0)
        return {};
    return resourceReader(image, pe, address, size).read();
}

}  // namespace

bool isPeImage(byteView file) {
    // A negative offset means no PE header was located.
    int64_t signature = ::peHeadersOffset(file.data, static_cast<int64_t>(file.size));
    return signature >= 0 && within(static_cast<uint64_t>(signature), 4, file.size) &&
           readLe32(file.data + signature) == peSignature;
}

resourceList readResources(byteView image) { return readResources(image, readLayout(image)); }

patchedImage addResources(byteView image, const resourceChanges& changes) {
    peLayout pe = readLayout(image);
    size_t security = pe.directoryOffset(certificateDirectory);
    // A nonzero certificate entry means the image carries a signature.
    if (readLe32(image.data + security) != 0 || readLe32(image.data + security + 4) != 0)
        throw packFailure("the executable is signed, and a new section would break the "
                          "signature: give the unsigned launcher and sign the packed file");

    size_t newHeader = pe.sectionTable + pe.sections.size() * sectionHeaderSize;
    // The first section data starts no later than the headers' size, and the raw end starts no
    // earlier.
    uint64_t firstData = pe.sizeOfHeaders;
    uint64_t rawEnd = pe.sizeOfHeaders;
    uint64_t addressEnd = 0;
    for (const sectionInfo& section : pe.sections) {
        if (section.rawSize != 0) {
            firstData = std::min<uint64_t>(firstData, section.rawPointer);
            rawEnd = std::max<uint64_t>(rawEnd, uint64_t(section.rawPointer) + section.rawSize);
        }
        // The address end takes the larger of virtual and raw size, so a section whose raw data
        // runs past its virtual size is not overlapped.
        addressEnd = std::max<uint64_t>(
            addressEnd, uint64_t(section.virtualAddress) +
                            std::max(section.virtualSize, section.rawSize));
    }
    // The new header must end before any section data. The section count is capped at 96, and the
    // data the sections claim must lie within the file.
    if (newHeader + sectionHeaderSize > firstData || pe.sections.size() >= 96 ||
        rawEnd > image.size)
        throw packFailure("no room in the executable's headers for another section");
    // The slot must be all zeros, so that nothing stored after the section table is overwritten.
    for (size_t i = 0; i < sectionHeaderSize; i++)
        if (image.data[newHeader + i] != 0)
            throw packFailure("no room in the executable's headers for another section");

    // The old resource section stays in the file; only the data directory is pointed at the new
    // section.
    resourceList resources = changeResources(readResources(image, pe), changes);
    uint64_t sectionAddress = alignUp(addressEnd, pe.sectionAlignment);
    if (sectionAddress > 0xFFFFFFFF)
        throw packFailure("the executable's image is too large for another section");
    byteBuffer section = buildResourceSection(resources, static_cast<uint32_t>(sectionAddress));
    uint64_t rawPointer = alignUp(rawEnd, pe.fileAlignment);
    // With a raw end of 0x5A30, a file alignment of 0x200 and 0x1234 bytes of section, the section
    // goes at 0x5C00 with a raw size of 0x1400, and the data that followed moves by 0x15D0.
    uint64_t rawSize = alignUp(section.size(), pe.fileAlignment);
    uint64_t imageSize = alignUp(sectionAddress + section.size(), pe.sectionAlignment);
    if (imageSize > 0xFFFFFFFF || rawPointer + rawSize > 0xFFFFFFFF)
        throw packFailure("the executable would grow beyond 4 GB");

    // The sections, the new one, then what followed the last section.
    patchedImage patched;
    byteBuffer& out = patched.image;
    // Bytes up to the last section's end, zeros up to the aligned start, the section, zero padding
    // to its raw size, then whatever followed the sections in the old file.
    out.assign(image.data, image.data + rawEnd);
    out.resize(rawPointer, 0);
    out.insert(out.end(), section.begin(), section.end());
    out.resize(rawPointer + rawSize, 0);
    out.insert(out.end(), image.data + rawEnd, image.data + image.size);
    uint64_t moved = rawPointer + rawSize - rawEnd;

    uint8_t* header = out.data() + newHeader;
    std::memcpy(header, ".rsrc\0\0\0", 8);
    // The virtual size is the unpadded section size; the raw size is padded to the file alignment.
    writeLe32(out.data() + newHeader + 8, static_cast<uint32_t>(section.size()));
    writeLe32(out.data() + newHeader + 12, static_cast<uint32_t>(sectionAddress));
    writeLe32(out.data() + newHeader + 16, static_cast<uint32_t>(rawSize));
    writeLe32(out.data() + newHeader + 20, static_cast<uint32_t>(rawPointer));
    writeLe32(out.data() + newHeader + 36, 0x40000040);  // initialised data, readable
    writeLe16(out.data() + pe.fileHeader + 2, static_cast<uint16_t>(pe.sections.size() + 1));

    // The symbol table (and the string table after it, which names the long
    // section names) moves with the rest of the trailing data.
    uint32_t symbols = readLe32(out.data() + pe.fileHeader + 8);
    // Only a symbol table in the trailing data has moved; a pointer before rawEnd is left as it
    // is.
    if (symbols != 0 && symbols >= rawEnd) {
        if (symbols + moved > 0xFFFFFFFF)
            throw packFailure("the executable would grow beyond 4 GB");
        writeLe32(out.data() + pe.fileHeader + 8, static_cast<uint32_t>(symbols + moved));
    }

    uint32_t initialisedData = readLe32(out.data() + pe.optionalHeader + 8);
    // The size of initialised data grows by the raw size, stopping at the 32-bit maximum.
    writeLe32(out.data() + pe.optionalHeader + 8,
              static_cast<uint32_t>(std::min<uint64_t>(0xFFFFFFFF, initialisedData + rawSize)));
    writeLe32(out.data() + pe.optionalHeader + 56, static_cast<uint32_t>(imageSize));
    // The checksum field is zeroed and its offset returned, so a sum can be taken over the
    // finished bytes and written there.
    writeLe32(out.data() + pe.checksumOffset(), 0);
    size_t resourceDirectory = pe.directoryOffset(resourceDirectoryIndex);
    writeLe32(out.data() + resourceDirectory, static_cast<uint32_t>(sectionAddress));
    writeLe32(out.data() + resourceDirectory + 4, static_cast<uint32_t>(section.size()));
    patched.checksumOffset = pe.checksumOffset();
    return patched;
}

void peChecksum::add(const uint8_t* bytes, size_t count) {
    // Little-endian 16-bit words are summed across calls. An odd final byte is held in pendingLow
    // and paired with the next call's first byte, so splitting the input anywhere gives the same
    // sum: {01 02 03} then {04} adds 0x0201 and 0x0403.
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
    // A byte still pending counts as a word whose high byte is zero.
    uint64_t folded = sum + (pendingLow ? *pendingLow : 0);
    while (folded >> 16)
        folded = (folded & 0xFFFF) + (folded >> 16);
    return static_cast<uint32_t>(folded + length);
}

}  // namespace pack
