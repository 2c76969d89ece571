// Entry point of the Windows launcher (console and GUI builds alike): wires
// the launch sequence (launcher/) to the VM layer (vm/).
#include <windows.h>

#include <cstdlib>

#include "base/cmdline.h"
#include "launcher/launcher.h"
#include "launcher/win32/console.h"
#include "vm/jnivm.h"
#include "vm/runtimelibrary.h"

namespace {

// The module's full path, whatever its length.
char* modulePath() {
    for (DWORD size = MAX_PATH;; size *= 2) {
        ownedString path(new char[size]);
        DWORD length = GetModuleFileNameA(nullptr, path.get(), size);
        if (length == 0)
            return dupString("");
        if (length < size)
            return path.release();
    }
}

}  // namespace

// An exception that nobody catches ends the launcher anyway; the default
// handler would first demangle its type name, which links some 45 KB of
// demangler into every static build.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
}  // namespace __gnu_cxx

int main() {
    // Before anything is loaded: no DLL from the folder the user is in.
    keepCurrentDirectoryOutOfLibrarySearch();
    // The C runtime's argv follows other quoting rules; split the command line
    // by the launcher's own, and take argv[0] from the module so that it is a
    // real, openable path whatever was typed.
    static stringArray arguments;
    splitCommandLine(GetCommandLineA(), arguments);
    int argc = arguments.count() > 0 ? arguments.count() : 1;
    char** argv = new char*[argc + 1];
    argv[0] = modulePath();
    for (int i = 1; i < argc; i++)
        argv[i] = arguments[i];
    argv[argc] = nullptr;
    attachConsoleForTrace(argc, argv);
    launcherMain(argc, argv, runJavaVm);
}
