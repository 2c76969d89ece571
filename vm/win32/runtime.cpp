/*
 * Finds and loads the Java runtime library on Windows for jniVmWin32. loadRuntime uses the
 * configured path, or else asks findRegistryRuntime for the RuntimeLib value of the registry's
 * current Java Runtime Environment version. It then loads that DLL and looks up its JNI invocation
 * entry points. Registry failures, caught as thrown char strings, are replaced by the
 * runtime-missing message.
 */
#include "vm/win32/runtime.h"

#include <windows.h>

#include "base/messages.h"
#include "base/platform.h"
#include "base/win32/registry.h"
#include "launcher/launcher.h"

char* runtimeMissingMessage() {
    // Returns a fresh heap copy, so the message can be thrown and the catcher can free it with
    // delete[].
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
        // The lower-level message is freed and replaced, so every failed registry step reaches the
        // caller as the same runtime-missing text.
        delete[] message;
        throw runtimeMissingMessage();
    }
    if (launcherState.debugMode)
        printOut(platformMessages()[platformMsg::registryReportsVm], runtime.get());
    return runtime.release();
}

loadedRuntime jniVmWin32::loadRuntime(const char* configuredPath) {
    loadedRuntime runtime;
    runtime.libraryPath.reset(configuredPath != nullptr ? dupString(configuredPath)
                                                        : findRegistryRuntime());
    const char* path = runtime.libraryPath.get();
    // The library stays loaded until the process ends.
    HMODULE library = LoadLibraryA(path);
    if (library == nullptr)
        throwFormatted(platformMessages()[platformMsg::cannotLoadLibrary], path);
    FARPROC entry = GetProcAddress(library, "JNI_CreateJavaVM");
    if (entry == nullptr)
        throwFormatted(platformMessages()[platformMsg::noInvocationApi], path);
    runtime.createJavaVm = reinterpret_cast<createJavaVmFunction>(reinterpret_cast<void*>(entry));
    // This pointer is not checked, so it is null when the library does not export the function.
    runtime.defaultArguments = reinterpret_cast<defaultArgumentsFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "JNI_GetDefaultJavaVMInitArgs")));
    return runtime;
}
