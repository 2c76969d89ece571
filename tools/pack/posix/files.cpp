/*
 * POSIX side of the pack tool's file access. Inputs are opened once and read at given offsets, and
 * small files are read whole up to a limit. Output goes to a temporary file beside the target,
 * which replaces the target only when commit succeeds. A temporaryOutput copies its temporary path
 * into a fixed buffer and arms it; the signal handler unlinks that path on SIGINT, SIGTERM or
 * SIGHUP, and commit or destruction disarms it. The handler only runs once installInterruptCleanup
 * has been called. Failures are thrown as packFailure values that name the path and give the errno
 * text.
 */
#include "tools/pack/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/posix/descriptors.h"

namespace pack {

const char* const hostTarget = "linux-x64";

namespace {

// A failed system call on `path`, with the reason errno gives.
packFailure systemFailure(const std::string& path, const char* doing) {
    // errno is copied first because building the message strings may call functions that change
    // it.
    int error = errno;
    return failureAbout(path, std::string(doing) + ": " + std::strerror(error));
}

// The temporary output must not outlive an interrupted run either; the
// handler can only use what is async-signal-safe, hence a fixed buffer.
char interruptCleanupPath[PATH_MAX];
// Nonzero only while interruptCleanupPath holds the current temporary's path; sig_atomic_t and
// volatile so the handler reads it whole and fresh.
volatile sig_atomic_t interruptCleanupArmed = 0;

// Restoring the default action and raising the signal again ends the process as that signal would
// have, only after the temporary is gone.
extern "C" void removeTemporaryAndDie(int signalNumber) {
    if (interruptCleanupArmed)
        ::unlink(interruptCleanupPath);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// The replacement files of the outputs, by handle: temporaryOutput keeps an
// intptr_t so that files.h needs no POSIX header.
replacementFile* replacementOf(intptr_t handle) {
    // The handle is the replacementFile pointer released in the constructor, so it stays valid
    // until the destructor deletes it.
    return reinterpret_cast<replacementFile*>(handle);
}

}  // namespace

packFailure failureAbout(const std::string& subject, const std::string& message) {
    // The message becomes a packFailure of its own, nested inside one about the subject.
    return packFailure(subject, packFailure(message));
}

inputFile::inputFile(std::string path)
    : filePath(std::move(path)), handle(::open(filePath.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (handle < 0)
        throw systemFailure(filePath, "cannot open");
    struct stat info {};
    // The failure is built before close so that close cannot overwrite the errno that fstat left.
    if (::fstat(static_cast<int>(handle), &info) != 0) {
        packFailure failure = systemFailure(filePath, "cannot read its size");
        ::close(static_cast<int>(handle));
        throw failure;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(static_cast<int>(handle));
        throw failureAbout(filePath, "not a regular file");
    }
    fileSize = static_cast<uint64_t>(info.st_size);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    fileMode = info.st_mode & 07777;
}

inputFile::~inputFile() {
    ::close(static_cast<int>(handle));
}

void inputFile::readInto(uint8_t* bytes, uint64_t offset, size_t count) const {
    int64_t wanted = static_cast<int64_t>(count);
    if (readAt(static_cast<int>(handle), static_cast<int64_t>(offset), reinterpret_cast<char*>(bytes),
               wanted) == wanted)
        return;
    // A short read with errno set is reported as a read error; a short read without it means the
    // end of the file came early.
    if (errno != 0)
        throw systemFailure(filePath, "cannot read");
    throw failureAbout(filePath, "the file shrank while being read");
}

std::string readWholeFile(const std::string& path, size_t limit, const std::string& tooLarge) {
    fileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        throw systemFailure(path, "cannot open");
    std::string text;
    char buffer[16384];
    // Reads in 16 KiB chunks and retries on EINTR. The limit is checked after each chunk, so a
    // file of exactly `limit` bytes is returned and one byte more throws `tooLarge`.
    for (;;) {
        ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw systemFailure(path, "cannot read");
        }
        if (got == 0)
            return text;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > limit)
            throw failureAbout(path, tooLarge);
    }
}

temporaryOutput::temporaryOutput(const std::string& path) : target(path), handle(0) {
    std::string name = fileNameOf(path);
    // fileNameOf gives the text after the last slash, so "out/" yields an empty name and is
    // refused here.
    if (name.empty() || name == "." || name == "..")
        throw failureAbout(path, "the output must name a file");
    auto file = std::make_unique<replacementFile>(path.c_str());
    if (file->descriptor() < 0)
        throw systemFailure(path, "cannot create a temporary file beside it");
    const char* temporaryPath = file->temporaryPath();
    // A path too long for the buffer is not armed, and the handler then leaves that temporary
    // alone.
    if (std::strlen(temporaryPath) < sizeof interruptCleanupPath) {
        std::strcpy(interruptCleanupPath, temporaryPath);
        interruptCleanupArmed = 1;
    }
    temporary = temporaryPath;
    // Ownership passes into the handle only after every step that can throw, so a failed
    // constructor lets the unique_ptr delete the file.
    handle = reinterpret_cast<intptr_t>(file.release());
}

temporaryOutput::~temporaryOutput() {
    // Removes the temporary file unless it replaced the output.
    delete replacementOf(handle);
    interruptCleanupArmed = 0;
}

void temporaryOutput::write(const uint8_t* bytes, size_t count) {
    if (!writeAll(replacementOf(handle)->descriptor(), reinterpret_cast<const char*>(bytes), count))
        throw systemFailure(target, "cannot write");
}

void temporaryOutput::writeAt(uint64_t offset, const uint8_t* bytes, size_t count) {
    if (::pwrite(replacementOf(handle)->descriptor(), bytes, count, static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(count))
        throw systemFailure(target, "cannot write");
}

void temporaryOutput::commit(uint32_t mode) {
    replacementFile* file = replacementOf(handle);
    // The mode is set on the open temporary before replacement, so the output never appears under
    // its name with other permissions.
    if (::fchmod(file->descriptor(), static_cast<mode_t>(mode)) != 0)
        throw systemFailure(target, "cannot set the output's permissions");
    switch (file->replace()) {
    case replacementFile::step::flush:
        throw systemFailure(target, "cannot flush the output to disk");
    case replacementFile::step::close:
        throw systemFailure(target, "cannot write");
    case replacementFile::step::rename:
        throw systemFailure(target, "cannot replace");
    case replacementFile::step::done:
        break;
    }
    committed = true;
    // After the rename the temporary path no longer names this run's file, so the handler must not
    // unlink it.
    interruptCleanupArmed = 0;
}

int64_t modifiedSeconds(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw systemFailure(path, "cannot read its modification time");
    return static_cast<int64_t>(info.st_mtime);
}

uint32_t newExecutableMode() {
    // umask can only be read by setting it, so it is set to 0 and then restored; with a mask of
    // 022 the result is 0755.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0777 & ~static_cast<uint32_t>(mask);
}

void installInterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
}

void writeStandardOutput(const std::string& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0)
        throw packFailure(std::string("cannot write to standard output: ") + std::strerror(errno));
}

std::string fileNameOf(const std::string& path) {
    // rfind returns npos when there is no slash, and npos + 1 wraps to 0, so "app" gives "app" and
    // "dir/app.exe" gives "app.exe".
    return path.substr(path.rfind('/') + 1);
}

}  // namespace pack
