/*
 * Produces the runtime a bundle carries and checks it against the launcher's target. linkRuntime
 * resolves the module choice through jdeps, through java --list-modules or from the given list,
 * then runs jlink and removes one archive from its output. runTool turns any non-zero exit into a
 * packFailure that quotes the tool's output. runtimeFeatureVersion reads the release file, which
 * picks both jdeps' release and jlink's compression syntax. runtimeLibraryFor probes the image's
 * candidate JVM libraries and returns the javapath form of the first one whose format, machine and
 * bitness suit the target.
 */
#include "tools/pack/runtimeimage.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/javaversion.h"
#include "base/peformat.h"
#include "tools/pack/files.h"
#include "tools/pack/launchers.h"
#include "tools/pack/process.h"
#include "vm/release.h"

namespace fs = std::filesystem;

namespace pack {

namespace {

// A JDK's program: bin/NAME, or bin\NAME.exe when the JDK is a Windows one.
std::string jdkProgram(const std::string& jdkHome, const std::string& name) {
    // The .exe name is tried first, so a Windows JDK is found by the same call; with neither file
    // present, the home is refused.
    fs::path bin = pathOf(jdkHome) / "bin";
    fs::path windows = bin / (name + ".exe");
    if (fs::exists(windows))
        return windows.u8string();
    fs::path plain = bin / name;
    if (!fs::exists(plain))
        throw failureAbout(jdkHome, "no bin/" + name + ": not the home of a JDK");
    return plain.u8string();
}

// Runs a JDK tool; its output, or a refusal that quotes it.
std::string runTool(const std::vector<std::string>& command) {
    processResult result = runProcess(command, processOptions{});
    if (result.status != 0) {
        std::string output = result.output;
        // Trailing line ends are trimmed so the quoted output ends the message cleanly; with no
        // output, only the exit status is given.
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
            output.pop_back();
        throw failureAbout(command[0], "failed (exit status " + std::to_string(result.status) +
                                           ")" + (output.empty() ? "" : ":\n" + output));
    }
    return result.output;
}

std::vector<std::string> splitList(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::string item;
    std::istringstream stream(text);
    // Each item loses trailing spaces and carriage returns and its leading spaces, and blank items
    // are dropped: " a, b ,\r" split on ',' gives "a" and "b".
    while (std::getline(stream, item, separator)) {
        while (!item.empty() && (item.back() == '\r' || item.back() == ' '))
            item.pop_back();
        size_t start = item.find_first_not_of(' ');
        if (start != std::string::npos)
            items.push_back(item.substr(start));
    }
    return items;
}

// The modules jdeps finds that the jars need.
std::vector<std::string> modulesFound(const std::string& jdkHome, const std::vector<std::string>& jars) {
    // --multi-release is given the JDK's own feature version, so jdeps reads versioned classes in
    // multi-release jars as of that release.
    std::vector<std::string> command = {jdkProgram(jdkHome, "jdeps"), "--print-module-deps",
                                        "--ignore-missing-deps", "--multi-release",
                                        std::to_string(runtimeFeatureVersion(jdkHome))};
    command.insert(command.end(), jars.begin(), jars.end());
    // Empty output yields java.base alone.
    std::vector<std::string> lines = splitList(runTool(command), '\n');
    // The answer is its last line; warnings may come before it.
    if (lines.empty())
        return {"java.base"};
    return splitList(lines.back(), ',');
}

// Every module of the JDK, as its java lists them ("name@version").
std::vector<std::string> allModules(const std::string& jdkHome, bool linkingFromImage) {
    std::vector<std::string> modules;
    for (const std::string& line : splitList(runTool({jdkProgram(jdkHome, "java"), "--list-modules"}), '\n')) {
        // "name@version" becomes "name"; a line with no '@' is kept whole, since find then returns
        // npos.
        std::string name = line.substr(0, line.find('@'));
        // A runtime linked from the JDK's own image cannot hold jlink itself,
        // nor jpackage, which requires it.
        if (linkingFromImage && (name == "jdk.jlink" || name == "jdk.jpackage"))
            continue;
        modules.push_back(name);
    }
    return modules;
}

// The modules as jlink takes them: comma-separated, each once.
std::string joined(const std::vector<std::string>& items) {
    std::vector<std::string> seen;
    std::string text;
    for (const std::string& item : items) {
        // Duplicates are dropped while keeping first-seen order: {"java.base", "java.sql",
        // "java.base"} becomes "java.base,java.sql".
        if (std::find(seen.begin(), seen.end(), item) != seen.end())
            continue;
        seen.push_back(item);
        text += (text.empty() ? "" : ",") + item;
    }
    return text;
}

}  // namespace

int runtimeFeatureVersion(const std::string& home) {
    // A missing release file, or one in which javaVersionOf finds no version, gives 0; the string
    // it returns is held in a unique_ptr<char[]>, which releases it with delete[].
    std::ifstream file(pathOf(home) / "release", std::ios::binary);
    if (!file)
        return 0;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::unique_ptr<char[]> version(javaVersionOf(text.c_str()));
    return version != nullptr ? featureVersionOf(version.get()) : 0;
}

std::string linkRuntime(const std::string& jdkHome, const moduleChoice& choice,
                        const std::vector<std::string>& jars, const std::string& output) {
    std::string jlink = jdkProgram(jdkHome, "jlink");
    int feature = runtimeFeatureVersion(jdkHome);
    fs::path jmods = pathOf(jdkHome) / "jmods";
    // Whether jmods is a folder decides both jlink's module path and whether allModules leaves out
    // jlink and jpackage.
    bool fromImage = !fs::is_directory(jmods);
    std::vector<std::string> modules;
    if (choice.modules == "auto")
        modules = modulesFound(jdkHome, jars);
    else if (choice.modules == "ALL")
        modules = allModules(jdkHome, fromImage);
    else
        modules = splitList(choice.modules, ',');
    // Each added entry may itself be a comma list; its modules follow the chosen ones, and joined
    // drops any repeat.
    for (const std::string& added : choice.added)
        for (const std::string& module : splitList(added, ','))
            modules.push_back(module);
    // An empty choice, such as a list of only commas, still links java.base.
    std::string list = joined(modules);
    if (list.empty())
        list = "java.base";

    std::vector<std::string> command = {jlink};
    // Without jmods (Temurin 25 ships none), jlink links from the JDK's own
    // run-time image.
    if (!fromImage) {
        command.push_back("--module-path");
        command.push_back(jmods.u8string());
    }
    command.insert(command.end(), {"--add-modules", list, "--strip-debug", "--no-header-files",
                                   "--no-man-pages",
                                   // The plugin's syntax changed with Java 21.
                                   feature >= 21 ? "--compress=zip-6" : "--compress=2",
                                   // As the JDK's own runtime starts: with the
                                   // JDK's classes mapped from an archive.
                                   "--generate-cds-archive", "--output", output});
    // runTool throws on failure, so the cleanup below runs only on a runtime that jlink produced.
    runTool(command);
    // The archive for heaps over 32 GB, without compressed pointers: a start
    // with one goes on without sharing.
    std::error_code ignored;
    // Errors are ignored, so a folder or file that is absent is not a failure.
    for (const char* folder : {"lib/server", "bin/server"})
        fs::remove(pathOf(output) / folder / "classes_nocoops.jsa", ignored);
    return list;
}

void copyRuntimeImage(const std::string& image, const std::string& output) {
    if (!fs::is_directory(pathOf(image)))
        throw failureAbout(image, "not a folder: --runtime-image takes a runtime image's folder");
    std::error_code error;
    // Symbolic links are copied as links rather than followed; the error_code overload reports
    // failure instead of throwing, and the failure is rephrased as a packFailure.
    fs::copy(pathOf(image), pathOf(output),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error)
        throw failureAbout(image, "cannot copy it into the bundle: " + error.message());
}

std::string runtimeLibraryFor(const std::string& home, const std::string& target) {
    struct candidate {
        const char* path;     // below the home, with "/"
        const char* written;  // as javapath names it
    };
    const candidate linuxLibrary{"lib/server/libjvm.so", "runtime/lib/server/libjvm.so"};
    const candidate windowsLibraries[] = {
        {"bin/server/jvm.dll", "runtime\\bin\\server\\jvm.dll"},
        {"bin/client/jvm.dll", "runtime\\bin\\client\\jvm.dll"},
    };
    bool windows = isWindowsTarget(target);
    // Only a target starting with "win32" means 32 bits; every other target is taken as 64-bit.
    int bitness = target.rfind("win32", 0) == 0 ? 32 : 64;
    std::string needs = windows ? (bitness == 32 ? "a 32-bit Windows (x86) jvm.dll"
                                                 : "a 64-bit Windows (x86-64) jvm.dll")
                                : "a 64-bit ELF (Linux x86-64) libjvm.so";
    auto kindOf = [&](const char* path) {
        inputFile file((pathOf(home) / fs::path(path).make_preferred()).u8string());
        return identifyLibrary(file.reader());
    };
    auto fits = [&](const libraryKind& kind) {
        return windows ? kind.fileFormat == libraryKind::format::pe && kind.bitness == bitness &&
                             kind.machine != 0xaa64
                       : kind.fileFormat == libraryKind::format::elf && kind.machine == 0x3e &&
                             kind.bitness == 64;
    };
    // For a Windows target the DLLs are tried before libjvm.so, server before client; for any
    // other target libjvm.so goes first, so the target's own library is preferred when an image
    // holds several.
    std::vector<candidate> present;
    for (const candidate& library : windowsLibraries)
        if (fs::exists(pathOf(home) / library.path))
            present.push_back(library);
    if (fs::exists(pathOf(home) / linuxLibrary.path))
        present.insert(windows ? present.end() : present.begin(), linuxLibrary);
    if (present.empty())
        throw failureAbout(home, "no lib/server/libjvm.so, bin/server/jvm.dll or bin/client/jvm.dll: "
                                 "not a Java runtime image");
    // kindOf opens and identifies each candidate in turn, and the first that fits wins.
    for (const candidate& library : present) {
        if (fits(kindOf(library.path)))
            return library.written;
    }
    // When none fits, the refusal describes the first candidate, the one the target would have
    // preferred: a win32 target given an image with only a 64-bit bin/server/jvm.dll is refused
    // naming that file.
    const candidate& found = present.front();
    throw failureAbout((pathOf(home) / fs::path(found.path).make_preferred()).u8string(),
                       std::string(describeLibrary(kindOf(found.path))) + "; the " + target +
                           " target needs " + needs + ": the runtime does not fit the target");
}

}  // namespace pack
