#pragma once
// A race without a display on the synthetic track, shared by the race test and the race
// benchmark: computer cars of the synthetic car, Race 1 offline with a standing start,
// optionally with the track's three timing lines in a scene of its own, stepped through
// what the game frame runs (the pools' drains, the steward's step and the dynamics
// manager's frame).
//
//   headless_race::Start(folder, track, options, cars, timingLines);  // reference lap
//   for (int frame = 1; ...; ++frame) headless_race::RunFrame(frame);
//
// With timing lines the caller has made a vehicle list whose first entry the cars use.
#include <cmath>
#include <string>
#include <utility>

#include "App/Source/Frame/game.h"
#include "App/Source/Profile/extraslots.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/searchgrid.h"
#include "App/Source/World/slot.h"
#include "Engine/SceneTestSupport.h"
#include "Framework/Random.h"
#include "support/SimpleCar.h"
#include "support/SyntheticTrack.h"

namespace headless_race {

constexpr int kFramesPerSecond = 60;

// A triangle across the road at lap distance s, 60 m wide at its foot, facing the way the
// lap comes, so that a car crosses it from its front.
inline assetwriter::YmkMesh TimingLineAt(const synthetic_track::Options& options, float s)
{
    const synthetic_track::LinePoint at = synthetic_track::CentreLineAt(options, s);
    const ::Vec3 right = synthetic_track::detail::RightOf(at.direction);
    const ::Vec3 p = at.position;
    const float w = 30.0f;
    assetwriter::YmkMesh mesh = scene_testing::PointsMesh(
        "LINE", {{{p.x + right.x * w, -2.0f, p.z + right.z * w}, {p.x - right.x * w, -2.0f, p.z - right.z * w},
                  {p.x, 28.0f, p.z}}});
    const ::Vec3 n = at.direction * -1.0f;
    mesh.triangles[0].axis = std::fabs(n.x) > std::fabs(n.z) ? (n.x > 0.0f ? 0 : 1) : (n.z > 0.0f ? 4 : 5);
    mesh.triangles[0].centre[0] = p.x;
    mesh.triangles[0].centre[1] = 8.0f;
    mesh.triangles[0].centre[2] = p.z;
    mesh.triangles[0].radius = 35.0f;
    mesh.planes[0] = assetwriter::PlaneThrough(mesh.groups[0].vertices[0].position, mesh.groups[0].vertices[1].position,
                                               mesh.groups[0].vertices[2].position);
    mesh.radius = 35.0f;
    for (float* centre : {mesh.localCentre, mesh.worldCentre}) {
        centre[0] = p.x;
        centre[1] = 8.0f;
        centre[2] = p.z;
    }
    return mesh;
}

// The session's track scene with its three timing lines, a wall under the whole track
// for the grid's cells, and the cars' graphics template (made the first vehicle entry's),
// loaded as the game loads a session: the steward's set-up, the grid, the steward's
// lines, the objects. False when the scene does not load.
inline bool LoadTimingScene(const std::string& folder, const synthetic_track::Track& track,
                            const synthetic_track::Options& options)
{
    using namespace tarn;
    testing_support::RecordingDevice::StartEngine();
    cubeEngine::AddSearchPath(folder.c_str(), 0);
    const auto write = [&folder](const std::string& name, const std::string& bytes) {
        testing_support::WriteWholeFile(folder + "/" + name, bytes);
    };
    write("rock.dds", "image");
    write("box.ymk", assetwriter::YmkBytes(scene_testing::PointsMesh("BOX", {{{-1, 0, -2}, {1, 1, -2}, {0, 1, 2}}})));
    write("wall.ymk",
          assetwriter::YmkBytes(scene_testing::PointsMesh("WALL", {{{-600, -5, -600}, {600, -5, -600}, {0, -5, 600}}})));
    std::string scene = "INSTANCE=(WALL)\n{\nMESHFILE=(wall.ymk) COLLTARGET=(TRUE)\n}\n";
    const std::pair<const char*, float> lines[] = {
        {"XFINISH", 0.0f}, {"XSECTOR1", track.sector1}, {"XSECTOR2", track.sector2}};
    for (const auto& [name, distance] : lines) {
        write(std::string(name) + ".ymk", assetwriter::YmkBytes(TimingLineAt(options, distance)));
        scene += "INSTANCE=(" + std::string(name) + ")\n{\nMESHFILE=(" + name +
                 ".ymk) COLLTARGET=(TRUE) VISIBLE=(FALSE)\nRESPONSE=(VEHICLE,TIMING)\n}\n";
    }
    write("track.scn", scene);
    write("car.gen", "INSTANCE=(SLOT<ID>)\n{\nMESHFILE=(box.ymk)\nMOVEABLE=(TRUE)\nACTOR=(VEHICLE)\n}\n");
    if (RaceSetup::GetVehicleCount() < 1)
        return false;
    for (int v = 0; v < RaceSetup::GetVehicleCount(); ++v)
        RaceSetup::GetVehicleAt(v)->graphicsFile = folder + "/car.gen";

    // The responses are registered before the scene loads, as the game's set-up does, so
    // that the scene's lines bind to them.
    Steward::Setup();
    cubeScene* scene3d = nullptr;
    if (cubeEngine::LoadScene(&scene3d, (folder + "/track.scn").c_str(), 0x200) != 0)
        return false;
    gVidMan.SetTrackScene(scene3d);
    SearchGrid::Build();
    Steward::FindLightsAndTimingLines();
    LooseObjectManager::Build();
    return true;
}

// Fits the synthetic car; with timing lines it has all thirteen feeler points, so that its
// segments reach the lines.
inline void FitCar(const std::string& folder, tarn::Vehicle& car, bool timingLines)
{
    using namespace tarn;
    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(folder, params, setup);
    if (timingLines)
        testing_support::SetThirteenFeelers(params);
    car.SetPasses(params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold));
    car.SetupSimpleModel(params, setup);
    car.BuildPerformanceTables(false);
}

// Undoes a start: the cars' graphics, the objects and the grid go.
inline void Release(int cars)
{
    using namespace tarn;
    for (int i = 0; i < cars; ++i)
        gDynMan.GetSlot(i).GetVehicle().GetGraphics().Release();
    gDynMan.GetSlot(DynMan::kSafetyCarSlot).GetVehicle().GetGraphics().Release();
    LooseObjectManager::Release();
    SearchGrid::Destroy();
}

// A fresh start of the race up to the moment before its first frame: the previous run
// released, the random sources reset, the track loaded, the cars on the grid with their
// engines running. Returns the reference lap time; -1 when the track or the timing scene
// does not load.
inline float Start(const std::string& folder, const synthetic_track::Track& track,
                   const synthetic_track::Options& options, int cars, bool timingLines, bool safetyCar = false)
{
    using namespace tarn;
    Release(cars);
    cubeEngine::Reset();
    gDynMan.Reset();
    tarn::ResetRand();
    gRandomSource.Reset();
    Driver::ResetShared();
    gGame.SetRacePhase(kPhaseBefore);
    gGame.SetSessionType(kSessionRace1);
    gGame.SetStartMode(kStandingStart);
    // The game runs the session, as its restart leaves it.
    gGame.SetState(kStateRunning);
    if (!synthetic_track::LoadIntoDatabase(track))
        return -1.0f;
    if (timingLines && !LoadTimingScene(folder, track, options))
        return -1.0f;
    for (int i = 0; i < cars; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        slot.GetVehicle().SetController(kControllerComputer, false);
        if (timingLines) {
            slot.SetVehicleByIndex(0);
            slot.Init(false, false, false);
        }
        slot.GetRaceStatus().gridPosition = i + 1;
        FitCar(folder, slot.GetVehicle(), timingLines);
    }
    // The safety car: the vehicle list's "SafetyCar" entry in its own slot, waiting at
    // the last pit box as the dynamics manager's set-up leaves it.
    Slot& safety = gDynMan.GetSlot(DynMan::kSafetyCarSlot);
    if (safetyCar) {
        SetUpExtraSlots();
        if (!safety.IsActive())
            return -1.0f;
        safety.Init(false, false, false);
        safety.SetSafetyCarFlag(true);
        safety.SetPitSpot(Steward::kPitCount - 1, 0);
        safety.GetRaceStatus().gridPosition = DynMan::kSafetyCarSlot;
        FitCar(folder, safety.GetVehicle(), timingLines);
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    gDynMan.SetFieldPrepared(true);
    // What the slots' session set-up does for a car that takes part.
    for (int i = 0; i < cars; ++i)
        LooseObjectManager::ActivateVehicle(i);
    if (safetyCar)
        LooseObjectManager::ActivateVehicle(DynMan::kSafetyCarSlot);
    // Every car is the same synthetic car: one car's profile serves the field.
    gDynMan.GetSlot(0).GetVehicle().BuildSpeedProfile();
    const float referenceLap = AIDatabase::GetReferenceLapTime();

    gVidMan.ResetClock(0.0);
    Steward::Restart();
    gDynMan.Restart(1);
    // A car is rebuilt from its files at a restart; these cars have none, so the synthetic
    // car is fitted again and the car put back on its start spot. The driver planned its
    // race with the empty car the restart left, whose tank holds no lap: it plans again
    // with the car it drives.
    for (int i = 0; i < cars; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        FitCar(folder, slot.GetVehicle(), timingLines);
        slot.GetComputerDriver().PlanPitStrategy();
        slot.PlaceAtStart(true, false);
        slot.GetVehicle().StartEngine(true);
    }
    if (safetyCar) {
        FitCar(folder, safety.GetVehicle(), timingLines);
        SafetyCar::Park(true);
    }
    return referenceLap;
}

// One game frame of the session at frame / kFramesPerSecond simulated seconds: the
// pools' and the steward's part, then the dynamics frame and the outgoing drain. A test
// that looks at the race between the two calls them apart.
inline void BeginFrame(int frame)
{
    using namespace tarn;
    gVidMan.ResetClock(static_cast<double>(frame) / kFramesPerSecond);
    IncomingMessages().Drain();
    Steward::Update();
}
inline void EndFrame()
{
    using namespace tarn;
    gDynMan.RunFrame();
    OutgoingMessages().Drain();
}
inline void RunFrame(int frame)
{
    BeginFrame(frame);
    EndFrame();
}

} // namespace headless_race
