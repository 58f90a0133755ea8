#pragma once
// The sound manager: one global object that owns the sound system and its four streams
// (music; the shared stream of menu music, corner comments and pit-lane ambience;
// interface sounds; driving-school voices), runs the game's phases for sound and decides
// each frame which sounds run. The ambient emitters of the track are in ambient.h, the
// pit radio in pitradio.h; both belong to the manager, so their callers reach them here.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Sound/ambient.h"
#include "App/Source/Sound/pitradio.h"
#include "App/Source/Sound/vehiclesound.h"

namespace beepSoundSystem {
class beepObject;
class beepStream;
}

namespace tarn {

class Sound {
public:
    // ---- Life cycle (the game's phases) ----
    // Program start: the sound system, the music list, the shared stream and the radio.
    // Always 0: without sound the game runs silently.
    static int Enter();
    // Starts the sound system; a system that does not start is dropped.
    static void CreateSystem();
    static void Setup();
    static void Init();
    static void Restart();
    static void Post();
    static void Exit();
    // Deletes the four streams, then shuts the sound system down and lets go of it.
    static void ReleaseStreams();

    // Once per race frame (and from replay playback): which sounds run, and their
    // per-frame service.
    static void Update();

    // ---- The whole output (nothing without a sound system) ----
    static void PauseAll();
    static void ResumeAll();
    static void StopAll();
    // 1 selects the sound system's slow service, anything else its fast one.
    static void SetServiceMode(int mode);
    // Every playback rate is scaled by it (replay speed).
    static void SetPitchScale(float scale);
    static void ResetReverb();
    static bool IsMusicPlaying();
    static void PauseMusic();
    static void ResumeMusic();
    static void StopMusic();
    static void StopSharedStream();

    // ---- Music (sound_music.cpp) ----
    // The play-list: the user music folder, else the launch profile's music, else the
    // game's music folder; the cursor starts on a random entry.
    static void BuildMusicList();
    // Appends every file the pattern finds in the folder, with its full path.
    static void AddMusicFiles(const char* pattern, const char* folder);
    // Music on; it starts playing at the next UpdateMusic.
    static void StartMusic();
    // Fades, and the next entry of the list once the stream has ended. dt <= 0 takes the
    // real duration of this frame, at most 0.1 s.
    static void UpdateMusic(float dt);
    static void FadeInMusic(float seconds);
    static void FadeOutMusic(float seconds);
    static void SetMusicVolume(float level);

    // ---- Interface sounds, voices and the shared stream (sound_music.cpp) ----
    // Ids 0-4 the interface sounds, 5-9 the thunder claps; others play nothing.
    static void PlayInterfaceSound(unsigned id, float volume);
    // 0 failed, 1 silver, 2 gold.
    static void PlayDrivingSchoolVoice(unsigned id, float volume);
    static void StopDrivingSchoolVoice();
    // 2 and 3 "Menu\menu1.mp3", other choices "Menu\menu2.mp3"; 0 and above 3 choose
    // at random.
    static void PlayMenuMusic(int choice);
    // The track's spoken comment on a corner (numbered from 1).
    static void PlayCornerComment(int corner);
    // The pit-lane or podium ambience, while the shared stream is idle.
    static void PlayPitSounds();
    // The race monitor's menus play the track's ambience under them.
    static inline bool menuAmbience = false;
    // The race monitor's own sounds, which the options page switches.
    static inline uint8_t monitorSounds = 0;

    // The race monitor's live view: set while the monitor shows the live race.
    static void SetMonitorLiveView(bool on);
    static bool IsMonitorLiveView();
    // Set while the menus own the screen.
    static void SetMenuMode(bool menu);
    static bool IsMenuMode();

    // ---- What the manager holds ----
    // The sound system, null while there is none (everything then stays silent). Tests
    // may hand in a system of their own (not owned).
    static beepSoundSystem::beepObject* GetSystem();
    static void SetSystem(beepSoundSystem::beepObject* system);
    static beepSoundSystem::beepStream* GetMusicStream();
    static beepSoundSystem::beepStream* GetSharedStream();
    static beepSoundSystem::beepStream* GetInterfaceStream();
    static beepSoundSystem::beepStream* GetDrivingSchoolStream();
    // The play-list and its cursor; the music flag and the fade (0 none, 1 in, 2 out)
    // with its rate in volume per second.
    static const std::vector<std::string>& GetMusicList();
    static int GetMusicCursor();
    static bool IsMusicOn();
    static int GetMusicFadeState();
    static float GetMusicFadeRate();
    // Every interface sound asked for: the last request and how many were made.
    struct InterfaceSoundRequest {
        int32_t sound = -1;
        float volume = 0.0f;
    };
    static InterfaceSoundRequest GetLastInterfaceSound();
    static int GetInterfaceSoundCount();
    // The whole manager back to program start: streams, music, the ambient set, the radio
    // and the cars' default sample tables (tests).
    static void Reset();
};

} // namespace tarn
