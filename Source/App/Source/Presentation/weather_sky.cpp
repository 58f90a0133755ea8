// The light of the weather: the sun's path for the track's latitude and race date, the
// four sky phases blended by the sun's elevation and mixed with their rain forms, the
// scene's ambient colour, sun light, shadow direction and fog, the sky box around the eye,
// the trackside night lights with their start-up flicker, and the sky textures of each
// day of the event.

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/screenquad.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/lensflare.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/FileList.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

// State shared by the sky code: InitSky fills the sun path, the lighting tables and the scene
// pointers, and UpdateLighting reads them each frame. The sun's direction gives the phase weights,
// the weights and the rain factors give one mixed PhaseLighting, and that goes to the scene's
// ambient colour, sun light and fog. The sky textures travel apart from this: they are drawn from
// a folder or received in a message, then set on the phase materials. Until InitSky has found a
// scene, UpdateLighting returns before it lights anything.
float Weather::latitude = 0.0f;
float Weather::northDir = 0.0f;
float Weather::yearFraction = 0.22f;
float Weather::sunCentre[3] = {};
float Weather::sunU[3] = {};
float Weather::sunV[3] = {};
// Dry forms come first and rain forms after them: phase p has its rain form at p + kPhaseCount.
PhaseLighting Weather::lighting[2 * Weather::kPhaseCount];
// First index 0 is dry and 1 is rain; the second index is the draw distance setting from 0 to 2.
float Weather::fogInMultiply[2][3] = {};
float Weather::fogOutMultiply[2][3] = {};
// The rain scales are held as reciprocals of the values in the track's file, so the per-frame code
// multiplies instead of dividing.
float Weather::rainLightScale = 1.0f / 0.6f;
float Weather::rainFogScale = 1.0f / 0.95f;
float Weather::rainFogColourScale = 1.0f / 0.1f;
float Weather::rainCloudScale = 1.0f;
// Sines of the four blend angles, not the angles themselves: they are compared directly with the y
// of the sun's unit direction, which is the sine of its elevation.
float Weather::blendSines[4] = {};
float Weather::shadowMinSine = 0.0f;
// Starting at 0 makes the first UpdateLighting call a refresh frame.
int32_t Weather::lightRefreshCounter = 0;
std::string Weather::skyNames[3];
std::string Weather::skySet;
std::string Weather::skyDay;
// -1 means that no session is recorded for the current sky textures.
int32_t Weather::skySessionType = -1;
int32_t Weather::skyApplyCount = 0;
std::vector<std::string> Weather::skyListing[3];
cubeScene* Weather::scene = nullptr;
cubeInstance* Weather::skyBox = nullptr;
float Weather::skyBoxPosition[3] = {};
cubeInstance* Weather::phaseInstances[kPhaseCount] = {};
cubeInstance* Weather::overcastInstances[kPhaseCount] = {};
cubeMaterial* Weather::phaseMaterials[kPhaseCount] = {};
cubeMaterial* Weather::overcastMaterials[kPhaseCount] = {};
cubeInstance* Weather::sunInstance = nullptr;
cubeInstance* Weather::moonInstance = nullptr;
std::vector<cubeInstance*> Weather::nightLights;
// Grey level last painted into the sky box. -1 can't come out of Round255, so it forces a repaint
// on the next frame.
int32_t Weather::skyGrey = -1;
bool Weather::lightsScene = false;

namespace {

constexpr double kSkyPi = 3.14159265358979323846;
constexpr float kSkyDegrees = static_cast<float>(kSkyPi / 180.0);
// One index p runs through these names, the keys, kDefaults and the instance and material arrays,
// so all of them must keep the order sunrise, day, sunset, night.
constexpr const char* kPhaseNames[Weather::kPhaseCount] = {"SUNRISE", "DAY", "SUNSET", "NIGHT"};
constexpr const char* kOvercastNames[Weather::kPhaseCount] = {"SUNRISER", "DAYR", "SUNSETR", "NIGHTR"};
constexpr const char* kPhaseKeys[Weather::kPhaseCount] = {"Sunrise", "Day", "Sunset", "Night"};
// The texture kinds have an order of their own, day, sunrise, sunset, which differs from the phase
// order. There is no night kind. The prefixes must stay five characters long, since the name
// checks compare exactly five.
constexpr const char* kSkyPrefixes[3] = {"DYTEX", "SRTEX", "SSTEX"};
constexpr const char* kSkyMaterials[3] = {"DAY", "SUNRISE", "SUNSET"};
constexpr uint32_t kMaterialTransparent = 0x800;
constexpr int kRefreshFrames = 600;
constexpr int kSettingsTypeRaceMonitor = 6;

// Colours run from 0 to 255. Fog density has no entry here because ReadLightingKeys starts it at
// 0.
struct Defaults {
    float ambient[3], directional[3], fog[3], fogIn, fogOut;
};
// Four dry rows, then the four rain rows in the same phase order: row 1 is the dry day and row 5
// the rainy day.
constexpr Defaults kDefaults[2 * Weather::kPhaseCount] = {
    {{165, 185, 195}, {120, 110, 105}, {30, 35, 60}, 0, 3250},
    {{200, 205, 220}, {245, 250, 255}, {130, 140, 155}, 700, 1400},
    {{166, 160, 200}, {120, 90, 55}, {60, 63, 75}, 200, 2800},
    {{25, 27, 30}, {19, 20, 24}, {4, 7, 10}, 220, 1750},
    {{85, 85, 85}, {45, 45, 45}, {50, 51, 55}, 0, 2550},
    {{105, 105, 105}, {45, 45, 45}, {100, 104, 103}, 300, 1000},
    {{72, 70, 70}, {35, 32, 32}, {42, 40, 40}, 0, 2400},
    {{25, 25, 25}, {15, 15, 15}, {23, 25, 24}, 0, 850},
};

// The delays and flicker patterns of the night lights, in list order: lamps come on one
// after the other, each with a flicker of its own kind.
constexpr float kNightLightDelays[8] = {20.3f, 10.3f, 8.4f, 0.8f, 2.6f, 16.0f, 2.0f, 0.0f};
// Seconds after a lamp's delay, in falling order. IsNightLightOn tests them from the largest down
// and gives wrong steps if a row isn't sorted this way.
constexpr float kNightLightPatterns[3][5] = {
    {0.65f, 0.5f, 0.35f, 0.05f, 0.0f}, {0.55f, 0.5f, 0.3f, 0.15f, 0.0f}, {0.6f, 0.5f, 0.4f, 0.1f, 0.0f}};

// Turns the getter's result of 0 for success into true, so that callers can chain it with their
// parsing.
bool SeasonRaceText(const char* key, char* buffer, int size)
{
    return RaceSetup::GetSeasonRaceString(buffer, size, key, nullptr) == 0;
}

// Whether the last reading of the lighting keys found any of them in the track's file.
bool lightingKeysGiven = false;

// Reads a triple such as "(165, 185, 195)"; the closing bracket isn't checked. The output is
// written only after all three numbers have parsed and are finite, so a missing or broken key
// leaves the caller's default whole. It also serves for the fog multipliers, which are triples but
// not colours.
bool ReadColour(const char* key, float out[3])
{
    char text[256] = {};
    float c[3];
    if (SeasonRaceText(key, text, sizeof text) && std::sscanf(text, " ( %f , %f , %f", &c[0], &c[1], &c[2]) == 3 &&
        std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2])) {
        std::copy(c, c + 3, out);
        return true;
    }
    return false;
}

// Same contract as ReadColour for a single number: on failure the output keeps the value it came
// in with. The finite test is needed because sscanf accepts "nan" and "inf".
bool WeatherSkyReadValue(const char* key, float& out)
{
    char text[256] = {};
    float v;
    if (SeasonRaceText(key, text, sizeof text) && std::sscanf(text, " %f", &v) == 1 && std::isfinite(v)) {
        out = v;
        return true;
    }
    return false;
}

// A zero vector is left as it is, since dividing by its length would fill it with NaN.
void Normalise(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= length;
}

// Takes a plain function pointer, so a visitor passed here can't capture any state.
void ForEachChild(cubeInstance* instance, void (*visit)(cubeInstance*))
{
    if (instance)
        instance->children.ForEach([visit](cubeInstance* child) { visit(child); });
}

// Marks the materials of the whole tree, parents before children. A group without a material is
// skipped, and a material shared by several groups is just marked again.
void SetMaterialFlagOfTree(cubeInstance* instance)
{
    if (!instance)
        return;
    instance->geometries.ForEach([](cubeGeometry* geometry) {
        for (int g = 0; g < geometry->groupCount; ++g)
            if (cubeMaterial* material = geometry->groups[g].material)
                material->flags |= 0x10000;
    });
    ForEachChild(instance, SetMaterialFlagOfTree);
}

// Searches each light type's list in turn, ignoring case, and returns the first match or null. The
// scene itself must not be null.
cubeLight* FindSceneLight(cubeScene* scene, const std::string& name)
{
    for (int type = 0; type < cubeScene::kLightTypes; ++type) {
        PtrList<cubeLight>& list = scene->LightList(type + kLightDirectional);
        for (int i = 0; i < list.GetCount(); ++i)
            if (cubeLight* light = list.GetAt(i); light && strcasecmp(light->GetName(), name.c_str()) == 0)
                return light;
    }
    return nullptr;
}

void ShowPhase(cubeInstance* instance, bool shown)
{
    if (instance)
        instance->SetVisibility(shown ? 1 : 0, shown ? 1 : 0, 1);
}

// Clamps before rounding, so the result stays within 0 to 255: 0.5 gives 127.5, which rounds to
// 128.
int Round255(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

} // namespace

// ---- Sun path ----

void Weather::ComputeSunPath(float latitudeDegrees, float northDegrees, float fraction)
{
    latitude = latitudeDegrees;
    northDir = northDegrees;
    yearFraction = fraction;
    // Tilt of the sun against the equator in radians, at most 0.41015238 (23.5 degrees). It peaks
    // at fraction 0.47, about day 172 of the year, and is lowest half a year away.
    const double d = 0.41015238 * std::cos(2.0 * kSkyPi * (fraction - 0.47));
    const double distance = 149669003264.0;
    const double phi = latitudeDegrees * kSkyPi / 180.0;
    const double n = northDegrees * kSkyPi / 180.0;
    // Unit vector of the sky's turning axis in world space, with y up: latitude raises it from the
    // horizon and the north angle turns it about y.
    const double axis[3] = {-std::sin(n) * std::cos(phi), std::sin(phi), -std::cos(phi) * std::cos(n)};
    // Horizontal vector at right angles to the axis. With its y at 0, the sun at 6:00 and 18:00 is
    // raised or lowered only by the circle's centre.
    double u[3] = {-std::cos(phi) * std::cos(n), 0.0, std::sin(n) * std::cos(phi)};
    const double uLength = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    // A zero length would divide by zero, so the x axis stands in for the vector.
    if (uLength > 0.0) {
        for (double& c : u)
            c /= uLength;
    } else {
        u[0] = 1.0;
        u[1] = u[2] = 0.0;
    }
    // Cross product of u and the axis, the third direction of the frame. Its y is minus the cosine
    // of the latitude, so it points to the lowest spot of the circle, which GetSunPosition reaches
    // at midnight.
    const double v[3] = {u[1] * axis[2] - u[2] * axis[1], u[2] * axis[0] - u[0] * axis[2],
                         u[0] * axis[1] - u[1] * axis[0]};
    // The day's path is a circle around the axis. The tilt moves its centre along the axis and
    // shrinks its radius, so the sun keeps the same distance all day. At latitude 45 with the
    // largest tilt, noon gives an elevation of 90 - 45 + 23.5 = 68.5 degrees.
    const double radius = distance * std::cos(d);
    for (int i = 0; i < 3; ++i) {
        sunCentre[i] = static_cast<float>(axis[i] * distance * std::sin(d));
        sunU[i] = static_cast<float>(u[i] * radius);
        sunV[i] = static_cast<float>(v[i] * radius);
    }
}

void Weather::GetSunPosition(float timeOfDay, float out[3])
{
    // Time of day in seconds becomes an angle, 86400 to the full turn. At 0 only sunV counts and
    // the sun is lowest; at 43200 the cosine is -1 and it is highest.
    const double a = 2.0 * kSkyPi * timeOfDay / 86400.0;
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<float>(sunCentre[i] + std::sin(a) * sunU[i] + std::cos(a) * sunV[i]);
}

void Weather::GetSunDirection(float timeOfDay, float out[3])
{
    // Normalising makes out[1] the sine of the elevation, which the phase weights and the shadow
    // direction rely on.
    GetSunPosition(timeOfDay, out);
    Normalise(out);
}

float Weather::ParseRaceDate(const char* text)
{
    static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Days before each month plus half a day, with a quarter day added from March on to average
    // out leap years.
    static constexpr float kOffsets[12] = {0.5f,    31.5f,   59.75f,  89.75f,  119.75f, 150.75f,
                                           180.75f, 211.75f, 242.75f, 272.75f, 303.75f, 333.75f};
    char word[32] = {};
    int day = 0;
    // Expects a month and a day such as "Mar 21", which gives (21 + 59.75) / 365.25 = 0.221. A
    // missing text, an unreadable day or a month not written as one of the three-letter forms
    // gives 0.22. The width of 31 keeps the word inside its buffer.
    if (!text || std::sscanf(text, "%31s %d", word, &day) != 2)
        return 0.22f;
    // The day isn't checked against the month; the clamp alone keeps an odd number within the
    // year.
    for (int m = 0; m < 12; ++m)
        if (strcasecmp(word, kMonths[m]) == 0)
            return std::clamp((static_cast<float>(day) + kOffsets[m]) / 365.25f, 0.0f, 1.0f);
    return 0.22f;
}

// ---- Lighting parameters ----

void Weather::ReadLightingKeys()
{
    lightingKeysGiven = false;
    // The defaults go in first because the readers leave a value untouched when its key is
    // missing, so a track may override single keys.
    for (int p = 0; p < 2 * kPhaseCount; ++p) {
        PhaseLighting& l = lighting[p];
        std::copy(kDefaults[p].ambient, kDefaults[p].ambient + 3, l.ambient);
        std::copy(kDefaults[p].directional, kDefaults[p].directional + 3, l.directional);
        std::copy(kDefaults[p].fog, kDefaults[p].fog + 3, l.fogColour);
        l.fogIn = kDefaults[p].fogIn;
        l.fogOut = kDefaults[p].fogOut;
        l.fogDensity = 0.0f;
        // The key names are built from the phase: p = 1 reads "DayFogIn" and p = 5 reads
        // "RainDayFogIn".
        const std::string prefix = std::string(p >= kPhaseCount ? "Rain" : "") + kPhaseKeys[p % kPhaseCount];
        // An array rather than a chain of || so that all six keys are read; a chain would stop at
        // the first one found.
        const bool given[6] = {ReadColour((prefix + "AmbientColour").c_str(), l.ambient),
                               ReadColour((prefix + "DirectionalColour").c_str(), l.directional),
                               ReadColour((prefix + "FogColour").c_str(), l.fogColour),
                               WeatherSkyReadValue((prefix + "FogIn").c_str(), l.fogIn),
                               WeatherSkyReadValue((prefix + "FogOut").c_str(), l.fogOut),
                               WeatherSkyReadValue((prefix + "FogDensity").c_str(), l.fogDensity)};
        // Only the phase keys count here. InitSky uses the result to decide whether this code
        // lights the scene, and the multipliers and scales below don't affect that.
        lightingKeysGiven = lightingKeysGiven || std::find(given, given + 6, true) != given + 6;
    }
    // Each row holds draw distances 0 to 2, in the order of the lists and keys that follow: dry
    // start, dry end, rain start, rain end.
    const float defaults[4][3] = {{0.1f, 0.4f, 0.75f}, {0.3f, 0.7f, 0.95f}, {0.2f, 0.7f, 0.75f}, {0.4f, 0.85f, 0.95f}};
    float* lists[4] = {fogInMultiply[0], fogOutMultiply[0], fogInMultiply[1], fogOutMultiply[1]};
    const char* keys[4] = {"DayFogInMultiply", "DayFogOutMultiply", "RainDayFogInMultiply", "RainDayFogOutMultiply"};
    for (int i = 0; i < 4; ++i) {
        std::copy(defaults[i], defaults[i] + 3, lists[i]);
        ReadColour(keys[i], lists[i]);
    }
    float scales[4] = {0.6f, 0.95f, 0.1f, 1.0f};
    const char* scaleKeys[4] = {"RainLightScale", "RainFogScale", "RainFogColourScale", "RainCloudScale"};
    float* reciprocals[4] = {&rainLightScale, &rainFogScale, &rainFogColourScale, &rainCloudScale};
    for (int i = 0; i < 4; ++i) {
        WeatherSkyReadValue(scaleKeys[i], scales[i]);
        // A scale of 0 would divide by nothing: it keeps its default.
        *reciprocals[i] = 1.0f / (scales[i] != 0.0f ? scales[i] : (i == 0 ? 0.6f : i == 1 ? 0.95f : i == 2 ? 0.1f : 1.0f));
    }
    float angles[4] = {-20.5f, -1.0f, 11.5f, 25.5f};
    char text[256] = {};
    if (SeasonRaceText("SkyBlendSunAngles", text, sizeof text)) {
        float a[4];
        // The strict comparisons keep the two blend ranges from having zero width, as
        // ComputePhaseWeights divides by both. The middle two may be equal, which leaves no
        // stretch of full twilight. A bad set is refused whole and the defaults stay.
        if (std::sscanf(text, " ( %f , %f , %f , %f", &a[0], &a[1], &a[2], &a[3]) == 4 && a[0] < a[1] &&
            a[1] <= a[2] && a[2] < a[3])
            std::copy(a, a + 4, angles);
        else
            TRACE(1, "Could not read all four SkyBlendRange parameters in GDB or values were out of order");
    }
    // The sine rises with the angle from -90 to 90 degrees, so within that range the order checked
    // above holds for the sines too. The defaults give about -0.350, -0.017, 0.199 and 0.431.
    for (int i = 0; i < 4; ++i)
        blendSines[i] = std::sin(angles[i] * kSkyDegrees);
    float shadowAngle = 10.0f;
    WeatherSkyReadValue("ShadowMinSunAngle", shadowAngle);
    shadowMinSine = std::sin(shadowAngle * kSkyDegrees);
}

// ---- Per-frame pieces ----

void Weather::ComputePhaseWeights(float e, float t, float w[kPhaseCount])
{
    // Night runs below a[1], twilight between a[0] and a[3], day above a[2], with linear ramps
    // where they overlap, so neighbours add up to 1. With the default angles, e = 0.3 gives day
    // (0.3 - 0.199) / 0.231 = 0.44 and twilight 0.56.
    const float* a = blendSines;
    // Weight of the twilight phase, valid only between a[0] and a[3]: it rises to a[1], stays at 1
    // up to a[2] and falls to a[3].
    const auto twilight = [a](float s) {
        if (s > a[2])
            return 1.0f - (s - a[2]) / (a[3] - a[2]);
        if (s > a[1])
            return 1.0f;
        return (s - a[0]) / (a[1] - a[0]);
    };
    const bool inTwilight = a[0] < e && e < a[3];
    // Elevation alone can't tell morning from evening, so the time of day picks which twilight
    // phase gets the weight: after 43200 seconds, noon, it is sunset.
    w[kSunset] = inTwilight && t > 43200.0f ? twilight(e) : 0.0f;
    w[kSunrise] = inTwilight && t < 43200.0f ? twilight(e) : 0.0f;
    w[kDay] = e > a[2] ? (e > a[3] ? 1.0f : (e - a[2]) / (a[3] - a[2])) : 0.0f;
    w[kNight] = e < a[1] ? (e < a[0] ? 1.0f : 1.0f - (e - a[0]) / (a[1] - a[0])) : 0.0f;
}

Weather::RainFactors Weather::ComputeRainFactors(float rainAmount, float cloudShown)
{
    RainFactors f;
    // Fog follows the square root of the rain, so light rain already shows in it. The max keeps a
    // negative amount out of the root.
    const float r = std::sqrt(std::max(rainAmount, 0.0f));
    // The first three factors are 1 when dry and fall to 0 in full rain; overcast runs the other
    // way. With the default scales, rain of 0.25 gives light 1 - 0.25 / 0.6 = 0.58, fog 1 - 0.5 /
    // 0.95 = 0.47 and fog colour 0, since its rain form is reached at 0.01 already.
    f.light = 1.0f - std::clamp(rainAmount * rainLightScale, 0.0f, 1.0f);
    f.fog = 1.0f - std::clamp(r * rainFogScale, 0.0f, 1.0f);
    f.fogColour = 1.0f - std::clamp(r * rainFogColourScale, 0.0f, 1.0f);
    f.overcast = std::clamp(cloudShown * rainCloudScale, 0.0f, 1.0f);
    return f;
}

PhaseLighting Weather::MixLighting(const float w[kPhaseCount], const RainFactors& f)
{
    PhaseLighting sum;
    for (int p = 0; p < kPhaseCount; ++p) {
        // Skips phases without weight. The weights aren't scaled back to a sum of 1, so a phase
        // that the caller has zeroed takes its share of the light with it.
        if (w[p] == 0.0f)
            continue;
        const PhaseLighting& dry = lighting[p];
        const PhaseLighting& wet = lighting[p + kPhaseCount];
        const auto mix = [](float rainValue, float dryValue, float factor) {
            // Factor 1 gives the dry value and 0 the rain value: a dry 200 and a wet 105 at factor
            // 0.5 make 152.5.
            return rainValue + (dryValue - rainValue) * factor;
        };
        for (int i = 0; i < 3; ++i) {
            sum.ambient[i] += w[p] * mix(wet.ambient[i], dry.ambient[i], f.light);
            sum.directional[i] += w[p] * mix(wet.directional[i], dry.directional[i], f.light);
            sum.fogColour[i] += w[p] * mix(wet.fogColour[i], dry.fogColour[i], f.fogColour);
        }
        sum.fogIn += w[p] * mix(wet.fogIn, dry.fogIn, f.fog);
        sum.fogOut += w[p] * mix(wet.fogOut, dry.fogOut, f.fog);
        sum.fogDensity += w[p] * mix(wet.fogDensity, dry.fogDensity, f.fog);
    }
    return sum;
}

void Weather::ScaleFog(float& fogIn, float& fogOut, int drawDistance, float rainAmount)
{
    // Setting 3 keeps the distances as mixed; lower settings bring the fog nearer. At setting 1 in
    // the dry, the default day fog of 700 to 1400 becomes 280 to 980. The multipliers apply to the
    // mixed distances whatever the phase.
    if (drawDistance != 3) {
        const int list = rainAmount == 0.0f ? 0 : 1;
        const int i = std::clamp(drawDistance, 0, 2);
        fogIn *= fogInMultiply[list][i];
        fogOut *= fogOutMultiply[list][i];
    }
    // The limits hold at setting 3 as well, and catch extreme distances from the track's file. The
    // start may be negative, the end may not.
    fogIn = std::clamp(fogIn, -1000.0f, 100000.0f);
    fogOut = std::clamp(fogOut, 0.0f, 100000.0f);
}

void Weather::ComputeShadowDirection(const float sun[3], float out[3])
{
    out[0] = sun[0];
    // The light must point down. The absolute value also does this for a sun below the horizon,
    // which then acts as if mirrored above it.
    out[1] = -std::fabs(sun[1]);
    out[2] = sun[2];
    const float h = std::sqrt(sun[0] * sun[0] + sun[2] * sun[2]);
    // A sun lower than the minimum angle would cast endlessly long shadows, so the direction is
    // lifted to that angle with its heading kept. The horizontal part is rescaled to hold the
    // length at 1: at 10 degrees it becomes 0.985 and y becomes -0.174. The test on h avoids a
    // division by zero.
    if (shadowMinSine > std::fabs(sun[1]) && h > 0.0f) {
        const float scale = std::sqrt(1.0f - shadowMinSine * shadowMinSine) / h;
        out[0] *= scale;
        out[2] *= scale;
        out[1] = -shadowMinSine;
    }
}

float Weather::SkyBrightness(float t)
{
    // Brightness climbs from 0 at 4:00 to 1 at 6:00 and falls again from 18:00 to 20:00, by the
    // clock alone and not by the sun's elevation: 5:00 is 18000 seconds and gives 0.5.
    if (t < 14400.0f)
        return 0.0f;
    if (t < 21600.0f)
        return (t - 14400.0f) / 7200.0f;
    if (t < 64800.0f)
        return 1.0f;
    if (t < 72000.0f)
        return (72000.0f - t) / 7200.0f;
    return 0.0f;
}

bool Weather::IsNightLightOn(bool switchingOn, float e, float j, const float p[5])
{
    // Switching off has no flicker: the lamp burns until its delay has passed.
    if (!switchingOn)
        return !(e > j);
    // After the delay j the lamp flashes, goes dark, lights again, drops out and then stays on.
    // With the first pattern it is on from 0 to 0.05, off to 0.35, on to 0.5, off to 0.65 and on
    // from there.
    if (e > j + p[0])
        return true;
    if (j + p[1] < e)
        return false;
    if (e > j + p[2])
        return true;
    if (j + p[3] < e)
        return false;
    return e > j + p[4];
}

void Weather::FindNightLights(cubeScene* target)
{
    // The order of this list sets each lamp's delay and pattern, so a change in the walk changes
    // which lamps come on first.
    nightLights.clear();
    if (!target)
        return;
    struct Walk {
        static void Visit(cubeInstance* instance)
        {
            if (!instance)
                return;
            // Compares the first ten characters with case. UpdateNightLights relies on this prefix
            // when it reads the name from its eleventh character on.
            if (std::strncmp(instance->GetName(), "NIGHTLIGHT", 10) == 0)
                nightLights.push_back(instance);
            instance->children.ForEach([](cubeInstance* child) { Visit(child); });
        }
    };
    for (int i = 0; i < target->GetInstanceCount(); ++i)
        Walk::Visit(target->GetInstance(i));
}

void Weather::UpdateNightLights(float time)
{
    // The light level comes from the previous UpdateLighting call, because lamps are updated
    // before the sun light is mixed. With the default colours, dry night gives 0.14 and turns the
    // lamps on, while full rain by day gives 0.306 and just leaves them off.
    const int32_t wanted = lightLevel < 0.3f ? 1 : 0;
    // While the state already fits, the change time follows the clock, so it holds the last moment
    // before the change once the level crosses the threshold.
    if (wanted == nightLightsState) {
        nightLightsChangeTime = time;
        return;
    }
    // The absolute value keeps the sequence going when the clock has jumped back.
    const float elapsed = std::fabs(time - nightLightsChangeTime);
    bool settled = true;
    for (size_t i = 0; i < nightLights.size(); ++i) {
        const float delay = kNightLightDelays[i % 8];
        const float* pattern = kNightLightPatterns[i % 3];
        const bool on = IsNightLightOn(wanted == 1, elapsed, delay, pattern);
        // A lamp is done once its last flicker step has passed, or its delay when switching off.
        // The first lamp settles after 20.3 + 0.65 = 20.95.
        settled = settled && (wanted == 1 ? elapsed > delay + pattern[0] : elapsed > delay);
        cubeInstance* instance = nightLights[i];
        instance->SetVisibility(on ? 1 : 0, on ? 1 : 0, 1);
        if (scene) {
            const char* name = instance->GetName();
            // The matching light is named by the prefix and at most two more characters, so an
            // instance NIGHTLIGHT07A drives the light NIGHTLIGHT07. Instances that agree in those
            // two share a light, and the later one in the list sets it last.
            const std::string lightName = std::string("NIGHTLIGHT") + std::string(name + 10, strnlen(name + 10, 2));
            if (cubeLight* light = FindSceneLight(scene, lightName))
                light->SetActive(on);
        }
    }
    // The new state is taken only when every lamp is done. In that same frame each lamp has been
    // given its final visibility, so none is left in mid flicker. An empty list settles at once.
    if (settled)
        nightLightsState = wanted;
}

// ---- Scene objects ----

void Weather::ForgetSceneObjects()
{
    // Only drops the pointers and deletes nothing. InitSky calls this first, so that no pointer
    // into a former scene is left if a name isn't found in the new one.
    scene = nullptr;
    lightsScene = false;
    skyBox = sunInstance = moonInstance = nullptr;
    std::fill(std::begin(phaseInstances), std::end(phaseInstances), nullptr);
    std::fill(std::begin(overcastInstances), std::end(overcastInstances), nullptr);
    std::fill(std::begin(phaseMaterials), std::end(phaseMaterials), nullptr);
    std::fill(std::begin(overcastMaterials), std::end(overcastMaterials), nullptr);
    nightLights.clear();
    skyGrey = -1;
}

void Weather::PrepareSkyBox(cubeScene* target)
{
    if (!target || !skyBox)
        return;
    skyBox->GetPosition(&skyBoxPosition[0], &skyBoxPosition[1], &skyBoxPosition[2]);
    SetMaterialFlagOfTree(skyBox);
}

void Weather::InitSky()
{
    ForgetSceneObjects();
    scene = gVidMan.GetTrackScene();
    // Must come before lightsScene is worked out below, which uses the lightingKeysGiven set here.
    // It and the sun path run without a scene too.
    ReadLightingKeys();
    float lat = 0.0f;
    // Defaults for tracks that don't give these keys; the reader leaves them as they are.
    float north = 245.0f;
    WeatherSkyReadValue("Latitude", lat);
    WeatherSkyReadValue("NorthDir", north);
    char date[256] = {};
    const float fraction = SeasonRaceText("RaceDate", date, sizeof date) ? ParseRaceDate(date) : 0.22f;
    ComputeSunPath(lat, north, fraction);
    if (scene) {
        cubeMaterialLib& library = cubeMaterialLib::Get();
        for (int p = 0; p < kPhaseCount; ++p) {
            // A track may lack some of these objects. The pointers then stay null, and
            // UpdateLighting gives a phase without its instance or material no weight.
            phaseInstances[p] = scene->FindInstance(kPhaseNames[p]);
            overcastInstances[p] = scene->FindInstance(kOvercastNames[p]);
            phaseMaterials[p] = library.FindMaterial(kPhaseNames[p], nullptr, false);
            overcastMaterials[p] = library.FindMaterial(kOvercastNames[p], nullptr, false);
            for (cubeInstance* instance : {phaseInstances[p], overcastInstances[p]})
                if (instance && instance->geometries.GetCount() > 0)
                    instance->geometries.GetAt(0)->flags |= 0x40000000u;
        }
        sunInstance = scene->FindInstance("SUN");
        moonInstance = scene->FindInstance("MOON");
        if (sunInstance) {
            sunInstance->flags |= 8u;
            if (cubeGeometry* disc = sunInstance->geometries.GetCount() > 0 ? sunInstance->geometries.GetAt(0) : nullptr)
                for (int g = 0; g < disc->groupCount; ++g)
                    if (cubeMaterial* material = disc->groups[g].material) {
                        material->sourceBlend = 5;
                        material->destinationBlend = 2;
                    }
        }
        if (cubeInstance* cloudy = scene->FindInstance("CLOUDY"))
            cloudy->Hide();
        FindNightLights(scene);
        skyBox = scene->FindInstance("SKYBOXI");
        PrepareSkyBox(scene);
    }
    // The scene is lit by this code only if the track gave at least one phase lighting key or has
    // at least one phase object. Otherwise UpdateLighting leaves its ambient colour, sun light and
    // fog alone.
    lightsScene = lightingKeysGiven || std::find_if(std::begin(phaseInstances), std::end(phaseInstances),
                                                    [](cubeInstance* i) { return i != nullptr; }) !=
                                           std::end(phaseInstances);
    skySessionType = -1;
    skyDay.clear();
}

void Weather::RestartSky()
{
    // Same condition as in UpdateLighting, so the fog mode of a scene that isn't lit from here
    // stays untouched.
    if (scene && lightsScene)
        scene->SetFogMode(16);
    PrepareSkyBox(scene);
}

// ---- Sky textures ----

std::string Weather::GetSharedFolder(const std::string& set)
{
    // The result ends in a backslash: callers append a file name directly, and cut the last
    // character off before passing the folder to FileList.
    return gConfig.GetGameDataFolder() + "\\" + gConfig.tracksDir + "SHARED\\" + set + "\\";
}

std::string Weather::GetSkySet()
{
    // A region of "NORTH" gives SKIES_NORTH; a missing or empty one gives SKIES_CENTRAL.
    char region[256] = {};
    if (!SeasonRaceText("Region", region, sizeof region) || region[0] == '\0')
        return "SKIES_CENTRAL";
    const std::string text(region);
    // The region names a folder below the shared one and nothing outside it.
    if (text.find_first_of("\\/:") != std::string::npos || text.find("..") != std::string::npos) {
        TRACE(1, "Weather: sky region \"%s\" refused, SKIES_CENTRAL used", region);
        return "SKIES_CENTRAL";
    }
    return "SKIES_" + text;
}

void Weather::ChooseSkyTextures(const std::string& set)
{
    FileList files;
    const std::string folder = GetSharedFolder(set);
    files.Scan("*.dds", false, folder.substr(0, folder.size() - 1).c_str(), true);
    for (auto& listing : skyListing)
        listing.clear();
    for (bool more = files.First(); more; more = files.Next()) {
        const char* name = files.GetFileName();
        // Sorts each file into its kind by prefix, ignoring case. Files beyond kMaxSkyTextures of
        // a kind are left out, and other names are ignored.
        for (int kind = 0; kind < 3; ++kind)
            if (strncasecmp(name, kSkyPrefixes[kind], 5) == 0 &&
                static_cast<int>(skyListing[kind].size()) < kMaxSkyTextures)
                skyListing[kind].push_back(name);
    }
    // The day list decides the draw, so without it there is nothing to choose from and the modulo
    // below would divide by zero. The former names and set stay in force.
    if (skyListing[0].empty())
        return;
    // One draw serves all three kinds, so files at the same place in their lists go together. With
    // five day files and three sunrise files, k = 4 picks sunrise entry 4 % 3 = 1.
    const size_t k = static_cast<size_t>(Rand()) % skyListing[0].size();
    skySet = set;
    for (int kind = 0; kind < 3; ++kind)
        // A shorter list gives its name k modulo its count; an empty one leaves the phase.
        if (!skyListing[kind].empty())
            skyNames[kind] = skyListing[kind][k % skyListing[kind].size()];
}

void Weather::ApplySkyTextures(bool choose)
{
    const std::string set = GetSkySet();
    // With choose false the current names are kept, which is how ReceiveSkyTextures puts the names
    // it was sent onto the materials.
    if (choose)
        ChooseSkyTextures(set);
    const std::string folder = GetSharedFolder(set);
    cubeMaterialLib& library = cubeMaterialLib::Get();
    for (int kind = 0; kind < 3; ++kind) {
        if (skyNames[kind].empty())
            continue;
        if (cubeMaterial* material = library.FindMaterial(kSkyMaterials[kind], nullptr, false))
            SetMaterialTexture(material, 0, (folder + skyNames[kind]).c_str(), false);
    }
    // Counts calls, including those that found no name or no material to set.
    ++skyApplyCount;
}

void Weather::SendSkyTextures()
{
    NetMessage& message = OutgoingMessages().Acquire();
    // The payload is the three names in kind order, each with its terminating zero, with no count
    // or lengths. ReceiveSkyTextures splits it at the zeros, so both must change together. Three
    // names of 11 characters take 36 bytes.
    size_t length = 0;
    for (const std::string& name : skyNames)
        length += name.size() + 1;
    if (length > static_cast<size_t>(NetMessage::kMaxPayload) ||
        !message.Init(kFamilyVehicleEvent, 5, static_cast<int>(length), NetMessage::kNoSlot, 0.0f, kClassGuaranteed))
        return;
    uint8_t* at = message.Payload();
    for (const std::string& name : skyNames) {
        std::memcpy(at, name.c_str(), name.size() + 1);
        at += name.size() + 1;
    }
}

bool Weather::IsAcceptableSkyName(const std::string& name, const char* prefix, const std::string& folder)
{
    // Refuses separators, drive colons and "..", so that the joined path stays in the folder, then
    // asks for the kind's prefix and the .DDS ending. The length test must stand before the ending
    // is compared, since that pointer steps back four characters.
    if (name.size() > kMaxSkyNameLength || name.find_first_of("\\/:") != std::string::npos ||
        name.find("..") != std::string::npos || name.compare(0, 5, prefix) != 0 || name.size() < 4 ||
        strcasecmp(name.c_str() + name.size() - 4, ".DDS") != 0)
        return false;
    FileList files;
    files.Scan(name.c_str(), false, folder.substr(0, folder.size() - 1).c_str(), true);
    // The name serves as the search pattern, so one with a wildcard could find files. Comparing
    // each result with the whole name accepts only a file that really bears it.
    for (bool more = files.First(); more; more = files.Next())
        if (strcasecmp(files.GetFileName(), name.c_str()) == 0)
            return true;
    return false;
}

bool Weather::ReceiveSkyTextures(const NetMessage& message)
{
    const char* text = reinterpret_cast<const char*>(message.Payload());
    const size_t length = static_cast<size_t>(message.GetPayloadLength());
    std::string names[3];
    size_t at = 0;
    // All three names are split into locals before any state changes. False is returned only when
    // the payload holds fewer than three terminated names; messages that are ignored or dropped
    // later still return true.
    for (std::string& name : names) {
        // The test of at against length comes first because length - at would wrap around to a
        // huge size once at has passed the end.
        const void* end = at < length ? std::memchr(text + at, '\0', length - at) : nullptr;
        if (!end)
            return false;
        const size_t size = static_cast<size_t>(static_cast<const char*>(end) - (text + at));
        name.assign(text + at, size);
        at += size + 1;
    }
    const bool viewingStill = ReplayManager::IsPlaybackState() && !ReplayManager::IsPlaying();
    // The authority of a networked game keeps its own textures and ignores such messages, except
    // while it views a replay that isn't playing.
    if (NetComm::IsAuthority() && NetComm::IsNetworked() && !viewingStill)
        return true;
    const int32_t session = message.GetSessionType();
    // The same names need no new textures. The session is updated only if one was recorded before,
    // so -1 stays -1.
    if (names[0] == skyNames[0] && names[1] == skyNames[1] && names[2] == skyNames[2]) {
        if (skySessionType != -1)
            skySessionType = session;
        return true;
    }
    // The names come from a peer or a replay file and are joined to a folder: only plain
    // sky texture names of the local shared folder are taken.
    const std::string folder = GetSharedFolder(GetSkySet());
    // One bad name drops the whole set, so the three kinds never come from different messages.
    for (int kind = 0; kind < 3; ++kind)
        if (!IsAcceptableSkyName(names[kind], kSkyPrefixes[kind], folder)) {
            TRACE(1, "Weather: received sky textures dropped, name %d not a sky texture of the shared folder", kind);
            return true;
        }
    for (int i = 0; i < 3; ++i)
        skyNames[i] = names[i];
    // Names for another session are stored without touching the materials, and the session they
    // belong to is recorded below.
    if (viewingStill || session == gGame.GetSessionType())
        ApplySkyTextures(false);
    skySessionType = session;
    return true;
}

// ---- The frame ----

void Weather::UpdateLighting(float t, float dt, float time)
{
    // 1. The sky box's daylight brightness in its vertex colours.
    const int grey = Round255(SkyBrightness(t));
    // Repainting walks every vertex of the sky box tree, so it is done only when the rounded grey
    // changes. During the two hours of dawn that is about every 28 seconds of track time.
    if (skyBox && grey != skyGrey) {
        skyGrey = grey;
        struct Paint {
            static void Tree(cubeInstance* instance, int g)
            {
                instance->geometries.ForEach([g](cubeGeometry* geometry) {
                    for (int i = 0, n = geometry->GetVertexCount(); i < n; ++i) {
                        uint32_t colour = 0;
                        geometry->GetVertexColor(i, &colour);
                        const uint32_t grey8 = static_cast<uint32_t>(g);
                        // Keeps the vertex alpha and puts the same grey into red, green and blue.
                        geometry->SetVertexColor(i, (colour & 0xFF000000u) | grey8 << 16 | grey8 << 8 | grey8);
                    }
                });
                instance->children.ForEach([g](cubeInstance* child) { Tree(child, g); });
            }
        };
        Paint::Tree(skyBox, grey);
    }
    // 2. Night lights.
    UpdateNightLights(time);
    // 3. Light refresh.
    bool refresh = false;
    // The decrement stands first in the condition so that it runs on each call. A refresh comes
    // every 600 calls, or on every call under the race monitor setting.
    if (--lightRefreshCounter <= 0 ||
        static_cast<int>(gPlayerFile[pf::SettingsType].Get()) == kSettingsTypeRaceMonitor) {
        lightRefreshCounter = kRefreshFrames;
        refresh = true;
    }
    // 4. Rain factors; 5. the sun and the lens flare.
    const RainFactors factors = ComputeRainFactors(rain, shownCloud);
    float sun[3];
    GetSunDirection(t, sun);
    LensFlare::SetSunDirection(sun);
    // The flare fades with the rain's fog factor: full when dry and gone from rain of about 0.9
    // with the default scale. Without a sun object there is none.
    LensFlare::intensity = sunInstance ? factors.fog : 0.0f;
    // 6. Phase weights and the phases shown.
    float w[kPhaseCount];
    ComputePhaseWeights(sun[1], t, w);
    // Must come before the phases are shown and the lighting is mixed, so that a phase which can't
    // be drawn adds no light either.
    for (int p = 0; p < kPhaseCount; ++p)
        if (!phaseInstances[p] || !phaseMaterials[p])
            w[p] = 0.0f;
    for (int p = 0; p < kPhaseCount; ++p) {
        const bool shown = w[p] > 0.0f;
        if (shown) {
            const int alpha = Round255(w[p]);
            // The phase weight becomes the opacity of its sky layer. A fully opaque layer drops
            // the transparent flag, and it has to be set again as soon as the layer fades.
            phaseMaterials[p]->SetColorAlpha(2, alpha);
            if (alpha == 255)
                phaseMaterials[p]->flags &= ~kMaterialTransparent;
            else
                phaseMaterials[p]->flags |= kMaterialTransparent;
            if (overcastMaterials[p]) {
                overcastMaterials[p]->flags |= kMaterialTransparent;
                // The rain layer fades with its phase as well as with the cloud, so it never
                // outlasts the dry layer it covers.
                overcastMaterials[p]->SetColorAlpha(2, Round255(factors.overcast * w[p]));
            }
        }
        ShowPhase(phaseInstances[p], shown);
        ShowPhase(overcastInstances[p], shown);
    }
    // True only when night alone has weight, so the sun disc stays through twilight and the moon
    // waits until it is over. If the night phase was zeroed above for lack of its objects, the
    // moon stays hidden.
    const bool night = w[kNight] > 0.0f && w[kSunrise] == 0.0f && w[kDay] == 0.0f && w[kSunset] == 0.0f;
    if (sunInstance)
        sunInstance->SetVisibility(1, night ? 0 : 1, 1);
    if (moonInstance)
        moonInstance->SetVisibility(1, night ? 1 : 0, 1);
    PhaseLighting sum = MixLighting(w, factors);
    // 7. A lightning flash brightens the sun light for one frame.
    if (flash != 0.0f && gPlayerFile[pf::SpecialFX].Get() > 1)
        for (float& x : sum.directional)
            x += (x - 1.0f) * flash;
    // Cleared even if the effects setting skipped it, and before the return below, so an old flash
    // can't show up in a later frame.
    flash = 0.0f;
    if (!scene || !lightsScene)
        return;
    // 8. Ambient colour.
    scene->SetAmbientColor(static_cast<int>(std::lround(sum.ambient[0])), static_cast<int>(std::lround(sum.ambient[1])),
                           static_cast<int>(std::lround(sum.ambient[2])));
    PtrList<cubeLight>& directional = scene->LightList(kLightDirectional);
    if (cubeLight* light = directional.GetCount() > 0 ? directional.GetAt(0) : nullptr) {
        // 9. The sun light.
        light->SetDirection(sun[0], -std::fabs(sun[1]), sun[2]);
        light->SetColor(2, static_cast<int>(std::lround(sum.directional[0])),
                        static_cast<int>(std::lround(sum.directional[1])),
                        static_cast<int>(std::lround(sum.directional[2])));
        if (!refresh)
            light->flags &= ~0xF00u;
        // Length of the light colour over 255, so white would give about 1.73. A lightning flash
        // is included. UpdateNightLights reads this value in the next call.
        lightLevel = std::sqrt(sum.directional[0] * sum.directional[0] + sum.directional[1] * sum.directional[1] +
                               sum.directional[2] * sum.directional[2]) /
                     255.0f;
    }
    // The shadows, the sky around the eye and the marked shadows serve the picture alone;
    // a race that shows nothing leaves them, and its first watched frame sets them all.
    const bool drawn = !gGame.ShowsNothing();
    if (drawn && directional.GetCount() > 0) {
        // 10. Shadow direction.
        float shadow[3];
        ComputeShadowDirection(sun, shadow);
        // 11. The sky box around the eye.
        float eye[3] = {};
        // An active free camera with a view takes precedence over the engine's camera. With
        // neither, the eye stays at the origin.
        cubeView* view = CamMan::freeCamera && CamMan::freeCamera->active && CamMan::freeCamera->view
                             ? CamMan::freeCamera->view
                             : CamMan::GetActiveEngineCamera();
        if (view) {
            view->GetPosition(&eye[0], &eye[1], &eye[2]);
            // The view's position comes with its signs reversed, so it is negated to get the place
            // of the eye.
            for (float& c : eye)
                c = -c;
        }
        if (skyBox) {
            // The box follows the eye in x and z only; the height is given to the layers and discs
            // one by one. The day's rain layer lies 1 below the day layer, while the other phases
            // have both at the same height.
            skyBox->SetPosition(eye[0], 0.0f, eye[2]);
            for (int p = 0; p < kPhaseCount; ++p) {
                const bool day = p == kDay;
                if (phaseInstances[p]) {
                    phaseInstances[p]->SetPosition(0.0f, eye[1] + 1.0f, 0.0f);
                    // Scaled by dt so that the drift doesn't depend on the frame rate. The day's
                    // rain layer turns by the same amount, which keeps the two aligned.
                    if (day)
                        phaseInstances[p]->Rotate(0.0f, 0.001f * dt, 0.0f);
                }
                if (overcastInstances[p]) {
                    overcastInstances[p]->SetPosition(0.0f, day ? eye[1] : eye[1] + 1.0f, 0.0f);
                    if (day)
                        overcastInstances[p]->Rotate(0.0f, 0.001f * dt, 0.0f);
                }
            }
        }
        const float lx = sun[0], ly = -std::fabs(sun[1]), lz = sun[2];
        // A disc's mesh lies out along its +z axis. The engine's yaw turns +z toward
        // (sin b, 0, cos b), so b = atan2(lx, lz) puts the disc on the sun's side of the
        // sky (atan2(-lx, -lz) would show it opposite the sun); the light's negative pitch
        // lifts +z over the horizon.
        for (cubeInstance* disc : {sunInstance, moonInstance})
            if (disc) {
                // The clamp guards asin against a value rounded just past -1, which would give
                // NaN.
                disc->SetOrientation(std::asin(std::clamp(ly, -1.0f, 1.0f)), std::atan2(lx, lz), 0.0f);
                disc->SetPosition(0.0f, eye[1], 0.0f);
            }
        // 12.
        scene->SetShadowDirection(shadow);
    }
    // 13. Fog.
    for (float& c : sum.fogColour)
        c = std::clamp(c, 0.0f, 255.0f);
    // Clamped after mixing, since densities from the track's file are read without a range check.
    sum.fogDensity = std::clamp(sum.fogDensity, 0.0f, 1.0f);
    // Runs on the mixed distances just before they are set. Any rain above 0 switches to the rain
    // multipliers at once.
    ScaleFog(sum.fogIn, sum.fogOut, static_cast<int>(gPlayerFile[pf::TrackDrawDistance].Get()), rain);
    scene->SetFogColor(static_cast<int>(std::lround(sum.fogColour[0])), static_cast<int>(std::lround(sum.fogColour[1])),
                       static_cast<int>(std::lround(sum.fogColour[2])));
    scene->SetFogStart(sum.fogIn);
    scene->SetFogEnd(sum.fogOut);
    scene->SetFogDensity(sum.fogDensity);
    // 14. Marked shadows.
    if (drawn)
        scene->SetMarkedShadowsOff(rain > 0.5f || gPlayerFile[pf::Shadows].Get() == 1);
}

} // namespace tarn
