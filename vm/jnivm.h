// Runs the Java VM inside the launcher's process through the JNI invocation
// interface: builds the option list, creates the VM, registers the file
// association natives, calls main and destroys the VM.
#ifndef TOVALIN_VM_JNIVM_H
#define TOVALIN_VM_JNIVM_H

#include <jni.h>

#include "launcher/settings.h"

// The runtime library's JNI_CreateJavaVM.
typedef jint(JNICALL* createJavaVmFunction)(JavaVM** vm, void** env, void* arguments);

// A pending Java exception carried out of a JNI step; only run() catches it.
struct jniException {
    jthrowable throwable;
};

class jniVm : public javaVm {
public:
    void run() override;
    // Finds and loads the runtime library (the configured path, or the
    // platform's own lookup) and returns its JNI_CreateJavaVM; throws a message.
    virtual createJavaVmFunction loadRuntime(const char* configuredPath) = 0;

protected:
    JavaVM* jvm = nullptr;
    JNIEnv* env = nullptr;

private:
    void checkException();
    jstring newJavaString(const char* bytes);
    void registerNatives();
    void callMain();
};

// Called by the VM when the Java program exits it: deletes the pending
// temporary files and ends the process with `code`, or relaunches.
extern "C" void JNICALL vmExitHook(jint code);

// The two natives of the hosted application's file association class.
extern "C" jboolean JNICALL checkAssociation0(JNIEnv* env, jclass, jstring contentType,
                                             jstring extension, jstring icon, jstring executable);
extern "C" void JNICALL addAssociation0(JNIEnv* env, jclass, jstring contentType,
                                        jstring extension, jstring icon, jstring executable);

#endif
