// The mixer: every playing voice resampled to the output rate by linear interpolation,
// scaled by its left and right levels (a mono voice into both sides, a stereo voice side
// by side) and summed; the sum is clamped to 16 bits. It runs with the service's lock
// held and never touches a file.
#include "Platform/Audio/AudioInternal.h"

#include <algorithm>
#include <cmath>

namespace plat::audio_detail {

namespace {

// Frame i of the voice's data, as floats for both sides.
void SampleFrame(const AudioSampleRecord& voice, size_t i, float* left, float* right)
{
    const uint8_t* p = voice.data + i * size_t(voice.format.blockAlign);
    if (voice.format.bits == 8) {
        *left = float((int(p[0]) - 128) * 256);
        *right = voice.format.channels == 2 ? float((int(p[1]) - 128) * 256) : *left;
    } else {
        *left = float(int16_t(uint16_t(p[0] | (p[1] << 8))));
        *right = voice.format.channels == 2 ? float(int16_t(uint16_t(p[2] | (p[3] << 8)))) : *left;
    }
}

// At or past the last frame: starts the next loop, or ends the voice. True while the
// voice plays on.
bool ContinueSample(AudioSampleRecord& voice)
{
    if (voice.position < double(voice.frames))
        return true;
    ++voice.loopsDone;
    if (voice.loopCount == 0 || voice.loopsDone < voice.loopCount) {
        voice.position = std::fmod(voice.position, double(voice.frames));
        return true;
    }
    voice.state = AudioSampleRecord::State::Idle;
    voice.position = 0.0;
    return false;
}

bool LoopsAgain(const AudioSampleRecord& voice)
{
    return voice.loopCount == 0 || voice.loopsDone + 1 < voice.loopCount;
}

void MixSample(AudioSampleRecord& voice, int outputRate, float* acc, int frames)
{
    if (!voice.data || voice.frames == 0 || !(voice.rate > 0.0)) {
        // Nothing to play, or a rate that would play nothing: the voice is done at once.
        voice.state = AudioSampleRecord::State::Idle;
        voice.position = 0.0;
        return;
    }
    const double step = voice.rate / double(outputRate);
    for (int f = 0; f < frames; ++f) {
        if (!ContinueSample(voice))
            return;
        const size_t i = size_t(voice.position);
        const float frac = float(voice.position - double(i));
        size_t next = i + 1;
        if (next >= voice.frames)
            next = LoopsAgain(voice) ? 0 : i;
        float l0, r0, l1, r1;
        SampleFrame(voice, i, &l0, &r0);
        SampleFrame(voice, next, &l1, &r1);
        acc[2 * f] += (l0 + (l1 - l0) * frac) * voice.left;
        acc[2 * f + 1] += (r0 + (r1 - r0) * frac) * voice.right;
        voice.position += step;
    }
    ContinueSample(voice);
}

void MixStream(AudioStreamRecord& stream, int outputRate, float* acc, int frames)
{
    const size_t available = PendingFrames(stream);
    const int16_t* data = stream.pending.data() + stream.readFrame * size_t(stream.channels);
    const double step = double(stream.rate) / double(outputRate);
    const bool stereo = stream.channels == 2;
    for (int f = 0; f < frames; ++f) {
        const size_t i = size_t(stream.phase);
        // Past the decoded frames: the end, or the service has not caught up yet and the
        // rest of this buffer stays silent.
        if (i >= available)
            break;
        const float frac = float(stream.phase - double(i));
        const size_t next = i + 1 < available ? i + 1 : i;
        const int16_t* a = data + i * size_t(stream.channels);
        const int16_t* b = data + next * size_t(stream.channels);
        const float l = float(a[0]) + float(b[0] - a[0]) * frac;
        const float r = stereo ? float(a[1]) + float(b[1] - a[1]) * frac : l;
        acc[2 * f] += l * stream.left;
        acc[2 * f + 1] += r * stream.right;
        stream.phase += step;
    }
    const size_t used = std::min(size_t(stream.phase), available);
    stream.readFrame += used;
    stream.played += int64_t(used);
    stream.phase -= double(used);
    if (PendingFrames(stream) == 0) {
        stream.pending.clear();
        stream.readFrame = 0;
        stream.phase = 0.0;
        if (stream.decodeDone)
            stream.ended = true;
    } else if (stream.readFrame > 16384) {
        stream.pending.erase(stream.pending.begin(), stream.pending.begin() + ptrdiff_t(stream.readFrame * size_t(stream.channels)));
        stream.readFrame = 0;
    }
}

} // namespace

void MixOutput(AudioOutputRecord& output, int16_t* out, int frames)
{
    thread_local std::vector<float> acc;
    acc.assign(size_t(frames) * 2, 0.0f);
    for (auto& sample : output.samples) {
        if (sample->state == AudioSampleRecord::State::Playing)
            MixSample(*sample, output.rate, acc.data(), frames);
    }
    for (auto& stream : output.streams) {
        if (stream->started && !stream->paused && !stream->ended && !stream->rewind && !stream->closing)
            MixStream(*stream, output.rate, acc.data(), frames);
    }
    for (size_t i = 0; i < acc.size(); ++i)
        out[i] = int16_t(std::clamp(std::lrint(acc[i]), -32768L, 32767L));
}

} // namespace plat::audio_detail
