// The launch settings: everything the command line and the directives decide
// about one launch, and the bookkeeping of the run. A plain record: the VM
// layer reads it and writes the exit status back.
//
// Every char* handed to a setter or add* operation must be a fresh heap string:
// the settings own it from the call on. addTempFile copies its argument.
#ifndef TOVALIN_LAUNCHER_SETTINGS_H
#define TOVALIN_LAUNCHER_SETTINGS_H

#include "base/strings.h"

class launchSettings {
public:
    launchSettings() = default;
    // Deletes the files named in tempFiles, then frees everything.
    ~launchSettings();
    launchSettings(const launchSettings&) = delete;
    launchSettings& operator=(const launchSettings&) = delete;

    void setJavaPath(char* path);
    void setMainClass(char* name);
    // The jar whose manifest gives the main class when no "mainclass"
    // directive does: the packed executable itself.
    void setMainJar(char* path);
    void addClassPath(char* entry);
    void addBootPath(char* entry);
    void addSkipPath(char* entry);
    void addVmParam(char* option);
    void addAppParam(char* argument);
    void clearAppParams();
    // A new heap array with a copy of each application argument; the caller
    // owns it.
    stringArray* copyAppParams() const;
    // Moves every "-J-" argument, without its "-J", to the VM options.
    void promoteVmParams();
    void addTempFile(const char* name);

    // Bounds on the feature version of a runtime that is looked for (not
    // one named by "javapath"); 0 is no bound.
    void setMinVersion(int version) { minVersion = version; }
    void setMaxVersion(int version) { maxVersion = version; }
    int getMinVersion() const { return minVersion; }
    int getMaxVersion() const { return maxVersion; }

    // Whether the VM keeps its loaded classes in an archive between starts.
    void setStartupCache(bool on) { startupCacheOn = on; }
    bool getStartupCache() const { return startupCacheOn; }

    void setRestartCode(int code) { restartCode = code; }
    void setSocketPort(int port) { socketPort = port; }
    int getSocketPort() const { return socketPort; }
    void setExitCode(int code) { exitCode = code; }
    int getExitCode() const { return exitCode; }
    int getRestartCode() const { return restartCode; }
    // True when the Java program ended with the non-zero restart code.
    bool needsRestart() const { return exitCode == restartCode && exitCode != 0; }

    // The entries joined with listSeparator, as a fresh heap string.
    static char* joinPathList(const stringArray& list);

    const char* getJavaPath() const { return javaPath; }
    const char* getMainClass() const { return mainClass; }
    const char* getMainJar() const { return mainJar; }
    const stringArray& getClassPath() const { return classPath; }
    const stringArray& getBootPath() const { return bootPath; }
    const stringArray& getSkipPath() const { return skipPath; }
    const stringArray& getVmParams() const { return vmParams; }
    const stringArray& getAppParams() const { return appParams; }
    const stringArray& getTempFiles() const { return tempFiles; }

private:
    int exitCode = 0;
    int restartCode = 0;
    int socketPort = 0;
    int minVersion = 0;
    int maxVersion = 0;
    bool startupCacheOn = false;
    stringArray tempFiles;
    char* javaPath = nullptr;
    char* mainClass = nullptr;
    char* mainJar = nullptr;
    stringArray classPath;
    stringArray bootPath;
    stringArray skipPath;
    stringArray vmParams;
    stringArray appParams;
};

#endif
