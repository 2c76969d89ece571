/*
 * Writes a folder as one archive file. entriesOf walks the folder once into a name-sorted list
 * that starts with the folder itself, and either writer streams that list into one
 * temporaryOutput. writeZip emits each stored entry's local header and bytes in turn while it
 * collects the central directory in memory, then appends that directory and the end record.
 * writeTarGz emits ustar headers and padded data through storedGzip, which wraps the tar stream in
 * a gzip member made of stored deflate blocks. crc32 serves both formats, and the output is
 * committed only after the whole archive has been written.
 */
#include "tools/pack/archivewriter.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <vector>

#include "tools/pack/files.h"

namespace fs = std::filesystem;

namespace pack {

namespace {

struct folderEntry {
    std::string name;  // below the archive's root, with "/"; a folder's ends in "/"
    std::string path;  // on disk
    bool folder = false;
    // Stays 0 for folders; for a file, its length when the list is made.
    uint64_t size = 0;
    // Permission bits only; the writers add the file type bits.
    uint32_t mode = 0;
    int64_t modified = 0;  // seconds since 1970
};

// A file's permission bits; where the host keeps none (Windows), what a
// Linux runtime needs to run: its programs and the launcher executable.
uint32_t entryMode(const inputFile& file, const std::string& name, bool executable) {
    // Where the host records permissions they decide, and the mask keeps the nine rwx bits while
    // dropping the type, setuid, setgid and sticky bits.
    if (file.mode() != 0)
        return file.mode() & 0777;
    // Names start with the root folder's name, so "app/runtime/bin/java" contains "/runtime/bin/".
    bool program = executable || name.find("/runtime/bin/") != std::string::npos ||
                   name.find("/runtime/lib/jspawnhelper") != std::string::npos ||
                   name.find("/runtime/lib/jexec") != std::string::npos;
    return program ? 0755 : 0644;
}

// The folder's entries, folders before what they hold, in the order of
// their names, so that the same folder gives the same archive.
std::vector<folderEntry> entriesOf(const std::string& folder) {
    // A folder given with a trailing slash or "." has an empty or "." last part: "out/app/" and
    // "out/app/." both fall back to the parent "out/app", whose name "app" then begins every
    // entry's name.
    fs::path root = fs::u8path(folder);
    std::string rootName = root.filename().u8string();
    if (rootName.empty() || rootName == ".")
        rootName = root.parent_path().filename().u8string();
    std::vector<folderEntry> entries;
    folderEntry top;
    top.name = rootName + "/";
    top.path = folder;
    top.folder = true;
    top.mode = 0755;
    top.modified = modifiedSeconds(folder);
    // The top folder's own entry goes first, and the sort below starts after it.
    entries.push_back(top);
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(root)) {
        folderEntry entry;
        // The generic form uses "/" on every host, as archive names need.
        std::string relative = item.path().lexically_relative(root).generic_u8string();
        entry.path = item.path().u8string();
        entry.folder = item.is_directory();
        entry.name = rootName + "/" + relative + (entry.folder ? "/" : "");
        entry.modified = modifiedSeconds(entry.path);
        if (entry.folder) {
            entry.mode = 0755;
        } else {
            inputFile file(entry.path);
            entry.size = file.size();
            bool launcher = relative.find('/') == std::string::npos;
            entry.mode = entryMode(file, entry.name, launcher && (file.mode() & 0111) != 0);
        }
        entries.push_back(entry);
    }
    // Directory iteration order is unspecified, so sorting by name makes the output repeatable; a
    // folder's name such as "app/lib/" is a prefix of everything inside it, so it sorts before its
    // contents.
    std::sort(entries.begin() + 1, entries.end(),
              [](const folderEntry& a, const folderEntry& b) { return a.name < b.name; });
    return entries;
}

void put16(byteBuffer& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(byteBuffer& bytes, uint32_t value) {
    put16(bytes, value & 0xffff);
    put16(bytes, value >> 16);
}

void putText(byteBuffer& bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

uint32_t crcOfFile(const inputFile& file) {
    uint32_t crc = 0;
    // The CRC is carried across chunks, starting from 0, over bytes 0 to the file's size.
    file.copyTo([&](byteView chunk) { crc = crc32(crc, chunk.data, chunk.size); }, 0, file.size());
    return crc;
}

// MS-DOS date and time, in local time as unzip and Explorer read them.
uint32_t dosDateTime(int64_t seconds) {
    std::time_t time = static_cast<std::time_t>(seconds);
    // std::localtime returns shared static storage, so the result is copied at once; it is null
    // when the time cannot be converted, which is given the earliest DOS date.
    std::tm* converted = std::localtime(&time);
    if (converted == nullptr)
        return (1 << 5 | 1) << 16;
    std::tm local = *converted;
    if (local.tm_year < 80)
        return (1 << 5 | 1) << 16;  // 1980-01-01
    // The date packs years since 1980 into bits 9 to 15, the month into 5 to 8 and the day into 0
    // to 4; the time halves the seconds, so 13:45:31 gives 13<<11 | 45<<5 | 15 and loses the odd
    // second.
    uint32_t date = static_cast<uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    uint32_t clock = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return date << 16 | clock;
}

void writeZip(const std::vector<folderEntry>& entries, temporaryOutput& output) {
    constexpr uint64_t zipLimit = 0xffffffffu;
    byteBuffer directory;
    // The offset is the position of the next local header, which the central entry records: for a
    // first entry "app/" the local header is 4 + 26 + 4 + 9 = 43 bytes, so the next entry starts
    // at 43.
    uint64_t offset = 0;
    for (const folderEntry& entry : entries) {
        // Sizes and offsets are 32-bit fields and the entry count a 16-bit one, so the limits are
        // checked before each entry is written.
        if (entry.size >= zipLimit || offset >= zipLimit || entries.size() >= 0xffff)
            throw failureAbout(entry.path, "too large for the bundle's ZIP archive (over 4 GB or "
                                           "65,535 entries)");
        uint32_t crc = 0;
        if (!entry.folder)
            crc = crcOfFile(inputFile(entry.path));
        // The modification time in UTC as well ("UT" extra field), which
        // the DOS time, local and to two seconds, cannot carry.
        byteBuffer extra;
        // Tag 0x5455 with 5 data bytes: a flags byte whose bit 0 marks a modification time, then
        // that time in seconds, cut to 32 bits.
        put16(extra, 0x5455);
        put16(extra, 5);
        extra.push_back(1);
        put32(extra, static_cast<uint32_t>(entry.modified));
        uint32_t when = dosDateTime(entry.modified);
        // The fields that follow the signature are the same in the local header and in the central
        // entry, so both are built from this one buffer.
        byteBuffer common;
        put16(common, 20);      // version needed
        put16(common, 0x0800);  // names in UTF-8
        put16(common, 0);       // stored
        put32(common, when);
        put32(common, crc);
        // Compressed and uncompressed sizes are equal because entries are stored.
        put32(common, static_cast<uint32_t>(entry.size));
        put32(common, static_cast<uint32_t>(entry.size));
        put16(common, static_cast<uint32_t>(entry.name.size()));
        put16(common, static_cast<uint32_t>(extra.size()));

        byteBuffer local;
        put32(local, localHeaderSignature);
        local.insert(local.end(), common.begin(), common.end());
        putText(local, entry.name);
        local.insert(local.end(), extra.begin(), extra.end());
        output.write(local);

        put32(directory, centralEntrySignature);
        put16(directory, 3 << 8 | 20);  // made by: Unix, so that the mode counts
        directory.insert(directory.end(), common.begin(), common.end());
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        // The Unix type, 040000 for a directory or 0100000 for a regular file, plus the permission
        // bits goes in the high 16 bits of the external attributes; 0x10 in the low byte is the
        // MS-DOS directory attribute.
        uint32_t mode = (entry.folder ? 0040000u : 0100000u) | entry.mode;
        put32(directory, mode << 16 | (entry.folder ? 0x10 : 0));
        put32(directory, static_cast<uint32_t>(offset));
        putText(directory, entry.name);
        directory.insert(directory.end(), extra.begin(), extra.end());

        // From here on, offset includes this local header and then the file's bytes.
        offset += local.size();
        if (!entry.folder) {
            inputFile file(entry.path);
            file.copyTo([&](byteView chunk) { output.write(chunk); }, 0, entry.size);
            offset += entry.size;
        }
    }
    // The final offset is where the central directory starts, which the end record stores in 32
    // bits.
    if (offset >= zipLimit)
        throw failureAbout(entries.front().path, "too large for the bundle's ZIP archive (over 4 GB)");
    byteBuffer end;
    put32(end, endRecordSignature);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<uint32_t>(entries.size()));
    put16(end, static_cast<uint32_t>(entries.size()));
    put32(end, static_cast<uint32_t>(directory.size()));
    put32(end, static_cast<uint32_t>(offset));
    put16(end, 0);
    output.write(directory);
    output.write(end);
}

// A gzip member whose deflate stream is made of stored blocks.
class storedGzip {
public:
    // The gzip header holds the magic bytes, method 8 for deflate, no flags, a modification time
    // of 0, extra flags 0 and OS 255 for unknown; the zero time keeps the output the same from run
    // to run.
    explicit storedGzip(temporaryOutput& file) : output(file) {
        const uint8_t header[] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 255};
        output.write(header, sizeof header);
    }

    // Bytes gather in block, and each full block of 65535 goes out at once as a non-final block;
    // the CRC and total count the uncompressed bytes.
    void write(const uint8_t* bytes, size_t count) {
        crc = crc32(crc, bytes, count);
        total += count;
        while (count > 0) {
            size_t room = blockLimit - block.size();
            size_t taken = count < room ? count : room;
            block.insert(block.end(), bytes, bytes + taken);
            bytes += taken;
            count -= taken;
            if (block.size() == blockLimit)
                flush(false);
        }
    }
    void write(byteView bytes) { write(bytes.data, bytes.size); }

    // Must be called once, after the last write: it sends the buffered rest as the final block,
    // which is empty when total is a multiple of 65535, then the CRC and the length modulo 2^32.
    void finish() {
        flush(true);
        byteBuffer trailer;
        put32(trailer, crc);
        put32(trailer, static_cast<uint32_t>(total));
        output.write(trailer);
    }

private:
    // The largest length that a stored block's 16-bit LEN field can hold.
    static constexpr size_t blockLimit = 65535;

    void flush(bool last) {
        byteBuffer head;
        // Bit 0 is BFINAL and bits 1 and 2 are BTYPE; the rest of the byte is the padding a stored
        // block needs, so LEN and its complement NLEN follow directly.
        head.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00: stored
        put16(head, static_cast<uint32_t>(block.size()));
        put16(head, static_cast<uint32_t>(~block.size() & 0xffff));
        output.write(head);
        output.write(block);
        block.clear();
    }

    temporaryOutput& output;
    byteBuffer block;
    uint32_t crc = 0;
    uint64_t total = 0;
};

void putOctal(uint8_t* field, size_t width, uint64_t value) {
    // width - 1 digits and a NUL.
    for (size_t i = width - 1; i-- > 0;) {
        field[i] = static_cast<uint8_t>('0' + (value & 7));
        value >>= 3;
    }
    field[width - 1] = 0;
}

// Where a name over 100 bytes can be split into the ustar prefix (up to 155
// bytes) and name; npos when nowhere.
size_t prefixSplit(const std::string& name) {
    if (name.size() <= 100)
        return std::string::npos;
    // The search starts one byte before the end so that a folder name's trailing slash is not
    // taken; the prefix is the text before the chosen slash, the name what follows it.
    size_t split = name.rfind('/', name.size() - 2);
    // Moving left shortens the prefix but lengthens the name, so a name over 100 bytes ends the
    // search at npos. For 180 bytes with a slash at 90, the prefix is 90 bytes and the name 89.
    while (split != std::string::npos && (split > 155 || name.size() - split - 1 > 100))
        split = split == 0 ? std::string::npos : name.rfind('/', split - 1);
    return split;
}

// A ustar header of `type`; a long name is split into prefix and name where
// it can be, else cut (a GNU long name entry before it holds it whole).
std::vector<uint8_t> tarHeader(const std::string& fullName, char type, uint32_t mode, uint64_t size,
                               int64_t modified) {
    std::vector<uint8_t> header(512, 0);
    std::string name = fullName;
    std::string prefix;
    size_t split = prefixSplit(name);
    if (split != std::string::npos) {
        prefix = name.substr(0, split);
        name = name.substr(split + 1);
    }
    name = name.substr(0, 100);
    std::copy(name.begin(), name.end(), header.begin());
    putOctal(&header[100], 8, mode);
    putOctal(&header[108], 8, 0);
    putOctal(&header[116], 8, 0);
    // A 12-byte field holds 11 octal digits; a modification time before 1970 is written as 0.
    putOctal(&header[124], 12, size);
    putOctal(&header[136], 12, static_cast<uint64_t>(modified < 0 ? 0 : modified));
    header[156] = static_cast<uint8_t>(type);
    std::copy_n("ustar\0" "00", 8, header.begin() + 257);
    std::copy(prefix.begin(), prefix.end(), header.begin() + 345);
    // The checksum is the byte sum of the header with its own eight bytes counted as spaces,
    // written as six digits, a NUL and a space.
    std::fill(header.begin() + 148, header.begin() + 156, ' ');
    uint32_t sum = 0;
    for (uint8_t byte : header)
        sum += byte;
    putOctal(&header[148], 7, sum);
    header[155] = ' ';
    return header;
}

void writeTarGz(const std::vector<folderEntry>& entries, temporaryOutput& output) {
    storedGzip gzip(output);
    const uint8_t zeros[512] = {};
    for (const folderEntry& entry : entries) {
        // 1 << 33 is the first size that 11 octal digits cannot hold.
        if (entry.size >= (uint64_t(1) << 33))
            throw failureAbout(entry.path, "over 8 GB, too large for a tar archive");
        if (entry.name.size() > 100 && prefixSplit(entry.name) == std::string::npos) {
            // The L entry's data is the whole name with its NUL, padded to 512 bytes: a 130-byte
            // name gives 131 bytes and 381 zeros.
            std::vector<uint8_t> longName = tarHeader("././@LongLink", 'L', 0644, entry.name.size() + 1, 0);
            gzip.write(longName.data(), longName.size());
            gzip.write(reinterpret_cast<const uint8_t*>(entry.name.c_str()), entry.name.size() + 1);
            gzip.write(zeros, (512 - (entry.name.size() + 1) % 512) % 512);
        }
        std::vector<uint8_t> header = tarHeader(entry.name, entry.folder ? '5' : '0', entry.mode,
                                                entry.folder ? 0 : entry.size, entry.modified);
        gzip.write(header.data(), header.size());
        if (entry.folder)
            continue;
        inputFile file(entry.path);
        file.copyTo([&](byteView chunk) { gzip.write(chunk); }, 0, entry.size);
        // Pads each file's data to a 512-byte boundary; the outer % 512 leaves exact multiples
        // unpadded.
        gzip.write(zeros, static_cast<size_t>((512 - entry.size % 512) % 512));
    }
    // Two zero blocks end the tar archive.
    gzip.write(zeros, sizeof zeros);
    gzip.write(zeros, sizeof zeros);
    gzip.finish();
}

}  // namespace

uint32_t crc32(uint32_t crc, const uint8_t* bytes, size_t count) {
    // The table for the reflected polynomial 0xedb88320 is built on first use; a function-local
    // static is initialized only once, even across threads.
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> entries(256);
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    // Inverting on entry and on exit lets calls chain, so crc32(crc32(0, a), b) is the CRC of a
    // followed by b, and a start of 0 gives the usual all-ones register.
    crc = ~crc;
    for (size_t i = 0; i < count; i++)
        crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

void writeFolderArchive(const std::string& folder, const std::string& output, archiveFormat format) {
    std::vector<folderEntry> entries = entriesOf(folder);
    temporaryOutput file(output);
    if (format == archiveFormat::zip)
        writeZip(entries, file);
    else
        writeTarGz(entries, file);
    // The commit comes only after the writer returns, so a throw from it skips the commit.
    file.commit(0666 & newExecutableMode());
}

}  // namespace pack
