// The pack tool's files: what tools/pack/posix and tools/pack/win32 each
// define, so that main.cpp reads its inputs and writes its output the same
// way on every host. Paths are UTF-8 (the Windows tool runs with UTF-8 as its
// ANSI code page, from its manifest).
#ifndef TOVALIN_TOOLS_PACK_FILES_H
#define TOVALIN_TOOLS_PACK_FILES_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tools/pack/failure.h"
#include "tools/pack/zipfile.h"

namespace pack {

// A UTF-8 path as the standard library's path, which on Windows holds UTF-16.
inline std::filesystem::path pathOf(const std::string& text) {
    return std::filesystem::u8path(text);
}

// The launcher that a tool built for this host uses when neither --target
// nor --launcher is given: the host's own console launcher.
extern const char* const hostTarget;

// `message` about `subject`, a file's path.
packFailure failureAbout(const std::string& subject, const std::string& message);

// A regular file opened for reading; throws a packFailure naming it when it
// cannot be opened, is no regular file, or cannot be read.
class inputFile {
public:
    explicit inputFile(std::string path);
    ~inputFile();
    inputFile(const inputFile&) = delete;
    inputFile& operator=(const inputFile&) = delete;

    const std::string& path() const { return filePath; }
    uint64_t size() const { return fileSize; }
    // The permission bits (0 on Windows, which has none to copy).
    uint32_t mode() const { return fileMode; }

    // Exactly `count` bytes from `offset`.
    byteBuffer read(uint64_t offset, uint64_t count) const;
    // Up to `count` bytes from `offset`: fewer where the file ends.
    byteBuffer readUpTo(uint64_t offset, size_t count) const;
    // readUpTo, for the library's readers.
    rangeReader reader() const;
    // Streams exactly `count` bytes from `offset` to `sink`, a chunk at a time.
    void copyTo(const std::function<void(byteView)>& sink, uint64_t offset, uint64_t count) const;

private:
    void readInto(uint8_t* bytes, uint64_t offset, size_t count) const;

    std::string filePath;
    intptr_t handle;
    uint64_t fileSize = 0;
    uint32_t fileMode = 0;
};

// The whole file `path` names, read to its end rather than by its size (a
// pipe such as <(...) works too); refused once over `limit` bytes, with
// `tooLarge` as the message.
std::string readWholeFile(const std::string& path, size_t limit, const std::string& tooLarge);

// The output, written beside its final name; it replaces the output only once
// fully written (readers see the old file or the whole new one), and is
// removed if that never happens, an interrupted run included.
class temporaryOutput {
public:
    explicit temporaryOutput(const std::string& path);
    ~temporaryOutput();
    temporaryOutput(const temporaryOutput&) = delete;
    temporaryOutput& operator=(const temporaryOutput&) = delete;

    void write(const uint8_t* bytes, size_t count);
    void write(byteView bytes) { write(bytes.data, bytes.size); }
    // Overwrites bytes already written, at `offset`.
    void writeAt(uint64_t offset, const uint8_t* bytes, size_t count);
    // Flushes the file, gives it permission bits `mode` (POSIX) and puts it in
    // place in one step.
    void commit(uint32_t mode);

private:
    std::string target;
    intptr_t handle;
    std::string temporary;
    bool committed = false;
};

// When the file or folder `path` last changed, in whole seconds since 1970;
// throws a packFailure naming it when it cannot be told.
int64_t modifiedSeconds(const std::string& path);

// The permission bits of a new executable: 0777 less the umask (POSIX).
uint32_t newExecutableMode();

// Removes the temporary output when the run is interrupted (Ctrl-C).
void installInterruptCleanup();

// Writes `bytes` to standard output unchanged (no line-end translation).
void writeStandardOutput(const std::string& bytes);

// The last component of `path`: after the last "/" (or "\", on Windows).
std::string fileNameOf(const std::string& path);

}  // namespace pack

#endif
