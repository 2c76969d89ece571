#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "launcher/archive.h"
#include "testing.h"

namespace {

// The bytes this process has read so far, from any file.
long long bytesReadByThisProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return -1;
}

}  // namespace

// An executable of more than 4 GiB (sparse, so it costs no disk) whose record
// lies at the very end: 64-bit positions find it, a 32-bit size would not.
TEST(archiveLarge, searchesFilesOf2GiBAndMoreWith64BitOffsets) {
    scratchDirectory dir;
    std::string path = dir.path("huge.exe");
    int file = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    const off_t size = (off_t(1) << 32) + 12345;
    std::string record("PK\x05\x06", 4);
    record += std::string(16, '\0');
    std::string comment = "mainclass big.Main";
    record += static_cast<char>(comment.size());
    record += '\0';
    record += comment;
    ASSERT_EQ(ftruncate(file, size - static_cast<off_t>(record.size())), 0);
    ASSERT_EQ(pwrite(file, record.data(), record.size(), size - static_cast<off_t>(record.size())),
              static_cast<ssize_t>(record.size()));
    close(file);
    ownedString found(findArchiveComment(path.c_str()));
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found.get(), "mainclass big.Main");
}

// Only the last 65,557 bytes can hold a record whose comment ends the file:
// a large file without an archive is not read any further back.
TEST(archiveLarge, aFileWithoutAnArchiveIsReadOnlyInItsLastBytes) {
    scratchDirectory dir;
    std::string path = dir.write("large.exe", std::string(8 << 20, 'a'));
    ASSERT_GE(bytesReadByThisProcess(), 0);
    long long before = bytesReadByThisProcess();
    ownedString comment(findArchiveComment(path.c_str()));
    long long after = bytesReadByThisProcess();
    EXPECT_EQ(comment, nullptr);
    // Reading /proc/self/io itself counts a few hundred bytes.
    EXPECT_LE(after - before, archiveSearchSize + 4096);
    EXPECT_GE(after - before, archiveSearchSize);
}

// The PE headers are read only when the last bytes hold an end record whose
// comment ends before the file does: a launcher without an archive, signed
// or not, is read no further than a file of any other kind.
TEST(archiveLarge, thePeHeadersAreReadOnlyForARecordBeforeTheEnd) {
    scratchDirectory dir;
    std::string pe(8 << 20, 'a');
    pe.replace(0, 2, "MZ");
    std::string record("PK\x05\x06", 4);
    record += std::string(18, '\0');
    std::string plain(8 << 20, 'a');
    struct {
        const char* name;
        std::string bytes;
        bool readsHeaders;
    } cases[] = {
        {"no PE", plain, false},
        {"PE without an archive", pe, false},
        {"PE with a record before its end", pe + record + std::string(64, 'z'), true},
    };
    auto bytesRead = [&](const std::string& path) {
        long long before = bytesReadByThisProcess();
        ownedString comment(findArchiveComment(path.c_str()));
        EXPECT_EQ(comment, nullptr);
        return bytesReadByThisProcess() - before;
    };
    long long plainRead = bytesRead(dir.write("plain.exe", plain));
    for (const auto& c : cases) {
        long long read = bytesRead(dir.write("app.exe", c.bytes));
        // The DOS header alone is 64 bytes; reading /proc/self/io varies by a few.
        if (c.readsHeaders)
            EXPECT_GE(read - plainRead, 64) << c.name;
        else
            EXPECT_LT(read - plainRead, 32) << c.name;
    }
}
