// Message catalogues: every text the launcher shows a user, in French and
// English, chosen once by the user's default language.
//
// A catalogue block is an array of pointers: entry 0 points at the block's
// two-letter language code, entry n at the text of slot n. Texts are UTF-8.
//
// Errors travel as a thrown failure (base/failure.h) that owns its text: a
// copy of a catalogue text, or that text formatted with its arguments.
//
// Slot numbers are those of the original message table, so that a text keeps
// its number in every language; new texts take free slots or follow the last.
#ifndef TOVALIN_BASE_MESSAGES_H
#define TOVALIN_BASE_MESSAGES_H

#include <cstdarg>
#include <cstdint>

#include "base/failure.h"

// The numbers of both blocks are sparse only because each text keeps its
// number from the original message table (see above); no translation file
// indexes them, code reads a text by its name below. A gap is a number this
// launcher has no text for, an empty string in every language (a unit test
// reads two gaps to check that). Each gap is named below.

// The texts of the platform parts (win32/ and posix/ directories).
namespace platformMsg {
// 1-17 unused.
constexpr int noInvocationApi = 18;
// 19-21 unused.
constexpr int cannotOpenTempFile = 22;
// 23-46 unused (43 moved to the core block).
constexpr int cannotLoadLibrary = 47;
// 48-58 unused.
constexpr int cannotCreateKey = 59;
// 60-104 unused (79, 86 and 101 moved to the core block).
constexpr int launchFailure = 105;
// 106-108 unused.
constexpr int registryReportsVm = 109;
// 110-124 unused.
constexpr int noSuchKey = 125;
// 126-130 unused.
constexpr int noStringValue = 131;
// 132-160 unused.
constexpr int cannotCreateTempFile = 161;
// 162-170 unused.
constexpr int noTempPath = 171;
// 172-174 unused.
// The desktop side of the file associations (POSIX), after the original table.
constexpr int invalidContentType = 175;
constexpr int invalidExtension = 176;
constexpr int unsupportedCharacter = 177;
constexpr int cannotWrite = 178;
constexpr int cannotCreateDirectory = 179;
constexpr int noDesktopHome = 180;
constexpr int slotCount = 180;
}  // namespace platformMsg

// The texts of the portable code.
namespace coreMsg {
// 1-13 unused.
constexpr int unrecognizedDirective = 14;
// Not in the original table: slot 15 was free.
constexpr int includeCycle = 15;
constexpr int outOfMemory = 16;
constexpr int wrongBitness = 17;
constexpr int invalidJavaVersion = 18;
// Not in the original table: slot 19 was free.
constexpr int invalidStartupCache = 19;
constexpr int noMainClass = 20;
// Not in the original table: slots 21 to 27 were free. A relaunch that could
// not start; what the runtime-missing message says the application needs,
// and the question of the message box that offers the download page.
constexpr int relaunchFailed = 21;
constexpr int versionAtLeast = 22;
constexpr int versionAtMost = 23;
constexpr int versionBetween = 24;
constexpr int versionExactly = 25;
constexpr int versionAny = 26;
constexpr int openDownloadPage = 27;
// 28-42 unused. The association natives' trace lines (43, 79, 86) and the
// failure to open a file (101) were the platform block's; their numbers
// are free here.
constexpr int registeringExtension = 43;
// 44-46 unused.
constexpr int zipTooSmall = 47;
// 48-65 unused.
constexpr int configNeedsPath = 66;
// 67-69 unused.
constexpr int vmCreationFailed = 70;
// 71-78 unused.
constexpr int exceptionLine = 79;
// 80-81 unused.
constexpr int runtimeMissing = 82;
// 83-85 unused.
constexpr int checkingExtension = 86;
// 87-100 unused.
constexpr int cannotOpen = 101;
constexpr int slotCount = 101;
}  // namespace coreMsg

// The blocks chosen for the user's language. Callers read slot n (1-based).
const char* const* platformMessages();
const char* const* coreMessages();
// The two-letter code of the user's language ("en" when it has no table row).
const char* userLanguageCode();

// The primary language id of the user's default locale (low 10 bits of the
// Windows locale id), read once before main. Tests may override it with
// setUserLanguageId before the first lookup; resetMessageCaches forgets the
// cached choices so that a test can look up again.
uint16_t userLanguageId();
void setUserLanguageId(uint16_t id);
void resetMessageCaches();

// Looks a primary language id up in the language table: its ISO 639-1 code, or
// "en" for an id the table lacks.
const char* languageCodeFor(uint16_t languageId);

// The page that the runtime-missing message names when no "downloadurl" does.
const char* defaultDownloadPage();
// The runtime-missing message, naming the versions the bounds admit (0: no
// bound), the launcher's bitness and the download page, as a fresh string.
char* runtimeMissingMessage(int minVersion, int maxVersion, int bitness, const char* page);

// Throws a failure holding a copy of `text`.
[[noreturn]] void throwMessage(const char* text);
// Throws a failure holding `format` formatted with its arguments, sized to fit
// the whole text: a long path is never cut off or written past a buffer.
[[noreturn]] void throwFormatted(const char* format, ...);
// Formats into a fresh heap string sized to fit.
char* formatString(const char* format, ...);
char* formatArguments(const char* format, va_list arguments);

#endif
