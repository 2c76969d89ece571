// Entry point of the POSIX launcher: wires the launch sequence (launcher/)
// to the VM layer (vm/).
#include <unistd.h>

#include <cerrno>

#include "launcher/launcher.h"
#include "vm/jnivm.h"

namespace {

// The running executable's full path; readlink doesn't NUL-terminate.
char* executablePath(const char* typed) {
    for (size_t size = 256;; size *= 2) {
        ownedString path(new char[size]);
        ssize_t length = readlink("/proc/self/exe", path.get(), size);
        if (length < 0)
            return dupString(typed);
        if (static_cast<size_t>(length) < size) {
            path[length] = '\0';
            return path.release();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0] names the executable file itself, not the word that was typed.
    argv[0] = executablePath(argv[0]);
    launcherMain(argc, argv, runJavaVm);
}
