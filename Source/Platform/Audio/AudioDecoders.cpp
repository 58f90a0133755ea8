// Stream decoders: WAV read chunk by chunk and MP3 through libmpg123, both reading their
// file only through the caller's file callbacks. A decoder is used by one thread at a
// time; it reports data that turns bad as -1 so that the stream ends there.
#include "Platform/Audio/AudioInternal.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <cstring>

namespace plat::audio_detail {

namespace {

// One file opened through the callbacks, closed with the object.
class CallbackFile {
public:
    CallbackFile(const FileCallbacks& files, const char* name) : files_(files)
    {
        void* handle = nullptr;
        // A handle is kept only when open returns 1 and also hands one back. Anything else leaves
        // handle_ null, so IsOpen is false and the destructor closes nothing. Complete is tested
        // first, which is why Seek and Read call through the pointers without checking them.
        if (files_.Complete() && name && files_.open(name, &handle) == 1 && handle)
            handle_ = handle;
    }
    ~CallbackFile()
    {
        if (handle_)
            files_.close(handle_);
    }
    // A copy would hold the same handle and close it a second time.
    CallbackFile(const CallbackFile&) = delete;
    CallbackFile& operator=(const CallbackFile&) = delete;

    bool IsOpen() const { return handle_ != nullptr; }
    int64_t Seek(int64_t offset, int origin)
    {
        // The offset is narrowed to 32 bits for the callback, so one that does not fit is refused
        // instead of wrapping to a different place.
        if (offset < INT32_MIN || offset > INT32_MAX)
            return -1;
        return files_.seek(handle_, int32_t(offset), origin);
    }
    // Reads until the count is met or the file gives no more.
    size_t Read(void* buffer, size_t bytes)
    {
        size_t done = 0;
        while (done < bytes) {
            // Each request is capped at 1 MiB, which keeps the count within 32 bits. A read of 2.5
            // MiB becomes requests of 1, 1 and 0.5 MiB.
            const uint32_t want = uint32_t(std::min<size_t>(bytes - done, 1u << 20));
            const uint32_t got = files_.read(handle_, static_cast<uint8_t*>(buffer) + done, want);
            // A count above the one asked for cannot be true, so it ends the read like a 0 does
            // and is not added to done.
            if (got == 0 || got > want)
                break;
            done += got;
        }
        return done;
    }

private:
    FileCallbacks files_;
    void* handle_ = nullptr;
};

// Each byte is widened before its shift, so a top byte of 128 or more does not reach the sign bit
// of an int.
uint32_t ReadLe32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

class WavDecoder : public Decoder {
public:
    explicit WavDecoder(std::unique_ptr<CallbackFile> file) : file_(std::move(file)) {}

    // Walks the chunks up to the sample data; false when the file is no WAV we play or
    // a chunk runs past its end.
    bool Open()
    {
        const int64_t size = file_->Seek(0, kAudioSeekEnd);
        if (size < 12 || file_->Seek(0, kAudioSeekBegin) != 0)
            return false;
        uint8_t header[12];
        if (file_->Read(header, 12) != 12 || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
            return false;
        // The RIFF size leaves out its own 8-byte header: a field of 36 means the file ends at 44.
        // Bytes after that point are ignored.
        const int64_t riffEnd = int64_t(ReadLe32(header + 4)) + 8;
        if (riffEnd > size)
            return false;
        bool haveFormat = false;
        int64_t at = 12;
        while (at + 8 <= riffEnd) {
            uint8_t chunk[8];
            if (file_->Seek(at, kAudioSeekBegin) != at || file_->Read(chunk, 8) != 8)
                return false;
            const int64_t chunkSize = ReadLe32(chunk + 4);
            const int64_t body = at + 8;
            if (body + chunkSize > riffEnd)
                return false;
            if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
                uint8_t fmt[64];
                // At most 64 bytes of the chunk are read. The loop seeks to each chunk by its
                // offset, so whatever is left unread here does not shift the next one.
                const size_t want = size_t(std::min<int64_t>(chunkSize, sizeof fmt));
                if (file_->Read(fmt, want) != want || !ReadWavFormatChunk(fmt, want, &format_))
                    return false;
                haveFormat = true;
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                // The block size from "fmt " is needed just below, so here the format must come
                // first; ParseWav takes the two chunks in either order.
                if (!haveFormat)
                    return false;
                format_.dataOffset = size_t(body);
                // A partial frame at the end is dropped: 1003 bytes of 16-bit stereo, at 4 bytes a
                // frame, become 1000. The format check guarantees a block size of at least 1, so
                // the division is valid.
                format_.dataBytes = size_t(chunkSize) - size_t(chunkSize) % size_t(format_.blockAlign);
                channels = format_.channels;
                rate = format_.rate;
                return Rewind();
            }
            // An odd chunk is followed by a pad byte: a body at 20 with 5 bytes puts the next
            // header at 26.
            at = body + chunkSize + (chunkSize & 1);
        }
        return false;
    }

    int Read(int16_t* out, int maxFrames) override
    {
        if (bad_)
            return -1;
        // No read asks for more than the frames left, so consumed_ cannot pass dataBytes and the
        // subtraction cannot wrap.
        const size_t left = (format_.dataBytes - consumed_) / size_t(format_.blockAlign);
        const size_t frames = std::min<size_t>(left, size_t(std::max(maxFrames, 0)));
        if (frames == 0)
            return 0;
        const size_t bytes = frames * size_t(format_.blockAlign);
        raw_.resize(bytes);
        const size_t got = file_->Read(raw_.data(), bytes);
        const size_t whole = got / size_t(format_.blockAlign);
        consumed_ += got;
        // The whole frames that did arrive are still returned, and the next call gives -1. If 400
        // bytes of 4-byte frames were asked for and 250 came, this call returns 62 frames.
        if (got < bytes)
            bad_ = true; // the file ended before its data chunk did
        const size_t values = whole * size_t(format_.channels);
        if (format_.bits == 8) {
            // Unsigned 8-bit samples are centred on 128: 0 becomes -32768, 128 becomes 0 and 255
            // becomes 32512.
            for (size_t i = 0; i < values; ++i)
                out[i] = int16_t((int(raw_[i]) - 128) * 256);
        } else {
            for (size_t i = 0; i < values; ++i)
                out[i] = int16_t(uint16_t(raw_[2 * i] | (raw_[2 * i + 1] << 8)));
        }
        if (whole == 0)
            return bad_ ? -1 : 0;
        return int(whole);
    }

    bool Rewind() override
    {
        // Open ends here as well, so the first Read finds the file at the first sample. Clearing
        // bad_ lets a stream that ran short play again from the start.
        consumed_ = 0;
        bad_ = false;
        return file_->Seek(int64_t(format_.dataOffset), kAudioSeekBegin) == int64_t(format_.dataOffset);
    }

private:
    std::unique_ptr<CallbackFile> file_;
    WavFormat format_;
    size_t consumed_ = 0;
    bool bad_ = false;
    std::vector<uint8_t> raw_;
};

class Mp3Decoder : public Decoder {
public:
    explicit Mp3Decoder(std::unique_ptr<CallbackFile> file) : file_(std::move(file)) {}
    // This also cleans up after an Open that failed half-way. file_ is destroyed only after this
    // body, so the callbacks still have an open file while mpg123 closes.
    ~Mp3Decoder() override
    {
        if (handle_) {
            mpg123_close(handle_);
            mpg123_delete(handle_);
        }
    }

    bool Open()
    {
        // The library is set up once for the whole process, even when decoders are opened on
        // several threads at the same time.
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
        int error = MPG123_OK;
        handle_ = mpg123_new(nullptr, &error);
        if (!handle_)
            return false;
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // Every rate the decoder knows, always as signed 16 bits: the mixer's format.
        mpg123_format_none(handle_);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        // No cleanup function is given because file_ owns the file, not mpg123. The handle passed
        // below is this object, so it must stay at the same address while the stream is open.
        if (mpg123_replace_reader_handle(handle_, &Mp3Decoder::ReadFile, &Mp3Decoder::SeekFile, nullptr) != MPG123_OK)
            return false;
        if (mpg123_open_handle(handle_, this) != MPG123_OK)
            return false;
        long fileRate = 0;
        int fileChannels = 0;
        int encoding = 0;
        if (mpg123_getformat(handle_, &fileRate, &fileChannels, &encoding) != MPG123_OK)
            return false;
        if ((fileChannels != 1 && fileChannels != 2) || encoding != MPG123_ENC_SIGNED_16 || fileRate < kMinSourceRate || fileRate > kMaxSourceRate)
            return false;
        channels = fileChannels;
        rate = int(fileRate);
        return true;
    }

    int Read(int16_t* out, int maxFrames) override
    {
        if (bad_)
            return -1;
        // A frame is one 2-byte sample per channel, so 1024 stereo frames need 4096 bytes.
        const size_t bytes = size_t(std::max(maxFrames, 0)) * size_t(channels) * 2;
        // A call may give no frames yet without having failed, for instance when it only announces
        // the format. Eight tries bound the wait, after which the data counts as bad.
        for (int attempt = 0; attempt < 8; ++attempt) {
            size_t done = 0;
            const int result = mpg123_read(handle_, out, bytes, &done);
            const int frames = int(done / (size_t(channels) * 2));
            // Frames that arrive together with the end are handed out first and the next call
            // reports 0. Frames that come with a changed format are dropped, and the result falls
            // through to the break below.
            if (frames > 0 && (result == MPG123_OK || result == MPG123_DONE || result == MPG123_NEW_FORMAT) && !FormatChanged(result))
                return frames;
            if (result == MPG123_DONE)
                return 0;
            if (result == MPG123_NEW_FORMAT && !FormatChanged(result))
                continue;
            if (result != MPG123_OK)
                break;
        }
        bad_ = true;
        return -1;
    }

    bool Rewind() override
    {
        bad_ = false;
        return mpg123_seek(handle_, 0, SEEK_SET) >= 0;
    }

private:
    // A change of rate or channel count part-way counts as bad data: the voice was set up
    // for the first.
    bool FormatChanged(int result)
    {
        if (result != MPG123_NEW_FORMAT)
            return false;
        long fileRate = 0;
        int fileChannels = 0;
        int encoding = 0;
        // If this call fails, the zeros stay and cannot equal the rate Open accepted, so the
        // failure counts as a change.
        mpg123_getformat(handle_, &fileRate, &fileChannels, &encoding);
        return fileRate != rate || fileChannels != channels || encoding != MPG123_ENC_SIGNED_16;
    }

    static ssize_t ReadFile(void* self, void* buffer, size_t bytes)
    {
        return ssize_t(static_cast<Mp3Decoder*>(self)->file_->Read(buffer, bytes));
    }
    static off_t SeekFile(void* self, off_t offset, int whence)
    {
        // mpg123 passes the C library's origins, which are translated to the callbacks' own
        // constants.
        const int origin = whence == SEEK_SET ? kAudioSeekBegin : whence == SEEK_CUR ? kAudioSeekCurrent : kAudioSeekEnd;
        return off_t(static_cast<Mp3Decoder*>(self)->file_->Seek(int64_t(offset), origin));
    }

    std::unique_ptr<CallbackFile> file_;
    mpg123_handle* handle_ = nullptr;
    bool bad_ = false;
};

} // namespace

std::unique_ptr<Decoder> OpenDecoder(const FileCallbacks& files, const char* name)
{
    auto file = std::make_unique<CallbackFile>(files, name);
    if (!file->IsOpen())
        return nullptr;
    uint8_t magic[4] = {};
    const size_t got = file->Read(magic, 4);
    // The decoder must find the file at its start, since the MP3 side begins reading from wherever
    // the file stands.
    if (file->Seek(0, kAudioSeekBegin) != 0)
        return nullptr;
    // A file that starts with RIFF but fails as WAV is not tried as MP3. Everything else,
    // including a file shorter than 4 bytes, goes to mpg123 to accept or refuse.
    if (got == 4 && std::memcmp(magic, "RIFF", 4) == 0) {
        auto wav = std::make_unique<WavDecoder>(std::move(file));
        if (!wav->Open())
            return nullptr;
        return wav;
    }
    auto mp3 = std::make_unique<Mp3Decoder>(std::move(file));
    if (!mp3->Open())
        return nullptr;
    return mp3;
}

} // namespace plat::audio_detail
