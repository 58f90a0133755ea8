// The sound manager: its life cycle, the operations on the whole output and the rule
// that decides each frame which sounds run. Music and the other streams are in
// sound_music.cpp.
#include "App/Source/Sound/sound.h"

#include <memory>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/beepMiles.h"
#include "App/Source/Sound/sound_local.h"
#include "App/Source/Sound/sound_state.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Engine/cubeEngine.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

using namespace sound_local;

namespace {
// The engine option the manager raises while sound runs.
constexpr uint32_t kSoundRenderOption = 0x20;
} // namespace

// The one state that all of Sound's methods share. It is built on the first call and lives until
// the program ends, so a reference taken from it stays valid. Reset replaces its contents, not the
// object.
SoundState& SoundGlobals()
{
    static SoundState state;
    return state;
}

// ================================ Life cycle ================================

int Sound::Enter()
{
    TRACE(2, "Entered Sound::Enter()");
    SoundState& g = SoundGlobals();
    // Lets go of whatever an earlier Enter left, so calling Enter again starts without streams and
    // with the old system shut down.
    ReleaseStreams();
    g.system = beepSoundSystem::beepObjectMiles::Instance();
    if (g.system)
        CreateSystem();
    BuildMusicList();
    // The system is tested a second time because CreateSystem sets it to null when it fails to
    // start.
    if (g.system && !g.shared)
        g.shared.reset(g.system->CreateStream());
    if (g.music)
        g.music->SetVolume(MasterVolume() * MusicVolume());
    // Comes after the system is up, since the radio loads its sounds at this point. Its result is
    // ignored: a silent radio does not stop the game.
    PitRadio::Enter();
    return 0;
}

// Needs g.system to be set, as it is used here without a test; Enter checks it first. Volume and
// channel count are applied only once Init has returned 0.
void Sound::CreateSystem()
{
    SoundState& g = SoundGlobals();
    g.system->SetQuality(2);
    if (g.system->Init(gOSMan.GetFrameWindow()) != 0) {
        // Without an output the game runs silently.
        g.system = nullptr;
        return;
    }
    g.system->SetMasterVolume(MasterVolume());
    g.system->SetChannelCount(gPlayerFile[pf::MaximumEffects].Get());
}

void Sound::Setup() { TRACE(2, "Entered Sound::Setup()"); }

void Sound::Init()
{
    TRACE(2, "Entered Sound::Init()");
    AmbientSounds::Setup();
    PitRadio::Init();
}

void Sound::Restart()
{
    TRACE(2, "Entered Sound::Restart()");
    AmbientSounds::SetLevelTimer(0.0f);
    PitRadio::Restart();
    StopSharedStream();
}

void Sound::Post()
{
    TRACE(2, "Entered Sound::Post()");
    AmbientSounds::Release();
    StopSharedStream();
}

// The radio lets go of its sounds while the system still exists. StopMusic is needed besides
// ReleaseStreams because it also clears musicOn, which ReleaseStreams leaves alone.
void Sound::Exit()
{
    TRACE(2, "Entered Sound::Exit()");
    PitRadio::Exit();
    StopMusic();
    ReleaseStreams();
}

// Streams are deleted before the system that created them shuts down. The system itself is not
// deleted, only its pointer dropped. With nothing held, a repeated call does nothing.
void Sound::ReleaseStreams()
{
    SoundState& g = SoundGlobals();
    g.music.reset();
    g.shared.reset();
    g.interface.reset();
    g.drivingSchool.reset();
    if (g.system)
        g.system->Shutdown();
    g.system = nullptr;
}

// ================================ The frame ================================

void Sound::Update()
{
    // A race that shows nothing (a node that only serves the session, a race run for its
    // results) plays nothing either.
    if (gGame.ShowsNothing())
        return;
    SoundState& g = SoundGlobals();
    const bool playback = ReplayManager::IsPlaybackState();
    // A paused replay counts as playback but not as replaying, so active below becomes false and
    // the cars are silenced.
    const bool replaying = playback && ReplayManager::GetMode() != ReplayManager::kModePaused;
    const bool atMonitor = AtMonitor();
    // Away from the monitor this is always true; at the monitor it takes either the player's
    // option or the live view.
    const bool live = !atMonitor || gPlayerFile[pf::RealtimeInMonitor].Get() || g.monitorLiveView;
    const bool paused = gGame.IsPaused();
    // A running replay is active even when the game is paused or the monitor is up. Without
    // playback, a paused game gives false, and so does the monitor with both its option and its
    // live view off.
    const bool active = replaying || (!playback && !paused && live);

    if (active) {
        for (int i = 0; i < Slot::kSlotCount; ++i) {
            Slot& slot = gDynMan.GetSlot(i);
            if (slot.IsSoundActive())
                slot.GetVehicle().GetSounds().Update();
        }
        if (g.system)
            g.system->Update();
        cubeEngine::SetRenderOption(kSoundRenderOption, true);
        AmbientSounds::Update();
    } else {
        // Covers every slot, without the IsSoundActive test, so a car that has just become
        // inactive is silenced too.
        for (int i = 0; i < Slot::kSlotCount; ++i)
            gDynMan.GetSlot(i).GetVehicle().GetSounds().Silence();
    }

    // Not the same test as active: at the monitor with the realtime option on, the cars are heard,
    // yet the radio and the music fades stand still.
    if (!replaying && !paused && !atMonitor) {
        PitRadio::Update();
        UpdateMusic(-1.0f);
    }

    // The pit lane is heard at the monitor's pages and during the walkthrough.
    if ((!g.monitorLiveView && !replaying && atMonitor) || gGame.GetRacePhase() == kPhaseWalkthrough)
        PlayPitSounds();
    else
        StopSharedStream();
}

// ================================ The whole output ================================

void Sound::PauseAll()
{
    if (beepSoundSystem::beepObject* system = GetSystem())
        system->PauseAll();
}

void Sound::ResumeAll()
{
    if (beepSoundSystem::beepObject* system = GetSystem())
        system->ResumeAll();
}

void Sound::StopAll()
{
    if (beepSoundSystem::beepObject* system = GetSystem())
        system->StopAll();
}

void Sound::SetServiceMode(int mode)
{
    if (beepSoundSystem::beepObject* system = GetSystem())
        system->SetServiceMode(mode == 1 ? 1 : 0);
}

void Sound::SetPitchScale(float scale)
{
    if (beepSoundSystem::beepObject* system = GetSystem())
        system->SetPitchScale(scale);
}

void Sound::ResetReverb()
{
    if (beepSoundSystem::beepObject* system = GetSystem())
        system->SetReverb(0, 0.0f, 0.0f);
}

bool Sound::IsMusicPlaying()
{
    const SoundState& g = SoundGlobals();
    return g.music && g.music->IsPlaying();
}

void Sound::PauseMusic()
{
    if (IsMusicPlaying())
        SoundGlobals().music->Pause();
}

void Sound::ResumeMusic()
{
    if (SoundGlobals().music)
        SoundGlobals().music->Resume();
}

// Unlike PauseMusic, this also turns the music flag off, even when there is no stream.
void Sound::StopMusic()
{
    SoundState& g = SoundGlobals();
    if (g.music)
        g.music->Stop();
    g.musicOn = false;
}

// Update calls this on each frame that has no pit sounds, so whatever else is playing on the
// shared stream ends there as well.
void Sound::StopSharedStream()
{
    if (SoundGlobals().shared)
        SoundGlobals().shared->Stop();
}

// ================================ What the manager holds ================================

void Sound::SetMonitorLiveView(bool on) { SoundGlobals().monitorLiveView = on; }
bool Sound::IsMonitorLiveView() { return SoundGlobals().monitorLiveView; }
void Sound::SetMenuMode(bool menu) { SoundGlobals().menuMode = menu; }
bool Sound::IsMenuMode() { return SoundGlobals().menuMode; }
beepSoundSystem::beepObject* Sound::GetSystem() { return SoundGlobals().system; }
// The previous system is neither shut down nor deleted. Ownership stays with the caller, but
// ReleaseStreams will still call Shutdown on the system handed in, and Enter replaces it.
void Sound::SetSystem(beepSoundSystem::beepObject* system) { SoundGlobals().system = system; }
// The four stream getters lend a pointer that may be null. SoundState keeps ownership, so the
// pointer must not be kept across ReleaseStreams or Reset.
beepSoundSystem::beepStream* Sound::GetMusicStream() { return SoundGlobals().music.get(); }
beepSoundSystem::beepStream* Sound::GetSharedStream() { return SoundGlobals().shared.get(); }
beepSoundSystem::beepStream* Sound::GetInterfaceStream() { return SoundGlobals().interface.get(); }
beepSoundSystem::beepStream* Sound::GetDrivingSchoolStream() { return SoundGlobals().drivingSchool.get(); }
const std::vector<std::string>& Sound::GetMusicList() { return SoundGlobals().musicList; }
int Sound::GetMusicCursor() { return SoundGlobals().musicCursor; }
bool Sound::IsMusicOn() { return SoundGlobals().musicOn; }
int Sound::GetMusicFadeState() { return SoundGlobals().fadeState; }
float Sound::GetMusicFadeRate() { return SoundGlobals().fadeRate; }
Sound::InterfaceSoundRequest Sound::GetLastInterfaceSound() { return SoundGlobals().lastInterfaceSound; }
int Sound::GetInterfaceSoundCount() { return SoundGlobals().interfaceSoundCount; }

void Sound::Reset()
{
    // Cleared by hand because it is a static member of the class, outside the SoundState that is
    // replaced at the end.
    menuAmbience = false;
    // The streams go before the radio and the ambient set let go of their sounds; the
    // sound system itself belongs to its own holder.
    SoundState& g = SoundGlobals();
    g.music.reset();
    g.shared.reset();
    g.interface.reset();
    g.drivingSchool.reset();
    PitRadio::Reset();
    AmbientSounds::Reset();
    ResetVehicleSoundDefaults();
    // Puts the flags, fade, music list and counters back to their defaults and drops the system
    // pointer without calling Shutdown, unlike ReleaseStreams.
    g = SoundState{};
}

} // namespace tarn
