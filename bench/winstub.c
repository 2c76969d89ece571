/* A Windows runtime library that returns at once: JNI_CreateJavaVM ends the
 * process. With it, the win64 launcher's time under Wine is its own plus the
 * loading of one tiny DLL. */
#include <windows.h>

__declspec(dllexport) int JNI_CreateJavaVM(void** vm, void** env, void* arguments) {
    (void)vm;
    (void)env;
    (void)arguments;
    ExitProcess(0);
}
