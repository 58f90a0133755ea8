// The audio service on the null back end: every test renders the mix into its own buffer,
// so the numbers are exact and nothing depends on timing.
#include "Platform/Audio/Audio.h"
#include "support/AudioFiles.h"
#include "support/Mp3Tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plat;
using audio_test::Bytes;
using audio_test::MakeWav;
using audio_test::MemoryFiles;
using audio_test::WavLayout;

namespace {

// Gives each test a newly reset service on the null back end with one 44100 Hz, 16-bit stereo
// output. Time passes only as a test renders frames, so a number of frames stands for a duration.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Voices, outputs and settings of an earlier test must be gone before the back end is
        // selected and started.
        ResetAudioSystem();
        ASSERT_TRUE(SelectAudioBackend(AudioBackend::Null));
        ASSERT_TRUE(StartAudio());
        MemoryFiles::Get().Install();
        output_ = OpenAudioOutput(44100, 16, 2);
        ASSERT_NE(output_, nullptr);
    }
    void TearDown() override
    {
        for (AudioImage image : images_)
            FreeAudioImage(image);
        ResetAudioSystem();
        // Counted after the reset, so a stream the test left open has had its file closed by then;
        // anything still open is a leak.
        EXPECT_EQ(MemoryFiles::Get().OpenCount(), 0) << "a file was left open";
    }

    // The image is noted in images_ so that TearDown frees it. A test that frees one itself must
    // take it off the list, or it would be freed twice.
    AudioImage Image(const Bytes& file)
    {
        MemoryFiles::Get().Put("image.wav", file);
        AudioImage image = ReadAudioFile("image.wav");
        if (image)
            images_.push_back(image);
        return image;
    }
    // A voice holding the file, not yet started.
    AudioSample Voice(const Bytes& file)
    {
        AudioImage image = Image(file);
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        EXPECT_NE(image, nullptr);
        AudioSample sample = AllocateSample(output_);
        EXPECT_NE(sample, nullptr);
        EXPECT_TRUE(SetSampleImage(sample, image));
        return sample;
    }
    std::vector<int16_t> Render(int frames)
    {
        // Filled with -1 and not 0, so a frame the mixer fails to write counts as sound and cannot
        // pass for silence. Each frame takes two values, left then right.
        std::vector<int16_t> out(size_t(frames) * 2, -1);
        EXPECT_EQ(RenderNullAudio(out.data(), frames), frames);
        return out;
    }
    // Frames from the start of out that are not silent on either side.
    static int SoundingFrames(const std::vector<int16_t>& out)
    {
        // Counts over the whole buffer and does not stop at the first silent frame. A frame whose
        // samples are really 0, such as the start of a ramp, is not counted.
        int n = 0;
        for (size_t i = 0; i + 1 < out.size(); i += 2)
            n += (out[i] != 0 || out[i + 1] != 0) ? 1 : 0;
        return n;
    }

    AudioOutput output_ = nullptr;
    std::vector<AudioImage> images_;
};

// ---- Mixing ----

TEST_F(AudioTest, LevelsScaleAMonoVoiceIntoBothSides)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float left, right;
        int16_t wantLeft, wantRight;
    } cases[] = {
        {0.5f, 0.5f, 5000, 5000},
        {0.2f, 0.8f, 2000, 8000},
        {1.0f, 0.0f, 10000, 0},
        {-0.5f, 3.0f, 0, 10000}, // outside 0..1: clamped
        {nan, 0.25f, 0, 2500},   // not a number: silent, never NaN in the mix
    };
    AudioSample sample = Voice(audio_test::ConstantWav(10000, 100));
    // Endless, since the cases render 1500 frames in all from a file of 100.
    SetSampleLoopCount(sample, 0);
    StartSample(sample);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "levels " << c.left << ", " << c.right);
        // The levels change while the voice plays, and the next render has to use them from its
        // first frame.
        SetSampleLevels(sample, c.left, c.right);
        const auto out = Render(300);
        for (size_t i = 0; i < out.size(); i += 2) {
            // Fatal, so a wrong level is reported once and not for each of the 300 frames.
            ASSERT_EQ(out[i], c.wantLeft) << "frame " << i / 2;
            ASSERT_EQ(out[i + 1], c.wantRight) << "frame " << i / 2;
        }
    }
}

TEST_F(AudioTest, StereoVoiceGoesSideBySideAndEightBitIsCentred)
{
    WavLayout stereo;
    stereo.channels = 2;
    stereo.data = audio_test::Pcm16({1000, -3000, 1000, -3000, 1000, -3000});
    AudioSample a = Voice(MakeWav(stereo));
    // With a stereo file each level scales its own channel: 1000 x 1 on the left and -3000 x 0.5
    // on the right.
    SetSampleLevels(a, 1.0f, 0.5f);
    SetSampleLoopCount(a, 0);
    StartSample(a);
    auto out = Render(10);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], -1500);
    // The first voice is endless and would otherwise be added to the second one's samples.
    EndSample(a);

    WavLayout eight;
    eight.bits = 8;
    eight.data = {128 + 10, 128 + 10, 128 + 10}; // unsigned, 128 is silence
    AudioSample b = Voice(MakeWav(eight));
    SetSampleLoopCount(b, 0);
    StartSample(b);
    out = Render(10);
    // The byte 138 is 10 above the centre, and 10 x 256 brings it to 16 bits. The voice keeps its
    // default levels, which are full on both sides.
    EXPECT_EQ(out[0], 2560);
    EXPECT_EQ(out[1], 2560);
}

TEST_F(AudioTest, PlaybackRateSetsTheDuration)
{
    constexpr int kFrames = 1000;
    struct Case {
        uint32_t fileRate;
        float playbackRate; // 0: the file's own
        // The frames of the file times 44100 over the rate played: 1000 frames at 11025 Hz last
        // 4000 frames, and at 88200 only 500.
        int wantFrames;
    } cases[] = {
        {22050, 0.0f, 2 * kFrames},   // half the output rate lasts twice as long
        {44100, 0.0f, kFrames},
        {11025, 0.0f, 4 * kFrames},
        {22050, 44100.0f, kFrames},
        {44100, 88200.0f, kFrames / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileRate << " Hz played at " << c.playbackRate);
        AudioSample sample = Voice(audio_test::ConstantWav(10000, kFrames, c.fileRate));
        if (c.playbackRate > 0)
            SetSamplePlaybackRate(sample, c.playbackRate);
        StartSample(sample);
        // Longer than the longest case, so the count shows where the sound ended and not where the
        // buffer did.
        const auto out = Render(5 * kFrames);
        EXPECT_EQ(SoundingFrames(out), c.wantFrames);
        EXPECT_EQ(GetSampleStatus(sample), kSampleDone);
        // The loop is done with this voice; releasing it returns it to the pool.
        ReleaseSample(sample);
    }
}

TEST_F(AudioTest, ResamplingInterpolatesBetweenFrames)
{
    // A ramp at half the output rate: every other output frame lies halfway between two.
    WavLayout ramp;
    ramp.rate = 22050;
    std::vector<int16_t> values;
    // The steps are even so that halfway values are whole numbers, and the last one, 29400, still
    // fits 16 bits.
    for (int i = 0; i < 50; ++i)
        values.push_back(int16_t(i * 600));
    ramp.data = audio_test::Pcm16(values);
    AudioSample sample = Voice(MakeWav(ramp));
    StartSample(sample);
    // The 50 frames last 100 output frames. Stopping at 96 stays clear of the last source frame,
    // which has no successor to interpolate towards: output frame 95 lies between source frames 47
    // and 48.
    const auto out = Render(96);
    for (int f = 0; f < 96; ++f)
        ASSERT_EQ(out[2 * size_t(f)], f * 300) << "frame " << f;
}

TEST_F(AudioTest, OneShotReportsDoneAfterItsLastFrame)
{
    AudioSample sample = Voice(audio_test::ConstantWav(10000, 1000));
    EXPECT_EQ(GetSampleStatus(sample), kSampleDone) << "not started yet";
    StartSample(sample);
    EXPECT_EQ(GetSampleStatus(sample), kSamplePlaying);
    // One frame short of the end, so the voice must still report that it is playing.
    auto out = Render(999);
    EXPECT_EQ(SoundingFrames(out), 999);
    EXPECT_EQ(GetSampleStatus(sample), kSamplePlaying);
    out = Render(1);
    EXPECT_EQ(out[0], 10000);
    // The status changes with the render that mixes the last frame; no further render is needed to
    // notice the end.
    EXPECT_EQ(GetSampleStatus(sample), kSampleDone);
    EXPECT_EQ(SoundingFrames(Render(100)), 0);
}

TEST_F(AudioTest, LoopCountZeroPlaysUntilEndedAndCountsPlayThatOften)
{
    AudioSample endless = Voice(audio_test::ConstantWav(10000, 100));
    SetSampleLoopCount(endless, 0);
    StartSample(endless);
    // Twenty passes over the 100 frames. Full sound throughout also shows that there is no silent
    // frame where the loop wraps.
    EXPECT_EQ(SoundingFrames(Render(2000)), 2000);
    EXPECT_EQ(GetSampleStatus(endless), kSamplePlaying);
    EndSample(endless);
    EXPECT_EQ(GetSampleStatus(endless), kSampleDone);
    EXPECT_EQ(SoundingFrames(Render(200)), 0);

    AudioSample thrice = Voice(audio_test::ConstantWav(10000, 100));
    SetSampleLoopCount(thrice, 3);
    StartSample(thrice);
    // 3 x 100 frames: the count is the total number of plays, not the repeats after the first.
    EXPECT_EQ(SoundingFrames(Render(1000)), 300);
    EXPECT_EQ(GetSampleStatus(thrice), kSampleDone);
}

TEST_F(AudioTest, SumIsClampedToSixteenBits)
{
    // Both signs, because the limits differ by one. The sum of 60000 must stop at 32767; cut to 16
    // bits it would wrap to a negative sample.
    for (int16_t value : {int16_t(30000), int16_t(-30000)}) {
        AudioSample a = Voice(audio_test::ConstantWav(value, 100));
        AudioSample b = Voice(audio_test::ConstantWav(value, 100));
        StartSample(a);
        StartSample(b);
        const auto out = Render(10);
        EXPECT_EQ(out[0], value > 0 ? 32767 : -32768);
        EXPECT_EQ(out[1], value > 0 ? 32767 : -32768);
        // Released before the next value, whose sum would otherwise include what is left of these
        // voices.
        ReleaseSample(a);
        ReleaseSample(b);
    }
}

TEST_F(AudioTest, StopHoldsTheVoiceAndResumePlaysOn)
{
    std::vector<int16_t> values;
    for (int i = 0; i < 100; ++i)
        values.push_back(int16_t(i * 10));
    WavLayout ramp;
    ramp.data = audio_test::Pcm16(values);
    AudioSample sample = Voice(MakeWav(ramp));
    StartSample(sample);
    // Uses up frames 0 to 29, so the voice is held in front of frame 30.
    Render(30);
    StopSample(sample);
    // The status does not tell a stopped voice from a finished one. The difference is that a
    // stopped one can be resumed.
    EXPECT_EQ(GetSampleStatus(sample), kSampleDone);
    EXPECT_EQ(SoundingFrames(Render(50)), 0);
    ResumeSample(sample);
    EXPECT_EQ(GetSampleStatus(sample), kSamplePlaying);
    // Frame 30 holds 30 x 10, so nothing was lost or played twice during the 50 silent frames.
    EXPECT_EQ(Render(1)[0], 300);
    // A new start goes back to the beginning.
    StartSample(sample);
    // Index 2 is the left side of the second frame. The first frame of the ramp is 0 and would
    // look the same as silence.
    EXPECT_EQ(Render(2)[2], 10);
}

TEST_F(AudioTest, BytePositionMovesToAWholeFrame)
{
    // Stereo 16-bit: four bytes a frame; frame i holds i x 100 on the left.
    constexpr int kFrames = 10;
    std::vector<int16_t> values;
    for (int i = 0; i < kFrames; ++i) {
        values.push_back(int16_t(i * 100));
        values.push_back(int16_t(-i * 100));
    }
    WavLayout wav;
    wav.channels = 2;
    wav.data = audio_test::Pcm16(values);
    AudioSample sample = Voice(MakeWav(wav));
    struct Case {
        // Positions are rounded down to a whole frame and kept within the data: 6 / 4 gives frame
        // 1, -5 gives frame 0, and 40 or more gives frame 9, the last.
        int32_t bytes;
        int16_t wantLeft;
    } cases[] = {
        {0, 0}, {4, 100}, {6, 100}, {7, 100}, {8, 200}, {-5, 0},
        {kFrames * 4 - 1, 900}, // inside the last frame
        {kFrames * 4, 900},     // at the data length: the last whole frame
        {1 << 30, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.bytes);
        // The order matters: the voice is ended, moved, and then resumed. StartSample would go
        // back to the beginning and lose the position.
        EndSample(sample);
        SetSamplePosition(sample, c.bytes);
        ResumeSample(sample);
        const auto out = Render(1);
        EXPECT_EQ(out[0], c.wantLeft);
        EXPECT_EQ(out[1], -c.wantLeft);
    }
}

TEST_F(AudioTest, RateThatIsNotPositiveOrNotFinitePlaysNothing)
{
    const float rates[] = {0.0f, -22050.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (float rate : rates) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        AudioSample sample = Voice(audio_test::ConstantWav(10000, 100));
        // Endless, so the silence and the done status below can only come from the rate and not
        // from reaching the end.
        SetSampleLoopCount(sample, 0);
        SetSamplePlaybackRate(sample, rate);
        StartSample(sample);
        EXPECT_EQ(SoundingFrames(Render(200)), 0);
        EXPECT_EQ(GetSampleStatus(sample), kSampleDone);
        // A good rate afterwards plays again.
        SetSamplePlaybackRate(sample, 44100.0f);
        StartSample(sample);
        // The refused rate must not leave the voice unusable: 200 frames are two passes over the
        // file.
        EXPECT_EQ(SoundingFrames(Render(200)), 200);
        ReleaseSample(sample);
    }
}

TEST_F(AudioTest, PoolHoldsSixtyFourVoicesAndResetForgetsTheImage)
{
    std::vector<AudioSample> samples;
    for (int i = 0; i < 64; ++i) {
        samples.push_back(AllocateSample(output_));
        ASSERT_NE(samples.back(), nullptr);
    }
    // The 65th request gets null, and the voices already handed out stay valid.
    EXPECT_EQ(AllocateSample(output_), nullptr);
    ReleaseSample(samples.back());
    AudioSample again = AllocateSample(output_);
    ASSERT_NE(again, nullptr);

    // The voice is given an image and low levels first, so that the reset has something to clear.
    ASSERT_TRUE(SetSampleImage(again, Image(audio_test::ConstantWav(10000, 100))));
    SetSampleLevels(again, 0.1f, 0.1f);
    ResetSample(again);
    StartSample(again); // no image: nothing to start
    EXPECT_EQ(GetSampleStatus(again), kSampleDone);
    EXPECT_EQ(SoundingFrames(Render(50)), 0);
}

TEST_F(AudioTest, FreeingAnImageSilencesTheVoiceThatHeldIt)
{
    AudioSample sample = Voice(audio_test::ConstantWav(10000, 100));
    SetSampleLoopCount(sample, 0);
    StartSample(sample);
    // The voice is still playing from this image, so freeing it has to detach the voice first;
    // otherwise the next render would read freed memory.
    FreeAudioImage(images_.back());
    // Already freed, so TearDown must not see it.
    images_.pop_back();
    EXPECT_EQ(GetSampleStatus(sample), kSampleDone);
    EXPECT_EQ(SoundingFrames(Render(100)), 0);
}

TEST_F(AudioTest, OutputOpensOnlyInTheGameFormatsAndOnce)
{
    EXPECT_EQ(OpenAudioOutput(44100, 16, 2), nullptr) << "already open";
    // The refused second open must leave the first output working.
    EXPECT_EQ(GetAudioOutputRate(output_), 44100);
    // Only one output can be open at a time, so the fixture's own has to go before the cases can
    // open theirs.
    CloseAudioOutput(output_);
    struct Case {
        int rate, bits, channels;
        bool opens;
    } cases[] = {
        {11025, 16, 2, true}, {22050, 16, 2, true}, {44100, 16, 2, true},
        {48000, 16, 2, false}, {44100, 8, 2, false}, {44100, 16, 1, false}, {0, 16, 2, false},
    };
    for (const Case& c : cases) {
        AudioOutput output = OpenAudioOutput(c.rate, c.bits, c.channels);
        EXPECT_EQ(output != nullptr, c.opens) << c.rate << " " << c.bits << " " << c.channels;
        // Also reached with null for the refused formats, which closing has to accept.
        CloseAudioOutput(output);
    }
    // The handle was closed above and must not be used again.
    output_ = nullptr;
    int16_t frame[2];
    EXPECT_EQ(RenderNullAudio(frame, 1), 0) << "nothing open";
}

TEST_F(AudioTest, ServicePeriodPreferenceAndNoFilters)
{
    const int before = SetAudioPreference(kAudioPrefServicePeriod, 8);
    // Setting a preference returns the value it replaces, so the second call gives back the 8 from
    // the first.
    EXPECT_EQ(SetAudioPreference(kAudioPrefServicePeriod, 50), 8);
    EXPECT_GT(before, 0);
    intptr_t cursor = 0;
    // A made-up handle that is not null, so the check below proves that the call writes null when
    // there is nothing to list.
    AudioFilter filter = reinterpret_cast<AudioFilter>(1);
    const char* name = "x";
    EXPECT_FALSE(EnumerateAudioFilters(&cursor, &filter, &name));
    EXPECT_EQ(filter, nullptr);
}

// ---- The WAV reader ----

TEST_F(AudioTest, WavReaderReadsPcmItPlays)
{
    struct Case {
        uint16_t channels, bits;
        uint32_t rate;
        bool unknownChunk;
    } cases[] = {
        {1, 8, 11025, false}, {2, 8, 22050, false}, {1, 16, 4000, false},
        {2, 16, 96000, false}, {2, 16, 44100, true}, {1, 8, 8000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.bits << " bit " << c.rate << " Hz");
        WavLayout wav;
        wav.channels = c.channels;
        wav.bits = c.bits;
        wav.rate = c.rate;
        wav.unknownChunk = c.unknownChunk;
        // 30 frames whatever the layout. The fill must not be silence: 200 is well above the 8-bit
        // centre of 128, and two bytes of 0x20 make the 16-bit sample 8224.
        wav.data = Bytes(size_t(c.channels * c.bits / 8) * 30, c.bits == 8 ? 200 : 0x20);
        AudioImage image = Image(MakeWav(wav));
        ASSERT_NE(image, nullptr);
        AudioImageInfo info;
        ASSERT_TRUE(GetAudioImageInfo(image, &info));
        EXPECT_EQ(info.dataBytes, int32_t(wav.data.size()));
        EXPECT_EQ(info.rate, int32_t(c.rate));
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.bits, c.bits);
        AudioSample sample = AllocateSample(output_);
        ASSERT_TRUE(SetSampleImage(sample, image));
        // At the output's own rate each frame of the file is one output frame, so 30 is expected
        // whatever rate the header gives.
        SetSamplePlaybackRate(sample, 44100.0f);
        StartSample(sample);
        EXPECT_EQ(SoundingFrames(Render(100)), 30);
        ReleaseSample(sample);
    }
}

TEST_F(AudioTest, WavReaderRefusesDamagedOrForeignFiles)
{
    // Starts from a valid WAV of 40 samples and changes one thing, so a case is refused for that
    // reason alone.
    auto with = [](auto change) {
        WavLayout wav;
        wav.data = audio_test::Pcm16(std::vector<int16_t>(40, 1234));
        change(wav);
        return MakeWav(wav);
    };
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"data chunk past the end", with([](WavLayout& s) { s.dataSizeDelta = 2; })},
        {"fmt chunk past the end", with([](WavLayout& s) { s.fmtSizeDelta = 1000; })},
        {"RIFF size past the end", with([](WavLayout& s) { s.riffSizeDelta = 1; })},
        {"no channels", with([](WavLayout& s) { s.channels = 0; })},
        {"three channels", with([](WavLayout& s) { s.channels = 3; })},
        {"rate 0", with([](WavLayout& s) { s.rate = 0; })},
        {"rate below 4000", with([](WavLayout& s) { s.rate = 3999; })},
        {"rate above 96000", with([](WavLayout& s) { s.rate = 96001; })},
        {"24-bit", with([](WavLayout& s) { s.bits = 24; })},
        {"block size for stereo on mono", with([](WavLayout& s) { s.blockAlign = 4; })},
        {"block size 0", with([](WavLayout& s) { s.blockAlign = 0; })},
        {"float samples", with([](WavLayout& s) { s.formatTag = 3; })},
        {"no data chunk", with([](WavLayout& s) { s.withData = false; })},
        {"fmt chunk too short", with([](WavLayout& s) { s.fmtSizeDelta = -2; })},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"header cut short", Bytes{'R', 'I', 'F', 'F', 4, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioImage image = Image(c.file);
        // Reading a file only loads its bytes. The format is judged later, when its information is
        // asked for or a voice is given the image.
        ASSERT_NE(image, nullptr) << "the bytes are read whatever they hold";
        AudioImageInfo info;
        // A leftover value, to show that a failed call clears the struct and does not leave it as
        // it was.
        info.rate = 7;
        EXPECT_FALSE(GetAudioImageInfo(image, &info));
        EXPECT_EQ(info.rate, 0);
        AudioSample sample = AllocateSample(output_);
        EXPECT_FALSE(SetSampleImage(sample, image));
        // Starting a voice whose image was refused must do nothing.
        StartSample(sample);
        EXPECT_EQ(GetSampleStatus(sample), kSampleDone);
        ReleaseSample(sample);
        // A stream refuses it too.
        MemoryFiles::Get().Put("bad.wav", c.file);
        EXPECT_EQ(OpenAudioStream(output_, "bad.wav"), nullptr);
    }
}

TEST_F(AudioTest, FilesComeOnlyThroughTheCallbacks)
{
    // The file does exist, so the failures after the callbacks are taken away come from the
    // missing callbacks.
    MemoryFiles::Get().Put("a.wav", audio_test::ConstantWav(1, 10));
    EXPECT_EQ(ReadAudioFile("missing.wav"), nullptr);
    SetAudioFileCallbacks(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(ReadAudioFile("a.wav"), nullptr);
    EXPECT_EQ(OpenAudioStream(output_, "a.wav"), nullptr);
    // A file that cannot be read to its end gives no image.
    MemoryFiles::Get().Install();
    // Reads stop after 20 bytes, though the file is longer. A partial read must give null and not
    // a shortened image.
    MemoryFiles::Get().Put("short.wav", audio_test::ConstantWav(1, 10), 20);
    EXPECT_EQ(ReadAudioFile("short.wav"), nullptr);
}

// ---- Streams ----

struct EndLog {
    // Static because the callback is a plain function that receives only the stream. The list is
    // shared by all stream tests, so SetUp clears it.
    static inline std::vector<AudioStream> ended;
    static void Record(AudioStream stream) { ended.push_back(stream); }
};

class AudioStreamTest : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        EndLog::ended.clear();
    }
    // readLimit is the number of bytes that can be read before the file gives out; by default
    // there is no limit. The end callback is set only when a stream was opened.
    AudioStream Open(const std::string& name, const Bytes& file, size_t readLimit = SIZE_MAX)
    {
        MemoryFiles::Get().Put(name, file, readLimit);
        AudioStream stream = OpenAudioStream(output_, name.c_str());
        if (stream)
            SetStreamEndCallback(stream, &EndLog::Record);
        return stream;
    }
};

TEST_F(AudioStreamTest, WavStreamPlaysItsLoopsThenReportsItsEndOnce)
{
    AudioStream stream = Open("music.wav", audio_test::ConstantWav(-7000, 3000, 22050, 2));
    ASSERT_NE(stream, nullptr);
    SetStreamLoopCount(stream, 2);
    SetStreamLevels(stream, 1.0f, 0.5f);
    StartStream(stream);
    const auto out = Render(20000);
    // Two loops, and at half the output rate each of the 3000 frames lasts two: 12000 of the 20000
    // frames sound.
    EXPECT_EQ(SoundingFrames(out), 2 * 2 * 3000);
    EXPECT_EQ(out[0], -7000);
    EXPECT_EQ(out[1], -3500);
    ASSERT_EQ(EndLog::ended.size(), 1u);
    EXPECT_EQ(EndLog::ended[0], stream);
    Render(5000);
    EXPECT_EQ(EndLog::ended.size(), 1u) << "the end is reported once";
    // Starting it again plays it from the top.
    StartStream(stream);
    // The loop count of 2 outlasts the end, so the restart plays the same length and reports an
    // end of its own.
    EXPECT_EQ(SoundingFrames(Render(20000)), 2 * 2 * 3000);
    EXPECT_EQ(EndLog::ended.size(), 2u);
    CloseAudioStream(stream);
}

TEST_F(AudioStreamTest, PausedStreamHoldsAndEndlessStreamNeverEnds)
{
    AudioStream stream = Open("loop.wav", audio_test::ConstantWav(5000, 500));
    ASSERT_NE(stream, nullptr);
    SetStreamLoopCount(stream, 0);
    StartStream(stream);
    // Twenty passes without a silent frame, so the stream must refill from the start of the file
    // in time.
    EXPECT_EQ(SoundingFrames(Render(10000)), 10000);
    PauseStream(stream, true);
    EXPECT_EQ(SoundingFrames(Render(1000)), 0);
    PauseStream(stream, false);
    EXPECT_EQ(SoundingFrames(Render(1000)), 1000);
    // Neither wrapping nor pausing may count as an end.
    EXPECT_TRUE(EndLog::ended.empty());
    CloseAudioStream(stream);
    EXPECT_EQ(SoundingFrames(Render(100)), 0);
}

// Energy of each side and the number of upward zero crossings of the left side.
struct ToneMeasure {
    double rmsLeft = 0, rmsRight = 0;
    int crossings = 0;
};

// The window must lie wholly inside out, which holds two values for each frame; nothing is checked
// here.
ToneMeasure Measure(const std::vector<int16_t>& out, size_t from, size_t frames)
{
    ToneMeasure m;
    for (size_t f = from; f < from + frames; ++f) {
        m.rmsLeft += double(out[2 * f]) * out[2 * f];
        m.rmsRight += double(out[2 * f + 1]) * out[2 * f + 1];
        // Counted when the left side goes from below 0 to 0 or above, which happens once in each
        // period. The first frame of the window has no neighbour inside it and is skipped.
        if (f > from && out[2 * (f - 1)] < 0 && out[2 * f] >= 0)
            ++m.crossings;
    }
    m.rmsLeft = std::sqrt(m.rmsLeft / double(frames));
    m.rmsRight = std::sqrt(m.rmsRight / double(frames));
    return m;
}

TEST_F(AudioStreamTest, Mp3ToneStreamPlaysOnBothSidesAndEnds)
{
    // A mono file must come out equally loud on both sides, so the same limits serve for one
    // channel and for two.
    for (int channels : {1, 2}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        EndLog::ended.clear();
        AudioStream stream = Open("tone.mp3", audio_test::EncodeMp3Tone(44100, channels, 1.0, 1000.0, 16000.0));
        ASSERT_NE(stream, nullptr);
        StartStream(stream);
        const auto out = Render(44100 * 2);
        // A sine of amplitude 16000 has an RMS of about 11300; a 1 kHz tone crosses zero
        // upwards 1000 times a second.
        const ToneMeasure m = Measure(out, 11025, 22050);
        EXPECT_NEAR(m.rmsLeft, 11300, 1500);
        EXPECT_NEAR(m.rmsRight, 11300, 1500);
        EXPECT_NEAR(m.crossings, 500, 5);
        // About a second of sound (the encoder pads a little), then silence and the end.
        const int sounding = SoundingFrames(out);
        EXPECT_GT(sounding, 44100 - 100);
        EXPECT_LT(sounding, 44100 + 4000);
        ASSERT_EQ(EndLog::ended.size(), 1u);
        EXPECT_EQ(EndLog::ended[0], stream);
        CloseAudioStream(stream);
    }
}

TEST_F(AudioStreamTest, StreamThatCannotBeOpenedGivesNoHandle)
{
    EXPECT_EQ(OpenAudioStream(output_, "nowhere.mp3"), nullptr);
    // Bytes of 0x55 never hold the run of set bits that begins an MPEG audio frame, so the decoder
    // finds nothing to play.
    EXPECT_EQ(Open("noise.mp3", Bytes(3000, 0x55)), nullptr);
    EXPECT_EQ(Open("empty.mp3", Bytes{}), nullptr);
    EXPECT_EQ(OpenAudioStream(nullptr, "nowhere.mp3"), nullptr);
}

TEST_F(AudioStreamTest, StreamWhoseDataTurnsBadEndsThere)
{
    // A WAV whose disk gives out half-way through its data.
    const Bytes wav = audio_test::ConstantWav(4000, 10000);
    // 44 header bytes and 5000 mono frames of two bytes can be read, half of the 10000 the header
    // announces. The opening succeeds because the damage lies further on.
    AudioStream cut = Open("cut.wav", wav, 44 + 5000 * 2);
    ASSERT_NE(cut, nullptr);
    SetStreamLoopCount(cut, 0); // bad data ends even an endless stream
    StartStream(cut);
    auto out = Render(30000);
    // Everything read before the failure is still played, and the stream does not go back to the
    // start although it is endless.
    EXPECT_EQ(SoundingFrames(out), 5000);
    ASSERT_EQ(EndLog::ended.size(), 1u);
    CloseAudioStream(cut);

    // An MP3 whose second half is noise, and one cut off in the middle of a frame.
    Bytes mp3 = audio_test::EncodeMp3Tone(44100, 2, 1.0, 1000.0);
    Bytes noisy = mp3;
    // A fixed formula and not a random source, so the damage is the same in each run.
    for (size_t i = noisy.size() / 2; i < noisy.size(); ++i)
        noisy[i] = uint8_t(i * 7919u >> 3);
    Bytes truncated(mp3.begin(), mp3.begin() + ptrdiff_t(mp3.size() / 2 + 77));
    for (const Bytes* file : {&noisy, &truncated}) {
        EndLog::ended.clear();
        AudioStream stream = Open("bad.mp3", *file);
        ASSERT_NE(stream, nullptr);
        StartStream(stream);
        out = Render(44100 * 2);
        const int sounding = SoundingFrames(out);
        // Half of the one-second tone would be 22050 frames. The lower limit of 14700 leaves room
        // for frames lost around the damage, and the upper one allows for the encoder's padding.
        EXPECT_GT(sounding, 44100 / 3) << "the good part plays";
        EXPECT_LT(sounding, 44100 + 4000);
        // Bad data has to finish the stream like a normal end, with a single report.
        ASSERT_EQ(EndLog::ended.size(), 1u);
        CloseAudioStream(stream);
    }
}

TEST_F(AudioStreamTest, ClosingTheOutputClosesItsStreamsFiles)
{
    AudioStream a = Open("a.mp3", audio_test::EncodeMp3Tone(22050, 1, 0.3, 500.0));
    AudioStream b = Open("b.wav", audio_test::ConstantWav(1, 1000));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    StartStream(a);
    // Leaves a in the middle of its tone while b was never started, so closing is tried on a
    // stream of each kind.
    Render(1000);
    EXPECT_EQ(MemoryFiles::Get().OpenCount(), 2);
    CloseAudioOutput(output_);
    EXPECT_EQ(MemoryFiles::Get().OpenCount(), 0);
    // Closing is not an end: the callback is kept for streams that run out by themselves.
    EXPECT_TRUE(EndLog::ended.empty());
}

} // namespace
