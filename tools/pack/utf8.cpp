/*
 * Converts UTF-8 text to UTF-16 code units and appends units to byte buffers through append16;
 * utf16Of refuses, naming `what`, at the first sequence for which decodeUtf8 returns length 0.
 */
#include "base/utf8.h"
#include "tools/pack/bytewriter.h"

namespace pack {

std::u16string utf16Of(const std::string& text, const std::string& what) {
    std::u16string result;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        unsigned character = 0;
        int length = decodeUtf8(bytes + i, text.size() - i, &character);
        if (length == 0)
            throw packFailure(what + " is not valid UTF-8");
        char16_t units[2];
        // utf16Units returns how many of the array's two units it filled.
        result.append(units, static_cast<size_t>(utf16Units(character, units)));
        i += static_cast<size_t>(length);
    }
    return result;
}

void appendUtf16(byteBuffer& bytes, const std::u16string& text) {
    for (char16_t unit : text)
        append16(bytes, unit);
}

}  // namespace pack
