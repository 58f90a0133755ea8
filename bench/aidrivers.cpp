// The cost of the computer drivers: 104 computer cars of the simple model, spread round a
// synthetic track of about 3 km and released at the green light, run through
// DynMan::RunFrame for 120 simulated seconds. Prints the time of one Driver::Update (mean
// and 99th percentile) and its split into path tracking with the speed plan, the traffic
// layer and the steering, pedals and gears; the drivers' total per simulated second; and
// the whole field's simulated-to-wall-time ratio on one core. The program aims at a
// 104-car race at least 20 times faster than real time, so the drivers must stay a small
// share of the step.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "../tests/support/SimpleCar.h"
#include "../tests/support/SyntheticTrack.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"

namespace {

using namespace tarn;

constexpr int kCars = DynMan::kDriverSlots;
constexpr double kSimulated = 120.0;
constexpr int kFramesPerSecond = 60;

void FillField(const std::string& folder, const synthetic_track::Options& options)
{
    gDynMan.Reset();
    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(folder, params, setup);
    for (int i = 0; i < kCars; ++i) {
        Vehicle& car = gDynMan.GetSlot(i).GetVehicle();
        car.SetController(kControllerComputer, false);
        car.SetPasses(params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold));
        car.SetupSimpleModel(params, setup);
        car.BuildPerformanceTables(false);
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    for (int i = 0; i < kCars; ++i)
        LooseObjectManager::ActivateVehicle(i);
    gDynMan.GetSlot(0).GetVehicle().BuildSpeedProfile();

    const float length = AIDatabase::GetLapLength();
    for (int i = 0; i < kCars; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        Vehicle& car = slot.GetVehicle();
        const synthetic_track::LinePoint p =
            synthetic_track::CentreLineAt(options, length * static_cast<float>(i) / static_cast<float>(kCars));
        const float side = i % 2 == 0 ? -2.0f : 2.0f;
        const Vec3 at(p.position.x + p.direction.z * side, 0.0f, p.position.z - p.direction.x * side);
        car.PlaceAt(at, Vec3(0.0f, std::atan2(-p.direction.x, -p.direction.z), 0.0f));
        car.StartEngine(true);
        Driver& driver = slot.GetComputerDriver();
        // What a session start does for the driver: its script, plan and place.
        driver.Restart(true);
        driver.ResetForStart();
        driver.Go();
    }
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("aidrivers");
    setenv("VORANTE_USER_DIR", folder.c_str(), 1);
    if (!testing_support::LoadPlaneHat(folder, 2000.0)) {
        std::fprintf(stderr, "the plane did not load\n");
        return 1;
    }
    synthetic_track::Options options;
    options.width = 1100.0f;
    options.depth = 430.0f;
    options.spacing = 4.5f;
    const synthetic_track::Track track = synthetic_track::Build(options);
    if (!synthetic_track::LoadIntoDatabase(track)) {
        std::fprintf(stderr, "the track did not load\n");
        return 1;
    }
    gGame.SetSessionType(kSessionRace1);
    gGame.SetRacePhase(kPhaseGreen);
    FillField(folder, options);

    const int frames = static_cast<int>(kSimulated * kFramesPerSecond);
    std::vector<int64_t> samples(static_cast<size_t>(kCars) * 40 * static_cast<size_t>(kSimulated) + 1024);
    Driver::StageTimes& times = Driver::GetStageTimes();
    times = Driver::StageTimes{};
    times.samples = samples.data();
    times.sampleCapacity = static_cast<int64_t>(samples.size());
    Driver::EnableStageTiming(true);

    gVidMan.ResetClock(0.0);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 1; frame <= frames; ++frame) {
        gVidMan.ResetClock(static_cast<double>(frame) / kFramesPerSecond);
        gDynMan.RunFrame();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Driver::EnableStageTiming(false);

    const int64_t n = std::max<int64_t>(times.calls, 1);
    std::sort(samples.begin(), samples.begin() + times.sampleCount);
    const int64_t p99 = times.sampleCount > 0 ? samples[static_cast<size_t>(times.sampleCount * 99 / 100)] : 0;
    double travelled = 0.0;
    for (int i = 0; i < kCars; ++i)
        travelled += gDynMan.GetSlot(i).GetComputerDriver().GetContinuousLapDistance();
    std::printf("Track %.0f m, %d computer cars, %.0f simulated s (mean continuous lap distance at the end %.0f m)\n",
                static_cast<double>(track.lapLength), kCars, kSimulated, travelled / kCars);
    std::printf("Driver::Update: %lld calls, mean %.0f ns, p99 %lld ns\n", static_cast<long long>(times.calls),
                static_cast<double>(times.total) / static_cast<double>(n), static_cast<long long>(p99));
    std::printf("  path tracking and speed plan %.0f ns, traffic %.0f ns, steering/pedals/gears %.0f ns per call\n",
                static_cast<double>(times.pathAndPlan) / static_cast<double>(n),
                static_cast<double>(times.traffic) / static_cast<double>(n),
                static_cast<double>(times.control) / static_cast<double>(n));
    const double aiPerSecond = static_cast<double>(times.total) / 1e6 / kSimulated;
    std::printf("AI per simulated second: %.2f ms; the whole field: %.1f times real time (AI %.1f%% of the wall "
                "time)\n",
                aiPerSecond, kSimulated / wall, 100.0 * static_cast<double>(times.total) / 1e9 / wall);

    LooseObjectManager::Release();
    std::filesystem::remove_all(folder);
    return 0;
}
