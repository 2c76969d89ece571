// What the platform layer supplies to the VM hosting: finding and loading
// the runtime library, the thread that runs the VM, the strings handed to
// Java, the registry (or desktop) side of the file associations and the
// startup cache's files. vm/win32 and vm/posix each define these.
#ifndef TOVALIN_VM_PLATFORM_H
#define TOVALIN_VM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <memory>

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

// The association arguments, as byte strings. contentType may be null; the
// natives never pass a null extension, icon or executable.
struct associationRequest {
    const char* contentType;
    const char* extension;  // dotted
    const char* progId;
    const char* iconText;  // the icon, with the executable in front of ",n"
    const char* command;   // the executable followed by " +SHELL \"%1\""
    const char* executable;
};

// True when the association is stored exactly as writeAssociation stores it.
// Both throw a message when the store cannot be read or written; the
// portable caller turns it into a debug line and a negative result.
bool verifyAssociation(const associationRequest& request);
void writeAssociation(const associationRequest& request);

// The files of the startup cache. Each call answers for itself and throws
// nothing but std::bad_alloc: a cache that cannot be kept means a start
// without it, never a failed one.

// What the cache needs to know of a file: whether it is there, whether it is
// a folder, its size and when it last changed (nanoseconds since 1970).
struct fileStamp {
    bool exists = false;
    bool directory = false;
    int64_t size = 0;
    int64_t modified = 0;
};
fileStamp stampOf(const char* path);
// Creates `path`, which must not exist yet, holding `length` bytes.
bool writeNewFile(const char* path, const char* bytes, size_t length);
// Renames `from` to `to` in one step, replacing a file named `to`.
bool replaceFile(const char* from, const char* to);
// Marks the file as changed now, so that its age tells when it was last used.
void touchFile(const char* path);
// The current time, in the unit of fileStamp::modified.
int64_t currentTime();
unsigned long currentProcessId();
// False once the process has ended (or never was).
bool processRunning(unsigned long id);
// Starts `arguments` (the program first) in the background, its standard
// streams on the null device, without waiting; `id` receives its process id.
bool startInBackground(const stringArray& arguments, unsigned long* id);

#endif
