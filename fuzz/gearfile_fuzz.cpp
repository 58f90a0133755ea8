// Arbitrary bytes as a car's gear file, read into a setup as the definition reader does,
// then every ratio the gear settings can ask for, in and out of range. The lists must
// hold what the file gave, sorted largest ratio first, and no ratio may be asked for
// past them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "App/Source/VehicleData/vehsetup.h"
#include "fuzz_files.h"

namespace {

double Ratio(int32_t first, int32_t second)
{
    return first > 0 ? static_cast<double>(second) / first : 0.0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_files::ScratchFile("gearfile-fuzz", ".ger");
    if (!fuzz_files::Write(path, data, size))
        return 0;

    tarn::VehicleSetup setup;
    // A container that cannot be deciphered (no keys are loaded here) is not opened.
    const int result = setup.LoadGearFile(path.c_str());
    const tarn::GearTable& gears = setup.gears;
    if (result != 0 && (gears.GetGearCount() != 0 || gears.GetFinalDriveCount() != 0))
        std::abort();
    if (setup.GetSetting(tarn::kSettingFinalDrive).stepCount != gears.GetFinalDriveCount() ||
        setup.GetSetting(tarn::kSettingFirstGear).stepCount != gears.GetGearCount())
        std::abort();
    for (int n = 1; n < gears.GetGearCount(); ++n) {
        if (Ratio(gears.GetGearFirst(n - 1), gears.GetGearSecond(n - 1)) < Ratio(gears.GetGearFirst(n), gears.GetGearSecond(n)))
            std::abort();
    }
    for (int n = 1; n < gears.GetFinalDriveCount(); ++n) {
        if (Ratio(gears.GetFinalDriveFirst(n - 1), gears.GetFinalDriveSecond(n - 1)) <
            Ratio(gears.GetFinalDriveFirst(n), gears.GetFinalDriveSecond(n)))
            std::abort();
    }
    for (int f = -1; f <= gears.GetFinalDriveCount(); ++f) {
        setup.GetSetting(tarn::kSettingFinalDrive).chosenStep = f;
        for (int g = -1; g <= gears.GetGearCount(); ++g) {
            setup.GetSetting(tarn::kSettingReverseGear).chosenStep = g;
            const double ratio = setup.GetGearRatio(tarn::kRowReverseGear);
            if (std::isnan(ratio))
                std::abort();
        }
        (void)setup.GetFinalDriveRatio();
    }
    return 0;
}
