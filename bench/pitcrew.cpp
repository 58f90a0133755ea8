// The cost of PitCrew::Update in the middle of a stop, with the crew's per-frame records
// written: 1, 2 and 20 crews of five members (the lead walking out, a wheel man carrying
// a wheel with his wheel gun chained behind, a fuel man reaching, a hose man) and a wheel
// object. Prints microseconds per frame and the share of a 60 Hz frame.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../fuzz/pitcrew_files.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "BenchSupport.h"

using namespace tarn;

int main()
{
    const std::string& folder = pitcrew_files::Folder("bench-pitcrew");
    pitcrew_files::Put(folder + "fuzz.ani", "FUZZ.SCR\n");
    pitcrew_files::Put(folder + "fuzz.scr", pitcrew_files::kScript);
    cubeScene* scene = nullptr;
    if (cubeEngine::CreateScene(&scene, 0) != 0)
        return 1;
    gVidMan.SetTrackScene(scene);
    const std::string list = folder + "fuzz.ani";
    constexpr double kFrameBudget = 1e6 / 60.0;
    std::printf("%-8s %14s %14s\n", "crews", "us/frame", "of 60 Hz");
    for (int count : {1, 2, 20}) {
        std::vector<std::unique_ptr<PitCrew>> crews;
        for (int slot = 0; slot < count; ++slot) {
            gDynMan.GetSlot(slot).GetVehicle().SetController(kControllerComputer, false);
            auto crew = std::make_unique<PitCrew>();
            WheelMeshLists wheels;
            wheels.Push(0, "FIG.YMK", false);
            char name[32];
            std::snprintf(name, sizeof name, "PITCREWNORMAL%02d", slot);
            if (crew->Init(&gDynMan.GetSlot(slot), list.c_str(), wheels, name, false) != 0)
                return 1;
            crew->SetupMembers();
            crew->PlaceAtStop();
            crew->Show(false, false);
            crew->StartService(0.0f);
            crew->TriggerTask(kTaskWaitCar);
            crews.push_back(std::move(crew));
        }
        // Into the middle of the stop: every member playing, walking or carrying.
        double clock = 0.0;
        for (int frame = 0; frame < 60; ++frame, clock += 1.0 / 60.0) {
            gVidMan.ResetClock(clock);
            for (auto& crew : crews)
                crew->Update(static_cast<float>(clock));
            OutgoingMessages().Clear();
        }
        constexpr int kFrames = 600;
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFrames; ++frame, clock += 1.0 / 60.0) {
            gVidMan.ResetClock(clock);
            for (auto& crew : crews)
                crew->Update(static_cast<float>(clock));
            OutgoingMessages().Clear();
        }
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kFrames;
        std::printf("%-8d %14.2f %13.3f%%\n", count, us, 100.0 * us / kFrameBudget);
        crews.clear();
        AnimationManager::Post();
    }
    gVidMan.SetTrackScene(nullptr);
    cubeEngine::DestroyScene(scene);
    return 0;
}
