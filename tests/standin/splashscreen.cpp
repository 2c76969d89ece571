// A stand-in for a Java runtime's splashscreen.dll, for the Windows
// integration tests: it exports the entry points that java's launcher calls
// and logs each call to TOVALIN_STANDIN_LOG, one line at a time:
//
//   splash-init
//   splash-scaled-name <file> jar=<jar|null>   (answers <name>@2x<.ext> and scale 2
//                                               when TOVALIN_STANDIN_SPLASH_SCALE is 2)
//   splash-scale <factor>
//   splash-load-memory <size> <the bytes, as text>
//   splash-load-file <file> <its bytes, as text, or "missing">
//   splash-names <file> jar=<jar|null>
//   splash-close
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Each call opens the log, appends one line at the file's current end and closes it again, so
// several processes can share the file. When TOVALIN_STANDIN_LOG is unset or empty, nothing is
// logged.
void logLine(const std::string& line) {
    const char* path = std::getenv("TOVALIN_STANDIN_LOG");
    if (path == nullptr || *path == '\0')
        return;
    HANDLE log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE)
        return;
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(log);
}

// Only the exact value 2 turns on the scaled answers; any other value, or none, gives unscaled
// ones.
bool scaled() {
    const char* scale = std::getenv("TOVALIN_STANDIN_SPLASH_SCALE");
    return scale != nullptr && std::strcmp(scale, "2") == 0;
}

}  // namespace

extern "C" {

__declspec(dllexport) int SplashInit() {
    logLine("splash-init");
    return 1;
}

__declspec(dllexport) int SplashGetScaledImgNameMaxPstfixLen(const char* fileName) {
    // Answers the name's length plus 8: a 10-byte file name gives 18.
    return static_cast<int>(std::strlen(fileName)) + 8;
}

__declspec(dllexport) unsigned char SplashGetScaledImageName(const char* jarName,
                                                             const char* fileName,
                                                             float* scaleFactor, char* scaledName,
                                                             size_t length) {
    logLine(std::string("splash-scaled-name ") + fileName + " jar=" + (jarName ? jarName : "null"));
    *scaleFactor = 1;
    if (!scaled())
        return 0;
    std::string name = fileName;
    size_t dot = name.rfind('.');
    name.insert(dot == std::string::npos ? name.size() : dot, "@2x");
    // length must hold the terminating NUL as well; a name that does not fit answers 0 with the
    // factor still 1.
    if (name.size() + 1 > length)
        return 0;
    std::memcpy(scaledName, name.c_str(), name.size() + 1);
    *scaleFactor = 2;
    return 1;
}

__declspec(dllexport) void SplashSetScaleFactor(float scaleFactor) {
    char text[64];
    // %g prints 2 as 2 and 1.5 as 1.5, so the log shows the factor without trailing zeros.
    std::snprintf(text, sizeof text, "splash-scale %g", static_cast<double>(scaleFactor));
    logLine(text);
}

__declspec(dllexport) int SplashLoadMemory(void* data, int size) {
    // Exactly size bytes of the image are logged as they are, with no hex or escaping.
    logLine("splash-load-memory " + std::to_string(size) + " " +
            std::string(static_cast<const char*>(data), static_cast<size_t>(size)));
    return 1;
}

__declspec(dllexport) int SplashLoadFile(const char* fileName) {
    std::string contents = "missing";
    // Only the first 256 bytes are read, in a single ReadFile. A file that cannot be opened is
    // logged as missing, and a failed read leaves got at 0, which logs empty contents.
    HANDLE file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        char buffer[256];
        DWORD got = 0;
        ReadFile(file, buffer, sizeof buffer, &got, nullptr);
        CloseHandle(file);
        contents.assign(buffer, got);
    }
    logLine(std::string("splash-load-file ") + fileName + " " + contents);
    return 1;
}

__declspec(dllexport) void SplashSetFileJarName(const char* fileName, const char* jarName) {
    logLine(std::string("splash-names ") + fileName + " jar=" + (jarName ? jarName : "null"));
}

__declspec(dllexport) void SplashClose() {
    logLine("splash-close");
}
}
