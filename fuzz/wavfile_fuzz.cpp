// Arbitrary bytes as a WAV file, read as the sound layer reads one: through the file
// callbacks into a memory image, its length and rate asked, then played on a voice from a
// position taken from the input, and opened as a stream played to its end. A file that
// reads must describe only data inside itself, and playing it must stay inside it.
#include <cstdint>
#include <cstdlib>

#include "Platform/Audio/Audio.h"
#include "fuzz_check.h"
#include "support/AudioFiles.h"

using namespace plat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AudioOutput output = audio_test::StartNullAudio(22050);
    fuzz_check::Check(output != nullptr);
    audio_test::MemoryFiles::Get().Put("in.wav", fuzz_check::Copy(data, size));
    std::vector<int16_t> out(4096 * 2);

    AudioImage image = ReadAudioFile("in.wav");
    fuzz_check::Check(image != nullptr);
    AudioImageInfo info;
    if (GetAudioImageInfo(image, &info)) {
        fuzz_check::Check(info.dataBytes >= 0 && size_t(info.dataBytes) <= size);
        fuzz_check::Check(info.rate >= 4000 && info.rate <= 96000);
        fuzz_check::Check((info.channels == 1 || info.channels == 2) && (info.bits == 8 || info.bits == 16));
        AudioSample sample = AllocateSample(output);
        fuzz_check::Check(SetSampleImage(sample, image));
        const int32_t position = size >= 4 ? int32_t(uint32_t(data[size - 1]) << 8 | data[size - 2]) : 0;
        SetSamplePosition(sample, position);
        SetSampleLoopCount(sample, 2);
        ResumeSample(sample);
        // Loud enough, at a fast rate, to run through most of it.
        SetSamplePlaybackRate(sample, 96000.0f);
        RenderNullAudio(out.data(), 4096);
    }

    if (AudioStream stream = OpenAudioStream(output, "in.wav")) {
        // An input of 128 KB holds at most 128 K frames (8-bit mono), 33 s at 4000 Hz,
        // some 720 K frames of output at 22050 Hz: 400 slices of 4096 reach the end of
        // any of them.
        const int ends = audio_test::PlayStreamToItsEnd(stream, 4096, 400);
        fuzz_check::Check(ends == 1 || size > (128u << 10));
        CloseAudioStream(stream);
    }
    FreeAudioImage(image);
    ResetAudioSystem();
    fuzz_check::Check(audio_test::MemoryFiles::Get().OpenCount() == 0);
    return 0;
}
