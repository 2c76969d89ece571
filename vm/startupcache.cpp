#include "vm/startupcache.h"

#include <cstring>
#include <memory>

#include "base/files.h"
#include "base/messages.h"
#include "base/output.h"
#include "base/platform.h"
#include "vm/cachefiles.h"
#include "vm/regularfile.h"
#include "vm/release.h"

namespace {

const int64_t nanosecondsPerDay = 86400LL * 1000000000LL;
// An archive unused for this long goes, whichever application it was for.
const int64_t unusedLimit = 60 * nanosecondsPerDay;
// How many archives of one application stay, the newest first: an update of
// the application or its runtime leaves the older ones unused.
const int archivesPerApplication = 3;
// A part that nobody renamed within this time was left by a start that died.
const int64_t abandonedPart = nanosecondsPerDay;
// The room a recording needs, decided before the VM starts: a VM that cannot
// write its whole archive at exit ends the process with an error. Archives
// of large applications reach some hundred MiB.
const int64_t spaceToRecord = 256LL << 20;
// The room a start that uses an archive needs, for its log.
const int64_t spaceToUse = 1LL << 20;
// The small files of the cache (stamps, jobs) hold a line.
const int64_t smallFileLimit = 4096;

// What the recording start found of the file association class, noted after
// the archive's stamp: absent, present, not looked for.
const char* const associationNotes[] = {" absent", " present", ""};

const char* associationNote(int found) {
    return associationNotes[found == 0 ? 0 : found == 1 ? 1 : 2];
}

// Up to `limit` bytes from the start of a regular file, followed by a NUL;
// null when `path` is no regular file.
char* readStart(const char* path, int64_t limit) {
    regularFile file(path);
    if (!file.isOpen())
        return nullptr;
    int64_t count = file.size() < limit ? file.size() : limit;
    ownedString text(new char[static_cast<size_t>(count) + 1]);
    text[file.read(0, text.get(), count)] = '\0';
    return text.release();
}

// A checksum of the whole of the regular file `path`, which must still be
// `size` bytes long: four interleaved multiply-and-rotate lanes over 64-bit
// words, fast enough to check an archive at each start that uses it. False
// when the file cannot be read whole.
bool fileChecksum(const char* path, int64_t size, uint64_t* sum) {
    regularFile file(path);
    if (!file.isOpen() || file.size() != size)
        return false;
    const int64_t chunk = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[chunk + 32]);
    uint64_t lanes[4] = {0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull,
                         0x27d4eb2f165667c5ull};
    for (int64_t offset = 0; offset < size; offset += chunk) {
        int64_t want = size - offset < chunk ? size - offset : chunk;
        if (file.read(offset, buffer.get(), want) != want)
            return false;
        // Pads the last piece to whole words; the size is in the stamp.
        std::memset(buffer.get() + want, 0, 32);
        for (int64_t at = 0; at < want; at += 32) {
            for (int lane = 0; lane < 4; lane++) {
                uint64_t word;
                std::memcpy(&word, buffer.get() + at + 8 * lane, 8);
                uint64_t mixed = (lanes[lane] ^ word) * 0x9ddfea08eb382d69ull;
                lanes[lane] = (mixed << 31) | (mixed >> 33);
            }
        }
    }
    uint64_t total = static_cast<uint64_t>(size);
    for (uint64_t lane : lanes)
        total = (total ^ lane) * 0x100000001b3ull;
    *sum = total;
    return true;
}

// What the launcher notes about an archive it puts in place: its size, its
// first bytes, which name the VM that wrote it and its version, and a
// checksum of the whole. Another file in its place (damaged, cut short, or
// another runtime's) differs.
char* archiveStamp(int64_t size, const char* header, uint64_t checksum) {
    ownedString digits(hexadecimal(static_cast<uint64_t>(size), 16));
    ownedString sum(hexadecimal(checksum, 16));
    stringBuffer text;
    text.append(digits.get());
    text.appendChar(' ');
    for (int i = 0; i < 16 && i < size; i++) {
        unsigned char byte = static_cast<unsigned char>(header[i]);
        text.appendChar("0123456789abcdef"[byte >> 4]);
        text.appendChar("0123456789abcdef"[byte & 15]);
    }
    text.appendChar(' ');
    text.append(sum.get());
    return text.toString();
}


// The checksum in a stamp that archiveStamp wrote: the third field, sixteen
// hexadecimal digits.
bool notedChecksum(const char* noted, uint64_t* checksum) {
    const char* field = std::strchr(noted, ' ');
    field = field != nullptr ? std::strchr(field + 1, ' ') : nullptr;
    if (field == nullptr)
        return false;
    uint64_t value = 0;
    for (int i = 1; i <= 16; i++) {
        char c = field[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return false;
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    if (field[17] != '\0' && field[17] != ' ')
        return false;
    *checksum = value;
    return true;
}

bool removeFile(const char* path) {
    return path != nullptr && deleteFile(path);
}

// Notes that the archive, as `checked` names it, matched its stamp: written
// whole as `part` and renamed, as every cache file.
void noteChecked(const char* part, const char* notePath, const char* checked) {
    if (!writeNewFile(part, checked, std::strlen(checked)) || !replaceFile(part, notePath))
        removeFile(part);
}

// Removes a file of the cache, and the stamp noted beside an archive.
void removeArchive(const char* path) {
    removeFile(path);
    const char* dot = std::strrchr(path, '.');
    ownedString stem(dupBytes(path, static_cast<size_t>(dot - path)));
    ownedString stamp(concatStrings(stem.get(), ".stamp"));
    removeFile(stamp.get());
}

}  // namespace

void startupCache::skip(const char* reason, const char* argument) {
    chosen = action::none;
    trace("Startup cache: skipped, ");
    trace(reason, argument);
    trace("\n");
}

char* startupCache::processFilePath(unsigned long process, const char* extension) const {
    return formatString("%s-%lu.%s", stem.get(), process, extension);
}

void startupCache::addOption(const char* name, const char* value) {
    vmOptions.add(concatStrings(name, value != nullptr ? value : ""));
}

char* startupCache::stemWith(const char* suffix) const {
    return concatStrings(stem.get(), suffix);
}

const char startupCacheRefused[] = "TOVALIN_STARTUP_CACHE_REFUSED";

startupCache::~startupCache() {
    releaseHeldFile(heldUse);
}

void startupCache::prepare(const launchSettings& settings, const char* libraryPath,
                           const char* executablePath) {
    if (!settings.getStartupCache())
        return;
    // Once only: the programs this start runs start with the cache again.
    if (ownedString(getEnvironmentValue(startupCacheRefused)) != nullptr) {
        clearEnvironmentValue(startupCacheRefused);
        return skip("the VM refused the cache's options on this start's first attempt");
    }
    pathStyle style = nativePathStyle();
    char* release = nullptr;
    featureVersion = runtimeFeatureVersion(style, libraryPath, &release);
    ownedString releasePath(release);
    mechanism = cacheMechanismFor(featureVersion);
    if (mechanism == cacheMechanism::none)
        return skip("the runtime keeps no archive of an application's classes before Java 13");
    if (const char* option = sharingOption(settings.getVmParams()))
        return skip("the VM option %s decides about class sharing", option);
    // The key: everything whose change makes the archive unusable (each
    // directive's way into it: cacheKeyRole in launcher/directivewords.h). The VM
    // cannot archive classes from a folder (the dump at exit would end the
    // process with an error).
    keyHash key;
    // A bundle's shipped archive has a key of its own, over the paths below
    // the executable's folder, so that it fits wherever the folder goes.
    keyHash shippedKey;
    size_t folderLength = static_cast<size_t>(fileNameOf(style, executablePath) - executablePath);
    bool shippable = folderLength > 0;
    const stringArray* paths[] = {&settings.getClassPath(), &settings.getBootPath()};
    for (const stringArray* list : paths) {
        key.addText("path");
        shippedKey.addText("path");
        for (int i = 0; i < list->count(); i++) {
            fileStamp entry = stampOf((*list)[i]);
            if (entry.directory)
                return skip("'%s' is a folder, whose classes the VM does not archive", (*list)[i]);
            key.addText((*list)[i]);
            key.addNumber(entry.exists ? entry.size : -1);
            key.addNumber(entry.modified);
            shippable = shippable && std::strncmp((*list)[i], executablePath, folderLength) == 0;
            if (shippable) {
                // Whole seconds, which an unpacked archive of the folder keeps.
                shippedKey.addText((*list)[i] + folderLength);
                shippedKey.addNumber(entry.exists ? entry.size : -1);
                shippedKey.addNumber(entry.modified / 1000000000);
            }
        }
    }
    ownedString localAppData(getEnvironmentValue("LOCALAPPDATA"));
    ownedString xdgCacheHome(getEnvironmentValue("XDG_CACHE_HOME"));
    ownedString home(getEnvironmentValue("HOME"));
    folder.reset(startupCacheFolder(style, localAppData.get(), xdgCacheHome.get(), home.get()));
    if (folder == nullptr)
        return skip("no cache folder (no LOCALAPPDATA, XDG_CACHE_HOME or HOME)");
    // The VM splits an archive option at the path separator.
    if (std::strstr(folder.get(), listSeparator()) != nullptr || std::strchr(folder.get(), '"'))
        return skip("the cache folder '%s' holds the path separator or a quote", folder.get());

    runtimeHome.reset(runtimeHomeOf(style, libraryPath));
    key.addNumber(static_cast<int64_t>(mechanism));
    key.addText(runtimeHome.get());
    ownedString releaseText(releasePath != nullptr ? readSmallFile(releasePath.get(), releaseFileLimit)
                                                   : nullptr);
    key.addText(releaseText.get());
    fileStamp executable = stampOf(executablePath);
    key.addText(executablePath);
    key.addNumber(executable.size);
    key.addNumber(executable.modified);
    shippedKey.addNumber(static_cast<int64_t>(mechanism));
    shippedKey.addText(releaseText.get());
    for (int i = 0; i < settings.getVmParams().count(); i++) {
        const char* option = settings.getVmParams()[i];
        if (optionShapesArchive(option)) {
            key.addText(option);
            shippedKey.addText(option);
            shapingOptions.add(dupString(option));
        }
    }
    // Before Java 20 the VM accepts an archive only where its class path
    // was when it was made.
    if (featureVersion < 20) {
        ownedString executableFolder(dupBytes(executablePath, folderLength));
        shippedKey.addText(executableFolder.get());
    }
    if (settings.getClassPath().count() > 0) {
        ownedString joined(launchSettings::joinPathList(settings.getClassPath()));
        classPathOption.reset(concatStrings("-Djava.class.path=", joined.get()));
    }
    if (settings.getBootPath().count() > 0) {
        ownedString joined(launchSettings::joinPathList(settings.getBootPath()));
        bootPathOption.reset(concatStrings("-Xbootclasspath/a:", joined.get()));
    }

    application.reset(applicationStem(style, executablePath));
    ownedString digits(hexadecimal(key.value(), 16));
    ownedString name(formatString("%s-%s", application.get(), digits.get()));
    stem.reset(joinPath(style, folder.get(), name.get()));
    archive.reset(stemWith(mechanism == cacheMechanism::aotCache ? ".aot" : ".jsa"));
    stampRecord.reset(stemWith(".stamp"));

    const char* problem = nullptr;
    bool busy = false;
    if (stampOf(folder.get()).exists && !folderUsable(spaceToUse))
        return;
    // After a start that died using an archive, not the shipped one either.
    bool abandoned = dropAbandonedUses();
    if (!abandoned && shippable && useShipped(executablePath, folderLength, shippedKey.value()))
        return;
    if (abandoned)
        problem = "a start that used it ended without finishing";
    else if (checkArchive(archive.get(), stampRecord.get(), &problem) || adoptAssembled(&busy))
        return useArchive();
    if (busy)
        return;  // recording again would only compete with the assembly
    if (problem != nullptr) {
        // Never hand the VM a damaged archive: a truncated one can crash it.
        removeFile(archive.get());
        removeFile(stampRecord.get());
        trace("Startup cache: renewing %s (%s)\n", archive.get(), problem);
    }
    recordArchive();
}

// Whether the cache may keep files in its folder, which exists, for this
// start: the user's own, writable, with `spaceNeeded` bytes free. Tells why
// not, and leaves the cache out, otherwise.
bool startupCache::folderUsable(int64_t spaceNeeded) {
    const char* why = nullptr;
    if (!folderIsPrivate(folder.get(), &why)) {
        skip("the cache folder '%s' is not private to the user", folder.get());
        trace("Startup cache: the folder %s\n", why);
        return false;
    }
    int64_t space = freeSpace(folder.get());
    if (space >= 0 && space < spaceNeeded) {
        skip("the cache folder '%s' has too little free space", folder.get());
        return false;
    }
    return true;
}

// A start that uses an archive holds a file of its own, `.use`, while its
// VM runs, and removes it at the end. One that is there but no longer held
// was left by a start that crashed, with the archive in use: the archive
// goes, so that one damaged archive costs one start at most. True when one
// was found.
bool startupCache::dropAbandonedUses() {
    stringArray uses;
    listFilesWithExtension(uses, folder.get(), "use", listedEntries::filesOnly);
    size_t stemLength = std::strlen(stem.get());
    bool found = false;
    for (int i = 0; i < uses.count(); i++) {
        if (std::strncmp(uses[i], stem.get(), stemLength) != 0 || uses[i][stemLength] != '-' ||
            fileIsHeld(uses[i]))
            continue;
        removeFile(uses[i]);
        found = true;
    }
    if (found) {
        removeFile(archive.get());
        removeFile(stampRecord.get());
    }
    return found;
}

// Uses the archive shipped in the executable's folder, as "lib/<name>-<key>"
// with the stamp that the cache wrote when the bundle was trained, when it
// is there and is what its stamp says.
bool startupCache::useShipped(const char* executablePath, size_t folderLength, uint64_t key) {
    pathStyle style = nativePathStyle();
    const char* name = executablePath + folderLength;
    // Without its last separator, which joinPath adds back.
    ownedString executableFolder(
        dupBytes(executablePath, folderLength > 1 ? folderLength - 1 : folderLength));
    ownedString stemName(dupBytes(name, executableStemLength(style, name)));
    ownedString keyDigits(hexadecimal(key, 16));
    ownedString below(formatString(style == pathStyle::windows ? "lib\\%s-%s" : "lib/%s-%s",
                                   stemName.get(), keyDigits.get()));
    ownedString shippedStem(joinPath(style, executableFolder.get(), below.get()));
    ownedString path(concatStrings(
        shippedStem.get(), mechanism == cacheMechanism::aotCache ? ".aot" : ".jsa"));
    ownedString stamp(concatStrings(shippedStem.get(), ".stamp"));
    const char* problem = nullptr;
    if (std::strstr(path.get(), listSeparator()) != nullptr || std::strchr(path.get(), '"') != nullptr) {
        trace("Startup cache: not using the shipped %s (its path holds the path separator or a quote)\n",
              path.get());
        return false;
    }
    if (!checkArchive(path.get(), stamp.get(), &problem, false)) {
        if (problem == nullptr)
            trace("Startup cache: no shipped archive %s\n", path.get());
        else
            trace("Startup cache: not using the shipped %s (%s)\n", path.get(), problem);
        return false;
    }
    // The record of its use goes in the user's cache folder.
    if (!makeFolders(folder.get())) {
        skip("the cache folder '%s' cannot be created", folder.get());
        return true;
    }
    if (!folderUsable(spaceToUse))
        return true;
    shipped = true;
    archive.reset(path.release());
    useArchive();
    return true;
}

// True when `path` is the archive as the launcher put it in place: a
// HotSpot archive's magic number, the size, first bytes and checksum noted
// then in `stampPath`.
bool startupCache::checkArchive(const char* path, const char* stampPath, const char** problem,
                                bool renewAge) {
    *problem = nullptr;
    fileStamp stamp = stampOf(path);
    if (!stamp.exists)
        return false;
    ownedString header(readStart(path, 4096));
    if (header == nullptr || !hasArchiveMagic(header.get(), static_cast<size_t>(stamp.size))) {
        *problem = "it is not an archive of a Java VM";
        return false;
    }
    ownedString noted(readSmallFile(stampPath, smallFileLimit));
    // Reading the whole archive costs a few per cent of a start that uses
    // it, so it is read once for each state of the file: the note in the
    // user's folder names the file as it was when its checksum last matched
    // the stamp, and a file changed since (written, touched, replaced) has
    // another identity.
    ownedString checkedNote(stemWith("-checked.note"));
    ownedString checked(stamp.identity != nullptr && noted != nullptr
                            ? formatString("%s %s %s", stamp.identity.get(), path, noted.get())
                            : nullptr);
    ownedString lastChecked(checked != nullptr ? readSmallFile(checkedNote.get(), smallFileLimit)
                                               : nullptr);
    // Unchanged, the file still has the checksum its stamp notes.
    uint64_t checksum = 0;
    bool unchanged = lastChecked != nullptr && std::strcmp(lastChecked.get(), checked.get()) == 0 &&
                     notedChecksum(noted.get(), &checksum);
    if (!unchanged && !fileChecksum(path, stamp.size, &checksum)) {
        *problem = "it cannot be read";
        return false;
    }
    ownedString found(archiveStamp(stamp.size, header.get(), checksum));
    size_t length = std::strlen(found.get());
    if (noted == nullptr || std::strncmp(noted.get(), found.get(), length) != 0 ||
        (noted[length] != '\0' && noted[length] != ' ')) {
        *problem = "it is not the archive that was recorded: another size, header or checksum";
        return false;
    }
    associationAbsent = std::strcmp(noted.get() + length, associationNotes[0]) == 0;
    // Its age tells when it was last used; once a day is enough for that.
    if (renewAge && currentTime() - stamp.modified > nanosecondsPerDay)
        touchFile(path);
    else if (!unchanged && checked != nullptr)
        noteChecked(ownedString(processFilePath(currentProcessId(), "notepart")).get(),
                    checkedNote.get(), checked.get());
    return true;
}

void startupCache::addLogOptions(bool toFile) {
    // The VM's own messages about the archive stay off the console. Those of
    // a use go to a file that tells whether the VM refused the archive: as a
    // warning, or (a file of another version, say) only as an informational
    // "UseSharedSpaces:" line.
    bool aotTags = featureVersion >= 24;
    addOption(aotTags ? "-Xlog:cds*=off,aot*=off" : "-Xlog:cds*=off", nullptr);
    if (toFile)
        vmOptions.add(formatString("-Xlog:%s:file=\"%s\"::filecount=0",
                                   aotTags ? "cds*=warning,aot*=warning,cds=info"
                                           : "cds*=warning,cds=info",
                                   logFile.get()));
}

void startupCache::useArchive() {
    // The record of this use, held until the VM has ended, is made under
    // another name and renamed, so that no other start finds it unheld. The
    // VM writes its log beside it.
    unsigned long self = currentProcessId();
    ownedString making(processFilePath(self, "usepart"));
    useRecord.reset(processFilePath(self, "use"));
    logFile.reset(processFilePath(self, "log"));
    removeFile(making.get());
    heldUse = createHeldFile(making.get());
    if (heldUse == -1 || !replaceFile(making.get(), useRecord.get())) {
        removeFile(making.get());
        releaseHeldFile(heldUse);
        heldUse = -1;
        return skip("the cache folder '%s' is not writable", folder.get());
    }
    chosen = action::use;
    if (mechanism == cacheMechanism::aotCache) {
        addOption("-XX:AOTCache=", archive.get());
    } else {
        addOption("-Xshare:auto", nullptr);
        addOption("-XX:SharedArchiveFile=", archive.get());
    }
    addLogOptions(true);
    trace(shipped ? "Startup cache: using the shipped %s\n" : "Startup cache: using %s\n",
          archive.get());
}

// The next start after a recording on Java 25 finds the cache that a second
// VM assembled in the background, once that VM has ended.
bool startupCache::adoptAssembled(bool* busy) {
    *busy = false;
    if (mechanism != cacheMechanism::aotCache)
        return false;
    ownedString job(stemWith(".job"));
    ownedString text(readSmallFile(job.get(), smallFileLimit));
    if (text == nullptr)
        return false;
    unsigned long assembler = 0;
    unsigned long recorder = 0;
    const char* cursor = text.get();
    for (; *cursor >= '0' && *cursor <= '9'; cursor++)
        assembler = assembler * 10 + static_cast<unsigned long>(*cursor - '0');
    if (*cursor == ' ')
        cursor++;
    for (; *cursor >= '0' && *cursor <= '9'; cursor++)
        recorder = recorder * 10 + static_cast<unsigned long>(*cursor - '0');
    fileStamp jobStamp = stampOf(job.get());
    if (backgroundRunning(job.get(), assembler) &&
        currentTime() - jobStamp.modified < nanosecondsPerDay) {
        trace("Startup cache: %s is being assembled (process %lu)\n", archive.get(),
              assembler);
        *busy = true;
        return false;
    }
    ownedString assembled(processFilePath(recorder, "part"));
    ownedString configuration(processFilePath(recorder, "aotconf"));
    removeFile(configuration.get());
    removeFile(job.get());
    fileStamp stamp = stampOf(assembled.get());
    ownedString header(stamp.exists ? readStart(assembled.get(), 4096) : nullptr);
    if (header == nullptr || !hasArchiveMagic(header.get(), static_cast<size_t>(stamp.size))) {
        removeFile(assembled.get());
        return false;
    }
    while (*cursor == ' ')
        cursor++;
    int found = std::strcmp(cursor, "0") == 0 ? 0 : std::strcmp(cursor, "1") == 0 ? 1 : -1;
    if (!placeArchive(assembled.get(), stamp.size, header.get(), found))
        return false;
    trace("Startup cache: adopted the assembled %s\n", archive.get());
    return true;
}

void startupCache::recordArchive() {
    if (!makeFolders(folder.get()))
        return skip("the cache folder '%s' cannot be created", folder.get());
    if (!folderUsable(spaceToRecord))
        return;
    partial.reset(processFilePath(
        currentProcessId(), mechanism == cacheMechanism::aotCache ? "aotconf" : "part"));
    // The VM replaces this empty file; if it cannot even be created, the VM
    // could not write the archive either, and would fail at exit.
    removeFile(partial.get());
    if (!writeNewFile(partial.get(), "", 0))
        return skip("the cache folder '%s' is not writable", folder.get());
    prune();
    chosen = action::record;
    if (mechanism == cacheMechanism::aotCache) {
        addOption("-XX:AOTMode=record", nullptr);
        addOption("-XX:AOTConfiguration=", partial.get());
        // The training run announces its configuration on the VM's own
        // output, which no logging option turns off.
        addOption("-XX:+UnlockDiagnosticVMOptions", nullptr);
        addOption("-XX:-DisplayVMOutput", nullptr);
    } else {
        addOption("-Xshare:auto", nullptr);
        addOption("-XX:ArchiveClassesAtExit=", partial.get());
    }
    addLogOptions(false);
    trace("Startup cache: recording %s\n", archive.get());
}

// Removes archives unused for long, all but the newest few of this
// application, and parts that no start will rename any more.
void startupCache::prune() {
    // Archives, kept while they are used; the other files are what a start
    // in progress would have renamed or removed within a day, or notes that
    // an archive was checked (a day old, it is checked again). A use record
    // still held is that of a start still running.
    // (The VM's crash reports, hs_err_pid<N>.log, are logs too.)
    static const struct {
        const char* extension;
        bool archive;
        bool held;
    } kinds[] = {{"jsa", true, false},  {"aot", true, false},     {"part", false, false},
                 {"aotconf", false, false}, {"use", false, true}, {"usepart", false, false},
                 {"log", false, false}, {"job", false, false},     {"jobpart", false, false},
                 {"note", false, false}, {"notepart", false, false}};
    int64_t now = currentTime();
    size_t applicationLength = std::strlen(application.get());
    stringArray mine;
    for (const auto& kind : kinds) {
        stringArray files;
        listFilesWithExtension(files, folder.get(), kind.extension, listedEntries::filesOnly);
        for (int i = 0; i < files.count(); i++) {
            const char* name = fileNameOf(nativePathStyle(), files[i]);
            if (now - stampOf(files[i]).modified > (kind.archive ? unusedLimit : abandonedPart) &&
                (!kind.held || !fileIsHeld(files[i])))
                removeArchive(files[i]);
            else if (kind.archive && std::strncmp(name, application.get(), applicationLength) == 0 &&
                     name[applicationLength] == '-' && std::strcmp(files[i], archive.get()) != 0)
                mine.add(dupString(files[i]));
        }
    }
    // Newest first, by a simple selection: a handful of files at most.
    while (mine.count() >= archivesPerApplication) {
        int oldest = 0;
        for (int i = 1; i < mine.count(); i++) {
            if (stampOf(mine[i]).modified < stampOf(mine[oldest]).modified)
                oldest = i;
        }
        removeArchive(mine[oldest]);
        mine.remove(oldest);
    }
}

void startupCache::abandon() {
    if (chosen == action::record)
        removeFile(partial.get());
    if (chosen == action::use) {
        removeFile(logFile.get());
        removeFile(useRecord.get());
    }
    releaseHeldFile(heldUse);
    heldUse = -1;
    chosen = action::none;
    trace("\nStartup cache: the VM refused its options; starting again without them\n");
}

void startupCache::finish() {
    if (finished)
        return;
    finished = true;
    try {
        if (chosen == action::record)
            finishRecording();
        else if (chosen == action::use)
            finishUse();
    } catch (...) {
        // Out of memory while tidying up after the VM: the start is over.
    }
}

void startupCache::finishRecording() {
    fileStamp stamp = stampOf(partial.get());
    ownedString header(stamp.exists && stamp.size > 0 ? readStart(partial.get(), 4096) : nullptr);
    size_t length = static_cast<size_t>(stamp.size);
    bool recorded = header != nullptr && (mechanism == cacheMechanism::aotCache
                                              ? hasConfigurationMagic(header.get(), length)
                                              : hasArchiveMagic(header.get(), length));
    if (!recorded) {
        removeFile(partial.get());
        trace("Startup cache: the VM recorded nothing for %s\n", archive.get());
        return;
    }
    if (mechanism == cacheMechanism::aotCache)
        return startAssembly();
    bool placed = placeArchive(partial.get(), stamp.size, header.get(), associationFound);
    trace(placed ? "Startup cache: recorded %s (%lu KiB)\n"
                 : "Startup cache: could not put %s in place (%lu KiB)\n",
          archive.get(), static_cast<unsigned long>(stamp.size >> 10));
}

// Renames a finished archive into place, its stamp first: a start in between
// finds that the two differ and records again, rather than trust a stranger.
bool startupCache::placeArchive(const char* written, int64_t size, const char* header,
                                int association) {
    // The VM wrote it with the umask's mode.
    keepToOwner(written);
    uint64_t checksum = 0;
    if (!fileChecksum(written, size, &checksum)) {
        removeFile(written);
        return false;
    }
    ownedString stamp(archiveStamp(size, header, checksum));
    ownedString noted(concatStrings(stamp.get(), associationNote(association)));
    ownedString newStamp(processFilePath(currentProcessId(), "stamp"));
    if (writeNewFile(newStamp.get(), noted.get(), std::strlen(noted.get())) &&
        replaceFile(newStamp.get(), stampRecord.get()) && replaceFile(written, archive.get()))
        return true;
    removeFile(newStamp.get());
    removeFile(written);
    return false;
}

// Java 25 assembles the cache from the training run's configuration in a
// second VM, which takes longer than a start: it runs in the background,
// and the next start adopts what it wrote.
void startupCache::startAssembly() {
    pathStyle style = nativePathStyle();
    ownedString java(joinPath(style, runtimeHome.get(),
                              style == pathStyle::windows ? "bin\\java.exe" : "bin/java"));
    unsigned long self = currentProcessId();
    ownedString assembled(processFilePath(self, "part"));
    stringArray command;
    command.add(dupString(java.get()));
    command.add(dupString("-XX:AOTMode=create"));
    command.add(concatStrings("-XX:AOTConfiguration=", partial.get()));
    command.add(concatStrings("-XX:AOTCache=", assembled.get()));
    command.add(dupString("-Xlog:disable"));
    // Should it crash, its report stays in the cache folder too.
    ownedString errorFile(joinPath(style, folder.get(), "hs_err_pid%p.log"));
    command.add(concatStrings("-XX:ErrorFile=", errorFile.get()));
    if (classPathOption != nullptr)
        command.add(dupString(classPathOption.get()));
    if (bootPathOption != nullptr)
        command.add(dupString(bootPathOption.get()));
    for (int i = 0; i < shapingOptions.count(); i++)
        command.add(dupString(shapingOptions[i]));
    ownedString job(stemWith(".job"));
    unsigned long assembler = 0;
    // The job is held by the assembling VM for as long as it runs: the next
    // start tells by the lock whether it still does. It runs in the cache
    // folder, where whatever it leaves behind goes.
    ownedString newJob(processFilePath(self, "jobpart"));
    removeFile(newJob.get());
    intptr_t heldJob = stampOf(job.get()).exists ? -1 : createHeldFile(newJob.get());
    bool started =
        heldJob != -1 && startInBackground(command, folder.get(), heldJob, &assembler);
    if (started) {
        ownedString text(formatString("%lu %lu %d", assembler, self, associationFound));
        started = writeHeldFile(heldJob, text.get(), std::strlen(text.get())) &&
                  replaceFile(newJob.get(), job.get());
    }
    releaseHeldFile(heldJob);
    if (!started) {
        removeFile(newJob.get());
        removeFile(partial.get());
    }
    trace(started ? "Startup cache: assembling %s in the background (process %lu)\n"
                  : "Startup cache: could not start assembling %s\n",
          archive.get(), assembler);
}

namespace {

// The first line of the VM's log that says it did not use the archive, or
// null.
const char* refusalIn(char* log) {
    for (char* line = log; line != nullptr && *line != '\0';) {
        char* end = std::strchr(line, '\n');
        if (end != nullptr)
            *end = '\0';
        if (std::strstr(line, "[warning]") != nullptr || std::strstr(line, "[error") != nullptr ||
            std::strstr(line, "UseSharedSpaces:") != nullptr)
            return line;
        line = end != nullptr ? end + 1 : nullptr;
    }
    return nullptr;
}

}  // namespace

void startupCache::finishUse() {
    ownedString log(readStart(logFile.get(), 65536));
    removeFile(logFile.get());
    // Removed before it is let go, so that no start finds it unheld.
    removeFile(useRecord.get());
    releaseHeldFile(heldUse);
    heldUse = -1;
    const char* refusal = log != nullptr ? refusalIn(log.get()) : nullptr;
    if (refusal == nullptr)
        return;
    if (shipped) {
        // The bundle's own file stays as it was shipped.
        trace("Startup cache: the VM did not use the shipped %s (%s)\n", archive.get(), refusal);
        return;
    }
    // The next start records a new one.
    removeArchive(archive.get());
    trace("Startup cache: the VM did not use %s (%s); the next start records it again\n",
          archive.get(), refusal);
}
