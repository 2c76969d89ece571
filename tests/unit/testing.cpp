/*
 * Implements the helpers declared in testing.h. They capture a thrown failure's text, turn owned
 * strings and string arrays into std types, and give each test a scratch directory under the
 * system temp folder. Others read whole files, set environment variables with a scoped restore,
 * and switch to the English message catalogue. scratchDirectory builds paths through joinPath in
 * the native style, so they take the form the code under test produces.
 */
#include "testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/messages.h"
#include "base/platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

std::string thrownBy(const std::function<void()>& action) {
    try {
        // Only failure is caught: any other exception propagates and fails the test, and a normal
        // return yields the marker text.
        action();
    } catch (const failure& thrown) {
        return thrown.text();
    }
    return "(nothing thrown)";
}

std::string owned(char* text) {
    ownedString holder(text);
    return holder != nullptr ? std::string(holder.get()) : std::string("(null)");
}

std::vector<std::string> contents(const stringArray& array) {
    std::vector<std::string> out;
    for (int i = 0; i < array.count(); i++)
        out.push_back(array[i]);
    return out;
}

scratchDirectory::scratchDirectory() {
    // The function-local counter makes every directory name unique within the run, even for two
    // directories in one test. The test name, or "test" outside one, identifies the folder's
    // owner.
    static int counter = 0;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("tovalin-") + (test ? test->name() : "test") + "-" +
                       std::to_string(++counter);
    fs::path base = fs::temp_directory_path() / name;
    // Removing first clears anything an earlier run left under the same name.
    fs::remove_all(base);
    fs::create_directories(base);
    root = base.string();
    // Trailing separators are stripped so joinPath does not double them; a lone root separator
    // stays.
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\'))
        root.pop_back();
}

scratchDirectory::~scratchDirectory() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(root, ignored);
}

std::string scratchDirectory::path(const std::string& relative) const {
    ownedString full(joinPath(nativePathStyle(), root.c_str(), relative.c_str()));
    return full.get();
}

std::string scratchDirectory::write(const std::string& relative, const std::string& bytes) const {
    std::string full = path(relative);
    fs::create_directories(fs::path(full).parent_path());
    std::ofstream out(full, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
}

std::string scratchDirectory::makeDirectory(const std::string& relative) const {
    std::string full = path(relative);
    fs::create_directories(full);
    return full;
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool fileExists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

void setVariable(const char* name, const char* value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name, value);
#else
    if (value == nullptr)
        unsetenv(name);
    else
        setenv(name, value, 1);
#endif
}

scopedVariable::scopedVariable(const char* variable, const char* value) : name(variable) {
    // Read through the C library, as the code under test reads it.
    const char* current = std::getenv(variable);
    wasSet = current != nullptr;
    if (wasSet)
        previous = current;
    setVariable(variable, value);
}

scopedVariable::~scopedVariable() {
    // A variable that was unset is removed rather than set empty, so the original state comes
    // back.
    setVariable(name.c_str(), wasSet ? previous.c_str() : nullptr);
}

void useEnglishMessages() {
    setUserLanguageId(0x09);
    resetMessageCaches();
}
