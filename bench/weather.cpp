// The weather's cost: one frame of Weather::Update with 16 night lights switching and the
// lighting steps (median of 10,000 frames), the pre-simulation of a day run at every
// restart, and the weekend's start: the forecast made and written to the weather file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "App/Source/Presentation/weather.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Framework/Random.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

double Microseconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::micro>(b - a).count();
}

} // namespace

int main()
{
    gRandomSource.InitFromSeed(11);
    Weather::Reset();
    cubeScene scene;
    std::vector<cubeInstance*> lights;
    for (int i = 0; i < 16; ++i) {
        cubeInstance* instance = nullptr;
        char name[16];
        std::snprintf(name, sizeof name, "NIGHTLIGHT%02d", i);
        if (scene.CreateEmptyInstance(&instance, name, 0) == 0 && instance)
            lights.push_back(instance);
    }
    Weather::nightLights = lights;
    Weather::ApplyMode(3, true);
    Weather::forecast.assign(1, ForecastPoint{0.0f, 20.0f, 0.97f});

    // Frames at dusk, the lights switching on and off as the light level crosses.
    std::vector<double> frames;
    frames.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        Weather::lightLevel = (i / 500) % 2 ? 0.1f : 0.5f;
        const auto start = Clock::now();
        Weather::UpdateLighting(70000.0f + 0.02f * static_cast<float>(i), 0.02f, 0.02f * static_cast<float>(i));
        frames.push_back(Microseconds(start, Clock::now()));
    }
    std::nth_element(frames.begin(), frames.begin() + 5000, frames.end());
    std::printf("Weather::Update lighting, 16 night lights: %.3f us per frame (median of 10000)\n", frames[5000]);

    auto start = Clock::now();
    Weather::PreSimulate();
    std::printf("Weather::PreSimulate: %.1f us\n", Microseconds(start, Clock::now()));

    const std::string folder = bench::ScratchFolder("weather");
    start = Clock::now();
    Weather::GenerateForecast(0.0f, 535680.0f);
    const int written = Weather::WriteForecastFile(folder + "/weather.txt");
    std::printf("Weekend forecast made and written (%zu points, %s): %.1f us\n", Weather::forecast.size(),
                written == 0 ? "written" : "not written", Microseconds(start, Clock::now()));
    return 0;
}
