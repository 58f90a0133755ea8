#pragma once
// The working instruments of the player's cockpit: a dial face with up to seven analogue
// needles and up to three digital dashes of the data-logger kind (rev-light bar, warning
// LEDs, gear, speed, fuel, lap time and a text page chosen by the HUD mode). Both draw
// into textures of the car's cockpit model, so they are seen in the 3D cockpit rather
// than over the picture. The car's graphics load and release them with the player's car;
// the HUD steps them every frame.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Hud/gauges.h"

namespace tarn {

class Vehicle;
class VehicleInfo;
class cubeFont;
class cubeInstance;
class cubeMaterial;
class cubeTexture;

// The dial face: the car's "DIAL_BKG.tga" with one needle per gauge kind.
class DialGauges {
public:
    enum Gauge { kSpeed, kRevs, kWaterTemp, kOilTemp, kOilPressure, kFuelPressure, kFuel, kGaugeCount };
    static constexpr const char* kDialTexture = "DIAL_BKG.tga";
    static constexpr float kRpmPerRadPerSecond = 9.549296585513721f;
    static constexpr float kKelvinAtZeroCelsius = 273.16f;
    static constexpr float kPsiPerKpa = 0.14503774f;

    // Finds the dial texture and the needles of the car's description (null: nothing).
    static void Load(const VehicleInfo* entry);
    // Once per frame: clears the dial and draws the needles of the player's car.
    static void Update();
    static void Release();

    static cubeTexture* GetDialTexture();
    // The needle of a gauge; null when that gauge has none.
    static const GaugeNeedle* GetNeedle(int gauge);
    // The value a gauge reads from the cars before its scale limits: temperatures and
    // pressures of a scale whose end is above 0 in Fahrenheit and psi.
    static float ReadValue(int gauge, float scaleEnd);
};

// The digital dashes of the player's car.
class DashCollection {
public:
    static constexpr int kMaxDashes = 3;

    // Where a text of a dash element goes: its icon and its value, each with its font
    // index (0 small, 1 medium, 2 large, else nothing) and alignment (0 left, 1 right,
    // 2 centred).
    struct Element {
        bool iconShown = false;
        int32_t iconFont = 0, iconAlignment = 0, iconX = 0, iconY = 0;
        bool valueShown = false;
        int32_t valueFont = 0, valueAlignment = 0, valueX = 0, valueY = 0;
    };
    // The session-type icon: shown, and its default, warm-up and race positions.
    struct ModeIcon {
        bool shown = false;
        int32_t defaultPos[2] = {};
        int32_t warmupPos[2] = {};
        int32_t racePos[2] = {};
    };
    enum LedKind { kLedOverheat, kLedPitLane, kLedPitRed, kLedFuelLow, kLedPenalty, kLedYellow, kLedBlue, kLedLimiter, kLedCount };
    enum ElementKind { kFuelElement, kSpeedElement, kGearElement, kLapTimeElement, kElementCount };

    struct DashDisplay {
        cubeFont* largeFont = nullptr;
        cubeFont* mediumFont = nullptr;
        cubeFont* smallFont = nullptr;
        cubeFont* secondLargeFont = nullptr;
        cubeTexture* faceTexture = nullptr;
        cubeTexture* secondFaceTexture = nullptr;
        cubeTexture* unlitTarget = nullptr;
        cubeTexture* litTarget = nullptr;
        cubeTexture* secondTarget = nullptr;
        cubeMaterial* leds[kLedCount] = {};
        int32_t rpmBarCount = 0;
        std::vector<cubeMaterial*> rpmBar;
        float rpmBarLow = 0.0f, rpmBarHigh = 0.0f;
        int32_t rpmLightCount = 0;
        std::vector<cubeMaterial*> rpmLight;
        float rpmLightLow = 0.0f, rpmLightHigh = 0.0f;
        cubeInstance* dashInstance = nullptr;
        Element elements[kElementCount];
        ModeIcon modeIcon;
        bool lcdEnabled = false;
        int32_t lcdX = 0, lcdY = 0;
        float lcdSpacing = 0.0f;
    };

    // Loads the dashes of the car's description; the names of its materials carry the
    // car's team and the checksum text of its description, as its materials were entered.
    static void Load(const VehicleInfo* entry);
    // Once per frame.
    static void Update();
    // Shows or hides every dash's model instance.
    static void SetVisible(bool visible);
    static void Release();
    // A copy of dash n; an empty dash outside the collection.
    static DashDisplay GetDash(int n);
    static int GetDashCount();
    static bool IsEnabled();
    // The material names of dash n's first LED ("%s_%s_%s", and "%s_%d_%s_%s" with the
    // dash's number from 1 for the others); empty when the name does not fit its buffer.
    static std::string LedMaterialName(int n, const char* carName, const char* checksum);
    // The layout of the temperature page for a spacing scale: with values, or with dashes
    // for a car not driven by a person.
    static const char* TemperatureLayout(float spacing, bool withValues);
    // The mode icon's text for a session type.
    static const char* ModeIconText(int32_t sessionType);
    // How many of n segments over low..high light at rpm: segment i lights above
    // low + (high - low) / n x i.
    static int LitSegmentCount(int n, float low, float high, float rpm);
    // A blinking LED's frame: 1 in the second half of each second of the session.
    static int BlinkFrame(float sessionSeconds);
    // The speed value in three digits, in km/h or mph.
    static std::string SpeedText(float kph, float mph, bool inKph);
    // The fuel value in litres, or US gallons for measurement units 1.
    static std::string FuelText(float litres, int measurementUnits);
    // The gear as one glyph of the second face's font.
    static char GearGlyph(int32_t gear);
};

// Switches the car's sounds to their outside set.
void SetOutsideSounds(Vehicle* vehicle);

} // namespace tarn
