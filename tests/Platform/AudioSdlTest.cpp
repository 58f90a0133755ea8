// The audio service's SDL back end and its threads, run through SDL's "disk" output
// driver, which writes the mixed output to a file instead of a sound card.
#include "Platform/Audio/Audio.h"
#include "Platform/PlatformTestSupport.h"
#include "support/AudioFiles.h"
#include "support/Mp3Tone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace plat;
using audio_test::MemoryFiles;
using platform_test::ScopedEnv;
using platform_test::TempDir;

namespace {

class AudioSdlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.Ok());
        ResetAudioSystem();
        ASSERT_TRUE(SelectAudioBackend(AudioBackend::Sdl));
        ASSERT_TRUE(StartAudio());
        MemoryFiles::Get().Install();
    }
    void TearDown() override
    {
        ResetAudioSystem();
        EXPECT_EQ(MemoryFiles::Get().OpenCount(), 0);
    }
    // Waits up to a few seconds for the condition.
    template <typename Condition>
    static bool WaitFor(Condition condition)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    TempDir dir_;
    ScopedEnv driver_{"SDL_AUDIODRIVER", "disk"};
    ScopedEnv file_{"SDL_DISKAUDIOFILE", dir_.File("out.raw").c_str()};
};

TEST_F(AudioSdlTest, SamplePlayedThroughTheDeviceReachesItsOutput)
{
    AudioOutput output = OpenAudioOutput(44100, 16, 2);
    ASSERT_NE(output, nullptr);
    MemoryFiles::Get().Put("beep.wav", audio_test::ConstantWav(12346, 4410));
    AudioImage image = ReadAudioFile("beep.wav");
    ASSERT_NE(image, nullptr);
    AudioSample sample = AllocateSample(output);
    ASSERT_TRUE(SetSampleImage(sample, image));
    SetSampleLevels(sample, 1.0f, 0.5f);
    StartSample(sample);
    EXPECT_TRUE(WaitFor([&] { return GetSampleStatus(sample) == kSampleDone; }));
    CloseAudioOutput(output);
    FreeAudioImage(image);

    std::ifstream in(dir_.File("out.raw"), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int frames = 0;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        int16_t left, right;
        std::memcpy(&left, &bytes[i], 2);
        std::memcpy(&right, &bytes[i + 2], 2);
        frames += (left == 12346 && right == 6173) ? 1 : 0;
    }
    EXPECT_EQ(frames, 4410);
}

std::atomic<int> g_ends{0};
std::atomic<bool> g_endOnMainThread{false};
std::thread::id g_mainThread;

void CountEnd(AudioStream)
{
    g_endOnMainThread = g_endOnMainThread || std::this_thread::get_id() == g_mainThread;
    ++g_ends;
}

TEST_F(AudioSdlTest, StreamEndArrivesFromTheServiceThread)
{
    g_ends = 0;
    g_endOnMainThread = false;
    g_mainThread = std::this_thread::get_id();
    AudioOutput output = OpenAudioOutput(22050, 16, 2);
    ASSERT_NE(output, nullptr);
    MemoryFiles::Get().Put("jingle.mp3", audio_test::EncodeMp3Tone(22050, 2, 0.2, 440.0));
    AudioStream stream = OpenAudioStream(output, "jingle.mp3");
    ASSERT_NE(stream, nullptr);
    SetStreamEndCallback(stream, &CountEnd);
    StartStream(stream);
    EXPECT_TRUE(WaitFor([] { return g_ends.load() > 0; }));
    EXPECT_FALSE(g_endOnMainThread.load());
    CloseAudioStream(stream);
    EXPECT_EQ(g_ends.load(), 1);
}

TEST_F(AudioSdlTest, NoOutputWhenTheDriverDoesNotExist)
{
    ScopedEnv missing("SDL_AUDIODRIVER", "no-such-driver");
    EXPECT_EQ(OpenAudioOutput(44100, 16, 2), nullptr);
    // Everything on the missing output is refused quietly.
    EXPECT_EQ(AllocateSample(nullptr), nullptr);
    EXPECT_EQ(OpenAudioStream(nullptr, "x.mp3"), nullptr);
}

// SDL's ALSA driver asked for a card that no machine has: the sound library complains as
// it looks, and its lines reach the trace sink, never standard error.
std::mutex g_noteLock;
std::vector<std::string> g_notes;

void KeepNote(const char* line)
{
    std::lock_guard lock(g_noteLock);
    g_notes.emplace_back(line);
}

TEST_F(AudioSdlTest, WithoutTheSoundCardTheSoundLibrarysComplaintsGoToTheSinkNotToStandardError)
{
    ScopedEnv alsa("SDL_AUDIODRIVER", "alsa");
    ScopedEnv card("AUDIODEV", "hw:99");
    g_notes.clear();
    SetAudioTraceSink(&KeepNote);
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenAudioOutput(44100, 16, 2), nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();
    SetAudioTraceSink(nullptr);
    EXPECT_EQ(errors, "");
    std::lock_guard lock(g_noteLock);
    ASSERT_FALSE(g_notes.empty());
    EXPECT_EQ(g_notes.front().rfind("ALSA lib ", 0), 0u) << g_notes.front();
}

// ---- Threads ----

std::atomic<AudioStream> g_live{nullptr};
std::atomic<int> g_strayEnds{0};
std::atomic<int> g_stressEnds{0};

void CheckEnd(AudioStream stream)
{
    // Only the stream the main thread still holds may report its end.
    if (stream != g_live.load())
        ++g_strayEnds;
    ++g_stressEnds;
}

TEST_F(AudioSdlTest, StreamsOpenAndCloseWhileEndsArriveOnTheServiceThread)
{
    // Without a delay the disk driver mixes as fast as it can, so that ends come quickly.
    ScopedEnv fast("SDL_DISKAUDIODELAY", "0");
    g_strayEnds = 0;
    g_stressEnds = 0;
    AudioOutput output = OpenAudioOutput(44100, 16, 2);
    ASSERT_NE(output, nullptr);
    SetAudioPreference(kAudioPrefServicePeriod, 1);
    MemoryFiles::Get().Put("short.wav", audio_test::ConstantWav(3000, 300));
    MemoryFiles::Get().Put("short.mp3", audio_test::EncodeMp3Tone(44100, 1, 0.05, 800.0));
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) {
        AudioStream stream = OpenAudioStream(output, i % 2 ? "short.wav" : "short.mp3");
        ASSERT_NE(stream, nullptr);
        g_live = stream;
        SetStreamEndCallback(stream, &CheckEnd);
        StartStream(stream);
        ServeAudio();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        if (i % 5 == 0)
            StartStream(stream); // a restart while the service may be decoding it
        CloseAudioStream(stream);
        g_live = nullptr;
    }
    // A stream held open meanwhile keeps the mixer busy with a second voice.
    CloseAudioOutput(output);
    EXPECT_EQ(g_strayEnds.load(), 0) << "an end arrived for a stream already closed";
    EXPECT_GT(g_stressEnds.load(), 0);
}

} // namespace
