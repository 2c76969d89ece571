// The instance lock on Windows: a named mutex of the session, owned by this
// process; Windows releases it when the process ends however it ends.
#include <windows.h>

#include "base/messages.h"
#include "base/strings.h"
#include "launcher/instance.h"

namespace {

HANDLE lockMutex = nullptr;

}  // namespace

bool takeInstanceLock(int port) {
    if (lockMutex != nullptr)
        return true;
    ownedString name(formatString("Local\\tovalin-instance-%d", port));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.get());
    if (mutex == nullptr)
        return true;  // no lock to be had: run, as without the directive
    DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return false;
    }
    lockMutex = mutex;
    return true;
}

void releaseInstanceLock() {
    if (lockMutex != nullptr) {
        ReleaseMutex(lockMutex);
        CloseHandle(lockMutex);
        lockMutex = nullptr;
    }
}

void pauseBriefly() {
    Sleep(100);
}
