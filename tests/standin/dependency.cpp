// A DLL that a variant of the stand-in runtime imports, as a real runtime
// library imports the C runtime DLLs that lie in its home's bin folder.
#include <windows.h>

extern "C" __declspec(dllexport) int tovalinDependency() {
    return 42;
}
