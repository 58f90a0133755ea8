#pragma once
// What the track effects hand the viewed car's windscreen: the screen sections of the
// effects file, and stones thrown up by the cars ahead, which hit the viewed car's body or
// window with a sound and may crack the glass.
#include <cstdint>

#include "App/Source/Presentation/windscreen.h"
#include "Framework/Vec3.h"

class LineParser;

namespace tarn {

struct FxVehicle;

// The stone-chip test's settings, read from "[STONECHIPS]" and "[HELMET_STONECHIPS]" (the
// later section wins).
struct StoneChipSettings {
    float maxAngleInDegrees = 45.0f;
    float maxDistance = 50.0f;
    float probabilityMultiplier = 0.2f;
    float speedInfluence = 1.0f;
    float slipInfluence = 10.0f;
    float percentageBody = 80.0f;
    float percentageWindow = 18.0f;
    // Read but not used: the cracks take whatever share the body and window leave.
    float percentageWindowCrack = 2.0f;
};

// Reads one screen section of the effects file and hands its record to the windscreen's
// store (or, for the stone chips, the manager's values too).
class ScreenSectionReader {
public:
    explicit ScreenSectionReader(StoneChipSettings& stoneChips) : stoneChips_(stoneChips) {}
    // Whether the line opens a screen section; the record then starts from its defaults.
    bool Begin(const char* line);
    // One key line of the section's body.
    void ReadLine(LineParser& parser);
    // The finished record goes to its copy of the store.
    void Finish();

private:
    enum class Kind { kNone, kRain, kDirt, kSpray, kStoneChips };
    Kind kind_ = Kind::kNone;
    int copy_ = 0;
    bool bugSizeGiven_ = false;
    RainScreenSettings rain_;
    DirtScreenSettings dirt_;
    SprayScreenSettings spray_;
    StoneChipScreenSettings chips_;
    StoneChipSettings& stoneChips_;
};

// Sound channels of a stone hitting the viewed car.
constexpr int kChannelStoneBody = 66;
constexpr int kChannelStoneWindow = 67;
constexpr int kChannelStoneCrack = 68;

namespace StoneChips {

// The stone-chip factor of a wheel that stands on no known surface.
constexpr float kUnknownSurfaceFactor = 0.1f;

// The chance per frame that one wheel of a car at other, moving at otherSpeed, throws a
// stone at the viewed car at viewed facing forward: 0 when the car is not ahead within the
// settings' reach or is slower than 5 m/s. factor is the surface's stone-chip factor and
// grip the wheel's grip (the slip term grows as it falls below 1).
float WheelChance(const StoneChipSettings& settings, const Vec3& viewed, const Vec3& forward, const Vec3& other,
                  float otherSpeed, float factor, float grip, float step);
// Where a stone lands for a draw x in [0, 100]: body, window, or a crack when the window
// can show one.
int Channel(const StoneChipSettings& settings, float x, bool canCrack);
// The test for every other active car against the viewed one; hits play on the viewed
// car and cracks go to its windscreen.
void Test(const StoneChipSettings& settings, const FxVehicle& viewed, const FxVehicle* cars, int count, float step);

} // namespace StoneChips

} // namespace tarn
