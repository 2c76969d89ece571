// Resource hygiene on POSIX: the failure paths close every descriptor they
// opened (counted in /proc/self/fd) and leave no temporary file behind; and
// a file too large to hold in memory is refused with a message.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "base/platform.h"
#include "launcher/directives.h"
#include "testing.h"

namespace {

int openDescriptors() {
    int count = 0;
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr)
        return -1;
    while (dirent* entry = readdir(listing)) {
        if (entry->d_name[0] != '.')
            count++;
    }
    closedir(listing);
    return count;
}

class hygieneTest : public ::testing::Test {
protected:
    void SetUp() override { useEnglishMessages(); }

    // Runs a failing call and checks that it left the descriptors as it found them.
    void expectNoDescriptorLeft(const std::function<void()>& failing) {
        int before = openDescriptors();
        ASSERT_GT(before, 0);
        failing();
        EXPECT_EQ(openDescriptors(), before);
    }

    scratchDirectory dir;
    testSettings settings;
};

}  // namespace

// A directive file larger than memory (sparse: it costs no disk) must be
// refused with the message for an unreadable file, not end the launcher with
// an allocation failure nor be read into a buffer of a truncated size.
TEST_F(hygieneTest, fileTooLargeToHoldIsRefusedWithAMessage) {
    std::ifstream policy("/proc/sys/vm/overcommit_memory");
    int overcommit = 0;
    if (policy >> overcommit && overcommit == 1)
        GTEST_SKIP() << "every allocation succeeds with overcommit_memory=1";
    std::string path = dir.path("huge.config");
    int file = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    bool sized = ftruncate(file, off_t(15) << 40) == 0;  // 15 TiB
    close(file);
    if (!sized)
        GTEST_SKIP() << "the file system holds no 15 TiB file";
    expectNoDescriptorLeft([&] {
        EXPECT_EQ(thrownBy([&] { configFile source(dupString(path.c_str()), settings); }),
                  "Unable to open '" + path + "'");
    });
}
