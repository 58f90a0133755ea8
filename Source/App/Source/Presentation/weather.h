#pragma once
// The session's weather and the light it casts. At the start of a race weekend a random
// forecast is made from the track's climate and written to the player's weather file,
// which the player may read and edit; each session reads its block back and plays it out:
// cloud and rain, how wet the racing line and the rest of the track are, the air and track
// temperatures, and lightning and thunder in heavy rain. The authority sends the state to
// clients and replays. The same object lights the track scene: the sun's path for the
// track's latitude and race date, four sky phases blended by the sun's elevation, dry and
// rainy light and fog, the sky box around the eye and the trackside night lights.
//
// The cars' grip, tyres, fuel, sounds and the AI read the state every step, through the
// accessors or the fields.

#include <cstdint>
#include <string>
#include <vector>

class ConfigNode;

namespace tarn {

class NetMessage;
class cubeInstance;
class cubeMaterial;
class cubeScene;

// One point of the forecast: from its time on, conditions and air temperature move
// linearly toward the next point's.
struct ForecastPoint {
    float time = 0.0f; // seconds from the start of the forecast
    float ambientTemperature = 20.0f;
    float conditions = 0.2f;
};

// Lightning or thunder still to come.
struct WeatherEvent {
    static constexpr int32_t kThunder = 0;
    static constexpr int32_t kLightning = 1;
    float time = 0.0f; // game time
    int32_t kind = kThunder;
    float strength = 0.0f; // 0..1
};

// One phase's or one rain phase's lighting: colours 0..255 per component.
struct PhaseLighting {
    float ambient[3] = {};
    float directional[3] = {};
    float fogColour[3] = {};
    float fogIn = 0.0f;
    float fogOut = 0.0f;
    float fogDensity = 0.0f;
};

class Weather {
public:
    static constexpr int kWetnessTableSize = 16;
    static constexpr float kWetnessTableStep = 0.25f; // track units between samples
    static constexpr int kPackedStateSize = 12;
    static constexpr int kSessionTypes = 9;
    // The saved game's block: the point count, 144 points of three floats, six values.
    static constexpr int kSaveBlockSize = 1756;
    static constexpr int kMaxSavedPoints = 144;
    static constexpr size_t kMaxSkyNameLength = 255;
    static constexpr int kMaxSkyTextures = 10;
    // Phases in the order of their parameters: the four dry phases, then their rain forms.
    enum Phase { kSunrise, kDay, kSunset, kNight, kPhaseCount };

    // ---- Life cycle (the game's session switches and frame) ----
    // Session load: the forecast of a new weekend (unless the Weather option is set) and
    // the sky's scene objects, keys and sun path.
    static void Init();
    // keepForecast false on a full restart: the session's forecast is read or made anew.
    static void Restart(bool keepForecast);
    // Session end: forecast, events, night lights and sky selection go.
    static void Post();
    // Once per frame: the weather step on the authority, the messages, then the lighting.
    static void Update();
    // The state of a new program: dry, 20 degrees, every multiplier 1, no forecast
    // (tests and program start).
    static void Reset();
    // The weather clock (seconds since midnight) and the weather mode of a lesson (the
    // "Weather" choice, 0..3) with its apply flag.
    static void SetClockTime(float seconds) { clockTime = seconds; }
    static void ApplyMode(int mode, bool apply)
    {
        appliedMode = mode;
        modeApplied = apply;
    }
    static inline float clockTime = 43200.0f;
    static inline int appliedMode = 1;
    static inline bool modeApplied = false;

    // ---- Accessors ----
    static float GetRain() { return rain; }
    static float GetOnPathWetness() { return onPathWetness; }
    static float GetOffPathWetness() { return offPathWetness; }
    // The wetness at a distance from the racing line, from the wetness profile.
    static float GetWetnessAt(float distance);
    // How far a car off the line is from its grip: 0.6 near, 0.8 farther, 1 beyond.
    static float GetOffLineFactor(float distance);
    // 20 when the track is wet on average, else 27.
    static int GetSurfaceSoundKind();
    // 1 fair, 2 cloudy, 3 rain: now, and over the coming hour (90 minutes in races).
    static int GetForecastIcon();
    static int GetProjectedIcon();

    // ---- Weather state ----
    static void SetConditions(float conditions);
    // One weather step of dt weather seconds at weather time t with that many cars.
    static void Step(float dt, float t, int cars);
    static void ComputeWetnessProfile();
    static void PackState(uint8_t out[kPackedStateSize]);
    // Runs a day of the forecast to learn whether heavy rain comes, and makes the
    // lightning and thunder events of that day when it does.
    static void PreSimulate();

    // ---- Forecast and the weather file ----
    // The scales' words: conditions and wetness 0..1 (numbers are percentages),
    // temperatures in degrees (numbers taken as they are).
    static float ParseConditions(const char* text);
    static float ParseWetness(const char* text);
    static float ParseTemperature(const char* text);
    static void GenerateForecast(float start, float end);
    // 0, or -1 when the file cannot be written.
    static int WriteForecastFile(const std::string& path);
    // 0, or -1 when the file has no "Weather" node or no block for the session.
    static int ReadForecastFile(const std::string& path);
    // The current session's block of a "Weather" node into the state and the forecast;
    // 0, or -1 when none of the session's candidate blocks is there.
    static int ReadSessionWeather(const ConfigNode* weatherNode);
    static std::string GetForecastFilePath();

    // ---- Network, replays and saved games ----
    // A client takes the authority's state. The record's payload must hold
    // kPackedStateSize bytes.
    static void ReceiveState(const NetMessage& message);
    // The three sky texture names (day, sunrise, sunset), each terminated within the
    // payload. False, with nothing changed, when they are not all there; true when they
    // were there, even when a name was refused (then with a trace line).
    static bool ReceiveSkyTextures(const NetMessage& message);
    static void SendSkyTextures();
    static void SaveState(uint8_t* block);
    // False, with the weather as after a restart without a forecast file, for a block
    // that does not hold a sound forecast.
    static bool LoadState(const uint8_t* block);

    // ---- Sun and sky ----
    static void ComputeSunPath(float latitudeDegrees, float northDegrees, float yearFraction);
    // The sun's position at a time of day (seconds), far away from the track.
    static void GetSunPosition(float timeOfDay, float out[3]);
    static void GetSunDirection(float timeOfDay, float out[3]);
    // The year fraction of a "RaceDate" value; 0.22 for a text that is no month and day.
    static float ParseRaceDate(const char* text);
    // Sets the lighting defaults and reads the current track's keys over them.
    static void ReadLightingKeys();
    // The weight of each phase at elevation sine e and time of day t (0 when hidden).
    static void ComputePhaseWeights(float e, float t, float weights[kPhaseCount]);
    // Rain factors: light l, fog f, fog colour c and overcast k.
    struct RainFactors {
        float light = 1.0f;
        float fog = 1.0f;
        float fogColour = 1.0f;
        float overcast = 0.0f;
    };
    static RainFactors ComputeRainFactors(float rainAmount, float cloudShown);
    // The lighting of the weights mixed with the rain factors.
    static PhaseLighting MixLighting(const float weights[kPhaseCount], const RainFactors& factors);
    // The fog distances after the Track Draw Distance multipliers.
    static void ScaleFog(float& fogIn, float& fogOut, int drawDistance, float rainAmount);
    // The shadow direction for a sun direction, kept above the lowest shadow angle.
    static void ComputeShadowDirection(const float sun[3], float out[3]);
    // 0..1: the brightness of the sky box's vertex colours at a time of day.
    static float SkyBrightness(float timeOfDay);
    // Night lights: whether a light with that delay and pattern is on E seconds after the
    // switching began.
    static bool IsNightLightOn(bool switchingOn, float elapsed, float delay, const float pattern[5]);
    static void FindNightLights(cubeScene* scene);
    static void UpdateNightLights(float time);
    static void PrepareSkyBox(cubeScene* scene);
    static std::string GetSharedFolder(const std::string& set);
    // The sky set of the track's region ("SKIES_CENTRAL" when it names none or a folder
    // outside the shared one).
    static std::string GetSkySet();
    static void ChooseSkyTextures(const std::string& set);
    static void ApplySkyTextures(bool choose);
    // Whether a received sky texture name may be loaded from the shared folder.
    static bool IsAcceptableSkyName(const std::string& name, const char* prefix, const std::string& folder);
    // The lighting steps of the frame: scene, lens flare and sky box.
    static void UpdateLighting(float timeOfDay, float dt, float time);

    // ---- State ----
    static float timeScale;
    static float stepCountdown;
    static float shownCloud;
    static float lightLevel;
    static bool hasBeenWet;
    static float flash;
    static int32_t nightLightsState;
    static float nightLightsChangeTime;
    static float cloud;
    static float rain;
    static float onPathWetness;
    static float offPathWetness;
    static float ambientTemperature; // degrees Celsius
    static float trackTemperature;
    static size_t currentPoint;
    static std::vector<ForecastPoint> forecast;
    static bool skyNamesPending;
    static float lastSendTime;
    static int16_t lastSent[6];
    static std::vector<WeatherEvent> events;
    static float wetnessTable[kWetnessTableSize]; // the wetness profile
    static float projectionBias;
    static float dryLine;
    // The track's multipliers of fuel use, tyre wear and effect strength (the physics
    // keeps them here; the weather does not change them).
    static float fuelMultiplier;
    static float wearMultiplier;
    static float effectMultiplier;

    // ---- Sun and sky state ----
    static float latitude;
    static float northDir;
    static float yearFraction;
    static float sunCentre[3];
    static float sunU[3];
    static float sunV[3];
    static PhaseLighting lighting[2 * kPhaseCount]; // dry phases, then rain phases
    static float fogInMultiply[2][3];               // dry, rain; by Track Draw Distance
    static float fogOutMultiply[2][3];
    static float rainLightScale; // each the reciprocal of its key
    static float rainFogScale;
    static float rainFogColourScale;
    static float rainCloudScale;
    static float blendSines[4];
    static float shadowMinSine;
    static int32_t lightRefreshCounter;
    // The sky textures (day, sunrise, sunset), their set and day, and the session a
    // received set belongs to (-1 none); how often a set was applied.
    static std::string skyNames[3];
    static std::string skySet;
    static std::string skyDay;
    static int32_t skySessionType;
    static int32_t skyApplyCount;
    // The shared sky folder's listing of the last choice, in the file layer's form.
    static std::vector<std::string> skyListing[3];
    // Scene objects found at load.
    static cubeScene* scene;
    static cubeInstance* skyBox;
    static float skyBoxPosition[3];
    static cubeInstance* phaseInstances[kPhaseCount];
    static cubeInstance* overcastInstances[kPhaseCount];
    static cubeMaterial* phaseMaterials[kPhaseCount];
    static cubeMaterial* overcastMaterials[kPhaseCount];
    static cubeInstance* sunInstance;
    static cubeInstance* moonInstance;
    static std::vector<cubeInstance*> nightLights;
    static int32_t skyGrey;
    // Whether the weather lights the scene: a track with a sky or lighting keys of its own.
    // A track with neither keeps the ambient colour, sun light and fog it was loaded with.
    static bool lightsScene;

    // ---- Steps of the life cycle ----
    static void StartSinglePoint(int weatherOption);
    // Runs the pre-simulation and puts the state of before it back.
    static void PreSimulateKeepingState();
    static void FinishRestart(bool full);
    // Sends the packed state when it changed or 2.5 s have passed; true when sent.
    static bool SendStateIfDue(float time);
    static void InitSky();
    static void RestartSky();
    static void ForgetSceneObjects();
};

} // namespace tarn
