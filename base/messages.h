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

namespace platformMsg {
constexpr int noInvocationApi = 18;
constexpr int cannotOpenTempFile = 22;
constexpr int registeringExtension = 43;
constexpr int cannotLoadLibrary = 47;
constexpr int cannotCreateKey = 59;
constexpr int exceptionLine = 79;
constexpr int checkingExtension = 86;
constexpr int cannotOpen = 101;
constexpr int launchFailure = 105;
constexpr int registryReportsVm = 109;
constexpr int noSuchKey = 125;
constexpr int noStringValue = 131;
constexpr int cannotCreateTempFile = 161;
constexpr int noTempPath = 171;
// The desktop side of the file associations (POSIX), after the original table.
constexpr int invalidContentType = 175;
constexpr int invalidExtension = 176;
constexpr int unsupportedCharacter = 177;
constexpr int cannotWrite = 178;
constexpr int cannotCreateDirectory = 179;
constexpr int noDesktopHome = 180;
constexpr int slotCount = 180;
}  // namespace platformMsg

namespace coreMsg {
constexpr int unrecognizedDirective = 14;
// Not in the original message table: slot 15 was free.
constexpr int includeCycle = 15;
constexpr int outOfMemory = 16;
constexpr int wrongBitness = 17;
constexpr int invalidJavaVersion = 18;
// Not in the original message table: slot 19 was free.
constexpr int invalidStartupCache = 19;
constexpr int noMainClass = 20;
// Not in the original message table: slot 21 was free.
constexpr int relaunchFailed = 21;
constexpr int zipTooSmall = 47;
constexpr int configNeedsPath = 66;
constexpr int vmCreationFailed = 70;
constexpr int runtimeMissing = 82;
constexpr int slotCount = 82;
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

// Throws a failure holding a copy of `text`.
[[noreturn]] void throwMessage(const char* text);
// Throws a failure holding `format` formatted with its arguments, sized to fit
// the whole text: a long path is never cut off or written past a buffer.
[[noreturn]] void throwFormatted(const char* format, ...);
// Formats into a fresh heap string sized to fit.
char* formatString(const char* format, ...);
char* formatArguments(const char* format, va_list arguments);

#endif
