/*
 * Shows the Java splash screen before the VM starts by driving the runtime's own splash library.
 * chooseSource picks the image: a readable splash file, else the splash entry of the packed jar,
 * else the jar manifest's SplashScreen-Image. showSplashScreen reads any jar image first, then
 * loads the library from the runtime home derived from the library path, resolves its functions
 * and initialises it. It swaps in a scale-specific image when the library names one, loads the
 * image from memory or from file, and finally records the file and jar names.
 */
#include "vm/splash.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "base/failure.h"
#include "base/files.h"
#include "base/jarmanifest.h"
#include "base/platform.h"
#include "base/trace.h"
#include "base/zipentry.h"
#include "launcher/settings.h"
#include "launcher/state.h"
#include "vm/release.h"

namespace {

// The splash library's entry points, as the JDK's own launcher declares them.
typedef int (*splashInitFunction)();
typedef int (*splashLoadMemoryFunction)(void* data, int size);
typedef int (*splashLoadFileFunction)(const char* fileName);
typedef void (*splashSetFileJarNameFunction)(const char* fileName, const char* jarName);
typedef void (*splashSetScaleFactorFunction)(float scaleFactor);
typedef unsigned char (*splashGetScaledImageNameFunction)(const char* jarName,
                                                          const char* fileName, float* scaleFactor,
                                                          char* scaledName, size_t length);
typedef int (*splashGetScaledImgNameMaxPstfixLenFunction)(const char* fileName);

template <class function>
function lookUp(void* library, const char* name) {
    return reinterpret_cast<function>(splashFunction(library, name));
}

// The image: a file (`jar` null) or an entry of the packed jar.
struct splashSource {
    ownedString file;
    // Points at the settings' packed-jar string, so it is valid only while the settings are.
    const char* jar = nullptr;
};

bool readable(const char* path) {
    return openFileIfPresent(path) != nullptr;
}

// The entry's bytes, or null; a damaged jar reads as no entry.
char* jarEntry(const char* jar, const char* name, size_t* size) {
    try {
        return readArchiveEntry(jar, name, size);
    } catch (const failure&) {
        return nullptr;
    }
}

bool chooseSource(const launchSettings& settings, splashSource& source) {
    const char* packed = settings.getPackedJar();
    // An explicit splash path wins when it opens as a file. Otherwise, with a packed jar, the
    // splash entry is looked for inside the jar instead.
    if (settings.getSplashPath() != nullptr) {
        if (readable(settings.getSplashPath())) {
            source.file.reset(dupString(settings.getSplashPath()));
            return true;
        }
        if (packed == nullptr) {
            trace("Splash screen: cannot read %s\n", settings.getSplashPath());
            return false;
        }
        const char* entry = settings.getSplashEntry();
        // Jar entry names carry no leading slash, so "/images/s.png" is looked up as images/s.png.
        while (*entry == '/')
            entry++;
        source.file.reset(dupString(entry));
        source.jar = packed;
        return true;
    }
    if (packed == nullptr)
        return false;
    size_t size = 0;
    ownedString manifest(jarEntry(packed, manifestEntryName, &size));
    if (manifest == nullptr)
        return false;
    stringBuffer image;
    // A manifest without the attribute, or with an empty value, means no splash screen.
    if (!manifestMainAttribute(std::string_view(manifest.get(), size), "SplashScreen-Image", image) ||
        image.getLength() == 0)
        return false;
    source.file.reset(image.toString());
    source.jar = packed;
    return true;
}

}  // namespace

void showSplashScreen(const launchSettings& settings, const char* runtimeLibrary) {
    splashSource source;
    if (!chooseSource(settings, source))
        return;
    const char* fileName = source.file.get();
    // Read before the library is loaded: a missing image costs nothing more.
    size_t size = 0;
    ownedString image;
    // Only a jar image is read here; a plain file is handed to the library by name later.
    if (source.jar != nullptr) {
        image.reset(jarEntry(source.jar, fileName, &size));
        if (image == nullptr) {
            trace("Splash screen: no entry %s in %s\n", fileName, source.jar);
            return;
        }
    }
    ownedString home(runtimeHomeOf(nativePathStyle(), runtimeLibrary));
    void* library = home != nullptr ? loadSplashLibrary(home.get()) : nullptr;
    auto init = library ? lookUp<splashInitFunction>(library, "SplashInit") : nullptr;
    auto loadMemory = library ? lookUp<splashLoadMemoryFunction>(library, "SplashLoadMemory") : nullptr;
    auto loadFile = library ? lookUp<splashLoadFileFunction>(library, "SplashLoadFile") : nullptr;
    auto setNames =
        library ? lookUp<splashSetFileJarNameFunction>(library, "SplashSetFileJarName") : nullptr;
    auto setScale =
        library ? lookUp<splashSetScaleFactorFunction>(library, "SplashSetScaleFactor") : nullptr;
    auto scaledName =
        library ? lookUp<splashGetScaledImageNameFunction>(library, "SplashGetScaledImageName")
                : nullptr;
    auto scaledLength = library ? lookUp<splashGetScaledImgNameMaxPstfixLenFunction>(
                                      library, "SplashGetScaledImgNameMaxPstfixLen")
                                : nullptr;
    // These five functions are required. The two scaled-name functions are optional and only
    // enable the scale-specific image.
    if (init == nullptr || loadMemory == nullptr || loadFile == nullptr || setNames == nullptr ||
        setScale == nullptr) {
        trace("Splash screen: the runtime has no splash library\n");
        return;
    }
    if (!init()) {
        trace("Splash screen: the splash library has no display\n");
        return;
    }
    // The image for the screen's scale ("name@2x.png"), as the library names
    // it, when there is one; else the image itself at scale 1.
    float scale = 1;
    ownedString scaled;
    if (scaledName != nullptr && scaledLength != nullptr) {
        // scaledLength gives the buffer size for the scaled name, and scaledName fills it and may
        // change scale. A false result from scaledName drops the name.
        int length = scaledLength(fileName);
        if (length > 0) {
            scaled.reset(new char[static_cast<size_t>(length)]);
            if (!scaledName(source.jar, fileName, &scale, scaled.get(), static_cast<size_t>(length)))
                scaled.reset();
        }
    }
    bool shown;
    if (source.jar != nullptr) {
        size_t scaledSize = 0;
        ownedString scaledImage(scaled != nullptr ? jarEntry(source.jar, scaled.get(), &scaledSize)
                                                  : nullptr);
        if (scaledImage != nullptr) {
            image = std::move(scaledImage);
            size = scaledSize;
        } else {
            // scale may have been set by scaledName even though no scaled image is used, so it is
            // reset to match the image actually loaded.
            scale = 1;
        }
        setScale(scale);
        // The image size is passed as int, the type SplashLoadMemory takes.
        shown = loadMemory(image.get(), static_cast<int>(size)) != 0;
    } else {
        const char* file = fileName;
        if (scaled != nullptr && readable(scaled.get()))
            file = scaled.get();
        else
            scale = 1;
        setScale(scale);
        shown = loadFile(file) != 0;
    }
    if (!shown) {
        // The library has cleaned up after itself.
        trace("Splash screen: the splash library cannot show %s\n", fileName);
        return;
    }
    // Names are recorded only after a successful load; a file source passes a null jar.
    setNames(fileName, source.jar);
    // For a jar source the trace reads like app.jar!/splash.png (scale 2).
    trace("Splash screen: %s%s%s (scale %g)\n", source.jar != nullptr ? source.jar : "",
          source.jar != nullptr ? "!/" : "", fileName, static_cast<double>(scale));
}
