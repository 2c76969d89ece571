// What a platform supplies to read a file that must be a regular one (a
// runtime's release file, a cache file); vm/win32 and vm/posix each define it
// (regularfile.cpp).
#ifndef TOVALIN_VM_REGULARFILE_H
#define TOVALIN_VM_REGULARFILE_H

#include <cstdint>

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

#endif
