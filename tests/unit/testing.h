// Helpers shared by the unit tests.
#ifndef TOVALIN_TESTS_UNIT_TESTING_H
#define TOVALIN_TESTS_UNIT_TESTING_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "launcher/settings.h"

// The text of the failure that `action` throws, or "(nothing thrown)".
std::string thrownBy(const std::function<void()>& action);

std::vector<std::string> contents(const stringArray& array);

// The text of a fresh heap string, which it frees; "(null)" for null.
std::string owned(char* text);

// The settings the directive tests fill; nothing runs them.
using testSettings = launchSettings;

// A fresh, empty directory for one test; removed with its contents when the
// object goes.
class scratchDirectory {
public:
    scratchDirectory();
    ~scratchDirectory();
    // The full path of `relative` inside the directory, in the platform's form.
    std::string path(const std::string& relative = "") const;
    // Writes `bytes` to `relative`, creating parent directories.
    std::string write(const std::string& relative, const std::string& bytes) const;
    std::string makeDirectory(const std::string& relative) const;

private:
    std::string root;
};

std::string readWholeFile(const std::string& path);
bool fileExists(const std::string& path);

// Sets (or, with null, removes) an environment variable of this process.
void setVariable(const char* name, const char* value);

// Sets (or, with null, removes) a variable for one scope and restores what
// it was when the scope ends.
class scopedVariable {
public:
    scopedVariable(const char* name, const char* value);
    ~scopedVariable();
    scopedVariable(const scopedVariable&) = delete;
    scopedVariable& operator=(const scopedVariable&) = delete;

private:
    std::string name;
    bool wasSet = false;
    std::string previous;
};

// Chooses the English catalogue for the test's messages.
void useEnglishMessages();

// A fixture whose messages are the English ones.
class englishMessagesTest : public ::testing::Test {
protected:
    void SetUp() override { useEnglishMessages(); }
};

#endif
