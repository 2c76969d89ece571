/*
 * Applies one source of directives to the launch settings. The constructors read or take the text
 * and fix the directory that relative arguments resolve against. processDirectives cuts the text
 * into lines and passes each word and argument to processLine, which dispatches on the word.
 * "include" and "includedir" build a child source that points back to this one, so the chain of
 * parents can be checked for a repeated file before the child's lines run. readDecimal reads the
 * numeric arguments.
 */
#include "launcher/directives.h"

#include <climits>
#include <cstring>
#include <utility>

#include "base/directivelines.h"
#include "base/files.h"
#include "base/javaversion.h"
#include "base/messages.h"
#include "base/platform.h"
#include "launcher/directivewords.h"
#include "launcher/platform.h"

namespace {

// A feature version as "minversion" and "maxversion" take it: 17, or 1.8
// for 8, and nothing behind it.
int javaFeatureVersion(const char* argument) {
    const char* rest = nullptr;
    // A result of 0 means no version was read. Any byte left after what featureVersionOf consumed
    // also makes the argument invalid, so a version must end the argument.
    int version = featureVersionOf(argument, &rest);
    if (version == 0 || *rest != '\0')
        throwFormatted(coreMessages()[coreMsg::invalidJavaVersion], argument);
    return version;
}

// "on" or "off", as "startupcache" takes it.
bool onOrOff(const char* argument) {
    // The match is exact and case-sensitive: "ON" or "on " throws.
    if (std::strcmp(argument, "on") == 0)
        return true;
    if (std::strcmp(argument, "off") != 0)
        throwFormatted(coreMessages()[coreMsg::invalidStartupCache], argument);
    return false;
}

}  // namespace

int readDecimal(const char* text) {
    const char* p = text;
    // Skips the space and the characters from tab to carriage return: tab, newline, vertical tab,
    // form feed and carriage return.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (*p - '0');
        // The cap keeps the long long from overflowing on any number of digits. It is one above
        // INT_MAX so that "-2147483648" negates to exactly INT_MIN. "99999999999" stops at
        // 2147483648 and returns INT_MAX below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;  // saturate; clamped below
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

directiveSource::directiveSource(char* name, launchSettings& target, const directiveSource* parent)
    : settings(target), sourceName(name), includedFrom(parent) {
    readableFile file(name);
    text.reset(file.readAll());
    if (parent != nullptr) {
        // An included source is compared with the chain above it at once;
        // the top source only if an include asks (see identity()).
        sourceIdentity = file.identity();
        identityLooked = true;
    }
    // The parent of the source's own path: relative arguments of this source resolve against the
    // directory that holds it.
    baseDirectory.reset(resolvePath(name, ".."));
}

directiveSource::directiveSource(char* name, launchSettings& target, char* directives)
    : settings(target), sourceName(name), text(directives) {
    baseDirectory.reset(resolvePath(name, ".."));
}

directiveSource::~directiveSource() = default;

void directiveSource::processDirectives() {
    // The text ends at its first NUL byte.
    char* bytes = text.get();
    directiveLines lines(bytes, std::strlen(bytes));
    directiveLine line;
    while (lines.next(&line)) {
        // Turns the line's pointers back into writable pointers into the same buffer, so each word
        // and argument can be cut off with a NUL in place. That is why the text is walked only
        // once.
        char* word = bytes + (line.word - bytes);
        char* argument = bytes + (line.argument - bytes);
        word[line.wordLength] = '\0';
        argument[line.argumentLength] = '\0';
        processLine(word, argument);
    }
}

char* directiveSource::resolved(const char* argument) const {
    return resolvePath(baseDirectory.get(), argument);
}

const fileIdentity& directiveSource::identity() const {
    // Only the top source reaches this unset: an included source took its identity when it was
    // constructed.
    if (!identityLooked) {
        sourceIdentity = identifyFile(sourceName.get());
        identityLooked = true;
    }
    return sourceIdentity;
}

void directiveSource::processLine(const char* word, const char* argument) {
    switch (findDirectiveWord(word)) {
    case directiveWord::include: {
        ownedString path(resolved(argument));
        includeFile(path.get());
        break;
    }
    case directiveWord::includedir: {
        ownedString path(resolved(argument));
        includeDirectory(path.get());
        break;
    }
    case directiveWord::addpath:
        settings.addClassPath(resolved(argument));
        break;
    case directiveWord::addjars: {
        ownedString path(resolved(argument));
        addJars(path.get(), false);
        break;
    }
    case directiveWord::addbootpath:
        settings.addBootPath(resolved(argument));
        break;
    case directiveWord::addbootjars: {
        ownedString path(resolved(argument));
        addJars(path.get(), true);
        break;
    }
    case directiveWord::addskippath:
        settings.addSkipPath(resolved(argument));
        break;
    case directiveWord::vmparam:
        settings.addVmParam(dupString(argument));
        break;
    case directiveWord::mainclass:
        settings.setMainClass(dupString(argument));
        break;
    case directiveWord::javapath:
        settings.setJavaPath(resolved(argument));
        break;
    case directiveWord::copyenv:
        copyEnvironmentVariable(argument);
        break;
    case directiveWord::exportenv:
        exportEnvironment();
        break;
    case directiveWord::addparam:
        settings.addAppParam(dupString(argument));
        break;
    case directiveWord::clearparams:
        settings.clearAppParams();
        break;
    case directiveWord::restartcode:
        settings.setRestartCode(readDecimal(argument));
        break;
    case directiveWord::socket:
        // The port goes through readDecimal, while the system property gets the argument text
        // unchanged. " 80x" sets port 80 and passes "-Dtovalin.socket= 80x".
        settings.setSocketPort(readDecimal(argument));
        settings.addVmParam(concatStrings("-Dtovalin.socket=", argument));
        break;
    case directiveWord::minversion:
        settings.setMinVersion(javaFeatureVersion(argument));
        break;
    case directiveWord::maxversion:
        settings.setMaxVersion(javaFeatureVersion(argument));
        break;
    case directiveWord::startupcache:
        settings.setStartupCache(onOrOff(argument));
        break;
    case directiveWord::unknown:
        // The message names the word as written in the line.
        throwFormatted(coreMessages()[coreMsg::unrecognizedDirective], word);
        break;
    }
}

void directiveSource::includeFile(const char* path) {
    // A source that is already being processed further up the chain would
    // include itself again and again; stop with a message naming it. Files
    // are compared, not names, so a link back to a source counts too.
    directiveSource included(dupString(path), settings, this);
    for (const directiveSource* source = this; source != nullptr; source = source->includedFrom) {
        if (included.identity().sameFileAs(source->identity()))
            throwFormatted(coreMessages()[coreMsg::includeCycle], path);
    }
    included.processDirectives();
}

void directiveSource::includeDirectory(const char* directory) {
    stringArray files;
    // Each listed file is included as a child of this source, so the cycle check also covers files
    // reached through a directory.
    listFilesWithExtension(files, directory, "config", listedEntries::filesOnly);
    for (int i = 0; i < files.count(); i++)
        includeFile(files[i]);
}

void directiveSource::addJars(const char* directory, bool toBootPath) {
    stringArray jars;
    // Entries with the "jar" extension are taken whether they are files or directories. Each one
    // goes onto the boot path or the class path, as toBootPath picks.
    listFilesWithExtension(jars, directory, "jar", listedEntries::filesAndDirectories);
    for (int i = 0; i < jars.count(); i++) {
        if (toBootPath)
            settings.addBootPath(dupString(jars[i]));
        else
            settings.addClassPath(dupString(jars[i]));
    }
}
