#pragma once
// The sound manager.

#include <cstdint>

namespace tarn {

class Slot;

// A car's sound channels, one set in each vehicle.
class VehicleSoundSet {
public:
    void PlayStarter();
    void PlayShiftUp();
    void PlayShiftDown();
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

    // Plays or refreshes channel n of the set.
    void PlaySample(int32_t channel, int32_t mode, float volume, float pitch);
    struct SampleRequest {
        int32_t channel = -1;
        int32_t mode = 0;
        float volume = 0.0f;
        float pitch = 0.0f;
    };
    SampleRequest lastSample;
    int32_t sampleCount = 0;
    Slot* owner = nullptr;
    // The car's velocity as last handed over with its pose (world, m/s).
    float poseVelocity[3] = {};
};

// The pit crew's radio messages to the player.
class PitRadio {
public:
    static constexpr int kMessageCount = 64;
    static void PlayMessage(int message);
    // Schedules the puncture report of a corner at a session time.
    static void SchedulePunctureReport(int corner, float time);
    // How often a message was played since the last reset.
    static int GetPlayCount(int message);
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
    static void Reset();
};

} // namespace tarn
