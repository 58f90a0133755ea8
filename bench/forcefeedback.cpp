// The force-feedback frame update with all ten effects on a wheel (the input layer's
// null back end, which plays nothing): once with a car holding steady and once with a
// car whose speeds and forces change every frame. Prints the time per frame, the heap
// allocations per frame (which must be 0) and the effect updates sent per second of
// simulation at 100 frames a second.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "AllocationCounter.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Platform/Input/ForceFeedback.h"

namespace {

using namespace tarn;
namespace pin = plat::input;

constexpr int kFrames = 200000;
constexpr double kFramesPerSecond = 100.0;

void Run(const char* name, bool changing)
{
    Vehicle& car = gDynMan.GetSlot(0).GetVehicle();
    HDVehicle::Record& hd = HDVehicle::Get();
    pin::NullControllerState& state = *pin::GetNullControllerState(0);
    const int64_t updatesBefore = state.parameterUpdates;
    const long allocationsBefore = bench::HeapAllocations();
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        const double t = changing ? frame * 0.01 : 0.0;
        car.GetWheel(1).spinSpeed = static_cast<float>(60.0 + 20.0 * std::sin(t));
        car.GetWheel(2).spinSpeed = car.GetWheel(3).spinSpeed = car.GetWheel(1).spinSpeed;
        car.SetEngineSpeed(static_cast<float>(600.0 + 200.0 * std::sin(t * 3.0)));
        car.SetControls(0.8f, 0.0f, changing ? static_cast<float>(0.5 + 0.5 * std::sin(t * 0.7)) : 0.0f);
        car.GetDetailedModelShare().wheelSurface[0] = changing && (frame / 50) % 4 == 0 ? 28 : 0;
        hd.steeringColumnForce = 3000.0 + (changing ? 2000.0 * std::sin(t * 5.0) : 0.0);
        if (changing && frame % 100 == 0) {
            const double force[3] = {2000.0, 0.0, 500.0}, torque[3] = {};
            HWInput::AddJolt(force, torque);
        }
        HWInput::UpdateForceFeedback();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double updates = static_cast<double>(state.parameterUpdates - updatesBefore);
    std::printf("%-9s %8.1f ns/frame  %.3f allocations/frame  %8.1f effect updates/s\n", name,
                seconds / kFrames * 1e9, static_cast<double>(bench::HeapAllocations() - allocationsBefore) / kFrames,
                updates / (kFrames / kFramesPerSecond));
}

} // namespace

int main()
{
    setenv("VORANTE_WINDOW", "headless", 1);
    // The control set lives in a scratch user folder, not the player's.
    char folderTemplate[] = "/tmp/vorante-bench-forcefeedback-XXXXXX";
    if (!mkdtemp(folderTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("VORANTE_USER_DIR", folderTemplate, 1);
    pin::SelectInputBackend(pin::InputBackend::Null);
    pin::NullControllerDesc wheel;
    wheel.name = "Bench Wheel";
    wheel.actuators = {0, 4};
    wheel.recordCalls = false;
    pin::AddNullController(wheel);
    // Pedals and a shifter that push back too: each gets its own spring.
    wheel.name = "Bench Pedals";
    pin::AddNullController(wheel);
    wheel.name = "Bench Shifter";
    pin::AddNullController(wheel);

    ControlSet* set = ControlSetManager::Instance().CreateNew("Bench Set");
    gPlayerFile.SetControlSet(set);
    FFBSettings& f = set->ffb;
    f.effectsLevel.Set(4);
    f.gain.Set(1.0f);
    f.steerForceExponent.Set(1.0f);
    f.steerForceInputMax.Set(10000.0f);
    f.steerForceOutputMax.Set(1.0f);
    f.steerForceAverageWeight.Set(0.5f);
    f.steerVibeFreqMult.Set(1.0f);
    f.steerVibeZeroMagnitude.Set(0.05f);
    f.steerFrictionCoefficient.Set(0.1f);
    f.steerFrictionSaturation.Set(0.2f);
    f.steerDamperCoefficient.Set(0.1f);
    f.steerDamperSaturation.Set(0.2f);
    f.throttleVibeFreqMult.Set(1.0f);
    f.throttleVibeZeroMagnitude.Set(0.05f);
    f.brakeVibeFreqMult.Set(1.0f);
    f.brakeVibeZeroMagnitude.Set(0.05f);
    f.joltMagnitude.Set(1.0f);
    f.rumbleStripMagnitude.Set(0.5f);
    f.rumbleStripFreqMult.Set(1.0f);
    f.steerUpdateThresh.Set(1.5f);
    f.throttleVibeUpdateThresh.Set(1.5f);
    f.brakeVibeUpdateThresh.Set(1.5f);
    f.rumbleStripUpdateThresh.Set(1.5f);

    HWInput::Setup();
    HWInput::GetControl(pf::kCtlSteerLeft).BindAnalog(2);   // X, minus half
    HWInput::GetControl(pf::kCtlAccelerate).BindAnalog(3);  // Y, plus half
    HWInput::GetControl(pf::kCtlBrake).BindAnalog(4);       // Y, minus half
    HWInput::StartForceFeedback();
    gDynMan.GetSlot(0).GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.SetPlayerVehicle(0);
    gDynMan.SetViewedVehicle(0);
    std::printf("effects created: %d\n", pin::GetNullControllerState(0)->liveEffects +
                                              pin::GetNullControllerState(1)->liveEffects +
                                              pin::GetNullControllerState(2)->liveEffects);

    Run("steady", false);
    Run("changing", true);
    HWInput::Post();
    std::filesystem::remove_all(folderTemplate);
    return 0;
}
