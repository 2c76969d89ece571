// Path joining by the launcher's own rules, for either platform's style, so
// that the Windows rules are tested on every host.
#ifndef TOVALIN_BASE_PATHS_H
#define TOVALIN_BASE_PATHS_H

#include <cstddef>
#include <functional>

enum class pathStyle { windows, posix };

// Makes `path` full against `base`.
//
// Windows: a path whose second character is ":" or that starts with two
// separators (a UNC path, "\\server\share\x" or "//server/share/x") is full
// already and only has its slashes turned into backslashes. A path that starts
// with one separator ("\dir\x", "/dir/x") is put under the base's drive ("C:")
// or share ("\\server\share") the same way. Any other path is joined to the
// base component by component ("/" and "\" both separate), where "." changes
// nothing, ".." cuts the result at its last backslash (never above the base's
// drive or share, nor above a base without a backslash) and any other
// component, an empty one included, is appended after one backslash.
//
// POSIX: a path that begins with "/" is full already and returned unchanged.
// Otherwise components are separated by "/" only (a backslash is an ordinary
// file name character); ".." never climbs above the root "/".
//
// The result is a fresh heap string of whatever length the join produces.
char* joinPath(pathStyle style, const char* base, const char* path);

// The other rules that differ between the two styles.
//
// The separator of a joined class path: ";" (Windows) or ":" (POSIX).
const char* listSeparator(pathStyle style);
// The end of a line the launcher writes: CR LF or LF.
const char* lineEnd(pathStyle style);
// How two path entries compare: without regard to letter case (Windows) or
// byte by byte (POSIX).
int (*nameComparison(pathStyle style))(const char*, const char*);
// The length of an executable's path without its ".exe": on Windows the last
// four characters go whatever they are; on POSIX only an actual ".exe" goes.
size_t executableStemLength(pathStyle style, const char* executable);
// The default directive file of an executable: its stem plus ".config".
char* defaultConfigPath(pathStyle style, const char* executable);

// Whether the file name `name` ends in "." and `extension`, letter case
// ignored: what a directory listing for the extension keeps (on Windows, of
// what the search pattern "*.ext" finds, short names included).
bool hasExtension(const char* name, const char* extension);

// The file part of `path`: what follows its last separator (and on Windows
// a drive's colon); the whole path when it has none.
const char* fileNameOf(pathStyle style, const char* path);
// The length of the first `length` bytes of `path` without their last
// component and the separator before it; -1 when they hold no separator.
int parentLength(pathStyle style, const char* path, int length);

// Walks a PATH value: `visit` gets `name` in each of its folders (separated
// by listSeparator(style)) in turn, until it returns a result, which is
// returned; null when no folder gives one. An empty entry is the current
// folder on POSIX and is passed over on Windows.
char* searchPathFor(pathStyle style, const char* searchPath, const char* name,
                    const std::function<char*(const char* candidate)>& visit);

// The same rules for the platform the launcher runs on (nativePathStyle).
const char* listSeparator();
const char* lineEnd();
int (*nameComparison())(const char*, const char*);
size_t executableStemLength(const char* executable);
char* defaultConfigPath(const char* executable);

#endif
