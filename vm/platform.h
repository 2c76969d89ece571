// What the platform layer supplies to the VM hosting, one header per concern;
// vm/win32 and vm/posix each define all of them, and the build picks one
// directory:
//   runtimelibrary.h    finding and loading the runtime library
//   vmthread.h          the thread that runs the VM, the strings handed to Java
//   associationstore.h  the registry (or desktop) side of the file associations
//   regularfile.h       reading a file that must be a regular one
//   cachefiles.h        the startup cache's files, locks and processes
#ifndef TOVALIN_VM_PLATFORM_H
#define TOVALIN_VM_PLATFORM_H

#include "vm/associationstore.h"
#include "vm/cachefiles.h"
#include "vm/regularfile.h"
#include "vm/runtimelibrary.h"
#include "vm/vmthread.h"

#endif
