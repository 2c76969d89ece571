#include "launcher/environment.h"

#include <memory>

#include "base/platform.h"
#include "launcher/directives.h"
#include "launcher/platform.h"

stringArray& pendingTempFiles() {
    // Constructed on first use and kept until exit: the exit hook may read it
    // while static destruction is under way on another thread.
    static stringArray* files = new stringArray();
    return *files;
}

namespace {

void appendUnicodeEscape(stringBuffer& buffer, unsigned unit) {
    static const char hexDigits[] = "0123456789abcdef";
    buffer.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4)
        buffer.appendChar(hexDigits[(unit >> shift) & 0x0f]);
}

// The length of the well-formed UTF-8 sequence at `p` and its character, or
// 0 when the bytes there are not one (overlong, surrogate, out of range).
int decodeUtf8(const unsigned char* p, unsigned* character) {
    int length;
    unsigned value;
    if (p[0] >= 0xc2 && p[0] <= 0xdf) {
        length = 2;
        value = p[0] & 0x1f;
    } else if (p[0] >= 0xe0 && p[0] <= 0xef) {
        length = 3;
        value = p[0] & 0x0f;
    } else if (p[0] >= 0xf0 && p[0] <= 0xf4) {
        length = 4;
        value = p[0] & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < length; i++) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;  // also stops at the terminating NUL
        value = (value << 6) | (p[i] & 0x3f);
    }
    bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (overlong || (value >= 0xd800 && value <= 0xdfff) || value > 0x10ffff)
        return 0;
    *character = value;
    return length;
}

// Printable ASCII that a properties-file reader would take for syntax at
// this place rather than for a character of the text.
bool readAsSyntax(unsigned char byte, bool first, propertyPart part) {
    if (part == propertyPart::value)
        return first && byte == ' ';
    return byte == ' ' || byte == ':' || byte == '=' || (first && (byte == '#' || byte == '!'));
}

}  // namespace

void appendEscaped(stringBuffer& buffer, const char* text, textEncoding encoding,
                   propertyPart part) {
    const unsigned char* start = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* run = start;
    const unsigned char* p = run;
    while (*p != '\0') {
        unsigned char byte = *p;
        if (byte >= 32 && byte < 128 && byte != '\\' && !readAsSyntax(byte, p == start, part)) {
            p++;  // written as it is, with the rest of its run
            continue;
        }
        buffer.append(reinterpret_cast<const char*>(run), static_cast<int>(p - run));
        unsigned character = 0;
        int length = encoding == textEncoding::utf8 && byte >= 128 ? decodeUtf8(p, &character) : 0;
        if (byte == '\\') {
            buffer.append("\\\\");
            p++;
        } else if (length > 0) {
            if (character > 0xffff) {
                character -= 0x10000;
                appendUnicodeEscape(buffer, 0xd800 + (character >> 10));
                appendUnicodeEscape(buffer, 0xdc00 + (character & 0x3ff));
            } else {
                appendUnicodeEscape(buffer, character);
            }
            p += length;
        } else {
            appendUnicodeEscape(buffer, byte);
            p++;
        }
        run = p;
    }
    buffer.append(reinterpret_cast<const char*>(run), static_cast<int>(p - run));
}

void appendEscaped(stringBuffer& buffer, const char16_t* text, propertyPart part) {
    for (const char16_t* p = text; *p != u'\0'; p++) {
        unsigned unit = *p;
        if (unit == '\\')
            buffer.append("\\\\");
        else if (unit >= 32 && unit < 128 &&
                 !readAsSyntax(static_cast<unsigned char>(unit), p == text, part))
            buffer.appendChar(static_cast<char>(unit));
        else
            appendUnicodeEscape(buffer, unit);
    }
}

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
