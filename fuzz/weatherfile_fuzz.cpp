// Arbitrary bytes as the player's weather file. The file is the player's to edit, so
// whatever it holds, reading it must not crash and must leave a forecast of finite times,
// conditions within 0..1 and finite temperatures, or report that it has none.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/weather.h"

namespace {

std::string gFolder;

void RemoveFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (gFolder.empty()) {
        std::string folder = (std::filesystem::temp_directory_path() / "weatherfile-fuzz-XXXXXX").string();
        if (!mkdtemp(folder.data()))
            return 0;
        gFolder = folder;
        std::atexit(RemoveFolder);
    }
    const std::string path = gFolder + "/weather.txt";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    using tarn::Weather;
    Weather::Reset();
    tarn::gGame.SetSessionType(size > 0 ? data[0] % Weather::kSessionTypes : 0);
    if (Weather::ReadForecastFile(path) != 0)
        return 0;
    if (Weather::forecast.empty())
        std::abort();
    for (const tarn::ForecastPoint& point : Weather::forecast)
        if (!std::isfinite(point.time) || !(point.conditions >= 0.0f && point.conditions <= 1.0f) ||
            !std::isfinite(point.ambientTemperature))
            std::abort();
    if (!(Weather::offPathWetness >= Weather::onPathWetness))
        std::abort();
    // Stepping through the read forecast keeps every amount within its range.
    for (float t = 0.0f; t < 7200.0f; t += 60.0f) {
        Weather::Step(60.0f, t, 20);
        if (!(Weather::rain >= 0.0f && Weather::rain <= 1.0f) || !std::isfinite(Weather::trackTemperature))
            std::abort();
    }
    return 0;
}
