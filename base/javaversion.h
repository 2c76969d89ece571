// Java version strings, read one way for the directives, the release files
// and the runtime discovery.
#ifndef TOVALIN_BASE_JAVAVERSION_H
#define TOVALIN_BASE_JAVAVERSION_H

// The feature version at the start of `version`: "17.0.9" is 17, "25" is 25,
// and the "1.x" of Java 8 and older is x ("1.8.0_392" is 8); a number has at
// most five digits. 0 when the string does not start with one. `rest`, when
// given, receives where the feature version's digits end.
int featureVersionOf(const char* version, const char** rest = nullptr);

// Compares two Java version strings number by number ("17.0.10" is newer
// than "17.0.9"; "1.8.0_392" counts as 8.0.392): below, at or above zero.
int compareJavaVersions(const char* a, const char* b);

#endif
