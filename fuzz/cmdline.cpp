// splitCommandLine on any line, and joinCommandLine's promise that its line
// splits back into exactly the arguments it was given.
#include <cstring>
#include <string>
#include <vector>

#include "base/cmdline.h"
#include "support.h"

namespace {

std::vector<std::string> split(const std::string& line) {
    stringArray arguments;
    splitCommandLine(line.c_str(), arguments);
    std::vector<std::string> result;
    for (int i = 0; i < arguments.count(); i++)
        result.push_back(arguments[i]);
    return result;
}

std::string join(const std::vector<std::string>& arguments) {
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments)
        pointers.push_back(argument.c_str());
    ownedString line(joinCommandLine(pointers.data(), static_cast<int>(pointers.size())));
    return line.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input as one command line.
    std::string line = cString(data, size);
    std::vector<std::string> arguments = split(line);
    for (const std::string& argument : arguments)
        FUZZ_CHECK(argument.find('"') == std::string::npos);
    FUZZ_CHECK(split(join(arguments)) == arguments);

    // The input as arguments separated by NUL bytes: blanks, tabs and empty
    // arguments survive the round trip; quotes, which no split argument holds,
    // are dropped.
    std::vector<std::string> given;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start <= bytes.size();) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        given.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> unquoted;
    for (std::string argument : given) {
        std::string kept;
        for (char c : argument) {
            if (c != '"')
                kept += c;
        }
        unquoted.push_back(kept);
    }
    FUZZ_CHECK(split(join(given)) == unquoted);
    return 0;
}
