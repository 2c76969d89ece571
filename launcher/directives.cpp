#include "launcher/directives.h"

#include <climits>
#include <cstring>
#include <utility>

#include "base/messages.h"
#include "base/platform.h"
#include "launcher/platform.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace

int readDecimal(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (*p - '0');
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

configFile::configFile(char* name, javaVm& target, const configFile* parent)
    : settings(target), sourceName(name), includedFrom(parent) {
    readableFile file(name);
    text.reset(file.readAll());
    if (parent != nullptr) {
        // An included source is compared with the chain above it at once;
        // the top source only if an include asks (see identity()).
        sourceIdentity = file.identity();
        identityLooked = true;
    }
    baseDirectory.reset(resolvePath(name, ".."));
}

configFile::configFile(char* name, javaVm& target, char* directives)
    : settings(target), sourceName(name), text(directives) {
    baseDirectory.reset(resolvePath(name, ".."));
}

configFile::~configFile() = default;

void configFile::processDirectives() {
    char* cursor = text.get();
    while (*cursor != '\0') {
        char* start = cursor;
        char* end = start;
        while (*end != '\0' && !isLineEnd(*end))
            end++;
        cursor = end;
        while (isLineEnd(*cursor))
            cursor++;
        while (isBlank(*start))
            start++;
        while (end > start && isBlank(end[-1]))
            end--;
        *end = '\0';
        processLine(start);
    }
}

char* configFile::resolved(const char* argument) const {
    return resolvePath(baseDirectory.get(), argument);
}

const fileIdentity& configFile::identity() const {
    if (!identityLooked) {
        sourceIdentity = identifyFile(sourceName.get());
        identityLooked = true;
    }
    return sourceIdentity;
}

void configFile::processLine(char* line) {
    if (line[0] == '\0' || line[0] == '#')
        return;
    char* argument = std::strchr(line, ' ');
    if (argument != nullptr) {
        *argument++ = '\0';
        while (isBlank(*argument))
            argument++;
    } else {
        argument = line + std::strlen(line);
    }
    const char* word = line;

    if (std::strcmp(word, "include") == 0) {
        ownedString path(resolved(argument));
        includeFile(path.get());
    } else if (std::strcmp(word, "includedir") == 0) {
        ownedString path(resolved(argument));
        includeDirectory(path.get());
    } else if (std::strcmp(word, "addpath") == 0) {
        settings.addClassPath(resolved(argument));
    } else if (std::strcmp(word, "addjars") == 0) {
        ownedString path(resolved(argument));
        addJars(path.get(), false);
    } else if (std::strcmp(word, "addbootpath") == 0) {
        settings.addBootPath(resolved(argument));
    } else if (std::strcmp(word, "addbootjars") == 0) {
        ownedString path(resolved(argument));
        addJars(path.get(), true);
    } else if (std::strcmp(word, "addskippath") == 0) {
        settings.addSkipPath(resolved(argument));
    } else if (std::strcmp(word, "vmparam") == 0) {
        settings.addVmParam(dupString(argument));
    } else if (std::strcmp(word, "mainclass") == 0) {
        settings.setMainClass(dupString(argument));
    } else if (std::strcmp(word, "javapath") == 0) {
        settings.setJavaPath(resolved(argument));
    } else if (std::strcmp(word, "copyenv") == 0) {
        copyEnvironmentVariable(argument);
    } else if (std::strcmp(word, "exportenv") == 0) {
        exportEnvironment();
    } else if (std::strcmp(word, "addparam") == 0) {
        settings.addAppParam(dupString(argument));
    } else if (std::strcmp(word, "clearparams") == 0) {
        settings.clearAppParams();
    } else if (std::strcmp(word, "restartcode") == 0) {
        settings.setRestartCode(readDecimal(argument));
    } else if (std::strcmp(word, "socket") == 0) {
        settings.setSocketPort(readDecimal(argument));
        settings.addVmParam(concatStrings("-Dtovalin.socket=", argument));
    } else if (platformDirective(settings, *this, word, argument) != 0) {
        throwFormatted(coreMessages()[coreMsg::unrecognizedDirective], word);
    }
}

void configFile::includeFile(const char* path) {
    // A source that is already being processed further up the chain would
    // include itself again and again; stop with a message naming it. Files
    // are compared, not names, so a link back to a source counts too.
    configFile included(dupString(path), settings, this);
    for (const configFile* source = this; source != nullptr; source = source->includedFrom) {
        if (included.identity().sameFileAs(source->identity()))
            throwFormatted(coreMessages()[coreMsg::includeCycle], path);
    }
    included.processDirectives();
}

void configFile::includeDirectory(const char* directory) {
    stringArray files;
    listFilesWithExtension(files, directory, "config", listedEntries::filesOnly);
    for (int i = 0; i < files.count(); i++)
        includeFile(files[i]);
}

void configFile::addJars(const char* directory, bool toBootPath) {
    stringArray jars;
    listFilesWithExtension(jars, directory, "jar", listedEntries::filesAndDirectories);
    for (int i = 0; i < jars.count(); i++) {
        if (toBootPath)
            settings.addBootPath(dupString(jars[i]));
        else
            settings.addClassPath(dupString(jars[i]));
    }
}
