// Arbitrary bytes as a movie file, opened from memory as the engine opens one found inside
// an archive, with its sound track on the null audio output: every frame the movie claims
// is decoded and copied into an A8R8G8B8 buffer of the movie's size, and the sound is
// mixed as it plays. Sizes and frame counts must stay within the layer's limits, and no
// copy may write outside its buffer. A run is seeded with movies from the content
// generator's movie writer; the corpus keeps the inputs that once failed.
#include <cstdint>
#include <vector>

#include "Platform/Audio/Audio.h"
#include "Platform/Video/Video.h"
#include "fuzz_check.h"

using namespace plat;

namespace {

double gNow = 0.0;
double FuzzClock() { return gNow; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ResetAudioSystem();
    SelectAudioBackend(AudioBackend::Null);
    StartAudio();
    AudioOutput output = OpenAudioOutput(22050, 16, 2);
    fuzz_check::Check(output != nullptr);
    SelectVideoBackend(VideoBackend::Ffmpeg);
    SetVideoClock(&FuzzClock);
    const std::vector<uint8_t> bytes = fuzz_check::Copy(data, size);
    Video video = OpenVideoFromMemory(bytes.data(), bytes.size(), 0x100000, output);
    if (video) {
        const int width = GetVideoWidth(video);
        const int height = GetVideoHeight(video);
        const int frames = GetVideoFrameCount(video);
        fuzz_check::Check(width > 0 && width <= kVideoMaxSide && height > 0 && height <= kVideoMaxSide);
        fuzz_check::Check(frames > 0);
        std::vector<uint32_t> pixels(size_t(width) * size_t(height));
        std::vector<int16_t> mixed(512 * 2);
        for (int frame = 0; frame < frames && frame < 1000; ++frame) {
            DecodeVideoFrame(video);
            fuzz_check::Check(CopyVideoFrame(video, pixels.data(), width * 4, width, height, 0, 0, nullptr,
                                             kVideoSurfaceA8R8G8B8));
            NextVideoFrame(video);
            RenderNullAudio(mixed.data(), 512);
        }
        // A jump back into the middle, as a go-to does.
        GotoVideoFrame(video, frames / 2 + 1);
        DecodeVideoFrame(video);
        CloseVideo(video);
    }
    SetVideoClock(nullptr);
    ResetAudioSystem();
    return 0;
}
