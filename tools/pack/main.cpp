// tovalin-pack: appends a jar to the launcher executable, with the launch
// directives as the archive's comment, making one file that carries both.
#include "tools/pack/certificate.h"
#include "tools/pack/directives.h"
#include "tools/pack/resources.h"
#include "tools/pack/zipfile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string systemError(const std::string& path, const char* doing) {
    return path + ": " + doing + ": " + std::strerror(errno);
}

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and returns close()'s result, which may be the first to
    // report a failed write.
    int close() {
        int fd = std::exchange(fd_, -1);
        return fd < 0 ? 0 : ::close(fd);
    }

private:
    int fd_ = -1;
};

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

// A temporary file in the output's directory; it replaces the output only
// once fully written, and is removed if that never happens.
class TemporaryOutput {
public:
    explicit TemporaryOutput(const std::string& target) : target_(target) {
        size_t slash = target.rfind('/');
        directory_ = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        if (name.empty() || name == "." || name == "..")
            throw Failure(target + ": the output must name a file");
        path_ = directory_ + "/." + name + ".XXXXXX";
        fd_ = FileDescriptor(::mkstemp(path_.data()));
        if (!fd_.valid())
            throw Failure(systemError(target, "cannot create a temporary file beside it"));
        if (path_.size() < sizeof interruptCleanupPath) {
            std::memcpy(interruptCleanupPath, path_.c_str(), path_.size() + 1);
            interruptCleanupArmed = 1;
        }
    }

    ~TemporaryOutput() {
        if (!committed_) {
            fd_.close();
            ::unlink(path_.c_str());
            interruptCleanupArmed = 0;
        }
    }

    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    void write(const uint8_t* bytes, size_t count) {
        while (count > 0) {
            ssize_t written = ::write(fd_.get(), bytes, count);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                throw Failure(systemError(target_, "cannot write"));
            }
            if (checksum_ != nullptr)
                checksum_->add(bytes, static_cast<size_t>(written));
            bytes += written;
            count -= static_cast<size_t>(written);
        }
    }

    // Feeds every byte written from now on to `checksum`.
    void observe(pack::PeChecksum* checksum) { checksum_ = checksum; }

    // Fills in the PE checksum field, written as zeros before.
    void writeChecksum(size_t offset, uint32_t value) {
        uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        if (::pwrite(fd_.get(), bytes, sizeof bytes, static_cast<off_t>(offset)) != sizeof bytes)
            throw Failure(systemError(target_, "cannot write"));
    }

    void write(const pack::Bytes& bytes) { write(bytes.data(), bytes.size()); }

    // Gives the file its final mode, makes it durable, then puts it in place
    // in one step: readers see the old file or the whole new one.
    void commit(mode_t mode) {
        if (::fchmod(fd_.get(), mode) != 0)
            throw Failure(systemError(target_, "cannot set the output's permissions"));
        if (::fsync(fd_.get()) != 0)
            throw Failure(systemError(target_, "cannot flush the output to disk"));
        if (fd_.close() != 0)
            throw Failure(systemError(target_, "cannot write"));
        if (::rename(path_.c_str(), target_.c_str()) != 0)
            throw Failure(systemError(target_, "cannot replace"));
        committed_ = true;
        interruptCleanupArmed = 0;
        // Make the rename itself durable; the output is complete either way.
        FileDescriptor directory(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directory.valid())
            ::fsync(directory.get());
    }

private:
    std::string target_;
    std::string directory_;
    std::string path_;
    FileDescriptor fd_;
    pack::PeChecksum* checksum_ = nullptr;
    bool committed_ = false;
};

class InputFile {
public:
    explicit InputFile(std::string path) : path_(std::move(path)) {
        fd_ = FileDescriptor(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd_.valid())
            throw Failure(systemError(path_, "cannot open"));
        struct stat info {};
        if (::fstat(fd_.get(), &info) != 0)
            throw Failure(systemError(path_, "cannot read its size"));
        if (!S_ISREG(info.st_mode))
            throw Failure(path_ + ": not a regular file");
        size_ = static_cast<uint64_t>(info.st_size);
        mode_ = info.st_mode;
    }

    const std::string& path() const { return path_; }
    uint64_t size() const { return size_; }
    mode_t mode() const { return mode_; }

    // Exactly `count` bytes from `offset`.
    pack::Bytes read(uint64_t offset, uint64_t count) const {
        if (count > SIZE_MAX)
            throw Failure(path_ + ": too large to read into memory");
        pack::Bytes bytes(static_cast<size_t>(count));
        readInto(bytes.data(), offset, bytes.size());
        return bytes;
    }

    // Up to `count` bytes from `offset`: fewer where the file ends.
    pack::Bytes readUpTo(uint64_t offset, size_t count) const {
        if (offset >= size_)
            return {};
        return read(offset, size_ - offset < count ? size_ - offset : count);
    }

    // The last `count` bytes, or all of them in a shorter file.
    pack::Bytes tail(uint64_t count, uint64_t* start) const {
        *start = size_ > count ? size_ - count : 0;
        return read(*start, size_ - *start);
    }

    // Streams exactly `count` bytes from `offset` into `output`.
    void copyTo(TemporaryOutput& output, uint64_t offset, uint64_t count) const {
        pack::Bytes buffer(static_cast<size_t>(count < copyChunkSize ? count : copyChunkSize));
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
            ssize_t got = ::pread(fd_.get(), bytes, count, static_cast<off_t>(offset));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw Failure(systemError(path_, "cannot read"));
            }
            if (got == 0)
                throw Failure(path_ + ": the file shrank while being read");
            bytes += got;
            offset += static_cast<uint64_t>(got);
            count -= static_cast<size_t>(got);
        }
    }

    std::string path_;
    FileDescriptor fd_;
    uint64_t size_ = 0;
    mode_t mode_ = 0;
};

struct Options {
    std::optional<std::string> launcher;
    std::optional<std::string> jar;
    std::optional<std::string> mainClass;
    std::optional<std::string> directives;
    std::optional<std::string> output;
    std::optional<std::string> show;
    std::optional<std::string> icon;
    std::optional<std::string> manifest;
    pack::VersionChoices version;
    bool help = false;

    bool versionGiven() const {
        return version.version || version.productName || version.description ||
               version.company || version.copyright;
    }
    bool resourcesGiven() const { return icon || manifest || versionGiven(); }
};

Options parseOptions(int argc, char** argv) {
    Options options;
    struct Valued {
        const char* name;
        std::optional<std::string> Options::*field;
    };
    const Valued valued[] = {
        {"--launcher", &Options::launcher}, {"--jar", &Options::jar},
        {"--main", &Options::mainClass},    {"--directives", &Options::directives},
        {"--output", &Options::output},     {"-o", &Options::output},
        {"--show", &Options::show},
        {"--icon", &Options::icon},         {"--manifest", &Options::manifest},
    };
    struct VersionValued {
        const char* name;
        std::optional<std::string> pack::VersionChoices::*field;
    };
    const VersionValued versionValued[] = {
        {"--app-version", &pack::VersionChoices::version},
        {"--product-name", &pack::VersionChoices::productName},
        {"--description", &pack::VersionChoices::description},
        {"--company", &pack::VersionChoices::company},
        {"--copyright", &pack::VersionChoices::copyright},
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
        for (const Valued& candidate : valued)
            if (name == candidate.name)
                field = &(options.*(candidate.field));
        for (const VersionValued& candidate : versionValued)
            if (name == candidate.name)
                field = &(options.version.*(candidate.field));
        if (field == nullptr)
            throw UsageError(argument.rfind("-", 0) == 0 ? "unknown option " + argument
                                                         : "unexpected argument " + argument);
        if (!value) {
            if (i + 1 >= argc)
                throw UsageError(name + " needs a value");
            value = argv[++i];
        }
        if (value->empty())
            throw UsageError(name + " needs a non-empty value");
        if (*field)
            throw UsageError(name + " is given twice");
        *field = *value;
    }
    if (options.help)
        return options;
    if (options.show) {
        if (options.launcher || options.jar || options.mainClass || options.directives ||
            options.output || options.resourcesGiven())
            throw UsageError("--show takes no other options");
        return options;
    }
    if (!options.launcher)
        throw UsageError("--launcher is required");
    if (!options.jar)
        throw UsageError("--jar is required");
    if (!options.output)
        throw UsageError("-o is required");
    if (!options.mainClass && !options.directives)
        throw UsageError("--main or --directives (or both) is required");
    return options;
}

// Prefixes a refusal about one input file with that file's name.
template <typename Step>
auto about(const std::string& path, Step step) {
    try {
        return step();
    } catch (const pack::ZipError& error) {
        throw Failure(path + ": " + error.what());
    }
}

// Prefixes a refusal about a resource with what it was made from.
template <typename Step>
auto aboutResource(const std::string& source, Step step) {
    try {
        return step();
    } catch (const pack::ResourceError& error) {
        throw Failure(source + ": " + error.what());
    }
}

// The directives file's bytes; read to its end rather than by its size, so a
// pipe such as <(...) works too.
std::string readDirectivesFile(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        throw Failure(systemError(path, "cannot open"));
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw Failure(systemError(path, "cannot read"));
        }
        if (got == 0)
            return text;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > pack::maxCommentLength)
            throw Failure(path + ": the directives are over " +
                          std::to_string(pack::maxCommentLength) +
                          " bytes, more than a ZIP comment holds");
    }
}

// The directives file's text as it is to be packed; a line the launcher could
// not use is refused with the file's name and the line's number.
std::string checkedDirectivesFile(const std::string& path) {
    pack::CheckedDirectives checked;
    try {
        checked = pack::checkDirectives(readDirectivesFile(path));
    } catch (const pack::DirectiveError& error) {
        throw Failure(path + ":" + std::to_string(error.line()) + ": " + error.what());
    }
    if (checked.droppedByteOrderMark)
        std::fprintf(stderr,
                     "tovalin-pack: warning: %s: dropped the UTF-8 byte order mark at its start\n",
                     path.c_str());
    return std::move(checked.text);
}

std::optional<pack::CertificateTable> readCertificateTable(const InputFile& file) {
    return pack::findCertificateTable(
        file.size(), [&](uint64_t offset, size_t count) { return file.readUpTo(offset, count); });
}

// The launcher's image with the icon, version details and manifest asked for.
pack::PatchedImage withResources(const Options& options, const InputFile& launcher,
                                 const std::string& directives) {
    pack::ResourceChanges changes;
    if (options.icon) {
        InputFile icon(*options.icon);
        changes.icons = aboutResource(icon.path(), [&] {
            return pack::readIconFile(icon.read(0, icon.size()));
        });
    }
    if (options.manifest) {
        InputFile manifest(*options.manifest);
        changes.manifest = manifest.read(0, manifest.size());
        if (changes.manifest->empty())
            throw Failure(manifest.path() + ": the manifest is empty");
    }
    if (options.versionGiven()) {
        const std::string& output = *options.output;
        std::string outputName = output.substr(output.rfind('/') + 1);
        changes.version = aboutResource("version details", [&] {
            return pack::versionDetails(options.version, outputName, pack::mainClassOf(directives));
        });
    }
    pack::Bytes image = launcher.read(0, launcher.size());
    if (!pack::isPeImage(image))
        throw Failure(launcher.path() +
                      ": not a Windows executable; --icon, --manifest and the version options "
                      "apply only to the Windows launchers");
    return aboutResource(launcher.path(), [&] { return pack::addResources(image, changes); });
}

void packFile(const Options& options) {
    std::optional<std::string> fileText;
    if (options.directives)
        fileText = checkedDirectivesFile(*options.directives);
    std::string comment = pack::composeDirectives(fileText, options.mainClass);

    InputFile launcher(*options.launcher);
    // A signature covers the whole file, so it must come last: the archive
    // goes behind the launcher's resources, the signer's table behind both.
    if (readCertificateTable(launcher))
        throw Failure(launcher.path() +
                      ": the launcher is signed (it has a certificate table); give the unsigned "
                      "launcher and sign the packed file after packing");
    uint64_t launcherTailStart = 0;
    if (pack::findEndRecord(launcher.tail(pack::maxEndRecordDistance, &launcherTailStart)))
        throw Failure(launcher.path() +
                      ": the launcher already ends with a ZIP archive; it looks like a packed "
                      "file: give the bare launcher, and sign only after packing");

    std::optional<pack::PatchedImage> patched;
    if (options.resourcesGiven())
        patched = withResources(options, launcher, comment);
    uint64_t launcherSize = patched ? patched->image.size() : launcher.size();

    InputFile jar(*options.jar);
    uint64_t tailStart = 0;
    pack::Bytes tail = jar.tail(pack::tailWindowSize, &tailStart);
    std::optional<size_t> position = pack::findEndRecord(tail);
    if (!position)
        throw Failure(jar.path() +
                      ": not a ZIP archive (no end of central directory record at its end)");
    pack::EndRecord record =
        about(jar.path(), [&] { return pack::readEndRecord(tail, *position, tailStart); });
    pack::Bytes directory = jar.read(record.centralDirectoryOffset, record.centralDirectorySize);
    about(jar.path(), [&] {
        pack::checkArchiveStart(jar.readUpTo(0, 4), record);
        pack::checkCentralDirectory(directory, record);
    });
    pack::Bytes endRecord = pack::makeEndRecord(record, comment);
    // The archive's offsets count from its first byte, so zero bytes may sit
    // between it and the launcher: enough that a signer needs no padding.
    pack::Bytes padding(pack::alignmentPadding(launcherSize + record.position + endRecord.size()));

    TemporaryOutput output(*options.output);
    pack::PeChecksum checksum;
    if (patched) {
        output.observe(&checksum);
        output.write(patched->image);
    } else {
        launcher.copyTo(output, 0, launcher.size());
    }
    output.write(padding);
    jar.copyTo(output, 0, record.centralDirectoryOffset);
    output.write(directory);
    output.write(endRecord);
    if (patched)
        output.writeChecksum(patched->checksumOffset, checksum.value());
    output.commit(launcher.mode() & 0777);
}

void showDirectives(const std::string& path) {
    InputFile file(path);
    std::optional<std::string> comment = pack::packedComment(
        file.size(), [&](uint64_t offset, size_t count) { return file.readUpTo(offset, count); });
    if (!comment)
        throw Failure(path + ": no ZIP end of central directory record at its end (or before its "
                      "certificate table); not a packed file");
    if (std::fwrite(comment->data(), 1, comment->size(), stdout) != comment->size() ||
        std::fflush(stdout) != 0)
        throw Failure(std::string("cannot write to standard output: ") + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Options options = parseOptions(argc, argv);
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
    } catch (const UsageError& error) {
        std::fprintf(stderr, "tovalin-pack: %s\n\n%s", error.what(), usageText);
        return exitUsage;
    } catch (const std::bad_alloc&) {
        std::fputs("tovalin-pack: out of memory\n", stderr);
        return exitFailure;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovalin-pack: %s\n", error.what());
        return exitFailure;
    }
}
