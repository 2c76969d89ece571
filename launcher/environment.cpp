#include "launcher/environment.h"

#include "base/platform.h"
#include "launcher/directives.h"
#include "launcher/platform.h"

stringArray& pendingTempFiles() {
    // Constructed on first use and kept until exit: the exit hook may read it
    // while static destruction is under way on another thread.
    static stringArray* files = new stringArray();
    return *files;
}

void appendEscaped(stringBuffer& buffer, const char* text) {
    static const char hexDigits[] = "0123456789abcdef";
    const unsigned char* run = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* p = run;
    for (; *p != '\0'; p++) {
        unsigned char byte = *p;
        bool plain = byte >= 32 && byte < 128 && byte != '\\';
        if (plain)
            continue;
        buffer.append(reinterpret_cast<const char*>(run), static_cast<int>(p - run));
        if (byte == '\\') {
            buffer.append("\\\\");
        } else {
            buffer.append("\\u00");
            buffer.appendChar(hexDigits[byte >> 4]);
            buffer.appendChar(hexDigits[byte & 0x0f]);
        }
        run = p + 1;
    }
    buffer.append(reinterpret_cast<const char*>(run), static_cast<int>(p - run));
}

void configFile::copyEnvironmentVariable(const char* name) {
    ownedString value(getEnvironmentValue(name));
    if (value == nullptr)
        return;
    stringBuffer option;
    option.append("-Dtovalin.copyenv.");
    option.append(name);
    option.appendChar('=');
    option.append(value.get());
    settings.addVmParam(option.toString());
}

void configFile::exportEnvironment() {
    stringArray names;
    listEnvironmentNames(names);
    stringBuffer contents;
    for (int i = 0; i < names.count(); i++) {
        ownedString value(getEnvironmentValue(names[i]));
        if (value == nullptr)
            continue;
        appendEscaped(contents, names[i]);
        contents.appendChar('=');
        appendEscaped(contents, value.get());
        contents.append(lineEnd());
    }
    ownedString exported(contents.toString());
    ownedString path(writeTempFile(exported.get()));
    settings.addVmParam(concatStrings("-Dtovalin.exportenv=", path.get()));
    settings.addTempFile(path.get());
    ownedString pending(dupString(path.get()));
    pendingTempFiles().add(pending.get());
    pending.release();
}
