#pragma once
// The car's windscreen as its effects see it (rain, dirt, spray, cracks, wipers,
// tear-offs). The settings of those effects come from the track's effects file, whose
// screen sections fill the records below, each kept twice: copy 0 for the normal views and
// copy 1 for the helmet view. What the car hands the windscreen: the load for the slot's
// vehicle, the restart, the view mode (which decides whether it is drawn as the car's glass
// or the helmet's visor) and each frame's rain.
#include <cstdint>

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

    // 3 is the helmet view of the action camera.
    void SetViewMode(int32_t mode) { viewMode = mode; }

    void Load(int32_t vehicleIndex)
    {
        loadedVehicle = vehicleIndex;
        ++loadCount;
    }
    void Restart()
    {
        ++restartCount;
        crackCount = 0;
    }
    void Update(float rainAmount) { rain = rainAmount; }
    // The spray around the car this frame, as the track effects measure it; the spray
    // drawn on the screen follows the rain value of Update.
    void SetSprayAmount(float amount) { sprayAmount = amount; }
    // A stone cracked the window: true while fewer than "WindowCrackMaxVisible" cracks
    // are shown.
    bool AddWindowCrack();
    bool CanShowCrack() const;
    // A film comes off the visor; flags say what it clears (1 drops, 2 spray, 4 dirt and
    // bugs, 8 cracks). Clearing comes with the windscreen's drawing; the count of films
    // used is kept here, and never passes the total.
    void TearOff(int32_t flags)
    {
        lastTearOffFlags = flags;
        ++tearOffCalls;
        if (tearOffsUsed < tearOffsMax)
            ++tearOffsUsed;
    }

    int32_t viewMode = 0;
    int32_t loadedVehicle = -1;
    int32_t loadCount = 0;
    int32_t restartCount = 0;
    float rain = 0.0f;
    float sprayAmount = 0.0f;
    int32_t helmetMode = 0; // the settings copy: 0 windscreen, 1 helmet visor
    int32_t crackCount = 0;
    int32_t tearOffsUsed = 0;
    int32_t tearOffsMax = 10;
    int32_t lastTearOffFlags = -1;
    int32_t tearOffCalls = 0;
};

} // namespace tarn
