#pragma once
// MP3 files of generated sine tones, encoded with libmp3lame, for the audio service's
// tests and bench (no binary fixtures).
#include <lame/lame.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace audio_test {

// seconds of a sine of frequency hz at amplitude (of 32767), the same on every channel.
inline std::vector<uint8_t> EncodeMp3Tone(int rate, int channels, double seconds, double hz, double amplitude = 16000.0)
{
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, 128);
    lame_set_quality(lame, 7);
    lame_init_params(lame);
    const int frames = int(rate * seconds);
    std::vector<short> pcm(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const short v = short(std::lrint(amplitude * std::sin(2.0 * M_PI * hz * i / rate)));
        pcm[2 * size_t(i)] = v;
        pcm[2 * size_t(i) + 1] = v;
    }
    std::vector<uint8_t> out(size_t(frames) * 5 / 4 + 7200 + 16384);
    int used = 0;
    if (channels == 2) {
        used = lame_encode_buffer_interleaved(lame, pcm.data(), frames, out.data(), int(out.size()));
    } else {
        std::vector<short> mono(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i)
            mono[size_t(i)] = pcm[2 * size_t(i)];
        used = lame_encode_buffer(lame, mono.data(), nullptr, frames, out.data(), int(out.size()));
    }
    if (used < 0)
        used = 0;
    used += std::max(0, lame_encode_flush(lame, out.data() + used, int(out.size()) - used));
    lame_close(lame);
    out.resize(size_t(used));
    return out;
}

} // namespace audio_test
