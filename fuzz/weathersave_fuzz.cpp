// Arbitrary bytes as the weather's block of a saved game. A saved game is outside input:
// loading must not crash, and whatever it takes must be a forecast of finite numbers and
// a finite state.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "App/Source/Presentation/weather.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using tarn::Weather;
    uint8_t block[Weather::kSaveBlockSize] = {};
    // An empty input comes with no bytes at all.
    if (size > 0)
        std::memcpy(block, data, size < sizeof block ? size : sizeof block);
    Weather::Reset();
    Weather::LoadState(block);
    if (Weather::forecast.size() > static_cast<size_t>(Weather::kMaxSavedPoints))
        std::abort();
    for (const tarn::ForecastPoint& point : Weather::forecast)
        if (!std::isfinite(point.time) || !std::isfinite(point.conditions) || !std::isfinite(point.ambientTemperature))
            std::abort();
    const float state[] = {Weather::cloud, Weather::rain, Weather::onPathWetness, Weather::offPathWetness,
                           Weather::ambientTemperature, Weather::trackTemperature};
    for (const float value : state)
        if (!std::isfinite(value))
            std::abort();
    return 0;
}
