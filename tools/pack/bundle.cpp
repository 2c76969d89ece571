/*
 * Builds a self-contained application folder and, if asked, one archive of it. writeBundle checks
 * the request, then fills a staging folder beside the target with the added jars in lib, a runtime
 * linked from a JDK or copied from an image, and the launcher executable that the packer writes
 * with directives naming the runtime library and the jars. The staging folder is renamed into
 * place only when complete, and a failure before that removes it through scratchFolder. Cache
 * training and the archive come afterwards, because both work on the bundle at its final path.
 */
#include "tools/pack/bundle.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>

#include "tools/pack/archivewriter.h"
#include "tools/pack/files.h"
#include "tools/pack/launchers.h"
#include "tools/pack/process.h"

namespace fs = std::filesystem;

namespace pack {

namespace {

std::string randomSuffix() {
    std::random_device source;
    char digits[9];
    // Eight hex digits and the NUL fill the nine bytes.
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(source()));
    return digits;
}

// A folder that goes, with what it holds, unless it is kept.
class scratchFolder {
public:
    explicit scratchFolder(fs::path where) : path(std::move(where)) {
        std::error_code error;
        // create_directories returns false when the folder already exists, and that is refused
        // too, so the folder and its removal belong to this object alone.
        if (!fs::create_directories(path, error))
            throw failureAbout(path.u8string(), "cannot create the folder: " + error.message());
    }
    ~scratchFolder() {
        std::error_code ignored;
        if (!kept)
            fs::remove_all(path, ignored);
    }
    // Not copyable, since two owners would remove the same folder.
    scratchFolder(const scratchFolder&) = delete;
    scratchFolder& operator=(const scratchFolder&) = delete;

    void keep() { kept = true; }

    const fs::path path;

private:
    bool kept = false;
};

uint64_t folderSize(const fs::path& folder) {
    uint64_t total = 0;
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(folder)) {
        // is_regular_file follows links, so the symlink test keeps linked files out of the total.
        if (item.is_regular_file() && !item.is_symlink())
            total += item.file_size();
    }
    return total;
}

std::string mebibytes(uint64_t bytes) {
    char text[32];
    // For example, 1572864 bytes gives "1.5 MiB".
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

void copyInto(const std::string& source, const fs::path& target) {
    inputFile check(source);  // a readable regular file, or a message naming it
    std::error_code error;
    fs::copy_file(pathOf(source), target, error);
    if (error)
        throw failureAbout(source, "cannot copy it into the bundle: " + error.message());
}

// The line after `marker` in the launcher's trace, or nothing.
std::string tracedAfter(const std::string& output, const std::string& marker) {
    size_t at = output.find(marker);
    if (at == std::string::npos)
        return "";
    size_t start = at + marker.size();
    size_t end = output.find_first_of("\r\n", start);
    // The marker "Startup cache: no shipped archive " in "...archive /b/lib/x.jsa\r\n" gives
    // "/b/lib/x.jsa"; without a line end, the rest of the output is taken.
    return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The launcher's trace lines about its cache, for a message.
std::string cacheLines(const std::string& output) {
    std::string lines;
    std::istringstream stream(output);
    std::string line;
    while (std::getline(stream, line)) {
        if (line.rfind("Startup cache: ", 0) == 0)
            lines += (lines.empty() ? "" : "; ") + line.substr(15);
    }
    return lines.empty() ? "the launcher said nothing about its cache" : lines;
}

// Runs the bundle twice with a cache folder of its own: the first start
// records the archive (on Java 25 a VM it leaves behind assembles it), the
// second adopts and uses it, and names where a shipped archive would be.
// Puts the archive there; an empty answer, or why not.
std::string train(const bundleRequest& request, const fs::path& folder) {
    int feature = runtimeFeatureVersion((folder / "runtime").u8string());
    if (feature < 13)
        return "the runtime (Java " + std::to_string(feature) +
               ") keeps no archive of an application's classes before Java 13";
    // The cache folder is removed when train returns, after the archive has been copied out of it.
    scratchFolder cache(fs::temp_directory_path() / ("tovalin-train-" + randomSuffix()));
    // Points the launcher's cache at the scratch folder under both the Linux and the Windows
    // variable.
    setEnvironmentVariable("XDG_CACHE_HOME", cache.path.u8string());
    setEnvironmentVariable("LOCALAPPDATA", cache.path.u8string());
    std::vector<std::string> command = {(folder / pathOf(request.executableName)).u8string(), "+DEBUG"};
    command.insert(command.end(), request.trainArguments.begin(), request.trainArguments.end());
    processOptions options;
    options.timeLimitSeconds = request.trainTimeLimit;
    options.waitForDescendants = true;
    std::string limit = std::to_string(request.trainTimeLimit) + " seconds";
    // The first run only has to end by itself; the checks read the second run's trace.
    for (int start = 1; start <= 2; start++) {
        processResult run = runProcess(command, options);
        if (run.timedOut)
            return start == 1 ? "the training run did not end by itself within " + limit
                              : "the run after training did not end within " + limit;
        if (start == 1)
            continue;
        std::string shipped = tracedAfter(run.output, "Startup cache: no shipped archive ");
        if (shipped.empty() || run.output.find("Startup cache: using ") == std::string::npos)
            return "the launcher kept no archive (" + cacheLines(run.output) + ")";
        fs::path target = pathOf(shipped);
        // The shipped archive must sit directly in the bundle's lib folder, where the copy below
        // puts it.
        if (target.parent_path() != folder / "lib")
            return "the launcher named a shipped archive outside lib/: " + shipped;
        // The first .aot or .jsa file found is copied, together with the .stamp file of the same
        // base name, which goes beside the target.
        for (const fs::directory_entry& item : fs::recursive_directory_iterator(cache.path)) {
            std::string extension = item.path().extension().u8string();
            if (extension != ".aot" && extension != ".jsa")
                continue;
            fs::path stamp = item.path();
            stamp.replace_extension(".stamp");
            fs::path shippedStamp = target;
            shippedStamp.replace_extension(".stamp");
            fs::create_directories(target.parent_path());
            fs::copy_file(item.path(), target, fs::copy_options::overwrite_existing);
            fs::copy_file(stamp, shippedStamp, fs::copy_options::overwrite_existing);
            // The cache keeps its files to its owner; every user of the
            // bundle reads these.
            const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read | fs::perms::others_read;
            fs::permissions(target, readable);
            fs::permissions(shippedStamp, readable);
            std::printf("tovalin-pack: trained the startup cache: lib/%s (%s)\n",
                        target.filename().u8string().c_str(), mebibytes(fs::file_size(target)).c_str());
            return "";
        }
        return "the launcher's cache folder held no archive (" + cacheLines(run.output) + ")";
    }
    return "";
}

}  // namespace

std::string bundleDirectives(const std::string& runtimeLibrary, const std::vector<std::string>& jarNames,
                             bool startupCache, bool windowsTarget) {
    // With jarNames {"a.jar"} on a Windows target this gives the javapath line, then "addpath
    // lib\a.jar", one directive per line.
    std::string lines = "javapath " + runtimeLibrary + "\n";
    for (const std::string& name : jarNames)
        lines += std::string("addpath ") + (windowsTarget ? "lib\\" : "lib/") + name + "\n";
    if (startupCache)
        lines += "startupcache on\n";
    return lines;
}

void writeBundle(const bundleRequest& request, const executablePacker& pack) {
    // lexically_normal keeps a trailing slash as an empty last part, so the parent path is the
    // folder itself.
    fs::path folder = fs::absolute(pathOf(request.folder)).lexically_normal();
    if (folder.filename().empty())
        folder = folder.parent_path();
    std::error_code error;
    if (fs::exists(folder) && !(fs::is_directory(folder) && fs::is_empty(folder)))
        throw failureAbout(request.folder, "already exists and is not an empty folder; name a new one");
    bool windows = isWindowsTarget(request.target);

    // The runtime must fit before seconds go into linking or copying it.
    const std::string& source = request.runtimeJdk ? *request.runtimeJdk : *request.runtimeImage;
    // This first call fails early when the runtime does not suit the target; its result is not
    // used.
    runtimeLibraryFor(source, request.target);

    std::vector<std::string> jarNames;
    for (const std::string& jar : request.addJars) {
        std::string name = pathOf(jar).filename().u8string();
        // File names are compared exactly, so two jars with one name in different folders are
        // refused.
        for (const std::string& taken : jarNames)
            if (taken == name)
                throw failureAbout(jar, "another --add-jar has the same name, and both would be lib/" + name);
        jarNames.push_back(name);
    }

    // The staging folder sits in the target's own parent, so the final rename moves a finished
    // folder, and the random suffix keeps runs apart.
    scratchFolder staging(folder.parent_path() / (folder.filename().u8string() + ".part-" + randomSuffix()));
    if (!jarNames.empty())
        fs::create_directory(staging.path / "lib");
    for (size_t i = 0; i < jarNames.size(); i++)
        copyInto(request.addJars[i], staging.path / "lib" / pathOf(jarNames[i]));

    std::string runtime = (staging.path / "runtime").u8string();
    std::string modules;
    if (request.runtimeJdk) {
        std::vector<std::string> jars = {request.jar};
        jars.insert(jars.end(), request.addJars.begin(), request.addJars.end());
        // The main jar and then every added jar go to linkRuntime; modules is used only in the
        // message below.
        modules = linkRuntime(*request.runtimeJdk, request.modules, jars, runtime);
    } else {
        copyRuntimeImage(*request.runtimeImage, runtime);
    }
    // The library is looked up again, this time in the runtime now inside the bundle.
    std::string library = runtimeLibraryFor(runtime, request.target);

    std::string directives = bundleDirectives(library, jarNames, request.startupCache, windows);
    pack(directives + request.directives, (staging.path / pathOf(request.executableName)).u8string());

    // By the check above, an existing folder is empty here; it is removed so that the staging
    // folder can take its name.
    if (fs::exists(folder))
        fs::remove(folder);
    fs::rename(staging.path, folder, error);
    if (error)
        throw failureAbout(request.folder, "cannot put the bundle in place: " + error.message());
    // A failed rename throws before this line, so staging is removed then; after success nothing
    // is removed.
    staging.keep();
    std::printf("tovalin-pack: wrote %s: %s, of which the runtime %s%s\n", folder.u8string().c_str(),
                mebibytes(folderSize(folder)).c_str(), mebibytes(folderSize(folder / "runtime")).c_str(),
                modules.empty() ? "" : (" (" + modules + ")").c_str());

    if (request.startupCache) {
        // Training needs the finished folder, since the run must name a path under its lib; a
        // failure only warns.
        std::string why = train(request, folder);
        if (!why.empty())
            std::fprintf(stderr, "tovalin-pack: warning: the bundle has no startup archive: %s\n",
                         why.c_str());
    }
    // The archive is written last so that a trained cache archive is inside it.
    if (request.archive) {
        std::string output = folder.u8string() + (windows ? ".zip" : ".tar.gz");
        writeFolderArchive(folder.u8string(), output, windows ? archiveFormat::zip : archiveFormat::tarGz);
        std::printf("tovalin-pack: wrote %s (%s)\n", output.c_str(), mebibytes(fs::file_size(pathOf(output))).c_str());
    }
    std::fflush(stdout);
}

}  // namespace pack
