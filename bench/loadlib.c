/* A Windows console program that loads the DLL named by its argument and
 * exits: what loading the stand-in runtime costs under Wine by itself. */
#include <windows.h>

int main(int argc, char** argv) {
    return argc == 2 && LoadLibraryA(argv[1]) != NULL ? 0 : 1;
}
