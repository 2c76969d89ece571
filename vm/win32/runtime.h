// Finding the Java runtime library on Windows: the "javapath" directive, the
// registry's current Java Runtime Environment, or the runtimes that the
// machine has (JAVA_HOME, PATH, every vendor's installer keys).
#ifndef TOVALIN_VM_WIN32_RUNTIME_H
#define TOVALIN_VM_WIN32_RUNTIME_H

#include "vm/discovery.h"
#include "vm/jnivm.h"

class jniVmWin32 : public jniVm {
public:
    loadedRuntime loadRuntime(const char* configuredPath) override;
};

// The "RuntimeLib" path of the current Java Runtime Environment as a fresh
// string; null when any step of the lookup fails.
char* findRegistryRuntime();

// Takes the current directory out of the DLL search path, so that no DLL is
// ever loaded from the folder the user happens to be in.
void keepCurrentDirectoryOutOfDllSearch();

#endif
