// Path joining by the launcher's own rules, for either platform's style, so
// that the Windows rules are tested on every host.
#ifndef TOVALIN_BASE_PATHS_H
#define TOVALIN_BASE_PATHS_H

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

#endif
