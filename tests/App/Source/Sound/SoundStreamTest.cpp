// Streams on the null audio back end: the three-entry play-list, volume, missing files,
// MP3 files, and the end notice arriving on another thread while streams come and go.
#include <lame/lame.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "App/Source/Sound/SoundFixture.h"

namespace sound_test {
namespace {

// An MP3 file of a quiet tone, encoded here.
std::string Mp3Bytes(int frames, int rate)
{
    std::vector<short> pcm(size_t(frames), 0);
    for (int i = 0; i < frames; ++i)
        pcm[size_t(i)] = short(8000.0 * std::sin(i * 0.05));
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, 1);
    lame_set_mode(lame, MONO);
    lame_set_brate(lame, 64);
    lame_init_params(lame);
    std::vector<unsigned char> out(size_t(frames) * 5 / 4 + 7200 + 7200);
    int n = lame_encode_buffer(lame, pcm.data(), pcm.data(), frames, out.data(), int(out.size()));
    int total = n > 0 ? n : 0;
    n = lame_encode_flush(lame, out.data() + total, int(out.size()) - total);
    total += n > 0 ? n : 0;
    lame_close(lame);
    return std::string(reinterpret_cast<const char*>(out.data()), size_t(total));
}

class SoundStreamTest : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        Start();
        stream_.reset(system_->CreateStream());
        ASSERT_NE(stream_, nullptr);
    }

    void TearDown() override
    {
        stream_.reset();
        SoundTest::TearDown();
    }

    beepStreamMiles* Miles() { return static_cast<beepStreamMiles*>(stream_.get()); }
    std::string TrackName(int i) { return Miles()->GetTrack(i).name.CStr(); }

    // Renders and updates in small steps until the stream is idle or the time is up; the
    // first value heard from each track in the order they played.
    std::vector<int> PlayOut(int maxFrames)
    {
        std::vector<int> heard;
        for (int done = 0; done < maxFrames && stream_->IsPlaying(); done += 256) {
            const Output out = Render(256);
            for (int f = 0; f < out.Frames(); ++f)
                if (out.Left(f) != 0 && (heard.empty() || heard.back() != out.Left(f)))
                    heard.push_back(out.Left(f));
            system_->Update();
        }
        return heard;
    }

    std::unique_ptr<beepStream> stream_;
};

TEST_F(SoundStreamTest, APlayListPlaysItsTracksInOrderAndThenGoesIdle)
{
    const beepStreamTrack tracks[] = {Track(WriteWav("a.wav", Constant(1000, 2000))),
                                      Track(WriteWav("b.wav", Constant(2000, 2000))),
                                      Track(WriteWav("c.wav", Constant(3000, 2000)))};
    stream_->Play(tracks, 3, false);
    EXPECT_TRUE(stream_->IsPlaying());
    EXPECT_EQ(TrackName(0), Path("a.wav"));
    EXPECT_EQ(TrackName(2), Path("c.wav"));
    EXPECT_EQ(PlayOut(40000), (std::vector<int>{1000, 2000, 3000}));
    EXPECT_FALSE(stream_->IsPlaying());
    for (int i = 0; i < beepStreamMiles::kTrackCount; ++i)
        EXPECT_TRUE(Miles()->GetTrack(i).IsEmpty()) << i;
}

TEST_F(SoundStreamTest, AnAppendedTrackTakesTheFirstEmptyEntry)
{
    const beepStreamTrack abc[] = {Track(WriteWav("a.wav", Constant(1000, 600))),
                                   Track(WriteWav("b.wav", Constant(2000, 600))),
                                   Track(WriteWav("c.wav", Constant(3000, 6000)))};
    const beepStreamTrack d = Track(WriteWav("d.wav", Constant(4000, 600)));
    stream_->Play(abc, 3, false);
    while (TrackName(0) != Path("c.wav") && stream_->IsPlaying()) {
        Render(256);
        system_->Update();
    }
    ASSERT_EQ(TrackName(0), Path("c.wav"));
    EXPECT_TRUE(Miles()->GetTrack(1).IsEmpty());
    stream_->Play(&d, 1, true);
    EXPECT_EQ(TrackName(0), Path("c.wav"));
    EXPECT_EQ(TrackName(1), Path("d.wav"));
    EXPECT_EQ(PlayOut(40000), (std::vector<int>{3000, 4000}));
    EXPECT_FALSE(stream_->IsPlaying());

    // Appended to an idle stream, the tracks start at once; what does not fit is dropped.
    const beepStreamTrack four[] = {abc[0], abc[1], abc[2], d};
    stream_->Play(four, 3, true);
    EXPECT_TRUE(stream_->IsPlaying());
    stream_->Play(&four[3], 1, true);
    EXPECT_EQ(TrackName(2), Path("c.wav"));
}

TEST_F(SoundStreamTest, VolumeZeroStopsThePlayListAndOtherVolumesReachTheMixer)
{
    const beepStreamTrack tracks[] = {Track(WriteWav("a.wav", Constant(1000, 40000))),
                                      Track(WriteWav("b.wav", Constant(2000, 2000)))};
    stream_->Play(tracks, 2, false);
    stream_->SetVolume(0.5f);
    EXPECT_EQ(Render(64).Left(10), 500);
    stream_->SetVolume(0.0f);
    EXPECT_FALSE(stream_->IsPlaying());
    for (int i = 0; i < beepStreamMiles::kTrackCount; ++i)
        EXPECT_TRUE(Miles()->GetTrack(i).IsEmpty()) << i;
    EXPECT_EQ(Render(64).AudibleFrames(), 0);
}

TEST_F(SoundStreamTest, PlayWithoutOneToThreeTracksDoesNothing)
{
    const beepStreamTrack a = Track(WriteWav("a.wav", Constant(1000, 2000)));
    const beepStreamTrack tracks[] = {a, a, a, a};
    for (bool append : {false, true}) {
        for (int count : {0, 4, -1}) {
            stream_->Play(tracks, count, append);
            EXPECT_FALSE(stream_->IsPlaying()) << count;
            EXPECT_TRUE(Miles()->GetTrack(0).IsEmpty()) << count;
        }
        stream_->Play(nullptr, 1, append);
        EXPECT_FALSE(stream_->IsPlaying());
    }
}

TEST_F(SoundStreamTest, AStreamWhoseFileIsMissingGoesIdleWithAnEmptyPlayList)
{
    const beepStreamTrack tracks[] = {Track(Path("missing.mp3")), Track(WriteWav("b.wav", Constant(2000, 2000)))};
    stream_->Play(tracks, 2, false);
    EXPECT_FALSE(stream_->IsPlaying());
    EXPECT_TRUE(Miles()->GetTrack(0).IsEmpty());
    EXPECT_TRUE(Miles()->GetTrack(1).IsEmpty());
    // Reached in the middle of a play-list, it ends the list there.
    const beepStreamTrack later[] = {tracks[1], tracks[0], tracks[1]};
    stream_->Play(later, 3, false);
    EXPECT_EQ(PlayOut(40000), (std::vector<int>{2000}));
    EXPECT_FALSE(stream_->IsPlaying());
    EXPECT_TRUE(Miles()->GetTrack(1).IsEmpty());
}

TEST_F(SoundStreamTest, AnMp3PlayListMovesOnAtTheEndOfEachFile)
{
    const std::string bytes = Mp3Bytes(11025, 44100);
    ASSERT_GT(bytes.size(), 100u);
    testing_support::WriteWholeFile(root_ / "one.mp3", bytes);
    testing_support::WriteWholeFile(root_ / "two.mp3", bytes);
    const beepStreamTrack tracks[] = {Track(Path("one.mp3")), Track(Path("two.mp3"))};
    stream_->Play(tracks, 2, false);
    ASSERT_TRUE(stream_->IsPlaying());
    int audible = 0;
    bool movedOn = false;
    for (int done = 0; done < 200000 && stream_->IsPlaying(); done += 1024) {
        audible += Render(1024).AudibleFrames();
        system_->Update();
        movedOn = movedOn || TrackName(0) == Path("two.mp3");
    }
    EXPECT_TRUE(movedOn);
    EXPECT_FALSE(stream_->IsPlaying());
    EXPECT_GT(audible, 2 * 10000);
}

// The end notice comes on the audio thread while the main thread makes, plays and
// destroys streams; under the sanitizers any race or use of a freed stream shows.
TEST_F(SoundStreamTest, StreamsComeAndGoWhileTheirEndsArriveOnTheAudioThread)
{
    stream_.reset();
    const beepStreamTrack shortTrack = Track(WriteWav("tick.wav", Constant(1000, 64)));
    std::atomic<bool> running{true};
    std::thread audio([&] {
        std::vector<int16_t> buffer(2 * 128);
        while (running.load())
            plat::RenderNullAudio(buffer.data(), 128);
    });
    int ended = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::unique_ptr<beepStream>> made;
        for (int i = 0; i < 4; ++i) {
            made.emplace_back(system_->CreateStream());
            made.back()->Play(&shortTrack, 1, false);
        }
        // Every other round the streams are destroyed at once, in the middle of whatever
        // the audio thread is doing; the others play to their ends first.
        if (round % 2 == 0)
            continue;
        for (int wait = 0; wait < 100000; ++wait) {
            system_->Update();
            bool any = false;
            for (auto& stream : made)
                any = any || stream->IsPlaying();
            if (!any)
                break;
            std::this_thread::yield();
        }
        for (auto& stream : made)
            ended += !stream->IsPlaying();
    }
    running = false;
    audio.join();
    EXPECT_EQ(system_->streams.GetCount(), 0);
    EXPECT_GT(ended, 0);
}

} // namespace
} // namespace sound_test
