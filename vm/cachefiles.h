// What a platform supplies to the startup cache: its files, their locks and
// the processes that write them; vm/win32 and vm/posix each define it
// (cachefiles.cpp).
#ifndef TOVALIN_VM_CACHEFILES_H
#define TOVALIN_VM_CACHEFILES_H

#include <cstddef>
#include <cstdint>

#include "base/strings.h"

// The files of the startup cache. Each call answers for itself and throws
// nothing but std::bad_alloc: a cache that cannot be kept means a start
// without it, never a failed one.

// What the cache needs to know of a file: whether it is there, whether it is
// a folder, its size and when it last changed (nanoseconds since 1970).
// `identity`, where the platform can tell it, changes whenever the file's
// contents could have changed through the file system (POSIX: its device,
// inode and status change time, which no user can set back); empty where it
// cannot.
struct fileStamp {
    bool exists = false;
    bool directory = false;
    int64_t size = 0;
    int64_t modified = 0;
    ownedString identity;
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
