// The home directory from the password database when HOME is unset, for an
// entry too long for a first buffer of one page: getpwuid_r answers ERANGE
// until the buffer is large enough, and the launcher must then ask again.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pwd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "testing.h"
#include "vm/posix/associations.h"

namespace {

// The home directory of the long entry; empty: the real database answers.
std::string longHome;

}  // namespace

// Stands in for the C library's getpwuid_r in this test program.
extern "C" int getpwuid_r(uid_t uid, passwd* entry, char* buffer, size_t size, passwd** result) {
    if (longHome.empty()) {
        using lookup = int (*)(uid_t, passwd*, char*, size_t, passwd**);
        static lookup next = reinterpret_cast<lookup>(dlsym(RTLD_NEXT, "getpwuid_r"));
        return next(uid, entry, buffer, size, result);
    }
    *result = nullptr;
    if (size < longHome.size() + 1)
        return ERANGE;
    std::memset(entry, 0, sizeof *entry);
    std::memcpy(buffer, longHome.c_str(), longHome.size() + 1);
    entry->pw_dir = buffer;
    *result = entry;
    return 0;
}

TEST(passwordDatabase, aLongEntryIsReadWithALargerBuffer) {
    const char* savedHome = getenv("HOME");
    std::string home = savedHome != nullptr ? savedHome : "";
    const char* savedData = getenv("XDG_DATA_HOME");
    std::string data = savedData != nullptr ? savedData : "";
    setVariable("HOME", nullptr);
    setVariable("XDG_DATA_HOME", nullptr);
    longHome = "/home/" + std::string(10000, 'h');
    std::string found;
    std::string failure = thrownBy([&] {
        ownedString directory(userDataDirectory());
        found = directory.get();
    });
    longHome.clear();
    setVariable("HOME", savedHome != nullptr ? home.c_str() : nullptr);
    setVariable("XDG_DATA_HOME", savedData != nullptr ? data.c_str() : nullptr);
    EXPECT_EQ(failure, "(nothing thrown)");
    std::string expected = "/home/" + std::string(10000, 'h') + "/.local/share";
    EXPECT_TRUE(found == expected) << found.size() << " bytes: " << found.substr(0, 40);
}
