// One source of launch directives: a file, or text already in memory (the
// comment of the archive appended to the executable). Processing applies its
// lines, in order, to the launch settings; "include" and "includedir" process
// further sources at that point, each resolving paths against its own
// directory.
#ifndef TOVALIN_LAUNCHER_DIRECTIVES_H
#define TOVALIN_LAUNCHER_DIRECTIVES_H

#include "base/platform.h"
#include "launcher/settings.h"

class directiveSource {
public:
    // Reads the file `sourceName` (owned from the call on) at once; throws
    // "Unable to open '%s'" when it cannot. `includedFrom` is the source whose
    // "include" or "includedir" line asked for this one, if any.
    directiveSource(char* sourceName, launchSettings& settings, const directiveSource* includedFrom = nullptr);
    // Takes ownership of `sourceName` and `text`; reads nothing.
    directiveSource(char* sourceName, launchSettings& settings, char* text);
    ~directiveSource();
    directiveSource(const directiveSource&) = delete;
    directiveSource& operator=(const directiveSource&) = delete;

    // Applies every line of the text. A directiveSource is processed once: the walk
    // writes NUL bytes into the text.
    void processDirectives();


    // Directive words handled by the environment hand-over.
    void copyEnvironmentVariable(const char* name);
    void exportEnvironment();

private:
    void processLine(const char* word, const char* argument);
    void includeFile(const char* path);
    void includeDirectory(const char* directory);
    void addJars(const char* directory, bool toBootPath);
    char* resolved(const char* argument) const;
    // Which file the source was read from. Most launches include nothing, so
    // the top source finds it when an include first asks.
    const fileIdentity& identity() const;

    launchSettings& settings;
    ownedString sourceName;
    mutable fileIdentity sourceIdentity;  // for telling whether an include loops back
    mutable bool identityLooked = false;
    ownedString baseDirectory;
    ownedString text;
    const directiveSource* includedFrom = nullptr;
};

// Reads a decimal integer as the directives do: leading white space, an
// optional sign, digits up to the first other character; 0 when no digit
// follows. Values beyond the 32-bit range are clamped to it, as the Windows
// C library's atoi does.
int readDecimal(const char* text);

#endif
