#include "launcher/instance.h"

#include <memory>

#include "base/platform.h"
#include "base/trace.h"
#include "launcher/forward.h"
#include "launcher/settings.h"
#include "launcher/platform.h"
#include "launcher/state.h"

namespace {

// How long a start waits for the instance that holds the lock to listen:
// longer than a VM takes to start and the application to open its socket.
constexpr int waitTenths = 200;

void appendEscaped(stringBuffer& message, const char* text) {
    for (const char* p = text; *p != '\0'; p++) {
        switch (*p) {
        case '%': message.append("%25"); break;
        case '\r': message.append("%0D"); break;
        case '\n': message.append("%0A"); break;
        default: message.appendChar(*p); break;
        }
    }
}

}  // namespace

char* instanceMessage(const char* directory, const stringArray& arguments) {
    stringBuffer message;
    message.append("activate\ndir ");
    appendEscaped(message, directory);
    message.appendChar('\n');
    for (int i = 0; i < arguments.count(); i++) {
        message.append("arg ");
        appendEscaped(message, arguments[i]);
        message.appendChar('\n');
    }
    return message.toString();
}

bool handToRunningInstance(const launchSettings& settings) {
    int port = settings.getSocketPort() & 0xffff;
    ownedString directory(currentDirectory());
    ownedString message(instanceMessage(directory.get(), settings.getAppParams()));
    startSockets();
    struct socketsStop {
        ~socketsStop() { stopSockets(); }
    } stop;
    for (int tenths = 0;; tenths++) {
        // The lock first: a free lock means no instance, whatever still
        // answers on the port (an instance that is relaunching itself).
        if (takeInstanceLock(port)) {
            trace("Single instance: none running on port %d; this start runs\n", port);
            return false;
        }
        if (sendCommand("127.0.0.1", port, message.get())) {
            trace("Single instance: arguments handed to the instance on port %d\n", port);
            return true;
        }
        if (tenths >= waitTenths) {
            trace("Single instance: the instance on port %d does not listen; this start runs\n",
                  port);
            return false;
        }
        pauseBriefly();
    }
}
