// A stand-in for a Java runtime library (jvm.dll), for the Windows integration
// tests: no Windows Java runtime exists on the build machine. It implements the
// JNI invocation interface as published (JNI_CreateJavaVM, the JavaVM and
// JNIEnv function tables) over a tiny object model, hosts a scripted "Java
// program" and records what it saw in a log file. JNIEnv and JavaVM functions
// that it does not implement trap with their slot index.
//
// TOVALIN_STANDIN_SCRIPT names the program, one statement per line ('#' starts
// a comment line):
//
//   class <name>                        a class FindClass finds (slash form)
//   method <class> <name> <signature>   a static method of the class; the one
//                                       called through CallStaticVoidMethod
//                                       runs the steps
//   native <class> <name> <signature>   a native method the class declares
//   reject <option string>              an option the VM does not recognise
//   step <action>                       what the called method does, in order;
//   step@<n> <action>                   ... only in the n-th run sharing the log
//                                       (a relaunched instance is run 2; more
//                                       than four runs stop as a relaunch loop)
//
// Actions: return | throw <class> [message] | exit <status> |
// exit-thread <status> (the exit hook is called from a new thread while the
// main thread waits) | check <a>|<b>|<c>|<d> and add <a>|<b>|<c>|<d> (call the
// registered checkAssociation0 / addAssociation0 with these four strings; the
// word null passes a null reference) | property-file <name> (whether the file
// named by the system property -D<name>= exists) | copy-property-file <name>
// <destination> (copies that file, which may be deleted when the run ends) |
// serve <n> [<seconds>] (listens on 127.0.0.1 at the -Dtovalin.socket= port,
// as an application receiving its later starts does, and takes n
// connections, giving up after that many seconds without one: 60 unless
// given).
//
// TOVALIN_STANDIN_LOG names the log, appended to one line at a time:
//
//   run <n>                                  JNI_CreateJavaVM was entered
//   acp <n>                                  the process's ANSI code page (GetACP)
//   fpu-control 0x<word>                     x87 control word at that time
//   mxcsr 0x<word>                           (x86-64 only)
//   thread-stack <bytes>                     stack reserved for the creating thread
//   default-args version=0x<v>               JNI_GetDefaultJavaVMInitArgs was called
//   dependency <n>                           (standin-dependent.dll) its imported DLL answered
//   vm-args version=0x<v> nOptions=<n> ignoreUnrecognized=<0|1>
//   option <i> extra=<set|null> <string>
//   unrecognized-option <string>
//   create-result <result>
//   jni <Function> [details]                 every JNIEnv/JavaVM call, in order
//                                            (the C++ JNIEnv wrappers of NewObject and
//                                            CallStaticVoidMethod call the V forms)
//   native-entry <name> <signature> fn=<set|null>   per RegisterNatives record
//   main <class> <name> args=<n|null>
//   arg <i> hex=<bytes>                      each argument, as its String's UTF-8 form
//                                            (String(byte[]) decodes as UTF-8, as
//                                            Java 18 and later do)
//                                            ("arg <i> null" for a null element)
//   step <action>                            each step as it starts
//   native-result <name> <true|false|void> utf-held=<n>   (characters not released)
//   property-file <name> <exists|missing|unset> [path]
//   copy-property-file <name> <copied|failed>
//   exit-hook <status> thread=<main|other>
//   exit-hook-returned <status>              (the hook should have ended the process)
//   exit-without-hook <status>               no "exit" option: the VM exits by itself
//   utf-chars-unreleased <n>                 at DestroyJavaVM
//   jni-with-pending-exception <Function>    a call JNI forbids while one is pending
//   serving <port>                           the serve step listens
//   received hex=<bytes>                     what one connection carried
//   serve-timeout                            no connection came within a minute
//   fatal <text>                             the stand-in stopped the process (status 99)
//   process-end                              the process is ending
#define _JNI_IMPLEMENTATION_
#include <jni.h>
#include <winsock2.h>
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The status that fatal ends the process with, which the log spec names as 99.
constexpr UINT fatalStatus = 99;
// A relaunching program must come to rest; more runs than this is a loop.
constexpr int runLimit = 4;

// ---------------------------------------------------------------- log

HANDLE logFile = INVALID_HANDLE_VALUE;

// Opens the log at most once per process. While TOVALIN_STANDIN_LOG is unset or empty, every
// logLine comes here again and then writes nothing.
void openLog() {
    if (logFile != INVALID_HANDLE_VALUE)
        return;
    const char* path = std::getenv("TOVALIN_STANDIN_LOG");
    if (path == nullptr || *path == '\0')
        return;
    // FILE_APPEND_DATA puts each write at the file's current end, and the share flags let
    // relaunched runs append to the same log while this process holds it open.
    logFile = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string vformat(const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    // The length is measured on a copy of the argument list, because vsnprintf consumes the list
    // it is given and the second call needs it again.
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // An empty result and a formatting error both give an empty string.
    if (length <= 0)
        return std::string();
    // The string is sized one byte larger for the NUL that vsnprintf writes, then trimmed back to
    // length.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, arguments);
    text.resize(static_cast<size_t>(length));
    return text;
}

// One whole line per write, unbuffered: the process may end at any moment
// (inside the exit hook, or on another thread).
void logLine(const char* format, ...) {
    openLog();
    if (logFile == INVALID_HANDLE_VALUE)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::string line = vformat(format, arguments);
    va_end(arguments);
    line += '\n';
    DWORD written = 0;
    // One WriteFile per line, with no stream buffering in between, so everything logged before the
    // process is cut off is already in the file.
    WriteFile(logFile, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void writeStderr(const std::string& text) {
    DWORD written = 0;
    // Writes straight to the standard error handle, not through the C stream, so nothing is left
    // unflushed if the process is terminated next.
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

[[noreturn]] void fatal(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = vformat(format, arguments);
    va_end(arguments);
    logLine("fatal %s", text.c_str());
    writeStderr("standin: fatal: " + text + "\n");
    // Like abort: no exit handlers of the launcher run.
    TerminateProcess(GetCurrentProcess(), fatalStatus);
    ExitProcess(fatalStatus);  // not reached
}

// Two lower-case digits per byte: the bytes A and a line feed give 410a.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

// Turns the slash form into dotted form, as exception texts show it: java/lang/Error becomes
// java.lang.Error.
std::string dotted(std::string name) {
    for (char& c : name) {
        if (c == '/')
            c = '.';
    }
    return name;
}

// ---------------------------------------------------------------- objects

enum class objectKind { classObject, string, byteArray, objectArray, throwable };

// One object of the tiny object model. Which fields mean something depends on kind: a String keeps
// its text as UTF-8 bytes, a byte[] keeps its elements in bytes, and an Object[] keeps its
// elements in elements.
struct javaObject {
    objectKind kind;
    std::string className;  // a class object: the class it stands for; else its class
    std::string bytes;      // a String's bytes, a byte[]'s elements, a Throwable's message
    // Distinguishes a Throwable with an empty message from one with no message; only the latter is
    // described without a colon.
    bool hasMessage = false;
    std::string elementClass;  // Object[] only
    std::vector<std::shared_ptr<javaObject>> elements;
};
using objectPtr = std::shared_ptr<javaObject>;

// Returns a fresh object with only kind and className set; the remaining fields start empty.
objectPtr makeObject(objectKind kind, const std::string& className) {
    auto object = std::make_shared<javaObject>();
    object->kind = kind;
    object->className = className;
    return object;
}

// A declared method. Its address is used directly as the jmethodID, so it must stay put, which the
// unique_ptr in classInfo ensures.
struct methodInfo {
    std::string className;
    std::string name;
    std::string signature;
    // Script "method" lines are static and "native" lines are not; the String constructor is
    // neither.
    bool isStatic;
    bool isNative;
    void* function = nullptr;  // a native's registered function
};

// A class known to FindClass. An empty superclass ends the chain that isSubclass walks.
struct classInfo {
    std::string name;
    std::string superclass;
    std::vector<std::unique_ptr<methodInfo>> methods;
};

// What the script says the program is.
struct programStep {
    // A step with run 0 runs in every run; a step with run n runs only when runNumber equals n.
    int run;  // 0: every run
    std::string action;
    std::string argument;
};

// The whole hosted program, built by readScript from the system classes and then the script.
struct program {
    std::map<std::string, classInfo> classes;
    std::set<std::string> rejectedOptions;
    std::vector<programStep> steps;
};

// Filled once per successful JNI_CreateJavaVM and read by every JNI function afterwards.
program hosted;

// A local reference is the address of one of these. They are never freed, so
// a deleted reference stays recognisable as such.
struct localRef {
    // Keeps the object alive for as long as the reference exists, even after it is deleted.
    objectPtr target;
    // Cleared by DeleteLocalRef. Any later use of the reference stops the process in refOf.
    bool live;
};
// Only ever grows. Each entry sits behind its own unique_ptr, so its address, which is the
// handed-out reference, never moves.
std::vector<std::unique_ptr<localRef>> localRefs;
// Every address handed out as a reference, so that refOf can tell a foreign or forged pointer
// apart from a real one.
std::set<const void*> knownRefs;

// At most one pending exception; a new throw replaces the old one. Only ExceptionDescribe,
// ExceptionClear and DetachCurrentThread clear it.
objectPtr pendingException;
// Maps each GetStringUTFChars buffer to its string, so that a release can be matched to it and
// unreleased buffers can be counted at DestroyJavaVM.
std::map<const char*, objectPtr> heldUtfChars;
std::vector<std::string> vmOptions;
// Taken from the extraInfo of the "exit" option; when it stays null, System.exit ends the process
// without calling any hook.
void(JNICALL* exitHook)(jint) = nullptr;
// The thread that created the VM, which is the only one the JNIEnv may be used on.
DWORD vmThread = 0;
bool vmCreated = false;
bool vmDestroyed = false;
// Set on every JNI_CreateJavaVM call from the number of run lines already in the log, plus one.
int runNumber = 0;

// ---------------------------------------------------------------- classes

const char* const systemClasses[][2] = {
    {"java/lang/Object", ""},
    {"java/lang/Class", "java/lang/Object"},
    {"java/lang/String", "java/lang/Object"},
    {"java/lang/Throwable", "java/lang/Object"},
    {"java/lang/Exception", "java/lang/Throwable"},
    {"java/lang/Error", "java/lang/Throwable"},
    {"java/lang/RuntimeException", "java/lang/Exception"},
    {"java/lang/IllegalArgumentException", "java/lang/RuntimeException"},
    {"java/lang/NullPointerException", "java/lang/RuntimeException"},
    {"java/lang/ArrayStoreException", "java/lang/RuntimeException"},
    {"java/lang/NegativeArraySizeException", "java/lang/RuntimeException"},
    {"java/lang/IndexOutOfBoundsException", "java/lang/RuntimeException"},
    {"java/lang/ArrayIndexOutOfBoundsException", "java/lang/IndexOutOfBoundsException"},
    {"java/lang/LinkageError", "java/lang/Error"},
    {"java/lang/NoClassDefFoundError", "java/lang/LinkageError"},
    {"java/lang/UnsatisfiedLinkError", "java/lang/LinkageError"},
    {"java/lang/IncompatibleClassChangeError", "java/lang/LinkageError"},
    {"java/lang/NoSuchMethodError", "java/lang/IncompatibleClassChangeError"},
};

// Declaring a class name again keeps its methods but replaces its superclass. A script "class"
// line for a system class therefore reparents that class to java/lang/Object.
classInfo& declareClass(const std::string& name, const std::string& superclass) {
    classInfo& info = hosted.classes[name];
    info.name = name;
    info.superclass = superclass;
    return info;
}

// Also gives String its constructor String(byte[]), the only constructor that constructObject
// accepts.
void declareSystemClasses() {
    for (const auto& entry : systemClasses)
        declareClass(entry[0], entry[1]);
    auto constructor = std::make_unique<methodInfo>(
        methodInfo{"java/lang/String", "<init>", "([B)V", false, false});
    hosted.classes["java/lang/String"].methods.push_back(std::move(constructor));
}

// Walks the superclass chain until it meets the ancestor or runs out:
// java/lang/ArrayIndexOutOfBoundsException reaches java/lang/RuntimeException in three steps. An
// undeclared name only matches itself.
bool isSubclass(std::string name, const std::string& ancestor) {
    while (!name.empty()) {
        if (name == ancestor)
            return true;
        auto found = hosted.classes.find(name);
        if (found == hosted.classes.end())
            return false;
        name = found->second.superclass;
    }
    return false;
}

// Returns the first method with that name and signature; whether it is static is checked by the
// callers.
methodInfo* findMethod(const std::string& className, const std::string& name,
                       const std::string& signature) {
    auto found = hosted.classes.find(className);
    if (found == hosted.classes.end())
        return nullptr;
    for (auto& method : found->second.methods) {
        if (method->name == name && method->signature == signature)
            return method.get();
    }
    return nullptr;
}

// ---------------------------------------------------------------- references

jobject newLocal(objectPtr target) {
    // A null target gives a null reference, and no localRef entry is made for it.
    if (target == nullptr)
        return nullptr;
    localRefs.push_back(std::make_unique<localRef>(localRef{std::move(target), true}));
    const void* address = localRefs.back().get();
    knownRefs.insert(address);
    // The reference is the localRef's own address, which refOf later checks against knownRefs.
    return reinterpret_cast<jobject>(const_cast<void*>(address));
}

// Any pointer this VM did not hand out, or one already deleted, stops the process with the JNI
// function named. Null must be filtered out beforehand, as deref does.
localRef* refOf(jobject reference, const char* function) {
    if (knownRefs.count(reference) == 0)
        fatal("%s: %p is not a reference this VM handed out", function,
              static_cast<void*>(reference));
    localRef* ref = reinterpret_cast<localRef*>(reference);
    if (!ref->live)
        fatal("%s: local reference %p was already deleted", function,
              static_cast<void*>(reference));
    return ref;
}

// A null reference stands for a null object and passes without a check; every other reference is
// validated.
objectPtr deref(jobject reference, const char* function) {
    if (reference == nullptr)
        return nullptr;
    return refOf(reference, function)->target;
}

// The JNI specification leaves a null or wrong-kind reference undefined (a
// real VM crashes); stop with the function named instead.
objectPtr expect(jobject reference, objectKind kind, const char* function, const char* what) {
    // Null and wrong-kind objects both stop the process, so a caller always receives an object of
    // the requested kind.
    objectPtr object = deref(reference, function);
    if (object == nullptr)
        fatal("%s: %s is null", function, what);
    if (object->kind != kind)
        fatal("%s: %s is not the expected kind of object", function, what);
    return object;
}

// The exception gets a message even when the text is empty, and any exception already pending is
// replaced.
void throwNew(const std::string& className, const std::string& message) {
    objectPtr throwable = makeObject(objectKind::throwable, className);
    throwable->bytes = message;
    throwable->hasMessage = true;
    pendingException = throwable;
}

// ---------------------------------------------------------------- JNIEnv

// Functions that JNI allows while an exception is pending.
const char* const callableWithPending[] = {
    "ExceptionOccurred", "ExceptionDescribe",     "ExceptionClear", "ExceptionCheck",
    "DeleteLocalRef",    "ReleaseStringUTFChars", "DestroyJavaVM",
};

// Calling before creation, after destruction or from another thread is fatal. A call JNI forbids
// while an exception is pending is only logged, and the call then goes ahead.
void enter(const char* function) {
    if (!vmCreated || vmDestroyed)
        fatal("%s called while no VM exists", function);
    if (GetCurrentThreadId() != vmThread)
        fatal("%s called on a thread that the JNIEnv does not belong to", function);
    if (pendingException != nullptr) {
        bool allowed = false;
        for (const char* name : callableWithPending)
            allowed = allowed || std::strcmp(name, function) == 0;
        if (!allowed)
            logLine("jni-with-pending-exception %s", function);
    }
}

jclass JNICALL findClass(JNIEnv*, const char* name) {
    enter("FindClass");
    logLine("jni FindClass %s", name != nullptr ? name : "(null)");
    // A class that is not declared answers null with a pending NoClassDefFoundError whose message
    // is the name.
    if (name == nullptr || hosted.classes.count(name) == 0) {
        throwNew("java/lang/NoClassDefFoundError", name != nullptr ? name : "");
        return nullptr;
    }
    // Each call makes a new class object and a new reference; class identity is compared by
    // className, never by reference.
    return static_cast<jclass>(newLocal(makeObject(objectKind::classObject, name)));
}

jthrowable JNICALL exceptionOccurred(JNIEnv*) {
    enter("ExceptionOccurred");
    logLine("jni ExceptionOccurred %s",
            pendingException != nullptr ? pendingException->className.c_str() : "none");
    // Hands out a new reference to the pending object without clearing it; when nothing is
    // pending, the answer is null.
    return static_cast<jthrowable>(newLocal(pendingException));
}

jboolean JNICALL exceptionCheck(JNIEnv*) {
    enter("ExceptionCheck");
    logLine("jni ExceptionCheck %s", pendingException != nullptr ? "true" : "false");
    return pendingException != nullptr ? JNI_TRUE : JNI_FALSE;
}

void JNICALL exceptionDescribe(JNIEnv*) {
    enter("ExceptionDescribe");
    if (pendingException == nullptr) {
        logLine("jni ExceptionDescribe none");
        return;
    }
    // Example: a pending java/lang/IllegalStateException with the message bad gives
    // java.lang.IllegalStateException: bad.
    std::string text = dotted(pendingException->className);
    if (pendingException->hasMessage)
        text += ": " + pendingException->bytes;
    logLine("jni ExceptionDescribe %s", text.c_str());
    writeStderr("Exception in thread \"main\" " + text + "\n");
    // As in a real VM, describing clears the exception.
    pendingException.reset();
}

void JNICALL exceptionClear(JNIEnv*) {
    enter("ExceptionClear");
    logLine("jni ExceptionClear %s",
            pendingException != nullptr ? pendingException->className.c_str() : "none");
    pendingException.reset();
}

void JNICALL deleteLocalRef(JNIEnv*, jobject reference) {
    enter("DeleteLocalRef");
    logLine("jni DeleteLocalRef");
    // Only marks the reference dead. Deleting it twice, or deleting a foreign pointer, is fatal in
    // refOf.
    if (reference != nullptr)
        refOf(reference, "DeleteLocalRef")->live = false;
}

jmethodID lookupMethod(jclass type, const char* name, const char* signature, bool wantStatic,
                       const char* function) {
    objectPtr classObject = expect(type, objectKind::classObject, function, "the class");
    logLine("jni %s %s %s %s", function, classObject->className.c_str(), name, signature);
    methodInfo* method = findMethod(classObject->className, name, signature);
    // A match of the wrong static-ness counts as missing and answers null with a pending
    // NoSuchMethodError whose message is the method name.
    if (method == nullptr || method->isStatic != wantStatic) {
        throwNew("java/lang/NoSuchMethodError", name);
        return nullptr;
    }
    // The jmethodID is the methodInfo address, which methodOf turns back into a pointer.
    return reinterpret_cast<jmethodID>(method);
}

jmethodID JNICALL getMethodId(JNIEnv*, jclass type, const char* name, const char* signature) {
    enter("GetMethodID");
    return lookupMethod(type, name, signature, false, "GetMethodID");
}

jmethodID JNICALL getStaticMethodId(JNIEnv*, jclass type, const char* name, const char* signature) {
    enter("GetStaticMethodID");
    return lookupMethod(type, name, signature, true, "GetStaticMethodID");
}

methodInfo* methodOf(jmethodID id, const char* function) {
    if (id == nullptr)
        fatal("%s: null method id", function);
    // A non-null id is trusted to be a methodInfo address obtained from lookupMethod.
    return reinterpret_cast<methodInfo*>(id);
}

// What new String(byte[]) makes of bytes in a VM whose default charset is
// UTF-8 (Java 18 and later): each byte that does not belong to a well-formed
// sequence becomes U+FFFD. Strings are held as their UTF-8 form.
std::string decodeAsUtf8(const std::string& bytes) {
    static const char replacement[] = "\xef\xbf\xbd";
    std::string text;
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        // The sequence length comes from the lead byte. 0xc0, 0xc1, 0xf5 and above, and stray
        // continuation bytes 0x80 to 0xbf give 0, which makes them ill-formed.
        size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead < 0xe0 ? 2 : lead >= 0xe0 && lead < 0xf0 ? 3
                      : lead >= 0xf0 && lead < 0xf5 ? 4 : 0;
        // A sequence cut off by the end of the bytes is ill-formed too.
        bool wellFormed = length > 0 && i + length <= bytes.size();
        for (size_t k = 1; wellFormed && k < length; k++)
            wellFormed = (static_cast<unsigned char>(bytes[i + k]) & 0xc0) == 0x80;
        if (wellFormed) {
            text.append(bytes, i, length);
            i += length;
        } else {
            // One replacement per bad byte, then a resync on the next byte. For example, caf
            // followed by the lone byte 0xe9 gives caf and U+FFFD, because 0xe9 would need two
            // continuation bytes.
            text += replacement;
            i++;
        }
    }
    return text;
}

std::string utf16ToUtf8(const jchar* units, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; i++) {
        unsigned long c = units[i];
        // Only a high surrogate followed by a low one is combined. D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600, and a lone surrogate is encoded as a three-byte form of
        // itself.
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < count && units[i + 1] >= 0xdc00 &&
            units[i + 1] < 0xe000) {
            c = 0x10000 + ((c - 0xd800) << 10) + (units[i + 1] - 0xdc00);
            i++;
        }
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            // Example: U+00E9 gives 0xc0|3 = c3 and 0x80|0x29 = a9.
            text += static_cast<char>(0xc0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xe0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            text += static_cast<char>(0xf0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return text;
}

jstring JNICALL newString(JNIEnv*, const jchar* units, jsize length) {
    enter("NewString");
    logLine("jni NewString %ld", static_cast<long>(length));
    // A negative length, or null units with a positive length, is fatal; length 0 with null units
    // gives an empty string.
    if (length < 0 || (length > 0 && units == nullptr))
        fatal("NewString: %ld code units at %p", static_cast<long>(length),
              static_cast<const void*>(units));
    objectPtr text = makeObject(objectKind::string, "java/lang/String");
    text->bytes = utf16ToUtf8(units, static_cast<size_t>(length));
    return static_cast<jstring>(newLocal(text));
}

// NewObject and its V form: the C++ JNIEnv wrappers call the V forms.
jobject constructObject(jclass type, jmethodID id, va_list arguments, const char* function) {
    enter(function);
    objectPtr classObject = expect(type, objectKind::classObject, function, "the class");
    // The id must name <init> of the very class passed in; any other method is fatal rather than a
    // Java exception.
    methodInfo* constructor = methodOf(id, function);
    logLine("jni %s %s %s", function, constructor->className.c_str(),
            constructor->signature.c_str());
    if (constructor->name != "<init>" || constructor->className != classObject->className)
        fatal("%s: the method id is not a constructor of %s", function,
              classObject->className.c_str());
    // The one constructor this VM knows: String(byte[]).
    objectPtr bytes = deref(va_arg(arguments, jobject), function);
    if (bytes == nullptr) {
        // new String(null) throws in Java too, so here it answers null with a pending
        // NullPointerException.
        throwNew("java/lang/NullPointerException", "bytes");
        return nullptr;
    }
    if (bytes->kind != objectKind::byteArray)
        fatal("%s: String(byte[]) given something other than a byte[]", function);
    objectPtr text = makeObject(objectKind::string, "java/lang/String");
    // The bytes are decoded as UTF-8, as String(byte[]) does in a UTF-8 default charset.
    text->bytes = decodeAsUtf8(bytes->bytes);
    return newLocal(text);
}

jobject JNICALL newObject(JNIEnv*, jclass type, jmethodID id, ...) {
    va_list arguments;
    va_start(arguments, id);
    // Both forms share constructObject, so a call through either one is logged with its own
    // function name.
    jobject object = constructObject(type, id, arguments, "NewObject");
    va_end(arguments);
    return object;
}

jobject JNICALL newObjectV(JNIEnv*, jclass type, jmethodID id, va_list arguments) {
    return constructObject(type, id, arguments, "NewObjectV");
}

jbyteArray JNICALL newByteArray(JNIEnv*, jsize length) {
    enter("NewByteArray");
    logLine("jni NewByteArray %ld", static_cast<long>(length));
    if (length < 0) {
        throwNew("java/lang/NegativeArraySizeException", std::to_string(length));
        return nullptr;
    }
    objectPtr array = makeObject(objectKind::byteArray, "[B");
    // Zero-filled, as a new Java array is; a negative length answers null with a pending
    // NegativeArraySizeException whose message is the number.
    array->bytes.assign(static_cast<size_t>(length), '\0');
    return static_cast<jbyteArray>(newLocal(array));
}

std::string outOfBounds(long index, size_t length) {
    // Example: index 5 of an empty array gives Index 5 out of bounds for length 0.
    return "Index " + std::to_string(index) + " out of bounds for length " + std::to_string(length);
}

void JNICALL setByteArrayRegion(JNIEnv*, jbyteArray arrayRef, jsize start, jsize length,
                                const jbyte* buffer) {
    enter("SetByteArrayRegion");
    objectPtr array = expect(arrayRef, objectKind::byteArray, "SetByteArrayRegion", "the array");
    logLine("jni SetByteArrayRegion %ld %ld", static_cast<long>(start), static_cast<long>(length));
    size_t size = array->bytes.size();
    // The region is checked as start <= size, then length <= size - start, so that start + length
    // cannot overflow. For size 4, start 3 and length 2, 2 > 1 throws Array region 3..5 out of
    // bounds for length 4.
    if (start < 0 || length < 0 || static_cast<size_t>(start) > size ||
        static_cast<size_t>(length) > size - static_cast<size_t>(start)) {
        throwNew("java/lang/ArrayIndexOutOfBoundsException",
                 "Array region " + std::to_string(start) + ".." +
                     std::to_string(static_cast<long long>(start) + length) +
                     " out of bounds for length " + std::to_string(size));
        return;
    }
    // A zero length copies nothing, so the buffer may be null in that case.
    if (length > 0)
        std::memcpy(&array->bytes[static_cast<size_t>(start)], buffer, static_cast<size_t>(length));
}

jobjectArray JNICALL newObjectArray(JNIEnv*, jsize length, jclass elementType, jobject initial) {
    enter("NewObjectArray");
    objectPtr element =
        expect(elementType, objectKind::classObject, "NewObjectArray", "the element class");
    logLine("jni NewObjectArray %ld %s", static_cast<long>(length), element->className.c_str());
    if (length < 0) {
        throwNew("java/lang/NegativeArraySizeException", std::to_string(length));
        return nullptr;
    }
    // The class name follows the JVM array form, for example [Ljava/lang/String; for String[].
    objectPtr array = makeObject(objectKind::objectArray, "[L" + element->className + ";");
    array->elementClass = element->className;
    // Every element starts as the initial object, which may be null; all the slots share that one
    // object.
    array->elements.assign(static_cast<size_t>(length), deref(initial, "NewObjectArray"));
    return static_cast<jobjectArray>(newLocal(array));
}

void JNICALL setObjectArrayElement(JNIEnv*, jobjectArray arrayRef, jsize index, jobject value) {
    enter("SetObjectArrayElement");
    objectPtr array =
        expect(arrayRef, objectKind::objectArray, "SetObjectArrayElement", "the array");
    objectPtr element = deref(value, "SetObjectArrayElement");
    logLine("jni SetObjectArrayElement %ld %s", static_cast<long>(index),
            element != nullptr ? element->className.c_str() : "null");
    // The index is checked before the element type, so an out-of-range store of a wrong type
    // reports the index.
    if (index < 0 || static_cast<size_t>(index) >= array->elements.size()) {
        throwNew("java/lang/ArrayIndexOutOfBoundsException",
                 outOfBounds(index, array->elements.size()));
        return;
    }
    // A null element can go in any array. Otherwise the element's class must be the element class
    // or one of its subclasses, so a Throwable stored into a String[] throws ArrayStoreException.
    if (element != nullptr && !isSubclass(element->className, array->elementClass)) {
        throwNew("java/lang/ArrayStoreException", dotted(element->className));
        return;
    }
    array->elements[static_cast<size_t>(index)] = element;
}

jint JNICALL registerNatives(JNIEnv*, jclass type, const JNINativeMethod* methods, jint count) {
    enter("RegisterNatives");
    objectPtr classObject = expect(type, objectKind::classObject, "RegisterNatives", "the class");
    logLine("jni RegisterNatives %s %ld", classObject->className.c_str(), static_cast<long>(count));
    // Every record is logged before any is bound, so the log shows the whole request even when
    // binding stops early.
    for (jint i = 0; i < count; i++) {
        logLine("native-entry %s %s fn=%s", methods[i].name, methods[i].signature,
                methods[i].fnPtr != nullptr ? "set" : "null");
    }
    // Records are bound in order; the first that the class does not declare
    // stops the registration.
    for (jint i = 0; i < count; i++) {
        methodInfo* method =
            findMethod(classObject->className, methods[i].name, methods[i].signature);
        // Records bound before the failing one stay bound. A declared method that is not native
        // counts as missing too.
        if (method == nullptr || !method->isNative) {
            throwNew("java/lang/NoSuchMethodError",
                     "Method '" + dotted(classObject->className) + "." + methods[i].name +
                         methods[i].signature + "' name or signature does not match");
            return JNI_ERR;
        }
        // A null fnPtr is bound as it is; callAssociationNative later treats that as not
        // registered.
        method->function = methods[i].fnPtr;
    }
    return JNI_OK;
}

const char* JNICALL getStringUtfChars(JNIEnv*, jstring textRef, jboolean* isCopy) {
    enter("GetStringUTFChars");
    objectPtr text = expect(textRef, objectKind::string, "GetStringUTFChars", "the string");
    logLine("jni GetStringUTFChars hex=%s", hex(text->bytes).c_str());
    // Each call makes a fresh NUL-terminated copy of the held UTF-8 bytes, so isCopy is always set
    // to true.
    char* chars = new char[text->bytes.size() + 1];
    std::memcpy(chars, text->bytes.data(), text->bytes.size());
    chars[text->bytes.size()] = '\0';
    heldUtfChars[chars] = text;
    if (isCopy != nullptr)
        *isCopy = JNI_TRUE;
    return chars;
}

void JNICALL releaseStringUtfChars(JNIEnv*, jstring textRef, const char* chars) {
    enter("ReleaseStringUTFChars");
    objectPtr text = expect(textRef, objectKind::string, "ReleaseStringUTFChars", "the string");
    logLine("jni ReleaseStringUTFChars hex=%s", hex(text->bytes).c_str());
    auto held = heldUtfChars.find(chars);
    // A buffer that was never handed out, or was already released, is fatal, and so is releasing
    // it against a different string.
    if (held == heldUtfChars.end())
        fatal("ReleaseStringUTFChars: the characters were not handed out or already released");
    if (held->second != text)
        fatal("ReleaseStringUTFChars: the characters belong to another string");
    heldUtfChars.erase(held);
    // The buffer is freed only after it has been matched, so a rejected release leaves it in
    // heldUtfChars.
    delete[] chars;
}

// ---------------------------------------------------------------- the program

std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t bar = text.find('|', start);
        // Splits at every bar and keeps empty fields: a|b||null gives a, b, an empty field and
        // null. Text without a bar gives one field, empty text included.
        fields.push_back(text.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos)
            return fields;
        start = bar + 1;
    }
}

// Looks the native up by name alone, across the classes in map order by name, and takes the first
// match whatever its signature.
methodInfo* registeredNative(const std::string& name) {
    for (auto& entry : hosted.classes) {
        for (auto& method : entry.second.methods) {
            if (method->isNative && method->name == name)
                return method.get();
        }
    }
    return nullptr;
}

// The C shapes of checkAssociation0 and addAssociation0 as static natives taking four Strings,
// which callAssociationNative casts the bound function to.
typedef jboolean(JNICALL* checkFunction)(JNIEnv*, jclass, jstring, jstring, jstring, jstring);
typedef void(JNICALL* addFunction)(JNIEnv*, jclass, jstring, jstring, jstring, jstring);

// Calls checkAssociation0 or addAssociation0 as Java code would; false when
// the call ended with an exception.
bool callAssociationNative(JNIEnv* env, const std::string& name, const std::string& argument) {
    std::vector<std::string> fields = splitFields(argument);
    // A wrong field count is a script error, which stops the process instead of throwing.
    if (fields.size() != 4)
        fatal("step %s needs four strings separated by |", name.c_str());
    methodInfo* method = registeredNative(name);
    // An unbound native throws UnsatisfiedLinkError, as a Java call would.
    if (method == nullptr || method->function == nullptr) {
        throwNew("java/lang/UnsatisfiedLinkError", name);
        return false;
    }
    // The class argument is a fresh class object for the class that declares the native.
    jclass type =
        static_cast<jclass>(newLocal(makeObject(objectKind::classObject, method->className)));
    jstring strings[4];
    for (int i = 0; i < 4; i++) {
        objectPtr text;
        // The word null passes a null reference; any other field, the empty one included, becomes
        // a String with those bytes.
        if (fields[i] != "null") {
            text = makeObject(objectKind::string, "java/lang/String");
            text->bytes = fields[i];
        }
        strings[i] = static_cast<jstring>(newLocal(text));
    }
    const char* result = "void";
    if (name == "checkAssociation0") {
        auto function = reinterpret_cast<checkFunction>(method->function);
        result =
            function(env, type, strings[0], strings[1], strings[2], strings[3]) ? "true" : "false";
    } else {
        auto function = reinterpret_cast<addFunction>(method->function);
        function(env, type, strings[0], strings[1], strings[2], strings[3]);
    }
    // utf-held counts every buffer still held at this point, including buffers left from earlier
    // steps.
    logLine("native-result %s %s utf-held=%u", name.c_str(), result,
            static_cast<unsigned>(heldUtfChars.size()));
    // An exception left pending by the native stops the steps in runSteps.
    return pendingException == nullptr;
}

DWORD WINAPI exitThread(LPVOID parameter) {
    // The status travels through the thread parameter as a pointer-sized integer.
    jint status = static_cast<jint>(reinterpret_cast<INT_PTR>(parameter));
    logLine("exit-hook %ld thread=other", static_cast<long>(status));
    exitHook(status);
    logLine("exit-hook-returned %ld", static_cast<long>(status));
    return 0;
}

// System.exit: the VM calls the hook, which should end the process; a real VM
// ends the process itself when the hook returns.
[[noreturn]] void exitVm(jint status, bool fromOtherThread) {
    // Without a hook there is no launcher clean-up: the process ends with the status straight
    // away.
    if (exitHook == nullptr) {
        logLine("exit-without-hook %ld", static_cast<long>(status));
        ExitProcess(static_cast<UINT>(status));
    }
    if (fromOtherThread) {
        // The main thread blocks until the exiting thread finishes. If the hook ends the process,
        // the wait never returns.
        HANDLE thread =
            CreateThread(nullptr, 0, exitThread,
                         reinterpret_cast<LPVOID>(static_cast<INT_PTR>(status)), 0, nullptr);
        if (thread == nullptr)
            fatal("cannot start the exiting thread");
        WaitForSingleObject(thread, INFINITE);
    } else {
        logLine("exit-hook %ld thread=main", static_cast<long>(status));
        exitHook(status);
        logLine("exit-hook-returned %ld", static_cast<long>(status));
    }
    // Reached only when the hook returned; the process then ends with the same status, as a real
    // VM does.
    ExitProcess(static_cast<UINT>(status));
}

std::string propertyValue(const std::string& name) {
    // Returns the value of the first -Dname= option. An absent property and an empty value both
    // give an empty string, which the property-file step reports as unset.
    std::string prefix = "-D" + name + "=";
    for (const std::string& option : vmOptions) {
        if (option.compare(0, prefix.size(), prefix) == 0)
            return option.substr(prefix.size());
    }
    return std::string();
}

// The serve step: a listener for the messages of later starts.
void serve(int connections, int waitSeconds) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 0), &data);
    // atoi turns a missing or non-numeric tovalin.socket value into port 0.
    int port = std::atoi(propertyValue("tovalin.socket").c_str());
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    // Listens on the loopback address only, so only local connections reach it.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener == INVALID_SOCKET ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0)
        fatal("cannot listen on port %d", port);
    logLine("serving %d", port);
    for (int i = 0; i < connections; i++) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(listener, &ready);
        timeval wait{waitSeconds, 0};
        // A timeout and a select error both give 0 or -1 rather than 1, and both end the serving
        // as serve-timeout.
        if (select(0, &ready, nullptr, nullptr, &wait) != 1) {
            logLine("serve-timeout");
            break;
        }
        SOCKET client = accept(listener, nullptr, nullptr);
        std::string bytes;
        char buffer[4096];
        // Reads until the peer closes (recv answers 0) or fails, so each connection is logged
        // whole, in one line.
        for (int got; (got = recv(client, buffer, sizeof buffer, 0)) > 0;)
            bytes.append(buffer, static_cast<size_t>(got));
        closesocket(client);
        logLine("received hex=%s", hex(bytes).c_str());
    }
    closesocket(listener);
}

void runSteps(JNIEnv* env) {
    for (const programStep& step : hosted.steps) {
        // Steps for other runs are skipped entirely, without a step line in the log.
        if (step.run != 0 && step.run != runNumber)
            continue;
        logLine("step %s %s", step.action.c_str(), step.argument.c_str());
        if (step.action == "return") {
            return;
        } else if (step.action == "throw") {
            // The class runs up to the first blank and the rest is the message. throw
            // java/lang/Error bad input gives class java/lang/Error with message bad input;
            // without a blank there is no message. The class need not be declared.
            size_t blank = step.argument.find(' ');
            std::string className = step.argument.substr(0, blank);
            objectPtr throwable = makeObject(objectKind::throwable, className);
            throwable->hasMessage = blank != std::string::npos;
            if (throwable->hasMessage)
                throwable->bytes = step.argument.substr(blank + 1);
            pendingException = throwable;
            return;
        } else if (step.action == "exit" || step.action == "exit-thread") {
            // exitVm never returns, so no step after an exit runs.
            exitVm(std::atoi(step.argument.c_str()), step.action == "exit-thread");
        } else if (step.action == "check" || step.action == "add") {
            // A step that ends with a pending exception stops the program there, with the
            // exception still pending for the launcher.
            if (!callAssociationNative(
                    env, step.action == "check" ? "checkAssociation0" : "addAssociation0",
                    step.argument))
                return;
        } else if (step.action == "property-file") {
            std::string path = propertyValue(step.argument);
            const char* state = "unset";
            if (!path.empty())
                state = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES ? "exists"
                                                                                    : "missing";
            logLine("property-file %s %s %s", step.argument.c_str(), state, path.c_str());
        } else if (step.action == "copy-property-file") {
            size_t blank = step.argument.find(' ');
            std::string name = step.argument.substr(0, blank);
            // Without a blank the destination is empty, and the copy is logged as failed without
            // being tried.
            std::string destination =
                blank == std::string::npos ? std::string() : step.argument.substr(blank + 1);
            std::string path = propertyValue(name);
            // CopyFileA with FALSE overwrites an existing destination.
            bool copied = !path.empty() && !destination.empty() &&
                          CopyFileA(path.c_str(), destination.c_str(), FALSE);
            logLine("copy-property-file %s %s", name.c_str(), copied ? "copied" : "failed");
        } else if (step.action == "serve") {
            // "<n>" or "<n> <seconds>"
            char* rest = nullptr;
            // For 2 5, rest points at the blank before 5, giving 2 connections and 5 seconds. For
            // 2, rest points at the terminating NUL, which selects the default of 60 seconds.
            long connections = std::strtol(step.argument.c_str(), &rest, 10);
            long seconds = *rest != '\0' ? std::strtol(rest, nullptr, 10) : 60;
            serve(static_cast<int>(connections), static_cast<int>(seconds));
        } else {
            fatal("unknown step '%s'", step.action.c_str());
        }
    }
}

void callStatic(JNIEnv* env, jclass type, jmethodID id, va_list arguments, const char* function) {
    enter(function);
    objectPtr classObject = expect(type, objectKind::classObject, function, "the class");
    methodInfo* method = methodOf(id, function);
    logLine("jni %s %s %s %s", function, classObject->className.c_str(), method->name.c_str(),
            method->signature.c_str());
    // Only a static method of the very class passed in is accepted, and only with the signature of
    // a main method; anything else is fatal.
    if (!method->isStatic || method->className != classObject->className)
        fatal("%s: the method id is not a static method of %s", function,
              classObject->className.c_str());
    if (method->signature != "([Ljava/lang/String;)V")
        fatal("%s: only methods taking a String[] are supported", function);
    // The first variadic argument is the String[] reference. A null array is logged as args=null,
    // and the steps run all the same.
    objectPtr array = deref(va_arg(arguments, jobject), function);
    if (array == nullptr) {
        logLine("main %s %s args=null", method->className.c_str(), method->name.c_str());
    } else {
        if (array->kind != objectKind::objectArray || array->elementClass != "java/lang/String")
            fatal("%s: the argument is not a String[]", function);
        logLine("main %s %s args=%u", method->className.c_str(), method->name.c_str(),
                static_cast<unsigned>(array->elements.size()));
        for (size_t i = 0; i < array->elements.size(); i++) {
            const objectPtr& element = array->elements[i];
            if (element == nullptr)
                logLine("arg %u null", static_cast<unsigned>(i));
            else
                logLine("arg %u hex=%s", static_cast<unsigned>(i), hex(element->bytes).c_str());
        }
    }
    // The method's body is the script's steps, run on the calling thread; a throw step leaves its
    // exception pending when this returns.
    runSteps(env);
}

void JNICALL callStaticVoidMethod(JNIEnv* env, jclass type, jmethodID id, ...) {
    va_list arguments;
    va_start(arguments, id);
    // Both forms share callStatic, so the log tells which of the two was used.
    callStatic(env, type, id, arguments, "CallStaticVoidMethod");
    va_end(arguments);
}

void JNICALL callStaticVoidMethodV(JNIEnv* env, jclass type, jmethodID id, va_list arguments) {
    callStatic(env, type, id, arguments, "CallStaticVoidMethodV");
}

// ---------------------------------------------------------------- JavaVM

jint JNICALL destroyJavaVm(JavaVM*) {
    enter("DestroyJavaVM");
    logLine("jni DestroyJavaVM");
    if (!heldUtfChars.empty())
        logLine("utf-chars-unreleased %u", static_cast<unsigned>(heldUtfChars.size()));
    // Later JNIEnv calls are fatal. vmCreated stays set, so a later JNI_CreateJavaVM answers
    // JNI_EEXIST.
    vmDestroyed = true;
    return JNI_OK;
}

// A pending exception goes to the thread's uncaught-exception handler, which
// prints it as the default one does.
jint JNICALL detachCurrentThread(JavaVM*) {
    if (!vmCreated || vmDestroyed)
        fatal("DetachCurrentThread called while no VM exists");
    if (GetCurrentThreadId() != vmThread)
        fatal("DetachCurrentThread called on a thread that is not attached");
    // A pending exception is printed and cleared here, the way an uncaught exception of the main
    // thread is reported.
    if (pendingException == nullptr) {
        logLine("jni DetachCurrentThread");
    } else {
        std::string text = dotted(pendingException->className);
        if (pendingException->hasMessage)
            text += ": " + pendingException->bytes;
        logLine("jni DetachCurrentThread uncaught %s", text.c_str());
        writeStderr("Exception in thread \"main\" " + text + "\n");
        pendingException.reset();
    }
    return JNI_OK;
}

// Declared ahead because buildTables stores it before its definition.
jint JNICALL getEnv(JavaVM*, void** env, jint version);

// Every slot starts as a trap naming its index; the implemented ones are
// then filled in by name.
template <size_t Slot>
void JNICALL envTrap() {
    // Each slot gets its own instantiation, so the fatal message can carry the index of the
    // function that was called.
    fatal(
        "JNIEnv function slot %u is not implemented by the stand-in "
        "(slots are counted in the order of JNINativeInterface_ in jni.h)",
        static_cast<unsigned>(Slot));
}

template <size_t Slot>
void JNICALL invokeTrap() {
    fatal(
        "JavaVM function slot %u is not implemented by the stand-in "
        "(slots are counted in the order of JNIInvokeInterface_ in jni.h)",
        static_cast<unsigned>(Slot));
}

template <class table, size_t... Slots>
void fillWithTraps(table& functions, bool invoke, std::index_sequence<Slots...>) {
    // Builds one trap per slot index, choosing the JavaVM or the JNIEnv form for each.
    void(JNICALL* const traps[])() = {(invoke ? &invokeTrap<Slots> : &envTrap<Slots>)...};
    for (size_t i = 0; i < sizeof...(Slots); i++) {
        void* address = reinterpret_cast<void*>(traps[i]);
        // Treats the table as an array of pointers and writes trap i at byte offset i *
        // sizeof(void*), covering every slot, the reserved ones included.
        std::memcpy(reinterpret_cast<char*>(&functions) + i * sizeof(void*), &address,
                    sizeof address);
    }
}

// Both tables consist of function pointers only, so dividing their size by a pointer's size gives
// the slot count.
constexpr size_t envSlots = sizeof(JNINativeInterface_) / sizeof(void*);
constexpr size_t invokeSlots = sizeof(JNIInvokeInterface_) / sizeof(void*);

// Static tables: the JNIEnv and JavaVM handed out point to them for the rest of the process.
JNINativeInterface_ envFunctions;
JNIInvokeInterface_ invokeFunctions;
JNIEnv_ theEnv;
JavaVM_ theVm;

void buildTables() {
    fillWithTraps(envFunctions, false, std::make_index_sequence<envSlots>());
    // Reserved slots are set to null after the traps have been written, as the published tables
    // have them.
    envFunctions.reserved0 = envFunctions.reserved1 = nullptr;
    envFunctions.reserved2 = envFunctions.reserved3 = nullptr;
    envFunctions.FindClass = findClass;
    envFunctions.ExceptionOccurred = exceptionOccurred;
    envFunctions.ExceptionDescribe = exceptionDescribe;
    envFunctions.ExceptionClear = exceptionClear;
    envFunctions.ExceptionCheck = exceptionCheck;
    envFunctions.DeleteLocalRef = deleteLocalRef;
    envFunctions.GetMethodID = getMethodId;
    envFunctions.NewObject = newObject;
    envFunctions.NewObjectV = newObjectV;
    envFunctions.NewByteArray = newByteArray;
    envFunctions.SetByteArrayRegion = setByteArrayRegion;
    envFunctions.NewObjectArray = newObjectArray;
    envFunctions.NewString = newString;
    envFunctions.SetObjectArrayElement = setObjectArrayElement;
    envFunctions.GetStaticMethodID = getStaticMethodId;
    envFunctions.CallStaticVoidMethod = callStaticVoidMethod;
    envFunctions.CallStaticVoidMethodV = callStaticVoidMethodV;
    envFunctions.RegisterNatives = registerNatives;
    envFunctions.GetStringUTFChars = getStringUtfChars;
    envFunctions.ReleaseStringUTFChars = releaseStringUtfChars;
    // theEnv is usable only from here on; until buildTables runs, its function pointer is null.
    theEnv.functions = &envFunctions;

    fillWithTraps(invokeFunctions, true, std::make_index_sequence<invokeSlots>());
    // The reserved slots of the invocation table are nulled the same way.
    invokeFunctions.reserved0 = invokeFunctions.reserved1 = invokeFunctions.reserved2 = nullptr;
    invokeFunctions.DestroyJavaVM = destroyJavaVm;
    invokeFunctions.DetachCurrentThread = detachCurrentThread;
    invokeFunctions.GetEnv = getEnv;
    theVm.functions = &invokeFunctions;
}

jint JNICALL getEnv(JavaVM*, void** env, jint version) {
    // Any version is accepted; only the thread and the VM state decide the answer.
    logLine("jni GetEnv 0x%08lx", static_cast<unsigned long>(version));
    // Before creation vmThread is 0, so every thread is answered JNI_EDETACHED, and so is every
    // thread after DestroyJavaVM.
    if (vmDestroyed || GetCurrentThreadId() != vmThread) {
        *env = nullptr;
        return JNI_EDETACHED;
    }
    *env = &theEnv;
    return JNI_OK;
}

// ---------------------------------------------------------------- script

std::string trimmed(const std::string& text) {
    // Strips blanks, tabs, carriage returns and line feeds from both ends; a line of nothing else
    // becomes empty.
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

std::vector<std::string> words(const std::string& text, size_t count) {
    std::vector<std::string> result;
    size_t position = 0;
    while (result.size() < count) {
        // Only plain blanks separate the words, and at most count are taken. Anything after the
        // last word taken is dropped, so in a b c d the d is lost.
        size_t start = text.find_first_not_of(' ', position);
        if (start == std::string::npos)
            break;
        size_t end = text.find(' ', start);
        result.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        position = end == std::string::npos ? text.size() : end;
    }
    return result;
}

void readScript() {
    // The system classes are declared even when there is no script, so FindClass can find them in
    // every run.
    declareSystemClasses();
    const char* path = std::getenv("TOVALIN_STANDIN_SCRIPT");
    if (path == nullptr || *path == '\0')
        return;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        fatal("cannot open the script %s", path);
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    std::fclose(file);

    int lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        lineNumber++;
        // Lines are trimmed before the check, so a # after leading blanks still starts a comment.
        if (line.empty() || line[0] == '#')
            continue;
        size_t blank = line.find(' ');
        std::string word = line.substr(0, blank);
        std::string rest = blank == std::string::npos ? "" : trimmed(line.substr(blank + 1));
        if (word == "class") {
            // The whole rest of the line is the class name, and every script class has
            // java/lang/Object as its superclass.
            declareClass(rest, "java/lang/Object");
        } else if (word == "method" || word == "native") {
            std::vector<std::string> parts = words(rest, 3);
            // The class must already be declared, so its class line has to come before its method
            // and native lines.
            if (parts.size() != 3 || hosted.classes.count(parts[0]) == 0)
                fatal("script line %d: '%s' needs a declared class, a name and a signature",
                      lineNumber, word.c_str());
            bool isNative = word == "native";
            hosted.classes[parts[0]].methods.push_back(std::make_unique<methodInfo>(
                methodInfo{parts[0], parts[1], parts[2], !isNative, isNative}));
        } else if (word == "reject") {
            hosted.rejectedOptions.insert(rest);
        } else if (word == "step" || word.compare(0, 5, "step@") == 0) {
            programStep step;
            // The run number is read with atoi, so a step@ without a valid number gives 0 and runs
            // in every run.
            step.run = word == "step" ? 0 : std::atoi(word.c_str() + 5);
            size_t split = rest.find(' ');
            step.action = rest.substr(0, split);
            // The action runs up to the first blank, and the remainder, inner blanks included, is
            // kept as the argument.
            step.argument = split == std::string::npos ? "" : rest.substr(split + 1);
            hosted.steps.push_back(step);
        } else {
            fatal("script line %d: unknown statement '%s'", lineNumber, word.c_str());
        }
    }
}

// The runs sharing one log are numbered by the "run" lines already in it.
int countEarlierRuns() {
    const char* path = std::getenv("TOVALIN_STANDIN_LOG");
    if (path == nullptr)
        return 0;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return 0;
    int runs = 0;
    char line[8192];
    // Counts the lines that begin with run and a blank; with no log at all the count is 0, which
    // makes this run 1.
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, "run ", 4) == 0)
            runs++;
    }
    std::fclose(file);
    return runs;
}

bool recognised(const char* option, bool ignoreUnrecognized) {
    // An option not listed by reject is accepted.
    if (hosted.rejectedOptions.count(option) == 0)
        return true;
    // With ignoreUnrecognized a VM skips the nonstandard options it does not know.
    return ignoreUnrecognized && (std::strncmp(option, "-X", 2) == 0 || option[0] == '_');
}

// The stack reserved for the calling thread: every region of the reservation
// that holds this frame.
size_t stackReservation() {
    MEMORY_BASIC_INFORMATION region{};
    int frame = 0;
    // The region holding this local variable lies in the thread's stack reservation; its
    // AllocationBase is where that reservation starts.
    if (VirtualQuery(&frame, &region, sizeof region) == 0)
        return 0;
    void* base = region.AllocationBase;
    size_t total = 0;
    const char* cursor = static_cast<const char*>(base);
    // Adds up the consecutive regions from the base for as long as they belong to the same
    // reservation; it answers 0 when the first query fails.
    while (VirtualQuery(cursor, &region, sizeof region) != 0 && region.AllocationBase == base) {
        total += region.RegionSize;
        cursor += region.RegionSize;
    }
    return total;
}

}  // namespace

// As HotSpot does: asked for version 1.1, it fills in the default stack size
// of Java threads (1 MiB here) and answers that 1.1 is not supported.
extern "C" jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* arguments) {
    // The JDK 1.1 arguments up to the stack size.
    struct jdk11Head {
        jint version;
        char** properties;
        jint checkSource;
        // jdk11Head mirrors only the start of the JDK 1.1 arguments, up to the stack sizes,
        // because nothing after javaStackSize is touched.
        jint nativeStackSize;
        jint javaStackSize;
    };
    jdk11Head* head = static_cast<jdk11Head*>(arguments);
    logLine("default-args version=0x%08lx", static_cast<unsigned long>(head->version));
    // Any other version is refused with JNI_EVERSION, and the structure is left unchanged.
    if (head->version != 0x00010001)
        return JNI_EVERSION;
    head->version = JNI_VERSION_1_2;
    head->javaStackSize = 1 << 20;
    // The arguments are written even though the answer is JNI_ERR, which is what a caller asking
    // for 1.1 receives.
    return JNI_ERR;
}

#ifdef TOVALIN_STANDIN_DEPENDENCY
// Only the dependent build imports this, so loading that build needs the dependency DLL to be
// found.
extern "C" __declspec(dllimport) int tovalinDependency();
#endif

extern "C" jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* arguments) {
    // Read before anything here can touch the floating-point state.
    unsigned short control = 0;
#if defined(__i386__) || defined(__x86_64__)
    // fnstcw stores the x87 control word before any logging code can change it. On other
    // architectures control stays 0 and is logged as 0x0000.
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
#endif
    // Every call writes a run line, a refused repeat inside one process included, so each call
    // counts toward the run limit.
    runNumber = countEarlierRuns() + 1;
    logLine("run %d", runNumber);
    logLine("acp %u", static_cast<unsigned>(GetACP()));
    logLine("fpu-control 0x%04x", control);
    logLine("thread-stack %lu", static_cast<unsigned long>(stackReservation()));
#ifdef TOVALIN_STANDIN_DEPENDENCY
    logLine("dependency %d", tovalinDependency());
#endif
#if defined(__x86_64__)
    unsigned int mxcsr = 0;
    // stmxcsr stores the SSE control and status register; it is read after the logging calls,
    // unlike the x87 word.
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    logLine("mxcsr 0x%08x", mxcsr);
#endif
    // The fifth run sharing a log is fatal, which ends a relaunch loop.
    if (runNumber > runLimit)
        fatal("run %d: the program keeps relaunching itself", runNumber);
    if (vmCreated) {
        logLine("create-result %d", JNI_EEXIST);
        // Only one VM per process: a second call answers JNI_EEXIST without reading the arguments.
        return JNI_EEXIST;
    }
    const JavaVMInitArgs* initArgs = static_cast<const JavaVMInitArgs*>(arguments);
    logLine("vm-args version=0x%08lx nOptions=%ld ignoreUnrecognized=%d",
            static_cast<unsigned long>(initArgs->version), static_cast<long>(initArgs->nOptions),
            initArgs->ignoreUnrecognized);
    // Anything older than version 1.2 is refused before the script is read.
    if (initArgs->version < JNI_VERSION_1_2) {
        logLine("create-result %d", JNI_EVERSION);
        return JNI_EVERSION;
    }
    readScript();
    bool accepted = true;
    for (jint i = 0; i < initArgs->nOptions; i++) {
        const JavaVMOption& option = initArgs->options[i];
        logLine("option %ld extra=%s %s", static_cast<long>(i),
                option.extraInfo != nullptr ? "set" : "null", option.optionString);
        // Every option string is kept, the exit option included, for propertyValue to search
        // later.
        vmOptions.push_back(option.optionString);
        if (std::strcmp(option.optionString, "exit") == 0) {
            // The exit option only installs the hook and is never checked against the rejected
            // options.
            exitHook = reinterpret_cast<void(JNICALL*)(jint)>(option.extraInfo);
        } else if (!recognised(option.optionString, initArgs->ignoreUnrecognized != JNI_FALSE)) {
            logLine("unrecognized-option %s", option.optionString);
            writeStderr(std::string("Unrecognized option: ") + option.optionString + "\n");
            // Every option is still examined after a rejection, so each unrecognised one is logged
            // and printed.
            accepted = false;
        }
    }
    if (!accepted) {
        writeStderr("Error: Could not create the Java Virtual Machine.\n");
        logLine("create-result %d", JNI_EINVAL);
        return JNI_EINVAL;
    }
    // The tables, the VM thread and the created state are set only on success, so a refused call
    // leaves no VM behind.
    buildTables();
    vmThread = GetCurrentThreadId();
    vmCreated = true;
    *vm = &theVm;
    *env = &theEnv;
    logLine("create-result %d", JNI_OK);
    return JNI_OK;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // process-end is logged only when the log was opened during the process; nothing is written
    // after fatal, because TerminateProcess skips this notification.
    if (reason == DLL_PROCESS_DETACH && logFile != INVALID_HANDLE_VALUE)
        logLine("process-end");
    return TRUE;
}
