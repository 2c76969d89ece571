/*
 * Builds the host-independent reads of inputFile on the host-specific readInto: exact reads, reads
 * clipped at the file's end, a rangeReader adapter, and a chunked copy that streams large ranges
 * without holding them whole in memory.
 */
#include "tools/pack/files.h"

namespace pack {

namespace {

constexpr uint64_t copyChunkSize = uint64_t(1) << 20;

}  // namespace

byteBuffer inputFile::read(uint64_t offset, uint64_t count) const {
    // A count past SIZE_MAX could not be a buffer on this host, so it is refused before
    // allocating.
    if (count > SIZE_MAX)
        throw failureAbout(filePath, "too large to read into memory");
    byteBuffer bytes(static_cast<size_t>(count));
    readInto(bytes.data(), offset, bytes.size());
    return bytes;
}

byteBuffer inputFile::readUpTo(uint64_t offset, size_t count) const {
    if (offset >= fileSize)
        return {};
    // Clipped at the file's end: with fileSize 10, offset 8 and count 5, two bytes are read.
    return read(offset, fileSize - offset < count ? fileSize - offset : count);
}

rangeReader inputFile::reader() const {
    // The reader captures `this`, so it may be used only while this inputFile is alive.
    return [this](uint64_t offset, size_t count) { return readUpTo(offset, count); };
}

void inputFile::copyTo(const std::function<void(byteView)>& sink, uint64_t offset,
                       uint64_t count) const {
    // The buffer is at most one MiB (copyChunkSize) and smaller for a short copy; a count of zero
    // allocates nothing and copies nothing.
    byteBuffer buffer(static_cast<size_t>(count < copyChunkSize ? count : copyChunkSize));
    while (count > 0) {
        size_t chunk = static_cast<size_t>(count < buffer.size() ? count : buffer.size());
        readInto(buffer.data(), offset, chunk);
        sink(byteView(buffer.data(), chunk));
        offset += chunk;
        count -= chunk;
    }
}

}  // namespace pack
