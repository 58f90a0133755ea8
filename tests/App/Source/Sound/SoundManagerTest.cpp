// The sound manager: its phases, the game without a sound driver, and the per-frame rule
// that decides which sounds run at the race, at the monitor, paused, in a replay and on
// a server.
#include <cstdlib>
#include <string>

#include "App/Source/Sound/SoundManagerFixture.h"

namespace sound_manager_test {
namespace {

using namespace tarn;

// Marks a car's sound set so that a frame shows what it did to it: an update plays the
// transmission, whose speed the car then sets afresh, and a silence forgets the horn.
void Mark(VehicleSoundSet& sounds)
{
    // Not zero, so that Updated can tell the 0 an update leaves from a value nobody touched.
    sounds.transmissionSpeed = 1.0f;
    sounds.PlaySample(VehicleSoundSet::kChannelHorn, 1, 1.0f, 1.0f);
}
bool Updated(const VehicleSoundSet& sounds) { return sounds.transmissionSpeed == 0.0f; }
bool Silenced(const VehicleSoundSet& sounds)
{
    // An updated set never counts as silenced. When both answers are false the frame left the set
    // alone, a third outcome the tests rely on.
    return !Updated(sounds) && !sounds.requests[VehicleSoundSet::kChannelHorn].pending;
}

TEST_F(SoundManagerTest, WithoutASoundDriverTheGameRunsSilently)
{
    plat::ResetAudioSystem();
    ASSERT_TRUE(plat::SelectAudioBackend(plat::AudioBackend::Sdl));
    const char* before = std::getenv("SDL_AUDIODRIVER");
    // Copied because setenv may invalidate the text getenv pointed to.
    const std::string saved = before ? before : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // The result is kept and checked only after the environment is restored, so a failure here
    // cannot leave the false driver name to later tests.
    const int entered = Sound::Enter();
    // Only the pointer's being null is tested, not its text: a variable that was unset is removed
    // again rather than left set to empty.
    if (before)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    // A missing driver is no error to the caller: Enter reports success and simply leaves no
    // system and no streams.
    EXPECT_EQ(entered, 0);
    EXPECT_EQ(Sound::GetSystem(), nullptr);
    EXPECT_EQ(Sound::GetSharedStream(), nullptr);

    // The file of message 12 exists, so the null message further down comes from the missing
    // system and not from a missing sound.
    WriteSound("PIT/pit_in_this_lap_pTc.wav");
    // These calls have no result to check; getting through them without a system or a stream is
    // the test.
    Sound::Update();
    Sound::StartMusic();
    Sound::FadeInMusic(1.0f);
    Sound::UpdateMusic(0.1f);
    Sound::PlayInterfaceSound(0, 1.0f);
    Sound::PlayDrivingSchoolVoice(2, 1.0f);
    Sound::PlayMenuMusic(1);
    Sound::PlayCornerComment(1);
    Sound::PauseAll();
    PitRadio::PlayMessage(12);
    EXPECT_FALSE(Sound::IsMusicPlaying());
    EXPECT_EQ(Sound::GetMusicStream(), nullptr);
    EXPECT_EQ(Sound::GetInterfaceStream(), nullptr);
    EXPECT_EQ(Sound::GetDrivingSchoolStream(), nullptr);
    EXPECT_EQ(PitRadio::GetMessage(12), nullptr);
    // Exit has to cope with a system that was never made, too.
    Sound::Exit();
}

TEST_F(SoundManagerTest, PhasesTraceTheirEntryAndEnterStartsTheSystemFromTheSettings)
{
    Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
    // Set before Enter, which reads the settings as it starts the system; the channel count and
    // the master volume below must match them.
    gPlayerFile[pf::MaximumEffects].Set(12);
    gPlayerFile[pf::MasterVolume].Set(0.75f);
    WriteSound("PIT/bleep.wav");
    Enter();
    // Kept in a local because GetSystem() gives null after Exit, while the last expectation on it
    // still asks this object whether it is initialised.
    auto* system = static_cast<beepObjectMiles*>(Sound::GetSystem());
    EXPECT_TRUE(system->IsInitialised());
    EXPECT_EQ(system->GetQuality(), 2);
    EXPECT_EQ(system->GetChannelCount(), 12);
    EXPECT_FLOAT_EQ(system->GetMasterVolume(), 0.75f);
    EXPECT_NE(Sound::GetSharedStream(), nullptr);
    EXPECT_NE(PitRadio::GetMessage(22), nullptr);

    Sound::Setup();
    Sound::Init();
    Sound::Restart();
    Sound::Post();
    // Turns the music on so that Exit has something to turn off; otherwise the IsMusicOn() check
    // would hold without Exit doing anything.
    Sound::StartMusic();
    Sound::Exit();
    EXPECT_FALSE(Sound::IsMusicOn());
    EXPECT_EQ(Sound::GetSystem(), nullptr);
    EXPECT_EQ(Sound::GetMusicStream(), nullptr);
    EXPECT_EQ(Sound::GetSharedStream(), nullptr);
    EXPECT_EQ(PitRadio::GetMessage(22), nullptr);
    EXPECT_FALSE(system->IsInitialised());

    const std::string trace = ReadTrace();
    size_t at = 0;
    for (const char* line : {"Entered Sound::Enter()", "Entered Sound::Setup()", "Entered Sound::Init()",
                             "Entered Sound::Restart()", "Entered Sound::Post()", "Entered Sound::Exit()"}) {
        // Each search starts where the previous line was found, so a phase traced too early counts
        // as missing. After a miss the position stays, and the remaining lines are still checked.
        const size_t found = trace.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line;
        at = found == std::string::npos ? at : found;
    }
}

// What one frame ran, by what it leaves behind: the cars' sound sets, the engine option
// that marks the sound system's service, the music and the pit-lane ambience.
TEST_F(SoundManagerTest, EachFrameRunsWhatTheSituationAllows)
{
    WriteSound("Ambient/podium.wav");
    testing_support::WriteToneWav(std::filesystem::path(gConfig.GetUserPath(5)) / "song.wav", 44100);
    Enter();
    gGame.SetSessionType(kSessionEventResults); // the pit-lane rule then plays the podium
    Slot& car = gDynMan.GetSlot(3);
    car.SetSoundActive(true);
    // The control: its sound flag is never set. It must not be updated in any row, yet it is
    // silenced along with the others whenever the cars are off.
    Slot& idle = gDynMan.GetSlot(4);

    // The first six values after the name set up the situation; cars, music and pitLane are what
    // the frame must then have run.
    struct Case {
        const char* what;
        bool paused, atMonitor, realtimeInMonitor, liveView, playback;
        int32_t replayMode;
        bool cars, music, pitLane;
    };
    // At the monitor either the realtime setting or the live view lets the cars sound, but a pause
    // overrides the setting. The live view also drops the pit-lane ambience. Music runs in just
    // two rows, racing and a held replay.
    const Case cases[] = {
        {"racing", false, false, true, false, false, 0, true, true, false},
        {"paused", true, false, true, false, false, 0, false, false, false},
        {"paused at the monitor", true, true, true, false, false, 0, false, false, true},
        {"monitor without realtime", false, true, false, false, false, 0, false, false, true},
        {"monitor with realtime", false, true, true, false, false, 0, true, false, true},
        {"monitor showing the live race", false, true, false, true, false, 0, true, false, false},
        {"replay playing", false, false, true, false, true, 6, true, false, false},
        {"replay held", false, false, true, false, true, ReplayManager::kModePaused, false, true, false},
    };
    for (const Case& c : cases) {
        gGame.SetPaused(c.paused);
        Options::SetMonitorOpen(c.atMonitor);
        gPlayerFile[pf::RealtimeInMonitor].Set(c.realtimeInMonitor);
        Sound::SetMonitorLiveView(c.liveView);
        ReplayManager::SetState(c.playback ? ReplayManager::kStatePlayback : ReplayManager::kStateOff);
        ReplayManager::SetMode(c.replayMode);
        // StartMusic only turns the music on; a music update has to start the stream. Stopping
        // first therefore makes IsMusicPlaying() below tell what this frame did, not what an
        // earlier row left playing.
        Sound::StopMusic();
        Sound::StartMusic();
        // The podium sound loops, so without this stop it would carry over from one row into the
        // next.
        Sound::StopSharedStream();
        // Cleared so that the bit found after the frame was set by this frame.
        cubeEngine::SetRenderOption(0x20, false);
        Mark(car.GetVehicle().GetSounds());
        Mark(idle.GetVehicle().GetSounds());

        Sound::Update();

        const VehicleSoundSet& after = car.GetVehicle().GetSounds();
        EXPECT_EQ(Updated(after), c.cars) << c.what;
        EXPECT_EQ(Silenced(after), !c.cars) << c.what;
        EXPECT_FALSE(Updated(idle.GetVehicle().GetSounds())) << c.what; // its flag is clear
        EXPECT_EQ(Silenced(idle.GetVehicle().GetSounds()), !c.cars) << c.what;
        EXPECT_EQ((cubeEngine::GetRenderGroups() & 0x20u) != 0, c.cars) << c.what;
        EXPECT_EQ(Sound::IsMusicPlaying(), c.music) << c.what;
        // An idle stream reads as an empty name, so rows without ambience also prove that nothing
        // else took the shared stream.
        EXPECT_EQ(Playing(Sound::GetSharedStream()), c.pitLane ? SoundName("Ambient\\podium.wav") : "") << c.what;
    }
}

TEST_F(SoundManagerTest, TheWalkthroughPlaysThePitLaneAndAServerNodeNothingAtAll)
{
    WriteSound("Ambient/announcer_1.wav");
    Enter();
    gGame.SetSessionType(kSessionRace1);
    gGame.SetRacePhase(kPhaseWalkthrough);
    Slot& car = gDynMan.GetSlot(0);
    car.SetSoundActive(true);

    NetComm::SetMode(kNetDedicatedHost);
    // Marked once for both halves: the server frame must leave the mark in place, so the second
    // frame can be judged by the same one.
    Mark(car.GetVehicle().GetSounds());
    Sound::Update();
    EXPECT_FALSE(Updated(car.GetVehicle().GetSounds()));
    EXPECT_EQ(Playing(Sound::GetSharedStream()), "");

    // Only the network mode changes here. The same car and the same walkthrough now sound, which
    // shows that the server mode alone had kept them silent.
    NetComm::SetMode(kNetOff);
    Sound::Update();
    EXPECT_TRUE(Updated(car.GetVehicle().GetSounds()));
    EXPECT_EQ(Playing(Sound::GetSharedStream()), SoundName("Ambient\\announcer_1.wav"));
    // A loop count of 0 repeats without end, against 1 for a single pass.
    EXPECT_EQ(LoopCount(Sound::GetSharedStream()), 0);
    EXPECT_FLOAT_EQ(Sound::GetSharedStream()->volume, 0.375f); // 0.75 x 0.5 x 1
}

} // namespace
} // namespace sound_manager_test
