// The cost of finding timing-line crossings: the 40 Hz contact step of 104 computer cars
// spread along a 2.1 km course with three timing polygons across it (the object query
// round each car, its 13 swept segments and the trigger tests, with the "TIMING"
// response), in microseconds per step and as a share of the 1.25 ms that a 40 Hz step may
// take when the race runs at 20 times real time.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "../tests/support/SimpleCar.h"
#include "../tests/Engine/SceneTestSupport.h"
#include "App/Source/Race/driver.h"
#include "App/Source/Race/slot.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/searchgrid.h"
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

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("timinglines");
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
    std::filesystem::remove_all(folder);
    return 0;
}
