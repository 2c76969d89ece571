// appendEscaped, the properties-file escaping of the environment export: the
// output is printable ASCII, and undoing the escapes gives the text back.
#include <string>

#include "launcher/environment.h"
#include "support.h"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;  // the escapes use lower-case digits only
}

// Reads the escapes back as the Java properties format does; false on any
// backslash that does not start one of the two escapes appendEscaped writes.
bool unescape(const std::string& escaped, std::string& text) {
    for (size_t i = 0; i < escaped.size(); i++) {
        if (escaped[i] != '\\') {
            text += escaped[i];
            continue;
        }
        if (i + 1 < escaped.size() && escaped[i + 1] == '\\') {
            text += '\\';
            i++;
            continue;
        }
        if (escaped.compare(i, 4, "\\u00") != 0 || i + 5 >= escaped.size())
            return false;
        int high = hexValue(escaped[i + 4]);
        int low = hexValue(escaped[i + 5]);
        if (high < 0 || low < 0)
            return false;
        text += static_cast<char>(high * 16 + low);
        i += 5;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = cString(data, size);
    // Text already in the buffer stays as it was.
    const std::string before = "NAME=";
    stringBuffer buffer;
    buffer.append(before.c_str());
    appendEscaped(buffer, text.c_str());
    std::string written(buffer.bytes(), buffer.getLength());
    FUZZ_CHECK(written.compare(0, before.size(), before) == 0);
    std::string escaped = written.substr(before.size());

    size_t expectedLength = 0;
    for (unsigned char byte : text)
        expectedLength += byte == '\\' ? 2 : (byte < 32 || byte >= 128) ? 6 : 1;
    FUZZ_CHECK(escaped.size() == expectedLength);
    for (unsigned char byte : escaped)
        FUZZ_CHECK(byte >= 32 && byte < 128);
    std::string restored;
    FUZZ_CHECK(unescape(escaped, restored));
    FUZZ_CHECK(restored == text);
    return 0;
}
