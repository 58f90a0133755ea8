#pragma once
// A car's sound set, one in each vehicle: 73 channels (engine samples, transmission whine,
// brakes, road and tyre noise, shifts, backfires, impacts, starter, limiters), each with a
// sample heard from inside the car and one heard from outside. The vehicle model and the
// replays ask for channels during the frame; once per frame Update turns the requests into
// plays of the active sample set, cross-fades the engine samples over the rev range and
// load, and plays the transmission whine. Looping channels sound only while asked for
// every frame; one-shot channels play out.
//
// Which sample each channel plays comes from the shared "default.aud" and the car's own
// sound file (vehiclesound_file.cpp); both are text that players edit, so every value read
// from them is checked before it reaches a pitch or a level.
//
// Update runs for every car every frame: it allocates nothing.
#include <cstdint>

#include "Framework/Vec3.h"

namespace beepSoundSystem {
class beepSound;
struct beepStreamTrack;
} // namespace beepSoundSystem

namespace KovUtility {
class BlowFishFile;
}
class LineParser;

namespace tarn {

class Slot;

// Speeds in sound files are revolutions per minute, kept as rad/s.
constexpr float kRpmToRadians = 0.10471976f;

// One engine sample group (coast, power or free): up to five samples, each covering a
// range of engine speed, cross-faded where two ranges overlap.
struct EngineSoundGroup {
    static constexpr int kSamples = 5;
    struct Entry {
        float minimumSpeed = 0.0f; // rad/s
        float maximumSpeed = 0.0f; // rad/s
        float crossFade = 0.0f;    // 1 / the overlap with the entry before
        float pitchFactor = 0.0f;  // 1 / natural speed; 0 when none was given
    };

    // After loading: count = the consecutive samples from the first that have a sound,
    // and each entry's cross-fade from its overlap with the one before.
    void Prepare(beepSoundSystem::beepSound* const* sounds);
    // Plays the one or two samples whose ranges hold the speed, stops the others.
    void Play(beepSoundSystem::beepSound* const* sounds, int priority, float speed, float volume, const Vec3& point,
              const Vec3& velocity) const;
    // Stops every sample of the group.
    static void Stop(beepSoundSystem::beepSound* const* sounds);
    // Reads "MinimumRPM", "MaximumRPM" and "NaturalRPM" of sample n up to the next closing
    // brace; where names the file for trace lines.
    void ReadRpm(KovUtility::BlowFishFile& file, LineParser& parser, int n, const char* where, int& line);

    int32_t count = 0;
    Entry entries[kSamples];
};

// The samples of one view (inside or outside) and how the engine and the transmission
// samples are mixed.
struct EngineSoundSet {
    static constexpr int kChannels = 73;
    enum Group : int { kCoast = 0, kPower = 1, kFree = 2 };

    EngineSoundSet() = default;
    ~EngineSoundSet() { DeleteSounds(); }
    EngineSoundSet(const EngineSoundSet&) = delete;
    EngineSoundSet& operator=(const EngineSoundSet&) = delete;

    // Plays the engine groups by speed and load with volume V.
    void Play(int priority, float speed, float load, const Vec3& point, const Vec3& velocity, float volume) const;
    // The samples deleted, the mixing values back to their defaults.
    void DeleteSounds();
    void RestoreDefaults();
    bool HasSounds() const { return soundsMade; }

    float loadBlendLow = -1.0f;
    float loadBlendHigh = 0.0f;
    float loadBlendInverse = 1.0f;
    EngineSoundGroup groups[3];
    // Transmission blends (rad/s): coast, then power.
    float trannyBlendLow[2] = {};
    float trannyBlendHigh[2] = {};
    float trannyBlendInverse[2] = {};
    // Channels 15-18: 1 / natural speed and 1 / torque.
    float trannyPitch[4] = {};
    float trannyVolume[4] = {};
    float powerFreeBlend = 2.0f;
    // Written by the vehicle every frame.
    float freeBlendInput = 0.0f;
    int32_t powerMode = 0;
    // Null where a channel has no file.
    beepSoundSystem::beepSound* sounds[kChannels] = {};
    // The arrays exist (also on a server node, where they stay empty).
    bool soundsMade = false;

private:
    void PlayPowerFree(int priority, float speed, const Vec3& point, const Vec3& velocity, float volume) const;
};

// A car's sound channels, one set in each vehicle.
class VehicleSoundSet {
public:
    static constexpr int kChannels = EngineSoundSet::kChannels;
    // Channels the rest of the game names.
    enum Channel : int {
        kChannelCoastTranny1 = 15,
        kChannelPowerTranny1 = 17,
        kChannelBrakesLow = 20,
        kChannelBrakesHigh = 21,
        kChannelShiftUp1 = 29,
        kChannelShiftDown1 = 32,
        kChannelBackfire1 = 35,
        kChannelSplutter = 38,
        kChannelScraping = 45,
        kChannelStarter = 57,
        kChannelStarting = 58,
        kChannelHorn = 62,
        kChannelTractionControl = 63,
        kChannelDust = 64,
        kChannelSpray = 65,
        kChannelRevLimit1 = 69,
    };

    // A channel asked for this frame.
    struct Request {
        uint8_t pending = 0;
        int32_t priority = 0; // 0..3
        float volume = 0.0f;
        float pitch = 0.0f;
        float age = 0.0f; // seconds
        uint8_t positional = 0;
        float point[3] = {}; // car coordinates
    };

    VehicleSoundSet();
    ~VehicleSoundSet() = default;
    VehicleSoundSet(const VehicleSoundSet&) = delete;
    VehicleSoundSet& operator=(const VehicleSoundSet&) = delete;

    // ---- Set-up (vehiclesound_file.cpp) ----
    // Loads the car's samples for its slot (owner); 0.
    int Create();
    // The samples deleted, every value back to its default.
    void Reset();
    // 1 when the samples already exist, else 0 after making them.
    int LoadSounds();
    // Reads a sound file into the two descriptor tables (73 each) and the set's values;
    // 1 when the file cannot be opened, else 0.
    int ReadFile(const char* fileName, beepSoundSystem::beepStreamTrack* inside,
                 beepSoundSystem::beepStreamTrack* outside);

    // ---- Requests (vehiclesound.cpp) ----
    // Plays or refreshes a channel this frame. A channel outside 0..72 is ignored.
    void PlaySample(int channel, int priority, float volume, float pitch);
    // The same at a point of the car (car coordinates).
    void PlaySampleAt(int channel, int priority, float volume, float pitch, const float point[3]);
    // The pending request's volume, else 0 (also for a channel outside the table).
    float GetChannelVolume(int channel) const;
    // Every channel of the active set unrequested, its loop stopped.
    void Silence();
    // Set while the car is kept silent (a time-trial hill climb's replayed car): no
    // channel plays.
    bool switchedOff = false;
    // Silences the active set, then switches to the inside or outside samples.
    void SetInsideView(bool inside);
    void UpdateRevRange();
    // The simple model's engine speeds (rad/s): top of the rev range, then idle.
    void SetEngineSpeedRange(float top, float bottom);

    void PlayShiftUp();
    void PlayShiftDown();
    void PlayBackfire();
    void PlayEngineStarter();
    void PlayEngineStarting();
    // One of the rev-limiter sounds, at most once per rev-limit length x scale.
    void PlayRevLimit(float scale);
    // The brake sound at speed d (m/s) and brake b.
    void PlayBrakes(float speed, float brake);
    // The engine's splutter and backfires near idle on a light throttle.
    void UpdateSplutter(float dt);
    // The car left the computer's hands (counted; nothing in the set follows from it).
    void NoteHumanDriven() { ++humanDrivenCount; }

    // The car's pose for its 3D sound: position, orientation rows and velocity (world),
    // engine speed and throttle (the engine load).
    void SetPose(const float position[3], const float orientation[3][3], const float velocity[3], float engineSpeed,
                 float throttle);
    // The strongest scrape of the car's contacts in this 40 Hz step: its level 0..1, its
    // pitch and the point of the car (the car's frame) it is heard at. Every contact step
    // starts it afresh.
    void ClearScrape()
    {
        scrapeLevel = 0.0f;
        scrapePitch = 1.0f;
        scrapePoint[0] = scrapePoint[1] = scrapePoint[2] = 0.0f;
    }

    // ---- The frame ----
    void Update();
    void UpdateTranny(const EngineSoundSet& set);

    // The set in use.
    const EngineSoundSet& Active() const { return insideView ? insideSet : outsideSet; }
    beepSoundSystem::beepSound* GetSound(bool inside, int channel) const;

    Slot* owner = nullptr;
    int32_t enabled = 0;
    float posePosition[3] = {};
    // The listener's offset inside the car (car coordinates).
    float soundOffset[3] = {};
    // The wheel centres (car coordinates) the wheel sounds are heard from, written by the
    // vehicle every frame.
    float wheelPositions[4][3] = {};
    float poseOrientation[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    // The car's velocity as last handed over with its pose (world, m/s).
    float poseVelocity[3] = {};
    float maximumSpeed = 0.0f;
    float idleSpeed = 0.0f;
    float inverseRevRange = 0.0f;
    float volumeMinimum = 0.35f;
    float throttleFraction = 0.4f;
    float revFraction = 0.25f;
    int32_t priority = 2;
    float poseEngineSpeed = 0.0f; // rad/s
    float poseThrottle = 0.0f;    // the engine load, 0..1
    float scrapeLevel = 0.0f;
    float scrapePitch = 1.0f;
    float scrapePoint[3] = {};
    float rumbleVolume = 1.0f;
    float splutterAmount = 0.0f;
    float backfireAmount = 0.0f;
    float splutterTimer = 0.0f;
    float splutterTimeLeft = 0.0f;
    // The transmission: its speed and torque this frame, and the drive ratio of the
    // current gear (gear ratio times final drive, without sign) that replays hand over.
    float transmissionSpeed = 0.0f;
    float transmissionTorque = 0.0f;
    float driveRatio = 0.0f;
    float transmissionVolumeScale = 1.0f / (1200.0f * kRpmToRadians);
    float brakeRamp = 10.0f;
    float brakeBlendLow = 60.0f;
    float brakeBlendHigh = 70.0f;
    float brakeBlendInverse = 0.1f;
    float brakeFadeLow = 120.0f;
    float brakeFadeHigh = 140.0f;
    float brakeFadeInverse = 0.05f;
    float brakePressureFactor = 8.0f;
    float volumeRatio = 1.0f;
    bool insideView = false;
    uint8_t processing[kChannels] = {};
    Request requests[kChannels];
    EngineSoundSet insideSet;
    EngineSoundSet outsideSet;
    float dustMultiplier = 0.01f;
    float sprayMultiplier = 0.01f;
    float dustAmount = 0.0f;
    float sprayAmount = 0.0f;
    float stoneChipMinVolume = 0.5f;
    float stoneChipMaxVolume = 1.0f;
    float stoneChipPitchVariation = 0.1f;
    float lastRevLimitTime = 0.0f;
    bool soundedRevLimit = false; // lastRevLimitTime holds a sound of this set
    float revLimitLength = 0.0f;
    float lastSpeedLimitTime = 0.0f;
    float speedLimitLength = 0.1f;
    int32_t humanDrivenCount = 0;

private:
    // The values a reading starts from, and what it leaves for this car at its end.
    struct EngineVolumeParameters {
        float player[3] = {0.35f, 0.4f, 0.25f};
        float other[3] = {0.35f, 0.4f, 0.25f};
    };
    void ReadLine(LineParser& parser, EngineVolumeParameters& volumes, const char* where, int line);
    void ReadEngineHeader(KovUtility::BlowFishFile& file, LineParser& parser, const char* where, int& line);
    void ReadTrannyKey(LineParser& parser, const char* where, int line);
    void ChooseForDriver(const EngineVolumeParameters& volumes);
    void RestoreDefaults();
    // The set's request of a channel into the active sample set, and the recorded message.
    void PlayRequest(int channel, const Vec3& soundPoint, float engineVolume);
    void Record(int channel, int priority, float volume, float pitch);
    int ControllerKind() const;
};

// The program-wide default sample tables and roll-off groups back to program start (tests).
void ResetVehicleSoundDefaults();

} // namespace tarn
