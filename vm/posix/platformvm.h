// The VM runner of this platform, found through the build's include path
// (vm/posix), as jni_md.h is: the entry point names no platform directory.
#ifndef TOVALIN_VM_PLATFORMVM_H
#define TOVALIN_VM_PLATFORMVM_H

#include "vm/posix/runtime.h"

using platformVm = jniVmPosix;

#endif
