// Movie decoding on the FFmpeg back end, for movies made by the content generator's writer
// at three sizes: the cost of one frame decoded and copied into an A8R8G8B8 texture
// buffer (median and 95th percentile, and the share of it spent converting colours), the
// time to open a ten-second movie and to go to its last frame, and the heap allocations
// per frame once the first ten have been decoded.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "MovieWriter.h"
#include "Platform/Video/Video.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void Measure(int width, int height)
{
    contentgen::MoviePlan plan;
    plan.width = width;
    plan.height = height;
    plan.framesPerSecond = 25;
    plan.frameCount = 250; // ten seconds
    plan.toneHertz = 0.0;
    const std::string movie = contentgen::EncodeMovie(plan);

    auto opening = Clock::now();
    plat::Video video = plat::OpenVideoFromMemory(movie.data(), movie.size(), plat::kVideoOpenNoSoundTrack, nullptr);
    const double openSeconds = Seconds(opening);
    if (!video) {
        std::printf("%dx%d: cannot open: %s\n", width, height, plat::GetVideoError());
        return;
    }
    std::vector<uint32_t> texture(size_t(width) * size_t(height));
    std::vector<double> frameSeconds;
    frameSeconds.reserve(250);
    long allocationsAfterTen = 0;
    for (int frame = 0; frame < 250; ++frame) {
        if (frame == 10)
            allocationsAfterTen = bench::HeapAllocations();
        const auto started = Clock::now();
        plat::DecodeVideoFrame(video);
        plat::CopyVideoFrame(video, texture.data(), width * 4, width, height, 0, 0, nullptr, plat::kVideoSurfaceA8R8G8B8);
        plat::NextVideoFrame(video);
        frameSeconds.push_back(Seconds(started));
    }
    const long allocations = bench::HeapAllocations() - allocationsAfterTen;
    const double convert = plat::GetVideoConvertSeconds(video);
    double total = 0.0;
    for (double s : frameSeconds)
        total += s;
    std::vector<double> sorted = frameSeconds;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double p95 = sorted[sorted.size() * 95 / 100];

    const auto seeking = Clock::now();
    plat::GotoVideoFrame(video, 250);
    plat::DecodeVideoFrame(video);
    const double lastFrameSeconds = Seconds(seeking);
    plat::CloseVideo(video);

    std::printf("%4dx%-4d frame: median %.3f ms, p95 %.3f ms, colour conversion %.0f%%; open 10 s movie %.2f ms, "
                "go to last frame %.2f ms; heap allocations per frame after the first 10: %.2f\n",
                width, height, median * 1e3, p95 * 1e3, total > 0 ? 100.0 * convert / total : 0.0, openSeconds * 1e3,
                lastFrameSeconds * 1e3, double(allocations) / 240.0);
}

} // namespace

int main()
{
    if (!plat::HasFfmpegVideo() || !contentgen::CanEncodeMovies()) {
        std::printf("built without FFmpeg: no movie back end to measure\n");
        return 0;
    }
    plat::SelectVideoBackend(plat::VideoBackend::Ffmpeg);
    for (const auto& size : {std::pair{320, 240}, std::pair{640, 480}, std::pair{1280, 720}})
        Measure(size.first, size.second);
    std::printf("a 60 Hz frame is 16.7 ms\n");
    return 0;
}
