// Finding the Java runtime library on Windows: the "javapath" directive, or
// the registry's current Java Runtime Environment.
#ifndef TOVALIN_VM_WIN32_RUNTIME_H
#define TOVALIN_VM_WIN32_RUNTIME_H

#include "vm/jnivm.h"

class jniVmWin32 : public jniVm {
public:
    loadedRuntime loadRuntime(const char* configuredPath) override;
};

// The "RuntimeLib" path of the current Java Runtime Environment as a fresh
// string; throws the runtime-missing message when any step of the lookup fails.
char* findRegistryRuntime();
char* runtimeMissingMessage();

#endif
