// The programs the pack tool runs while it bundles: the JDK's jdeps and
// jlink, and the bundle's own executable for a training run. Each platform
// directory defines these (tools/pack/posix, tools/pack/win32).
#ifndef TOVALIN_TOOLS_PACK_PROCESS_H
#define TOVALIN_TOOLS_PACK_PROCESS_H

#include <string>
#include <vector>

namespace pack {

struct processResult {
    bool timedOut = false;
    int status = -1;
    // Standard output and standard error, as they came.
    std::string output;
};

struct processOptions {
    // 0: no limit. Past the limit the program (with what it started) is
    // ended and the result says so.
    int timeLimitSeconds = 0;
    // Also wait for every process the program started that outlives it (a
    // VM that the launcher leaves assembling its cache), within the limit
    // counted again from the program's end.
    bool waitForDescendants = false;
};

// Runs `arguments` (the program's path first) with the tool's environment
// and returns once it has ended; throws a packFailure when it cannot start.
processResult runProcess(const std::vector<std::string>& arguments, const processOptions& options);

// Sets (or, with an empty value, removes) a variable of the tool's own
// environment, which the programs it runs inherit.
void setEnvironmentVariable(const std::string& name, const std::string& value);

}  // namespace pack

#endif
