// The pit menu's estimate of the stop its marked lines ask for. Refuelling carries the
// rig's own 2.5 s; any work adds the stop's 1.5 s; the wheels set a floor of their own,
// the long wheel time for more than two of them.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "App/Source/Pit/pitmod.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {
constexpr float kFuelRigAllowance = 2.5f;
constexpr float kStopAllowance = 1.5f;
constexpr float kLongWheelFactor = 2.5f;
constexpr int kWheelsForLongChange = 2;
// The shown seconds round half-way values up.
constexpr float kShownRounding = 0.49f;
} // namespace

float EstimatePitStop(float fuelTime, int wheels, float otherLongest, float wheelSetTime)
{
    float e = fuelTime + (fuelTime > 0.0f ? kFuelRigAllowance : 0.0f) + otherLongest;
    if (e > 0.0f)
        e += kStopAllowance;
    if (wheels > 0)
        e = std::max(e, wheels > kWheelsForLongChange ? kLongWheelFactor * wheelSetTime : wheelSetTime);
    return std::isfinite(e) ? e : 0.0f;
}

std::string FormatPitStopEstimate(float estimate)
{
    // A translation lives only until the next one: the label is copied first.
    const std::string label = Dictionary::Translate("PIT STOP EST");
    char text[128];
    std::snprintf(text, sizeof text, "%s: %.0f%s", label.c_str(), static_cast<double>(estimate + kShownRounding),
                  Dictionary::Translate("s"));
    return text;
}

} // namespace tarn
