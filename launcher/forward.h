// Open-request forwarding: with "+SHELL", each argument for the Java program is
// handed, as a file to open, to an instance that already runs and listens on
// the "socket" port, instead of starting a second VM.
#ifndef TOVALIN_LAUNCHER_FORWARD_H
#define TOVALIN_LAUNCHER_FORWARD_H

#include "launcher/settings.h"

// Sends "open <absolute path>" for each application argument, one connection
// each, and stops at the first that fails; clears shellMode then, so that the
// launch goes on normally.
void forwardOpenRequests(launchSettings& settings);

// Delivers `message` (without its NUL) over a new TCP connection to `host` at
// the low 16 bits of `port`; true when it was written and closed without error.
bool sendCommand(const char* host, int port, const char* message);

#endif
