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

// A regular file opened for reading without waiting: a FIFO, a device or a
// folder in its place (a FIFO would block its reader for ever, a device
// never end) is not opened at all. Closed when it goes out of scope.
class regularFile {
public:
    explicit regularFile(const char* path);
    ~regularFile();
    regularFile(const regularFile&) = delete;
    regularFile& operator=(const regularFile&) = delete;

    bool isOpen() const { return handle != -1; }
    // The size when it was opened.
    int64_t size() const { return length; }
    // Reads up to `count` bytes from `offset` into `buffer`; how many arrived.
    int64_t read(int64_t offset, char* buffer, int64_t count) const;

private:
    intptr_t handle = -1;
    int64_t length = 0;
};

// Whether `path` names a regular file (links followed), found without
// opening it.
bool isRegularFile(const char* path);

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
// Whether the cache may keep its files in `folder`, which exists: on POSIX a
// folder of the user's own that nobody else can write (as the rules for
// $XDG_RUNTIME_DIR and OpenSSH's checks ask), on Windows one within the
// user's profile. When not, `why` tells why.
bool folderIsPrivate(const char* folder, const char** why);
// The bytes the user may still write on the file system of `folder`; -1
// when that cannot be told.
int64_t freeSpace(const char* folder);
// Takes away every access but the owner's from a file the VM wrote, whose
// mode followed the umask.
void keepToOwner(const char* path);
// Creates `path`, which must not exist yet, empty and for the user alone,
// and holds a lock on it until releaseHeldFile or the end of the process
// (however it ends); -1 when it cannot. What this process still holds,
// others see held (fileIsHeld).
intptr_t createHeldFile(const char* path);
bool writeHeldFile(intptr_t file, const char* bytes, size_t length);
void releaseHeldFile(intptr_t file);
// Takes `name` out of this process's environment.
void clearEnvironmentValue(const char* name);
// Whether a process holds the lock of `path`, a file createHeldFile made.
bool fileIsHeld(const char* path);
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
// Starts `arguments` (the program first) in the background, in the folder
// `directory`, its standard streams on the null device, without waiting;
// `id` receives its process id. On POSIX the new process holds the lock of
// `heldJob` (from createHeldFile) for as long as it runs.
bool startInBackground(const stringArray& arguments, const char* directory, intptr_t heldJob,
                       unsigned long* id);
// Whether the process `id` that startInBackground started for the job file
// `job` still runs: the job's lock is still held (POSIX), the process has not
// ended and is no later one under the same id (Windows).
bool backgroundRunning(const char* job, unsigned long id);

#endif
