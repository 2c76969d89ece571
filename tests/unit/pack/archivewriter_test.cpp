/*
 * Checks two pieces of the pack tool. The CRC-32 returns zero for empty input and can be continued
 * from an earlier result. bundleDirectives produces the directive text for a bundle: a javapath
 * line naming the runtime, one addpath line per jar under lib, and sometimes a startupcache line.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tools/pack/archivewriter.h"
#include "tools/pack/bundle.h"

namespace {

const uint8_t* bytesOf(const char* text) {
    return reinterpret_cast<const uint8_t*>(text);
}

}  // namespace

TEST(archiveWriter, crc32IsZipsAndContinues) {
    EXPECT_EQ(pack::crc32(0, bytesOf(""), 0), 0u);
    EXPECT_EQ(pack::crc32(0, bytesOf("123456789"), 9), 0xcbf43926u);
    uint32_t first = pack::crc32(0, bytesOf("1234"), 4);
    // Feeding the sum of the first four bytes back in with the other five gives the same value as
    // all nine bytes at once.
    EXPECT_EQ(pack::crc32(first, bytesOf("56789"), 5), 0xcbf43926u);
}

TEST(bundle, directivesNameTheRuntimeAndTheJarsInTheTargetsStyle) {
    EXPECT_EQ(pack::bundleDirectives("runtime/lib/server/libjvm.so", {"a.jar", "b.jar"}, true, false),
              "javapath runtime/lib/server/libjvm.so\naddpath lib/a.jar\naddpath lib/b.jar\n"
              "startupcache on\n");
    EXPECT_EQ(pack::bundleDirectives("runtime\\bin\\server\\jvm.dll", {"a.jar"}, false, true),
              "javapath runtime\\bin\\server\\jvm.dll\naddpath lib\\a.jar\n");
}
