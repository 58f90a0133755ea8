#pragma once
// A gzip stream over a file of the file access layer, in the manner of zlib's gz
// functions: reading takes gzip data (one or more members) and plain files alike, the
// latter unchanged; writing produces a gzip member at a chosen level. The file's bytes
// go through VfsRead and VfsWrite, so a stream read while the platform is active comes
// from the mounted content.
// Writing gathers the bytes and compresses them whole when the stream closes: a
// whole-buffer compressor is several times faster than zlib's streaming one at the same
// level, and the files written (replays, settings) are written once and closed. A file
// larger than kMemberInput is written as several members, each of at most that many
// bytes, so the memory held stays bounded; every gzip reader reads such a file whole.
#include <cstdint>
#include <memory>

#include <zlib.h>

struct VfsFile;

namespace KovUtility {

class GzStream {
public:
    // Null when the file cannot be opened or memory runs out.
    static GzStream* OpenRead(const char* name);
    // Creates (or, appending, adds a new member at the end of) a gzip file.
    static GzStream* OpenWrite(const char* name, int level, bool append);
    // The most uncompressed bytes one written member holds. A full field's replay runs to
    // a few of them: the stream's buffers stay at a few MiB at the end of a race, when the
    // race's own memory is largest, and the file grows by a few bytes a member, since the
    // compressor looks no further back than 32 KiB anyway.
    static constexpr size_t kMemberInput = size_t{4} << 20;
    ~GzStream();
    GzStream(const GzStream&) = delete;
    GzStream& operator=(const GzStream&) = delete;

    // Finishes a written stream and closes the file; 0 when all went well, -1 otherwise.
    // The object is left closed; delete it afterwards.
    int Close();
    // Uncompressed bytes read: 0 at the end and after a failure (corrupt or cut data).
    int Read(void* buffer, int count);
    // Bytes accepted: all of them, or 0 on failure.
    int Write(const void* bytes, int count);
    // gzgets: at most size - 1 bytes, up to and including a '\n', terminated. Null when
    // nothing was read or for a size below 2.
    char* Gets(char* buffer, int size);
    // The text's length, or -1.
    int Puts(const char* text);
    // origin 0 (start) or 1 (current); the uncompressed position reached, or -1. Reading
    // seeks backwards by starting over; writing seeks forwards only, by writing zeros.
    // The end (origin 2) cannot be sought.
    long Seek(long offset, int origin);
    // The uncompressed position.
    long Tell() const { return position; }
    // True after corrupt or cut data, or a failed write.
    bool HasError() const { return failed; }

private:
    GzStream() = default;
    bool StartReading();
    // Makes decoded bytes pending; false at the end or on failure.
    bool Refill();
    // Reads more of the file into the input buffer, keeping what is left of it.
    bool FillInput();
    // Compresses the gathered bytes into a member and writes it to the file.
    bool WriteMember();
    bool SkipForward(long count);
    void SetWindow(const unsigned char* base, size_t size);

    VfsFile* file = nullptr;
    bool writing = false;
    bool zlibReady = false;
    bool raw = false;     // a plain file: delivered unchanged
    int level = 6;        // writing
    bool memberWritten = false;
    bool atEnd = false;
    bool failed = false;
    z_stream stream{};
    std::unique_ptr<unsigned char[]> input;
    std::unique_ptr<unsigned char[]> output;
    bool inputEnded = false; // the last file read came back short: the file is used up
    const unsigned char* pending = nullptr;
    size_t pendingCount = 0;
    long position = 0;
    // Writing: the bytes not yet compressed. Grown with realloc, which moves a large
    // block by remapping its pages rather than copying them.
    unsigned char* gathered = nullptr;
    size_t gatheredSize = 0;
    size_t gatheredCapacity = 0;
    // The bytes last made available, so that seeks within them (above all the rewind
    // after the header test) need no file access.
    const unsigned char* window = nullptr;
    size_t windowSize = 0;
    long windowStart = 0;
};

} // namespace KovUtility
