// The audio mixer on the null back end: one second of 44100 Hz output mixed from 24 and
// from 64 looping sample voices, each resampled from 22050 Hz at a pitch off 1, plus one
// MP3 music stream, as a fraction of real time; and the MP3 stream alone, decoded and
// mixed, as a multiple of real time.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "Platform/Audio/Audio.h"
#include "support/AudioFiles.h"
#include "support/Mp3Tone.h"

using namespace plat;

namespace {

constexpr int kRate = 44100;

// A short engine-like tone as a 22050 Hz mono WAV.
audio_test::Bytes ToneWav()
{
    std::vector<int16_t> values(11025);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int16_t(std::lrint(6000.0 * std::sin(2.0 * M_PI * 110.0 * double(i) / 22050.0)));
    audio_test::WavLayout wav;
    wav.rate = 22050;
    wav.data = audio_test::Pcm16(values);
    return audio_test::MakeWav(wav);
}

// Seconds to render the given seconds of output.
double RenderSeconds(int seconds)
{
    std::vector<int16_t> out(size_t(kRate) * 2);
    const auto start = std::chrono::steady_clock::now();
    for (int s = 0; s < seconds; ++s)
        RenderNullAudio(out.data(), kRate);
    bench::Keep(out);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double MixFraction(AudioOutput output, AudioImage image, int voices)
{
    std::vector<AudioSample> samples;
    for (int v = 0; v < voices; ++v) {
        AudioSample sample = AllocateSample(output);
        SetSampleImage(sample, image);
        SetSampleLoopCount(sample, 0);
        SetSampleLevels(sample, 0.3f, 0.2f);
        SetSamplePlaybackRate(sample, 22050.0f * (0.7f + 0.01f * float(v)));
        StartSample(sample);
        samples.push_back(sample);
    }
    AudioStream music = OpenAudioStream(output, "music.mp3");
    SetStreamLoopCount(music, 0);
    StartStream(music);
    RenderSeconds(1); // warm-up: the stream's first decode and the buffers
    double best = 1e9;
    for (int run = 0; run < 5; ++run)
        best = std::min(best, RenderSeconds(1));
    CloseAudioStream(music);
    for (AudioSample sample : samples)
        ReleaseSample(sample);
    return best;
}

} // namespace

int main()
{
    AudioOutput output = audio_test::StartNullAudio(kRate);
    audio_test::MemoryFiles::Get().Put("engine.wav", ToneWav());
    audio_test::MemoryFiles::Get().Put("music.mp3", audio_test::EncodeMp3Tone(kRate, 2, 10.0, 440.0));
    AudioImage image = ReadAudioFile("engine.wav");
    if (!output || !image) {
        std::printf("the audio service did not start\n");
        return 1;
    }
    for (int voices : {24, 64}) {
        const double seconds = MixFraction(output, image, voices);
        std::printf("mix 1 s at 44100 Hz, %d resampled voices + 1 MP3 stream: %.2f ms (%.4f of real time)\n",
                    voices, seconds * 1e3, seconds);
    }
    AudioStream music = OpenAudioStream(output, "music.mp3");
    StartStream(music);
    const double seconds = RenderSeconds(10);
    std::printf("MP3 stream (44100 Hz stereo, 128 kbit/s) decoded and mixed: %.0f x real time\n", 10.0 / seconds);
    CloseAudioStream(music);
    FreeAudioImage(image);
    ResetAudioSystem();
    return 0;
}
