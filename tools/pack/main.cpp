// tovalin-pack: appends a jar to the launcher executable, with the launch
// directives as the archive's comment, making one file that carries both.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "base/posix/descriptors.h"
#include "tools/pack/certificate.h"
#include "tools/pack/directives.h"
#include "tools/pack/failure.h"
#include "tools/pack/resources.h"
#include "tools/pack/zipfile.h"

namespace {

const char* const usageText =
    "usage: tovalin-pack --launcher FILE --jar FILE [--main CLASS] [--directives FILE]\n"
    "                    [WINDOWS RESOURCE OPTIONS] -o OUTPUT\n"
    "       tovalin-pack --show FILE\n"
    "\n"
    "Writes OUTPUT: the launcher, then the jar with the launch directives as the\n"
    "archive's comment. Sign OUTPUT, if at all, after packing. At least one of\n"
    "--main and --directives is needed; --main adds the line \"mainclass CLASS\"\n"
    "after the directives file's lines, so it wins over a mainclass line there.\n"
    "OUTPUT gets the launcher's permission bits.\n"
    "\n"
    "  --launcher FILE    the launcher executable\n"
    "  --jar FILE         the application's jar (a ZIP archive without ZIP64)\n"
    "  --main CLASS       the application's main class\n"
    "  --directives FILE  launch directives, one per line (vmparam, addparam, ...);\n"
    "                     a NUL byte or an unknown directive is refused, a leading\n"
    "                     UTF-8 byte order mark dropped\n"
    "  -o, --output FILE  the file to write; replaced atomically\n"
    "  --show FILE        print the directives of a packed file (signed or not)\n"
    "                     and exit\n"
    "  -h, --help         print this text and exit\n"
    "\n"
    "Windows resource options (a Windows launcher only), written as a new resource\n"
    "section of the launcher copy; with any version option, each one not given\n"
    "gets a default from the output's name and the main class:\n"
    "  --icon FILE          the .ico file whose images become the program's icon\n"
    "  --app-version N.N.N.N  the file and product version (default 1.0.0.0)\n"
    "  --product-name TEXT  (default: the output's name without .exe)\n"
    "  --description TEXT   (default: the product name)\n"
    "  --company TEXT       (default: the main class's package as a domain,\n"
    "                       com.example.Main giving example.com)\n"
    "  --copyright TEXT     (default: none)\n"
    "  --manifest FILE      an application manifest replacing the launcher's own\n";

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr uint64_t copyChunkSize = uint64_t(1) << 20;

using pack::packFailure;

// A command line the tool cannot act on: shown with the usage text.
class usageFailure : public packFailure {
public:
    using packFailure::packFailure;
};

// `message` about `subject`, a file's path.
packFailure failureAbout(const std::string& subject, const std::string& message) {
    return packFailure(subject, packFailure(message));
}

// A failed system call on `path`, with the reason errno gives.
packFailure systemFailure(const std::string& path, const char* doing) {
    int error = errno;
    return failureAbout(path, std::string(doing) + ": " + std::strerror(error));
}

// The temporary output must not outlive an interrupted run either; the
// handler can only use what is async-signal-safe, hence a fixed buffer.
char interruptCleanupPath[PATH_MAX];
volatile sig_atomic_t interruptCleanupArmed = 0;

extern "C" void removeTemporaryAndDie(int signalNumber) {
    if (interruptCleanupArmed)
        ::unlink(interruptCleanupPath);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

void installInterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
}

// The output, written beside its final name; it replaces the output only once
// fully written, and is removed if that never happens.
class temporaryOutput {
public:
    explicit temporaryOutput(const std::string& path) : target(path) {
        std::string name = path.substr(path.rfind('/') + 1);
        if (name.empty() || name == "." || name == "..")
            throw failureAbout(path, "the output must name a file");
        file.emplace(path.c_str());
        if (file->descriptor() < 0)
            throw systemFailure(path, "cannot create a temporary file beside it");
        const char* temporary = file->temporaryPath();
        if (std::strlen(temporary) < sizeof interruptCleanupPath) {
            std::strcpy(interruptCleanupPath, temporary);
            interruptCleanupArmed = 1;
        }
    }

    ~temporaryOutput() {
        // Removes the temporary file unless it replaced the output.
        file.reset();
        interruptCleanupArmed = 0;
    }

    temporaryOutput(const temporaryOutput&) = delete;
    temporaryOutput& operator=(const temporaryOutput&) = delete;

    void write(const uint8_t* bytes, size_t count) {
        if (!writeAll(file->descriptor(), reinterpret_cast<const char*>(bytes), count))
            throw systemFailure(target, "cannot write");
        if (checksum != nullptr)
            checksum->add(bytes, count);
    }

    void write(const pack::byteBuffer& bytes) { write(bytes.data(), bytes.size()); }

    // Feeds every byte written from now on to `sum`.
    void observe(pack::peChecksum* sum) { checksum = sum; }

    // Fills in the PE checksum field, written as zeros before.
    void writeChecksum(size_t offset, uint32_t value) {
        uint8_t bytes[4];
        writeLe32(bytes, value);
        if (::pwrite(file->descriptor(), bytes, sizeof bytes, static_cast<off_t>(offset)) !=
            sizeof bytes)
            throw systemFailure(target, "cannot write");
    }

    // Gives the file its final mode, makes it durable, then puts it in place
    // in one step: readers see the old file or the whole new one.
    void commit(mode_t mode) {
        if (::fchmod(file->descriptor(), mode) != 0)
            throw systemFailure(target, "cannot set the output's permissions");
        switch (file->replace()) {
        case replacementFile::step::flush:
            throw systemFailure(target, "cannot flush the output to disk");
        case replacementFile::step::close:
            throw systemFailure(target, "cannot write");
        case replacementFile::step::rename:
            throw systemFailure(target, "cannot replace");
        case replacementFile::step::done:
            break;
        }
        interruptCleanupArmed = 0;
    }

private:
    std::string target;
    std::optional<replacementFile> file;
    pack::peChecksum* checksum = nullptr;
};

class inputFile {
public:
    explicit inputFile(std::string path)
        : filePath(std::move(path)), file(::open(filePath.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (file.get() < 0)
            throw systemFailure(filePath, "cannot open");
        struct stat info {};
        if (::fstat(file.get(), &info) != 0)
            throw systemFailure(filePath, "cannot read its size");
        if (!S_ISREG(info.st_mode))
            throw failureAbout(filePath, "not a regular file");
        fileSize = static_cast<uint64_t>(info.st_size);
        fileMode = info.st_mode;
    }

    const std::string& path() const { return filePath; }
    uint64_t size() const { return fileSize; }
    mode_t mode() const { return fileMode; }

    // Exactly `count` bytes from `offset`.
    pack::byteBuffer read(uint64_t offset, uint64_t count) const {
        if (count > SIZE_MAX)
            throw failureAbout(filePath, "too large to read into memory");
        pack::byteBuffer bytes(static_cast<size_t>(count));
        readInto(bytes.data(), offset, bytes.size());
        return bytes;
    }

    // Up to `count` bytes from `offset`: fewer where the file ends.
    pack::byteBuffer readUpTo(uint64_t offset, size_t count) const {
        if (offset >= fileSize)
            return {};
        return read(offset, fileSize - offset < count ? fileSize - offset : count);
    }

    // readUpTo, for the library's readers.
    pack::rangeReader reader() const {
        return [this](uint64_t offset, size_t count) { return readUpTo(offset, count); };
    }

    // Streams exactly `count` bytes from `offset` into `output`.
    void copyTo(temporaryOutput& output, uint64_t offset, uint64_t count) const {
        pack::byteBuffer buffer(static_cast<size_t>(count < copyChunkSize ? count : copyChunkSize));
        while (count > 0) {
            size_t chunk = static_cast<size_t>(count < buffer.size() ? count : buffer.size());
            readInto(buffer.data(), offset, chunk);
            output.write(buffer.data(), chunk);
            offset += chunk;
            count -= chunk;
        }
    }

private:
    void readInto(uint8_t* bytes, uint64_t offset, size_t count) const {
        while (count > 0) {
            ssize_t got = ::pread(file.get(), bytes, count, static_cast<off_t>(offset));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw systemFailure(filePath, "cannot read");
            }
            if (got == 0)
                throw failureAbout(filePath, "the file shrank while being read");
            bytes += got;
            offset += static_cast<uint64_t>(got);
            count -= static_cast<size_t>(got);
        }
    }

    std::string filePath;
    fileDescriptor file;
    uint64_t fileSize = 0;
    mode_t fileMode = 0;
};

struct packOptions {
    std::optional<std::string> launcher;
    std::optional<std::string> jar;
    std::optional<std::string> mainClass;
    std::optional<std::string> directives;
    std::optional<std::string> output;
    std::optional<std::string> show;
    std::optional<std::string> icon;
    std::optional<std::string> manifest;
    pack::versionChoices version;
    bool help = false;

    bool versionGiven() const {
        return version.version || version.productName || version.description ||
               version.company || version.copyright;
    }
    bool resourcesGiven() const { return icon || manifest || versionGiven(); }
};

packOptions parseOptions(int argc, char** argv) {
    packOptions options;
    struct valuedOption {
        const char* name;
        std::optional<std::string> packOptions::*field;
    };
    const valuedOption valued[] = {
        {"--launcher", &packOptions::launcher}, {"--jar", &packOptions::jar},
        {"--main", &packOptions::mainClass},    {"--directives", &packOptions::directives},
        {"--output", &packOptions::output},     {"-o", &packOptions::output},
        {"--show", &packOptions::show},
        {"--icon", &packOptions::icon},         {"--manifest", &packOptions::manifest},
    };
    struct versionOption {
        const char* name;
        std::optional<std::string> pack::versionChoices::*field;
    };
    const versionOption versionValued[] = {
        {"--app-version", &pack::versionChoices::version},
        {"--product-name", &pack::versionChoices::productName},
        {"--description", &pack::versionChoices::description},
        {"--company", &pack::versionChoices::company},
        {"--copyright", &pack::versionChoices::copyright},
    };
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            continue;
        }
        std::string name = argument;
        std::optional<std::string> value;
        size_t equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        std::optional<std::string>* field = nullptr;
        for (const valuedOption& candidate : valued)
            if (name == candidate.name)
                field = &(options.*(candidate.field));
        for (const versionOption& candidate : versionValued)
            if (name == candidate.name)
                field = &(options.version.*(candidate.field));
        if (field == nullptr)
            throw usageFailure(argument.rfind("-", 0) == 0 ? "unknown option " + argument
                                                         : "unexpected argument " + argument);
        if (!value) {
            if (i + 1 >= argc)
                throw usageFailure(name + " needs a value");
            value = argv[++i];
        }
        if (value->empty())
            throw usageFailure(name + " needs a non-empty value");
        if (*field)
            throw usageFailure(name + " is given twice");
        *field = *value;
    }
    if (options.help)
        return options;
    if (options.show) {
        if (options.launcher || options.jar || options.mainClass || options.directives ||
            options.output || options.resourcesGiven())
            throw usageFailure("--show takes no other options");
        return options;
    }
    if (!options.launcher)
        throw usageFailure("--launcher is required");
    if (!options.jar)
        throw usageFailure("--jar is required");
    if (!options.output)
        throw usageFailure("-o is required");
    if (!options.mainClass && !options.directives)
        throw usageFailure("--main or --directives (or both) is required");
    return options;
}

// The directives file's bytes; read to its end rather than by its size, so a
// pipe such as <(...) works too.
std::string readDirectivesFile(const std::string& path) {
    fileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        throw systemFailure(path, "cannot open");
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw systemFailure(path, "cannot read");
        }
        if (got == 0)
            return text;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > maxCommentLength)
            throw failureAbout(path, "the directives are over " + std::to_string(maxCommentLength) +
                                         " bytes, more than a ZIP comment holds");
    }
}

// The directives file's text as it is to be packed; a line the launcher could
// not use is refused with the file's name and the line's number.
std::string checkedDirectivesFile(const std::string& path) {
    pack::checkedDirectives checked =
        pack::about(path, [&] { return pack::checkDirectives(readDirectivesFile(path)); });
    if (checked.droppedByteOrderMark)
        std::fprintf(stderr,
                     "tovalin-pack: warning: %s: dropped the UTF-8 byte order mark at its start\n",
                     path.c_str());
    return std::move(checked.text);
}

// The launcher's image with the icon, version details and manifest asked for.
pack::patchedImage withResources(const packOptions& options, const inputFile& launcher,
                                 const std::string& directives) {
    pack::resourceChanges changes;
    if (options.icon) {
        inputFile icon(*options.icon);
        changes.icons = pack::about(icon.path(), [&] {
            return pack::readIconFile(icon.read(0, icon.size()));
        });
    }
    if (options.manifest) {
        inputFile manifest(*options.manifest);
        changes.manifest = manifest.read(0, manifest.size());
        if (changes.manifest->empty())
            throw failureAbout(manifest.path(), "the manifest is empty");
    }
    if (options.versionGiven()) {
        const std::string& output = *options.output;
        std::string outputName = output.substr(output.rfind('/') + 1);
        changes.version = pack::about("version details", [&] {
            return pack::versionDetails(options.version, outputName, pack::mainClassOf(directives));
        });
    }
    pack::byteBuffer image = launcher.read(0, launcher.size());
    if (!pack::isPeImage(image))
        throw failureAbout(launcher.path(),
                           "not a Windows executable; --icon, --manifest and the version options "
                           "apply only to the Windows launchers");
    return pack::about(launcher.path(), [&] { return pack::addResources(image, changes); });
}

void packFile(const packOptions& options) {
    std::optional<std::string> fileText;
    if (options.directives)
        fileText = checkedDirectivesFile(*options.directives);
    std::string comment = pack::composeDirectives(fileText, options.mainClass);

    inputFile launcher(*options.launcher);
    // A signature covers the whole file, so it must come last: the archive
    // goes behind the launcher's resources, the signer's table behind both.
    if (pack::findCertificateTable(launcher.size(), launcher.reader()))
        throw failureAbout(launcher.path(),
                           "the launcher is signed (it has a certificate table); give the unsigned "
                           "launcher and sign the packed file after packing");
    uint64_t tailStart = launcher.size() > archiveSearchSize ? launcher.size() - archiveSearchSize : 0;
    if (pack::findEndRecord(launcher.read(tailStart, launcher.size() - tailStart)))
        throw failureAbout(launcher.path(),
                           "the launcher already ends with a ZIP archive; it looks like a packed "
                           "file: give the bare launcher, and sign only after packing");

    std::optional<pack::patchedImage> patched;
    if (options.resourcesGiven())
        patched = withResources(options, launcher, comment);
    uint64_t launcherSize = patched ? patched->image.size() : launcher.size();

    inputFile jar(*options.jar);
    pack::archiveDirectory archive = pack::about(
        jar.path(), [&] { return pack::readArchiveDirectory(jar.size(), jar.reader()); });
    pack::byteBuffer newEndRecord = pack::makeEndRecord(archive.record, comment);
    // The archive's offsets count from its first byte, so zero bytes may sit
    // between it and the launcher: enough that a signer needs no padding.
    pack::byteBuffer padding(
        pack::alignmentPadding(launcherSize + archive.record.position + newEndRecord.size()));

    temporaryOutput output(*options.output);
    pack::peChecksum checksum;
    if (patched) {
        output.observe(&checksum);
        output.write(patched->image);
    } else {
        launcher.copyTo(output, 0, launcher.size());
    }
    output.write(padding);
    jar.copyTo(output, 0, archive.record.centralDirectoryOffset);
    output.write(archive.centralDirectory);
    output.write(newEndRecord);
    if (patched)
        output.writeChecksum(patched->checksumOffset, checksum.value());
    output.commit(launcher.mode() & 0777);
}

void showDirectives(const std::string& path) {
    inputFile file(path);
    std::optional<std::string> comment = pack::packedComment(file.size(), file.reader());
    if (!comment)
        throw failureAbout(path, "no ZIP end of central directory record at its end (or before "
                           "its certificate table); not a packed file");
    if (std::fwrite(comment->data(), 1, comment->size(), stdout) != comment->size() ||
        std::fflush(stdout) != 0)
        throw packFailure(std::string("cannot write to standard output: ") + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
    try {
        packOptions options = parseOptions(argc, argv);
        if (options.help) {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (options.show) {
            showDirectives(*options.show);
        } else {
            installInterruptCleanup();
            packFile(options);
        }
        return 0;
    } catch (const usageFailure& error) {
        std::fprintf(stderr, "tovalin-pack: %s\n\n%s", error.what(), usageText);
        return exitUsage;
    } catch (const std::bad_alloc&) {
        std::fputs("tovalin-pack: out of memory\n", stderr);
        return exitFailure;
    } catch (const std::exception& error) {
        // A packFailure, or what the standard library throws.
        std::fprintf(stderr, "tovalin-pack: %s\n", error.what());
        return exitFailure;
    }
}
