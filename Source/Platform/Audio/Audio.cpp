// The audio service's calls: the output, the voice and stream records, and the service
// pass that decodes streams ahead and reports their ends.
//
// One lock guards every record the mixer reads. The main thread holds it only to copy a
// parameter in; the device's thread holds it while it mixes one buffer; the service
// thread holds it only to pick its work and to hand decoded frames over. Files are
// read and streams decoded with the lock free: a stream being decoded is marked busy, and
// closing it waits for that to finish.
#include "Platform/Audio/AudioInternal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace plat {

// Each name is brought in alone: in a batched build this file's names reach the files after it.
using audio_detail::Backend;
using audio_detail::Decoder;
using audio_detail::FileCallbacks;
using audio_detail::MakeSdlBackend;
using audio_detail::Mix;
using audio_detail::MixOutput;
using audio_detail::OpenDecoder;
using audio_detail::ParseWav;
using audio_detail::PendingFrames;
using audio_detail::ServicePass;
using audio_detail::ServicePeriodMs;
using audio_detail::WavFormat;
using audio_detail::kMaxSourceRate;
using audio_detail::kMinSourceRate;

namespace {

constexpr int kMaxSamples = 64;
constexpr int kDefaultServicePeriodMs = 10;
// Frames decoded per call of a decoder.
constexpr int kDecodeChunk = 1024;

// How many frames a stream is kept decoded ahead: a quarter of a second at its own rate,
// several device buffers.
int FramesAhead(const AudioStreamRecord& stream)
{
    // Rates below 8192 Hz take the floor of two decode chunks. For example, 44100 gives 11025
    // frames and 22050 gives 5512, while 8000 would give 2000 and so gets 2048.
    return std::max(stream.rate / 4, 2 * kDecodeChunk);
}
// Images larger than this are refused rather than allocated.
constexpr int64_t kMaxImageBytes = int64_t(512) << 20;

// One instance holds everything the calls share. The lock covers the output record with its sample
// and stream lists. The back end choice, the started flag, the device pointer and the file
// callbacks are read and written without it and rely on all calls coming from the main thread.
struct State {
    std::mutex lock;
    std::condition_variable streamIdle; // a busy stream became free
    std::optional<AudioBackend> chosen;
    bool started = false;
    // Stays empty on the null back end, so ServeAudio, StartStream and RenderNullAudio test this
    // pointer to learn whether a service thread exists.
    std::unique_ptr<Backend> device;    // SDL only, while an output is open
    std::unique_ptr<AudioOutputRecord> output;
    FileCallbacks files;
    // Atomic because it is read and changed without the lock.
    std::atomic<int> servicePeriodMs{kDefaultServicePeriodMs};
    int mixerLatency = 0;
};

State& AudioState()
{
    static State state;
    return state;
}

float ClampLevel(float level)
{
    // Written as a negated test because a comparison with not-a-number is false, which sends it to
    // 0 along with the negatives. So -0.5 gives 0 and 1.5 gives 1.
    if (!(level > 0.0f))
        return 0.0f; // negative and not a number
    return std::min(level, 1.0f);
}

// Compares addresses without reading through the handle, so a null handle, or any handle while no
// output is open, is simply refused.
bool IsOurs(AudioOutput output)
{
    return output && output == AudioState().output.get();
}

} // namespace

// ---- Back end ----

AudioBackend GetAudioBackend()
{
    State& s = AudioState();
    // The environment is read at most once per choice. A back end already picked by
    // SelectAudioBackend wins over it, and the choice holds until it is selected again or
    // ResetAudioSystem forgets it.
    if (!s.chosen) {
        const char* wanted = std::getenv("VORANTE_AUDIO");
        s.chosen = wanted && std::strcmp(wanted, "null") == 0 ? AudioBackend::Null : AudioBackend::Sdl;
    }
    return *s.chosen;
}

bool SelectAudioBackend(AudioBackend backend)
{
    State& s = AudioState();
    // ShutdownAudio clears the flag, so the back end can be changed again between a shutdown and
    // the next start.
    if (s.started)
        return false;
    s.chosen = backend;
    return true;
}

// ---- The service ----

bool StartAudio()
{
    State& s = AudioState();
    // Settles the back end now, before SelectAudioBackend begins to refuse changes. No device or
    // thread starts here; that happens in OpenAudioOutput.
    GetAudioBackend();
    s.started = true;
    return true;
}

int ShutdownAudio()
{
    State& s = AudioState();
    // Only the output goes away. The chosen back end, the file callbacks and the preferences
    // survive for the next StartAudio.
    if (s.output)
        CloseAudioOutput(s.output.get());
    s.started = false;
    return 0;
}

int SetAudioPreference(int preference, int value)
{
    State& s = AudioState();
    // The value is clamped before it is stored, so a later call returns the clamped one: setting
    // 5000 stores 1000, and 0 stores 1. A preference that is not known returns 0 and stores
    // nothing.
    if (preference == kAudioPrefServicePeriod)
        return s.servicePeriodMs.exchange(std::clamp(value, 1, 1000));
    if (preference == kAudioPrefMixerLatency)
        return std::exchange(s.mixerLatency, value);
    return 0;
}

void ServeAudio()
{
    State& s = AudioState();
    // With a device the pass runs later on the service thread. Without one it runs before this
    // call returns, end callbacks included.
    if (s.device)
        s.device->WakeService();
    else if (s.output)
        ServicePass();
}

namespace audio_detail {

int ServicePeriodMs()
{
    return AudioState().servicePeriodMs.load();
}

// Fills frames * 2 values, left and right interleaved. The lock is held for the whole buffer, so
// no record can change or be freed in the middle of it.
void Mix(int16_t* out, int frames)
{
    State& s = AudioState();
    std::lock_guard guard(s.lock);
    if (s.output)
        MixOutput(*s.output, out, frames);
    else
        std::fill(out, out + size_t(frames) * 2, int16_t(0));
}

// Works in three steps: pick jobs under the lock, decode and call back with it free, then hand the
// results over under the lock. The busy flag ties the steps together, because CloseAudioStream
// will not free a record while it is set.
void ServicePass()
{
    State& s = AudioState();
    // Carries copies of the loop settings and counters, so that decoding touches no field another
    // thread may change. The loop count so far advances in the copy and is written back at the
    // end.
    struct Job {
        AudioStreamRecord* stream;
        bool rewind;
        bool report;
        AudioStreamEndCallback callback;
        int loopCount;
        int loopsDone;
        int want;
        std::vector<int16_t> frames;
        bool done = false;
    };
    std::vector<Job> jobs;
    {
        std::lock_guard guard(s.lock);
        if (!s.output)
            return;
        for (auto& owned : s.output->streams) {
            AudioStreamRecord& stream = *owned;
            // A closing stream is passed over so that CloseAudioStream does not wait for yet
            // another job. Queued voices have no decoder, as their caller supplies the frames.
            if (stream.closing || stream.busy || !stream.started || stream.queued)
                continue;
            // The end is marked as reported before the callback runs, and even when there is none,
            // so each play reports at most once and a callback set afterwards does not hear of an
            // old end. A pending restart cancels the report.
            if (stream.ended && !stream.endReported && !stream.rewind) {
                stream.endReported = true;
                if (stream.endCallback) {
                    // Busy also covers the callback, which makes CloseAudioStream wait for it. A
                    // callback that closed its own stream would therefore wait for itself for
                    // good.
                    stream.busy = true;
                    jobs.push_back({&stream, false, true, stream.endCallback, 0, 0, 0, {}});
                }
                continue;
            }
            const int ahead = FramesAhead(stream);
            const bool rewind = stream.rewind;
            // The playing state is cleared here under the lock, while the decoder itself is
            // rewound later in the job. Clearing the flag now lets a StartStream made during the
            // decoding set it again and be noticed at the hand-over.
            if (rewind) {
                stream.rewind = false;
                stream.pending.clear();
                stream.readFrame = 0;
                stream.phase = 0.0;
                stream.decodeDone = false;
                stream.ended = false;
                stream.endReported = false;
                stream.loopsDone = 0;
            }
            // Asks only for what is missing. At 44100 Hz with 9000 frames pending, want is 11025 -
            // 9000 = 2025, which two full chunks meet with 2048 frames.
            const int have = int(PendingFrames(stream));
            if (stream.decodeDone || have >= ahead)
                continue;
            stream.busy = true;
            jobs.push_back({&stream, rewind, false, nullptr, stream.loopCount, stream.loopsDone, ahead - have, {}});
        }
    }
    if (jobs.empty())
        return;

    for (Job& job : jobs) {
        // Called with the lock free, so the callback may use calls that take it, such as
        // SetStreamLevels.
        if (job.report) {
            job.callback(job.stream);
            continue;
        }
        // Read without the lock: the decoder and the channel count are set before the stream joins
        // the list, and busy keeps the record alive.
        Decoder& decoder = *job.stream->decoder;
        const size_t channels = size_t(job.stream->channels);
        if (job.rewind && !decoder.Rewind())
            job.done = true;
        int decoded = 0;
        bool loopGaveFrames = false;
        while (!job.done && decoded < job.want) {
            // Makes room for a full chunk behind the frames already decoded. In stereo, with 1024
            // frames done, the buffer grows to 4096 values and the read starts at value 2048.
            job.frames.resize((size_t(decoded) + kDecodeChunk) * channels);
            const int got = decoder.Read(job.frames.data() + size_t(decoded) * channels, kDecodeChunk);
            if (got > 0) {
                decoded += got;
                loopGaveFrames = true;
                continue;
            }
            if (got < 0) {
                // Bad data ends the stream here, as its end would.
                job.done = true;
                break;
            }
            // A read of 0 frames is the end of the data and completes one loop. With a loop count
            // of 2, the first end gives 1 < 2 and asks for a rewind, while the second gives 2 and
            // finishes. A count of 0 has no such limit.
            ++job.loopsDone;
            const bool again = job.loopCount == 0 || job.loopsDone < job.loopCount;
            // A file with no frames at all would loop for good without playing.
            if (!again || !loopGaveFrames || !decoder.Rewind()) {
                job.done = true;
                break;
            }
            loopGaveFrames = false;
        }
        // Cuts off the unused part of the last chunk, which would otherwise be queued as sound.
        job.frames.resize(size_t(decoded) * channels);
    }

    {
        std::lock_guard guard(s.lock);
        for (Job& job : jobs) {
            AudioStreamRecord& stream = *job.stream;
            // Cleared for each job, including reports and stale decodes, or closing that stream
            // would wait forever.
            stream.busy = false;
            // A new start while decoding makes these frames stale.
            if (!job.report && !stream.rewind) {
                stream.pending.insert(stream.pending.end(), job.frames.begin(), job.frames.end());
                stream.loopsDone = job.loopsDone;
                stream.decodeDone = job.done;
                // With frames still pending the stream is not marked as ended here, since they
                // have yet to be played. An end set here is reported by a later pass, as this one
                // has already picked its jobs.
                if (job.done && PendingFrames(stream) == 0)
                    stream.ended = true;
            }
        }
    }
    // All waiters are woken because the condition is shared by all streams; each wait checks its
    // own busy flag again.
    s.streamIdle.notify_all();
}

} // namespace audio_detail

// ---- The output ----

AudioOutput OpenAudioOutput(int rate, int bits, int channels)
{
    State& s = AudioState();
    if (!s.started || s.output || bits != 16 || channels != 2 || (rate != 11025 && rate != 22050 && rate != 44100))
        return nullptr;
    auto output = std::make_unique<AudioOutputRecord>();
    output->rate = rate;
    {
        // The record is in place before the device opens, because Mix finds the output through the
        // shared state and gives silence without one.
        std::lock_guard guard(s.lock);
        s.output = std::move(output);
    }
    if (GetAudioBackend() == AudioBackend::Sdl) {
        s.device = MakeSdlBackend();
        // On failure the device goes first and the record after it, so nothing can mix from a
        // record being freed. The caller then sees the same null as for a refused format, and may
        // try again.
        if (!s.device->OpenDevice(rate)) {
            s.device.reset();
            std::lock_guard guard(s.lock);
            s.output.reset();
            return nullptr;
        }
        // Started only once the device is open, so a failed open has no service to stop.
        s.device->StartService();
    }
    return s.output.get();
}

void CloseAudioOutput(AudioOutput output)
{
    State& s = AudioState();
    if (!IsOurs(output))
        return;
    // The order matters: the service stops first so that no stream is being decoded, then the
    // device so that nothing mixes, and only then are the records taken away.
    if (s.device) {
        s.device->StopService();
        s.device->CloseDevice();
        s.device.reset();
    }
    // Declared outside the locked block so that the records are destroyed after the lock is
    // released, since closing their files may take time.
    std::unique_ptr<AudioOutputRecord> closed;
    {
        std::lock_guard guard(s.lock);
        closed = std::move(s.output);
    }
    // The streams' files close here, through the callbacks, with nothing else running.
}

int GetAudioOutputRate(AudioOutput output)
{
    return IsOurs(output) ? output->rate : 0;
}

void SetAudioOutputWindow(AudioOutput, void*) {}

// ---- Files ----

void SetAudioFileCallbacks(AudioFileOpen open, AudioFileClose close, AudioFileSeek seek, AudioFileRead read)
{
    AudioState().files = {open, close, seek, read};
}

AudioImage ReadAudioFile(const char* name)
{
    // A copy, so that the same set of callbacks opens, reads and closes this one file.
    const FileCallbacks files = AudioState().files;
    void* handle = nullptr;
    if (!name || !files.Complete() || files.open(name, &handle) != 1 || !handle)
        return nullptr;
    auto image = std::make_unique<AudioImageRecord>();
    // Seeking to the end yields the size, because the callback returns the new position. A
    // negative result counts as a failure, and the file must go back to its start before it is
    // read.
    const int64_t size = files.seek(handle, 0, kAudioSeekEnd);
    bool good = size >= 0 && size <= kMaxImageBytes && files.seek(handle, 0, kAudioSeekBegin) == 0;
    if (good) {
        image->bytes.resize(size_t(size));
        size_t done = 0;
        while (done < image->bytes.size()) {
            const uint32_t want = uint32_t(image->bytes.size() - done);
            const uint32_t got = files.read(handle, image->bytes.data() + done, want);
            // Short reads are fine: 1000 bytes may come as 600 and then 400. A read of 0, or a
            // count larger than was asked for, stops the loop with done short of the size, and the
            // whole image is refused.
            if (got == 0 || got > want)
                break;
            done += got;
        }
        good = done == image->bytes.size();
    }
    // Reached on success and on failure alike, once the open has succeeded.
    files.close(handle);
    // On success the caller owns the image and gives it back through FreeAudioImage. Otherwise the
    // partly filled image is freed here.
    return good ? image.release() : nullptr;
}

bool GetAudioImageInfo(AudioImage image, AudioImageInfo* info)
{
    WavFormat format;
    const bool good = image && ParseWav(image->bytes.data(), image->bytes.size(), &format);
    // info may be null when the caller only wants to know whether the image can be played.
    if (info) {
        *info = {};
        if (good)
            *info = {int32_t(format.dataBytes), format.rate, format.channels, format.bits};
    }
    return good;
}

void FreeAudioImage(AudioImage image)
{
    if (!image)
        return;
    State& s = AudioState();
    {
        // A voice still holding the image loses it rather than reading freed memory.
        std::lock_guard guard(s.lock);
        if (s.output) {
            // Goes through the whole list, since several voices may hold the same image.
            for (auto& sample : s.output->samples) {
                if (sample->image == image) {
                    sample->image = nullptr;
                    sample->data = nullptr;
                    sample->frames = 0;
                    sample->state = AudioSampleRecord::State::Idle;
                }
            }
        }
    }
    // Outside the lock, which is enough because no voice on the output points into the image any
    // more.
    delete image;
}

// ---- Samples ----

AudioSample AllocateSample(AudioOutput output)
{
    State& s = AudioState();
    if (!IsOurs(output))
        return nullptr;
    std::lock_guard guard(s.lock);
    // The 65th voice is refused until one is released.
    if (output->samples.size() >= size_t(kMaxSamples))
        return nullptr;
    auto sample = std::make_unique<AudioSampleRecord>();
    sample->output = output;
    // The list holds pointers to separately allocated records, so a handle stays valid while the
    // list grows or other voices are released.
    output->samples.push_back(std::move(sample));
    return output->samples.back().get();
}

void ReleaseSample(AudioSample sample)
{
    if (!sample)
        return;
    // Declared before the guard and so destroyed after it: the record is freed once the lock is
    // released.
    std::unique_ptr<AudioSampleRecord> released;
    std::lock_guard guard(AudioState().lock);
    auto& list = sample->output->samples;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == sample; });
    if (it != list.end()) {
        released = std::move(*it);
        list.erase(it);
    }
}

void ResetSample(AudioSample sample)
{
    if (!sample)
        return;
    std::lock_guard guard(AudioState().lock);
    // The assignment below wipes every field, so the output is kept aside and put back.
    // ReleaseSample needs it to find the list.
    AudioOutputRecord* output = sample->output;
    *sample = AudioSampleRecord{};
    sample->output = output;
}

bool SetSampleImage(AudioSample sample, AudioImage image)
{
    if (!sample)
        return false;
    WavFormat format;
    // Parsed before the lock is taken, so the mixer is not held up by it.
    const bool good = image && ParseWav(image->bytes.data(), image->bytes.size(), &format);
    std::lock_guard guard(AudioState().lock);
    // The voice stops even when the new image is refused. Its loop count and levels stay as they
    // were.
    sample->state = AudioSampleRecord::State::Idle;
    sample->position = 0.0;
    sample->loopsDone = 0;
    if (!good) {
        sample->image = nullptr;
        sample->data = nullptr;
        sample->frames = 0;
        sample->format = {};
        return false;
    }
    sample->image = image;
    sample->format = format;
    // Points into the image's own bytes without copying them, which is why the image must outlive
    // its use and FreeAudioImage detaches its voices.
    sample->data = image->bytes.data() + format.dataOffset;
    // Whole frames only: 10 data bytes at 4 bytes a frame give 2 frames, and the last 2 bytes are
    // not played.
    sample->frames = format.dataBytes / size_t(format.blockAlign);
    // Replaces a rate set earlier, so SetSamplePlaybackRate has to come after this call to have an
    // effect.
    sample->rate = format.rate;
    return true;
}

void SetSampleLoopCount(AudioSample sample, int count)
{
    if (!sample)
        return;
    std::lock_guard guard(AudioState().lock);
    sample->loopCount = count < 0 ? 1 : count;
}

void StartSample(AudioSample sample)
{
    if (!sample)
        return;
    std::lock_guard guard(AudioState().lock);
    // A voice without an image stays as it is. One already playing starts over.
    if (!sample->data)
        return;
    sample->state = AudioSampleRecord::State::Playing;
    sample->position = 0.0;
    sample->loopsDone = 0;
}

void EndSample(AudioSample sample)
{
    if (!sample)
        return;
    std::lock_guard guard(AudioState().lock);
    // loopsDone is left alone, because both StartSample and a resume from Idle clear it.
    sample->state = AudioSampleRecord::State::Idle;
    sample->position = 0.0;
}

void StopSample(AudioSample sample)
{
    if (!sample)
        return;
    std::lock_guard guard(AudioState().lock);
    // An idle voice must not become Held, or ResumeSample would carry on with its old loop count.
    if (sample->state == AudioSampleRecord::State::Playing)
        sample->state = AudioSampleRecord::State::Held;
}

void ResumeSample(AudioSample sample)
{
    if (!sample)
        return;
    std::lock_guard guard(AudioState().lock);
    if (!sample->data || sample->state == AudioSampleRecord::State::Playing)
        return;
    // A held voice keeps the loops it has played, and an idle one counts afresh. The position is
    // kept in both cases, so SetSamplePosition followed by a resume starts from the chosen place.
    if (sample->state == AudioSampleRecord::State::Idle)
        sample->loopsDone = 0;
    sample->state = AudioSampleRecord::State::Playing;
}

void SetSamplePosition(AudioSample sample, int32_t bytes)
{
    if (!sample)
        return;
    std::lock_guard guard(AudioState().lock);
    // With no frames, the clamp to frames - 1 below would wrap round to a huge index.
    if (!sample->data || sample->frames == 0)
        return;
    // Whole frames only, so that the two sides and the two bytes of a value never swap.
    size_t frame = bytes > 0 ? size_t(bytes) / size_t(sample->format.blockAlign) : 0;
    // At 4 bytes a frame and 100 frames, offset 10 gives frame 2 and offset 400 gives frame 100,
    // which moves back to 99. Negative offsets give frame 0.
    if (frame >= sample->frames)
        frame = sample->frames - 1;
    sample->position = double(frame);
}

int GetSampleStatus(AudioSample sample)
{
    if (!sample)
        return kSampleDone;
    std::lock_guard guard(AudioState().lock);
    // Idle and held voices report the same status, so a caller cannot tell a stopped voice from a
    // finished one by it.
    return sample->state == AudioSampleRecord::State::Playing ? kSamplePlaying : kSampleDone;
}

void SetSampleLevels(AudioSample sample, float left, float right)
{
    if (!sample)
        return;
    std::lock_guard guard(AudioState().lock);
    sample->left = ClampLevel(left);
    sample->right = ClampLevel(right);
}

void SetSamplePlaybackRate(AudioSample sample, float rate)
{
    if (!sample)
        return;
    std::lock_guard guard(AudioState().lock);
    sample->rate = std::isfinite(rate) && rate > 0.0f ? double(rate) : 0.0;
}

// ---- Filters ----

bool EnumerateAudioFilters(intptr_t* cursor, AudioFilter* filter, const char** name)
{
    (void)cursor;
    // Cleared so that a caller who ignores the result does not use leftover values.
    if (filter)
        *filter = nullptr;
    if (name)
        *name = nullptr;
    return false;
}

// Nonzero means failure, in keeping with the empty list of filters.
int OpenAudioFilter(AudioFilter, AudioOutput) { return 1; }
void SetSampleFilter(AudioSample, AudioFilter) {}
void SetSampleFilterPreference(AudioSample, const char*, const void*) {}

// ---- Streams ----

AudioStream OpenAudioStream(AudioOutput output, const char* name)
{
    State& s = AudioState();
    if (!IsOurs(output))
        return nullptr;
    // Opened before the lock is taken, because it reads the file through the callbacks.
    auto decoder = OpenDecoder(s.files, name);
    if (!decoder)
        return nullptr;
    auto stream = std::make_unique<AudioStreamRecord>();
    stream->output = output;
    // Channels and rate must be copied before the decoder is moved into the record, as the local
    // pointer is empty after that.
    stream->channels = decoder->channels;
    stream->rate = decoder->rate;
    stream->decoder = std::move(decoder);
    std::lock_guard guard(s.lock);
    // The stream joins the list complete but not started, so ServicePass leaves it alone until
    // StartStream.
    output->streams.push_back(std::move(stream));
    return output->streams.back().get();
}

void SetStreamEndCallback(AudioStream stream, AudioStreamEndCallback callback)
{
    if (!stream)
        return;
    std::lock_guard guard(AudioState().lock);
    // ServicePass copies the pointer when it picks its work, so a report already picked still goes
    // to the previous callback.
    stream->endCallback = callback;
}

void SetStreamLoopCount(AudioStream stream, int count)
{
    if (!stream)
        return;
    std::lock_guard guard(AudioState().lock);
    stream->loopCount = count < 0 ? 1 : count;
}

void StartStream(AudioStream stream)
{
    if (!stream)
        return;
    State& s = AudioState();
    {
        std::lock_guard guard(s.lock);
        // A first start finds the decoder at the beginning and needs no rewind. A later one only
        // sets a flag, because the decoder may be in use by the service thread at this moment.
        if (stream->started)
            stream->rewind = true;
        stream->started = true;
        stream->paused = false;
    }
    // Wakes the service at once rather than after its period. Without a device, decoding begins
    // with the next ServeAudio or RenderNullAudio.
    if (s.device)
        s.device->WakeService();
}

void SetStreamLevels(AudioStream stream, float left, float right)
{
    if (!stream)
        return;
    std::lock_guard guard(AudioState().lock);
    stream->left = ClampLevel(left);
    stream->right = ClampLevel(right);
}

void PauseStream(AudioStream stream, bool paused)
{
    if (!stream)
        return;
    std::lock_guard guard(AudioState().lock);
    // Decoding does not look at this flag, so a paused stream is still filled up to its usual
    // amount ahead.
    stream->paused = paused;
}

void CloseAudioStream(AudioStream stream)
{
    if (!stream)
        return;
    State& s = AudioState();
    // Lives outside the locked block, so the record is destroyed after the lock is released.
    std::unique_ptr<AudioStreamRecord> closed;
    {
        std::unique_lock guard(s.lock);
        // Must be set before the wait: the wait gives up the lock, and a new service pass could
        // otherwise pick this stream again.
        stream->closing = true;
        s.streamIdle.wait(guard, [&] { return !stream->busy; });
        auto& list = stream->output->streams;
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == stream; });
        if (it != list.end()) {
            closed = std::move(*it);
            list.erase(it);
        }
    }
    // The decoder closes its file here, outside the lock.
}

// ---- Queued voices ----

AudioStream OpenQueuedVoice(AudioOutput output, int rate, int channels)
{
    State& s = AudioState();
    if (!IsOurs(output) || rate < kMinSourceRate || rate > kMaxSourceRate || channels < 1 || channels > 2)
        return nullptr;
    auto voice = std::make_unique<AudioStreamRecord>();
    voice->output = output;
    voice->channels = channels;
    voice->rate = rate;
    // Makes ServicePass skip the voice, which has no decoder. It counts as started from the
    // beginning, so no StartStream is needed.
    voice->queued = true;
    voice->started = true;
    std::lock_guard guard(s.lock);
    output->streams.push_back(std::move(voice));
    return output->streams.back().get();
}

bool QueueVoiceFrames(AudioStream voice, const int16_t* frames, int count)
{
    if (!voice || !frames || count <= 0)
        return false;
    std::lock_guard guard(AudioState().lock);
    if (!voice->queued)
        return false;
    // count is in frames, so 100 stereo frames copy 200 values. The caller may reuse its buffer
    // after the call.
    voice->pending.insert(voice->pending.end(), frames, frames + size_t(count) * size_t(voice->channels));
    return true;
}

void ClearQueuedVoice(AudioStream voice)
{
    if (!voice)
        return;
    std::lock_guard guard(AudioState().lock);
    if (!voice->queued)
        return;
    // readFrame is a place within pending, so the two are cleared together. The played count is
    // kept and runs on across a clear.
    voice->pending.clear();
    voice->readFrame = 0;
    voice->phase = 0.0;
}

int GetQueuedVoicePending(AudioStream voice)
{
    if (!voice)
        return 0;
    std::lock_guard guard(AudioState().lock);
    // For a decoded stream this gives the frames decoded ahead.
    return int(PendingFrames(*voice));
}

int64_t GetQueuedVoicePlayed(AudioStream voice)
{
    if (!voice)
        return 0;
    std::lock_guard guard(AudioState().lock);
    return voice->played;
}

// ---- Tests ----

int RenderNullAudio(int16_t* out, int frames)
{
    State& s = AudioState();
    // Refused while a device is open, because its own thread does the mixing then.
    if (!s.output || s.device || !out || frames <= 0)
        return 0;
    // Small slices, each after a service pass, so that streams are decoded ahead as the
    // service thread would keep them.
    constexpr int kSlice = 512;
    for (int done = 0; done < frames;) {
        // The last slice takes what is left: 1200 frames are mixed as 512, 512 and 176, with four
        // service passes in all.
        const int n = std::min(kSlice, frames - done);
        ServicePass();
        Mix(out + size_t(done) * 2, n);
        done += n;
    }
    // Ends found in the last slice reach their callbacks within this call.
    ServicePass();
    return frames;
}

void ResetAudioSystem()
{
    State& s = AudioState();
    // Comes before the callbacks are removed, because closing the streams closes their files
    // through them.
    ShutdownAudio();
    s.files = {};
    // The next use reads the environment again, unless SelectAudioBackend chooses first.
    s.chosen.reset();
    s.servicePeriodMs = kDefaultServicePeriodMs;
    s.mixerLatency = 0;
}

} // namespace plat
