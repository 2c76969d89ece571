/*
 * Runs a program on Windows with its standard output and error merged into one pipe that this
 * process drains, its input read from NUL, and the program and everything it starts held in one
 * job object. runProcess quotes the arguments into a single command line and starts the child
 * suspended, so that it joins the job before any of its code runs. It then polls for exit every 50
 * ms, moving pipe contents into the result, and ends the whole job once the time limit passes.
 * With waitForDescendants it keeps polling until the job holds no process. setEnvironmentVariable
 * changes this process's environment, which the children inherit.
 */
#include "tools/pack/process.h"

#include <windows.h>

#include <string>

#include "tools/pack/files.h"

namespace pack {

namespace {

// Closes its handle on destruction, taking both null and INVALID_HANDLE_VALUE as empty because
// Windows calls fail with either; copying is deleted so that each handle is closed once.
class ownedHandle {
public:
    explicit ownedHandle(HANDLE handle = nullptr) : value(handle) {}
    ~ownedHandle() {
        if (value != nullptr && value != INVALID_HANDLE_VALUE)
            CloseHandle(value);
    }
    ownedHandle(const ownedHandle&) = delete;
    ownedHandle& operator=(const ownedHandle&) = delete;
    HANDLE get() const { return value; }
    // Lets an API write a handle straight into the holder; any handle already held is overwritten
    // without being closed.
    HANDLE* out() { return &value; }
    void reset() {
        if (value != nullptr && value != INVALID_HANDLE_VALUE)
            CloseHandle(value);
        // Nulled so that the destructor does not close the handle a second time.
        value = nullptr;
    }

private:
    HANDLE value;
};

// One argument as the C runtime's parser reads it back: quoted, with the
// backslashes before a quote doubled.
std::string quoted(const std::string& argument) {
    std::string text = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            backslashes++;
            continue;
        }
        // A quote takes 2n+1 backslashes after n literal ones: a\"b becomes a\\\"b. Backslashes
        // before any other character stay as they are.
        text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, '\\');
    return text + "\"";
}

// Moves what the pipe holds into `output`; false once it is closed.
bool readAvailable(HANDLE pipe, std::string& output) {
    for (;;) {
        DWORD available = 0;
        // Fails once every write end is closed and the pipe is empty, which callers take as the
        // end of the output.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
            return false;
        // Returning when nothing is waiting keeps ReadFile from blocking the polling loop.
        if (available == 0)
            return true;
        char buffer[65536];
        DWORD got = 0;
        // Asking for no more than is available means the read never blocks.
        if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &got,
                      nullptr) ||
            got == 0)
            return false;
        output.append(buffer, got);
    }
}

// The number of processes still running in the job; a failed query counts as 0, which ends the
// caller's wait.
DWORD activeProcesses(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION information{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &information,
                                   sizeof information, nullptr))
        return 0;
    return information.ActiveProcesses;
}

}  // namespace

processResult runProcess(const std::vector<std::string>& arguments, const processOptions& options) {
    std::string commandLine;
    for (const std::string& argument : arguments)
        commandLine += (commandLine.empty() ? "" : " ") + quoted(argument);

    // Inheritable, so the write end and the NUL handle reach the child; the read end is made
    // non-inheritable just below.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    ownedHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.out(), writeEnd.out(), &inheritable, 0) ||
        !SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0))
        throw failureAbout(arguments[0], "cannot create a pipe for its output");
    ownedHandle input(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inheritable, OPEN_EXISTING, 0, nullptr));
    // Everything it starts stays in the job, so that a time limit ends all
    // of it and the end of the last one is known.
    ownedHandle job(CreateJobObjectA(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Closing the job handle, which ownedHandle does on every return, kills whatever is still
    // running in the job.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
    PROCESS_INFORMATION process{};
    // CreateProcessA may write into its command line buffer, hence the mutable string.
    // CREATE_SUSPENDED holds the child until AssignProcessToJobObject has run.
    if (!CreateProcessA(arguments[0].c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process))
        throw failureAbout(arguments[0], "cannot run it (error " + std::to_string(GetLastError()) + ")");
    ownedHandle child(process.hProcess), thread(process.hThread);
    AssignProcessToJobObject(job.get(), child.get());
    ResumeThread(thread.get());
    // With this copy of the write end closed, the pipe reports closed once the child and its
    // descendants have closed theirs.
    writeEnd.reset();

    processResult result;
    // A limit of 0 means none; 30 seconds becomes 30,000 ms.
    ULONGLONG limit = static_cast<ULONGLONG>(options.timeLimitSeconds) * 1000;
    ULONGLONG started = GetTickCount64();
    bool open = true;
    // Draining between waits keeps a child that fills the pipe's buffer from stalling.
    while (WaitForSingleObject(child.get(), 50) == WAIT_TIMEOUT) {
        // Once the pipe is closed, open stays false and reading stops.
        open = open && readAvailable(readEnd.get(), result.output);
        if (limit != 0 && GetTickCount64() - started > limit) {
            TerminateJobObject(job.get(), 1);
            result.timedOut = true;
            return result;
        }
    }
    // Stays 1 if the exit code cannot be read.
    DWORD code = 1;
    GetExitCodeProcess(child.get(), &code);
    result.status = static_cast<int>(code);
    if (options.waitForDescendants) {
        // Descendants get a limit of their own, counted from the child's exit, so the total time
        // can reach twice the limit.
        ULONGLONG ended = GetTickCount64();
        while (activeProcesses(job.get()) > 0) {
            open = open && readAvailable(readEnd.get(), result.output);
            if (limit != 0 && GetTickCount64() - ended > limit) {
                // Processes left running are killed by the kill-on-close flag when the job handle
                // closes on return.
                result.timedOut = true;
                break;
            }
            Sleep(50);
        }
    }
    // Picks up output written between the last poll and the exit.
    if (open)
        readAvailable(readEnd.get(), result.output);
    return result;
}

void setEnvironmentVariable(const std::string& name, const std::string& value) {
    // An empty value passes nullptr, which removes the variable rather than setting it empty.
    SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
}

}  // namespace pack
