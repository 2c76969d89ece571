/*
 * Builds the data of a Windows version resource. parseVersionNumber and versionDetails turn the
 * command-line choices, output name and main class into a four-part number and eight named
 * strings. makeVersionResource then nests versionNode blocks: the fixed file information under the
 * root, the strings under StringFileInfo, and a translation under VarFileInfo. Each node's length
 * word is filled in only when finished() is called, and addChild copies a child's finished bytes,
 * so a child must be complete before it is added.
 */
#include "tools/pack/resources.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "tools/pack/bytewriter.h"

namespace pack {

namespace {

// The longest version string, in UTF-16 units.
constexpr size_t maxVersionStringLength = 4000;

}  // namespace

versionNumber parseVersionNumber(const std::string& text) {
    versionNumber version;
    std::string refusal = "the version \"" + text +
                          "\" is not one to four numbers from 0 to 65535 joined by dots";
    size_t part = 0;
    size_t start = 0;
    // Each pass takes the text up to the next dot. "2.5" fills parts 0 and 1 and leaves the rest
    // as versionNumber holds them, while "1.", "1..2", a fifth part, a non-digit or 70000 are
    // refused. The five-digit limit keeps stoul from overflowing.
    for (;;) {
        size_t end = text.find('.', start);
        std::string digits = text.substr(start, end == std::string::npos ? end : end - start);
        if (part == 4 || digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            throw packFailure(refusal);
        unsigned long value = std::stoul(digits);
        if (value > 65535)
            throw packFailure(refusal);
        version.parts[part++] = static_cast<uint16_t>(value);
        if (end == std::string::npos)
            return version;
        start = end + 1;
    }
}

// Always prints all four parts, even for a version given as fewer numbers.
std::string versionText(const versionNumber& version) {
    return std::to_string(version.parts[0]) + "." + std::to_string(version.parts[1]) + "." +
           std::to_string(version.parts[2]) + "." + std::to_string(version.parts[3]);
}

versionInfo versionDetails(const versionChoices& choices, const std::string& outputName,
                           const std::string& mainClass) {
    std::string product = outputName;
    // A ".exe" ending is dropped in any letter case, so "Tool.EXE" gives "Tool", but only after at
    // least one other character, so a name of just ".exe" stays.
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
    // Only the first two labels are swapped, so a class with fewer than two dots, like "app.Main",
    // leaves the company empty.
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
        // Every byte that is not a continuation byte starts a character and counts one unit, and a
        // four-byte lead counts one more for its surrogate pair: "é" is one unit, and a character
        // outside the Basic Multilingual Plane is two.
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
    // wLength and wValueLength start as zero and are patched later; the key is written as UTF-16
    // with a zero terminator, then padded to 4 bytes.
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
        writeLe16(block.data() + 2, valueLength);
        block.insert(block.end(), value.begin(), value.end());
    }

    void addChild(const versionNode& child) {
        // The padding goes before each child, so children start on 4-byte boundaries while the
        // parent's own end after its last child is left as it is.
        padTo(block, 4);
        const byteBuffer& bytes = child.finished();
        block.insert(block.end(), bytes.begin(), bytes.end());
    }

    const byteBuffer& finished() const {
        if (block.size() > 0xFFFF)
            throw packFailure("the version details are too long: the version block would be " +
                              std::to_string(block.size()) + " bytes, and 65535 is its limit");
        // The length word covers everything appended so far, children included; block is mutable
        // so that this const call can patch it.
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
    // The fixed part is thirteen 32-bit words, 52 bytes, and as a binary value its length counts
    // bytes.
    root.setValue(fixed, static_cast<uint16_t>(fixed.size()));

    versionNode table("040904B0", 1);  // US English, UTF-16
    for (const auto& [key, value] : details.strings) {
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
    // Two 16-bit words, a binary value of 4 bytes.
    translation.setValue(languageAndCodePage, 4);
    versionNode varInfo("VarFileInfo", 1);
    varInfo.addChild(translation);
    root.addChild(varInfo);
    return root.finished();
}

}  // namespace pack
