// Finding the Java runtime library on POSIX systems: the "javapath"
// directive, JAVA_HOME, or the java command found on PATH.
#ifndef TOVALIN_VM_POSIX_RUNTIME_H
#define TOVALIN_VM_POSIX_RUNTIME_H

#include "vm/jnivm.h"

class jniVmPosix : public jniVm {
public:
    loadedRuntime loadRuntime(const char* configuredPath) override;
};

// The path of libjvm.so to load, or null when no runtime was found. `source`
// receives a word naming where the path came from.
char* findRuntimeLibrary(const char** source);

#endif
