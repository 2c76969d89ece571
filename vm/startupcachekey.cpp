/*
 * Computes the startup cache's values that depend only on their arguments: the mechanism a runtime
 * version offers, the cache folder from environment values, and which VM options decide sharing or
 * belong in the key. It also builds an application's file-name stem, the FNV-1a key hash and the
 * magic-number tests on an archive's first four bytes. applicationStem feeds the executable path
 * through keyHash and keeps eight hexadecimal digits from hexadecimal.
 */
#include "vm/startupcachekey.h"

#include <cstring>

namespace {

bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

char* hexadecimal(uint64_t value, int digits) {
    char text[17];
    // Fills from the last digit back, taking the low four bits each time, so value 0x1ab with 4
    // digits gives "01ab" and higher digits are dropped.
    for (int i = digits - 1; i >= 0; i--) {
        text[i] = "0123456789abcdef"[value & 15];
        value >>= 4;
    }
    return dupBytes(text, static_cast<size_t>(digits));
}

cacheMechanism cacheMechanismFor(int featureVersion) {
    // Checked from the highest threshold down: 25 and later give aotCache, 13 to 24
    // dynamicArchive, 12 and earlier none.
    if (featureVersion >= 25)
        return cacheMechanism::aotCache;
    if (featureVersion >= 13)
        return cacheMechanism::dynamicArchive;
    return cacheMechanism::none;
}

char* startupCacheFolder(pathStyle style, const char* localAppData, const char* xdgCacheHome,
                         const char* home) {
    if (style == pathStyle::windows) {
        if (localAppData == nullptr || *localAppData == '\0')
            return nullptr;
        return joinPath(style, localAppData, "tovalin\\cache");
    }
    // Only an absolute XDG_CACHE_HOME counts; a relative one falls through to HOME, which must be
    // absolute too, so HOME "/h" gives "/h/.cache/tovalin".
    if (xdgCacheHome != nullptr && xdgCacheHome[0] == '/')
        return joinPath(style, xdgCacheHome, "tovalin");
    if (home == nullptr || home[0] != '/')
        return nullptr;
    return joinPath(style, home, ".cache/tovalin");
}

const char* sharingOption(const stringArray& options) {
    static const char* const deciding[] = {
        "-Xshare:",       "-XX:SharedArchiveFile=", "-XX:ArchiveClassesAtExit=",
        "-XX:AOT",        "-XX:+AutoCreateSharedArchive", "-XX:SharedClassListFile=",
        "-XX:DumpLoadedClassList=", "-XX:-UseSharedSpaces", "-XX:+UseSharedSpaces",
    };
    // The outer loop walks the options in command-line order, so the earliest matching option is
    // returned; matching is by prefix, so "-XX:AOTCache=x" matches "-XX:AOT".
    for (int i = 0; i < options.count(); i++) {
        for (const char* prefix : deciding) {
            if (startsWith(options[i], prefix))
                return options[i];
        }
    }
    return nullptr;
}

bool optionShapesArchive(const char* option) {
    // Everything but -D properties and -Xlog settings counts, so an option not known here still
    // goes into the key.
    return !startsWith(option, "-D") && !startsWith(option, "-Xlog");
}

char* applicationStem(pathStyle style, const char* executablePath) {
    const char* name = fileNameOf(style, executablePath);
    keyHash path;
    path.addText(executablePath);
    ownedString digits(hexadecimal(path.value(), 8));
    stringBuffer text;
    // At most 32 characters of the name are looked at, and each outside letters, digits, '.', '_'
    // and '-' becomes '_': "my app" gives "my_app".
    for (int i = 0; name[i] != '\0' && i < 32; i++) {
        char c = name[i];
        // Stops where compareIgnoringCase finds the rest of the name equal to ".exe", so "App.EXE"
        // keeps "App".
        if (style == pathStyle::windows && compareIgnoringCase(name + i, ".exe") == 0)
            break;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-';
        text.appendChar(plain ? c : '_');
    }
    text.appendChar('-');
    text.append(digits.get());
    return text.toString();
}

void keyHash::addBytes(const char* bytes, size_t length) {
    for (size_t i = 0; i < length; i++) {
        state ^= static_cast<unsigned char>(bytes[i]);
        // FNV-1a: each byte is XORed in before the multiply by the 64-bit FNV prime, which wraps
        // modulo 2^64.
        state *= 1099511628211ull;
    }
}

void keyHash::addText(const char* text) {
    if (text == nullptr)
        text = "";
    // The length includes the NUL that separates parts; a null text hashes as "", so the two give
    // the same key.
    addBytes(text, std::strlen(text) + 1);
}

void keyHash::addNumber(int64_t number) {
    char bytes[8];
    for (int i = 0; i < 8; i++)
        bytes[i] = static_cast<char>((static_cast<uint64_t>(number) >> (8 * i)) & 0xff);
    addBytes(bytes, sizeof bytes);
}

namespace {

uint32_t magicOf(const char* header, size_t length) {
    uint32_t magic = 0;
    // Reads the first four bytes as a little-endian number, so bytes 01 02 03 04 give 0x04030201;
    // with fewer than four bytes the loop never runs and magic stays 0.
    for (int i = 3; i >= 0 && length >= 4; i--)
        magic = (magic << 8) | static_cast<unsigned char>(header[i]);
    return magic;
}

}  // namespace

bool hasArchiveMagic(const char* header, size_t length) {
    uint32_t magic = magicOf(header, length);
    return magic == 0xf00baba2u || magic == 0xf00baba8u;
}

bool hasConfigurationMagic(const char* header, size_t length) {
    return magicOf(header, length) == 0xcafea07cu;
}
