#pragma once
// The sound manager.

#include <cstdint>

namespace beepSoundSystem {
class beepObject;
}

namespace tarn {

class Slot;

// A car's sound channels, one set in each vehicle.
class VehicleSoundSet {
public:
    void PlayStarter();
    void PlayShiftUp();
    void PlayShiftDown();
    // Plays or refreshes channel n of the set.
    void PlaySample(int channel, int mode, float volume, float pitch);
    // The rev limiter's cut, scaled by factor.
    void PlayLimiterCut(float factor);
    // The car left the computer's hands: its sounds follow the player's model again.
    void NoteHumanDriven() { ++humanDrivenCount; }
    // The engine is heard from inside the car (the cockpit views) or from outside; the
    // samples switch with the sound manager, which keeps the choice until then.
    void SetInsideView(bool inside) { insideView = inside; }
    bool insideView = false;
    // The engine speeds (rad/s) between which the engine samples are pitched.
    void SetEngineSpeedRange(float top, float bottom)
    {
        engineSpeedTop = top;
        engineSpeedBottom = bottom;
    }

    float engineSpeedTop = 0.0f;
    float engineSpeedBottom = 0.0f;
    // How many times each request was made (the samples themselves come with the sound
    // manager).
    int32_t starterCount = 0;
    int32_t shiftUpCount = 0;
    int32_t shiftDownCount = 0;
    int32_t limiterCutCount = 0;
    int32_t humanDrivenCount = 0;
    // The last sample request (channel, mode, volume, pitch) and how many were made.
    struct SampleRequest {
        int32_t channel = -1;
        int32_t mode = 0;
        float volume = 0.0f;
        float pitch = 0.0f;
    };
    SampleRequest lastSample;
    int32_t sampleCount = 0;
    // A sample placed at a point of the car (the car's frame), and how many were made.
    struct PlacedSampleRequest {
        SampleRequest sample;
        float position[3] = {};
    };
    void PlaySampleAt(int channel, int mode, float volume, float pitch, const float position[3]);
    PlacedSampleRequest lastSampleAt;
    int32_t sampleAtCount = 0;
    // The strongest scrape of the car's contacts in this 40 Hz step: its level 0..1, its
    // pitch and the point of the car (the car's frame) it is heard at. Every contact step
    // starts it afresh.
    void ClearScrape()
    {
        scrapeLevel = 0.0f;
        scrapePitch = 1.0f;
        scrapePoint[0] = scrapePoint[1] = scrapePoint[2] = 0.0f;
    }
    float scrapeLevel = 0.0f;
    float scrapePitch = 1.0f;
    float scrapePoint[3] = {};
    void PlayBackfire() { ++backfireCount; }
    int32_t backfireCount = 0;
    // The transmission sound: its speed and the torque it is pitched by, and the drive
    // ratio of the current gear (gear ratio times final drive, without sign).
    float transmissionSpeed = 0.0f;
    float transmissionTorque = 0.0f;
    float driveRatio = 0.0f;
    Slot* owner = nullptr;
    // The car as its 3D engine sound hears it: position, orientation rows and velocity
    // (world), engine speed and throttle.
    void SetPose(const float position[3], const float orientation[3][3], const float velocity[3], float engineSpeed,
                 float throttle);
    float posePosition[3] = {};
    float poseOrientation[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    // The car's velocity as last handed over with its pose (world, m/s).
    float poseVelocity[3] = {};
    float poseEngineSpeed = 0.0f;
    float poseThrottle = 0.0f;
};

// The pit crew's radio messages to the player.
class PitRadio {
public:
    static constexpr int kMessageCount = 97;
    static void PlayMessage(int message);
    // Schedules the puncture report of a corner at a session time.
    static void SchedulePunctureReport(int corner, float time);
    // How often a message was played since the last reset.
    static int GetPlayCount(int message);
    // Clears the scheduled reports; counted for the callers' checks.
    static void ResetSchedule();
    static int GetScheduleResetCount();
    // The HUD's engine and fuel warnings for the player's car. The radio calls they
    // start come with the radio's messages; until then the last state of each is kept.
    static void SetEngineOverheating(bool on);
    static bool IsEngineOverheating();
    static void SetLowFuel(bool on);
    static bool IsLowFuel();
    static void Reset();
};

class Sound {
public:
    static int Enter();
    static void Setup();
    static void Init();
    static void Restart();
    static void Post();
    static void Exit();
    static void RunFrame();
    static void PauseAll();
    static void ResumeAll();
    static bool IsPaused();
    static void FadeOutMusic(float seconds);
    // Creates the music stream if needed and starts the play-list.
    static void StartMusic();
    // Fades the music up to the music volume over the given time.
    static void FadeInMusic(float seconds);
    static void StopMusic();
    // The menu music: track 1 "Menu\menu2.mp3", 2 or 3 "Menu\menu1.mp3". The track asked
    // for last is kept (0 while none was).
    static void PlayMenuMusic(int track);
    static int GetMenuMusicTrack();
    // The shared speech and commentary stream, and every sample and stream at once.
    static void StopSharedStream();
    static void StopAll();
    // Set while the menus own the screen: the sound system plays its menu sounds and keeps
    // the session's sounds down.
    static void SetMenuMode(bool menu);
    static bool IsMenuMode();
    // The per-frame music update (fades, next track).
    static void UpdateMusic(int argument);
    // The music as last asked for: playing, the last fade-in time and the number of
    // music updates.
    static bool IsMusicPlaying();
    static float GetMusicFadeInTime();
    static int GetMusicUpdateCount();
    // The sound system object, null while there is none: everything then stays silent.
    // The sound manager will start the program's one object; until it does, none exists
    // unless a test sets one (not owned).
    static beepSoundSystem::beepObject* GetSystem();
    static void SetSystem(beepSoundSystem::beepObject* system);
    // An interface sound by number at a volume 0..1; the last request and how many were
    // made are kept until the sound manager plays them.
    static void PlayInterfaceSound(int sound, float volume);
    struct InterfaceSoundRequest {
        int32_t sound = -1;
        float volume = 0.0f;
    };
    static InterfaceSoundRequest GetLastInterfaceSound();
    static int GetInterfaceSoundCount();
    static void Reset();
};

// The sound manager's ambient emitters around the track.
class AmbientSounds {
public:
    // Sounds the pit-exit horn at its next update when it is in view.
    static void TriggerPitHorn();
    static int GetPitHornCount();
    // The session time of the last pit horn; a steward sounds it at most every 3 s.
    static float GetLastPitHornTime();
    static void SetLastPitHornTime(float time);
    static void Reset();
};

} // namespace tarn
