// What a platform supplies to find and load the Java runtime library (jvm.dll,
// libjvm.so) and reach its JNI entry points; vm/win32 and vm/posix each
// define it (runtimelibrary.cpp).
#ifndef TOVALIN_VM_RUNTIMELIBRARY_H
#define TOVALIN_VM_RUNTIMELIBRARY_H

#include <jni.h>

#include "base/strings.h"

struct versionBounds;

// The runtime library's JNI_CreateJavaVM and JNI_GetDefaultJavaVMInitArgs.
typedef jint(JNICALL* createJavaVmFunction)(JavaVM** vm, void** env, void* arguments);
typedef jint(JNICALL* defaultArgumentsFunction)(void* arguments);

// The runtime library that was loaded: its entry points and its path.
struct loadedRuntime {
    createJavaVmFunction createJavaVm = nullptr;
    defaultArgumentsFunction defaultArguments = nullptr;  // null when not exported
    ownedString libraryPath;
};

// Loads the runtime library `libraryPath` (a fresh string, owned from the
// call on) for the rest of the process; throws a message when it cannot be
// loaded or exports no JNI_CreateJavaVM.
loadedRuntime loadRuntimeLibrary(char* libraryPath);

// Before anything is loaded: takes the current directory out of the search
// for libraries where the platform searches it (Windows' DLL search).
void keepCurrentDirectoryOutOfLibrarySearch();

// The runtime library to load when no "javapath" names one, as a fresh
// string; null when the machine has none that qualifies. Windows: the
// registry's current Java Runtime Environment within the bounds, else what
// discovery chooses (vm/discovery.h) among JAVA_HOME, the java.exe on PATH and
// the installers' registry keys. POSIX: discovery among JAVA_HOME, the java
// on PATH and the runtimes under /usr/lib/jvm.
char* findRuntimeLibrary(const versionBounds& bounds);

#endif
