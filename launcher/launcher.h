// The launch sequence: from the command line to a running Java program or a
// hand-over to the instance that already runs.
#ifndef TOVALIN_LAUNCHER_LAUNCHER_H
#define TOVALIN_LAUNCHER_LAUNCHER_H

#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/fpu.h"
#include "base/platform.h"
#include "launcher/platform.h"
#include "launcher/settings.h"
#include "launcher/state.h"

// Takes the switches, chooses and processes the directive source, adds the
// executable path property, then hands the arguments over (with "+SHELL") or
// runs the VM. `directivePath` and `executable` are heap strings whose
// ownership passes here. A failure leaves as a thrown message (char*), or as
// std::bad_alloc when memory runs out.
void runLauncher(javaVm& settings, char* directivePath, char* executable, int argc, char** argv);

// Shows the out-of-memory message, as far as memory allows.
void reportOutOfMemory();

// What the VM's exit hook asks of the launcher (launcherState.atVmExit):
// deletes the pending temporary files, records the status and relaunches on
// the restart code.
void finishAtVmExit(int status);

// launcherState.startAgain: the temporary files go (the new process writes
// its own), then the platform starts the executable again.
void startAgainAfterVmFailure(const char* variable);

// The part of main that every platform shares: records the command line,
// runs the launch with a settings object of the platform's type, and ends the
// process with the Java program's status, a relaunch, or -2 after a failure.
template <class settingsType>
[[noreturn]] void launcherMain(int argc, char** argv) {
    launcherState.argc = argc;
    launcherState.argv = argv;
    launcherState.atVmExit = finishAtVmExit;
    launcherState.startAgain = startAgainAfterVmFailure;
    int code = 0;
    bool restart = false;
    try {
        char* configPath = defaultConfigPath(argv[0]);
        ownedString ownedConfigPath(configPath);
        launcherState.exePath = resolvePath(nullptr, argv[0]);
        {
            settingsType settings;
            setFloatingPointControl();
            runLauncher(settings, ownedConfigPath.release(), dupString(argv[0]), argc, argv);
            code = settings.getExitCode();
            restart = settings.needsRestart();
        }
        if (restart)
            relaunchSelf();
    } catch (char* message) {
        reportFailure(message);
        delete[] message;
        std::exit(-2);
    } catch (const std::bad_alloc&) {
        reportOutOfMemory();
        std::exit(-2);
    }
    std::exit(code);
}

#endif
