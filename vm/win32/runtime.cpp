#include "vm/win32/runtime.h"

#include <windows.h>

#include "base/messages.h"
#include "base/platform.h"
#include "base/win32/registry.h"
#include "launcher/launcher.h"

char* runtimeMissingMessage() {
    return dupString(coreMessages()[coreMsg::runtimeMissing]);
}

char* findRegistryRuntime() {
    ownedString runtime;
    try {
        registryKey software(openRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE"));
        registryKey javaSoft(openRegistryKey(software.get(), "JavaSoft"));
        registryKey environment(openRegistryKey(javaSoft.get(), "Java Runtime Environment"));
        ownedString version(queryRegistryString(environment.get(), "CurrentVersion"));
        registryKey versionKey(openRegistryKey(environment.get(), version.get()));
        runtime.reset(queryRegistryString(versionKey.get(), "RuntimeLib"));
    } catch (char* message) {
        delete[] message;
        throw runtimeMissingMessage();
    }
    if (launcherState.debugMode)
        printOut(platformMessages()[platformMsg::registryReportsVm], runtime.get());
    return runtime.release();
}

createJavaVmFunction jniVmWin32::loadRuntime(const char* configuredPath) {
    ownedString found;
    const char* path = configuredPath;
    if (path == nullptr) {
        found.reset(findRegistryRuntime());
        path = found.get();
    }
    // The library stays loaded until the process ends.
    HMODULE library = LoadLibraryA(path);
    if (library == nullptr)
        throwFormatted(platformMessages()[platformMsg::cannotLoadLibrary], path);
    FARPROC entry = GetProcAddress(library, "JNI_CreateJavaVM");
    if (entry == nullptr)
        throwFormatted(platformMessages()[platformMsg::noInvocationApi], path);
    return reinterpret_cast<createJavaVmFunction>(reinterpret_cast<void*>(entry));
}
