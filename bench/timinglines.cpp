// The cost of finding timing-line crossings: the 40 Hz contact step of 104 computer cars
// spread along a 2.1 km course with three timing polygons across it (the object query
// round each car, its 13 swept segments and the trigger tests, with the "TIMING"
// response), in microseconds per step and as a share of the 1.25 ms that a 40 Hz step may
// take when the race runs at 20 times real time. Then the twenty-car headless race on the
// synthetic track, run to its chequered flag with its timing lines and for as long again
// without them, as simulated-to-wall-time ratios.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "../tests/support/HeadlessRace.h"
#include "../tests/support/SimpleCar.h"
#include "../tests/Engine/SceneTestSupport.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/searchgrid.h"
#include "App/Source/World/slot.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"

namespace {

using namespace tarn;

constexpr int kCars = DynMan::kDriverSlots;
constexpr float kTick = 0.025f;
constexpr double kFortyHzBudget = 0.025 / 20.0;
constexpr float kLineZ[3] = {-300.0f, -1000.0f, -1700.0f};

void WriteFile(const std::string& path, const std::string& bytes)
{
    testing_support::WriteWholeFile(path, bytes);
}

int FinishReports()
{
    int sum = 0;
    for (int i = 0; i < kCars; ++i)
        sum += gDynMan.GetSlot(i).GetComputerDriver().GetReceivedEventCount(1);
    return sum;
}

constexpr int kRaceCars = 20;
// The race test's bounds: a start that has no green light by then has failed, and the
// field's three laps may take this many reference laps each.
constexpr float kGreenDeadline = 30.0f;
constexpr float kRaceLapBound = 1.5f;
constexpr int kRaceRuns = 5;

struct RaceFigures {
    int frames = 0;
    double wallSeconds = 0.0;
    int finished = 0;
};

// One run of the headless race for at most `frames` frames; with timing lines it ends
// once every car has finished. Only the frames are timed.
RaceFigures RunRace(const std::string& folder, const synthetic_track::Track& track,
                    const synthetic_track::Options& options, bool timingLines, int frames)
{
    RaceFigures figures;
    if (headless_race::Start(folder, track, options, kRaceCars, timingLines) <= 0.0f) {
        std::fprintf(stderr, "the race did not start\n");
        std::exit(1);
    }
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 1; frame <= frames; ++frame) {
        headless_race::RunFrame(frame);
        figures.frames = frame;
        if (timingLines && frame % headless_race::kFramesPerSecond == 0) {
            int finished = 0;
            for (int i = 0; i < kRaceCars; ++i)
                finished += gDynMan.GetSlot(i).GetRaceStatus().finishStatus == RaceStatus::kFinished ? 1 : 0;
            if (finished == kRaceCars)
                break;
        }
    }
    figures.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int i = 0; i < kRaceCars; ++i)
        figures.finished += gDynMan.GetSlot(i).GetRaceStatus().finishStatus == RaceStatus::kFinished ? 1 : 0;
    return figures;
}

// The race test's session: Race 1 of three laps offline, a standing start without a
// pit-lane period or grid walk, on a synthetic track of about 1.5 km.
void PrintRaceFigures(const std::string& folder)
{
    const std::string content = folder + "/content";
    setenv("VORANTE_CONTENT_DIR", content.c_str(), 1);
    testing_support::WriteWholeFile(content + "/GameData/Teams/Test/Test.car", "Description=Test car\n");
    if (RaceSetup::LoadVehicleList() != 1 || !gPlayerFile.SelectGameMode(kModeQuickRace)) {
        std::fprintf(stderr, "the race's car or game mode is missing\n");
        std::exit(1);
    }
    gPlayerFile.OfCurrentMode(pf::Reconnaissance).Set(0);
    gPlayerFile.OfCurrentMode(pf::GridWalkthrough).Set(0);
    gPlayerFile.OfCurrentMode(pf::RaceLaps).Set(3);
    gPlayerFile[pf::RaceDistanceInLaps].Set(true);
    HatTree::Reset();
    AIDatabase::Reset();
    if (!testing_support::LoadPlaneHat(folder, 1000.0)) {
        std::fprintf(stderr, "the plane did not load\n");
        std::exit(1);
    }
    synthetic_track::Options options;
    options.width = 550.0f;
    options.depth = 230.0f;
    options.spacing = 4.5f;
    options.gridPlaces = kRaceCars;
    options.pitSpots = kRaceCars / 2;
    const synthetic_track::Track track = synthetic_track::Build(options);

    const float referenceLap = headless_race::Start(folder, track, options, kRaceCars, false);
    const float limit = kGreenDeadline + kRaceLapBound * (3.0f * 1.5f * referenceLap + 20.0f);
    // Each race is short, so the best of a few runs of each stands for it; the runs
    // alternate so that a busy spell of the machine hits both.
    RaceFigures timed;
    RaceFigures plain;
    for (int run = 0; run < kRaceRuns; ++run) {
        const RaceFigures withLines =
            RunRace(folder, track, options, true, static_cast<int>(limit * headless_race::kFramesPerSecond));
        const RaceFigures withoutLines = RunRace(folder, track, options, false, withLines.frames);
        if (run == 0 || withLines.wallSeconds < timed.wallSeconds)
            timed = withLines;
        if (run == 0 || withoutLines.wallSeconds < plain.wallSeconds)
            plain = withoutLines;
    }
    headless_race::Release(kRaceCars);
    const double simulated = static_cast<double>(timed.frames) / headless_race::kFramesPerSecond;
    const double withLines = simulated / timed.wallSeconds;
    const double withoutLines = simulated / plain.wallSeconds;
    std::printf("Headless race, %d cars, %.0f simulated s (%d of them finished with the lines), best of %d runs: "
                "%.1f times real time with its timing lines, %.1f without (the lines cost %.1f%% of the wall time)\n",
                kRaceCars, simulated, timed.finished, kRaceRuns, withLines, withoutLines,
                100.0 * (timed.wallSeconds - plain.wallSeconds) / timed.wallSeconds);
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("timinglines");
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
    WriteFile(folder + "/wall.ymk",
              assetwriter::YmkBytes(scene_testing::PointsMesh("WALL", {{{-60, 0, 100}, {60, 3, 100}, {0, 3, -2200}}})));
    WriteFile(folder + "/box.ymk", assetwriter::YmkBytes(scene_testing::PointsMesh("BOX", {{{-1, 0, -2}, {1, 1, -2}, {0, 1, 2}}})));
    const char* names[3] = {"XFINISH", "XSECTOR1", "XSECTOR2"};
    std::string scene = "INSTANCE=(WALL)\n{\nMESHFILE=(wall.ymk) COLLTARGET=(TRUE)\n}\n";
    for (int k = 0; k < 3; ++k) {
        const std::string mesh = std::string(names[k]) + ".ymk";
        WriteFile(folder + "/" + mesh, assetwriter::YmkBytes(scene_testing::LineAcrossRoad(kLineZ[k])));
        scene += "INSTANCE=(" + std::string(names[k]) + ")\n{\nMESHFILE=(" + mesh +
                 ") COLLTARGET=(TRUE) VISIBLE=(FALSE)\nRESPONSE=(VEHICLE,TIMING)\n}\n";
    }
    std::string cars;
    for (int i = 0; i < kCars; ++i) {
        char text[96];
        std::snprintf(text, sizeof text, "INSTANCE=(SLOT%03d)\n{\nMESHFILE=(box.ymk)\nMOVEABLE=(TRUE)\nACTOR=(VEHICLE)\n}\n", i);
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

    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(folder, params, setup);
    for (int i = 0; i < VehicleParams::kFeelerCount; ++i) {
        params.feelers[i][0] = (i % 3 - 1) * 0.9f;
        params.feelers[i][1] = 0.3f + 0.1f * static_cast<float>(i % 4);
        params.feelers[i][2] = (i % 5 - 2) * 1.0f;
    }
    params.feelersAtCGHeight = false;
    for (int i = 0; i < kCars; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        Vehicle& car = slot.GetVehicle();
        car.SetController(kControllerComputer, false);
        char name[16];
        std::snprintf(name, sizeof name, "SLOT%03d", i);
        VehGraphics& graphics = car.GetGraphics();
        graphics.slot = &slot;
        graphics.root = track->FindInstance(name);
        graphics.root->SetSpecialValue(i, 0x800);
        car.SetPasses(params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold));
        car.SetupSimpleModel(params, setup);
        car.SetPose(Vec3(i % 2 ? 3.0f : -3.0f, car.GetCentreOfGravityHeight(), -20.0f * static_cast<float>(i)), Vec3());
        car.StartEngine(true);
        car.LaunchAtVelocity(Vec3(0.0f, 0.0f, -40.0f));
        LooseObjectManager::ActivateVehicle(i);
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());

    // Two simulated seconds first, so that the sweeps have their previous positions.
    double contactSeconds = 0.0;
    int steps = 0;
    float time = 0.0f;
    for (int n = 0; n < 1200; ++n) {
        time += kTick;
        for (int i = 0; i < kCars; ++i) {
            Vehicle& car = gDynMan.GetSlot(i).GetVehicle();
            car.SetControls(1.0f, 0.0f, 0.0f);
            car.Step(time);
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCars; ++i) {
            Vehicle& car = gDynMan.GetSlot(i).GetVehicle();
            car.UpdateGraphicsPose();
            car.UpdateContacts();
        }
        const auto stop = std::chrono::steady_clock::now();
        if (n >= 80) {
            contactSeconds += std::chrono::duration<double>(stop - start).count();
            ++steps;
        }
    }
    const double perStep = contactSeconds / steps;
    std::printf("Contact step with timing lines, %d cars, 3 timing polygons: %.1f us per 40 Hz step (%.4f of 1.25 ms); "
                "%d finish-line reports over %.0f s\n",
                kCars, perStep * 1e6, perStep / kFortyHzBudget, FinishReports(), static_cast<double>(time));
    headless_race::Release(kCars);

    PrintRaceFigures(folder);
    std::filesystem::remove_all(folder);
    return 0;
}
