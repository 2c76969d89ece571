// Resource hygiene on POSIX: the failure paths close every descriptor they
// opened (counted in /proc/self/fd) and leave no temporary file behind; and
// a file too large to hold in memory is refused with a message.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/platform.h"
#include "launcher/archive.h"
#include "launcher/directives.h"
#include "launcher/forward.h"
#include "launcher/platform.h"
#include "testing.h"
#include "vm/associations.h"
#include "vm/associationstore.h"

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

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(directory.c_str())) {
        while (dirent* entry = readdir(listing)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(listing);
    }
    return names;
}

// A loopback port on which nobody listens.
int refusedPort() {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

class hygieneTest : public englishMessagesTest {
protected:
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

TEST_F(hygieneTest, failedReadsCloseTheirFiles) {
    std::string folder = dir.makeDirectory("folder");
    std::string tiny = dir.write("tiny.exe", "PK\x05\x06");
    std::string text = dir.write("a.config", "vmparam -Da\n");
    struct failure {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    const failure failures[] = {
        {"a directory", [&] { readableFile file(folder.c_str()); },
         "Unable to open '" + folder + "'"},
        {"a missing file", [&] { readableFile file(dir.path("none").c_str()); },
         "Unable to open '" + dir.path("none") + "'"},
        {"a range too large to hold",
         [&] {
             readableFile file(text.c_str());
             delete[] file.readRange(0, INT64_MAX);
         },
         "Unable to open '" + text + "'"},
        {"archive too small", [&] { delete[] findArchiveComment(tiny.c_str()); },
         "Zip file size is unreasonably small"},
        {"directive source that is a directory",
         [&] { directiveSource source(dupString(folder.c_str()), settings); },
         "Unable to open '" + folder + "'"},
    };
    for (const failure& f : failures) {
        SCOPED_TRACE(f.what);
        expectNoDescriptorLeft([&] { EXPECT_EQ(thrownBy(f.call), f.message); });
    }
    // A readable file read successfully closes it too.
    expectNoDescriptorLeft([&] { delete[] readableFile(text.c_str()).readAll(); });
}

TEST_F(hygieneTest, failedDirectivesCloseEverySourceAndDirectory) {
    dir.write("loop.config", "vmparam -Dloop\ninclude loop.config\n");
    dir.write("conf.d/a.config", "vmparam -Da\n");
    dir.write("conf.d/b.config", "not-a-directive\n");
    dir.write("jars/x.jar", "");
    const std::string failing[] = {
        "include loop.config\n",
        "addjars jars\nincludedir conf.d\n",
        "include missing.config\n",
    };
    for (const std::string& text : failing) {
        SCOPED_TRACE(text);
        expectNoDescriptorLeft([&] {
            std::string failure = thrownBy([&] {
                directiveSource source(dupString(dir.path("main.config").c_str()), settings,
                                  dupString(text.c_str()));
                source.processDirectives();
            });
            EXPECT_NE(failure, "(nothing thrown)");
        });
    }
}

TEST_F(hygieneTest, failedExportLeavesNoDescriptorOrFile) {
    scopedVariable temp("TMPDIR", dir.path("missing-folder").c_str());
    expectNoDescriptorLeft([&] {
        EXPECT_EQ(thrownBy([&] { delete[] writeTempFile("A=1\n"); }),
                  "Unable to create temporary file");
    });
}

TEST_F(hygieneTest, refusedOpenRequestClosesItsSocket) {
    int port = refusedPort();
    expectNoDescriptorLeft([&] { EXPECT_FALSE(sendCommand("127.0.0.1", port, "open /x")); });
}

TEST_F(hygieneTest, failedAssociationWriteClosesAndRemovesItsTemporaryFile) {
    scopedVariable data("XDG_DATA_HOME", dir.path("data").c_str());
    // The desktop entry's name is taken by a directory: the rename fails after
    // the temporary file was written.
    std::string entries = dir.makeDirectory("data/applications");
    dir.makeDirectory("data/applications/not.notesFile.desktop");
    associationRequest request{nullptr, ".notes", "not.notesFile", "", "/opt/notes +SHELL \"%1\"",
                               "/opt/notes"};
    expectNoDescriptorLeft([&] { storeAssociation(request); });
    EXPECT_EQ(namesIn(entries), std::vector<std::string>{"not.notesFile.desktop"});
}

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
        EXPECT_EQ(thrownBy([&] { directiveSource source(dupString(path.c_str()), settings); }),
                  "Unable to open '" + path + "'");
    });
}
