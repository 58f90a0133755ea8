// Arbitrary bytes as a car's graphics template, expanded into the in-memory scene file as
// a race's slot set-up does: long lines, "<" without ">", many and unknown tags. The
// expansion must stay inside its buffers and leave a file that ends with its closing
// blank line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "App/Source/Presentation/camman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/SmartFile.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = fuzz_files::ContentFolder("vehgen-fuzz") + "GameData/Teams/Fuzz/";
    static const bool listed = [&folder] {
        if (!fuzz_files::Write(folder + "Fuzz.car", reinterpret_cast<const uint8_t*>("Description=Fuzz\n"), 17))
            return false;
        tarn::RaceSetup::Reset();
        return tarn::RaceSetup::LoadVehicleList() == 1;
    }();
    if (!listed)
        std::abort();
    const std::string templatePath = folder + "Fuzz.gen";
    if (!fuzz_files::Write(templatePath, data, size))
        return 0;
    tarn::VehicleInfo& entry = *tarn::RaceSetup::GetVehicleAt(0);
    entry.graphicsFile = templatePath;
    std::snprintf(entry.rimType, sizeof entry.rimType, "%s", "RIM<ID>");

    const char* out = "?|vehgenfuzz.scn";
    tarn::VehGraphics::BuildSceneFile(out, 0, 7, nullptr);
    KovUtility::SmartFile in;
    if (!in.OpenRead(out))
        std::abort();
    std::string text;
    char buffer[4096];
    for (int n; (n = in.Read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    in.Close();
    if (text.empty() || text.back() != '\n')
        std::abort();
    KovUtility::DeleteMemoryFile(out);
    return 0;
}
