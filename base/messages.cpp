/*
 * Holds the French and English texts of the launcher's two catalogues, chooses one block per
 * catalogue from the user's primary language id, and builds formatted strings and thrown failures
 * from them. The id maps to a two-letter code through languageCodes. chooseBlock takes the first
 * block matching that code or the English fallback, and the result of localizeBlock is cached. The
 * id, the code and both blocks are shared file-level state; setUserLanguageId followed by
 * resetMessageCaches makes the next lookup choose again.
 */
#include "base/messages.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/failure.h"
#include "base/platform.h"
#include "base/strings.h"

namespace {

// One row of languageCodes; code holds two letters and their terminating NUL.
struct languageRow {
    uint16_t id;
    char code[4];
};

// Windows primary language ids and their ISO 639-1 codes; the last row ends
// the table and gives the fallback.
const languageRow languageCodes[] = {
    {0x01, "ar"}, {0x02, "bg"}, {0x03, "ca"}, {0x04, "zh"}, {0x05, "cs"}, {0x06, "da"},
    {0x07, "de"}, {0x08, "el"}, {0x09, "en"}, {0x0a, "es"}, {0x0b, "fi"}, {0x0c, "fr"},
    {0x0d, "he"}, {0x0e, "hu"}, {0x0f, "is"}, {0x10, "it"}, {0x11, "ja"}, {0x12, "ko"},
    {0x13, "nl"}, {0x14, "no"}, {0x15, "pl"}, {0x16, "pt"}, {0x18, "ro"}, {0x19, "ru"},
    {0x1a, "hr"}, {0x1b, "sk"}, {0x1c, "sq"}, {0x1d, "sv"}, {0x1e, "th"}, {0x1f, "tr"},
    {0x20, "ur"}, {0x21, "id"}, {0x22, "uk"}, {0x23, "be"}, {0x24, "sl"}, {0x25, "et"},
    {0x26, "lv"}, {0x27, "lt"}, {0x29, "fa"}, {0x2a, "vi"}, {0x2b, "hy"}, {0x2c, "az"},
    {0x2d, "eu"}, {0x2f, "mk"}, {0x36, "af"}, {0x37, "ka"}, {0x38, "fo"}, {0x39, "hi"},
    {0x3e, "ms"}, {0x3f, "kk"}, {0x41, "sw"}, {0x43, "uz"}, {0x44, "tt"}, {0x45, "bn"},
    {0x46, "pa"}, {0x47, "gu"}, {0x48, "or"}, {0x49, "ta"}, {0x4a, "te"}, {0x4b, "kn"},
    {0x4c, "ml"}, {0x4d, "as"}, {0x4e, "mr"}, {0x4f, "sa"}, {0x59, "sd"}, {0x60, "ks"},
    {0x61, "ne"}, {0x00, "en"},
};

// Both catalogues end with a block carrying this code, so chooseBlock stops there for any language
// without a block of its own.
const char fallbackLanguage[] = "en";

// One translated text and the slot it fills; makeBlock stores it at that index of the block.
struct slotText {
    int slot;
    const char* text;
};

// Builds a block of N + 1 entries: the language code, then one text per slot.
// Slots that carry no message hold the empty string, never null.
template <int N, size_t K>
constexpr std::array<const char*, N + 1> makeBlock(const char* code, const slotText (&texts)[K]) {
    // Index 0 holds the code, so slot n sits at index n: a slotCount of 180 needs 181 entries.
    std::array<const char*, N + 1> block{};
    block[0] = code;
    for (int slot = 1; slot <= N; slot++)
        block[slot] = "";
    // A listed pair replaces the empty default, and any slot left unlisted stays empty, as a gap
    // must in every language.
    for (size_t i = 0; i < K; i++)
        block[texts[i].slot] = texts[i].text;
    return block;
}

// The page that defaultDownloadPage returns when the caller names none.
#define RUNTIME_DOWNLOAD_PAGE "https://adoptium.net/"

// platformEnglish lists the same slots, so no platform text is empty in one language only.
constexpr slotText platformFrench[] = {
    {18, "Aucune JNI invocation API dans la DLL '%s'"},
    {22, "Impossible d'ouvrir le fichier temporaire"},
    {47, "Impossible de charger la DLL '%s'"},
    {59, "Impossible de créer une clé de registre"},
    {105, "Echec du lancement"},
    {109, "Le registre indique Win32 VM à %s\n"},
    {125, "Une telle clé de registre n'existe pas"},
    {131, "Impossible de localiser une valeur de chaîne du registre"},
    {161, "Impossible de créer un fichier temporaire."},
    {171, "Impossible de déterminer le chemin temporaire"},
    {175, "Type de contenu '%s' invalide"},
    {176, "Extension '%s' invalide"},
    {177, "Caractère non pris en charge dans '%s'"},
    {178, "Impossible d'écrire '%s' : %s"},
    {179, "Impossible de créer le dossier '%s' : %s"},
    {180, "Aucun dossier personnel pour les fichiers du bureau"},
};

constexpr slotText platformEnglish[] = {
    {18, "No JNI invocation API in DLL '%s'"},
    {22, "Unable to open temporary file"},
    {47, "Unable to load the DLL '%s'"},
    {59, "Cannot create registry key"},
    {105, "Launch Failure"},
    {109, "Registry reports Win32 VM at %s\n"},
    {125, "No such registry key"},
    {131, "Cannot locate registry string value"},
    {161, "Unable to create temporary file"},
    {171, "Unable to determine temporary path"},
    {175, "Invalid content type '%s'"},
    {176, "Invalid extension '%s'"},
    {177, "Unsupported character in '%s'"},
    {178, "Unable to write '%s': %s"},
    {179, "Unable to create directory '%s': %s"},
    {180, "No home directory for the desktop files"},
};

// Each format here takes the same arguments in the same order as its coreEnglish twin, so a
// caller's argument list fits whichever block was chosen.
constexpr slotText coreFrench[] = {
    {14, "Directive non reconnue '%s'"},
    {15, "Le fichier de directives '%s' s'inclut lui-même"},
    {16, "Mémoire insuffisante."},
    {17, "Le runtime Java '%s' est en %d bits, mais ce lanceur est en %d bits"},
    {18, "Version de Java non valide '%s'"},
    {19, "Valeur de startupcache non valide '%s' (on ou off attendu)"},
    {20, "Classe principale non définie."},
    {21, "Impossible de démarrer une nouvelle instance de l'application"},
    {22, "Java %d ou plus récent"},
    {23, "Java %d ou plus ancien"},
    {24, "Java %d à %d"},
    {25, "Java %d"},
    {26, "n'importe quelle version de Java"},
    {27, "Ouvrir la page de téléchargement ?"},
    {43, "Enregistrement de l'extension '%s' dans '%s'\n"},
    {47, "La taille du fichier Zip semble excessivement petite."},
    {66, "+CONFIG doit être suivi par un chemin"},
    {70, "Echec de création de la VM."},
    {79, "Exception : %s\n"},
    {82, "Impossible de trouver un Runtime Java. Cette application nécessite %s, %d bits. "
         "Veuillez télécharger et installer un Runtime Java depuis\n%s"},
    {86, "Vérification de l'extension '%s'\n"},
    {101, "Impossible d'ouvrir '%s'"},
};

constexpr slotText coreEnglish[] = {
    {14, "Unrecognized directive '%s'"},
    {15, "Directive file '%s' includes itself"},
    {16, "Out of memory."},
    {17, "The Java runtime '%s' is %d-bit, but this launcher is %d-bit"},
    {18, "Invalid Java version '%s'"},
    {19, "Invalid startupcache value '%s' (expected on or off)"},
    {20, "Main class not defined."},
    {21, "Unable to start a new instance of the application"},
    {22, "Java %d or later"},
    {23, "Java %d or earlier"},
    {24, "Java %d to %d"},
    {25, "Java %d"},
    {26, "any Java version"},
    {27, "Open the download page?"},
    {43, "Registering extension '%s' to '%s'\n"},
    {47, "Zip file size is unreasonably small"},
    {66, "+CONFIG must be followed by a path"},
    {70, "VM creation failed."},
    {79, "Exception: %s\n"},
    {82, "Unable to find a Java Runtime. This application needs %s, %d-bit. Please download "
         "and install a Java Runtime from\n%s"},
    {86, "Checking extension '%s'\n"},
    {101, "Unable to open '%s'"},
};

// Each catalogue holds a French block, then the fallback (English) block last,
// so that the search below always ends at or before it.
const std::array<const char*, platformMsg::slotCount + 1> platformCatalogue[] = {
    makeBlock<platformMsg::slotCount>("fr", platformFrench),
    makeBlock<platformMsg::slotCount>("en", platformEnglish),
};

const std::array<const char*, coreMsg::slotCount + 1> coreCatalogue[] = {
    makeBlock<coreMsg::slotCount>("fr", coreFrench),
    makeBlock<coreMsg::slotCount>("en", coreEnglish),
};

// Read before main, like the Windows user locale it mirrors.
uint16_t languageId = readUserLanguageId();

// Set once by the first caller; racing first callers store the same value.
const char* cachedLanguageCode = nullptr;
const char* const* cachedPlatformBlock = nullptr;
const char* const* cachedCoreBlock = nullptr;

// Lowers only A to Z, so the match does not depend on the C locale.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares two characters only and lowers just the wanted code, since block codes are written in
// lowercase: "FR" matches the French block.
bool codeMatches(const char* wanted, const char* blockCode) {
    return lowerAscii(wanted[0]) == blockCode[0] && lowerAscii(wanted[1]) == blockCode[1];
}

// For code "de", the "fr" block matches neither "de" nor "en", and the "en" block matches the
// fallback and is returned. For "fr", the French block is returned at once.
template <size_t N, size_t B>
const char* const* chooseBlock(const std::array<const char*, N> (&catalogue)[B]) {
    const char* wanted = userLanguageCode();
    for (size_t i = 0; i < B; i++) {
        const char* blockCode = catalogue[i][0];
        if (codeMatches(wanted, blockCode) || codeMatches(fallbackLanguage, blockCode))
            return catalogue[i].data();
    }
    return catalogue[B - 1].data();
}

}  // namespace

// Walks to the row with this id or to the sentinel row with id 0. 0x07 gives "de"; 0x17, which has
// no row, stops at the sentinel and gives "en", as id 0 does.
const char* languageCodeFor(uint16_t id) {
    const languageRow* row = languageCodes;
    while (row->id != 0 && row->id != id)
        row++;
    return row->code;
}

uint16_t userLanguageId() {
    return languageId;
}

// Leaves the caches alone: after the first lookup, a new id takes effect only once
// resetMessageCaches has run.
void setUserLanguageId(uint16_t id) {
    languageId = id;
}

// The code is cleared too, because chooseBlock reads it through userLanguageCode; clearing only
// the blocks would choose again with the old code.
void resetMessageCaches() {
    cachedLanguageCode = nullptr;
    cachedPlatformBlock = nullptr;
    cachedCoreBlock = nullptr;
}

const char* userLanguageCode() {
    if (cachedLanguageCode == nullptr)
        cachedLanguageCode = languageCodeFor(languageId);
    return cachedLanguageCode;
}

// The first call chooses and localizes; later calls return the cached pointer, whatever the id has
// become since.
const char* const* platformMessages() {
    if (cachedPlatformBlock == nullptr)
        cachedPlatformBlock = localizeBlock(chooseBlock(platformCatalogue), platformMsg::slotCount);
    return cachedPlatformBlock;
}

const char* const* coreMessages() {
    if (cachedCoreBlock == nullptr)
        cachedCoreBlock = localizeBlock(chooseBlock(coreCatalogue), coreMsg::slotCount);
    return cachedCoreBlock;
}

const char* defaultDownloadPage() {
    return RUNTIME_DOWNLOAD_PAGE;
}

// Bounds of 0 mean none. 17 and 17 give "Java 17", 11 and 21 give "Java 11 to 21", 11 and 0 give
// "Java 11 or later", and 0 and 0 give "any Java version". The caller owns the result; the phrase
// is freed on return.
char* runtimeMissingMessage(int minVersion, int maxVersion, int bitness, const char* page) {
    const char* const* texts = coreMessages();
    ownedString versions;
    if (minVersion > 0 && maxVersion > 0 && minVersion == maxVersion)
        versions.reset(formatString(texts[coreMsg::versionExactly], minVersion));
    else if (minVersion > 0 && maxVersion > 0)
        versions.reset(formatString(texts[coreMsg::versionBetween], minVersion, maxVersion));
    else if (minVersion > 0)
        versions.reset(formatString(texts[coreMsg::versionAtLeast], minVersion));
    else if (maxVersion > 0)
        versions.reset(formatString(texts[coreMsg::versionAtMost], maxVersion));
    else
        versions.reset(dupString(texts[coreMsg::versionAny]));
    return formatString(texts[coreMsg::runtimeMissing], versions.get(), bitness,
                        page != nullptr ? page : defaultDownloadPage());
}

// Copies the text, so the failure owns a string of its own rather than a catalogue pointer.
void throwMessage(const char* text) {
    throw failure(dupString(text));
}

// Each attempt formats a fresh va_copy, because formatting consumes the list. A 300-character text
// reports 300, which does not fit in 256 bytes, so the next buffer is 301 bytes and holds the text
// with its NUL. A report of -1 doubles the size instead, up to 2^30.
char* formatArguments(const char* format, va_list arguments) {
    // Grow until the whole text fits. Some C libraries report the length a
    // text needs, others only that it did not fit (-1); both are handled.
    size_t size = 256;
    for (;;) {
        // A buffer that is too small is freed when the loop repeats; release hands the buffer that
        // fits to the caller.
        std::unique_ptr<char[]> text(new char[size]);
        va_list attempt;
        va_copy(attempt, arguments);
        int length = formatInto(text.get(), size, format, attempt);
        va_end(attempt);
        if (length >= 0 && static_cast<size_t>(length) < size)
            return text.release();
        if (length >= 0)
            size = static_cast<size_t>(length) + 1;
        else if (size < (size_t(1) << 30))
            size *= 2;
        else
            return dupString(format);  // no size satisfies this format
    }
}

char* formatString(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    char* text = formatArguments(format, arguments);
    va_end(arguments);
    return text;
}

// ownedString holds the text after va_end until release hands it to the failure.
void throwFormatted(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    ownedString text(formatArguments(format, arguments));
    va_end(arguments);
    throw failure(text.release());
}
