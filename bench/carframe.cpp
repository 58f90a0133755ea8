// Speed of the cars' per-frame refresh on a flat synthetic track: the drawn pose, lamps,
// wheels, track marks and sounds of one car and of 104 computer cars (UpdateVisuals, which
// runs UpdateSounds, then UpdateWheelGround), as a share of a 16.7 ms frame; the detailed
// car's 40 Hz effects; and the driver's head springs of the default car in each force
// pass (a share of the 2.5 ms tick) and their settle at load.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "../tests/support/SimpleCar.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Dynamics/headphysics.h"
#include "App/Source/Frame/game.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"

namespace {

using namespace tarn;

// Times the refresh of simple cars first, then the detailed car's effects, then the head springs,
// all with plain steady-clock loops that give mean seconds. The simple cars are set up and driven
// for about a second before any timing, so they are measured running. The detailed part reuses
// slot 0 and hangs a local chassis body on the shared HDVehicle record, which must be taken off
// again. The head part uses that same chassis as the body its springs pull against.
constexpr int kCars = 104;
constexpr double kFrame = 1.0 / 60.0;
// In seconds, like the measured values, so a share is a plain division: 250 ns of springs would be
// 0.0001 of a tick.
constexpr double kTick = 2.5e-3;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The default car's head file, as the content generator writes it.
const char* const kDefaultHead = "HeadMass=5\nHeadInertia=(0.03,0.03,0.03)\nMinPos=(-0.03,-0.03,-0.03)\n"
                                 "MaxPos=(0.03,0.03,0.03)\nMinOri=(-4,-4,-4)\nMaxOri=(4,4,4)\n"
                                 "Spring=NORMAL\nSpringHead=(0,0.1,0)\nSpringBody=(0,0.4,0)\nSpringParams=(4000,150)\n"
                                 "Spring=NORMAL\nSpringHead=(0.1,0,0)\nSpringBody=(0.4,0,0)\nSpringParams=(2000,100)\n"
                                 "Spring=NORMAL\nSpringHead=(-0.1,0,0)\nSpringBody=(-0.4,0,0)\nSpringParams=(2000,100)\n"
                                 "Spring=NORMAL\nSpringHead=(0,0,0.1)\nSpringBody=(0,0,0.4)\nSpringParams=(2000,100)\n"
                                 "Spring=NORMAL\nSpringHead=(0,0,-0.1)\nSpringBody=(0,0,-0.4)\nSpringParams=(2000,100)\n";

// Returns the mean seconds per frame for the first cars slots. These must already be set up, and
// frames must not be zero because the total is divided by it.
double FrameOf(int cars, int frames)
{
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < cars; ++i) {
            Vehicle& car = gDynMan.GetSlot(i).GetVehicle();
            // The time passed in starts at 1.0 and grows by a sixtieth per frame, so frame 60 is
            // at 2.0 s.
            car.UpdateVisuals(static_cast<float>(1.0 + f * kFrame));
            car.UpdateWheelGround();
        }
    return Seconds(start) / frames;
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("carframe");
    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(folder, params, setup);
    if (!testing_support::LoadPlaneHat(folder, 8000.0)) {
        std::fprintf(stderr, "the synthetic track did not load\n");
        return 1;
    }
    SpecialFX::materials[0].soundKinds[0] = 23;
    SpecialFX::materials[0].soundKinds[1] = 40;
    gGame.SetRacePhase(kPhaseGreen);
    for (int i = 0; i < kCars; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        Vehicle& car = slot.GetVehicle();
        car.SetController(kControllerComputer, false);
        car.SetupSimpleModel(params, setup);
        // Eight cars to a row, 12 apart and centred on zero: x runs from -42 to 42. Car 103 is the
        // last of row 12, at x = 42 and z = 180.
        const float x = static_cast<float>(i % 8) * 12.0f - 42.0f;
        const float z = static_cast<float>(i / 8) * 15.0f;
        // The height comes from the car's own model, so SetupSimpleModel has to run before this.
        car.SetPose(Vec3(x, car.GetCentreOfGravityHeight(), z), Vec3());
        car.StartEngine(true);
        car.SetControls(0.6f, 0.1f, 0.2f);
        // Steps of 0.025 s are the 40 Hz rate. They stop short of 1.0, the time at which FrameOf
        // starts.
        for (float t = 0.025f; t < 1.0f; t += 0.025f)
            car.Step(t);
        slot.SetShown(true);
        for (int w = 0; w < 4; ++w)
            car.GetGraphics().wheels[w].tyre.attached = true;
    }
    gDynMan.SetViewedVehicle(0);

    // One car gets many more frames than the field, since its frame is so short: 20,000 car
    // refreshes here against 52,000 for the field.
    const double one = FrameOf(1, 20000);
    const double all = FrameOf(kCars, 500);
    std::printf("Frame refresh of 1 car: %.2f us, %.5f of a 16.7 ms frame\n", one * 1e6, one / kFrame);
    std::printf("Frame refresh of %d cars: %.1f us, %.4f of a 16.7 ms frame\n", kCars, all * 1e6, all / kFrame);

    // The detailed car's effects on a still chassis with warm oil.
    PModel::Body chassis;
    chassis.Init("CHASSIS", 1000.0, Vec3d(800.0, 1000.0, 300.0));
    chassis.position = Vec3d(0.0, 0.5, 0.0);
    HDVehicle::Record& model = HDVehicle::Get();
    // The record keeps a bare pointer to a local variable of main, so it is valid only until the
    // function ends.
    model.chassis = &chassis;
    model.slot = &gDynMan.GetSlot(0);
    model.ignition = 1;
    model.engineLife = 1000.0;
    model.oilTemperature = 300.0;
    model.engineSpeed = 200.0;
    model.revLimitSpeed = 800.0;
    VehGraphics& graphics = gDynMan.GetSlot(0).GetVehicle().GetGraphics();
    constexpr int kEffects = 200000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kEffects; ++i)
        HDVehicle::UpdateEffects(graphics);
    const double effects = Seconds(start) / kEffects;
    std::printf("HDVehicle::UpdateEffects: %.0f ns\n", effects * 1e9);
    // Takes the local chassis and the slot off the shared record once the effects are timed. The
    // head part below is given the chassis directly and does not need the record.
    model.chassis = nullptr;
    model.slot = nullptr;

    // The default car's head.
    const std::string headFile = folder + "/head.hph";
    std::ofstream(headFile) << kDefaultHead;
    PModel::Body head;
    // Mass and inertia repeat the values in the head file text.
    head.Init("DRIVER_HEAD", 5.0, Vec3d(0.03, 0.03, 0.03));
    const Vec3d rest(0.35, 0.95, -0.15);
    // The head starts exactly at its rest point, (0.35, 1.45, -0.15) with the chassis at height
    // 0.5.
    head.position = chassis.position + rest;
    HeadPhysics physics;
    physics.Load(&head, headFile.c_str(), rest, Vec3d());
    constexpr int kSettles = 20;
    start = std::chrono::steady_clock::now();
    bool rested = true;
    for (int i = 0; i < kSettles; ++i) {
        // Loading again in each pass makes every settle start from the loaded state rather than
        // from a head already at rest. The printed time therefore covers both the load and the
        // settle.
        physics.Load(&head, headFile.c_str(), rest, Vec3d());
        // Settle stands on the left of the && so that it still runs after a pass has failed. One
        // failure is enough to leave rested false.
        rested = physics.Settle(chassis) && rested;
    }
    const double settle = Seconds(start) / kSettles;
    constexpr int kPasses = 2000000;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPasses; ++i)
        physics.ApplySprings(chassis);
    const double springs = Seconds(start) / kPasses;
    std::printf("HeadPhysics::ApplySprings (%d springs): %.0f ns, %.6f of the 2.5 ms tick\n",
                physics.GetSpringCount(), springs * 1e9, springs / kTick);
    std::printf("HeadPhysics::Settle: %.2f ms (%s)\n", settle * 1e3, rested ? "comes to rest" : "never rests");
    return 0;
}
