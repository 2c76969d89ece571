#include "base/jarmanifest.h"

#include <vector>

#include "base/inflate.h"
#include "base/zipformat.h"

namespace {

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> manifestMainAttribute(std::string_view manifest, std::string_view name,
                                                 size_t* badLine) {
    if (badLine != nullptr)
        *badLine = 0;
    std::optional<std::string> found;
    // The attribute being read, its value growing with continuation lines.
    bool reading = false;
    bool matches = false;
    std::string value;
    size_t lineNumber = 0;
    size_t at = 0;
    while (at < manifest.size()) {
        size_t end = manifest.find_first_of("\r\n", at);
        if (end == std::string_view::npos)
            end = manifest.size();
        std::string_view line = manifest.substr(at, end - at);
        at = end;
        if (at < manifest.size() && manifest[at] == '\r')
            at++;
        if (at < manifest.size() && manifest[at] == '\n' && (at == end || manifest[at - 1] != '\n'))
            at++;
        lineNumber++;
        if (line.empty())
            break;  // the end of the main section
        if (line[0] == ' ' && reading) {
            value.append(line.substr(1));
            continue;
        }
        if (reading && matches)
            found = value;
        reading = false;
        size_t colon = line.find(": ");
        bool validName = colon != std::string_view::npos && colon > 0;
        for (size_t i = 0; validName && i < colon; i++) {
            char c = line[i];
            validName = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        }
        if (!validName) {
            if (badLine != nullptr && *badLine == 0)
                *badLine = lineNumber;
            continue;
        }
        reading = true;
        matches = sameName(line.substr(0, colon), name);
        value.assign(line.substr(colon + 2));
    }
    if (reading && matches)
        found = value;
    return found;
}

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
        if (!found && sameName(name, wanted)) {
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
    if (!inflateRaw(data.data(), data.size(), manifestReadLimit, *text)) {
        *why = "its deflated data is damaged";
        return manifestReading::unreadable;
    }
    return manifestReading::found;
}
