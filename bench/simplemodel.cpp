// Speed of the simple vehicle model, the inner loop of a race of computer cars: one
// 40 Hz step of one car (all its passes), one 40 Hz step of a full field of 104 cars,
// and a field of 104 cars driven for 60 simulated seconds on a flat synthetic track.
// The cars are the synthetic test car on a flat ".hat" plane in a folder of the run's own;
// each is driven by a small script (throttle, weaving steering, braking, gear changes).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "../tests/support/SimpleCar.h"
#include "App/Source/World/vehicle.h"

namespace {

using namespace tarn;

constexpr int kCars = 104;
constexpr float kStep = 0.025f;
constexpr double kTickBudget = 2.5e-3;      // one tick of the 400 Hz clock
constexpr double kFieldStepBudget = 1.25e-3; // a 40 Hz step at 20 times real time

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sets a car up at a grid position, engine running, in first gear.
void Prepare(Vehicle& car, const VehicleParams& params, const VehicleSetup& setup, int index)
{
    car.SetController(kControllerComputer, false);
    car.Reset();
    car.SetPasses(params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold));
    car.SetupSimpleModel(params, setup);
    const float x = static_cast<float>(index % 8) * 12.0f - 42.0f;
    const float z = static_cast<float>(index / 8) * 15.0f;
    car.SetPose(Vec3(x, car.GetCentreOfGravityHeight(), z), Vec3());
    car.StartEngine(true);
    car.ShiftGear(1);
}

// The script of car index at time t: full throttle with a weave, a brake every 12 s,
// shifts at the upshift speed and below 250 rad/s.
void Drive(Vehicle& car, int index, float t)
{
    const float phase = static_cast<float>(index) * 0.37f;
    const bool braking = std::fmod(t + phase, 12.0f) > 9.0f;
    car.SetControls(braking ? 0.0f : 1.0f, std::sin(t * 0.7f + phase) * 0.6f, braking ? 0.8f : 0.0f);
    if (car.GetShiftTimer() <= 0.0f) {
        const int gear = car.GetGear();
        if (gear == 0)
            car.ShiftGear(1);
        else if (car.GetEngineSpeed() > car.GetUpshiftSpeed() && gear < car.GetForwardGearCount())
            car.ShiftGear(gear + 1);
        else if (car.GetEngineSpeed() < 250.0f && gear > 1)
            car.ShiftGear(gear - 1);
    }
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("simplemodel");
    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(folder, params, setup);
    if (!testing_support::LoadPlaneHat(folder, 8000.0)) {
        std::fprintf(stderr, "the synthetic track did not load\n");
        return 1;
    }

    // One car, one 40 Hz step with its passes.
    {
        auto car = std::make_unique<Vehicle>();
        Prepare(*car, params, setup, 0);
        float t = 0.0f;
        for (int i = 0; i < 400; ++i) { // under way first
            Drive(*car, 0, t);
            t += kStep;
            car->Step(t);
        }
        constexpr int kCalls = 40000;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i) {
            Drive(*car, 0, t);
            t += kStep;
            car->Step(t);
        }
        const double perCall = Seconds(start) / kCalls;
        std::printf("StepSimpleModel, one car (%d passes of 1/%d s): %.0f ns, %.4f of the 2.5 ms tick\n",
                    car->GetMinPassesPerTick(), car->GetMinPassesPerTick() * 40, perCall * 1e9,
                    perCall / kTickBudget);
    }

    // A field of 104 cars: one 40 Hz step, and 60 simulated seconds.
    std::vector<std::unique_ptr<Vehicle>> field;
    for (int i = 0; i < kCars; ++i) {
        field.push_back(std::make_unique<Vehicle>());
        Prepare(*field.back(), params, setup, i);
    }
    constexpr int kSteps = 60 * 40;
    float t = 0.0f;
    double worst = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int s = 0; s < kSteps; ++s) {
        const auto stepStart = std::chrono::steady_clock::now();
        t += kStep;
        for (int i = 0; i < kCars; ++i) {
            Drive(*field[i], i, t);
            field[i]->Step(t);
        }
        worst = std::max(worst, Seconds(stepStart));
    }
    const double wall = Seconds(start);
    const double perStep = wall / kSteps;
    int finite = 0;
    for (const auto& car : field)
        finite += std::isfinite(car->GetPosition().x) && std::isfinite(car->GetVelocity().z) ? 1 : 0;
    std::printf("One 40 Hz step of %d cars: %.1f us mean (%.1f us worst), %.3f of the 1.25 ms step at 20x\n", kCars,
                perStep * 1e6, worst * 1e6, perStep / kFieldStepBudget);
    std::printf("%d cars for 60 simulated s: %.3f s of wall time, %.1f times real time on one core (%d of %d "
                "cars finite)\n",
                kCars, wall, 60.0 / wall, finite, kCars);

    std::filesystem::remove_all(folder);
    return 0;
}
