// Runs the Java VM inside the launcher's process through the JNI invocation
// interface: builds the option list, creates the VM, registers the file
// association natives, calls main and destroys the VM.
#ifndef TOVALIN_VM_JNIVM_H
#define TOVALIN_VM_JNIVM_H

#include <jni.h>

#include "launcher/state.h"
#include "vm/runtimelibrary.h"

// A pending Java exception carried out of a JNI step; only run() catches it.
// Not a failure: it has no text to show, and the exception must stay pending
// in the VM, whose uncaught-exception handler reports it as java does.
struct jniException {
    jthrowable throwable;
};

// Creates the VM the settings describe and calls their main class; the
// exit status goes back into the settings. What the entry points hand to
// launcherMain.
void runJavaVm(launchSettings& settings);

// One run of the VM.
class jniVm {
public:
    explicit jniVm(launchSettings& launch) : settings(launch) {}
    jniVm(const jniVm&) = delete;
    jniVm& operator=(const jniVm&) = delete;

    void run();

private:
    // The runtime library to load: the configured one, or the one the
    // platform finds within "minversion" and "maxversion" (the runtime-missing
    // message when there is none). Refuses a library of the other bitness.
    char* runtimeLibrary() const;

    // The "-Dsun.java.command=" option: the main class and the arguments.
    char* javaCommandProperty() const;
    // The "-Dsun.java.launcher=" option: this launcher's name.
    static constexpr const char* launcherProperty = "-Dsun.java.launcher=tovalin";

    launchSettings& settings;
    JavaVM* jvm = nullptr;
    JNIEnv* env = nullptr;

    struct vmLaunch;
    static void runOnThread(void* launch);
    void createAndCallMain(createJavaVmFunction createJavaVm, JavaVMInitArgs& initArgs);
    void checkException();
    jstring newJavaString(const char* bytes);
    void registerNatives();
    jclass loadMainFromJar();
    void callMain();
};

// The stack size that a "-Xss" or "-XX:ThreadStackSize=" option among `options`
// asks for (the last one wins), in bytes; 0 when none does.
size_t requestedStackSize(const stringArray& options);

// Called by the VM when the Java program exits it: deletes the pending
// temporary files and ends the process with `code`, or relaunches.
extern "C" void JNICALL vmExitHook(jint code);

// The two natives of the hosted application's file association class.
extern "C" jboolean JNICALL checkAssociation0(JNIEnv* env, jclass, jstring contentType,
                                             jstring extension, jstring icon, jstring executable);
extern "C" void JNICALL addAssociation0(JNIEnv* env, jclass, jstring contentType,
                                        jstring extension, jstring icon, jstring executable);

#endif
