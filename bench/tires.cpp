// Speed of the tyre data: SlipCurve::Evaluate, which the physics calls for every wheel of
// every car on each 400 Hz step, and TireManager::Load over 20 brands, part of start-up.
// The brands are synthetic files of the usual shape (three curves of a hundred points,
// four compounds with a block per wheel) in a content folder of the run's own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "App/Source/VehicleData/tires.h"

namespace {

constexpr int kBrands = 20;
constexpr int kCurvePoints = 100;

// Every brand file gets this same text. The curve names written first must match the LatCurve,
// BrakingCurve and TractiveCurve entries of the 16 wheel blocks, and main looks up "Lat" by name.
std::string BrandText()
{
    std::string text = "// generated brand\n";
    char buffer[256];
    for (const char* curve : {"Lat", "Brake", "Traction"}) {
        text += std::string("[SLIPCURVE]\nName=\"") + curve + "\"\nStep=0.004\nDropoffFunction=0.6\nData:\n";
        for (int i = 0; i < kCurvePoints; ++i) {
            // The curve 2x / (1 + x * x) rises from 0 to its peak of 1.0 at x = 1, which is point
            // 25, and falls to about 0.475 at point 99. The values are written ten to a line.
            const double x = i / 25.0;
            std::snprintf(buffer, sizeof buffer, "%.5f%c", x * 2.0 / (1.0 + x * x), i % 10 == 9 ? '\n' : ' ');
            text += buffer;
        }
        text += "\n\n";
    }
    for (const char* compound : {"Soft", "Medium", "Hard", "Wet"}) {
        text += std::string("[COMPOUND]\nName=\"") + compound + "\"\nWetWeather=0\n";
        for (const char* prefix : {"FRONTLEFT:", "FRONTRIGHT:", "REARLEFT:", "REARRIGHT:"}) {
            text += std::string(prefix) +
                    "\nDryLatLong=(1.62,1.68)\nWetLatLong=(1.1,1.15)\nRadius=0.318\nRadiusRPM=0.0003\n"
                    "Width=0.28\nSpringBase=180000\nSpringkPa=1200\nDamper=650\nLoadSens=(-2.2e-5,0.12,48000)\n"
                    "LatPeak=(0.085,0.11,21000)\nLongPeak=(0.09,0.12,24000)\nHeatBasePeak=(0.15,0.3)\n"
                    "CamberLatLong=(2.5,0.1,0)\nRollingResistance=1100\nHeating=(0.49,0.011)\n"
                    "Transfer=(0.006,0.004,0.0001)\nHeatDistrib=(10,36)\nAirTreadRate=0.005\n"
                    "WearRate=3.7e-8\nSoftness=0.55\nAISens=(0.9,12000)\nOptimumTemp=88\n"
                    "OptimumPressure=(140,0.1)\nGripTempPress=(0.9,0.9,0.6)\nFailureTemp=210\n"
                    "LatCurve=\"Lat\"\nBrakingCurve=\"Brake\"\nTractiveCurve=\"Traction\"\n";
        }
        text += "\n";
    }
    return text;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    // The process id in the name keeps runs that overlap from sharing or deleting each other's
    // files.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("vorante-bench-tires-" + std::to_string(::getpid()));
    const std::string text = BrandText();
    for (int i = 0; i < kBrands; ++i) {
        const std::filesystem::path folder = root / "GameData/Teams" / ("Team" + std::to_string(i));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / ("Brand" + std::to_string(i) + ".tyr")) << text;
    }
    // Has to be set before the first Load, so that the brands come from the generated folder.
    setenv("VORANTE_CONTENT_DIR", root.c_str(), 1);

    double bestLoad = 1e9;
    // The fastest of five loads is kept, which leaves out the delays of a first read. The count
    // check below expects 20 brands after all five, so each Load must replace the earlier brands
    // and not add to them.
    for (int pass = 0; pass < 5; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        tarn::TireManager::Load();
        bestLoad = std::min(bestLoad, Seconds(start));
    }
    const tarn::TireBrand* brand = tarn::TireManager::GetBrand(0);
    const tarn::SlipCurve* curve = brand ? brand->FindCurve("Lat") : nullptr;
    // Guards the figures: a load that found no files would otherwise look very fast, and curve
    // would be null in the loop below.
    if (tarn::TireManager::GetBrandCount() != kBrands || !curve || curve->segmentCount != kCurvePoints) {
        std::printf("the generated brands did not load\n");
        return 1;
    }
    std::printf("load of %d brands (%.1f KB each): %.2f ms\n", kBrands, text.size() / 1024.0, bestLoad * 1000);

    // Slips sweep both sides of the peak and beyond the data, as a sliding wheel does.
    std::vector<double> slips(4096);
    // The multiplier is odd, so the remainders take each value from 0 to 4,095 exactly once, in
    // scattered order. The slips run from -0.05 to just under 0.55: i = 1 gives remainder 2,481
    // and slip 0.313, i = 2 gives 866 and 0.077. Neighbouring calls therefore land on different
    // parts of the curve.
    for (size_t i = 0; i < slips.size(); ++i)
        slips[i] = -0.05 + 0.6 * static_cast<double>((i * 2654435761u) % 4096) / 4096.0;
    constexpr int kRounds = 5000;
    double sum = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        // The peak changes slightly from round to round, between 0.08 and 0.08006, so a round's
        // results cannot simply be reused for the next. Printing the sum keeps the calls from
        // being optimised away.
        const double peak = 0.08 + 0.00001 * (round % 7);
        for (const double slip : slips)
            sum += curve->Evaluate(peak, slip);
    }
    const double seconds = Seconds(start);
    // 5,000 rounds of 4,096 slips are 20,480,000 calls, so 0.2048 s would be 10 ns per call. The
    // line after it scales that by 1,248 calls per step, which gives 12.5 us.
    const double perCall = seconds * 1e9 / (static_cast<double>(kRounds) * slips.size());
    std::printf("SlipCurve::Evaluate: %.2f ns per call (checksum %.3f)\n", perCall, sum);
    // Three curves per wheel, four wheels, 104 cars.
    std::printf("  104 cars x 4 wheels x 3 curves: %.1f us per 400 Hz step\n", perCall * 104 * 4 * 3 / 1000.0);

    // Comes after the last use of brand and curve, which point into the manager's data.
    tarn::TireManager::Clear();
    std::error_code ec;
    // With the error code, a folder that cannot be removed does not throw, and the run still ends
    // normally.
    std::filesystem::remove_all(root, ec);
    return 0;
}
