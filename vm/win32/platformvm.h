// The VM runner of this platform, found through the build's include path
// (vm/win32), as jni_md.h is: the entry point names no platform directory.
#ifndef TOVALIN_VM_PLATFORMVM_H
#define TOVALIN_VM_PLATFORMVM_H

#include "vm/win32/runtime.h"

using platformVm = jniVmWin32;

#endif
