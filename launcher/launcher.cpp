/*
 * Drives one launch from main to process exit. launcherMain puts the exit and start-again hooks
 * into launcherState, builds the settings and calls runLauncher. runLauncher reads the "+"
 * switches and picks the directive source: a "+CONFIG" file, the executable's archive comment, or
 * the default path. It then forwards to a shell instance, hands over to a running single instance,
 * or runs the VM. Exit status, relaunch and failures are settled back in launcherMain, which ends
 * the process on every path.
 */
#include "launcher/launcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/failure.h"
#include "base/fpu.h"
#include "base/messages.h"
#include "base/platform.h"
#include "launcher/archive.h"
#include "launcher/directives.h"
#include "launcher/forward.h"
#include "launcher/instance.h"
#include "launcher/pendingtempfiles.h"
#include "launcher/platform.h"

// Runs on the VM's exit path, so the pending files are deleted from the global list first; with
// activeSettings null, that deletion is all it does.
void finishAtVmExit(int status) {
    deletePendingTempFiles();
    launchSettings* settings = launcherState.activeSettings;
    if (settings != nullptr) {
        settings->setExitCode(status);
        // The process ends with the restart code in any case; the new
        // instance is the one instance.
        if (settings->needsRestart()) {
            releaseInstanceLock();
            // relaunchSelf returns only when no process could be started; that is reported here
            // and the VM's exit goes on.
            if (!relaunchSelf())
                reportFailure(coreMessages()[coreMsg::relaunchFailed]);
        }
    }
}

void startAgainAfterVmFailure(const char* variable) {
    // POSIX runSelfAgain replaces the program, so no cleanup after this call would run.
    deletePendingTempFiles();
    runSelfAgain(variable);
}

void reportOutOfMemory() {
    // Showing the text may itself need memory; the status tells in any case.
    try {
        reportFailure(coreMessages()[coreMsg::outOfMemory]);
    } catch (...) {
    }
}

void runLauncher(launchSettings& settings, vmRunner runVm, char* directivePath, char* executable,
                 int argc, char** argv) {
    // These two own the passed strings; each directiveSource and settings call gets its own
    // dupString copy.
    ownedString configPath(directivePath);
    ownedString executableCopy(executable);
    std::unique_ptr<directiveSource> source;

    launcherState.guiMode = 0;
    setTracing(false);
    launcherState.shellMode = 0;
    // Switches may stand anywhere; every other argument goes to the Java program in order, so "a
    // +DEBUG b" gives parameters a and b with tracing on.
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "+GUI") == 0) {
            launcherState.guiMode = 1;
        } else if (std::strcmp(argument, "+SHELL") == 0) {
            launcherState.shellMode = 1;
        } else if (std::strcmp(argument, "+DEBUG") == 0) {
            setTracing(true);
        } else if (std::strcmp(argument, "+CONFIG") == 0) {
            // "+CONFIG" as the last argument has no path and fails the launch.
            if (i == argc - 1)
                throwMessage(coreMessages()[coreMsg::configNeedsPath]);
            configPath.reset(resolvePath(nullptr, argv[++i]));
            // The file is read now, so every named file must be readable even
            // when a later "+CONFIG" replaces it.
            source.reset();
            source.reset(new directiveSource(dupString(configPath.get()), settings));
        } else {
            settings.addAppParam(dupString(argument));
        }
    }

    // Without "+CONFIG", an archive comment in the executable makes it the directive source and
    // the jar; otherwise the default path from launcherMain is read.
    if (source == nullptr) {
        int commentLength = 0;
        char* comment = findArchiveComment(executableCopy.get(), &commentLength);
        if (comment != nullptr) {
            source.reset(new directiveSource(dupString(executableCopy.get()), settings, comment));
            // The executable carries the application: first on the class path,
            // and its manifest names the main class unless a directive does.
            settings.addClassPath(dupString(executableCopy.get()));
            settings.setPackedJar(dupString(executableCopy.get()));
            settings.setMainJar(dupString(executableCopy.get()));
        } else {
            source.reset(new directiveSource(dupString(configPath.get()), settings));
        }
    }

    source->processDirectives();
    // exePath was set by launcherMain before runLauncher was called.
    settings.addVmParam(concatStrings("-Dtovalin.executable.path=", launcherState.exePath));

    if (launcherState.shellMode)
        forwardOpenRequests(settings);
    // Only with a nonzero port and a shellMode that is off, including one cleared by a failed
    // forward; a true result ends the launch without a VM.
    if (!launcherState.shellMode && settings.getSingleInstance() &&
        settings.getSocketPort() != 0 && handToRunningInstance(settings))
        return;
    if (!launcherState.shellMode) {
        settings.promoteVmParams();
        runVm(settings);
    }
}

void launcherMain(int argc, char** argv, vmRunner runVm) {
    launcherState.argc = argc;
    launcherState.argv = argv;
    // The hooks are in place before anything can fail, so the VM layer finds them whenever it
    // calls back.
    launcherState.atVmExit = finishAtVmExit;
    launcherState.startAgain = startAgainAfterVmFailure;
    int code = 0;
    bool restart = false;
    try {
        char* configPath = defaultConfigPath(argv[0]);
        ownedString ownedConfigPath(configPath);
        launcherState.exePath = resolvePath(nullptr, argv[0]);
        {
            launchSettings settings;
            setFloatingPointControl();
            // release passes ownership to runLauncher, so the path is not freed twice.
            runLauncher(settings, runVm, ownedConfigPath.release(), dupString(argv[0]), argc, argv);
            code = settings.getExitCode();
            restart = settings.needsRestart();
        }
        if (restart) {
            releaseInstanceLock();
            if (!relaunchSelf())
                throwMessage(coreMessages()[coreMsg::relaunchFailed]);
        }
    } catch (const failure& refused) {
        reportFailure(refused.text());
        // -2 marks a launch failure; std::exit does not unwind, so the catch has already run the
        // destructors.
        std::exit(-2);
    } catch (const std::bad_alloc&) {
        reportOutOfMemory();
        std::exit(-2);
    }
    // A successful relaunch has already ended the process before this point.
    std::exit(code);
}
