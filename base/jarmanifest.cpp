/*
 * Reads main attributes from a manifest text: manifestMainAttribute walks the lines up to the
 * first empty one, starts an attribute at each "Name: value" line and appends continuation lines,
 * each led by one space, while that attribute matches the name asked for.
 */
#include "base/jarmanifest.h"

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        // Only A to Z are folded; other bytes compare as they are.
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

bool manifestMainAttribute(std::string_view manifest, std::string_view name, stringBuffer& value,
                           size_t* badLine) {
    if (badLine != nullptr)
        *badLine = 0;
    value.truncate(0);
    bool found = false;
    // Whether the attribute whose continuation lines may follow is `name`.
    bool reading = false;
    bool matches = false;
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
        // A space-led line with no attribute before it is checked as an attribute and, with a
        // space in its name, counted as bad.
        if (line[0] == ' ' && reading) {
            if (matches)
                value.append(line.data() + 1, static_cast<int>(line.size() - 1));
            continue;
        }
        reading = false;
        size_t colon = line.find(": ");
        // The name needs at least one character, only letters, digits, "-" or "_"; "Main-Class:x",
        // lacking ": ", is a bad line.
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
        matches = sameIgnoringAsciiCase(line.substr(0, colon), name);
        if (matches) {
            // Of two lines naming the attribute, the last counts.
            found = true;
            value.truncate(0);
            value.append(line.data() + colon + 2, static_cast<int>(line.size() - colon - 2));
        }
    }
    return found;
}
