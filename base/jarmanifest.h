// A jar's manifest (META-INF/MANIFEST.MF) as Java reads it: the main
// section's attributes (the launcher's splash image, the pack tool's main
// class) and, for the pack tool, the manifest entry of a jar.
#ifndef TOVALIN_BASE_JARMANIFEST_H
#define TOVALIN_BASE_JARMANIFEST_H

#include <cstddef>
#include <string>
#include <string_view>

#include "base/peformat.h"
#include "base/strings.h"

// The manifest's entry name, which Java also finds in other letter cases.
constexpr char manifestEntryName[] = "META-INF/MANIFEST.MF";

// As much of a manifest as is read: its main section comes first.
constexpr size_t manifestReadLimit = 1 << 20;

// The jar's manifest, looked up in its central directory (`directory`,
// `size` bytes holding `entries` entries, already checked) and read through
// `read` from its local header, stored or deflated: its first
// manifestReadLimit bytes in `text`. `absent`: the jar has none;
// `unreadable`: its entry cannot be read (`why` says what is wrong).
enum class manifestReading { found, absent, unreadable };
manifestReading readJarManifest(const unsigned char* directory, int64_t size, uint64_t entries,
                                const byteRangeReader& read, std::string* text, std::string* why);

// Whether two names are the same with ASCII letter case ignored, as Java
// compares attribute names (and finds the manifest entry).
bool sameIgnoringAsciiCase(std::string_view a, std::string_view b);

// The value of attribute `name` (letter case ignored) in the main section of
// `manifest`: the lines up to the first empty one, each "Name: value",
// continued on lines that start with one space; lines end with CR LF, LF or
// CR. True with the value in `value`; false, with `value` empty, when the
// main section has no such attribute. Of two lines naming the attribute, the
// last counts, as in Java. `badLine`, when given, receives the number (from
// 1) of the first main-section line that is no attribute (java -jar refuses
// such a jar as corrupt), or 0.
bool manifestMainAttribute(std::string_view manifest, std::string_view name, stringBuffer& value,
                           size_t* badLine = nullptr);

#endif
