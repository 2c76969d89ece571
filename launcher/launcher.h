// The launch sequence: from the command line to a running Java program or a
// hand-over to the instance that already runs.
#ifndef TOVALIN_LAUNCHER_LAUNCHER_H
#define TOVALIN_LAUNCHER_LAUNCHER_H

#include "launcher/settings.h"
#include "launcher/state.h"

// What runs the VM with the settings: the VM layer's runJavaVm, wired in by
// the entry point.
using vmRunner = void (*)(launchSettings& settings);

// Takes the switches, chooses and processes the directive source, adds the
// executable path property, then hands the arguments over (with "+SHELL") or
// runs the VM. `directivePath` and `executable` are heap strings whose
// ownership passes here. A failure leaves as a thrown failure, or as
// std::bad_alloc when memory runs out.
void runLauncher(launchSettings& settings, vmRunner runVm, char* directivePath, char* executable,
                 int argc, char** argv);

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
// runs the launch with `runVm`, and ends the process with the Java program's
// status, a relaunch, or -2 after a failure; the one catch site of a launch
// failure.
[[noreturn]] void launcherMain(int argc, char** argv, vmRunner runVm);

#endif
