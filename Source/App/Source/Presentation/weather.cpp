#include "App/Source/Presentation/weather.h"

#include <algorithm>

namespace tarn {

float Weather::rain = 0.0f;
float Weather::onPathWetness = 0.0f;
float Weather::offPathWetness = 0.0f;
float Weather::wetnessTable[Weather::kWetnessTableSize] = {};
float Weather::ambientTemperature = 20.0f;
float Weather::fuelMultiplier = 1.0f;
float Weather::wearMultiplier = 1.0f;
float Weather::effectMultiplier = 1.0f;

void Weather::Reset()
{
    rain = 0.0f;
    onPathWetness = 0.0f;
    offPathWetness = 0.0f;
    for (float& entry : wetnessTable)
        entry = 0.0f;
    ambientTemperature = 20.0f;
    fuelMultiplier = 1.0f;
    wearMultiplier = 1.0f;
    effectMultiplier = 1.0f;
}

float Weather::GetWetnessAtDistance(float distance)
{
    const float position = distance / kWetnessTableStep;
    // Negative and NaN distances read the first entry.
    if (!(position > 0.0f))
        return wetnessTable[0];
    if (position >= static_cast<float>(kWetnessTableSize - 1))
        return wetnessTable[kWetnessTableSize - 1];
    const int i = static_cast<int>(position);
    const float f = position - static_cast<float>(i);
    return wetnessTable[i] + (wetnessTable[i + 1] - wetnessTable[i]) * f;
}

int Weather::GetSurfaceSoundKind() { return (onPathWetness + offPathWetness) * 0.5f > 0.05f ? 20 : 27; }

void Weather::Load() {}
void Weather::Restart(bool) {}
void Weather::End() {}
void Weather::Update() {}

} // namespace tarn
