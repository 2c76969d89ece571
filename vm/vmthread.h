// What a platform supplies to run the VM: the thread it runs on and the
// strings handed to Java; vm/win32 and vm/posix each define it (vmthread.cpp).
#ifndef TOVALIN_VM_VMTHREAD_H
#define TOVALIN_VM_VMTHREAD_H

#include <cstddef>
#include <memory>

// Runs body(context) on a new thread with a stack of `stackSize` bytes (the
// platform's default for new threads when 0) and waits until it ends. False,
// without running anything, when no such thread can be started.
bool runOnNewThread(size_t stackSize, void (*body)(void*), void* context);

// The UTF-16 form of a launcher string, for platforms whose strings are in a
// code page that the VM's default charset may not match (Windows: the process
// code page, while Java 18 and later decode bytes as UTF-8). Null where the
// VM's default charset is the right reading of the bytes (POSIX): null, and the string
// is then built from its bytes. `length` receives the number of code units.
std::unique_ptr<char16_t[]> toUtf16(const char* text, size_t* length);

#endif
