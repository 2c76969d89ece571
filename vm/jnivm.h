// Runs the Java VM inside the launcher's process through the JNI invocation
// interface: builds the option list, creates the VM, registers the file
// association natives, calls main and destroys the VM.
#ifndef TOVALIN_VM_JNIVM_H
#define TOVALIN_VM_JNIVM_H

#include <jni.h>

#include "launcher/state.h"

// The runtime library's JNI_CreateJavaVM and JNI_GetDefaultJavaVMInitArgs.
typedef jint(JNICALL* createJavaVmFunction)(JavaVM** vm, void** env, void* arguments);
typedef jint(JNICALL* defaultArgumentsFunction)(void* arguments);

// The runtime library that was loaded: its entry points and its path.
struct loadedRuntime {
    createJavaVmFunction createJavaVm = nullptr;
    defaultArgumentsFunction defaultArguments = nullptr;  // null when not exported
    ownedString libraryPath;
};

// A pending Java exception carried out of a JNI step; only run() catches it.
struct jniException {
    jthrowable throwable;
};

class jniVm : public javaVm {
public:
    void run() override;
    // Finds and loads the runtime library (the configured path, or the
    // platform's own lookup); throws a message.
    virtual loadedRuntime loadRuntime(const char* configuredPath) = 0;

protected:
    // The runtime library to load: the configured one, or the one the
    // platform finds within "minversion" and "maxversion" (the runtime-missing
    // message when there is none). Refuses a library of the other bitness.
    char* runtimeLibrary(const char* configuredPath) const;

    JavaVM* jvm = nullptr;
    JNIEnv* env = nullptr;

private:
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
