// A jar's manifest (META-INF/MANIFEST.MF) as Java reads it: the main
// section's attributes, for the pack tool's choice of the main class.
#ifndef TOVALIN_BASE_JARMANIFEST_H
#define TOVALIN_BASE_JARMANIFEST_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The manifest's entry name, which Java also finds in other letter cases.
constexpr char manifestEntryName[] = "META-INF/MANIFEST.MF";

// The value of attribute `name` (letter case ignored) in the main section of
// `manifest`: the lines up to the first empty one, each "Name: value",
// continued on lines that start with one space; lines end with CR LF, LF or
// CR. nullopt when the main section has no such attribute. `badLine`, when
// given, receives the number (from 1) of the first main-section line that is
// no attribute (java -jar refuses such a jar as corrupt), or 0. Of two
// lines naming the attribute, the last counts, as in Java.
std::optional<std::string> manifestMainAttribute(std::string_view manifest, std::string_view name,
                                                 size_t* badLine = nullptr);

#endif
