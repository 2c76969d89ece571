/*
 * Exercises the POSIX file helpers on real files, directories, links and FIFOs in a scratch
 * directory. It covers jar listing order and filtering, readAll on pipes and on files that grow,
 * cache checks that must refuse FIFOs and devices without blocking, the private-folder rule, and
 * how readAt tells the end of a file from a failure. Each test builds its own scratch directory,
 * so the tests share no state. The pipe tests run a writer thread because a pipe's writer and
 * reader must run at the same time.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/platform.h"
#include "base/posix/descriptors.h"
#include "testing.h"
#include "vm/cachefiles.h"
#include "vm/regularfile.h"
#include "vm/release.h"

namespace {

// Wraps listFilesWithExtension for the jar extension and returns the found paths as strings in the
// order it gave them, so the tests check ordering as well as membership.
std::vector<std::string> listed(const std::string& directory, listedEntries entries) {
    stringArray found;
    listFilesWithExtension(found, directory.c_str(), "jar", entries);
    return contents(found);
}

}  // namespace

TEST(posixListing, sortsByTheBytesOfTheWholeNames) {
    scratchDirectory dir;
    // Upper case before lower, "_" between them, UTF-8 after ASCII.
    const std::vector<std::string> sorted = {"B.jar", "Z.jar", "_a.jar", "a-b.jar", "a.jar",
                                             "a.jar.jar", "b.jar", "\xc3\xa9.jar"};
    std::vector<std::string> created = sorted;
    std::reverse(created.begin(), created.end());
    // Reversing and then rotating by three creates the files in an order that is neither sorted
    // nor reverse-sorted, so the listing cannot pass by keeping the order of creation.
    std::rotate(created.begin(), created.begin() + 3, created.end());
    for (const std::string& name : created)
        dir.write(name, "x");
    std::vector<std::string> expected;
    for (const std::string& name : sorted)
        expected.push_back(dir.path(name));
    // The expected full paths are in byte order: "a-b.jar" precedes "a.jar" because '-' sorts
    // below '.', and "a.jar" precedes "a.jar.jar" because it is its prefix.
    EXPECT_EQ(listed(dir.path(), listedEntries::filesOnly), expected);
}

TEST(posixListing, filesOnlyLeavesOutDirectoriesAndLinksToThem) {
    scratchDirectory dir;
    dir.write("file.jar", "x");
    dir.makeDirectory("unpacked.jar");
    ASSERT_EQ(symlink(dir.path("unpacked.jar").c_str(), dir.path("linked.jar").c_str()), 0);
    // The link to a directory is left out like the directory itself, so filesOnly judges a link by
    // its target. filesAndDirectories lists both entries, still sorted.
    EXPECT_EQ(listed(dir.path(), listedEntries::filesOnly), (std::vector<std::string>{dir.path("file.jar")}));
    EXPECT_EQ(listed(dir.path(), listedEntries::filesAndDirectories),
              (std::vector<std::string>{dir.path("file.jar"), dir.path("linked.jar"),
                                        dir.path("unpacked.jar")}));
}

// A pipe reports no size: it is read to its end all the same.
TEST(posixFiles, readAllReadsAPipeToItsEnd) {
    scratchDirectory dir;
    std::string fifo = dir.path("directives");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string text;
    // This builds about 200000 bytes, more than a pipe usually buffers, so the writer must wait
    // for the reader to drain the pipe and the read spans many pieces.
    for (int i = 0; text.size() < 200000; i++)
        text += "addparam " + std::to_string(i) + "\n";
    std::thread writer([&] {
        // A reader that stops early must fail the test, not end the process.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        int descriptor = open(fifo.c_str(), O_WRONLY);
        // A failed open leaves the descriptor negative and skips the loop. A short write only
        // advances done, and a failed write stops early so the comparison below reports the
        // missing bytes.
        for (size_t done = 0; descriptor >= 0 && done < text.size();) {
            ssize_t wrote = write(descriptor, text.data() + done, text.size() - done);
            if (wrote <= 0)
                break;
            done += static_cast<size_t>(wrote);
        }
        close(descriptor);
    });
    std::string got;
    // The count starts at -1, so a readAll that never sets it fails the size check.
    int64_t count = -1;
    {
        readableFile file(fifo.c_str());
        ownedString all(file.readAll(&count));
        got.assign(all.get(), static_cast<size_t>(count));
    }
    writer.join();
    EXPECT_EQ(count, static_cast<int64_t>(text.size()));
    EXPECT_TRUE(got == text) << "the bytes read differ from those written";
}

// A file that grew after it was measured is read whole too.
TEST(posixFiles, readAllReadsPastTheSizeFirstReported) {
    scratchDirectory dir;
    std::string path = dir.write("growing.config", "addparam a\n");
    readableFile file(path.c_str());
    // The append happens after the file was opened, so any size measured at opening misses the
    // second line.
    std::ofstream(path, std::ios::app) << "addparam b\n";
    ownedString all(file.readAll());
    EXPECT_STREQ(all.get(), "addparam a\naddparam b\n");
}

TEST(posixCacheFiles, aFifoOrADeviceIsNoRegularFileAndIsNeverWaitedOn) {
    scratchDirectory dir;
    std::string fifo = dir.path("archive.jsa");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening the FIFO to read it would wait for a writer for ever.
    EXPECT_FALSE(regularFile(fifo.c_str()).isOpen());
    EXPECT_FALSE(isRegularFile(fifo.c_str()));
    // readSmallFile gives nullptr for the FIFO and for /dev/zero alike, even with a limit that
    // /dev/zero could fill.
    EXPECT_EQ(readSmallFile(fifo.c_str(), 4096), nullptr);
    EXPECT_FALSE(fileIsHeld(fifo.c_str()));
    EXPECT_EQ(readSmallFile("/dev/zero", 65536), nullptr);
}

TEST(posixCacheFiles, onlyAFolderOfTheUsersOwnThatOthersCannotWriteIsPrivate) {
    scratchDirectory dir;
    std::string folder = dir.path("cache");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The callee fills why when it refuses a folder; the checks after each refusal read it.
    const char* why = nullptr;
    EXPECT_TRUE(folderIsPrivate(folder.c_str(), &why));
    ASSERT_EQ(chmod(folder.c_str(), 0770), 0);
    EXPECT_FALSE(folderIsPrivate(folder.c_str(), &why));
    EXPECT_STREQ(why, "can be written by other users");
    // With 0755, others may read and enter and the folder is accepted; the group write bit of 0770
    // is what made it refuse.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_TRUE(folderIsPrivate(folder.c_str(), &why));
    // Only root can hand the folder to another owner, so the ownership rule is checked only when
    // the test runs as root.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(folderIsPrivate(folder.c_str(), &why));
        EXPECT_STREQ(why, "belongs to another user");
    }
    // A regular file is not a private folder, whatever its mode.
    EXPECT_FALSE(folderIsPrivate(dir.write("file", "x").c_str(), &why));
    EXPECT_GT(freeSpace(folder.c_str()), 0);
}

// The one positioned-read loop: a short read at the end of the file says so
// with errno 0, a failed read with its errno, and a pipe, which has no
// offsets, is read from where it stands, across the writer's pieces.
TEST(readAtTest, tellsTheEndFromAFailure) {
    scratchDirectory dir;
    std::string path = dir.path("ten");
    std::ofstream(path, std::ios::binary) << "0123456789";
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    char buffer[16] = {};
    // errno is preset to a non-zero value, so the check after the short read shows that readAt set
    // it to 0 and did not just find it there.
    errno = EINTR;
    EXPECT_EQ(readAt(file, 4, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "4567");
    // This asks for 8 bytes from offset 6 of a 10-byte file. Only 4 come back, and errno 0 marks
    // the short count as the end of the file.
    EXPECT_EQ(readAt(file, 6, buffer, 8), 4);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    close(file);
    // The descriptor is closed now, so the read fails: 0 bytes come back, and errno EBADF tells
    // this failure apart from an end of file.
    EXPECT_EQ(readAt(file, 0, buffer, 4), 0);
    EXPECT_EQ(errno, EBADF);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        EXPECT_EQ(write(ends[1], "abc", 3), 3);
        EXPECT_EQ(write(ends[1], "def", 3), 3);
        close(ends[1]);
    });
    // Offset 100 means nothing on a pipe. readAt reads from where the pipe stands, across the
    // writer's two 3-byte writes, until the closed end yields all 6 bytes.
    EXPECT_EQ(readAt(ends[0], 100, buffer, 16), 6);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    writer.join();
    close(ends[0]);
}
