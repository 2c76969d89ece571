/*
 * Delivers each argument meant for the Java program, as "open " plus its absolute path, to a
 * listener on the local socket port, one TCP connection per message, all within one socket
 * session. sendCommand resolves the host, opens, connects, sends and closes, tracing each failure.
 * forwardOpenRequests stops at the first failed delivery and clears shellMode, so the caller
 * starts the VM itself.
 */
#include "launcher/forward.h"

#include <cstring>
#include <memory>

#include "base/platform.h"
#include "launcher/launcher.h"
#include "launcher/platform.h"

namespace {

// Starts the socket layer for the lifetime of one hand-over.
class socketSession {
public:
    // startSockets on construction and stopSockets on destruction pair up on every return of
    // forwardOpenRequests, the early one included; copying is deleted so the stop runs once.
    socketSession() { startSockets(); }
    ~socketSession() { stopSockets(); }
    socketSession(const socketSession&) = delete;
    socketSession& operator=(const socketSession&) = delete;
};

}  // namespace

bool sendCommand(const char* host, int port, const char* message) {
    trace("sendCommand %s\n", message);
    uint32_t address = 0;
    if (!lookupHost(host, &address))
        return false;
    socketHandle socket = openStreamSocket();
    if (socket == invalidSocket) {
        traceErr("Can't create socket\n");
        return false;
    }
    // A refused connection shows when the send fails.
    connectSocket(socket, address, static_cast<uint16_t>(port & 0xffff));
    if (!sendBytes(socket, message, std::strlen(message))) {
        traceErr("Can't send message\n");
        closeSocket(socket);
        return false;
    }
    // A failed close counts as a failed delivery even after every byte was sent.
    if (!closeSocket(socket)) {
        traceErr("Error on closing socket\n");
        return false;
    }
    return true;
}

void forwardOpenRequests(launchSettings& settings) {
    socketSession sockets;
    std::unique_ptr<stringArray> arguments(settings.copyAppParams());
    for (int i = 0; i < arguments->count(); i++) {
        // A null base makes resolvePath yield the absolute path that the "open" message carries.
        ownedString path(resolvePath(nullptr, (*arguments)[i]));
        ownedString message(concatStrings("open ", path.get()));
        if (!sendCommand("127.0.0.1", settings.getSocketPort(), message.get())) {
            // Zero shellMode makes runLauncher run the VM; requests already delivered stay
            // delivered.
            launcherState.shellMode = 0;
            return;
        }
    }
}
