// The sound system's object and its sounds on the null audio back end: start-up and
// shut-down, shared sample files, the channel pool, the 3D parameters as the mixer
// renders them, timing, looping, random starts and the Doppler shift.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "App/Source/Sound/SoundFixture.h"
#include "Framework/BlowFishFile.h"

namespace sound_test {
namespace {

using beepSoundSystem::kSoundCentred;
using beepSoundSystem::kSoundNoDistance;
using beepSoundSystem::kSoundNoDoppler;
using beepSoundSystem::kSoundRandomStart;

// Serves both as a position at the listener and as a zero velocity, since Play takes the two by
// pointer, in that order. A sound here has no direction, so it comes out centred.
const Vec3 kOrigin;

// ================================ Descriptors ================================

TEST(StreamTrack, EmptinessLooksAtEveryFieldButTheVolume)
{
    struct Case {
        const char* what;
        void (*change)(beepStreamTrack&);
        bool empty;
    };
    // Zero in reserved1 or loopCount makes a track non-empty, so the fresh values of those fields
    // are something other than zero. A zero-filled track would therefore not count as empty.
    const Case cases[] = {
        {"fresh", [](beepStreamTrack&) {}, true},
        {"volume", [](beepStreamTrack& t) { t.volume = 0.25f; }, true},
        {"name", [](beepStreamTrack& t) { t.name.Assign("a.wav"); }, false},
        {"reserved1", [](beepStreamTrack& t) { t.reserved1 = 0; }, false},
        {"reserved2", [](beepStreamTrack& t) { t.reserved2 = 7; }, false},
        {"flag", [](beepStreamTrack& t) { t.flag = 1; }, false},
        {"loop count", [](beepStreamTrack& t) { t.loopCount = 0; }, false},
    };
    for (const Case& c : cases) {
        beepStreamTrack track;
        c.change(track);
        EXPECT_EQ(track.IsEmpty(), c.empty) << c.what;
        track.Reset();
        EXPECT_TRUE(track.IsEmpty()) << c.what;
        // Checked apart from IsEmpty, which ignores the volume. In the volume case the track was
        // empty even at 0.25, and Reset must still bring it back to 1.
        EXPECT_EQ(track.volume, 1.0f) << c.what;
    }
}

// Assignment and copy construction are checked side by side because they leave different volumes:
// assignment keeps what the target had, while construction starts from the default. Code that
// copies a track and wants its volume has to set that separately.
TEST(StreamTrack, ACopyTakesEverythingButTheVolume)
{
    beepStreamTrack source;
    source.name.Assign("music.mp3");
    source.reserved1 = 3;
    source.reserved2 = 4;
    source.flag = 5;
    source.loopCount = 0;
    source.volume = 0.5f;
    beepStreamTrack target;
    target.volume = 0.75f;
    // The target is given 0.75 beforehand, a value neither the source (0.5) nor a fresh track
    // (1.0) has, so keeping it can be told apart from copying and from resetting.
    target = source;
    const beepStreamTrack constructed(source);
    for (const beepStreamTrack* copy : {static_cast<const beepStreamTrack*>(&target), &constructed}) {
        EXPECT_STREQ(copy->name.CStr(), "music.mp3");
        EXPECT_EQ(copy->reserved1, 3);
        EXPECT_EQ(copy->reserved2, 4);
        EXPECT_EQ(copy->flag, 5);
        EXPECT_EQ(copy->loopCount, 0);
    }
    EXPECT_EQ(target.volume, 0.75f);
    EXPECT_EQ(constructed.volume, 1.0f);
}

// The arguments are range, shape and ambient distance. The scale is 1/range and the offset is 1 -
// ambient * scale: for 50 and 5 that gives 0.02 and 1 - 5 * 0.02 = 0.9. The shape is stored as
// given.
TEST(SoundRolloff, SetRolloffDerivesScaleAndOffsetFromRangeAndAmbient)
{
    const beepStreamTrack track;
    beepSoundMiles sound(&track, 0, 0, nullptr);
    // The values a new sound starts with equal those for a range of 100, a shape of 0.5 and an
    // ambient distance of 2.5: 1/100 = 0.01 and 1 - 2.5 * 0.01 = 0.975.
    EXPECT_FLOAT_EQ(sound.rolloffScale, 0.01f);
    EXPECT_FLOAT_EQ(sound.rolloffOffset, 0.975f);
    EXPECT_FLOAT_EQ(sound.rolloffShape, 0.5f);
    sound.SetRolloff(50.0f, 0.25f, 5.0f);
    EXPECT_FLOAT_EQ(sound.rolloffScale, 0.02f);
    EXPECT_FLOAT_EQ(sound.rolloffOffset, 0.9f);
    EXPECT_FLOAT_EQ(sound.rolloffShape, 0.25f);
    sound.SetRolloff(0.0f, 0.5f, 0.5f); // no range: scale 1
    EXPECT_FLOAT_EQ(sound.rolloffScale, 1.0f);
    EXPECT_FLOAT_EQ(sound.rolloffOffset, 0.5f);
}

// ================================ The system ================================

using SoundSystemTest = SoundTest;

// Both factories return null until Start has initialised the system, so callers have to check the
// result. A null track is refused even afterwards.
TEST_F(SoundSystemTest, NothingIsMadeBeforeASuccessfulInit)
{
    const beepStreamTrack track = Track(WriteWav("a.wav", Constant(1000, 100)));
    EXPECT_FALSE(system_->IsInitialised());
    EXPECT_EQ(system_->CreateSound(&track, 0, 0), nullptr);
    EXPECT_EQ(system_->CreateStream(), nullptr);
    Start();
    EXPECT_EQ(system_->GetChannelCount(), 24);
    EXPECT_NE(system_->GetDriver(), nullptr);
    EXPECT_EQ(system_->CreateSound(nullptr, 0, 0), nullptr);
    std::unique_ptr<beepSound> sound(system_->CreateSound(&track, 0, 0));
    std::unique_ptr<beepStream> stream(system_->CreateStream());
    EXPECT_NE(sound, nullptr);
    EXPECT_NE(stream, nullptr);
}

// Asks for an SDL driver that does not exist, so Init must report 1 and leave the system as if
// never started: no driver, no channels, and null from both factories.
TEST_F(SoundSystemTest, InitFailsWhenTheOutputCannotBeOpened)
{
    plat::ResetAudioSystem();
    ASSERT_TRUE(plat::SelectAudioBackend(plat::AudioBackend::Sdl));
    const char* before = std::getenv("SDL_AUDIODRIVER");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable. An unset variable is told apart later by the null pointer, not by the
    // text.
    const std::string saved = before ? before : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(system_->Init(nullptr), 1);
    // The environment belongs to the whole process, so the variable is put back, or removed if it
    // was not set, before later tests can open an SDL device.
    if (before)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    EXPECT_FALSE(system_->IsInitialised());
    EXPECT_EQ(system_->GetDriver(), nullptr);
    EXPECT_EQ(system_->GetChannelCount(), 0);
    const beepStreamTrack track = Track(Path("a.wav"));
    EXPECT_EQ(system_->CreateSound(&track, 0, 0), nullptr);
    EXPECT_EQ(system_->CreateStream(), nullptr);
}

// The same asked value goes to both settings, which have different limits: the master volume is
// held to 0..1 and the pitch scale to 0.001..10. The pitch scale thus never reaches zero, and 20
// becomes 1 for one and 10 for the other.
TEST_F(SoundSystemTest, SettingsAreClampedAndReverbIsOnlyKept)
{
    struct Case {
        float asked;
        float master;
        float pitchScale;
    };
    const Case cases[] = {{0.5f, 0.5f, 0.5f}, {-1.0f, 0.0f, 0.001f}, {20.0f, 1.0f, 10.0f}};
    for (const Case& c : cases) {
        system_->SetMasterVolume(c.asked);
        system_->SetPitchScale(c.asked);
        EXPECT_EQ(system_->GetMasterVolume(), c.master) << c.asked;
        EXPECT_EQ(system_->GetPitchScale(), c.pitchScale) << c.asked;
    }
    system_->SetReverb(1, 0.3f, 1.5f);
    // The stored order differs from the argument order: the last argument comes first, then a
    // fixed 0.01, then the middle argument. Switching reverb off clears all three, whatever else
    // is passed.
    EXPECT_EQ(system_->GetReverb()[0], 1.5f);
    EXPECT_EQ(system_->GetReverb()[1], 0.01f);
    EXPECT_EQ(system_->GetReverb()[2], 0.3f);
    system_->SetReverb(0, 0.3f, 1.5f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(system_->GetReverb()[i], 0.0f);
}

// Shutdown unloads the sounds and empties both lists but does not delete the objects. They stay
// valid to call: their status reads stopped, and Play returns 1 instead of touching a channel.
TEST_F(SoundSystemTest, ShutdownUnloadsEverySoundAndForgetsTheStreams)
{
    Start();
    const std::string path = WriteWav("a.wav", Constant(1000, 4410));
    auto first = LoadedSound(path, 1, 0);
    auto second = LoadedSound(path, 0, 0);
    std::unique_ptr<beepStream> stream(system_->CreateStream());
    const beepStreamTrack music = Track(path);
    stream->Play(&music, 1, false);
    EXPECT_TRUE(stream->IsPlaying());
    // Puts one sound on a channel while the second stays idle, so Shutdown meets a playing sound,
    // a loaded but silent one and a running stream together.
    EXPECT_EQ(first->Play(0, &kOrigin, &kOrigin, 1.0f, 1.0f, 1), 0);
    EXPECT_EQ(system_->sounds.GetCount(), 2);
    EXPECT_EQ(system_->streams.GetCount(), 1);

    EXPECT_EQ(system_->Shutdown(), 0);
    EXPECT_FALSE(system_->IsInitialised());
    EXPECT_EQ(system_->sounds.GetCount(), 0);
    EXPECT_EQ(system_->streams.GetCount(), 0);
    EXPECT_EQ(system_->GetChannelCount(), 0);
    for (beepSound* sound : {first.get(), second.get()}) {
        EXPECT_FALSE(static_cast<beepSoundMiles*>(sound)->IsLoaded());
        EXPECT_EQ(sound->GetStatus(), beepSound::kStatusStopped);
        EXPECT_EQ(sound->Play(0, &kOrigin, &kOrigin, 1.0f, 1.0f, 1), 1);
    }
    EXPECT_FALSE(stream->IsPlaying());
    // The objects stay their callers' to delete, even after the system itself is gone.
    beepObjectMiles::ResetInstance();
    first.reset();
    stream.reset();
}

// ================================ Sample files ================================

TEST_F(SoundSystemTest, SoundsOfOneNameInAnyCaseShareOneImage)
{
    Start();
    const std::string path = WriteWav("Engine.wav", Constant(1000, 4410));
    auto first = LoadedSound(path, 1, kSoundCentred | kSoundNoDistance);
    // The file is gone: the second sound can only have the first one's image.
    std::filesystem::remove(path);
    // Flips the case of the whole path, folders included, so the lookup has to ignore case across
    // the full name and not just the last part.
    std::string other = path;
    for (char& c : other)
        c = char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    auto second = LoadedSound(other, 1, kSoundCentred | kSoundNoDistance);
    EXPECT_TRUE(static_cast<beepSoundMiles*>(second.get())->IsLoaded());

    // Unloading the sound that read the file must leave the shared image alive for as long as the
    // second sound uses it. The render below proves the data is still there: 1000, centred, gives
    // 500 on either side.
    first->Unload();
    EXPECT_EQ(second->Play(0, &kOrigin, &kOrigin, 1.0f, 1.0f, 1), 0);
    const Output out = Render(256);
    EXPECT_EQ(out.Left(100), 500);
    EXPECT_EQ(out.Right(100), 500);
}

// A failed Load returns 1 and the object still exists, so Play has to refuse it in both modes. The
// deferred mode matters as well: a channel reserved there would be held by a sound with no data
// when Update runs.
TEST_F(SoundSystemTest, ASoundWhoseFileDidNotLoadTakesNoChannel)
{
    Start();
    const beepStreamTrack track = Track(Path("missing.wav"));
    std::unique_ptr<beepSound> sound(system_->CreateSound(&track, 0, 0));
    EXPECT_EQ(sound->Load(), 1);
    EXPECT_EQ(sound->Play(0, &kOrigin, &kOrigin, 1.0f, 1.0f, 1), 1);
    EXPECT_EQ(sound->Play(0, &kOrigin, &kOrigin, 1.0f, 1.0f, 0), 1);
    for (int i = 0; i < system_->GetChannelCount(); ++i)
        EXPECT_EQ(system_->GetChannel(i)->owner, nullptr) << i;
    system_->Update();
}

// Writes the same samples once as a plain file and once through the enciphering container, then
// compares the rendered output sample by sample. The loader has to recognise the container by
// itself, as both paths go through the same LoadedSound call.
TEST_F(SoundSystemTest, ASoundInAnEncipheredDataFilePlaysLikeALooseOne)
{
    const uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    // The key has to be in the write slot before OpenWrite, which is given only a path.
    ASSERT_TRUE(KovUtility::BlowFishFile::RegisterKey(KovUtility::BlowFishFile::kWriteKeyIndex, key, sizeof key));
    std::vector<int16_t> ramp;
    for (int i = 0; i < 2000; ++i)
        ramp.push_back(int16_t(i * 7 - 7000));
    const std::string loose = WriteWav("loose.wav", ramp);
    const std::string sealed = Path("sealed.wav");
    {
        const std::string bytes = WavBytes(ramp, kOutputRate);
        KovUtility::BlowFishFile container;
        ASSERT_TRUE(container.OpenWrite(sealed.c_str()));
        ASSERT_EQ(container.Write(bytes.data(), int(bytes.size())), int(bytes.size()));
        ASSERT_TRUE(container.Close());
    }
    // Guards the comparison below: if the container had stored its bytes in the clear, both files
    // would load as ordinary WAV data and the test would show nothing.
    ASSERT_EQ(testing_support::ReadWholeFile(sealed).find("RIFF"), std::string::npos);
    Start();
    std::vector<Output> outputs;
    for (const std::string& path : {loose, sealed}) {
        auto sound = LoadedSound(path, 0, kSoundCentred | kSoundNoDistance);
        ASSERT_EQ(sound->Play(0, &kOrigin, &kOrigin, 1.0f, 1.0f, 1), 0);
        // 2100 frames cover the whole 2000-frame sample and some silence after it, so the outputs
        // must also agree on where the sound ends.
        outputs.push_back(Render(2100));
    }
    EXPECT_EQ(outputs[0].samples, outputs[1].samples);
    // The ramp is i * 7 - 7000, which is zero at i = 1000 alone, leaving 1999 audible frames.
    EXPECT_EQ(outputs[1].AudibleFrames(), 2000 - 1); // the ramp crosses zero once
}

// ================================ Channels ================================

TEST_F(SoundSystemTest, ANewSoundTakesTheChannelThatMattersLeastOnlyWhenItMattersMore)
{
    struct Case {
        const char* what;
        int busyPriority;
        float newDistance;
        int newPriority;
        int result;
    };
    const Case cases[] = {
        {"nearer", 0, 5.0f, 0, 0},
        {"farther", 0, 20.0f, 0, 1},
        {"as far: ties keep the old", 0, 10.0f, 0, 1},
        {"farther but more important", 0, 20.0f, 3, 0},
        {"nearer but the others more important", 3, 5.0f, 0, 1},
    };
    Start();
    const std::string path = WriteWav("loop.wav", Constant(1000, 441));
    const Vec3 busyAt(10.0f, 0.0f, 0.0f);
    for (const Case& c : cases) {
        // Declared inside the loop so that the sounds are destroyed, and their channels given up,
        // before the next case fills the pool. Otherwise the next 24 equal sounds would meet a
        // full pool and be refused as ties.
        std::vector<std::unique_ptr<beepSound>> busy;
        for (int i = 0; i < 24; ++i) {
            busy.push_back(LoadedSound(path, 1, 0));
            ASSERT_EQ(busy.back()->Play(c.busyPriority, &busyAt, &kOrigin, 1.0f, 1.0f, 1), 0) << c.what;
        }
        auto late = LoadedSound(path, 1, 0);
        const Vec3 at(c.newDistance, 0.0f, 0.0f);
        EXPECT_EQ(late->Play(c.newPriority, &at, &kOrigin, 1.0f, 1.0f, 1), c.result) << c.what;
        if (c.result == 0) {
            // All the busy sounds matter equally, so the first channel is the one taken. Its
            // former owner must read stopped, while its neighbour plays on.
            EXPECT_EQ(system_->GetChannel(0)->owner, late.get()) << c.what;
            EXPECT_EQ(busy[0]->GetStatus(), beepSound::kStatusStopped) << c.what;
            EXPECT_EQ(busy[1]->GetStatus(), beepSound::kStatusLooped) << c.what;
        } else {
            EXPECT_EQ(late->GetStatus(), beepSound::kStatusStopped) << c.what;
            for (auto& sound : busy)
                EXPECT_EQ(sound->GetStatus(), beepSound::kStatusLooped) << c.what;
        }
    }
}

// A sound that has ended keeps its channel until the next Update or until someone takes it. With a
// single channel and no Update here, a deferred Play from farther away is refused, but one that
// starts now finds the sample over and takes the channel, which also clears the old owner's link
// to it.
TEST_F(SoundSystemTest, AFinishedSoundsChannelIsReusedByASoundThatStartsNow)
{
    Start();
    system_->SetChannelCount(1);
    const std::string path = WriteWav("short.wav", Constant(1000, 100));
    auto once = LoadedSound(path, 0, 0);
    auto next = LoadedSound(path, 0, 0);
    const Vec3 near(1.0f, 0.0f, 0.0f);
    const Vec3 far(50.0f, 0.0f, 0.0f);
    ASSERT_EQ(once->Play(0, &near, &kOrigin, 1.0f, 1.0f, 1), 0);
    Render(200);
    ASSERT_EQ(once->GetStatus(), beepSound::kStatusStopped);
    // Farther away, it could not take a channel from a sound still playing.
    EXPECT_EQ(next->Play(0, &far, &kOrigin, 1.0f, 1.0f, 0), 1);
    EXPECT_EQ(next->Play(0, &far, &kOrigin, 1.0f, 1.0f, 1), 0);
    EXPECT_EQ(system_->GetChannel(0)->owner, next.get());
    EXPECT_EQ(static_cast<beepSoundMiles*>(once.get())->GetChannel(), nullptr);
}

// Changing the count stops what is playing even when the new pool would have room for it: two
// sounds would fit in four channels, yet both lose theirs. Callers have to play them again.
TEST_F(SoundSystemTest, ChangingTheChannelCountStopsTheSoundsOnTheOldChannels)
{
    Start();
    const std::string path = WriteWav("loop.wav", Constant(1000, 441));
    auto a = LoadedSound(path, 1, 0);
    auto b = LoadedSound(path, 1, 0);
    ASSERT_EQ(a->Play(0, &kOrigin, &kOrigin, 1.0f, 1.0f, 1), 0);
    ASSERT_EQ(b->Play(0, &kOrigin, &kOrigin, 1.0f, 1.0f, 1), 0);
    system_->SetChannelCount(4);
    EXPECT_EQ(system_->GetChannelCount(), 4);
    for (beepSound* sound : {a.get(), b.get()}) {
        EXPECT_EQ(sound->GetStatus(), beepSound::kStatusStopped);
        EXPECT_EQ(static_cast<beepSoundMiles*>(sound)->GetChannel(), nullptr);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(system_->GetChannel(i)->owner, nullptr);
    EXPECT_EQ(Render(64).AudibleFrames(), 0);
}

// Play on a sound that is already running is also an update of its volume. When the result is too
// quiet, Play returns 1 and the running loop is stopped and gives up its channel, rather than
// carrying on at its old volume.
TEST_F(SoundSystemTest, ASoundTooQuietToHearIsStoppedAndRefused)
{
    Start();
    const std::string path = WriteWav("loop.wav", Constant(1000, 441));
    struct Case {
        const char* what;
        float volume;
        float master;
        int enabled;
    };
    const Case cases[] = {
        {"1/1024", 1.0f / 1024.0f, 1.0f, 1},
        {"not a number", std::nanf(""), 1.0f, 1},
        {"master volume 0", 1.0f, 0.0f, 1},
        {"disabled", 1.0f, 1.0f, 0},
    };
    for (const Case& c : cases) {
        auto sound = LoadedSound(path, 1, 0);
        // The previous case may have left the master volume at 0 or the system disabled, and the
        // first Play below has to succeed so that there is a running sound to stop.
        system_->SetMasterVolume(1.0f);
        system_->SetEnabled(1);
        ASSERT_EQ(sound->Play(0, &kOrigin, &kOrigin, 1.0f, 1.0f, 1), 0) << c.what;
        system_->SetMasterVolume(c.master);
        system_->SetEnabled(c.enabled);
        EXPECT_EQ(sound->Play(0, &kOrigin, &kOrigin, c.volume, 1.0f, 1), 1) << c.what;
        EXPECT_EQ(sound->GetStatus(), beepSound::kStatusStopped) << c.what;
        EXPECT_EQ(static_cast<beepSoundMiles*>(sound.get())->GetChannel(), nullptr) << c.what;
    }
}

// ================================ What the mixer hears ================================

TEST_F(SoundSystemTest, VolumePanAndDistanceReachTheMixer)
{
    struct Case {
        const char* what;
        int flags;
        Vec3 position;
        float listenerYaw;
        bool rolloff;
        int left;
        int right;
    };
    const float quarter = 1.5707963f;
    const Case cases[] = {
        {"centred", kSoundCentred | kSoundNoDistance, Vec3(10.0f, 0.0f, 0.0f), 0.0f, false, 5000, 5000},
        {"on the right, unattenuated", kSoundNoDistance, Vec3(10.0f, 0.0f, 0.0f), 0.0f, false, 2000, 8000},
        {"on the left, unattenuated", kSoundNoDistance, Vec3(-10.0f, 0.0f, 0.0f), 0.0f, false, 8000, 2000},
        {"turned a quarter: +z is the right", kSoundNoDistance, Vec3(0.0f, 0.0f, 10.0f), quarter, false, 2000, 8000},
        {"ahead, 20 m, custom roll-off", 0, Vec3(0.0f, 0.0f, 20.0f), 0.0f, true, 3669, 3669},
        {"within the ambient distance", 0, Vec3(0.0f, 0.0f, 2.0f), 0.0f, false, 5000, 5000},
        {"at the listener", 0, Vec3(0.0f, 0.0f, 0.0f), 0.0f, false, 5000, 5000},
    };
    Start();
    const std::string path = WriteWav("tone.wav", Constant(10000, 4410));
    for (const Case& c : cases) {
        // The second component is the yaw in radians. The listener is set before Play because the
        // sound starts at once and nothing calls Update before the render.
        const Vec3 orientation(0.0f, c.listenerYaw, 0.0f);
        system_->SetListener(&kOrigin, &orientation);
        auto sound = LoadedSound(path, 1, c.flags);
        if (c.rolloff)
            sound->SetRolloff(100.0f, 0.5f, 2.5f);
        ASSERT_EQ(sound->Play(0, &c.position, &kOrigin, 1.0f, 1.0f, 1), 0) << c.what;
        const Output out = Render(64);
        EXPECT_NEAR(out.Left(32), c.left, 1) << c.what;
        EXPECT_NEAR(out.Right(32), c.right, 1) << c.what;
    }
}

// Two kinds of bad input are passed together: a position that is not a number silences the sound,
// though Play still returns 0, and a pitch that is not a number is replaced by 1.
TEST_F(SoundSystemTest, NonFiniteInputsNeverReachTheMixerAsNumbers)
{
    Start();
    auto sound = LoadedSound(WriteWav("tone.wav", Constant(10000, 4410)), 1, 0);
    const float nan = std::nanf("");
    const Vec3 nowhere(nan, 0.0f, 0.0f);
    // A position that is no number plays nothing rather than noise.
    ASSERT_EQ(sound->Play(0, &nowhere, &kOrigin, 1.0f, nan, 1), 0);
    const Output out = Render(64);
    EXPECT_EQ(out.AudibleFrames(), 0);
    EXPECT_EQ(static_cast<beepSoundMiles*>(sound.get())->pitch, 1.0f);
}

// ================================ Timing ================================

TEST_F(SoundSystemTest, AHalfRateSampleLastsTwiceItsFramesAndSlowMotionDoublesThat)
{
    constexpr int kFrames = 1000;
    Start();
    const std::string path = WriteWav("half.wav", Constant(10000, kFrames), 22050);
    auto sound = LoadedSound(path, 0, kSoundCentred | kSoundNoDistance);
    EXPECT_EQ(static_cast<beepSoundMiles*>(sound.get())->nativeRate, 22050.0f);
    for (float scale : {1.0f, 0.5f}) {
        system_->SetPitchScale(scale);
        ASSERT_EQ(sound->Play(0, &kOrigin, &kOrigin, 1.0f, 1.0f, 1), 0);
        EXPECT_EQ(sound->GetStatus(), beepSound::kStatusOnce);
        // 8000 frames leave room for the longer case of 4000, so the sample has ended in both when
        // the status is read.
        const Output out = Render(int(8 * kFrames));
        EXPECT_NEAR(out.AudibleFrames(), int(2 * kFrames / scale), 2) << scale;
        // Over: the status says so at once, and the next update frees the channel.
        EXPECT_EQ(sound->GetStatus(), beepSound::kStatusStopped);
        EXPECT_NE(static_cast<beepSoundMiles*>(sound.get())->GetChannel(), nullptr);
        // Needed for the next pass too, which starts from a sound that holds no channel.
        system_->Update();
        EXPECT_EQ(static_cast<beepSoundMiles*>(sound.get())->GetChannel(), nullptr);
    }
}

TEST_F(SoundSystemTest, ALoopedSamplePlaysUntilStopped)
{
    Start();
    auto sound = LoadedSound(WriteWav("loop.wav", Constant(10000, 300)), 1, kSoundCentred | kSoundNoDistance);
    ASSERT_EQ(sound->Play(0, &kOrigin, &kOrigin, 1.0f, 1.0f, 1), 0);
    for (int i = 0; i < 3; ++i) {
        // The loop is 300 frames long, so 1000 frames cross its seam several times. A count of
        // exactly 1000 means that no silent frame appears where the end meets the start.
        EXPECT_EQ(Render(1000).AudibleFrames(), 1000);
        system_->Update();
        EXPECT_EQ(sound->GetStatus(), beepSound::kStatusLooped);
    }
    sound->Stop();
    EXPECT_EQ(Render(100).AudibleFrames(), 0);
}

// With 0 as its last argument, Play reserves a channel but starts nothing, so the status stays
// stopped and the output silent. Update then starts both sounds together. Code that asks for the
// status in between cannot tell a waiting sound from an idle one.
TEST_F(SoundSystemTest, APlayThatDoesNotStartNowHoldsAChannelButWaitsForTheNextUpdate)
{
    Start();
    const std::string path = WriteWav("bleep.wav", Constant(10000, 4410));
    auto bleep = LoadedSound(path, 0, kSoundCentred | kSoundNoDistance);
    auto report = LoadedSound(path, 0, kSoundCentred | kSoundNoDistance);
    // Both requests of one frame find nothing else playing.
    EXPECT_EQ(bleep->GetStatus(), beepSound::kStatusStopped);
    ASSERT_EQ(bleep->Play(0, &kOrigin, &kOrigin, 1.0f, 1.0f, 0), 0);
    EXPECT_NE(static_cast<beepSoundMiles*>(bleep.get())->GetChannel(), nullptr);
    EXPECT_EQ(bleep->GetStatus(), beepSound::kStatusStopped);
    ASSERT_EQ(report->Play(0, &kOrigin, &kOrigin, 1.0f, 1.0f, 0), 0);
    EXPECT_EQ(Render(64).AudibleFrames(), 0);
    system_->Update();
    EXPECT_EQ(bleep->GetStatus(), beepSound::kStatusOnce);
    EXPECT_EQ(report->GetStatus(), beepSound::kStatusOnce);
    // Two sounds, each at half on either side.
    EXPECT_EQ(Render(64).Left(10), 10000);
}

// Update frees the channels of sounds that have ended, so it must not mistake a paused sound for
// one of those. The one-shot has played just 100 of its 4410 frames when it is paused and has to
// carry on after ResumeAll.
TEST_F(SoundSystemTest, PausedSoundsKeepTheirChannelsThroughUpdates)
{
    Start();
    const std::string path = WriteWav("tone.wav", Constant(10000, 4410));
    auto once = LoadedSound(path, 0, kSoundCentred | kSoundNoDistance);
    auto looped = LoadedSound(path, 1, kSoundCentred | kSoundNoDistance);
    ASSERT_EQ(once->Play(0, &kOrigin, &kOrigin, 1.0f, 1.0f, 1), 0);
    ASSERT_EQ(looped->Play(0, &kOrigin, &kOrigin, 1.0f, 1.0f, 1), 0);
    Render(100);
    system_->PauseAll();
    system_->Update();
    EXPECT_EQ(Render(100).AudibleFrames(), 0);
    system_->ResumeAll();
    EXPECT_EQ(once->GetStatus(), beepSound::kStatusOnce);
    EXPECT_EQ(looped->GetStatus(), beepSound::kStatusLooped);
    // Two sounds, each at half on either side.
    EXPECT_EQ(Render(100).Left(50), 10000);
}

// ================================ Random starts and Doppler ================================

TEST_F(SoundSystemTest, ARandomStartBeginsAtTheNextRandomFractionOfTheData)
{
    constexpr int kFrames = 1000;
    std::vector<int16_t> ramp;
    for (int i = 0; i < kFrames; ++i)
        ramp.push_back(int16_t(2 * (i + 1)));
    Start();
    auto sound = LoadedSound(WriteWav("ramp.wav", ramp), 1, kSoundCentred | kSoundNoDistance | kSoundRandomStart);
    // A copy of the global generator that is moved in step with it, so the test can foresee the
    // number Play will draw without using it up.
    RandomSource expected = gRandomSource;
    for (int i = 0; i < 5; ++i)
        gRandomSource.NextUniform(); // somewhere inside the table
    for (int i = 0; i < 5; ++i)
        expected.NextUniform();
    const float r = expected.NextUniform();
    // A draw of zero would start at the first frame, and a random start would look the same as an
    // ordinary one.
    ASSERT_GT(r, 0.0f);
    // The volume of 2 is held to 1: the expected value below is half the sample, where a doubled
    // gain would give the whole of it.
    ASSERT_EQ(sound->Play(0, &kOrigin, &kOrigin, 2.0f, 1.0f, 1), 0);
    // The cursor moved by exactly one.
    EXPECT_EQ(gRandomSource.NextUniform(), expected.NextUniform());
    // The start is worked out in bytes, two per mono sample, and the division by 2 gives the
    // frame. With r = 0.25 it is byte 500, frame 250, whose sample 502 is halved to 251.
    const int startByte = int(r * float(kFrames * 2));
    const Output out = Render(1);
    EXPECT_EQ(out.Left(0), startByte / 2 + 1); // the centre halves each side
}

// The factor is (330 + listener speed towards the sound) / (330 - sound speed towards the
// listener). At 33 m/s of approach it is 330/297, about 1.11. When both parts are zero the pitch
// falls back to 1, and 330/0.1 = 3300 is cut to 64.
TEST_F(SoundSystemTest, ALoopedSoundAlreadyPlayingIsShiftedByItsApproach)
{
    struct Case {
        const char* what;
        Vec3 soundVelocity;
        Vec3 listenerVelocity;
        int flags;
        float pitch;
    };
    const Case cases[] = {
        {"approaching at 33 m/s", Vec3(-33.0f, 0.0f, 0.0f), Vec3(), 0, 330.0f / 297.0f},
        {"receding at 33 m/s", Vec3(33.0f, 0.0f, 0.0f), Vec3(), 0, 330.0f / 363.0f},
        {"no Doppler wanted", Vec3(-33.0f, 0.0f, 0.0f), Vec3(), kSoundNoDoppler, 1.0f},
        {"both at the speed of sound: 0/0", Vec3(-330.0f, 0.0f, 0.0f), Vec3(-330.0f, 0.0f, 0.0f), 0, 1.0f},
        {"faster than sound: clamped", Vec3(-329.9f, 0.0f, 0.0f), Vec3(), 0, 64.0f},
    };
    Start();
    const std::string path = WriteWav("engine.wav", Constant(10000, 4410), 22050);
    // Off the origin on purpose: the shift needs a direction between sound and listener, and along
    // x the whole of each velocity counts.
    const Vec3 at(10.0f, 0.0f, 0.0f);
    const Vec3 facing;
    for (const Case& c : cases) {
        system_->SetListener(&kOrigin, &facing, &c.listenerVelocity);
        auto sound = LoadedSound(path, 1, c.flags);
        auto* miles = static_cast<beepSoundMiles*>(sound.get());
        ASSERT_EQ(sound->Play(0, &at, &c.soundVelocity, 1.0f, 1.0f, 1), 0) << c.what;
        EXPECT_EQ(miles->pitch, 1.0f) << c.what << ": no shift at the first start";
        system_->Update();
        EXPECT_FLOAT_EQ(miles->pitch, c.pitch) << c.what;
    }
}

TEST_F(SoundSystemTest, TheDopplerPitchChangesThePlaybackRate)
{
    Start();
    // A falling ramp: how far it has fallen after a number of frames tells the rate.
    std::vector<int16_t> ramp;
    // The values run from 30000 down to 10001, which fits in 16 bits without wrapping, and the
    // short render stays far from the loop's seam.
    for (int i = 0; i < 20000; ++i)
        ramp.push_back(int16_t(30000 - i));
    auto sound = LoadedSound(WriteWav("ramp.wav", ramp), 1, 0);
    const Vec3 facing;
    system_->SetListener(&kOrigin, &facing);
    const Vec3 at(1.0f, 0.0f, 0.0f);
    const Vec3 approaching(-165.0f, 0.0f, 0.0f); // factor 330/165 = 2
    ASSERT_EQ(sound->Play(0, &at, &approaching, 1.0f, 1.0f, 1), 0);
    // The first start is unshifted, so without this Update the ramp would be read at normal speed
    // and fall by 100 instead of 200.
    system_->Update();
    // 101 frames give 100 steps between the first and the last. At twice the rate the ramp falls
    // 200, which reaches the right side as 160 and is divided by 0.8 again below.
    const Output out = Render(101);
    // The right side carries 0.8 of the value at distance 1 inside the ambient range.
    const float fallen = float(out.Right(0) - out.Right(100)) / 0.8f;
    EXPECT_NEAR(fallen, 200.0f, 2.0f);
}

} // namespace
} // namespace sound_test
