// Speed of the detailed model of the player's car: one tick of the 400 Hz clock with its
// sub-steps, over a scripted drive of the synthetic test car on a ".hat" plane whose
// surface carries kerb-like bumps: throttle, braking, steering and the automatic gearbox's
// shifts, through the car's own controls, engine, drivetrain and aerodynamics.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "../tests/support/SimpleCar.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/World/slot.h"

namespace {

using namespace tarn;

// The same 2.5 ms twice, in different roles: kTickBudget is the wall time a tick may cost, kTick
// the simulated time it advances. A cost ratio below 1 is faster than real time.
constexpr double kTickBudget = 2.5e-3;
constexpr double kTick = 0.0025;
// At 400 ticks a second this is one second of settling, followed by 12,000 ticks or 30 seconds of
// measured driving.
constexpr int kSettleTicks = 400;
constexpr int kDriveTicks = 400 * 30;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes the control's state directly, and the value stays until the next write, so a control the
// script has finished with must be set back to zero.
void SetAnalog(int control, float value)
{
    ControlState& c = HWInput::GetControl(control);
    c.kind = ControlState::kAnalog;
    c.analogValue = value;
}

// The driver of the script at time t: throttle, a braking phase, steering side to side.
void Script(double t)
{
    // A 12 s cycle: throttle to 7 s, coasting to 8 s, braking to 10 s, then coasting again.
    // Measured driving begins just after t = 101, where the phase is 5, so about two seconds of
    // throttle come first.
    const double phase = std::fmod(t, 12.0);
    SetAnalog(pf::kCtlAccelerate, phase < 7.0 ? 0.35f : 0.0f);
    SetAnalog(pf::kCtlBrake, phase >= 8.0 && phase < 10.0 ? 0.8f : 0.0f);
    // The steering repeats about every 9 s, out of step with the 12 s pedal cycle, so bends fall
    // on different pedal phases. The signed value is split over two controls that take no
    // negatives: -0.3 becomes left 0.3, right 0.
    const float steer = static_cast<float>(0.5 * std::sin(t * 0.7));
    SetAnalog(pf::kCtlSteerLeft, steer < 0.0f ? -steer : 0.0f);
    SetAnalog(pf::kCtlSteerRight, steer > 0.0f ? steer : 0.0f);
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("hdvehicle");
    setenv("VORANTE_USER_DIR", folder.c_str(), 1);
    if (!testing_support::LoadPlaneHat(folder, 8000.0)) {
        std::fprintf(stderr, "the plane did not load\n");
        return 1;
    }

    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(folder, params, setup);
    // These values go in after MakeTestCar has been given params and before LoadBody and
    // LoadTiresAndAxles read them.
    params.clutchTorque = 400.0;
    params.baulkTorque = 300.0;
    params.clutchFriction = 2.0;
    params.idleThrottle = 0.05;
    params.upshiftDelay = params.downshiftDelay = 0.05;
    params.clutchEngageRate = 2.0;
    testing_support::FixSetting(setup, kSettingBrakePressure, 1.0);
    // The kerbs: small bumps over the whole surface.
    SpecialFX::materials[0].bumpAmplitude = 0.01f;
    SpecialFX::materials[0].bumpWaveNumber = 6.0f;
    // The slot is owned here and the vehicle record gets only a bare pointer, so it has to outlive
    // every Step.
    auto slot = std::make_unique<Slot>();
    const float wheels[4][3] = {{0.8f, 0.32f, -1.3f}, {-0.8f, 0.32f, -1.3f}, {0.8f, 0.32f, 1.3f}, {-0.8f, 0.32f, 1.3f}};
    for (int w = 0; w < 4; ++w) {
        for (int k = 0; k < 3; ++k)
            slot->GetVehicle().GetGraphics().wheelPositions[w][k] = wheels[w][k];
        // Each wheel has its own run of kSettingWheelItems settings, so the wheel number times
        // that stride finds its ride height.
        testing_support::FixSetting(setup, w * kSettingWheelItems + kItemRideHeight, 0.0);
    }
    const double corners[4][3] = {{-0.7, 0.01, -1.8}, {0.7, 0.01, -1.8}, {-0.7, 0.01, 1.8}, {0.7, 0.01, 1.8}};
    // Row i of corners goes to the undertray point numbered here, so the third row fills point 10,
    // not point 2.
    const int cornerPoints[4] = {0, 1, 10, 11};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c)
            params.undertray[cornerPoints[i]][c] = corners[i][c];

    HDVehicle::Reset();
    HDVehicle::Record& v = HDVehicle::Get();
    v.slot = slot.get();
    v.stepLength = kTick;
    // Both gains come from one rate, 320: its square for stiffness and its double for damping, the
    // pairing that gives critical damping in a second-order error equation. Change them together.
    PModel::stiffnessGain = 320.0 * 320.0;
    PModel::dampingGain = 2.0 * 320.0;
    HDVehicle::BindParts((std::string(PMODEL_LAYOUT_DIR) + "/AutoMatrix0.pm").c_str());
    v.time = 100.0;
    HDVehicle::LoadBody(setup, params);
    HDVehicle::LoadTiresAndAxles(setup, params);
    // Checked only after both loads, before the car is placed or stepped.
    if (!v.runnable) {
        std::fprintf(stderr, "the car did not load\n");
        return 1;
    }
    const double position[3] = {0.0, 0.05, 0.0};
    const double angles[3] = {0.0, 0.0, 0.0};
    HDVehicle::PlaceAt(position, angles);
    v.controlsEnabled = 1;
    v.fuel = 50.0;
    v.engineLife = 1e9;
    v.drivingAids[3] = 3; // the automatic gearbox
    v.drivingAids[4] = 1; // and clutch
    HDVehicle::StartEngine(true);
    // Script(0.0) gives every control a defined state, with no brake or steering but 0.35
    // throttle; the next line takes the throttle off so the car settles without driving away.
    Script(0.0);
    SetAnalog(pf::kCtlAccelerate, 0.0f);

    // Starts at the value given to v.time, so the first Step is asked to advance by a single tick.
    // The sum is kept in double and narrowed only for each call, so float rounding does not build
    // up over the run.
    double t = 100.0;
    for (int i = 0; i < kSettleTicks; ++i) {
        t += kTick;
        HDVehicle::Step(static_cast<float>(t));
    }
    double total = 0.0, worst = 0.0;
    int worstTick = 0;
    long subSteps = 0;
    int mostSubSteps = 0;
    for (int i = 0; i < kDriveTicks; ++i) {
        t += kTick;
        // The controls are set before the clock starts, so the script's own cost stays out of the
        // figure.
        Script(t);
        const auto start = std::chrono::steady_clock::now();
        HDVehicle::Step(static_cast<float>(t));
        const double cost = Seconds(start);
        total += cost;
        if (cost > worst) {
            worst = cost;
            worstTick = i;
        }
        // Read after each Step as that tick's count; the sum gives the mean and the maximum shows
        // the heaviest tick.
        subSteps += v.subStepCount;
        mostSubSteps = std::max(mostSubSteps, static_cast<int>(v.subStepCount));
    }
    const double mean = total / kDriveTicks;
    const bool finite = std::isfinite(v.chassis->position.x) && std::isfinite(v.chassis->velocity.z);
    std::printf("HDVehicle::Step, one 400 Hz tick over %d s of driving: %.1f us mean (%.4f of the 2.5 ms tick), "
                "%.1f us worst (%.4f) at tick %d\n",
                kDriveTicks / 400, mean * 1e6, mean / kTickBudget, worst * 1e6, worst / kTickBudget, worstTick);
    std::printf("Sub-steps per tick: %.3f mean, %d most; speed at the end %.1f m/s in gear %d; state %s\n",
                static_cast<double>(subSteps) / kDriveTicks, mostSubSteps, static_cast<double>(HDVehicle::GetSpeed()),
                v.gear, finite ? "finite" : "NOT FINITE");

    // Runs while the slot the record points to is still alive, as the unique_ptr frees it only
    // when main returns.
    HDVehicle::Reset();
    std::filesystem::remove_all(folder);
    return 0;
}
