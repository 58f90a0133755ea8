// Speed of the cars' slow work in a full field of 104 computer cars on a flat synthetic
// track: the 40 Hz wheel and body effects (per 40 Hz step), and the 8 Hz recovery with
// the stuck test and brake heat and the 1 Hz wear and failures (per simulated second),
// each as a share of the 1.25 ms that a 40 Hz step may take at 20 times real time.
#include <chrono>
#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "../tests/support/SimpleCar.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"

namespace {

using namespace tarn;

constexpr int kCars = 104;
constexpr double kStepBudget = 1.25e-3;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("carwear");
    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(folder, params, setup);
    if (!testing_support::LoadPlaneHat(folder, 8000.0)) {
        std::fprintf(stderr, "the synthetic track did not load\n");
        return 1;
    }
    gGame.SetRacePhase(kPhaseGreen);
    Weather::onPathWetness = 0.3f; // the spray's work too
    for (int i = 0; i < kCars; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        Vehicle& car = slot.GetVehicle();
        car.SetController(kControllerComputer, false);
        car.SetPasses(params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold));
        car.SetupSimpleModel(params, setup);
        const float x = static_cast<float>(i % 8) * 12.0f - 42.0f;
        const float z = static_cast<float>(i / 8) * 15.0f;
        car.SetPose(Vec3(x, car.GetCentreOfGravityHeight(), z), Vec3());
        car.StartEngine(true);
        car.SetControls(0.6f, 0.0f, 0.2f);
        for (float t = 0.025f; t < 1.0f; t += 0.025f)
            car.Step(t);
    }

    constexpr int kSteps = 2000;
    auto start = std::chrono::steady_clock::now();
    for (int s = 0; s < kSteps; ++s)
        for (int i = 0; i < kCars; ++i)
            gDynMan.GetSlot(i).GetVehicle().UpdateEffects();
    const double effects = Seconds(start) / kSteps;

    constexpr int kSeconds = 200;
    start = std::chrono::steady_clock::now();
    for (int s = 0; s < kSeconds; ++s) {
        for (int e = 0; e < 8; ++e)
            for (int i = 0; i < kCars; ++i) {
                Vehicle& car = gDynMan.GetSlot(i).GetVehicle();
                car.UpdateRecovery(0.125f);
                car.UpdateBrakeTemperatures(0.125f);
            }
        for (int i = 0; i < kCars; ++i)
            gDynMan.GetSlot(i).GetVehicle().UpdateWearAndFailures(1.0f);
    }
    const double slow = Seconds(start) / kSeconds;

    std::printf("UpdateEffects of %d cars: %.1f us per 40 Hz step, %.4f of the 1.25 ms step at 20x\n", kCars,
                effects * 1e6, effects / kStepBudget);
    std::printf("8 Hz and 1 Hz work of %d cars: %.1f us per simulated second, %.4f of one 1.25 ms step "
                "(%.5f spread over the second's 40 steps)\n",
                kCars, slow * 1e6, slow / kStepBudget, slow / (40.0 * kStepBudget));
    return 0;
}
