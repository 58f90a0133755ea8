// The four basic setup sliders: each moves a group of detailed settings around the
// steps the vehicle definition chose, and the gearing slider searches the final drive and
// gears whose ratios come nearest to the default ones scaled towards the shortest or the
// longest gearing the gear table allows.
#include <cmath>
#include <cstdint>

#include "App/Source/VehicleData/vehsetup.h"

namespace tarn {

namespace {

// Rounds to the nearest integer, halves to even (the current rounding mode, which the
// program never changes), within the 64-bit range.
int64_t RoundHalfEven(double x)
{
    const double r = std::nearbyint(x);
    if (r >= 9.0e18)
        return INT64_MAX;
    if (r <= -9.0e18)
        return INT64_MIN;
    return static_cast<int64_t>(r);
}

} // namespace

void ModificationRange::SetFromSlider(double x)
{
    if (!std::isfinite(x))
        return;
    const double c = stepCount;
    const double d = defaultStep;
    const int64_t n = x < 0.5 ? RoundHalfEven(2.0 * x * d) : RoundHalfEven((c - d - 1.0) * (2.0 * x - 1.0)) + defaultStep;
    chosenStep = ClampStep(n);
}

void VehicleSetup::SetBasicValue(int index, float value)
{
    if (index < 0 || index >= kBasicValueCount)
        return;
    custom = 0;
    modified = 1;
    basicValues[index] = value;
    ApplyBasicSetup();
}

void VehicleSetup::ApplyBasicSetup()
{
    const double downforce = basicValues[0];
    const double balance = basicValues[1];
    const double ride = basicValues[2];
    const double gearing = basicValues[3];

    const double front = (balance - 0.5) * 0.5 + downforce;
    settings[kSettingFrontWing].SetFromSlider(front);
    settings[kSettingLeftFenderFlare].SetFromSlider(front);
    settings[kSettingRightFenderFlare].SetFromSlider(front);
    settings[kSettingRearWing].SetFromSlider((0.5 - balance) * 0.5 + downforce);
    settings[kSettingRearBrakeBias].SetFromSlider(balance);
    settings[kSettingFrontAntiRoll].SetFromSlider((1.0 - balance + ride) * 0.5);
    settings[kSettingRearAntiRoll].SetFromSlider((ride + balance) * 0.5);
    for (int wheel = 0; wheel < 4; ++wheel)
        for (int item = kItemSpring; item <= kItemFastRebound; ++item)
            settings[WheelSetting(wheel, item)].SetFromSlider(ride);
    ApplyBasicGearing(gearing);
}

void VehicleSetup::ApplyBasicGearing(double gearing)
{
    ModificationRange& finalDrive = settings[kSettingFinalDrive];
    ModificationRange* gear = &settings[kSettingFirstRow]; // gear[row], rows 45 to 51
    const auto ratio = [this](int row) { return GetGearRatio(row); };
    const auto defaults = [&] {
        finalDrive.chosenStep = finalDrive.defaultStep;
        for (int row = kRowFirstGear; row <= kRowLastGear; ++row)
            gear[row].chosenStep = gear[row].defaultStep;
    };

    // The default overall ratios, and the top gear.
    defaults();
    double target[kRowLastGear + 1] = {};
    int top = 0;
    for (int row = kRowFirstGear; row <= kRowLastGear; ++row) {
        target[row] = ratio(row);
        if (gear[row].available)
            top = row;
    }
    if (top == 0)
        return;
    const double firstDefault = target[kRowFirstGear];
    const double topDefault = target[top];

    // The shortest first gear and the longest top gear the table allows.
    const int topStep = gear[top].stepCount - 1;
    gear[kRowFirstGear].chosenStep = 0;
    finalDrive.chosenStep = 0;
    const double shortest = ratio(kRowFirstGear);
    finalDrive.chosenStep = finalDrive.ClampStep(finalDrive.stepCount - 1);
    gear[top].chosenStep = gear[top].ClampStep(topStep);
    const double longest = ratio(top);
    // A gear pair out of range gives no ratio to scale by: the gearing stays as the
    // definition chose it.
    if (firstDefault == 0.0 || topDefault == 0.0 || !std::isfinite(shortest) || !std::isfinite(longest)) {
        defaults();
        return;
    }
    const double scale = gearing >= 0.5 ? (2.0 - 2.0 * gearing) + (2.0 * gearing - 1.0) * longest / topDefault
                                        : (shortest / firstDefault) * (1.0 - 2.0 * gearing) + 2.0 * gearing;
    for (int row = kRowFirstGear; row <= kRowLastGear; ++row)
        target[row] *= scale;

    // The final drive that lets the first gear reach its target and the top gear stay
    // within its target best, the one nearest the default among equals.
    gear[kRowFirstGear].chosenStep = 0;
    gear[top].chosenStep = gear[top].ClampStep(topStep);
    int bestStep = finalDrive.defaultStep;
    double bestError = INFINITY;
    for (int i = 0; i < finalDrive.stepCount; ++i) {
        finalDrive.chosenStep = i;
        const double e1 = std::fmax(target[kRowFirstGear] - ratio(kRowFirstGear), 0.0);
        const double e2 = std::fmax(ratio(top) - target[top], 0.0);
        const double e = std::fmax(e1, e2);
        const bool nearer = std::abs(i - finalDrive.defaultStep) < std::abs(bestStep - finalDrive.defaultStep);
        if (e < bestError || (e == bestError && nearer)) {
            bestError = e;
            bestStep = i;
        }
    }
    finalDrive.chosenStep = finalDrive.ClampStep(bestStep);

    // Each gear nearest its target, every gear above the one before.
    for (int row = kRowFirstGear; row <= kRowLastGear; ++row) {
        ModificationRange& g = gear[row];
        int chosen = 0;
        float bestDifference = INFINITY;
        for (int j = 0; j < g.stepCount; ++j) {
            g.chosenStep = j;
            const float difference = static_cast<float>(std::fabs(ratio(row) - target[row]));
            if (difference < bestDifference) {
                bestDifference = difference;
                chosen = j;
            }
        }
        if (row > kRowFirstGear && chosen <= gear[row - 1].chosenStep)
            chosen = gear[row - 1].chosenStep + 1;
        g.chosenStep = g.ClampStep(chosen);
    }
}

} // namespace tarn
