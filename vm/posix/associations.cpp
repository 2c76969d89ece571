#include "vm/posix/associations.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/messages.h"
#include "base/platform.h"
#include "base/posix/descriptors.h"
#include "base/trace.h"
#include "vm/associations.h"

extern char** environ;

namespace {

const char packagesFolder[] = "mime/packages";
const char applicationsFolder[] = "applications";
// Larger files are not what writeAssociation writes; they are not read whole.
const long largestAssociationFile = 64 * 1024;

bool isControl(unsigned char byte) {
    return byte < 32 || byte == 127;
}

bool isAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The characters of a media type's names (RFC 6838); none of them needs an
// escape in XML, in a desktop entry or in the MimeType list.
bool isTypeCharacter(char c) {
    return isAsciiAlphanumeric(c) || (c != '\0' && std::strchr("!#$&-^_.+", c) != nullptr);
}

bool isContentType(const char* text) {
    const char* slash = std::strchr(text, '/');
    if (slash == nullptr || slash == text || slash[1] == '\0')
        return false;
    for (const char* p = text; *p != '\0'; p++) {
        if (p != slash && !isTypeCharacter(*p))
            return false;
    }
    return true;
}

// "*" and the extension must be a glob that matches the extension literally:
// no wildcard, no bracket, no folder separator, no control character.
bool isGlobExtension(const char* dottedExtension) {
    if (dottedExtension[0] != '.' || dottedExtension[1] == '\0')
        return false;
    for (const char* p = dottedExtension; *p != '\0'; p++) {
        if (isControl(static_cast<unsigned char>(*p)) || std::strchr("/*?[", *p) != nullptr)
            return false;
    }
    return true;
}

void requireContentType(const char* contentType) {
    if (!isContentType(contentType))
        throwFormatted(platformMessages()[platformMsg::invalidContentType], contentType);
}

void requireGlobExtension(const char* dottedExtension) {
    if (!isGlobExtension(dottedExtension))
        throwFormatted(platformMessages()[platformMsg::invalidExtension], dottedExtension);
}

void appendXmlAttribute(stringBuffer& buffer, const char* text) {
    for (const char* p = text; *p != '\0'; p++) {
        switch (*p) {
        case '&': buffer.append("&amp;"); break;
        case '<': buffer.append("&lt;"); break;
        case '>': buffer.append("&gt;"); break;
        case '"': buffer.append("&quot;"); break;
        case '\'': buffer.append("&apos;"); break;
        default: buffer.appendChar(*p);
        }
    }
}

// A value of type string in a desktop entry: the escapes \\ \n \t \r, and \s
// for a leading blank, which readers would otherwise drop.
void appendDesktopString(stringBuffer& buffer, const char* text) {
    for (const char* p = text; *p != '\0'; p++) {
        switch (*p) {
        case '\\': buffer.append("\\\\"); break;
        case '\n': buffer.append("\\n"); break;
        case '\t': buffer.append("\\t"); break;
        case '\r': buffer.append("\\r"); break;
        case ' ':
            buffer.append(p == text ? "\\s" : " ");
            break;
        default: buffer.appendChar(*p);
        }
    }
}

// Desktop entries hold no control characters but those with an escape.
void requireDesktopText(const char* text) {
    for (const char* p = text; *p != '\0'; p++) {
        if (isControl(static_cast<unsigned char>(*p)) && std::strchr("\n\t\r", *p) == nullptr)
            throwFormatted(platformMessages()[platformMsg::unsupportedCharacter], text);
    }
}

void appendLine(stringBuffer& buffer, const char* key, const char* value) {
    buffer.append(key);
    buffer.appendChar('=');
    appendDesktopString(buffer, value);
    buffer.appendChar('\n');
}

[[noreturn]] void throwWriteFailure(const char* path, int error) {
    throwFormatted(platformMessages()[platformMsg::cannotWrite], path, std::strerror(error));
}

// Creates the directory and its missing parents, new ones private to the user
// as the XDG base directory rules ask.
void makeDirectories(const char* path) {
    char* failed = nullptr;
    int error = 0;
    if (!makeFolders(path, &failed, &error)) {
        ownedString level(failed);
        throwFormatted(platformMessages()[platformMsg::cannotCreateDirectory], level.get(),
                       std::strerror(error == -1 ? ENOTDIR : error));
    }
}

// Writes the whole text to `path` (a file in `directory`) in one step: a
// reader sees the old file or the new one, never a part.
void writeFileAtomically(const char* directory, const char* path, const char* text) {
    trace("writing '%s'\n%s", path, text);
    makeDirectories(directory);
    replacementFile file(path);
    if (file.descriptor() < 0)
        throwWriteFailure(path, errno);
    // Readable by all, as desktop files ordinarily are, whatever the umask.
    fchmod(file.descriptor(), 0644);
    if (!writeAll(file.descriptor(), text, std::strlen(text)))
        throwWriteFailure(path, errno);
    if (file.replace() != replacementFile::step::done)
        throwWriteFailure(path, errno);
}

// The file's bytes, or null when it is missing, unreadable or too large to
// be one of ours.
char* readAssociationFile(const char* path) {
    fileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return nullptr;
    struct stat status;
    if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > largestAssociationFile)
        return nullptr;
    size_t size = static_cast<size_t>(status.st_size);
    ownedString text(new char[size + 1]);
    size_t total = static_cast<size_t>(readAt(file.get(), 0, text.get(), static_cast<int64_t>(size)));
    text[total] = '\0';
    // A NUL inside the file would end the text early: then it is not ours.
    if (std::strlen(text.get()) != total)
        return nullptr;
    return text.release();
}

bool fileHolds(const char* path, const char* expected) {
    ownedString actual(readAssociationFile(path));
    bool same = actual != nullptr && std::strcmp(actual.get(), expected) == 0;
    trace("reading '%s': %s\n", path,
          actual == nullptr ? "missing" : same ? "as written" : "different");
    return same;
}

// Runs a desktop database tool, if it is installed, and waits for it; its
// output is dropped and its failure ignored, since the files are written.
void runQuietly(const char* program, const char* argument) {
    trace("running '%s %s'\n", program, argument);
    posix_spawn_file_actions_t actions;
    initQuietSpawnActions(&actions);
    // The calling Java thread blocks some signals; the tool should not inherit that.
    posix_spawnattr_t attributes;
    initUnblockedSpawnAttributes(&attributes);
    char* arguments[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    pid_t child;
    if (posix_spawnp(&child, program, &actions, &attributes, arguments, environ) == 0) {
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

// Where the two files of one association live.
struct associationFiles {
    explicit associationFiles(const char* progId) {
        ownedString data(userDataDirectory());
        ownedString stem(associationFileStem(progId));
        packageDirectory.reset(joinPath(pathStyle::posix, data.get(), packagesFolder));
        packagePath.reset(formatString("%s/%s.xml", packageDirectory.get(), stem.get()));
        mimeDirectory.reset(joinPath(pathStyle::posix, data.get(), "mime"));
        entryDirectory.reset(joinPath(pathStyle::posix, data.get(), applicationsFolder));
        entryPath.reset(formatString("%s/%s.desktop", entryDirectory.get(), stem.get()));
    }
    ownedString packageDirectory;
    ownedString packagePath;
    ownedString mimeDirectory;
    ownedString entryDirectory;
    ownedString entryPath;
};

// The content type of the desktop entry: the requested one, or with none
// requested the one that our package for the extension already declares.
char* entryContentType(const associationRequest& request, const associationFiles& files) {
    if (request.contentType != nullptr)
        return dupString(request.contentType);
    ownedString package(readAssociationFile(files.packagePath.get()));
    return package != nullptr ? declaredContentType(package.get(), request.extension) : nullptr;
}

}  // namespace

char* userDataDirectory() {
    ownedString configured(getEnvironmentValue("XDG_DATA_HOME"));
    // The XDG rules ignore a relative path in these variables.
    if (configured != nullptr && configured[0] == '/')
        return configured.release();
    ownedString home(getEnvironmentValue("HOME"));
    // The entry's strings go into the buffer: it grows until they fit, so a
    // long entry is not taken for a missing one.
    for (size_t size = 4096; home == nullptr && size <= (size_t(1) << 24); size *= 2) {
        struct passwd entry;
        struct passwd* found = nullptr;
        ownedString buffer(new char[size]);
        int error = getpwuid_r(getuid(), &entry, buffer.get(), size, &found);
        if (error == ERANGE)
            continue;
        if (error == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0')
            home.reset(dupString(found->pw_dir));
        break;
    }
    if (home == nullptr)
        throwMessage(platformMessages()[platformMsg::noDesktopHome]);
    return joinPath(pathStyle::posix, home.get(), ".local/share");
}

char* associationFileStem(const char* progId) {
    ownedString stem(dupString(progId));
    for (char* p = stem.get(); *p != '\0'; p++) {
        bool plain = isAsciiAlphanumeric(*p) || *p == '-' || *p == '_' || (*p == '.' && p != stem.get());
        if (!plain)
            *p = '_';
    }
    return stem.release();
}

char* mimePackageText(const char* contentType, const char* dottedExtension) {
    requireContentType(contentType);
    requireGlobExtension(dottedExtension);
    stringBuffer text;
    text.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                "  <mime-type type=\"");
    appendXmlAttribute(text, contentType);
    text.append("\">\n"
                "    <glob pattern=\"*");
    appendXmlAttribute(text, dottedExtension);
    text.append("\"/>\n"
                "  </mime-type>\n"
                "</mime-info>\n");
    return text.toString();
}

char* declaredContentType(const char* packageText, const char* dottedExtension) {
    static const char marker[] = "<mime-type type=\"";
    const char* start = std::strstr(packageText, marker);
    if (start == nullptr || !isGlobExtension(dottedExtension))
        return nullptr;
    start += sizeof marker - 1;
    const char* end = std::strchr(start, '"');
    if (end == nullptr)
        return nullptr;
    ownedString type(dupBytes(start, static_cast<size_t>(end - start)));
    if (!isContentType(type.get()))
        return nullptr;
    ownedString expected(mimePackageText(type.get(), dottedExtension));
    return std::strcmp(expected.get(), packageText) == 0 ? type.release() : nullptr;
}

char* quoteExecArgument(const char* argument) {
    stringBuffer quoted;
    quoted.appendChar('"');
    for (const char* p = argument; *p != '\0'; p++) {
        if (std::strchr("\"`$\\", *p) != nullptr)
            quoted.appendChar('\\');
        else if (*p == '%')
            quoted.appendChar('%');  // a literal "%" is written "%%"
        quoted.appendChar(*p);
    }
    quoted.appendChar('"');
    return quoted.toString();
}

char* desktopEntryText(const associationRequest& request, const char* mimeType) {
    if (mimeType != nullptr)
        requireContentType(mimeType);
    requireDesktopText(request.executable);
    requireDesktopText(request.iconText);
    const char* name = fileNameOf(pathStyle::posix, request.executable);
    if (name[0] == '\0') {
        name = request.progId;
        requireDesktopText(name);
    }
    ownedString quoted(quoteExecArgument(request.executable));
    ownedString command(concatStrings(quoted.get(), " +SHELL %f"));
    stringBuffer text;
    text.append("[Desktop Entry]\n"
                "Type=Application\n");
    appendLine(text, "Name", name);
    appendLine(text, "Exec", command.get());
    if (request.iconText[0] != '\0')
        appendLine(text, "Icon", request.iconText);
    if (mimeType != nullptr) {
        text.append("MimeType=");
        text.append(mimeType);
        text.append(";\n");
    }
    // The entry opens documents; it is no application of the menus.
    text.append("NoDisplay=true\n");
    return text.toString();
}

bool verifyAssociation(const associationRequest& request) {
    requireGlobExtension(request.extension);
    associationFiles files(request.progId);
    if (request.contentType != nullptr) {
        ownedString package(mimePackageText(request.contentType, request.extension));
        if (!fileHolds(files.packagePath.get(), package.get()))
            return false;
    }
    ownedString type(entryContentType(request, files));
    ownedString entry(desktopEntryText(request, type.get()));
    return fileHolds(files.entryPath.get(), entry.get());
}

void writeAssociation(const associationRequest& request) {
    // Both texts first: a request that cannot be written changes nothing.
    requireGlobExtension(request.extension);
    associationFiles files(request.progId);
    ownedString package(request.contentType != nullptr
                            ? mimePackageText(request.contentType, request.extension)
                            : nullptr);
    ownedString type(entryContentType(request, files));
    ownedString entry(desktopEntryText(request, type.get()));
    if (package != nullptr)
        writeFileAtomically(files.packageDirectory.get(), files.packagePath.get(), package.get());
    writeFileAtomically(files.entryDirectory.get(), files.entryPath.get(), entry.get());
    // The desktop reads the caches that these tools rebuild, not the files.
    if (package != nullptr)
        runQuietly("update-mime-database", files.mimeDirectory.get());
    if (type != nullptr)
        runQuietly("update-desktop-database", files.entryDirectory.get());
}
