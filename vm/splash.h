// The splash screen: an image shown by the runtime's own splash library
// before the VM is created, as "java -splash:" and a jar's SplashScreen-Image
// show it, so that java.awt.SplashScreen finds it in the application and the
// first window closes it.
#ifndef TOVALIN_VM_SPLASH_H
#define TOVALIN_VM_SPLASH_H

class launchSettings;

// Shows the image that the "splash" directive names (a file, else an entry of
// the packed jar), or else the packed jar manifest's SplashScreen-Image, with
// the splash library of the runtime whose library is `runtimeLibrary`. A
// launch without an image loads nothing; an image that cannot be read or
// shown is a "+DEBUG" line, never a failure.
void showSplashScreen(const launchSettings& settings, const char* runtimeLibrary);

// The platform part: the runtime's splash library (lib/libsplashscreen.so,
// bin\splashscreen.dll of the runtime's home), loaded for the rest of the
// process, or null; and one of its functions, or null.
void* loadSplashLibrary(const char* runtimeHome);
void* splashFunction(void* library, const char* name);

#endif
