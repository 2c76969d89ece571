// tovalin-pack: appends a jar to the launcher executable, with the launch
// directives as the archive's comment, making one file that carries both.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/jarmanifest.h"
#include "tools/pack/bundle.h"
#include "tools/pack/certificate.h"
#include "tools/pack/directives.h"
#include "tools/pack/failure.h"
#include "tools/pack/files.h"
#include "tools/pack/launchers.h"
#include "tools/pack/resources.h"
#include "tools/pack/zipfile.h"

namespace {

// Printed alone for -h or --help, and after the message of every usageFailure.
const char* const usageText =
    "usage: tovalin-pack [--target NAME | --launcher FILE] --jar FILE [--main CLASS]\n"
    "                    [--directives FILE] [WINDOWS RESOURCE OPTIONS] -o OUTPUT\n"
    "       tovalin-pack --bundle DIR [--target NAME] --jar FILE [--add-jar FILE]...\n"
    "                    (--runtime JDK_HOME | --runtime-image DIR) [...]\n"
    "       tovalin-pack --show FILE\n"
    "\n"
    "Writes OUTPUT: the launcher, then the jar with the launch directives as the\n"
    "archive's comment. Sign OUTPUT, if at all, after packing. --main adds the\n"
    "line \"mainclass CLASS\" after the directives file's lines, so it wins over a\n"
    "mainclass line there; without either, the jar manifest's Main-Class is the\n"
    "main class, and the packed file starts as java -jar does. OUTPUT gets the\n"
    "permission bits of a --launcher file, else those of a new executable.\n"
    "\n"
    "  --target NAME      the launcher this tool carries: win32, win32-gui, win64,\n"
    "                     win64-gui or linux-x64 (default: this host's console\n"
    "                     launcher)\n"
    "  --launcher FILE    a launcher executable instead\n"
    "  --jar FILE         the application's jar (a ZIP archive, ZIP64 too)\n"
    "  --main CLASS       the application's main class\n"
    "  --directives FILE  launch directives, one per line (vmparam, addparam, ...);\n"
    "                     a NUL byte or an unknown directive is refused, a leading\n"
    "                     UTF-8 byte order mark dropped\n"
    "  -o, --output FILE  the file to write; replaced atomically (with --bundle:\n"
    "                     the executable's name in the folder, by default the\n"
    "                     folder's, with .exe for a Windows target)\n"
    "  --show FILE        print the directives of a packed file (signed or not)\n"
    "                     and exit\n"
    "  --version          print the tool's version and exit\n"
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
    "  --manifest FILE      an application manifest replacing the launcher's own\n"
    "\n"
    "Bundles: --bundle DIR writes a new folder ready to ship: the packed\n"
    "executable, lib/ with the --add-jar files, runtime/ with a Java runtime that\n"
    "the directives name relative to the executable (javapath). It runs wherever\n"
    "the folder is moved, with no other Java on the machine.\n"
    "  --add-jar FILE       another jar of the application (repeatable), copied to\n"
    "                       lib/ and put on the class path in the order given\n"
    "  --runtime JDK_HOME   link the runtime with that JDK's jlink: no debug\n"
    "                       symbols, header files or man pages, compressed\n"
    "  --modules auto|ALL|LIST  the modules to link: auto (default) those the\n"
    "                       jars need, as the JDK's jdeps finds them; ALL every\n"
    "                       module of the JDK; or a comma-separated list\n"
    "  --add-modules LIST   modules to link as well, for reflection or service\n"
    "                       loading (repeatable)\n"
    "  --runtime-image DIR  copy a runtime image made elsewhere instead (a\n"
    "                       Windows runtime for a Windows target, say)\n"
    "  --startup-cache      train the application once and ship the archive of\n"
    "                       its classes (Java 13 and later, a runtime of this\n"
    "                       host's kind): its first start is already fast\n"
    "  --train-time-limit SECONDS  how long the training run may take (default\n"
    "                       120); past it the bundle has no archive\n"
    "  --train ARGS...      the arguments of the training run (the rest of the\n"
    "                       command line); the application must end by itself\n"
    "  --archive            also write the folder as one file beside it: DIR.zip\n"
    "                       for a Windows target, DIR.tar.gz for Linux\n";

// A failed pack exits with 1 and a command line the tool cannot act on with 2; success returns 0.
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

using pack::failureAbout;
using pack::inputFile;
using pack::isWindowsTarget;
using pack::packFailure;
using pack::temporaryOutput;

// A command line the tool cannot act on: shown with the usage text.
class usageFailure : public packFailure {
public:
    using packFailure::packFailure;
};

// The output, and the PE checksum of what is written to it.
class checksummedOutput {
public:
    // The file is a temporaryOutput, so nothing replaces the output path until commit is called.
    explicit checksummedOutput(const std::string& path) : file(path) {}

    void write(pack::byteView bytes) {
        // Every write goes to the file; it reaches the checksum too, but only after observe has
        // been called.
        file.write(bytes);
        if (checksum != nullptr)
            checksum->add(bytes.data, bytes.size);
    }

    // Feeds every byte written from now on to `sum`.
    void observe(pack::peChecksum* sum) { checksum = sum; }

    // Fills in the PE checksum field, written as zeros before.
    void writeChecksum(size_t offset, uint32_t value) {
        // The field is patched in place once every byte is written, since the value covers all
        // that was written from observe on.
        uint8_t bytes[4];
        writeLe32(bytes, value);
        file.writeAt(offset, bytes, sizeof bytes);
    }

    temporaryOutput& raw() { return file; }

private:
    // Removed without replacing the output if the object is destroyed before commit, for example
    // when a write throws.
    temporaryOutput file;
    // Stays null unless observe is called, which only happens when the launcher has been given
    // resources.
    pack::peChecksum* checksum = nullptr;
};

// Each option that takes a value is an optional that stays empty until it is given; parseOptions
// refuses a second value for any of them.
struct packOptions {
    std::optional<std::string> target;
    std::optional<std::string> launcher;
    std::optional<std::string> jar;
    std::optional<std::string> mainClass;
    std::optional<std::string> directives;
    std::optional<std::string> output;
    std::optional<std::string> show;
    std::optional<std::string> icon;
    std::optional<std::string> manifest;
    pack::versionChoices version;
    std::optional<std::string> bundle;
    std::vector<std::string> addJars;
    std::optional<std::string> runtime;
    std::optional<std::string> runtimeImage;
    std::optional<std::string> modules;
    std::vector<std::string> addModules;
    std::optional<std::string> trainTimeLimit;
    bool startupCache = false;
    bool train = false;
    std::vector<std::string> trainArguments;
    bool archive = false;
    bool help = false;
    bool printVersion = false;

    // True when any one of the five version options is given; the ones missing then get defaults
    // in versionDetails.
    bool versionGiven() const {
        return version.version || version.productName || version.description ||
               version.company || version.copyright;
    }
    // Any resource option means the launcher's image is patched, and so must be a Windows
    // executable.
    bool resourcesGiven() const { return icon || manifest || versionGiven(); }
};

// Checks the combinations that only --bundle allows and returns a copy of the options; -o is not
// required here, since the executable name has a default.
packOptions checkedBundleOptions(packOptions& options) {
    if (options.launcher)
        throw usageFailure("--bundle takes --target, not --launcher: the runtime must fit the target");
    // Equal presence means both or neither was given, and exactly one is needed.
    if (options.runtime.has_value() == options.runtimeImage.has_value())
        throw usageFailure("--bundle needs either --runtime JDK_HOME or --runtime-image DIR");
    if (options.runtimeImage && (options.modules || !options.addModules.empty()))
        throw usageFailure("--modules and --add-modules choose what jlink links: they go with --runtime");
    if ((options.train || options.trainTimeLimit) && !options.startupCache)
        throw usageFailure("--train and --train-time-limit go with --startup-cache");
    std::string target = options.target.value_or(pack::hostTarget);
    // The startup cache runs the bundle's runtime on this host, so the target must be the host's
    // launcher or its -gui form; on a win64 host that is win64 or win64-gui.
    bool hostKind = target == pack::hostTarget || target == std::string(pack::hostTarget) + "-gui";
    if (options.startupCache && !hostKind)
        throw usageFailure("--startup-cache runs the application with the bundle's runtime, which a " +
                           target + " bundle cannot do on this " + pack::hostTarget + " host");
    if (options.trainTimeLimit) {
        const std::string& text = *options.trainTimeLimit;
        // The length limit comes before stoi, so the number can never overflow an int: "1234567"
        // is refused for its length, and "000" passes the digit test but is refused for being
        // zero.
        if (text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(text) == 0)
            throw usageFailure("--train-time-limit takes a number of seconds, 1 to 999999");
    }
    // With --bundle, -o is placed inside the folder, so a value holding either separator is
    // refused.
    if (options.output && (options.output->find('/') != std::string::npos ||
                           options.output->find('\\') != std::string::npos))
        throw usageFailure("with --bundle, -o names the executable in the folder: a file name, "
                           "not a path");
    return options;
}

// Walks argv once, filling packOptions from the option tables below, then checks the combinations
// each mode needs.
packOptions parseOptions(int argc, char** argv) {
    packOptions options;
    // Each table maps an option's spelling to a pointer to the member that it fills.
    struct valuedOption {
        const char* name;
        std::optional<std::string> packOptions::*field;
    };
    const valuedOption valued[] = {
        {"--target", &packOptions::target},     {"--launcher", &packOptions::launcher},
        {"--jar", &packOptions::jar},
        {"--main", &packOptions::mainClass},    {"--directives", &packOptions::directives},
        {"--output", &packOptions::output},     {"-o", &packOptions::output},
        {"--show", &packOptions::show},
        {"--icon", &packOptions::icon},         {"--manifest", &packOptions::manifest},
        {"--bundle", &packOptions::bundle},     {"--runtime", &packOptions::runtime},
        {"--runtime-image", &packOptions::runtimeImage}, {"--modules", &packOptions::modules},
        {"--train-time-limit", &packOptions::trainTimeLimit},
    };
    struct listOption {
        const char* name;
        std::vector<std::string> packOptions::*field;
    };
    const listOption listed[] = {
        {"--add-jar", &packOptions::addJars},
        {"--add-modules", &packOptions::addModules},
    };
    struct flagOption {
        const char* name;
        bool packOptions::*field;
    };
    const flagOption flags[] = {
        {"--startup-cache", &packOptions::startupCache},
        {"--archive", &packOptions::archive},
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
        if (argument == "--version") {
            options.printVersion = true;
            continue;
        }
        // --train takes every later argument as the training run's own, even one that looks like
        // an option, and parsing stops.
        if (argument == "--train") {
            options.train = true;
            options.trainArguments.assign(argv + i + 1, argv + argc);
            break;
        }
        bool flagged = false;
        // Flags take no value; "--archive=1" does not match here and is later refused as an
        // unknown option.
        for (const flagOption& candidate : flags) {
            if (argument == candidate.name) {
                options.*(candidate.field) = true;
                flagged = true;
            }
        }
        if (flagged)
            continue;
        std::string name = argument;
        std::optional<std::string> value;
        size_t equals = argument.find('=');
        // Only long options split at "=": "--jar=a.jar" gives name "--jar" and value "a.jar",
        // while "-o=x" is looked up whole and refused.
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        std::optional<std::string>* field = nullptr;
        std::vector<std::string>* list = nullptr;
        for (const listOption& candidate : listed)
            if (name == candidate.name)
                list = &(options.*(candidate.field));
        for (const valuedOption& candidate : valued)
            if (name == candidate.name)
                field = &(options.*(candidate.field));
        // The version options fill the same `field` pointer, since their members are also optional
        // strings, only inside options.version.
        for (const versionOption& candidate : versionValued)
            if (name == candidate.name)
                field = &(options.version.*(candidate.field));
        // An unmatched argument starting with "-" is called an unknown option; any other is an
        // unexpected argument.
        if (field == nullptr && list == nullptr)
            throw usageFailure(argument.rfind("-", 0) == 0 ? "unknown option " + argument
                                                         : "unexpected argument " + argument);
        // Without "=", the value is the next argument, which is consumed whatever it looks like,
        // so "-o --jar" takes "--jar" as the output.
        if (!value) {
            if (i + 1 >= argc)
                throw usageFailure(name + " needs a value");
            value = argv[++i];
        }
        // An empty value is refused whether it came as "--jar=" or as an empty next argument.
        if (value->empty())
            throw usageFailure(name + " needs a non-empty value");
        if (list != nullptr) {
            list->push_back(*value);
            continue;
        }
        // List options may repeat; every other option may be given only once.
        if (*field)
            throw usageFailure(name + " is given twice");
        *field = *value;
    }
    // Help and version printing skip every other check, so "--help" works with any other options.
    if (options.help || options.printVersion)
        return options;
    // --show refuses the single-file and resource options; it needs no jar or output.
    if (options.show) {
        if (options.target || options.launcher || options.jar || options.mainClass || options.directives ||
            options.output || options.resourcesGiven())
            throw usageFailure("--show takes no other options");
        return options;
    }
    if (options.target && options.launcher)
        throw usageFailure("--target and --launcher exclude each other");
    if (!options.jar)
        throw usageFailure("--jar is required");
    // With --bundle the bundle checks decide the rest, and -o becomes optional.
    if (options.bundle)
        return checkedBundleOptions(options);
    // The first bundle-only option given, in this order, is the one named in the refusal.
    const char* bundleOnly = !options.addJars.empty() ? "--add-jar"
                             : options.runtime        ? "--runtime"
                             : options.runtimeImage   ? "--runtime-image"
                             : options.modules        ? "--modules"
                             : !options.addModules.empty() ? "--add-modules"
                             : options.startupCache   ? "--startup-cache"
                             : options.train          ? "--train"
                             : options.trainTimeLimit ? "--train-time-limit"
                             : options.archive        ? "--archive"
                                                      : nullptr;
    // Reached only without --bundle, so any of these options is misplaced.
    if (bundleOnly != nullptr)
        throw usageFailure(std::string(bundleOnly) + " makes sense with --bundle only");
    if (!options.output)
        throw usageFailure("-o is required");
    return options;
}

// The directives file's text as it is to be packed; a line the launcher could
// not use is refused with the file's name and the line's number.
std::string checkedDirectivesFile(const std::string& path) {
    // about() prefixes a refusal with the file's path, and with the line number for a refused
    // line: "dirs.txt:3: unknown directive 'x'".
    pack::checkedDirectives checked =
        pack::about(path, [&] {
            return pack::checkDirectives(pack::readWholeFile(
                path, maxCommentLength,
                "the directives are over " + std::to_string(maxCommentLength) +
                    " bytes, more than a ZIP comment holds"));
        });
    // Dropping the byte order mark is not an error, so it is only reported as a warning.
    if (checked.droppedByteOrderMark)
        std::fprintf(stderr,
                     "tovalin-pack: warning: %s: dropped the UTF-8 byte order mark at its start\n",
                     path.c_str());
    // The text has no byte order mark and has passed checkDirectives.
    return std::move(checked.text);
}

// The launcher to pack: a file's bytes, or one the tool carries.
struct launcherImage {
    // The launcher's file path, or "the win64 launcher" and the like for a carried one.
    std::string name;  // what messages call it
    // Owns the bytes when the launcher comes from a file; it stays empty for a carried launcher.
    pack::byteBuffer fileBytes;
    // Views either fileBytes or the carried launcher's embedded bytes.
    pack::byteView bytes;
    uint32_t mode = 0;  // the output's permission bits
};

launcherImage chosenLauncher(const packOptions& options) {
    launcherImage launcher;
    if (options.launcher) {
        inputFile file(*options.launcher);
        launcher.name = file.path();
        launcher.fileBytes = file.read(0, file.size());
        launcher.bytes = launcher.fileBytes;
        // Only the permission bits of the --launcher file are kept; file type bits are masked off.
        launcher.mode = file.mode() & 0777;
        return launcher;
    }
    std::string target = options.target.value_or(pack::hostTarget);
    // Collects every target name for the refusal: "win32, win32-gui, win64, win64-gui or
    // linux-x64".
    std::string names;
    for (size_t i = 0; i < pack::launcherTargetCount; i++) {
        names += (i == 0 ? "" : i + 1 == pack::launcherTargetCount ? " or " : ", ");
        names += pack::launcherTargets[i];
        if (target != pack::launcherTargets[i])
            continue;
        launcher.bytes = pack::carriedLauncher(i);
        // An empty carried launcher means the tool was built without its launchers, which only
        // --launcher can make up for.
        if (launcher.bytes.size == 0)
            throw usageFailure("this tovalin-pack was built without its launchers; give "
                               "--launcher FILE");
        launcher.name = "the " + target + " launcher";
        // A carried launcher has no file of its own, so the output gets the bits of a new
        // executable.
        launcher.mode = pack::newExecutableMode();
        return launcher;
    }
    throw usageFailure("unknown --target " + target + "; the targets are " + names);
}

// The launcher's image with the icon, version details and manifest asked for.
pack::patchedImage withResources(const packOptions& options, const launcherImage& launcher,
                                 const std::string& mainClass) {
    // Only what was asked for is filled in; everything else in changes stays empty.
    pack::resourceChanges changes;
    if (options.icon) {
        inputFile icon(*options.icon);
        // A refusal from the icon reader is prefixed with the icon file's path.
        changes.icons = pack::about(icon.path(), [&] {
            return pack::readIconFile(icon.read(0, icon.size()));
        });
    }
    if (options.manifest) {
        inputFile manifest(*options.manifest);
        changes.manifest = manifest.read(0, manifest.size());
        // An empty manifest file is refused rather than written as an empty manifest.
        if (changes.manifest->empty())
            throw failureAbout(manifest.path(), "the manifest is empty");
    }
    if (options.versionGiven()) {
        const std::string& output = *options.output;
        // The defaults for product name and description come from the output's file name, not from
        // its full path.
        std::string outputName = pack::fileNameOf(output);
        changes.version = pack::about("version details", [&] {
            return pack::versionDetails(options.version, outputName, mainClass);
        });
    }
    pack::byteBuffer image(launcher.bytes.data, launcher.bytes.data + launcher.bytes.size);
    // The PE check comes after every input is read, so a bad icon or manifest file is reported
    // before an unsuitable launcher.
    if (!pack::isPeImage(image))
        throw failureAbout(launcher.name,
                           "not a Windows executable; --icon, --manifest and the version options "
                           "apply only to the Windows launchers");
    // The result holds the patched image and where its checksum field lies, which packExecutable
    // fills in after writing.
    return pack::about(launcher.name, [&] { return pack::addResources(image, changes); });
}

// The main class that the jar's manifest names, for a packed file whose
// directives name none: the launcher then starts it as java -jar does.
// Refused, naming the three ways to give one, when there is none.
std::string manifestMainClass(const inputFile& jar, const pack::archiveDirectory& archive) {
    // Named in every refusal for a missing main class, so the user knows each way to give one.
    const char* const threeWays = "give --main CLASS, a \"mainclass\" line in the --directives "
                                  "file, or a Main-Class attribute in the jar's manifest";
    std::string text, why;
    // The manifest is found through the jar's central directory, already read into memory, and its
    // bytes are read through the jar's reader.
    manifestReading reading = readJarManifest(
        archive.centralDirectory.data(), static_cast<int64_t>(archive.centralDirectory.size()),
        archive.record.entries, jar.reader(), &text, &why);
    if (reading == manifestReading::unreadable)
        throw failureAbout(jar.path(), std::string("cannot read its manifest (") + manifestEntryName +
                                           "): " + why);
    size_t badLine = 0;
    stringBuffer value;
    // A malformed manifest line sets badLine, which is refused even if a Main-Class was found,
    // since java -jar would refuse the jar too.
    bool named = reading == manifestReading::found &&
                 manifestMainAttribute(text, "Main-Class", value, &badLine);
    if (badLine != 0)
        throw failureAbout(jar.path(), "line " + std::to_string(badLine) +
                                           " of its manifest is no \"Name: value\" attribute, "
                                           "so java -jar refuses the jar as corrupt");
    if (named) {
        // A null buffer is read as an empty value, which then falls through to the refusal below.
        std::string mainClass(value.bytes() != nullptr ? value.bytes() : "",
                              static_cast<size_t>(value.getLength()));
        // Blanks and tabs around the value are trimmed: " com.x.Main\t" gives "com.x.Main"; a
        // value of blanks alone counts as none.
        size_t first = mainClass.find_first_not_of(" \t");
        size_t last = mainClass.find_last_not_of(" \t");
        if (first != std::string::npos)
            return mainClass.substr(first, last + 1 - first);
    }
    throw failureAbout(jar.path(), std::string("no main class: ") +
                                       (reading == manifestReading::absent
                                            ? "the jar has no manifest"
                                            : "its manifest has no Main-Class attribute") +
                                       "; " + threeWays);
}

// Packs the launcher, the jar and `comment` into `outputPath`.
void packExecutable(const packOptions& options, const std::string& comment,
                    const std::string& outputPath) {
    // The launcher is vetted first, then the jar is read, then the output is written in one pass:
    // launcher or patched image, padding, jar entries, central directory, ZIP64 records, and an
    // end record carrying the directives.
    launcherImage launcher = chosenLauncher(options);
    // A signature covers the whole file, so it must come last: the archive
    // goes behind the launcher's resources, the signer's table behind both.
    if (pack::findCertificateTable(launcher.bytes.size, pack::readerOf(launcher.bytes)))
        throw failureAbout(launcher.name,
                           "the launcher is signed (it has a certificate table); give the unsigned "
                           "launcher and sign the packed file after packing");
    // Searches the same last archiveSearchSize bytes in which the launcher looks for its archive
    // at start.
    size_t tailStart = launcher.bytes.size > archiveSearchSize ? launcher.bytes.size - archiveSearchSize : 0;
    if (pack::findEndRecord(pack::byteView(launcher.bytes.data + tailStart, launcher.bytes.size - tailStart)))
        throw failureAbout(launcher.name,
                           "the launcher already ends with a ZIP archive; it looks like a packed "
                           "file: give the bare launcher, and sign only after packing");

    inputFile jar(*options.jar);
    // Only the jar's directory and end record are read here; its entries are streamed to the
    // output later.
    pack::archiveDirectory archive = pack::about(
        jar.path(), [&] { return pack::readArchiveDirectory(jar.size(), jar.reader()); });
    // The directives' last mainclass line wins; only without one does the jar's manifest have to
    // name a main class.
    std::string mainClass = pack::mainClassOf(comment);
    if (mainClass.empty())
        mainClass = manifestMainClass(jar, archive);

    std::optional<pack::patchedImage> patched;
    if (options.resourcesGiven())
        patched = withResources(options, launcher, mainClass);
    // The bytes before the padding: the patched image when resources were added, else the launcher
    // as it is.
    uint64_t launcherSize = patched ? patched->image.size() : launcher.bytes.size;

    // The jar's end record rebuilt to carry the directives as its comment.
    pack::byteBuffer newEndRecord = pack::makeEndRecord(archive.record, comment);
    // The archive's offsets count from its first byte, so zero bytes may sit
    // between it and the launcher: enough that a signer needs no padding.
    pack::byteBuffer padding(
        pack::alignmentPadding(launcherSize + pack::packedArchiveSize(archive, comment.size())));

    // Writes go to a temporary file beside the output, so a failure from here on leaves any old
    // output unchanged.
    checksummedOutput output(outputPath);
    pack::peChecksum checksum;
    // The checksum observes everything from the patched image on, so it covers the whole output
    // file.
    if (patched) {
        output.observe(&checksum);
        output.write(patched->image);
    } else {
        output.write(launcher.bytes);
    }
    output.write(padding);
    // The jar's entries are copied unchanged, from its first byte up to its central directory.
    jar.copyTo([&](pack::byteView chunk) { output.write(chunk); }, 0,
               archive.record.centralDirectoryOffset);
    output.write(archive.centralDirectory);
    // These records are given the archive's start in the output, after the launcher and the
    // padding.
    output.write(pack::packedZip64Records(archive, launcherSize + padding.size()));
    output.write(newEndRecord);
    // Patched last, once the sum covers every byte written.
    if (patched)
        output.writeChecksum(patched->checksumOffset, checksum.value());
    // The output replaces any file at its path only here, with the launcher's mode.
    output.raw().commit(launcher.mode);
}

// nullopt when no --directives file was given; otherwise the file's checked text.
std::optional<std::string> directivesFileText(const packOptions& options) {
    if (!options.directives)
        return std::nullopt;
    return checkedDirectivesFile(*options.directives);
}

// The user's directives plus a mainclass line for --main, packed into the -o file.
void packFile(const packOptions& options) {
    packExecutable(options, pack::composeDirectives(directivesFileText(options), options.mainClass),
                   *options.output);
}

// Takes the options by value because it changes target and output before packExecutable sees them.
void packBundle(packOptions options) {
    pack::bundleRequest request;
    request.folder = *options.bundle;
    request.target = options.target.value_or(pack::hostTarget);
    // Fixed here so that packExecutable's chosenLauncher picks the launcher for the bundle's
    // target.
    options.target = request.target;
    std::string folderName = pack::fileNameOf(request.folder);
    // Trailing separators are dropped until a name shows: "dist/app/" gives the folder "dist/app"
    // and the name "app".
    while (folderName.empty() && !request.folder.empty()) {
        request.folder.pop_back();
        folderName = pack::fileNameOf(request.folder);
    }
    // Without -o the executable is named after the folder: "app.exe" for a Windows target, "app"
    // otherwise.
    request.executableName = options.output.value_or(
        folderName + (isWindowsTarget(request.target) ? ".exe" : ""));
    // The version details' defaults come from the executable's name.
    options.output = request.executableName;
    request.jar = *options.jar;
    request.addJars = options.addJars;
    request.runtimeJdk = options.runtime;
    request.runtimeImage = options.runtimeImage;
    request.modules.modules = options.modules.value_or("auto");
    request.modules.added = options.addModules;
    request.startupCache = options.startupCache;
    request.trainArguments = options.trainArguments;
    if (options.trainTimeLimit)
        request.trainTimeLimit = std::stoi(*options.trainTimeLimit);
    request.archive = options.archive;
    request.directives = directivesFileText(options).value_or("");
    // The text is made to end with a complete line, so no other line can continue its last one.
    if (!request.directives.empty() && request.directives.back() != '\n')
        request.directives += '\n';
    // writeBundle calls this to pack the executable, passing its own directive lines followed by
    // the user's, to which --main is added as for a single file.
    pack::writeBundle(request, [&](const std::string& directives, const std::string& output) {
        packExecutable(options, pack::composeDirectives(directives, options.mainClass), output);
    });
}

void showDirectives(const std::string& path) {
    // The file is read by its reader, so only its last archiveSearchSize bytes and what the search
    // needs are read.
    inputFile file(path);
    std::optional<std::string> comment = pack::packedComment(file.size(), file.reader());
    if (!comment)
        throw failureAbout(path, "no ZIP end of central directory record at its end (or before "
                           "its certificate table); not a packed file");
    // The comment is written byte for byte, so what is printed is what the launcher reads.
    pack::writeStandardOutput(*comment);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Parsing refuses a bad command line with a usageFailure before anything is read or
        // written.
        packOptions options = parseOptions(argc, argv);
        if (options.help) {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (options.printVersion) {
            std::printf("tovalin-pack %s\n", TOVALIN_VERSION);
            return 0;
        }
        if (options.show) {
            showDirectives(*options.show);
        } else if (options.bundle) {
            // Only the modes that write output install the cleanup that removes a temporary output
            // on Ctrl-C.
            pack::installInterruptCleanup();
            packBundle(options);
        } else {
            pack::installInterruptCleanup();
            packFile(options);
        }
        return 0;
    } catch (const usageFailure& error) {
        // usageFailure is caught before std::exception, since it is a packFailure too, and only it
        // adds the usage text.
        std::fprintf(stderr, "tovalin-pack: %s\n\n%s", error.what(), usageText);
        return exitUsage;
    } catch (const std::bad_alloc&) {
        // Caught before std::exception, so running out of memory gets its own message.
        std::fputs("tovalin-pack: out of memory\n", stderr);
        return exitFailure;
    } catch (const std::exception& error) {
        // A packFailure, or what the standard library throws.
        std::fprintf(stderr, "tovalin-pack: %s\n", error.what());
        return exitFailure;
    }
}
