#include "App/Source/Sound/sound.h"

#include "Framework/Trace.h"

namespace tarn {

namespace {
bool gSoundPaused = false;
// No music streams without an audio back end; what was asked of the music is kept.
struct MusicState {
    bool playing = false;
    int menuTrack = 0;
    float fadeInTime = 0.0f;
    int updates = 0;
};
MusicState gMusic;
beepSoundSystem::beepObject* gSoundSystem = nullptr;
bool gMenuMode = false;
// Interface sounds and the pit horn wait for the sound manager's voices; what was asked
// is kept.
Sound::InterfaceSoundRequest gLastInterfaceSound;
int gInterfaceSoundCount = 0;
struct AmbientState {
    int pitHorns = 0;
    float lastPitHornTime = 0.0f;
};
AmbientState gAmbient;
} // namespace

int Sound::Enter()
{
    TRACE(2, "Entered Sound::Enter()");
    return 0;
}

void Sound::Setup() { TRACE(2, "Entered Sound::Setup()"); }
void Sound::Init() { TRACE(2, "Entered Sound::Init()"); }
void Sound::Restart() { TRACE(2, "Entered Sound::Restart()"); }
void Sound::Post() { TRACE(2, "Entered Sound::Post()"); }
void Sound::Exit() { TRACE(2, "Entered Sound::Exit()"); }
void Sound::RunFrame() {}
void Sound::PauseAll() { gSoundPaused = true; }
void Sound::ResumeAll() { gSoundPaused = false; }
bool Sound::IsPaused() { return gSoundPaused; }
void Sound::FadeOutMusic(float) {}
void Sound::StartMusic() { gMusic.playing = true; }
void Sound::FadeInMusic(float seconds) { gMusic.fadeInTime = seconds; }
void Sound::StopMusic() { gMusic.playing = false; }
void Sound::PlayMenuMusic(int track)
{
    gMusic.menuTrack = track;
    gMusic.playing = true;
}
int Sound::GetMenuMusicTrack() { return gMusic.menuTrack; }
// The streams and samples come with the sound manager's voices; nothing plays before.
void Sound::StopSharedStream() {}
void Sound::StopAll() { gMusic.playing = false; }
void Sound::SetMenuMode(bool menu) { gMenuMode = menu; }
bool Sound::IsMenuMode() { return gMenuMode; }
void Sound::UpdateMusic(int) { ++gMusic.updates; }
bool Sound::IsMusicPlaying() { return gMusic.playing; }
float Sound::GetMusicFadeInTime() { return gMusic.fadeInTime; }
int Sound::GetMusicUpdateCount() { return gMusic.updates; }
beepSoundSystem::beepObject* Sound::GetSystem() { return gSoundSystem; }
void Sound::SetSystem(beepSoundSystem::beepObject* system) { gSoundSystem = system; }
void Sound::Reset()
{
    gSoundPaused = false;
    gSoundSystem = nullptr;
    gMenuMode = false;
    gMusic = MusicState{};
    gLastInterfaceSound = InterfaceSoundRequest{};
    gInterfaceSoundCount = 0;
    PitRadio::Reset();
    AmbientSounds::Reset();
}

void Sound::PlayInterfaceSound(int sound, float volume)
{
    gLastInterfaceSound = InterfaceSoundRequest{sound, volume};
    ++gInterfaceSoundCount;
}
Sound::InterfaceSoundRequest Sound::GetLastInterfaceSound() { return gLastInterfaceSound; }
int Sound::GetInterfaceSoundCount() { return gInterfaceSoundCount; }

void AmbientSounds::TriggerPitHorn() { ++gAmbient.pitHorns; }
int AmbientSounds::GetPitHornCount() { return gAmbient.pitHorns; }
float AmbientSounds::GetLastPitHornTime() { return gAmbient.lastPitHornTime; }
void AmbientSounds::SetLastPitHornTime(float time) { gAmbient.lastPitHornTime = time; }
void AmbientSounds::Reset() { gAmbient = AmbientState{}; }

namespace {
int gRadioPlayCounts[PitRadio::kMessageCount] = {};
int gScheduleResets = 0;
}

void PitRadio::PlayMessage(int message)
{
    if (message >= 0 && message < kMessageCount)
        ++gRadioPlayCounts[message];
}
void PitRadio::SchedulePunctureReport(int, float) {}
namespace {
int gSuspensionCalls = 0;
} // namespace
void PitRadio::ScheduleSuspensionDamage() { ++gSuspensionCalls; }
int PitRadio::GetSuspensionCallCount() { return gSuspensionCalls; }
int PitRadio::GetPlayCount(int message)
{
    return message >= 0 && message < kMessageCount ? gRadioPlayCounts[message] : 0;
}
void PitRadio::ResetSchedule() { ++gScheduleResets; }
int PitRadio::GetScheduleResetCount() { return gScheduleResets; }
namespace {
bool gEngineOverheating = false;
bool gLowFuel = false;
} // namespace
void PitRadio::SetEngineOverheating(bool on) { gEngineOverheating = on; }
bool PitRadio::IsEngineOverheating() { return gEngineOverheating; }
void PitRadio::SetLowFuel(bool on) { gLowFuel = on; }
bool PitRadio::IsLowFuel() { return gLowFuel; }
void PitRadio::Reset()
{
    gScheduleResets = 0;
    gSuspensionCalls = 0;
    gEngineOverheating = false;
    gLowFuel = false;
    for (int& count : gRadioPlayCounts)
        count = 0;
}

void VehicleSoundSet::SetPose(const float position[3], const float orientation[3][3], const float velocity[3],
                              float engineSpeed, float throttle)
{
    for (int i = 0; i < 3; ++i) {
        posePosition[i] = position[i];
        poseVelocity[i] = velocity[i];
        for (int j = 0; j < 3; ++j)
            poseOrientation[i][j] = orientation[i][j];
    }
    poseEngineSpeed = engineSpeed;
    poseThrottle = throttle;
}

void VehicleSoundSet::PlayStarter() { ++starterCount; }
void VehicleSoundSet::PlayShiftUp() { ++shiftUpCount; }
void VehicleSoundSet::PlayShiftDown() { ++shiftDownCount; }
void VehicleSoundSet::PlayLimiterCut(float) { ++limiterCutCount; }
void VehicleSoundSet::PlaySample(int32_t channel, int32_t mode, float volume, float pitch)
{
    lastSample = SampleRequest{channel, mode, volume, pitch};
    ++sampleCount;
}

void VehicleSoundSet::PlaySampleAt(int channel, int mode, float volume, float pitch, const float position[3])
{
    lastSampleAt.sample = SampleRequest{channel, mode, volume, pitch};
    for (int i = 0; i < 3; ++i)
        lastSampleAt.position[i] = position[i];
    ++sampleAtCount;
}

} // namespace tarn
