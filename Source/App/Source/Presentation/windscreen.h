#pragma once
// The car's windscreen as its effects see it (rain, dirt, spray, cracks, wipers,
// tear-offs). The settings of those effects come from the track's effects file, whose
// screen sections fill the records below, each kept twice: copy 0 for the normal views and
// copy 1 for the helmet view. What the car hands the windscreen: the load for the slot's
// vehicle, the restart, the view mode (which decides whether it is drawn as the car's glass
// or the helmet's visor) and each frame's rain.
//
// The effects' particle systems are the bulk of a windscreen (two rings of 960 particles
// with their device buffers): a field of a hundred cars, of which a view shows one or two
// from the inside, makes them only for the windscreens that are looked through. Such a
// windscreen makes them when a view first draws it, or when a stone first cracks it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Framework/DictString.h"

namespace plat::anim {
class Motion;
class MotionInstance;
} // namespace plat::anim

namespace tarn {

// Texture names of the screen effects: at most 31 characters.
constexpr int kScreenTextureSize = 32;

struct RainScreenSettings {
    int32_t frequency = 100; // drops per second at full rain
    float stayTime = 3.0f;
    float fadeTime = 1.8f;
    float size = 0.04f;
    float sizeVariation = 0.3f;
    float speedInfluence = 0.00001f;
    float stickTime = 0.0f; // drops younger than this do not run
};

struct DirtScreenSettings {
    float minSpeed = 10.0f;
    float defaultFrequencyMin = 0.01f;
    float defaultFrequencyMax = 0.02f;
    int32_t maxSpots = 100;
    int32_t maxBugs = 0;
    float bugFrequency = 0.0f; // 0 arms no bug timer
    float bugSize = 0.04f;     // the spots' size unless given
    float bugSizeVariation = 0.0f;
    int32_t minWiperPasses = 3;
    int32_t maxWiperPasses = 10;
    float size = 0.04f;
    float sizeVariation = 0.3f;
    float fadeInTime = 0.5f;
    char dirtTexture[kScreenTextureSize] = {};
    // A texture name too long to keep: the dirt is not drawn.
    bool textureRefused = false;
};

struct SprayScreenSettings {
    char sprayTexture[kScreenTextureSize] = {};
    bool textureRefused = false;
    int32_t frequency = 100;
    float stayTime = 3.0f;
    float fadeTime = 1.8f;
    float size = 0.1f;
    float sizeVariation = 0.3f;
};

struct StoneChipScreenSettings {
    char windowCrackTexture[kScreenTextureSize] = {};
    bool textureRefused = false;
    int32_t windowCrackMaxVisible = 3;
    float windowCrackSize = 0.1f;
    float windowCrackSizeVariation = 0.3f;
};

class AnimationActor;
class cubeInstance;
class cubeParticleSystem;
class cubeScene;

class Windscreen {
public:
    // ---- The settings store: copy 0 normal views, copy 1 the helmet view ----
    static constexpr int kSettingsCopies = 2;
    static inline RainScreenSettings rainSettings[kSettingsCopies];
    static inline DirtScreenSettings dirtSettings[kSettingsCopies];
    static inline SprayScreenSettings spraySettings[kSettingsCopies];
    static inline StoneChipScreenSettings stoneChipSettings[kSettingsCopies];
    // A copy outside 0..1 is ignored.
    static void StoreSettings(const RainScreenSettings& settings, int copy);
    static void StoreSettings(const DirtScreenSettings& settings, int copy);
    static void StoreSettings(const SprayScreenSettings& settings, int copy);
    static void StoreSettings(const StoneChipScreenSettings& settings, int copy);

    static constexpr int kMaxWipers = 2;
    // A sweep is cut into this many segments, each a triangle the blade passes over.
    static constexpr int kSegments = 20;
    static constexpr int kMaxListEntries = 400;
    static constexpr int kCrackPlaces = 64;
    // Drops run off above 60 km/h.
    static constexpr float kRunSpeed = 16.666668f;
    // The engine's flag that leaves a particle system undrawn.
    static constexpr uint32_t kSystemHidden = 0x800000;
    static constexpr uint32_t kMessageColour = 0xFFA2D700u;
    static constexpr int kMessageKind = 3;
    static constexpr float kMessageTime = 5.0f;
    // Other cars run their wipers in rain above this.
    static constexpr float kWiperRain = 0.1f;

    // The bug timer and the films; the settings of copy 0.
    Windscreen();
    ~Windscreen();
    Windscreen(const Windscreen&) = delete;
    Windscreen& operator=(const Windscreen&) = delete;

    // When Load makes the effects: at once, or when the screen is first drawn or cracked.
    enum class Effects { kAtLoad, kWhenShown };
    // The wiper actor "<folder><name>_CPITWIPER.FXA" with its motion, and the screen
    // ("RAINSCREEN", or on the local player's car the helmet's "DRIVER_HELMET_FPVISOR")
    // under root with its effects. False (traced) without a screen, or with a wiper actor
    // whose motion is missing.
    bool Load(const char* folder, const char* name, cubeInstance* root, bool localPlayer,
              Effects effects = Effects::kAtLoad);
    // False while the effects wait for the screen to be shown.
    bool EffectsMade() const { return !effectsWaiting_; }
    // A point on the screen mesh, margin in from its bounds, with the heading and slope of
    // the triangle there; false (and zeros) when 32 tries miss the mesh.
    bool RandomScreenPoint(float margin, float point[3], float* heading, float* slope) const;
    // Which particles each sweep segment of each wiper passes over; the sweep is measured
    // first unless Load measured it.
    void BuildWiperCoverage();

    // Each frame: rain 0..1, the time now, the frame step and the car's velocity (world).
    void Update(float rain, float now, float dt, const float velocity[3]);
    // The segments of the sweep passed since the last frame wipe what lies under them.
    void WipeStep();
    // Starts the wipers, or has them go on sweeping.
    void StartWipers();
    // The wipers end after the sweep under way.
    void StopWipersAfterSweep();
    bool AreWipersRunning() const;
    // 0 normal views, 1 cockpit, 3 the helmet view of the action camera, 4 the cockpit
    // without the car's body: the screen and its effects are drawn in 1 and 4.
    void SetViewMode(int32_t mode);
    void Restart();
    // Takes the four systems out of the scene, while it stands; a windscreen destroyed
    // without it leaves them to the scene, which deletes them with itself.
    void DestroyEffects();
    // The spray around the car this frame, as the track effects measure it; the spray
    // drawn on the screen follows the rain value of Update.
    void SetSprayAmount(float amount) { sprayAmount = amount; }
    // A stone cracked the window: true while fewer than "WindowCrackMaxVisible" cracks
    // are shown. The first crack makes effects that wait.
    bool AddWindowCrack();
    bool CanShowCrack() const;
    // A film comes off the visor (helmet mode only); flags say what it clears (1 drops,
    // 2 spray, 4 dirt and bugs, 8 cracks). Each film on the counter clears once; a request
    // after the last clears nothing.
    void TearOff(int32_t flags);
    void GetScreenBounds(float min[3], float max[3]) const;

    const RainScreenSettings& Rain() const { return rainSettings[helmetMode]; }
    const DirtScreenSettings& Dirt() const { return dirtSettings[helmetMode]; }
    const SprayScreenSettings& Spray() const { return spraySettings[helmetMode]; }
    const StoneChipScreenSettings& Chips() const { return stoneChipSettings[helmetMode]; }

    // One particle's place, and when it came.
    struct Slot {
        float spawnTime = 0.0f;
        float position[3] = {};
    };
    struct CoverageList {
        int32_t count = 0;
        int32_t entries[kMaxListEntries] = {};
    };
    struct CrackPlace {
        float position[3] = {};
        float slope = 0.0f;
        float heading = 0.0f;
    };
    struct DirtState {
        float opacity = 0.0f;
        float fadeIn = 0.0f;
    };

    bool localPlayer = false;
    cubeInstance* screen = nullptr;
    float screenMin[3] = {100.0f, 100.0f, 100.0f};
    float screenMax[3] = {-100.0f, -100.0f, -100.0f};
    int32_t wiperCount = 0;
    cubeInstance* wipers[kMaxWipers] = {};
    AnimationActor* wiperActor = nullptr;
    plat::anim::Motion* wiperMotion = nullptr;
    plat::anim::MotionInstance* wiperPlay = nullptr;
    float nextDropTime = 0.0f;
    float nextSprayTime = 0.0f;
    int32_t dropCount = 0;
    int32_t sprayCount = 0;
    std::vector<Slot> dropSlots;
    std::vector<Slot> spraySlots;
    cubeParticleSystem* dropSystem = nullptr;
    cubeParticleSystem* spraySystem = nullptr;
    cubeParticleSystem* dirtSystem = nullptr;
    cubeParticleSystem* crackSystem = nullptr;
    int32_t nextDrop = 0;
    int32_t nextSpray = 0;
    float dirtTimer = 0.0f;
    float bugTimer = 0.0f;
    std::vector<DirtState> dirtState;
    int32_t nextSpot = 0;
    int32_t nextBug = 0;
    int32_t lastSegment = 0;
    // [segment][wiper][0 drops, 1 spray, 2 dirt] for the wipers there are; empty until
    // the effects are made.
    std::vector<CoverageList> coverage;
    // The blade's sweep as the wiper motion poses it: each wiper's pivot and tip at the
    // end of each segment, [0] the rest position. Measured at load, while no other motion
    // plays on the wipers, so that coverage made mid-race need not pose them.
    struct SweepPoint {
        float pivot[3] = {};
        float tip[3] = {};
    };
    SweepPoint sweep[kMaxWipers][kSegments + 1];
    bool sweepMeasured = false;
    int32_t sweepWipers = 0; // the wipers measured: 0 when the motion could not be played
    CrackPlace crackPositions[kCrackPlaces];
    int32_t nextCrack = 0;
    int32_t crackCount = 0;
    int32_t helmetMode = 0; // the settings copy: 0 windscreen, 1 helmet visor
    uint8_t tearOffsMax = 10;
    uint8_t tearOffsUsed = 0;
    DictString tearOffLeftText;
    DictString tearOffOnlyOneText;
    DictString tearOffNoneText;

    int32_t viewMode = 0;
    int32_t restartCount = 0;
    float rain = 0.0f;
    float sprayAmount = 0.0f;
    int32_t lastTearOffFlags = -1;
    int32_t tearOffCalls = 0;

    CoverageList& Coverage(int segment, int wiper, int list)
    {
        return coverage[static_cast<size_t>((segment * kMaxWipers + wiper) * 3 + list)];
    }

private:
    // The four systems and the particles' places; false when a system cannot be made.
    bool CreateEffects();
    // The effects that waited, with their coverage, shown or hidden as the view mode says.
    void MakeWaitingEffects();
    // The screen mesh's bounds, which the particles' places are drawn within.
    void MeasureScreen();
    // Poses the wipers through their motion and keeps the sweep.
    void MeasureWiperSweep();
    void ShowSystems(bool shown);
    void ReleaseEffects();
    // Spawns from a ring while the time has passed its next spawn.
    void Spawn(cubeParticleSystem* system, std::vector<Slot>& slots, int32_t count, int32_t& next, float& nextTime,
               int32_t frequency, float sizeVariation, float now);
    // Fades and removes a system's particles; drops run.
    void Age(cubeParticleSystem* system, const std::vector<Slot>& slots, float stayTime, float fadeTime, float now,
             float dt, const float* runVelocity);
    void UpdateDirt(float speed, float dt);
    void ClearSystem(cubeParticleSystem* system);
    cubeScene* scene_ = nullptr;
    bool effectsWaiting_ = false;
};

} // namespace tarn
