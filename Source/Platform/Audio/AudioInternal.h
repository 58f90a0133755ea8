#pragma once
// Shared between the audio service's files: the voice records, the WAV reader, the
// stream decoders, the mixer and the back ends. Not for callers outside Platform/Audio.
#include "Platform/Audio/Audio.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {
namespace audio_detail {

// The rates a voice can play from, for WAV and MP3 alike.
constexpr int kMinSourceRate = 4000;
constexpr int kMaxSourceRate = 96000;

// ---- WAV ----
struct WavFormat {
    int channels = 0;     // 1 or 2
    int bits = 0;         // 8 (unsigned) or 16 (signed)
    int rate = 0;         // 4000..96000
    int blockAlign = 0;   // bytes per frame
    size_t dataOffset = 0;
    size_t dataBytes = 0; // whole frames only
};

// Checks the body of a "fmt " chunk; false for anything this service does not play.
bool ReadWavFormatChunk(const uint8_t* body, size_t size, WavFormat* format);
// Reads a whole WAV file in memory; false when it is malformed, when any chunk runs past
// the end, or when its format is not one this service plays.
bool ParseWav(const uint8_t* bytes, size_t size, WavFormat* format);

// ---- Files through the caller's callbacks ----
struct FileCallbacks {
    AudioFileOpen open = nullptr;
    AudioFileClose close = nullptr;
    AudioFileSeek seek = nullptr;
    AudioFileRead read = nullptr;
    bool Complete() const { return open && close && seek && read; }
};

// ---- Stream decoders (used by one thread at a time) ----
class Decoder {
public:
    virtual ~Decoder() = default;
    // Decodes up to maxFrames frames of interleaved signed 16-bit samples; the number
    // decoded, 0 at the end, -1 when the data has gone bad.
    virtual int Read(int16_t* out, int maxFrames) = 0;
    // Back to the first frame; false when that is not possible.
    virtual bool Rewind() = 0;
    int channels = 0;
    int rate = 0;
};

// Opens a WAV or MP3 file through the callbacks; null when it cannot be opened or is
// neither.
std::unique_ptr<Decoder> OpenDecoder(const FileCallbacks& files, const char* name);

} // namespace audio_detail

// ---- Records behind the handles ----
// Fields marked "lock" are read and written only under the service's lock; the mixer
// reads them on the device's thread.

struct AudioImageRecord {
    std::vector<uint8_t> bytes;
};

struct AudioSampleRecord {
    AudioOutputRecord* output = nullptr;
    enum class State { Idle, Playing, Held };
    // lock:
    const uint8_t* data = nullptr;   // the image's sample data; null without an image
    AudioImageRecord* image = nullptr;
    audio_detail::WavFormat format;
    size_t frames = 0;
    State state = State::Idle;
    int loopCount = 1;
    int loopsDone = 0;
    double position = 0.0;           // in frames
    float left = 1.0f, right = 1.0f;
    double rate = 0.0;               // frames per second; 0 plays nothing
};

struct AudioStreamRecord {
    AudioOutputRecord* output = nullptr;
    // Used only by whichever thread holds the stream: the service thread while busy is
    // set, else the main thread.
    std::unique_ptr<audio_detail::Decoder> decoder;
    int channels = 0;
    int rate = 0;
    // lock:
    AudioStreamEndCallback endCallback = nullptr;
    int loopCount = 1;
    int loopsDone = 0;
    bool started = false;
    bool paused = false;
    bool rewind = false;      // a new start asked for: the service starts the file over
    bool decodeDone = false;  // the decoder has given its last frame
    bool ended = false;       // the mixer has played the last frame
    bool endReported = false;
    bool busy = false;        // the service thread is decoding it or calling its callback
    bool closing = false;
    bool queued = false;      // a queued voice: its caller fills pending, no decoder
    int64_t played = 0;       // frames mixed since the start
    float left = 1.0f, right = 1.0f;
    std::vector<int16_t> pending; // decoded frames not yet mixed, interleaved
    size_t readFrame = 0;         // first frame of pending still to be mixed
    double phase = 0.0;           // fraction of a frame past readFrame
};

struct AudioOutputRecord {
    int rate = 0;
    // lock (the lists change only on the main thread, under the lock):
    std::vector<std::unique_ptr<AudioSampleRecord>> samples;
    std::vector<std::unique_ptr<AudioStreamRecord>> streams;
};

namespace audio_detail {

// Sums every playing voice of the output into frames of interleaved stereo. Runs with
// the service's lock held.
void MixOutput(AudioOutputRecord& output, int16_t* out, int frames);
// The voice's pending frames.
inline size_t PendingFrames(const AudioStreamRecord& stream)
{
    return stream.channels > 0 ? stream.pending.size() / size_t(stream.channels) - stream.readFrame : 0;
}

// ---- Back ends ----
class Backend {
public:
    virtual ~Backend() = default;
    // Opens the device at the rate; false when it cannot. From now on the device's thread
    // calls Mix whenever it needs frames.
    virtual bool OpenDevice(int rate) = 0;
    virtual void CloseDevice() = 0;
    // Starts or stops the service thread that runs ServicePass every period.
    virtual void StartService() = 0;
    virtual void StopService() = 0;
    // Asks for a pass at once.
    virtual void WakeService() = 0;
};

std::unique_ptr<Backend> MakeSdlBackend();

// Called by the back ends.
void Mix(int16_t* out, int frames);    // takes the lock
void ServicePass();                     // decodes ahead, calls end callbacks
int ServicePeriodMs();

} // namespace audio_detail
} // namespace plat
