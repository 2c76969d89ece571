/*
 * Tests manifestMainAttribute, which looks up one attribute in the main section of a jar manifest.
 * The cases cover case-insensitive names, CRLF, LF, CR and missing final line ends, and
 * continuation lines. They also check that the main section ends at the first empty line, that a
 * later duplicate replaces an earlier one and that a value may be empty. badLine reports the
 * 1-based number of a malformed line, or 0 when every line is well formed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/jarmanifest.h"

TEST(manifestMainAttribute, readsTheMainSectionAsJavaDoes) {
    struct {
        const char* manifest;
        const char* name;
        std::optional<std::string> expected;
        size_t badLine;
    } cases[] = {
        {"Manifest-Version: 1.0\r\nMain-Class: app.Main\r\n\r\n", "Main-Class", "app.Main", 0},
        {"Main-Class: app.Main\n", "main-class", "app.Main", 0},
        {"Main-Class: app.Main\r", "MAIN-CLASS", "app.Main", 0},
        {"Main-Class: app.Main", "Main-Class", "app.Main", 0},
        // Continuation lines start with one space, which is dropped.
        {"Main-Class: com.example.very\r\n .long.Main\r\nX: y\r\n", "Main-Class",
         "com.example.very.long.Main", 0},
        {"Add-Opens: java.base/java.lang\n  java.base/java.util\n", "Add-Opens",
         "java.base/java.lang java.base/java.util", 0},
        // The main section ends at the first empty line.
        {"Manifest-Version: 1.0\r\n\r\nName: x.class\r\nMain-Class: other.Main\r\n", "Main-Class",
         std::nullopt, 0},
        {"Manifest-Version: 1.0\n\nMain-Class: other.Main\n", "Main-Class", std::nullopt, 0},
        // The last of two counts.
        {"Main-Class: first.Main\nMain-Class: second.Main\n", "Main-Class", "second.Main", 0},
        // A value may be empty; a name needs ": ".
        {"Main-Class: \n", "Main-Class", "", 0},
        {"Main-Class:app.Main\n", "Main-Class", std::nullopt, 1},
        {"Manifest-Version: 1.0\nnot an attribute\nMain-Class: app.Main\n", "Main-Class",
         "app.Main", 2},
        {"Main Class: app.Main\n", "Main Class", std::nullopt, 1},
        {"", "Main-Class", std::nullopt, 0},
    };
    for (const auto& test : cases) {
        // Starting from 99 proves the function writes 0 itself when no line is malformed.
        size_t badLine = 99;
        stringBuffer value;
        std::optional<std::string> found;
        if (manifestMainAttribute(test.manifest, test.name, value, &badLine))
            found = std::string(value.bytes() ? value.bytes() : "", value.getLength());
        else
            EXPECT_EQ(value.getLength(), 0) << test.manifest;
        EXPECT_EQ(found, test.expected) << test.manifest;
        EXPECT_EQ(badLine, test.badLine) << test.manifest;
    }
}
