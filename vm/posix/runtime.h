// Finding the Java runtime library on POSIX systems: the "javapath"
// directive, JAVA_HOME, the java command found on PATH, or the runtimes
// installed under /usr/lib/jvm.
#ifndef TOVALIN_VM_POSIX_RUNTIME_H
#define TOVALIN_VM_POSIX_RUNTIME_H

#include "vm/discovery.h"
#include "vm/jnivm.h"

class jniVmPosix : public jniVm {
public:
    loadedRuntime loadRuntime(const char* configuredPath) override;
};

#endif
