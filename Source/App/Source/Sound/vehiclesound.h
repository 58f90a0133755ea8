#pragma once
// A car's sound set, one in each vehicle: what the car asks of its sounds. The set's
// samples come with the car sound files; until then the set keeps the requests made of it.
#include <cstdint>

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
    // The set's per-frame service while sound runs, and its silencing while it does not;
    // the car's sound channels come with the sound sets, so until then both are counted.
    void Update() { ++updateCount; }
    void Silence() { ++silenceCount; }
    int32_t updateCount = 0;
    int32_t silenceCount = 0;
};

} // namespace tarn
