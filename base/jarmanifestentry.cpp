// Finding and reading a jar's manifest entry, for the pack tool. Apart from
// the attribute reader because it holds its text in std::string, which the
// static Windows launchers do not link.
#include <string>
#include <vector>

#include "base/inflate.h"
#include "base/jarmanifest.h"
#include "base/zipformat.h"

manifestReading readJarManifest(const unsigned char* directory, int64_t size, uint64_t entries,
                                const byteRangeReader& read, std::string* text, std::string* why) {
    // As Java finds it: the entry of that exact name, else the first whose
    // name differs only in letter case.
    const std::string_view wanted(manifestEntryName);
    centralEntry entry, candidate;
    bool found = false;
    int64_t at = 0;
    for (uint64_t i = 0; i < entries; i++) {
        if (readCentralEntry(directory + at, size - at, &candidate) != entryReading::ok)
            break;
        at += candidate.length;
        std::string_view name(reinterpret_cast<const char*>(candidate.name), candidate.nameLength);
        if (name == wanted) {
            entry = candidate;
            found = true;
            break;
        }
        if (!found && sameIgnoringAsciiCase(name, wanted)) {
            entry = candidate;
            found = true;
        }
    }
    if (!found)
        return manifestReading::absent;
    std::vector<unsigned char> header = read(entry.localHeaderOffset, localHeaderSize);
    if (header.size() < static_cast<size_t>(localHeaderSize) ||
        readLe32(header.data()) != localHeaderSignature) {
        *why = "no local header where its central directory entry says";
        return manifestReading::unreadable;
    }
    uint64_t dataAt = entry.localHeaderOffset + localHeaderSize +
                      readLe16(header.data() + localHeaderNameLengthField) +
                      readLe16(header.data() + localHeaderExtraLengthField);
    // Enough compressed bytes for the first manifestReadLimit of the text.
    uint64_t wantedBytes = entry.compressedSize < 16 * manifestReadLimit ? entry.compressedSize
                                                                        : 16 * manifestReadLimit;
    std::vector<unsigned char> data = read(dataAt, static_cast<size_t>(wantedBytes));
    if (data.size() != wantedBytes) {
        *why = "it runs past the end of the file";
        return manifestReading::unreadable;
    }
    if (entry.method == 0) {
        text->assign(data.begin(), data.size() < manifestReadLimit ? data.end()
                                                                   : data.begin() + manifestReadLimit);
        return manifestReading::found;
    }
    if (entry.method != 8) {
        *why = "it is compressed with method " + std::to_string(entry.method) +
               " (only stored and deflated entries are read)";
        return manifestReading::unreadable;
    }
    text->resize(manifestReadLimit);
    size_t produced = 0;
    if (!inflateRaw(data.data(), data.size(), reinterpret_cast<unsigned char*>(text->data()),
                    text->size(), &produced)) {
        text->clear();
        *why = "its deflated data is damaged";
        return manifestReading::unreadable;
    }
    text->resize(produced);
    return manifestReading::found;
}
