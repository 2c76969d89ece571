/*
 * Turns the four strings of the file-association natives into one associationRequest and hands it
 * to the platform's verifyAssociation or writeAssociation. The natives copy each Java string into
 * bytes through utfChars. checkAssociation and addAssociation then build a preparedRequest, whose
 * owned strings the request points into. A failure thrown on the way becomes a debug line through
 * reportAssociationFailure, and the check then answers false.
 */
#include "vm/associations.h"

#include <cstring>

#include "base/messages.h"
#include "base/platform.h"
#include "launcher/state.h"
#include "vm/jnivm.h"
#include "vm/associationstore.h"

// Example: "txt" and ".txt" both give ".txt". The result is a fresh string either way, which the
// caller frees.
char* normaliseExtension(const char* extension) {
    if (extension[0] == '.')
        return dupString(extension);
    return concatStrings(".", extension);
}

char* launcherAppName(const char* executablePath, pathStyle style) {
    // Example: "C:\apps\toolW.exe", whose stem ends before ".exe", gives end 13 and start 8, just
    // after the last backslash. The W then moves end to 12, so the name is "tool".
    int end = static_cast<int>(executableStemLength(style, executablePath));
    int start = end;
    while (start > 0 && executablePath[start - 1] != '\\' && executablePath[start - 1] != '/')
        start--;
    // Drop one trailing W, unless the name would then be empty.
    if (end - start > 1 && (executablePath[end - 1] == 'W' || executablePath[end - 1] == 'w'))
        end--;
    char* name = dupBytes(executablePath + start, end - start);
    trace("DDE Name = '%s'\n", name);
    return name;
}

// Example: launcher "C:\apps\tool.exe" and ".txt" give "tool.txtFile". The extension's first
// character is skipped unchecked, so it must be the dot; prepare passes it through
// normaliseExtension.
char* makeProgId(const char* executablePath, const char* dottedExtension) {
    ownedString dde(launcherAppName(executablePath));
    stringBuffer progId;
    progId.append(dde.get());
    progId.appendChar('.');
    progId.append(dottedExtension + 1);
    progId.append("File");
    return progId.toString();
}

namespace {

// The derived texts of one request, owned for the length of a call.
struct preparedRequest {
    ownedString extension;
    ownedString progId;
    ownedString iconText;
    ownedString command;
    // Points into the strings above and into the caller's arguments, so it is valid only while
    // both live.
    associationRequest request;
};

bool prepare(preparedRequest& prepared, const char* contentType, const char* extension,
             const char* icon, const char* executable) {
    if (extension == nullptr || icon == nullptr || executable == nullptr)
        return false;
    const char* launcher = launcherState.exePath != nullptr ? launcherState.exePath : "";
    prepared.extension.reset(normaliseExtension(extension));
    prepared.progId.reset(makeProgId(launcher, prepared.extension.get()));
    // Example: icon ",0" with "C:\app.exe" gives "C:\app.exe,0"; any other icon is copied as it
    // is.
    prepared.iconText.reset(icon[0] == ',' ? concatStrings(executable, icon) : dupString(icon));
    prepared.command.reset(concatStrings(executable, " +SHELL \"%1\""));
    prepared.request = associationRequest{contentType,
                                          prepared.extension.get(),
                                          prepared.progId.get(),
                                          prepared.iconText.get(),
                                          prepared.command.get(),
                                          executable};
    return true;
}

// The characters of a Java string for the length of a native call.
class utfChars {
public:
    // A null jstring is never read and gives null chars, which prepare rejects for the extension,
    // icon and executable.
    utfChars(JNIEnv* env, jstring text)
        : environment(env), string(text),
          chars(text != nullptr ? env->GetStringUTFChars(text, nullptr) : nullptr) {}
    ~utfChars() {
        if (chars != nullptr)
            environment->ReleaseStringUTFChars(string, chars);
    }
    // Without copies, each buffer is released once, by the object that got it.
    utfChars(const utfChars&) = delete;
    utfChars& operator=(const utfChars&) = delete;
    const char* get() const { return chars; }

private:
    JNIEnv* environment;
    jstring string;
    const char* chars;
};

}  // namespace

bool checkStoredAssociation(const associationRequest& request) {
    trace(coreMessages()[coreMsg::checkingExtension], request.extension);
    try {
        return verifyAssociation(request);
    } catch (const failure& refused) {
        reportAssociationFailure(refused.text());
        return false;
    }
}

void storeAssociation(const associationRequest& request) {
    trace(coreMessages()[coreMsg::registeringExtension], request.extension,
          request.executable);
    try {
        writeAssociation(request);
    } catch (const failure& refused) {
        reportAssociationFailure(refused.text());
    }
}

bool checkAssociation(const char* contentType, const char* extension, const char* icon,
                      const char* executable) {
    // Must outlive the stored step, since the request points into its strings.
    preparedRequest prepared;
    if (!prepare(prepared, contentType, extension, icon, executable))
        return false;
    return checkStoredAssociation(prepared.request);
}

void addAssociation(const char* contentType, const char* extension, const char* icon,
                    const char* executable) {
    preparedRequest prepared;
    if (!prepare(prepared, contentType, extension, icon, executable))
        return;
    storeAssociation(prepared.request);
}

// The natives run inside the VM: no C++ exception may unwind through its
// frames. What the platform code reports is handled there; what is left
// (out of memory) ends the call with a negative result.
extern "C" jboolean JNICALL checkAssociation0(JNIEnv* env, jclass, jstring contentType,
                                             jstring extension, jstring icon, jstring executable) {
    // The utfChars are destroyed when the block is left, also by an exception, so each string
    // taken from the VM is released before any catch runs.
    try {
        utfChars type(env, contentType), dotted(env, extension), iconSpec(env, icon),
            command(env, executable);
        return checkAssociation(type.get(), dotted.get(), iconSpec.get(), command.get())
                   ? JNI_TRUE
                   : JNI_FALSE;
    } catch (const failure& refused) {
        reportAssociationFailure(refused.text());
    } catch (...) {
    }
    return JNI_FALSE;
}

extern "C" void JNICALL addAssociation0(JNIEnv* env, jclass, jstring contentType,
                                        jstring extension, jstring icon, jstring executable) {
    try {
        utfChars type(env, contentType), dotted(env, extension), iconSpec(env, icon),
            command(env, executable);
        addAssociation(type.get(), dotted.get(), iconSpec.get(), command.get());
    } catch (const failure& refused) {
        reportAssociationFailure(refused.text());
    } catch (...) {
    }
}

void reportAssociationFailure(const char* message) {
    trace(coreMessages()[coreMsg::exceptionLine], message);
}
