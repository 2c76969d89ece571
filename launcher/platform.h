// What the platform layer supplies to the launch sequence. launcher/win32 and
// launcher/posix each define all of these; the build picks one directory.
// Each platform's entry point (entry/posix, entry/win32) builds argv and
// calls launcherMain with the VM layer's runJavaVm.
#ifndef TOVALIN_LAUNCHER_PLATFORM_H
#define TOVALIN_LAUNCHER_PLATFORM_H

#include <cstddef>
#include <cstdint>

#include "base/strings.h"

class launchSettings;

// Shows a launch failure. Windows: a message box when "+GUI" was given or
// there is no console, otherwise standard output. POSIX: standard error.
void reportFailure(const char* message);

// Starts a new instance of the executable with the same arguments and ends
// this process with status 0; returns false when no process could be started.
bool relaunchSelf();

// Runs the executable again with the same arguments and `variable` set to
// "1" in its environment, and ends this process with its status (POSIX: the
// executable replaces this process's program). Returns false when it cannot.
bool runSelfAgain(const char* variable);

// Appends a copy of each variable name of the process environment, in block
// order, skipping entries whose name is empty (they begin with "=").
void listEnvironmentNames(stringArray& names);
// Creates a new temporary file holding `text` and returns its full path.
char* writeTempFile(const char* text);
// How the Java VM will decode this process's environment: as UTF-8 (true), or
// byte by byte in a single-byte code page (false).
bool environmentIsUtf8();
// A name or value of this process's environment as a fresh NUL-terminated
// UTF-16 string, where the VM reads the environment as UTF-16 (Windows: the
// ANSI code page's bytes decoded, whichever code page that is); null where
// the VM decodes the bytes as environmentIsUtf8 tells.
char16_t* environmentTextAsUtf16(const char* text);

// The socket operations of the open-request hand-over.
using socketHandle = intptr_t;
constexpr socketHandle invalidSocket = -1;
void startSockets();
void stopSockets();
// The IPv4 address of `host` in network byte order; false when it has none.
bool lookupHost(const char* host, uint32_t* address);
socketHandle openStreamSocket();
// Connects to an IPv4 address (network byte order) and port (host order). The
// outcome shows in the following send.
void connectSocket(socketHandle socket, uint32_t address, uint16_t port);
// Sends all `length` bytes; false when the connection reports an error.
bool sendBytes(socketHandle socket, const char* bytes, size_t length);
bool closeSocket(socketHandle socket);

#endif
