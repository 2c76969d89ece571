// What the platform layer supplies to the foundation: the path style and the
// current directory, files, directory listing, environment, output and the
// user's language. base/win32 and base/posix each define all of these; the
// build picks one directory. (readableFile's readRange and readAll are written
// once, over its readInto, in base/files.cpp.)
#ifndef TOVALIN_BASE_PLATFORM_H
#define TOVALIN_BASE_PLATFORM_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "base/paths.h"
#include "base/strings.h"

// The user's primary language as a Windows primary language id (0x0c French,
// 0x09 English, ...). Called once during static initialisation.
uint16_t readUserLanguageId();
// Returns the catalogue block in the encoding that this platform's output and
// file names use. Called once per catalogue; the result lives until exit.
const char* const* localizeBlock(const char* const* block, int slotCount);

// The path rules of this platform.
pathStyle nativePathStyle();
// The process's current directory as a fresh heap string, whatever its length.
char* currentDirectory();
// joinPath with this platform's rules; with a null base the current
// directory is the base. (Portable, in base/nativepaths.cpp.)
char* resolvePath(const char* base, const char* path);

// Which file a name leads to, once links are followed: the volume and the
// file's number on it, so that two names of one file (a link, another
// spelling, a hard link) compare equal. Read from a file already open.
struct fileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    bool known = false;

    bool sameFileAs(const fileIdentity& other) const {
        return known && other.known && volume == other.volume && file == other.file;
    }
};

// A file opened for reading, closed when it goes out of scope, so that its
// size and several ranges of it cost one open. Sizes and offsets are 64-bit,
// so files of 2 GiB and more are measured and read correctly.
class readableFile {
public:
    // Throws "Unable to open '%s'" when `path` cannot be opened as a file (a
    // directory cannot). `path` must outlive the object.
    explicit readableFile(const char* path);
    ~readableFile();
    readableFile(const readableFile&) = delete;
    readableFile& operator=(const readableFile&) = delete;

    // The size when the file was opened; 0 when it cannot be told.
    int64_t size() const { return length; }
    // Unknown (equal to nothing) when the platform cannot tell it.
    fileIdentity identity() const;
    // Reads up to `count` bytes from `offset`; the result holds the bytes read
    // followed by a NUL. A range past the end of the file gives what is
    // there. Throws "Unable to open '%s'" when the range cannot be held in
    // memory.
    char* readRange(int64_t offset, int64_t count, int64_t* bytesRead = nullptr) const;
    // The whole file followed by a NUL, read to its end rather than to the
    // size reported: a pipe or a device reports none, and a file may grow.
    char* readAll(int64_t* bytesRead = nullptr) const;

private:
    // Reads into `buffer` from `offset` until `count` bytes are in or the
    // file has no more; returns how many arrived. A pipe has no offsets: it
    // is read on from where the last read stopped.
    int64_t readInto(int64_t offset, char* buffer, int64_t count) const;

    const char* path;
    intptr_t handle;
    int64_t length;
    fileIdentity known;  // filled on opening where that costs nothing more
};

// Which entries a directory listing keeps: "addjars" takes a directory named
// like a jar (an unpacked one), "includedir" only files it can read.
enum class listedEntries { filesAndDirectories, filesOnly };

// Appends to `list` the full path of each entry of `directory` whose name ends
// in "." followed by `extension` (letter case ignored), sorted by name so that
// every file system gives the same order: on POSIX by the bytes of the names,
// on Windows by their UTF-16 units upper-cased, as NTFS orders them. A missing
// directory lists nothing.
void listFilesWithExtension(stringArray& list, const char* directory, const char* extension,
                            listedEntries entries);

// A fresh copy of the variable's value, or null when it is unset or empty.
char* getEnvironmentValue(const char* name);
bool deleteFile(const char* path);
// Creates one folder, private to the user on POSIX; true when a folder of
// that name is there afterwards. Otherwise `error`, when given, receives -1
// when something else has the name, else the system's error number (errno,
// or GetLastError on Windows).
bool makeFolder(const char* path, int* error = nullptr);

// vsnprintf with this platform's C library: the length the whole text needs
// (then `buffer` holds it when that is under `size`), or -1 when the text did
// not fit and the library does not tell how long it is.
int formatInto(char* buffer, size_t size, const char* format, va_list arguments);

// Writes text to standard output or standard error, in the form the console
// (when there is one) displays correctly.
void writeOut(const char* text);
void writeErr(const char* text);

#endif
