// The environment hand-over: "copyenv" copies one variable into a system
// property, "exportenv" writes every variable into a temporary properties file.
#include <memory>

#include "base/platform.h"
#include "launcher/directives.h"
#include "launcher/pendingtempfiles.h"
#include "launcher/platform.h"
#include "launcher/propertyescape.h"

namespace {

// A name or value of the environment as the VM will read it: the characters
// the platform decodes it to where it does (Windows hands the VM the UTF-16
// environment), else the bytes in the locale's encoding.
void appendEnvironmentText(stringBuffer& buffer, const char* text, textEncoding encoding,
                           propertyPart part) {
    std::unique_ptr<char16_t[]> characters(environmentTextAsUtf16(text));
    if (characters != nullptr)
        appendEscaped(buffer, characters.get(), part);
    else
        appendEscaped(buffer, text, encoding, part);
}

}  // namespace

void directiveSource::copyEnvironmentVariable(const char* name) {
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

void directiveSource::exportEnvironment() {
    stringArray names;
    listEnvironmentNames(names);
    textEncoding encoding = environmentIsUtf8() ? textEncoding::utf8 : textEncoding::singleByte;
    stringBuffer contents;
    for (int i = 0; i < names.count(); i++) {
        ownedString value(getEnvironmentValue(names[i]));
        if (value == nullptr)
            continue;
        appendEnvironmentText(contents, names[i], encoding, propertyPart::name);
        contents.appendChar('=');
        appendEnvironmentText(contents, value.get(), encoding, propertyPart::value);
        contents.append(lineEnd());
    }
    ownedString exported(contents.toString());
    ownedString path(writeTempFile(exported.get()));
    settings.addVmParam(concatStrings("-Dtovalin.exportenv=", path.get()));
    settings.addTempFile(path.get());
    pendingTempFiles().add(ownedString(dupString(path.get())));
}
