/*
 * Reads plain or gzip files through one interface and writes gzip files, all on top of a Vfs file.
 * When reading, Refill publishes a block of plain or decompressed bytes as the window, and Read,
 * Gets and SkipForward consume it through pending and pendingCount. When writing, Write gathers
 * bytes in memory and WriteMember compresses them as one gzip member each time the buffer is full
 * and once more at Close. position counts uncompressed bytes in both directions. A stream is
 * either a reader or a writer for its whole life, and failed stops further refills and writes.
 */
#include "Framework/GzStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <libdeflate.h>

#include "Framework/Vfs.h"

namespace KovUtility {

namespace {

// Small buffers: data files are mostly small, and thousands are opened while a track
// loads, so the per-open cost matters more than the throughput of a large file.
constexpr size_t kInputSize = 16384;
constexpr size_t kOutputSize = 16384;
constexpr int kGzipWindow = 15 + 16; // gzip wrapper
constexpr size_t kFirstGathered = 65536;

// Gives null instead of throwing when memory runs out, so callers can fail the open normally.
unsigned char* NewBuffer(size_t size)
{
    return new (std::nothrow) unsigned char[size];
}

} // namespace

GzStream* GzStream::OpenRead(const char* name)
{
    VfsFile* file = VfsOpen(name, "rb");
    if (!file)
        return nullptr;
    auto* gz = new (std::nothrow) GzStream;
    if (!gz) {
        VfsClose(file);
        return nullptr;
    }
    // From here the stream owns the file, so deleting it on a failed start also closes the file.
    gz->file = file;
    if (!gz->StartReading()) {
        delete gz;
        return nullptr;
    }
    return gz;
}

// Appending does not touch existing data: the new bytes form further gzip members behind it, which
// Refill reads on as one stream.
GzStream* GzStream::OpenWrite(const char* name, int level, bool append)
{
    VfsFile* file = VfsOpen(name, append ? "ab" : "wb");
    if (!file)
        return nullptr;
    auto* gz = new (std::nothrow) GzStream;
    if (!gz) {
        VfsClose(file);
        return nullptr;
    }
    gz->file = file;
    gz->writing = true;
    // zlib's levels, its default (-1) being 6; the compressor knows levels up to 12.
    gz->level = level < 0 ? 6 : std::min(level, 9);
    return gz;
}

GzStream::~GzStream()
{
    // An error from this implicit Close is lost; a writer that needs to know whether its data
    // arrived must call Close itself.
    if (file)
        Close();
    std::free(gathered);
}

bool GzStream::StartReading()
{
    input.reset(NewBuffer(kInputSize));
    if (!input)
        return false;
    // FillInput works from next_in and avail_in, so both must describe an empty buffer before its
    // first call.
    stream.next_in = input.get();
    stream.avail_in = 0;
    FillInput();
    // The gzip signature selects decompression; anything else is read unchanged.
    raw = !(stream.avail_in >= 2 && stream.next_in[0] == 0x1F && stream.next_in[1] == 0x8B);
    if (raw) {
        // The bytes read for the signature test are file content in a plain file, so they become
        // the first window instead of being read again.
        SetWindow(stream.next_in, stream.avail_in);
        stream.avail_in = 0;
        return true;
    }
    output.reset(NewBuffer(kOutputSize));
    if (!output || inflateInit2(&stream, kGzipWindow) != Z_OK)
        return false;
    // Set only after inflateInit2 has succeeded, because Close uses it to decide whether there is
    // a zlib state to release.
    zlibReady = true;
    return true;
}

// Must be called while position is still the stream offset of the block's first byte; Seek later
// relies on windowStart to find its way inside the block.
void GzStream::SetWindow(const unsigned char* base, size_t size)
{
    window = pending = base;
    windowSize = pendingCount = size;
    windowStart = position;
}

bool GzStream::FillInput()
{
    // Unread input moves to the front so that new bytes join it without a gap: with 1 byte left,
    // it goes to index 0 and up to 16383 more follow.
    if (stream.avail_in > 0 && stream.next_in != input.get())
        std::memmove(input.get(), stream.next_in, stream.avail_in);
    stream.next_in = input.get();
    const size_t room = kInputSize - stream.avail_in;
    if (inputEnded || room == 0)
        return false;
    const size_t got = VfsRead(input.get() + stream.avail_in, 1, room, file);
    // A short read is taken as the end of the file, and later calls return false without reading
    // again.
    if (got < room)
        inputEnded = true;
    stream.avail_in += static_cast<uInt>(got);
    return got > 0;
}

// Called only when pendingCount is 0, since the new block overwrites the buffer the old window
// points into. True means at least one byte is pending.
bool GzStream::Refill()
{
    if (failed || atEnd || writing || !file)
        return false;
    if (raw) {
        // The previous read already came up short, so its bytes were the last ones.
        if (inputEnded) {
            atEnd = true;
            return false;
        }
        const size_t got = VfsRead(input.get(), 1, kInputSize, file);
        if (got < kInputSize) {
            // Short: the end of the file, or a read that failed.
            inputEnded = true;
            // Bytes that arrived before a read error are still handed out below; the failure stops
            // the next refill.
            failed = VfsReadFailed(file);
        }
        if (got == 0) {
            atEnd = true;
            return false;
        }
        SetWindow(input.get(), got);
        return true;
    }
    // One inflate call may consume input without producing output, for instance within a header,
    // so the loop runs until there are bytes, an end or an error.
    for (;;) {
        if (stream.avail_in == 0 && !FillInput()) {
            // The file ended inside a member: cut data.
            failed = true;
            return false;
        }
        stream.next_out = output.get();
        stream.avail_out = static_cast<uInt>(kOutputSize);
        const int result = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = kOutputSize - stream.avail_out;
        if (result == Z_STREAM_END) {
            // Another member may follow; anything else after a member is ignored.
            if (stream.avail_in < 2)
                FillInput();
            if (stream.avail_in >= 2 && stream.next_in[0] == 0x1F && stream.next_in[1] == 0x8B)
                inflateReset(&stream);
            else
                atEnd = true;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            failed = true;
        }
        // Output is delivered even if this round also set atEnd or failed; the caller sees the end
        // only at the next refill.
        if (produced > 0) {
            SetWindow(output.get(), produced);
            return true;
        }
        if (atEnd || failed)
            return false;
    }
}

int GzStream::Read(void* buffer, int count)
{
    if (!buffer || count <= 0 || writing)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    int done = 0;
    // Each round copies what the window still holds, so a request may span several blocks. A count
    // below the one asked for means the end or an error.
    while (done < count) {
        if (pendingCount == 0 && !Refill())
            break;
        const size_t n = std::min(pendingCount, static_cast<size_t>(count - done));
        std::memcpy(out + done, pending, n);
        pending += n;
        pendingCount -= n;
        position += static_cast<long>(n);
        done += static_cast<int>(n);
    }
    return done;
}

// Keeps the '\n' and splits lines that do not fit: with size 5, "abcdefg\n" comes back as "abcd"
// and then "efg\n". Null means that no byte was left to read.
char* GzStream::Gets(char* buffer, int size)
{
    if (!buffer || size < 2 || writing)
        return nullptr;
    int done = 0;
    int left = size - 1;
    while (left > 0) {
        if (pendingCount == 0 && !Refill())
            break;
        size_t n = std::min(pendingCount, static_cast<size_t>(left));
        const void* newline = std::memchr(pending, '\n', n);
        if (newline)
            n = static_cast<size_t>(static_cast<const unsigned char*>(newline) - pending) + 1;
        std::memcpy(buffer + done, pending, n);
        pending += n;
        pendingCount -= n;
        position += static_cast<long>(n);
        done += static_cast<int>(n);
        left -= static_cast<int>(n);
        if (newline)
            break;
    }
    if (done == 0)
        return nullptr;
    buffer[done] = 0;
    return buffer;
}

// Compresses the gathered bytes in a single call into a complete gzip member with its own header
// and checksum, so members can simply follow one another in the file.
bool GzStream::WriteMember()
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (!compressor)
        return false;
    // Only the pages the compressed bytes reach are touched: the bound costs no memory.
    const size_t bound = libdeflate_gzip_compress_bound(compressor, gatheredSize);
    auto* packed = static_cast<unsigned char*>(std::malloc(bound));
    size_t size = 0;
    if (packed)
        size = libdeflate_gzip_compress(compressor, gathered, gatheredSize, packed, bound);
    libdeflate_free_compressor(compressor);
    // size stays 0 both when the allocation fails and when the compressor gives up, so one test
    // covers the two cases.
    const bool ok = size > 0 && VfsWrite(packed, 1, size, file) == size;
    std::free(packed);
    // Only the size is reset; the buffer and its capacity are reused for the next member.
    gatheredSize = 0;
    memberWritten = true;
    return ok;
}

int GzStream::Write(const void* bytes, int count)
{
    if (!bytes || count <= 0 || !writing || failed || !file)
        return 0;
    const auto* from = static_cast<const unsigned char*>(bytes);
    size_t left = static_cast<size_t>(count);
    while (left > 0) {
        // A full buffer is written when the next byte arrives, not when it fills up, so data that
        // ends exactly at the limit leaves its last member to Close.
        if (gatheredSize == kMemberInput && !WriteMember()) {
            failed = true;
            return 0;
        }
        const size_t n = std::min(left, kMemberInput - gatheredSize);
        if (gatheredSize + n > gatheredCapacity) {
            // Doubling keeps repeated small writes cheap. A first write of 100 bytes reserves
            // 65536; when 70000 are needed the capacity becomes 131072, subject to the cap of
            // kMemberInput.
            size_t capacity = std::max(gatheredCapacity * 2, kFirstGathered);
            capacity = std::min(std::max(capacity, gatheredSize + n), kMemberInput);
            auto* grown = static_cast<unsigned char*>(std::realloc(gathered, capacity));
            if (!grown) {
                failed = true;
                return 0;
            }
            gathered = grown;
            gatheredCapacity = capacity;
        }
        std::memcpy(gathered + gatheredSize, from, n);
        gatheredSize += n;
        from += n;
        left -= n;
    }
    position += count;
    return count;
}

int GzStream::Puts(const char* text)
{
    if (!text)
        return -1;
    const size_t length = std::strlen(text);
    if (length == 0)
        return 0;
    // Write takes an int, so a longer text would be cut by the conversion.
    if (length > static_cast<size_t>(INT32_MAX))
        return -1;
    return Write(text, static_cast<int>(length)) == static_cast<int>(length) ? static_cast<int>(length) : -1;
}

// Drops bytes without copying them, but compressed data still has to be inflated on the way. False
// when the data ends first.
bool GzStream::SkipForward(long count)
{
    while (count > 0) {
        if (pendingCount == 0 && !Refill())
            return false;
        const size_t n = std::min(pendingCount, static_cast<size_t>(count));
        pending += n;
        pendingCount -= n;
        position += static_cast<long>(n);
        count -= static_cast<long>(n);
    }
    return true;
}

// Origin 0 counts from the start and 1 from the current position; others are refused, as the
// uncompressed length is not known in advance.
long GzStream::Seek(long offset, int origin)
{
    if (!file)
        return -1;
    long target;
    if (origin == 0)
        target = offset;
    else if (origin == 1)
        target = position + offset;
    else
        return -1;
    if (target < 0)
        return -1;
    // Written data cannot be revisited, so a writer only moves forward, filling the gap with
    // zeros: from 10 to 5000 it writes 4096 and then 894 of them.
    if (writing) {
        if (target < position || failed)
            return -1;
        static const unsigned char zeros[4096] = {};
        while (position < target) {
            const int n = static_cast<int>(std::min<long>(target - position, sizeof(zeros)));
            if (Write(zeros, n) != n)
                return -1;
        }
        return position;
    }
    // Moves within the current block need no file access, even backwards. The block's end is
    // allowed too: nothing is pending there and the next read refills.
    if (window && target >= windowStart && static_cast<size_t>(target - windowStart) <= windowSize) {
        const size_t offset = static_cast<size_t>(target - windowStart);
        pending = window + offset;
        pendingCount = windowSize - offset;
        position = target;
        return position;
    }
    if (raw) {
        // A plain file seeks directly.
        if (VfsSeek(file, target, 0) != 0)
            return -1;
        // The buffered block no longer belongs to the new position, so it must not serve a later
        // seek or read.
        window = nullptr;
        windowSize = pendingCount = 0;
        atEnd = inputEnded = failed = false;
        position = target;
        return position;
    }
    if (target < position) {
        // Back: start the stream over.
        if (VfsSeek(file, 0, 0) != 0)
            return -1;
        // Input left over from the old place would corrupt the restarted inflate, so it is dropped
        // along with the window.
        stream.next_in = input.get();
        stream.avail_in = 0;
        inflateReset(&stream);
        window = nullptr;
        windowSize = pendingCount = 0;
        position = 0;
        atEnd = inputEnded = failed = false;
    }
    // The result is not needed: if the data ends before the target, the position actually reached
    // is returned.
    SkipForward(target - position);
    return position;
}

// Writes what is still gathered, releases the buffers and the zlib state, and closes the file even
// after an error. An earlier read or write failure also gives -1, as does a second call.
int GzStream::Close()
{
    if (!file)
        return -1;
    bool ok = !failed;
    // An empty stream is still one (empty) member, as zlib writes it.
    if (writing && ok && (gatheredSize > 0 || !memberWritten))
        ok = WriteMember();
    std::free(gathered);
    gathered = nullptr;
    gatheredSize = gatheredCapacity = 0;
    if (zlibReady) {
        inflateEnd(&stream);
        zlibReady = false;
    }
    if (VfsClose(file) != 0)
        ok = false;
    // With no file and nothing pending, later reads and writes return 0 and the destructor does
    // not close again.
    file = nullptr;
    pendingCount = 0;
    return ok ? 0 : -1;
}

} // namespace KovUtility
