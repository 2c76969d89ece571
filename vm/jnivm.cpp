#include "vm/jnivm.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/messages.h"
#include "base/platform.h"
#include "launcher/environment.h"
#include "launcher/launcher.h"

namespace {

const char fileAssociationClass[] = "com/tovalin/dunmarrow/util/FileAssociation";
const char checkSignature[] =
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Z";
const char addSignature[] =
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V";

}  // namespace

void jniVm::checkException() {
    jthrowable pending = env->ExceptionOccurred();
    if (pending != nullptr)
        throw jniException{pending};
}

jstring jniVm::newJavaString(const char* bytes) {
    // new String(byte[]): the VM decodes the bytes with its default charset.
    jsize length = static_cast<jsize>(std::strlen(bytes));
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr)
        return nullptr;
    jmethodID constructor = env->GetMethodID(stringClass, "<init>", "([B)V");
    if (constructor == nullptr)
        return nullptr;
    jbyteArray array = env->NewByteArray(length);
    if (array == nullptr)
        return nullptr;
    env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(bytes));
    jstring text = static_cast<jstring>(env->NewObject(stringClass, constructor, array));
    env->DeleteLocalRef(array);
    env->DeleteLocalRef(stringClass);
    return text;
}

void jniVm::registerNatives() {
    jclass associations = env->FindClass(fileAssociationClass);
    if (associations == nullptr) {
        // The application has no file association class: nothing to offer.
        env->ExceptionClear();
        return;
    }
    JNINativeMethod natives[] = {
        {const_cast<char*>("checkAssociation0"), const_cast<char*>(checkSignature),
         reinterpret_cast<void*>(checkAssociation0)},
        {const_cast<char*>("addAssociation0"), const_cast<char*>(addSignature),
         reinterpret_cast<void*>(addAssociation0)},
    };
    env->RegisterNatives(associations, natives, 2);
    checkException();
    env->DeleteLocalRef(associations);
}

void jniVm::callMain() {
    registerNatives();
    jclass stringClass = env->FindClass("java/lang/String");
    checkException();
    jobjectArray arguments = env->NewObjectArray(appParams.count(), stringClass, nullptr);
    checkException();
    for (int i = 0; i < appParams.count(); i++) {
        if (launcherState.debugMode)
            printOut(" %s", appParams[i]);
        jstring argument = newJavaString(appParams[i]);
        if (argument != nullptr) {
            env->SetObjectArrayElement(arguments, i, argument);
            env->DeleteLocalRef(argument);
        }
        checkException();
    }
    if (launcherState.debugMode)
        printOut("\n");
    jclass mainClassRef = env->FindClass(mainClass);
    checkException();
    jmethodID mainMethod = env->GetStaticMethodID(mainClassRef, "main", "([Ljava/lang/String;)V");
    checkException();
    env->CallStaticVoidMethod(mainClassRef, mainMethod, arguments);
    checkException();
    setExitCode(launcherState.exitStatus);
}

void jniVm::run() {
    if (mainClass == nullptr)
        throwMessage(coreMessages()[coreMsg::noMainClass]);
    createJavaVmFunction createJavaVm = loadRuntime(javaPath);

    stringArray builtOptions;
    std::unique_ptr<JavaVMOption[]> options(new JavaVMOption[vmParams.count() + 5]);
    int filled = 0;
    options[filled].optionString = const_cast<char*>("exit");
    options[filled].extraInfo = reinterpret_cast<void*>(vmExitHook);
    filled++;
    launcherState.activeVm = this;

    bool debug = launcherState.debugMode != 0;
    if (debug)
        printOut("%s ", javaPath != nullptr ? javaPath : "(null)");
    struct pathOption {
        const stringArray& list;
        const char* prefix;
    };
    const pathOption pathOptions[] = {
        {classPath, "-Djava.class.path="},
        {bootPath, "-Xbootclasspath/p:"},
    };
    for (const pathOption& path : pathOptions) {
        if (path.list.count() == 0)
            continue;
        ownedString joined(joinPathList(path.list));
        ownedString option(concatStrings(path.prefix, joined.get()));
        options[filled].optionString = option.get();
        options[filled].extraInfo = nullptr;
        filled++;
        builtOptions.add(option.get());
        const char* shown = option.release();
        if (debug)
            printOut("%s ", shown);
    }
    for (int i = 0; i < vmParams.count(); i++) {
        options[filled].optionString = vmParams[i];
        options[filled].extraInfo = nullptr;
        filled++;
        if (debug)
            printOut("%s ", vmParams[i]);
    }
    if (debug)
        printOut("%s", mainClass);

    JavaVMInitArgs initArgs;
    initArgs.version = JNI_VERSION_1_2;
    initArgs.nOptions = filled;
    initArgs.options = options.get();
    initArgs.ignoreUnrecognized = JNI_FALSE;
    if (createJavaVm(&jvm, reinterpret_cast<void**>(&env), &initArgs) != 0)
        throwMessage(coreMessages()[coreMsg::vmCreationFailed]);
    options.reset();

    try {
        callMain();
    } catch (const jniException&) {
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
    jvm->DestroyJavaVM();
}

extern "C" void JNICALL vmExitHook(jint code) {
    launcherState.exitStatus = code;
    stringArray& pending = pendingTempFiles();
    for (int i = 0; i < pending.count(); i++)
        deleteFile(pending[i]);
    javaVm* settings = launcherState.activeVm;
    if (settings != nullptr) {
        settings->setExitCode(code);
        if (settings->needsRestart())
            relaunchSelf();
    }
    std::exit(code);
}
