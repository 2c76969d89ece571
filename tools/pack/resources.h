// Windows resources for the pack tool: the icon, version details and manifest
// of a packed file, written as a new resource section of the launcher copy.
//
// Like zipfile.h, everything here works on byte buffers: an icon file is read
// into its images, version details become a VS_VERSIONINFO block, a launcher's
// resource tree is read, changed and laid out again, and the launcher image
// gets one more section that holds it.
#ifndef TOVALIN_TOOLS_PACK_RESOURCES_H
#define TOVALIN_TOOLS_PACK_RESOURCES_H

#include "tools/pack/zipfile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pack {

constexpr uint16_t iconType = 3;        // RT_ICON
constexpr uint16_t iconGroupType = 14;  // RT_GROUP_ICON
constexpr uint16_t versionType = 16;    // RT_VERSION
constexpr uint16_t manifestType = 24;   // RT_MANIFEST
constexpr uint16_t englishLanguage = 0x0409;

// ---------------------------------------------------------------- icons

// One image of an .ico file, with its directory entry's description.
struct iconImage {
    uint8_t width = 0;  // 0 stands for 256
    uint8_t height = 0;
    uint8_t colorCount = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    byteBuffer data;  // a PNG file or a DIB without its file header
};

// The images of an .ico file, in its order. Refuses anything but an icon file
// whose every image lies within it and starts as a PNG or a DIB does.
std::vector<iconImage> readIconFile(byteView file);

// ---------------------------------------------------------------- version details

struct versionNumber {
    uint16_t parts[4] = {0, 0, 0, 0};
};

// "1", "1.2", "1.2.3" or "1.2.3.4", each part a decimal number to 65535;
// missing parts are 0.
versionNumber parseVersionNumber(const std::string& text);
// Always four parts: "1.2.0.0".
std::string versionText(const versionNumber& version);

// The version details of a packed file; empty strings are left out.
struct versionInfo {
    versionNumber version;
    // Key (CompanyName, FileDescription, ...) and UTF-8 value, in this order.
    std::vector<std::pair<std::string, std::string>> strings;
};

// What the user gave; each missing one gets a default.
struct versionChoices {
    std::optional<std::string> version;
    std::optional<std::string> productName;
    std::optional<std::string> description;
    std::optional<std::string> company;
    std::optional<std::string> copyright;
};

// The details written for `outputName` (the packed file's name without its
// directory) launching `mainClass` (empty when unknown): the product name is
// the output's name without ".exe", the description the product name, the
// company the main class's package read as a domain name (com.example.app.Main
// gives example.com), the version 1.0.0.0, the original file name the
// output's name and the internal name the main class.
versionInfo versionDetails(const versionChoices& choices, const std::string& outputName,
                           const std::string& mainClass);

// The VS_VERSIONINFO block of RT_VERSION, for US English in Unicode.
byteBuffer makeVersionResource(const versionInfo& details);

// ---------------------------------------------------------------- resource tree

// The layout of a resource section's directory tree, which buildResourceSection
// writes and readResources reads.
constexpr size_t directorySize = 16;
constexpr size_t directoryEntrySize = 8;
constexpr size_t dataEntrySize = 16;
constexpr uint32_t subdirectoryFlag = 0x80000000;
constexpr uint32_t nameFlag = 0x80000000;
constexpr size_t maxResources = 65536;

// A resource type or name: a number, or a name when `name` is not empty.
struct resourceKey {
    uint16_t number = 0;
    std::u16string name;

    static resourceKey of(uint16_t number) { return resourceKey{number, {}}; }
    bool isName() const { return !name.empty(); }
    bool operator==(const resourceKey& other) const {
        return number == other.number && name == other.name;
    }
};

struct windowsResource {
    resourceKey type;
    resourceKey name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    byteBuffer data;
};

using resourceList = std::vector<windowsResource>;

// What a packed file's resources become; an absent member keeps the launcher's.
struct resourceChanges {
    std::optional<std::vector<iconImage>> icons;
    std::optional<versionInfo> version;
    std::optional<byteBuffer> manifest;
};

// `resources` with every resource of a changed type replaced: icons and their
// group, the version block, or the manifest.
resourceList changeResources(resourceList resources, const resourceChanges& changes);

// The resource section's bytes (a directory tree as the PE format lays it
// out) for a section loaded at `sectionAddress`.
byteBuffer buildResourceSection(const resourceList& resources, uint32_t sectionAddress);

// ---------------------------------------------------------------- PE images

// Whether `file` starts as a PE image (an MZ header leading to "PE\0\0").
bool isPeImage(byteView file);

// The resources of a PE32 or PE32+ image, as its resource directory lists them.
resourceList readResources(byteView image);

// A launcher image with `changes` applied to its resources.
struct patchedImage {
    byteBuffer image;
    size_t checksumOffset = 0;  // the CheckSum field, left 0 for the caller to fill in
};

// Appends a section holding the whole changed resource tree after the last
// one and points the resource directory at it; data after the last section
// (the COFF symbol and string table of MinGW's images) moves behind the new
// section, and PointerToSymbolTable with it. The earlier resource section stays
// in place, unused. Refuses a signed image, since its signature would no
// longer hold, and one without room in its headers for another section.
patchedImage addResources(byteView image, const resourceChanges& changes);

// The PE checksum (as CheckSumMappedFile computes it) of a whole file, fed in
// pieces of any length; the CheckSum field's bytes must be fed as zeros.
class peChecksum {
public:
    void add(const uint8_t* bytes, size_t count);
    void add(byteView bytes) { add(bytes.data, bytes.size); }
    uint32_t value() const;

private:
    uint64_t sum = 0;
    uint64_t length = 0;
    std::optional<uint8_t> pendingLow;
};

}  // namespace pack

#endif
