/*
 * Checks the temporary file writer against TMPDIR. Two files written under a scratch TMPDIR get
 * distinct names under the expected prefix, hold their text byte for byte and carry mode 0600. A
 * TMPDIR that cannot exist makes the writer throw.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/platform.h"
#include "launcher/platform.h"
#include "testing.h"

TEST(posixTempFiles, areUniquePrivateAndHoldTheTextExactly) {
    scratchDirectory dir;
    ownedString first, second;
    {
        // The variable is restored when the block ends, so the checks below read files that were
        // created while it pointed at the scratch directory.
        scopedVariable temp("TMPDIR", dir.path().c_str());
        first.reset(writeTempFile("A=1\nB=\\u00e9\n"));
        second.reset(writeTempFile(""));
    }
    std::string path = first.get();
    EXPECT_EQ(path.rfind(dir.path("JEn"), 0), 0u) << path;
    EXPECT_NE(path, std::string(second.get()));
    EXPECT_EQ(readWholeFile(path), "A=1\nB=\\u00e9\n");
    EXPECT_EQ(readWholeFile(second.get()), "");
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(posixTempFiles, anUnusableDirectoryIsReported) {
    scopedVariable temp("TMPDIR", "/nonexistent/tovalin");
    useEnglishMessages();
    EXPECT_EQ(thrownBy([] { ownedString path(writeTempFile("x")); }),
              "Unable to create temporary file");
}
