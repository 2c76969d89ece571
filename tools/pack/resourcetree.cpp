/*
 * Rebuilds a Windows image's resource list and lays it out as a resource section. changeResources
 * drops the icon, icon group, version and manifest entries that a change replaces, then appends
 * freshly built ones, all under englishLanguage. buildResourceSection first groups the list into a
 * type, name and language tree. It then sums the size of every directory, data entry and name
 * string so that each offset is fixed before anything is written. Finally it writes the
 * directories depth-first into a zero-filled buffer and appends each resource's bytes after the
 * strings as it reaches that resource's leaf.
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

resourceList changeResources(resourceList resources, const resourceChanges& changes) {
    // Only numbered types are matched, so a resource whose type is a name is kept whatever the
    // changes are; every name and language of a replaced type goes.
    auto replaced = [&](const windowsResource& resource) {
        if (resource.type.isName())
            return false;
        uint16_t type = resource.type.number;
        return (changes.icons && (type == iconType || type == iconGroupType)) ||
               (changes.version && type == versionType) ||
               (changes.manifest && type == manifestType);
    };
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
        if (changes.icons->size() > 0xFFFF)
            throw packFailure("the icon file holds more images than fit");
        // The group holds a header of three 16-bit words ending with the image count, then one
        // 14-byte entry per image whose last word is the icon resource's id; with three images it
        // is 6 + 3 * 14 = 48 bytes, and the icons get ids 1, 2 and 3.
        byteBuffer group;
        append16(group, 0);
        append16(group, 1);
        append16(group, static_cast<uint16_t>(changes.icons->size()));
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

}  // namespace

byteBuffer buildResourceSection(const resourceList& resources, uint32_t sectionAddress) {
    typeTable tree;
    for (const windowsResource& resource : resources) {
        // operator[] creates any missing level and leaves a new leaf null, so a non-null slot
        // means the same type, name and language came twice. The tree holds pointers into
        // `resources`, which outlives it.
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
        // The root, each type's name directory and each name's language directory are counted here
        // in the same amounts that startDirectory later advances by, so dataEntriesStart matches
        // where the last directory ends.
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
        // Each distinct name gets one slot, at the offset of its first use; a slot is a length
        // word plus its UTF-16 units without a terminator, so u"ICON" takes 2 + 4 * 2 = 10 bytes.
        if (stringOffsets.emplace(name, stringsStart + stringsSize).second)
            stringsSize += 2 + name.size() * 2;
    }
    // Resource bytes begin on an 8-byte boundary after the strings.
    size_t dataStart = alignUp(stringsStart + stringsSize, 8);

    byteBuffer section(dataStart, 0);
    size_t nextDirectory = 0;
    size_t nextDataEntry = dataEntriesStart;
    // A named key's field is nameFlag combined with the offset of its string in the section; a
    // numbered key's field is the number itself.
    auto keyField = [&](const resourceKey& key) -> uint32_t {
        return key.isName() ? nameFlag | static_cast<uint32_t>(stringOffsets.at(key.name))
                            : key.number;
    };
    // Writes a directory's header at `nextDirectory` and returns where its
    // entries start.
    auto startDirectory = [&](size_t namedCount, size_t numberedCount) {
        size_t at = nextDirectory;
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

    // Each subdirectory offset is written into its parent entry from nextDirectory just before
    // startDirectory claims that spot, so the depth-first writing order is what keeps parent
    // entries and directories in agreement.
    size_t typeEntry = startDirectory(countNamed(tree), tree.size() - countNamed(tree));
    for (const auto& [type, nameMap] : tree) {
        if (nameMap.size() > 0xFFFF)
            throw packFailure("too many resources of one type");
        writeLe32(section.data() + typeEntry, keyField(type));
        writeLe32(section.data() + typeEntry + 4, subdirectoryFlag | static_cast<uint32_t>(nextDirectory));
        typeEntry += directoryEntrySize;
        size_t nameEntry = startDirectory(countNamed(nameMap), nameMap.size() - countNamed(nameMap));
        for (const auto& [name, languages] : nameMap) {
            writeLe32(section.data() + nameEntry, keyField(name));
            writeLe32(section.data() + nameEntry + 4, subdirectoryFlag | static_cast<uint32_t>(nextDirectory));
            nameEntry += directoryEntrySize;
            // Languages are numbers only, so no entries in this directory are named.
            size_t languageEntry = startDirectory(0, languages.size());
            for (const auto& [language, resource] : languages) {
                writeLe32(section.data() + languageEntry, language);
                writeLe32(section.data() + languageEntry + 4, static_cast<uint32_t>(nextDataEntry));
                languageEntry += directoryEntrySize;
                padTo(section, 8);
                // The data entry records the resource's address as sectionAddress plus its
                // 8-aligned position in the section; this throws before that sum or the data's end
                // could pass 32 bits.
                if (uint64_t(sectionAddress) + section.size() + resource->data.size() > 0xFFFFFFFF)
                    throw packFailure("the resources do not fit in a 32-bit image");
                writeLe32(section.data() + nextDataEntry, sectionAddress + static_cast<uint32_t>(section.size()));
                writeLe32(section.data() + nextDataEntry + 4, static_cast<uint32_t>(resource->data.size()));
                writeLe32(section.data() + nextDataEntry + 8, resource->codePage);
                nextDataEntry += dataEntrySize;
                section.insert(section.end(), resource->data.begin(), resource->data.end());
            }
        }
    }
    // Offsets were fixed when they were assigned, so iterating the map in its own order still
    // writes each string into its slot.
    for (const auto& [name, offset] : stringOffsets) {
        writeLe16(section.data() + offset, static_cast<uint16_t>(name.size()));
        for (size_t i = 0; i < name.size(); i++)
            writeLe16(section.data() + offset + 2 + 2 * i, name[i]);
    }
    padTo(section, 8);
    return section;
}

}  // namespace pack
