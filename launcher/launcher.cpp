#include "launcher/launcher.h"

#include <cstring>

#include "base/messages.h"
#include "launcher/archive.h"
#include "launcher/directives.h"
#include "launcher/environment.h"
#include "launcher/forward.h"

void finishAtVmExit(int status) {
    stringArray& pending = pendingTempFiles();
    for (int i = 0; i < pending.count(); i++)
        deleteFile(pending[i]);
    javaVm* settings = launcherState.activeVm;
    if (settings != nullptr) {
        settings->setExitCode(status);
        if (settings->needsRestart())
            relaunchSelf();
    }
}

void startAgainAfterVmFailure(const char* variable) {
    stringArray& pending = pendingTempFiles();
    for (int i = 0; i < pending.count(); i++)
        deleteFile(pending[i]);
    runSelfAgain(variable);
}

void reportOutOfMemory() {
    // Showing the text may itself need memory; the status tells in any case.
    try {
        reportFailure(coreMessages()[coreMsg::outOfMemory]);
    } catch (...) {
    }
}

void runLauncher(javaVm& settings, char* directivePath, char* executable, int argc, char** argv) {
    ownedString configPath(directivePath);
    ownedString executableCopy(executable);
    std::unique_ptr<configFile> source;

    launcherState.guiMode = 0;
    launcherState.debugMode = 0;
    launcherState.shellMode = 0;
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "+GUI") == 0) {
            launcherState.guiMode = 1;
        } else if (std::strcmp(argument, "+SHELL") == 0) {
            launcherState.shellMode = 1;
        } else if (std::strcmp(argument, "+DEBUG") == 0) {
            launcherState.debugMode = 1;
        } else if (std::strcmp(argument, "+CONFIG") == 0) {
            if (i == argc - 1)
                throwMessage(coreMessages()[coreMsg::configNeedsPath]);
            configPath.reset(resolvePath(nullptr, argv[++i]));
            // The file is read now, so every named file must be readable even
            // when a later "+CONFIG" replaces it.
            source.reset();
            source.reset(new configFile(dupString(configPath.get()), settings));
        } else {
            settings.addAppParam(dupString(argument));
        }
    }

    if (source == nullptr) {
        int commentLength = 0;
        char* comment = findArchiveComment(executableCopy.get(), &commentLength);
        if (comment != nullptr) {
            source.reset(new configFile(dupString(executableCopy.get()), settings, comment));
            // The executable carries the application: first on the class path,
            // and its manifest names the main class unless a directive does.
            settings.addClassPath(dupString(executableCopy.get()));
            settings.setMainJar(dupString(executableCopy.get()));
        } else {
            source.reset(new configFile(dupString(configPath.get()), settings));
        }
    }

    source->processDirectives();
    settings.addVmParam(concatStrings("-Dtovalin.executable.path=", launcherState.exePath));

    if (launcherState.shellMode)
        forwardOpenRequests(settings);
    if (!launcherState.shellMode) {
        settings.promoteVmParams();
        settings.run();
    }
}
