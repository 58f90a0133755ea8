// The cost of the world around the cars: one 40 Hz loose-object tick with 104 car entries
// (whose cars are not stepped) and a few hundred resting scene objects in the search grid;
// one drafting evaluation of 104 cars running in a pack; and the whole field, 104
// computer cars of the simple model on a flat synthetic track through DynMan::RunFrame
// for 60 simulated seconds, with and without the player's detailed car. The goal of the
// whole program is a 104-car race at least 20 times faster than real time on one core.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "../tests/support/SimpleCar.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/searchgrid.h"
#include "../tests/App/Source/World/SceneFixture.h"

namespace {

using namespace tarn;

constexpr int kCars = DynMan::kDriverSlots;
constexpr int kSceneObjects = 300;
constexpr double kFortyHzBudget = 0.025 / 20.0; // a 40 Hz step at 20 times real time: 1.25 ms

// A scene of a ground box and a few hundred cones along a 2 km straight.
void BuildScene(cubeScene& scene)
{
    testing_support::AddBoxInstance(scene, "GROUND", false, true, 0.0f, -1.0f, -1000.0f, 1000.0f);
    for (int i = 0; i < kSceneObjects; ++i)
        testing_support::AddBoxInstance(scene, "CONE", true, true, (i % 2 ? 6.0f : -6.0f), 0.0f,
                                        -6.0f * static_cast<float>(i), 0.2f);
    gVidMan.SetTrackScene(&scene);
    SearchGrid::Build();
    LooseObjectManager::Build();
}

// The field: slot i at 3 m to the side by parity and 8 m apart, all computer cars.
void FillField(const std::string& folder, bool playerDetailed)
{
    gDynMan.Reset();
    HDVehicle::Reset();
    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(folder, params, setup);
    for (int i = 0; i < kCars; ++i) {
        Vehicle& car = gDynMan.GetSlot(i).GetVehicle();
        car.SetController(kControllerComputer, false);
        car.SetPasses(params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold));
        car.SetupSimpleModel(params, setup);
        car.SetPose(Vec3(i % 2 ? 3.0f : -3.0f, car.GetCentreOfGravityHeight(), -8.0f * static_cast<float>(i)), Vec3());
        car.StartEngine(true);
        car.ShiftGear(1);
        car.SetControls(1.0f, 0.0f, 0.0f);
    }
    if (playerDetailed) {
        Slot& slot = gDynMan.GetSlot(0);
        slot.GetVehicle().SetController(kControllerLocalPlayer, false);
        HDVehicle::Record& v = HDVehicle::Get();
        v.slot = &slot;
        v.stepLength = DynMan::kTickLength;
        PModel::stiffnessGain = 320.0 * 320.0;
        PModel::dampingGain = 2.0 * 320.0;
        HDVehicle::BindParts((std::string(PMODEL_LAYOUT_DIR) + "/AutoMatrix0.pm").c_str());
        HDVehicle::LoadBody(setup, params);
        HDVehicle::LoadTiresAndAxles(setup, params);
        const double position[3] = {-3.0, 0.05, 0.0};
        const double angles[3] = {0.0, 0.0, 0.0};
        HDVehicle::PlaceAt(position, angles);
        if (!v.runnable)
            std::fprintf(stderr, "the detailed car did not load\n");
    }
    gDynMan.SetPlayerVehicle(0);
    gDynMan.SetViewedVehicle(0);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    gDynMan.DetectLocalPlayer();
    for (int i = 0; i < kCars; ++i)
        LooseObjectManager::ActivateVehicle(i);
}

double FieldRatio(const std::string& folder, bool playerDetailed, double simulated)
{
    FillField(folder, playerDetailed);
    gVidMan.ResetClock(0.0);
    constexpr int kFramesPerSecond = 60;
    const int frames = static_cast<int>(simulated * kFramesPerSecond);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 1; frame <= frames; ++frame) {
        gVidMan.ResetClock(static_cast<double>(frame) / kFramesPerSecond);
        gDynMan.RunFrame();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Vec3& p = gDynMan.GetSlot(kCars - 1).GetVehicle().GetPosition();
    std::printf("  (last car %s at z = %.0f m)\n", std::isfinite(p.z) ? "finite" : "NOT FINITE",
                static_cast<double>(p.z));
    return simulated / wall;
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("world");
    setenv("VORANTE_USER_DIR", folder.c_str(), 1);
    if (!testing_support::LoadPlaneHat(folder, 4000.0)) {
        std::fprintf(stderr, "the plane did not load\n");
        return 1;
    }
    cubeScene scene;
    BuildScene(scene);

    // 1. The loose-object tick alone: the car entries move in the grid, the cars stand.
    FillField(folder, false);
    for (int i = 0; i < kCars; ++i)
        gDynMan.GetSlot(i).SetPhysicsEnabled(false);
    float time = 0.0f;
    const double tick = bench::NanosecondsPer(2000, [&](long n) {
        for (long k = 0; k < n; ++k) {
            time += 0.025f;
            LooseObjectManager::Tick(time);
        }
    });
    std::printf("LooseObjectManager::Tick, %d car entries, %d resting objects: %.1f us (%.4f of 1.25 ms)\n", kCars,
                kSceneObjects, tick / 1e3, tick / 1e9 / kFortyHzBudget);

    // 2. Drafting: every car moving at 50 m/s, all within one another's wake range.
    for (int i = 0; i < kCars; ++i) {
        Vehicle& car = gDynMan.GetSlot(i).GetVehicle();
        car.SetPose(Vec3(static_cast<float>(i % 4) - 1.5f, 0.3f, -2.0f * static_cast<float>(i)), Vec3());
        const float v[3] = {0.0f, 0.0f, -50.0f};
        car.SetVelocity(v);
    }
    gDynMan.BuildDraftTable();
    const double draft = bench::NanosecondsPer(200, [&](long n) {
        for (long k = 0; k < n; ++k)
            gDynMan.UpdateDrafting();
    });
    std::printf("DynMan::UpdateDrafting, %d cars in a pack: %.1f us per evaluation (at 8 Hz: %.4f of 1.25 ms per "
                "40 Hz step)\n",
                kCars, draft / 1e3, draft / 5.0 / 1e9 / kFortyHzBudget);

    // 3. The whole field through the real clock.
    constexpr double kSimulated = 60.0;
    const double field = FieldRatio(folder, false, kSimulated);
    std::printf("Field of %d simple-model computer cars, %.0f s: %.1f times real time (%.3f ms per 40 Hz step)\n",
                kCars, kSimulated, field, 25.0 / field);
    const double withPlayer = FieldRatio(folder, true, kSimulated);
    std::printf("The same with the player's detailed car in slot 0: %.1f times real time (%.3f ms per 40 Hz step)\n",
                withPlayer, 25.0 / withPlayer);

    LooseObjectManager::Release();
    SearchGrid::Destroy();
    HDVehicle::Reset();
    gVidMan.SetTrackScene(nullptr);
    std::filesystem::remove_all(folder);
    return 0;
}
