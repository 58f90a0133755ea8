// The movie layer's FFmpeg back end on movies made by the content generator's writer:
// sizes and frame tables, every frame read back by the index it shows, going to frames,
// the alpha plane, and damaged files that must neither crash nor hang.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "MovieWriter.h"
#include "Platform/Video/Video.h"

namespace {

double gNow = 0.0;
double TestClock() { return gNow; }

class VideoFfmpegTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!plat::HasFfmpegVideo() || !contentgen::CanEncodeMovies())
            GTEST_SKIP() << "built without FFmpeg";
        plat::SelectVideoBackend(plat::VideoBackend::Ffmpeg);
        gNow = 0.0;
        plat::SetVideoClock(&TestClock);
    }
    void TearDown() override
    {
        for (plat::Video video : open_)
            plat::CloseVideo(video);
        plat::SetVideoClock(nullptr);
    }

    // Movies are made once per run: the writer's are the same every time.
    static const std::string& Movie(bool alpha, int frames = 100, double tone = 440.0)
    {
        static std::map<std::tuple<bool, int, double>, std::string> made;
        std::string& bytes = made[{alpha, frames, tone}];
        if (bytes.empty()) {
            contentgen::MoviePlan plan;
            plan.width = 64;
            plan.height = 48;
            plan.frameCount = frames;
            plan.alpha = alpha;
            plan.toneHertz = tone;
            bytes = contentgen::EncodeMovie(plan);
        }
        return bytes;
    }

    plat::Video Open(const std::string& bytes)
    {
        plat::Video video = plat::OpenVideoFromMemory(bytes.data(), bytes.size(), plat::kVideoOpenNoSoundTrack, nullptr);
        if (video)
            open_.push_back(video);
        return video;
    }

    // Decodes the frame the movie stands at and reads its index back from an A8R8G8B8 copy.
    int DecodeAndRead(plat::Video video, std::vector<uint32_t>* copy = nullptr)
    {
        std::vector<uint32_t> pixels(64 * 48, 0);
        plat::DecodeVideoFrame(video);
        EXPECT_TRUE(plat::CopyVideoFrame(video, pixels.data(), 64 * 4, 64, 48, 0, 0, nullptr,
                                         plat::kVideoSurfaceA8R8G8B8));
        if (copy)
            *copy = pixels;
        return contentgen::ReadMovieFrameIndex(pixels.data(), 64, 48, 64);
    }

    std::vector<plat::Video> open_;
};

TEST_F(VideoFfmpegTest, EveryFrameDecodesInOrderAndReadsBackItsIndex)
{
    plat::Video video = Open(Movie(false));
    ASSERT_NE(video, nullptr) << plat::GetVideoError();
    EXPECT_EQ(plat::GetVideoWidth(video), 64);
    EXPECT_EQ(plat::GetVideoHeight(video), 48);
    ASSERT_EQ(plat::GetVideoFrameCount(video), 100);
    EXPECT_FALSE(plat::VideoHasAlpha(video));
    for (int frame = 0; frame < 100; ++frame) {
        ASSERT_TRUE(plat::VideoFrameDue(video)) << frame;
        ASSERT_EQ(DecodeAndRead(video), frame);
        plat::NextVideoFrame(video);
        // The next frame waits for its time, but after the last the first is due at once.
        EXPECT_EQ(plat::VideoFrameDue(video), frame == 99);
        gNow += 0.04;
    }
    // After the last frame the movie starts again.
    EXPECT_EQ(plat::GetVideoPosition(video), 0);
    EXPECT_EQ(DecodeAndRead(video), 0);
}

TEST_F(VideoFfmpegTest, GoingToAFrameDecodesFromItsKeyFrame)
{
    plat::Video video = Open(Movie(false));
    ASSERT_NE(video, nullptr);
    const int targets[] = {70, 3, 99, 25, 26, 0, 49};
    for (int target : targets) {
        plat::GotoVideoFrame(video, target + 1);
        EXPECT_EQ(DecodeAndRead(video), target);
    }
    // Backwards one frame at a time, as ping-pong play does.
    for (int target = 99; target >= 90; --target) {
        plat::GotoVideoFrame(video, target + 1);
        EXPECT_EQ(DecodeAndRead(video), target);
    }
}

TEST_F(VideoFfmpegTest, AlphaRisesFromLeftToRightAndIsOpaqueWithoutAPlane)
{
    plat::Video alpha = Open(Movie(true));
    ASSERT_NE(alpha, nullptr) << plat::GetVideoError();
    EXPECT_TRUE(plat::VideoHasAlpha(alpha));
    EXPECT_EQ(plat::GetVideoOpenFlags(alpha) & plat::kVideoOpenAlpha, plat::kVideoOpenAlpha);
    std::vector<uint32_t> pixels;
    EXPECT_EQ(DecodeAndRead(alpha, &pixels), 0);
    const int row = 30;
    auto alphaAt = [&](int x) { return int(pixels[size_t(row) * 64 + size_t(x)] >> 24); };
    EXPECT_LT(alphaAt(1), 40);
    EXPECT_NEAR(alphaAt(32), 32 * 255 / 63, 30);
    EXPECT_GT(alphaAt(62), 215);
    EXPECT_LT(alphaAt(8), alphaAt(24));
    EXPECT_LT(alphaAt(24), alphaAt(40));
    EXPECT_LT(alphaAt(40), alphaAt(56));

    plat::Video opaque = Open(Movie(false));
    ASSERT_NE(opaque, nullptr);
    EXPECT_EQ(DecodeAndRead(opaque, &pixels), 0);
    for (uint32_t p : pixels)
        ASSERT_EQ(p >> 24, 255u);
}

TEST_F(VideoFfmpegTest, FilesThatAreNoUsableMovieFailOrStopAtTheirLastGoodFrame)
{
    const std::string& good = Movie(false);
    // Not a movie at all, or nothing.
    for (const std::string& bytes : {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), std::string(), std::string(4096, 'x')}) {
        EXPECT_EQ(Open(bytes), nullptr);
        EXPECT_STRNE(plat::GetVideoError(), "");
    }
    // A truncated movie opens with the frames it still holds, or not at all; every frame
    // it claims decodes without a crash.
    for (size_t keep : {good.size() / 2, good.size() * 9 / 10, size_t(200)}) {
        SCOPED_TRACE(keep);
        const std::string cut = good.substr(0, keep);
        plat::Video video = Open(cut);
        if (!video)
            continue;
        const int count = plat::GetVideoFrameCount(video);
        EXPECT_GT(count, 0);
        EXPECT_LT(count, 100);
        for (int frame = 0; frame < count; ++frame) {
            DecodeAndRead(video);
            plat::NextVideoFrame(video);
        }
    }
    // Damaged bytes in the middle: the frames still come, one per step.
    std::string damaged = good;
    for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 200; ++i)
        damaged[i] = char(damaged[i] ^ 0x5A);
    if (plat::Video video = Open(damaged)) {
        for (int frame = 0; frame < plat::GetVideoFrameCount(video); ++frame) {
            DecodeAndRead(video);
            plat::NextVideoFrame(video);
        }
    }
}

TEST_F(VideoFfmpegTest, AKeyFrameClaimingAnotherSizeCountsAsDamaged)
{
    // The second key frame (frame 25), colour and alpha pictures alike, claims the largest
    // size VP8 can name: the decoder must never be asked to make such a picture.
    std::string bytes = Movie(true);
    std::vector<size_t> keyHeaders;
    for (size_t at = bytes.find("\x9d\x01\x2a"); at != std::string::npos; at = bytes.find("\x9d\x01\x2a", at + 1))
        keyHeaders.push_back(at);
    ASSERT_GE(keyHeaders.size(), 4u);
    for (size_t which : {keyHeaders[2], keyHeaders[3]}) {
        bytes[which + 3] = bytes[which + 4] = bytes[which + 5] = bytes[which + 6] = char(0xFF);
        bytes[which + 4] = bytes[which + 6] = char(0x3F);
    }
    plat::Video video = Open(bytes);
    ASSERT_NE(video, nullptr) << plat::GetVideoError();
    ASSERT_EQ(plat::GetVideoFrameCount(video), 100);
    std::vector<int> shown;
    for (int frame = 0; frame < 100; ++frame) {
        shown.push_back(DecodeAndRead(video));
        plat::NextVideoFrame(video);
    }
    EXPECT_EQ(shown[24], 24);
    EXPECT_EQ(shown[25], 24); // the previous picture stands in for the damaged one
    EXPECT_EQ(shown[50], 50);
    EXPECT_EQ(shown[99], 99);
}

TEST_F(VideoFfmpegTest, TheSoundTrackPlaysThroughTheMixerAtTheMoviesVolume)
{
    plat::ResetAudioSystem();
    ASSERT_TRUE(plat::SelectAudioBackend(plat::AudioBackend::Null));
    ASSERT_TRUE(plat::StartAudio());
    plat::AudioOutput output = plat::OpenAudioOutput(44100, 16, 2);
    ASSERT_NE(output, nullptr);
    const std::string& bytes = Movie(false);
    plat::Video video = plat::OpenVideoFromMemory(bytes.data(), bytes.size(), 0x100000, output);
    ASSERT_NE(video, nullptr) << plat::GetVideoError();
    open_.push_back(video);

    // A second of movie: each frame decoded, then the output rendered for its 40 ms.
    auto play = [&](int frames) {
        std::vector<int16_t> mixed;
        std::vector<int16_t> slice(44100 / 25 * 2);
        for (int frame = 0; frame < frames; ++frame) {
            plat::DecodeVideoFrame(video);
            plat::NextVideoFrame(video);
            plat::RenderNullAudio(slice.data(), int(slice.size() / 2));
            mixed.insert(mixed.end(), slice.begin(), slice.end());
        }
        return mixed;
    };
    const std::vector<int16_t> loud = play(25);
    double energy = 0.0;
    int crossings = 0;
    for (size_t i = 0; i + 2 < loud.size(); i += 2) {
        energy += double(loud[i]) * loud[i];
        crossings += (loud[i] < 0) != (loud[i + 2] < 0);
    }
    const double rms = std::sqrt(energy / double(loud.size() / 2));
    EXPECT_GT(rms, 4000.0);
    // A 440 Hz tone crosses zero 880 times a second; the first frames may still be filling.
    EXPECT_NEAR(crossings, 880, 120);

    plat::SetVideoVolume(video, 0, 0);
    const std::vector<int16_t> quiet = play(10);
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](int16_t v) { return v == 0; }));
    plat::CloseVideo(video);
    open_.clear();
    plat::ResetAudioSystem();
}

// A player on a screen slower than the movie (each turn of its loop takes a tenth of a
// second, two and a half frames of a 25 frames-per-second movie), playing the movie as
// the engine's player does: the due frame decoded and stepped past, the movie over when it
// wraps to its first frame, and the output mixed for each turn. The movie and its tone
// are two seconds long and must stay so: pictures the screen cannot keep up with are
// passed over, rather than the movie, and the tone fed from it, being drawn out to the
// screen's pace.
TEST_F(VideoFfmpegTest, OnASlowScreenTheMovieAndItsToneLastTheirOwnLength)
{
    plat::ResetAudioSystem();
    ASSERT_TRUE(plat::SelectAudioBackend(plat::AudioBackend::Null));
    ASSERT_TRUE(plat::StartAudio());
    plat::AudioOutput output = plat::OpenAudioOutput(44100, 16, 2);
    ASSERT_NE(output, nullptr);
    const std::string& bytes = Movie(false, 50);
    plat::Video video = plat::OpenVideoFromMemory(bytes.data(), bytes.size(), 0x100000, output);
    ASSERT_NE(video, nullptr) << plat::GetVideoError();

    constexpr double kTurn = 0.1;
    constexpr int kTurnFrames = 4410;
    std::vector<int16_t> mixed;
    std::vector<int16_t> slice(size_t(kTurnFrames) * 2);
    int turns = 0;
    int decodes = 0;
    for (bool over = false; !over && turns < 200; ++turns) {
        if (plat::VideoFrameDue(video)) {
            plat::DecodeVideoFrame(video);
            ++decodes;
            plat::NextVideoFrame(video);
            over = plat::GetVideoPosition(video) == 0;
        }
        plat::RenderNullAudio(slice.data(), kTurnFrames);
        mixed.insert(mixed.end(), slice.begin(), slice.end());
        gNow += kTurn;
    }
    plat::CloseVideo(video);
    // A second after the close: nothing of the movie is left to play.
    for (int n = 0; n < 10; ++n) {
        plat::RenderNullAudio(slice.data(), kTurnFrames);
        mixed.insert(mixed.end(), slice.begin(), slice.end());
    }
    plat::ResetAudioSystem();

    // Two seconds of movie at a tenth of a second a turn, give or take a turn, and fewer
    // pictures decoded than the movie has.
    EXPECT_GE(turns, 19);
    EXPECT_LE(turns, 22);
    EXPECT_LT(decodes, 30);
    // The tone (at half of full scale) is heard from the start and ends with the movie.
    size_t first = mixed.size(), last = 0;
    for (size_t i = 0; i < mixed.size(); i += 2) {
        if (std::abs(int(mixed[i])) > 4000) {
            first = std::min(first, i / 2);
            last = i / 2;
        }
    }
    ASSERT_LT(first, mixed.size());
    EXPECT_LT(double(first) / 44100.0, 0.2);
    EXPECT_GT(double(last) / 44100.0, 1.6);
    EXPECT_LT(double(last) / 44100.0, 2.3);
}

TEST_F(VideoFfmpegTest, AOneFrameMovieWithoutSoundOpens)
{
    plat::Video video = Open(Movie(false, 1, 0.0));
    ASSERT_NE(video, nullptr) << plat::GetVideoError();
    EXPECT_EQ(plat::GetVideoFrameCount(video), 1);
    EXPECT_EQ(DecodeAndRead(video), 0);
}

} // namespace
