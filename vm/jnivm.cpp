#include "vm/jnivm.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "base/failure.h"
#include "base/fpu.h"
#include "base/messages.h"
#include "base/output.h"
#include "base/platform.h"
#include "launcher/state.h"
#include "vm/discovery.h"
#include "vm/runtimelibrary.h"
#include "vm/vmthread.h"
#include "vm/release.h"
#include "vm/splash.h"
#include "vm/startupcache.h"

namespace {

const char fileAssociationClass[] = "com/tovalin/dunmarrow/util/FileAssociation";
const char checkSignature[] =
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Z";
const char addSignature[] =
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V";

// The cache of this launch, which the exit hook finishes when the program
// ends the VM.
startupCache* activeCache = nullptr;

}  // namespace

void jniVm::checkException() {
    jthrowable pending = env->ExceptionOccurred();
    if (pending != nullptr)
        throw jniException{pending};
}

jstring jniVm::newJavaString(const char* bytes) {
    size_t units = 0;
    std::unique_ptr<char16_t[]> utf16 = toUtf16(bytes, &units);
    if (utf16 != nullptr)
        return env->NewString(reinterpret_cast<const jchar*>(utf16.get()), static_cast<jsize>(units));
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
    // With the classes mapped from the archive, looking for a class that is
    // not there opens the jars and loads what reading them needs, some sixty
    // classes: the archive's key tells whether an earlier start found it.
    if (activeCache != nullptr && activeCache->associationClassKnownAbsent())
        return;
    jclass associations = env->FindClass(fileAssociationClass);
    if (activeCache != nullptr)
        activeCache->noteAssociationClass(associations != nullptr);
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

jclass jniVm::loadMainFromJar() {
    // The runtime's own launcher helper, as "java -jar" calls it: it takes the
    // manifest's Main-Class and applies Launcher-Agent-Class, Add-Opens,
    // Add-Exports and Enable-Native-Access as that runtime's version does.
    // It reports a jar it cannot use itself and ends the VM with 1.
    constexpr jint launchModeJar = 2;
    jclass helper = env->FindClass("sun/launcher/LauncherHelper");
    checkException();
    jmethodID checkAndLoadMain = env->GetStaticMethodID(
        helper, "checkAndLoadMain", "(ZILjava/lang/String;)Ljava/lang/Class;");
    checkException();
    jstring jar = newJavaString(settings.getMainJar());
    checkException();
    jobject loaded = env->CallStaticObjectMethod(helper, checkAndLoadMain, JNI_TRUE,
                                                 launchModeJar, jar);
    checkException();
    env->DeleteLocalRef(jar);
    env->DeleteLocalRef(helper);
    return static_cast<jclass>(loaded);
}

void jniVm::callMain() {
    registerNatives();
    jclass stringClass = env->FindClass("java/lang/String");
    checkException();
    jobjectArray arguments = env->NewObjectArray(settings.getAppParams().count(), stringClass, nullptr);
    checkException();
    for (int i = 0; i < settings.getAppParams().count(); i++) {
        trace(" %s", settings.getAppParams()[i]);
        jstring argument = newJavaString(settings.getAppParams()[i]);
        if (argument != nullptr) {
            env->SetObjectArrayElement(arguments, i, argument);
            env->DeleteLocalRef(argument);
        }
        checkException();
    }
    trace("\n");
    const char* mainClass = settings.getMainClass();
    jclass mainClassRef = mainClass != nullptr ? env->FindClass(mainClass) : loadMainFromJar();
    checkException();
    jmethodID mainMethod = env->GetStaticMethodID(mainClassRef, "main", "([Ljava/lang/String;)V");
    checkException();
    env->CallStaticVoidMethod(mainClassRef, mainMethod, arguments);
    checkException();
    settings.setExitCode(launcherState.exitStatus);
}

namespace {

// A size with an optional k, m or g suffix, as the VM reads "-Xss"; 0 when
// the text is not one.
size_t parseSize(const char* text, size_t unit) {
    if (*text < '0' || *text > '9')
        return 0;
    unsigned long long value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + static_cast<unsigned>(*text - '0');
        if (value > (1ull << 40))
            return 0;
    }
    switch (*text) {
    case '\0': break;
    case 'k': case 'K': unit = 1024; text++; break;
    case 'm': case 'M': unit = 1024 * 1024; text++; break;
    case 'g': case 'G': unit = 1024 * 1024 * 1024; text++; break;
    default: return 0;
    }
    if (*text != '\0')
        return 0;
    unsigned long long size = value * unit;
    return size > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(size);
}

// The fields of the JDK 1.1 initialisation arguments up to the stack size;
// JNI_GetDefaultJavaVMInitArgs fills javaStackSize when asked for version 1.1.
struct jdk11InitArgs {
    jint version;
    char** properties;
    jint checkSource;
    jint nativeStackSize;
    jint javaStackSize;
    jint rest[32];  // the remaining fields, which the VM does not write here
};

size_t defaultStackSize(defaultArgumentsFunction defaultArguments) {
    if (defaultArguments == nullptr)
        return 0;
    jdk11InitArgs arguments{};
    arguments.version = 0x00010001;
    defaultArguments(&arguments);  // answers "unsupported version", but fills the size
    return arguments.javaStackSize > 0 ? static_cast<size_t>(arguments.javaStackSize) : 0;
}

// The boot class path option that the runtime understands: "-Xbootclasspath/p:"
// went away with Java 9, whose runtimes append ("/a:") only.
const char* bootPathPrefix(const char* libraryPath) {
    char* release = nullptr;
    int version = runtimeFeatureVersion(nativePathStyle(), libraryPath, &release);
    ownedString releasePath(release);
    const char* prefix = version >= 9 ? "-Xbootclasspath/a:" : "-Xbootclasspath/p:";
    if (version > 0)
        trace("Boot class path as %s (Java %d, from %s)\n", prefix, version, releasePath.get());
    else
        trace("Boot class path as %s (no Java version in %s)\n", prefix,
              releasePath != nullptr ? releasePath.get() : libraryPath);
    return prefix;
}

}  // namespace

char* jniVm::javaCommandProperty() const {
    // What jps, jcmd and JFR show: the main class, then the arguments, each
    // after one blank, as java writes it.
    stringBuffer command;
    command.append("-Dsun.java.command=");
    int nameStart = command.getLength();
    // Without a main class, the jar that names it, as for "java -jar".
    const char* mainClass = settings.getMainClass();
    const char* name = mainClass != nullptr ? mainClass : settings.getPackedJar();
    command.append(name != nullptr ? name : "");
    ownedString text(command.toString());
    for (char* p = text.get() + nameStart; mainClass != nullptr && *p != '\0'; p++) {
        if (*p == '/')
            *p = '.';
    }
    stringBuffer whole;
    whole.append(text.get());
    const stringArray& appParams = settings.getAppParams();
    for (int i = 0; i < appParams.count(); i++) {
        whole.appendChar(' ');
        whole.append(appParams[i]);
    }
    return whole.toString();
}

char* jniVm::runtimeLibrary() const {
    ownedString library;
    if (settings.getJavaPath() != nullptr) {
        library.reset(dupString(settings.getJavaPath()));
    } else {
        versionBounds bounds;
        bounds.minimum = settings.getMinVersion();
        bounds.maximum = settings.getMaxVersion();
        library.reset(findRuntimeLibrary(bounds));
        if (library == nullptr) {
            const char* page = settings.getDownloadUrl() != nullptr ? settings.getDownloadUrl()
                                                                     : defaultDownloadPage();
            launcherState.downloadPage = dupString(page);
            throw failure(runtimeMissingMessage(settings.getMinVersion(), settings.getMaxVersion(),
                                                launcherBitness(), page));
        }
    }
    // Before the loader says "not a valid Win32 application" or "wrong ELF
    // class".
    int bitness = libraryBitness(library.get());
    if (bitness != 0 && bitness != launcherBitness())
        throwFormatted(coreMessages()[coreMsg::wrongBitness], library.get(), bitness,
                       launcherBitness());
    return library.release();
}

size_t requestedStackSize(const stringArray& options) {
    static const char threadStackSize[] = "-XX:ThreadStackSize=";
    size_t size = 0;
    for (int i = 0; i < options.count(); i++) {
        const char* option = options[i];
        if (std::strncmp(option, "-Xss", 4) == 0) {
            if (size_t parsed = parseSize(option + 4, 1))
                size = parsed;
        } else if (std::strncmp(option, threadStackSize, sizeof threadStackSize - 1) == 0) {
            // In kilobytes unless a suffix says otherwise.
            if (size_t parsed = parseSize(option + sizeof threadStackSize - 1, 1024))
                size = parsed;
        }
    }
    return size;
}

// What the thread that runs the VM is given, and what it hands back.
struct jniVm::vmLaunch {
    jniVm* vm;
    createJavaVmFunction createJavaVm;
    JavaVMInitArgs* initArgs;
    // How the thread failed: a message, or out of memory.
    ownedString message;
    bool outOfMemory;
};

void jniVm::runOnThread(void* context) {
    vmLaunch* launch = static_cast<vmLaunch*>(context);
    try {
        // The floating-point settings belong to each thread.
        setFloatingPointControl();
        launch->vm->createAndCallMain(launch->createJavaVm, *launch->initArgs);
    } catch (failure& refused) {
        launch->message.reset(refused.release());
    } catch (...) {
        // std::bad_alloc: the only other kind the launcher's code throws.
        launch->outOfMemory = true;
    }
}

void jniVm::createAndCallMain(createJavaVmFunction createJavaVm, JavaVMInitArgs& initArgs) {
    jint created = createJavaVm(&jvm, reinterpret_cast<void**>(&env), &initArgs);
    int cacheOptions = activeCache != nullptr ? activeCache->options().count() : 0;
    if (created != JNI_OK && cacheOptions > 0 && launcherState.startAgain != nullptr) {
        // A VM built without class sharing refuses the cache's options. No VM
        // can be created in this process any more: the launch starts again,
        // in a fresh one, without the cache.
        activeCache->abandon();
        launcherState.startAgain(startupCacheRefused);
    }
    if (created != JNI_OK)
        throwMessage(coreMessages()[coreMsg::vmCreationFailed]);
    bool uncaught = false;
    try {
        callMain();
    } catch (const jniException&) {
        uncaught = true;
    }
    if (uncaught) {
        // As java does: the exception stays pending, so that detaching the
        // thread hands it to the thread's uncaught-exception handler (the
        // application's own, or the default one that prints it), and the
        // process ends with 1.
        settings.setExitCode(1);
        jvm->DetachCurrentThread();
    }
    jvm->DestroyJavaVM();
}

void jniVm::run() {
    const char* mainClass = settings.getMainClass();
    const char* javaPath = settings.getJavaPath();
    const stringArray& classPath = settings.getClassPath();
    const stringArray& bootPath = settings.getBootPath();
    const stringArray& vmParams = settings.getVmParams();
    if (mainClass == nullptr && settings.getMainJar() == nullptr)
        throwMessage(coreMessages()[coreMsg::noMainClass]);
    loadedRuntime runtime = loadRuntimeLibrary(runtimeLibrary());
    // As java shows it: with the runtime's library loaded, before its VM.
    showSplashScreen(settings, runtime.libraryPath.get());

    const char* bootPrefix = "-Xbootclasspath/p:";
    if (bootPath.count() > 0)
        bootPrefix = bootPathPrefix(runtime.libraryPath.get());

    startupCache cache;
    cache.prepare(settings, runtime.libraryPath.get(), launcherState.exePath);
    const stringArray& cacheOptions = cache.options();

    stringArray builtOptions;
    // "exit", the class path and the boot path, the VM options, the names
    // that java gives the tools, then the cache's.
    ownedString commandProperty(javaCommandProperty());
    const char* const namingOptions[] = {commandProperty.get(), launcherProperty};
    std::unique_ptr<JavaVMOption[]> options(
        new JavaVMOption[vmParams.count() + cacheOptions.count() + 5]);
    int filled = 0;
    options[filled].optionString = const_cast<char*>("exit");
    options[filled].extraInfo = reinterpret_cast<void*>(vmExitHook);
    filled++;
    launcherState.activeSettings = &settings;

    trace("%s ", javaPath != nullptr ? javaPath : "(null)");
    struct pathOption {
        const stringArray& list;
        const char* prefix;
    };
    const pathOption pathOptions[] = {
        {classPath, "-Djava.class.path="},
        {bootPath, bootPrefix},
    };
    for (const pathOption& path : pathOptions) {
        if (path.list.count() == 0)
            continue;
        ownedString joined(launchSettings::joinPathList(path.list));
        ownedString option(concatStrings(path.prefix, joined.get()));
        options[filled].optionString = option.get();
        options[filled].extraInfo = nullptr;
        filled++;
        builtOptions.add(std::move(option));
        trace("%s ", options[filled - 1].optionString);
    }
    for (int i = 0; i < vmParams.count(); i++) {
        options[filled].optionString = vmParams[i];
        options[filled].extraInfo = nullptr;
        filled++;
        trace("%s ", vmParams[i]);
    }
    for (const char* naming : namingOptions) {
        options[filled].optionString = const_cast<char*>(naming);
        options[filled].extraInfo = nullptr;
        filled++;
        trace("%s ", naming);
    }
    for (int i = 0; i < cacheOptions.count(); i++) {
        options[filled].optionString = cacheOptions[i];
        options[filled].extraInfo = nullptr;
        filled++;
        trace("%s ", cacheOptions[i]);
    }
    trace("%s", mainClass != nullptr ? mainClass : "(Main-Class of the manifest)");

    JavaVMInitArgs initArgs;
    initArgs.version = JNI_VERSION_1_2;
    initArgs.nOptions = filled;
    initArgs.options = options.get();
    initArgs.ignoreUnrecognized = JNI_FALSE;

    // As java does, the VM and main run on a thread of their own, whose stack
    // is the size "-Xss" asks for: the first thread's stack is fixed by the
    // executable or the shell's limit, not by the VM's options.
    size_t stackSize = requestedStackSize(vmParams);
    if (stackSize == 0)
        stackSize = defaultStackSize(runtime.defaultArguments);
    vmLaunch launch{this, runtime.createJavaVm, &initArgs, nullptr, false};
    activeCache = &cache;
    if (!runOnNewThread(stackSize, runOnThread, &launch))
        runOnThread(&launch);
    activeCache = nullptr;
    cache.finish();
    if (launch.message != nullptr)
        throw failure(launch.message.release());
    if (launch.outOfMemory)
        throw std::bad_alloc();
}

extern "C" void JNICALL vmExitHook(jint code) {
    // Runs inside the VM: nothing may unwind through its frames.
    try {
        launcherState.exitStatus = code;
        if (activeCache != nullptr)
            activeCache->finish();
        if (launcherState.atVmExit != nullptr)
            launcherState.atVmExit(code);
    } catch (...) {
    }
    std::exit(code);
}

void runJavaVm(launchSettings& settings) {
    jniVm vm(settings);
    vm.run();
}
