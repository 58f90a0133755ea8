#pragma once
// Sound files for the audio service's tests, fuzz targets and benches: WAV files built
// byte by byte, and a small file system in memory served through the service's file
// callbacks (which is how the game hands it every file).
#include "Platform/Audio/Audio.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace audio_test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
inline void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }
inline void PutTag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// A WAV file; every field can be set wrong on purpose.
struct WavLayout {
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    int blockAlign = -1;         // -1: channels x bits / 8
    Bytes data;                  // the sample data as it goes into the file
    bool unknownChunk = false;   // a "LIST" chunk before "fmt "
    int64_t dataSizeDelta = 0;   // added to the data chunk's size field
    int64_t fmtSizeDelta = 0;    // added to the fmt chunk's size field
    int64_t riffSizeDelta = 0;   // added to the RIFF size field
    bool withData = true;
};

inline Bytes MakeWav(const WavLayout& wav)
{
    Bytes body;
    PutTag(body, "WAVE");
    if (wav.unknownChunk) {
        PutTag(body, "LIST");
        Put32(body, 5);
        body.insert(body.end(), {'I', 'N', 'F', 'O', 'x', 0}); // odd size and its pad byte
    }
    PutTag(body, "fmt ");
    Put32(body, uint32_t(16 + wav.fmtSizeDelta));
    const uint16_t block = wav.blockAlign >= 0 ? uint16_t(wav.blockAlign) : uint16_t(wav.channels * wav.bits / 8);
    Put16(body, wav.formatTag);
    Put16(body, wav.channels);
    Put32(body, wav.rate);
    Put32(body, wav.rate * block);
    Put16(body, block);
    Put16(body, wav.bits);
    if (wav.withData) {
        PutTag(body, "data");
        Put32(body, uint32_t(int64_t(wav.data.size()) + wav.dataSizeDelta));
        body.insert(body.end(), wav.data.begin(), wav.data.end());
    }
    Bytes file;
    PutTag(file, "RIFF");
    Put32(file, uint32_t(int64_t(body.size()) + wav.riffSizeDelta));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// 16-bit data from interleaved values.
inline Bytes Pcm16(const std::vector<int16_t>& values)
{
    Bytes b;
    for (int16_t v : values)
        Put16(b, uint16_t(v));
    return b;
}

// A 16-bit WAV of frames, every value the same.
inline Bytes ConstantWav(int16_t value, size_t frames, uint32_t rate = 44100, uint16_t channels = 1)
{
    WavLayout wav;
    wav.rate = rate;
    wav.channels = channels;
    wav.data = Pcm16(std::vector<int16_t>(frames * channels, value));
    return MakeWav(wav);
}

// Files in memory behind the service's four callbacks. Safe to use from the service
// thread while the test thread adds files.
class MemoryFiles {
public:
    static MemoryFiles& Get()
    {
        static MemoryFiles files;
        return files;
    }
    // Installs the callbacks and forgets every file.
    void Install()
    {
        std::lock_guard guard(mutex_);
        files_.clear();
        openCount_ = 0;
        plat::SetAudioFileCallbacks(&Open, &Close, &Seek, &Read);
    }
    // readLimit: reads stop at this many bytes into the file, as on a damaged disk.
    void Put(const std::string& name, Bytes bytes, size_t readLimit = SIZE_MAX)
    {
        std::lock_guard guard(mutex_);
        files_[name] = {std::move(bytes), readLimit};
    }
    int OpenCount()
    {
        std::lock_guard guard(mutex_);
        return openCount_;
    }

private:
    struct File {
        Bytes bytes;
        size_t readLimit = SIZE_MAX;
    };
    struct Handle {
        File file;
        size_t at = 0;
    };

    static int Open(const char* name, void** handle)
    {
        MemoryFiles& self = Get();
        std::lock_guard guard(self.mutex_);
        auto it = self.files_.find(name);
        if (it == self.files_.end()) {
            *handle = nullptr;
            return 0;
        }
        *handle = new Handle{it->second, 0};
        ++self.openCount_;
        return 1;
    }
    static void Close(void* handle)
    {
        MemoryFiles& self = Get();
        std::lock_guard guard(self.mutex_);
        delete static_cast<Handle*>(handle);
        --self.openCount_;
    }
    static int32_t Seek(void* handle, int32_t offset, int origin)
    {
        auto* h = static_cast<Handle*>(handle);
        const int64_t base = origin == plat::kAudioSeekBegin ? 0 : origin == plat::kAudioSeekCurrent ? int64_t(h->at) : int64_t(h->file.bytes.size());
        h->at = size_t(std::clamp<int64_t>(base + offset, 0, int64_t(h->file.bytes.size())));
        return int32_t(h->at);
    }
    static uint32_t Read(void* handle, void* buffer, uint32_t bytes)
    {
        auto* h = static_cast<Handle*>(handle);
        const size_t end = std::min(h->file.bytes.size(), h->file.readLimit);
        const size_t n = h->at < end ? std::min<size_t>(bytes, end - h->at) : 0;
        if (n)
            std::memcpy(buffer, h->file.bytes.data() + h->at, n);
        h->at += n;
        return uint32_t(n);
    }

    std::mutex mutex_;
    std::map<std::string, File> files_;
    int openCount_ = 0;
};

// A fresh audio service on the null back end, reading its files from MemoryFiles, with
// its output open at the given rate (null when it would not open).
inline plat::AudioOutput StartNullAudio(int rate)
{
    plat::ResetAudioSystem();
    plat::SelectAudioBackend(plat::AudioBackend::Null);
    plat::StartAudio();
    MemoryFiles::Get().Install();
    return plat::OpenAudioOutput(rate, 16, 2);
}

// Starts the stream and renders slices of the null output until its end callback has come,
// at most maxSlices of them; the number of ends that came (1 for a stream that ended).
inline int PlayStreamToItsEnd(plat::AudioStream stream, int framesPerSlice, int maxSlices)
{
    static int ends = 0;
    ends = 0;
    plat::SetStreamEndCallback(stream, [](plat::AudioStream) { ++ends; });
    plat::StartStream(stream);
    std::vector<int16_t> out(size_t(framesPerSlice) * 2);
    for (int i = 0; i < maxSlices && ends == 0; ++i)
        plat::RenderNullAudio(out.data(), framesPerSlice);
    return ends;
}

} // namespace audio_test
