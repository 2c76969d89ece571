// One running instance ("singleinstance" with "socket PORT"): a start that
// finds the application running hands it its arguments over the socket and
// ends, so that a second click brings the first window forward instead of a
// second VM. A lock per port, held from before the VM is created until the
// process ends, makes two starts at the same moment end with one instance.
#ifndef TOVALIN_LAUNCHER_INSTANCE_H
#define TOVALIN_LAUNCHER_INSTANCE_H

#include "launcher/settings.h"

// True when the arguments went to the running instance (the start then ends
// with 0); false when this start holds the lock and should run, or when the
// instance holding it never listened within the wait.
bool handToRunningInstance(const launchSettings& settings);

// The message for the running instance, one line each, "\n"-terminated:
// "activate", "dir <current directory>", then "arg <argument>" per argument
// for main, in which "%", CR and LF are written as "%25", "%0D" and "%0A".
char* instanceMessage(const char* currentDirectory, const stringArray& arguments);

// The platform part: takes the lock of `port` for this user without waiting
// (false when another process holds it); the lock lasts until the process
// ends or releaseInstanceLock. pauseBriefly waits a tenth of a second.
bool takeInstanceLock(int port);
void releaseInstanceLock();
void pauseBriefly();

#endif
