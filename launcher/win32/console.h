// The console of a GUI-subsystem launcher started from one with "+DEBUG".
#ifndef TOVALIN_LAUNCHER_WIN32_CONSOLE_H
#define TOVALIN_LAUNCHER_WIN32_CONSOLE_H

// When "+DEBUG" is among the arguments and the process has no standard
// output (a GUI-subsystem program started from a console gets none), attaches
// to the parent's console and makes it standard output and error, for the
// trace and for the Java program alike. Redirected output stays as it is.
void attachConsoleForTrace(int argc, char** argv);

#endif
