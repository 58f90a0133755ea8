// The cost of the cars' contacts: the 40 Hz contact step (object queries, static-scenery
// tests, contact search and response) of 104 computer cars in a pack on a straight
// between two walls, in microseconds per step and as a share of the 1.25 ms that a 40 Hz
// step may take when the race runs at 20 times real time. The pack drives on a wide
// track, where few cars need the static test, and then in the same run with the track's
// drivable width set to nothing, so that every car is tested; both figures print how
// many cars were tested per step. Last, the loose objects' step (contacts_loose.cpp).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "contacts_loose.h"
#include "../tests/Engine/SceneTestSupport.h"
#include "../tests/support/HeadlessRace.h"
#include "../tests/support/SimpleCar.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/searchgrid.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/waypoint.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"

namespace {

using namespace tarn;

constexpr int kCars = DynMan::kDriverSlots;
constexpr float kTick = 0.025f;
constexpr double kFortyHzBudget = 0.025 / 20.0;
// The straight: along -z from z = 100, 30 m of drivable width each side of x = 0, the
// walls 2 m beyond; a waypoint every 10 m.
constexpr float kHalfWidth = 30.0f;
constexpr float kWallX = kHalfWidth + 2.0f;
constexpr int kWaypoints = 260;
constexpr float kWaypointSpacing = 10.0f;
constexpr int kLanes = 8;
constexpr int kWarmupSteps = 80;
constexpr int kTimedSteps = 400;

void WriteFile(const std::string& path, const std::string& bytes) { testing_support::WriteWholeFile(path, bytes); }

Waypoint* BuildStraight()
{
    Waypoint* w = AIDatabase::AllocateWaypoints(kWaypoints);
    for (int i = 0; i < kWaypoints; ++i) {
        w[i].position = Vec3(0.0f, 0.0f, 100.0f - kWaypointSpacing * static_cast<float>(i));
        w[i].unitDirection = Vec3(0.0f, 0.0f, -1.0f);
        w[i].perpendicular = Vec3(1.0f, 0.0f, 0.0f);
        w[i].leftDrivableWidth = w[i].rightDrivableWidth = kHalfWidth;
        w[i].previous = i > 0 ? &w[i - 1] : nullptr;
        w[i].next = i + 1 < kWaypoints ? &w[i + 1] : nullptr;
    }
    return w;
}

void SetDrivableWidth(Waypoint* w, float width)
{
    for (int i = 0; i < kWaypoints; ++i)
        w[i].leftDrivableWidth = w[i].rightDrivableWidth = width;
}

struct StepFigures {
    double microseconds = 0.0;
    double testedPerStep = 0.0;
};

// The pack's next steps: each car's simple model, then the contact step of every car,
// which alone is timed; the static tests are counted through the grid's queries.
StepFigures RunSteps(float& time, int steps)
{
    StepFigures figures;
    double seconds = 0.0;
    long tested = 0;
    for (int n = 0; n < steps; ++n) {
        time += kTick;
        for (int i = 0; i < kCars; ++i) {
            Vehicle& car = gDynMan.GetSlot(i).GetVehicle();
            car.SetControls(0.6f, 0.0f, 0.0f);
            car.Step(time);
            car.UpdateGraphicsPose();
        }
        const int32_t queries = SearchGrid::GetQueryCounter();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCars; ++i)
            gDynMan.GetSlot(i).GetVehicle().UpdateContacts();
        const auto stop = std::chrono::steady_clock::now();
        seconds += std::chrono::duration<double>(stop - start).count();
        // One object query per car; the rest are static tests.
        tested += SearchGrid::GetQueryCounter() - queries - kCars;
    }
    figures.microseconds = seconds / steps * 1e6;
    figures.testedPerStep = static_cast<double>(tested) / steps;
    return figures;
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("contacts");
    setenv("VORANTE_USER_DIR", (folder + "/user").c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", "null", 1);
    if (!testing_support::LoadPlaneHat(folder, 3000.0)) {
        std::fprintf(stderr, "the plane did not load\n");
        return 1;
    }
    testing_support::RecordingDevice::StartEngine();
    cubeEngine::AddSearchPath(folder.c_str(), 0);
    WriteFile(folder + "/rock.dds", "image");
    // Each wall: one vertical triangle along the straight, facing the track.
    WriteFile(folder + "/left.ymk",
              assetwriter::YmkBytes(scene_testing::CollisionTriangle(
                  "LEFT", {{{-kWallX, -1, 200}, {-kWallX, -1, -2800}, {-kWallX, 3000, -1300}}})));
    WriteFile(folder + "/right.ymk",
              assetwriter::YmkBytes(scene_testing::CollisionTriangle(
                  "RIGHT", {{{kWallX, -1, 200}, {kWallX, 3000, -1300}, {kWallX, -1, -2800}}})));
    WriteFile(folder + "/box.ymk",
              assetwriter::YmkBytes(scene_testing::PointsMesh("BOX", {{{-1, 0, -2}, {1, 1, -2}, {0, 1, 2}}})));
    std::string scene = "INSTANCE=(LEFTWALL)\n{\nMESHFILE=(left.ymk) COLLTARGET=(TRUE)\n}\n"
                        "INSTANCE=(RIGHTWALL)\n{\nMESHFILE=(right.ymk) COLLTARGET=(TRUE)\n}\n";
    std::string cars;
    for (int i = 0; i < kCars; ++i) {
        char text[96];
        std::snprintf(text, sizeof text, "INSTANCE=(SLOT%03d)\n{\nMESHFILE=(box.ymk)\nMOVEABLE=(TRUE)\nACTOR=(VEHICLE)\n}\n",
                      i);
        cars += text;
    }
    WriteFile(folder + "/track.scn", scene);
    WriteFile(folder + "/cars.scn", cars);
    Steward::Setup();
    cubeScene* track = nullptr;
    if (cubeEngine::LoadScene(&track, (folder + "/track.scn").c_str(), 0x200) != 0 ||
        track->Load((folder + "/cars.scn").c_str(), 0, 0) != 0) {
        std::fprintf(stderr, "the scene did not load\n");
        return 1;
    }
    gVidMan.SetTrackScene(track);
    SearchGrid::Build();
    Steward::FindLightsAndTimingLines();
    LooseObjectManager::Build();
    AIDatabase::Reset();
    Waypoint* straight = BuildStraight();

    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(folder, params, setup);
    testing_support::SetThirteenFeelers(params);
    // A pack of eight abreast, 3 m between the lanes and 6 m between the rows, the outer
    // lanes next to the walls' drivable edge.
    for (int i = 0; i < kCars; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        Vehicle& car = slot.GetVehicle();
        car.SetController(kControllerComputer, false);
        char name[16];
        std::snprintf(name, sizeof name, "SLOT%03d", i);
        VehGraphics& graphics = car.GetGraphics();
        graphics.slot = &slot;
        graphics.root = track->FindInstance(name);
        car.SetPasses(params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold));
        car.SetupSimpleModel(params, setup);
        car.SetBoundingBox(Vec3(-1.0f, -0.5f, -2.5f), Vec3(1.0f, 1.2f, 2.5f));
        const int lane = i % kLanes;
        const float x = (static_cast<float>(lane) - (kLanes - 1) * 0.5f) * 3.0f;
        car.SetPose(Vec3(x, car.GetCentreOfGravityHeight(), -6.0f * static_cast<float>(i / kLanes)), Vec3());
        car.StartEngine(true);
        car.LaunchAtVelocity(Vec3(0.0f, 0.0f, -40.0f));
        LooseObjectManager::ActivateVehicle(i);
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());

    float time = 0.0f;
    RunSteps(time, kWarmupSteps); // the sweeps get their previous positions
    const StepFigures wide = RunSteps(time, kTimedSteps);
    SetDrivableWidth(straight, 0.0f);
    const StepFigures everyCar = RunSteps(time, kTimedSteps);
    std::printf("Contact step, %d cars in a pack between two walls: %.1f us per 40 Hz step (%.4f of 1.25 ms), "
                "%.1f cars tested against the walls per step\n",
                kCars, wide.microseconds, wide.microseconds * 1e-6 / kFortyHzBudget, wide.testedPerStep);
    std::printf("The same step with every car tested against the walls: %.1f us per 40 Hz step (%.4f of 1.25 ms), "
                "%.1f cars tested per step\n",
                everyCar.microseconds, everyCar.microseconds * 1e-6 / kFortyHzBudget, everyCar.testedPerStep);
    headless_race::Release(kCars);
    AIDatabase::Reset();

    contacts_bench::PrintLooseObjectStep();
    std::filesystem::remove_all(folder);
    return 0;
}
