// Speed of one car's speed profile over the waypoint paths: the synthetic test car on a
// synthetic track of about 5 km with a waypoint every 2.5 m and a pit lane, on a flat
// ".hat" plane so that every node's ground is sampled. Every computer car plans its
// profile at a session start and when its set-up or tyres change.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "../tests/support/SimpleCar.h"
#include "../tests/support/SyntheticTrack.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/World/vehicle.h"
#include "Framework/SmartFile.h"

namespace {

using namespace tarn;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("speedprofile");

    synthetic_track::Options options;
    options.width = 1760.0f;
    options.depth = 800.0f;
    options.spacing = 2.5f;
    const synthetic_track::Track track = synthetic_track::Build(options);
    KovUtility::SmartFile out;
    if (!out.OpenWrite("?|bench.aiw", KovUtility::SmartFile::kPlain, true)) {
        std::fprintf(stderr, "the waypoint file could not be written\n");
        return 1;
    }
    out.WriteString(synthetic_track::WriteWaypointFile(track).c_str());
    out.Close();
    KovUtility::SmartFile in;
    if (!in.OpenRead("?|bench.aiw", true)) {
        std::fprintf(stderr, "the waypoint file could not be read\n");
        return 1;
    }
    AIDatabase::Load(in);
    in.Close();
    AIDatabase::Restart();
    if (!testing_support::LoadPlaneHat(folder, 2000.0)) {
        std::fprintf(stderr, "the ground did not load\n");
        return 1;
    }

    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(folder, params, setup);
    auto car = std::make_unique<Vehicle>();
    car->SetController(kControllerComputer, false);
    car->SetupSimpleModel(params, setup);
    car->BuildPerformanceTables(false);

    car->BuildSpeedProfile(); // warm
    constexpr int kRuns = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i)
        car->BuildSpeedProfile();
    const double perRun = Seconds(start) / kRuns;
    std::printf("Vehicle::BuildSpeedProfile, one car, %d waypoints over %.0f m: %.2f ms "
                "(reference lap %.1f s)\n",
                AIDatabase::GetWaypointCount(), track.lapLength, perRun * 1e3, AIDatabase::GetReferenceLapTime());

    AIDatabase::Post();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
