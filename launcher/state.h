// The launch state that the launch sequence shares with the VM hosting: the
// settings (launchSettings) and the process-wide record of the launch.
#ifndef TOVALIN_LAUNCHER_STATE_H
#define TOVALIN_LAUNCHER_STATE_H

#include "launcher/settings.h"

// Process-wide record of the launch. Everything but exitStatus is written on
// the main thread before any VM exists.
struct launcherStateRecord {
    int argc = 0;
    char** argv = nullptr;  // argv[0] is the executable's full path
    char* exePath = nullptr;
    int guiMode = 0;
    int shellMode = 0;
    int exitStatus = 0;  // written by the VM exit hook only
    launchSettings* activeSettings = nullptr;  // set when the VM is created
    // What the launcher does when the Java program exits the VM, before the
    // process ends with `status`: its clean-up, and the relaunch on the
    // restart code. Set before the VM exists.
    void (*atVmExit)(int status) = nullptr;
    // Runs the launch again in a fresh process, with the environment variable
    // `variable` set, and ends this process with that one's status: a
    // process where creating the VM failed cannot create one again. Returns
    // only when no process could be started.
    void (*startAgain)(const char* variable) = nullptr;
};

extern launcherStateRecord launcherState;

#include "base/trace.h"

#endif
