#include "vm/runtimelibrary.h"

#include <windows.h>

#include <cstring>

#include "base/messages.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/trace.h"
#include "base/win32/registry.h"
#include "vm/discovery.h"
#include "vm/release.h"

namespace {

// Where a runtime keeps its library, relative to its home.
const char* const libraryNames[] = {
    "bin\\server\\jvm.dll",
    "bin\\client\\jvm.dll",
    "jre\\bin\\server\\jvm.dll",
    "jre\\bin\\client\\jvm.dll",
};
const int libraryNameCount = sizeof libraryNames / sizeof libraryNames[0];

// The keys that runtime installers write: under each, one subkey per
// installed version; below that, `suffix` leads to the value that names the
// runtime's home.
struct installerKey {
    const char* path;
    const char* suffix;  // null: the version key itself
    const char* value;
};

const installerKey installerKeys[] = {
    {"SOFTWARE\\JavaSoft\\JDK", nullptr, "JavaHome"},
    {"SOFTWARE\\JavaSoft\\JRE", nullptr, "JavaHome"},
    {"SOFTWARE\\Eclipse Adoptium\\JDK", "hotspot\\MSI", "Path"},
    {"SOFTWARE\\Eclipse Adoptium\\JRE", "hotspot\\MSI", "Path"},
    {"SOFTWARE\\Microsoft\\JDK", "hotspot\\MSI", "Path"},
    {"SOFTWARE\\Semeru\\JDK", "openj9\\MSI", "Path"},
    {"SOFTWARE\\Semeru\\JRE", "openj9\\MSI", "Path"},
    {"SOFTWARE\\Azul Systems\\Zulu", nullptr, "InstallationPath"},
    {"SOFTWARE\\BellSoft\\Liberica", nullptr, "InstallationPath"},
    {"SOFTWARE\\JavaSoft\\Java Development Kit", nullptr, "JavaHome"},
};


// A string value of a key, or null when it is missing or not a string.
char* registryString(HKEY key, const char* valueName) {
    DWORD type = 0;
    ownedString data(tryRegistryString(key, valueName, &type));
    if (data == nullptr || (type != REG_SZ && type != REG_EXPAND_SZ) || data[0] == '\0')
        return nullptr;
    return data.release();
}

// The key opened for reading, or null when it is not there.
HKEY keyIfPresent(HKEY parent, const char* path) {
    HKEY key = nullptr;
    if (LATE(advapi32, RegOpenKeyExA)(parent, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

// Every version key of every installer key, under HKLM and then HKCU.
void addInstalledRuntimes(candidateList& candidates) {
    const struct {
        HKEY key;
        const char* name;
    } roots[] = {{HKEY_LOCAL_MACHINE, "HKLM"}, {HKEY_CURRENT_USER, "HKCU"}};
    for (const auto& root : roots) {
        for (const installerKey& installer : installerKeys) {
            registryKey versions(keyIfPresent(root.key, installer.path));
            if (versions.get() == nullptr)
                continue;
            char version[256];
            for (DWORD index = 0;; index++) {
                DWORD length = sizeof version;
                LONG found = LATE(advapi32, RegEnumKeyExA)(versions.get(), index, version, &length,
                                                           nullptr, nullptr, nullptr, nullptr);
                if (found == ERROR_MORE_DATA)
                    continue;  // a name too long to be a version
                if (found != ERROR_SUCCESS)
                    break;
                ownedString subkey(installer.suffix != nullptr
                                       ? formatString("%s\\%s", version, installer.suffix)
                                       : dupString(version));
                registryKey runtime(keyIfPresent(versions.get(), subkey.get()));
                if (runtime.get() == nullptr)
                    continue;
                ownedString home(registryString(runtime.get(), installer.value));
                if (home == nullptr)
                    continue;
                ownedString source(formatString("%s\\%s\\%s", root.name, installer.path,
                                                subkey.get()));
                candidates.add(source.release(), home.release(), false);
            }
        }
    }
}

// The home of the java.exe found on PATH: the folder above its bin. A link
// (Oracle's javapath folder holds links to the installed java.exe) counts
// for where it leads.
char* homeOfJavaOnPath() {
    ownedString searchPath(getEnvironmentValue("PATH"));
    return searchPathFor(pathStyle::windows, searchPath.get(), "java.exe", [](const char* java) -> char* {
        HANDLE file = CreateFileA(java, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return nullptr;
        char target[MAX_PATH * 4];
        DWORD length = GetFinalPathNameByHandleA(file, target, sizeof target, 0);
        CloseHandle(file);
        const char* path = java;
        if (length > 0 && length < sizeof target) {
            // \\?\C:\... or \\?\UNC\server\share\...
            path = target;
            if (std::strncmp(target, "\\\\?\\UNC\\", 8) == 0) {
                target[6] = '\\';
                path = target + 6;
            } else if (std::strncmp(target, "\\\\?\\", 4) == 0) {
                path = target + 4;
            }
        }
        return joinPath(pathStyle::windows, path, "..\\..");
    });
}

// The "RuntimeLib" path of the current Java Runtime Environment as a fresh
// string; null when any step of the lookup fails.
char* findRegistryRuntime() {
    ownedString runtime;
    try {
        registryKey software(openRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE"));
        registryKey javaSoft(openRegistryKey(software.get(), "JavaSoft"));
        registryKey environment(openRegistryKey(javaSoft.get(), "Java Runtime Environment"));
        ownedString version(queryRegistryString(environment.get(), "CurrentVersion"));
        registryKey versionKey(openRegistryKey(environment.get(), version.get()));
        runtime.reset(queryRegistryString(versionKey.get(), "RuntimeLib"));
    } catch (const failure&) {
        // Any step that fails means no current version: discovery goes on.
        return nullptr;
    }
    trace(platformMessages()[platformMsg::registryReportsVm], runtime.get());
    return runtime.release();
}

}  // namespace

void keepCurrentDirectoryOutOfLibrarySearch() {
    SetDllDirectoryA("");
}

char* findRuntimeLibrary(const versionBounds& bounds) {
    ownedString library(findRegistryRuntime());
    if (library != nullptr && bounds.any()) {
        char* release = nullptr;
        int version = runtimeFeatureVersion(pathStyle::windows, library.get(), &release);
        ownedString releasePath(release);
        if (version == 0 || !bounds.admit(version)) {
            trace("Java runtime from the registry's current version: %s: %s\n",
                  library.get(), version == 0 ? "version unknown" : "outside minversion/maxversion");
            library.reset();
        }
    }
    if (library == nullptr) {
        const runtimeLayout layout{pathStyle::windows, libraryNames, libraryNameCount,
                                   addInstalledRuntimes};
        library.reset(discoverRuntime(layout, homeOfJavaOnPath(), bounds));
    }
    return library.release();
}

loadedRuntime loadRuntimeLibrary(char* libraryPath) {
    loadedRuntime runtime;
    runtime.libraryPath.reset(libraryPath);
    const char* path = runtime.libraryPath.get();
    // The runtime's own DLLs (the C runtime of Java 9 and later, for one) lie
    // in its home's bin folder, as java.exe's neighbours: search there for
    // them, in the place that the current directory had.
    ownedString home(runtimeHomeOf(pathStyle::windows, path));
    if (home != nullptr) {
        ownedString bin(joinPath(pathStyle::windows, home.get(), "bin"));
        SetDllDirectoryA(bin.get());
    }
    // The library stays loaded until the process ends.
    HMODULE library = LoadLibraryA(path);
    if (library == nullptr)
        throwFormatted(platformMessages()[platformMsg::cannotLoadLibrary], path);
    FARPROC entry = GetProcAddress(library, "JNI_CreateJavaVM");
    if (entry == nullptr)
        throwFormatted(platformMessages()[platformMsg::noInvocationApi], path);
    runtime.createJavaVm = reinterpret_cast<createJavaVmFunction>(reinterpret_cast<void*>(entry));
    runtime.defaultArguments = reinterpret_cast<defaultArgumentsFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "JNI_GetDefaultJavaVMInitArgs")));
    return runtime;
}
