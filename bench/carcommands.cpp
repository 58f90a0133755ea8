// The per-frame cost of what this program adds to every race frame and to the standings
// grid: the in-car command step with no key down and with the seat keys held, the grid's
// timing texts of a full field of 104 rows (columns 1, 2 and 0, without and with the
// best-lap columns), the sector of a lap distance and the detailed car's telemetry sample.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/tracksectors.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/Profile/racestatus.h"
#include "BenchSupport.h"

using namespace tarn;

namespace {

void SetUpField(const std::string& content)
{
    const std::filesystem::path car = std::filesystem::path(content) / "GameData/Teams/Field/Player.car";
    std::filesystem::create_directories(car.parent_path());
    std::ofstream(car) << "Description=Car\n";
    RaceSetup::LoadVehicleList();
    gPlayerFile[pf::VehicleFile].Set(RaceSetup::GetVehiclePath(0).c_str());

    for (int i = 0; i < DynMan::kDriverSlots; ++i) {
        gDynMan.GetSlot(i).GetVehicle().SetController(i == 0 ? kControllerLocalPlayer : kControllerComputer, false);
        LooseObjectManager::ActivateVehicle(i);
        RaceStatus& status = gDynMan.GetSlot(i).GetRaceStatus();
        status.position = i + 1;
        status.laps = 20 - i / 10;
        status.finishStatus = i % 7 == 0 ? RaceStatus::kFinished : RaceStatus::kRunning;
        status.raceTime = 3600.0f + 1.5f * static_cast<float>(i);
        status.bestLap = 80.0f + 0.1f * static_cast<float>(i);
        status.bestSplit1 = 30.0f;
        status.bestSplit2 = 55.0f;
    }
    gDynMan.SetPlayerVehicle(0);
    gDynMan.SetViewedVehicle(0);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    gDynMan.DetectLocalPlayer();
    gDynMan.GetSlot(0).GetVehicle().GetGraphics().viewMode = 1;
    gGame.SetSessionType(kSessionRace1);
    gGame.SetRacePhase(kPhaseGreen);
    gVidMan.ResetClock(500.0);
}

} // namespace

int main()
{
    const std::string root = bench::ScratchFolder("carcommands");
    setenv("VORANTE_USER_DIR", (root + "/user").c_str(), 1);
    setenv("VORANTE_CONTENT_DIR", (root + "/content").c_str(), 1);
    SetUpField(root + "/content");

    const double idle = bench::NanosecondsPer(200000, [](long n) {
        for (long i = 0; i < n; ++i)
            gDynMan.HandleCarCommands();
    });
    for (const int control : {pf::kCtlAdjustSeatAft, pf::kCtlAdjustSeatUp})
        HWInput::GetControl(control).digitalValue = 1;
    const double seat = bench::NanosecondsPer(200000, [](long n) {
        for (long i = 0; i < n; ++i)
            gDynMan.HandleCarCommands();
    });
    std::printf("carcommands: %.1f ns per command step, no key down\n", idle);
    std::printf("carcommands: %.1f ns per command step, seat keys held\n", seat);

    const double grid = bench::NanosecondsPer(2000, [](long n) {
        char cell[16];
        int styles = 0;
        for (long i = 0; i < n; ++i)
            for (const bool best : {false, true})
                for (int row = 0; row < DynMan::kDriverSlots; ++row)
                    for (const int column : {1, 2, 0})
                        styles += gDynMan.FormatTimingText(row, cell, sizeof cell, column, best);
        bench::Keep(styles);
    });
    std::printf("carcommands: %.2f us per frame of the standings grid's timing texts (104 rows, 6 texts each)\n",
                grid / 1000.0);

    // A lap of the waypoint database's default length, its lines where the table puts them.
    TrackSectors::Build();
    const float lap = TrackSectors::GetSectorEnd(0) > 0.0f ? TrackSectors::GetSectorEnd(0) : 1.0f;
    const double sectors = bench::NanosecondsPer(2000000, [lap](long n) {
        float sum = 0.0f;
        int sector = 0;
        for (long i = 0; i < n; ++i)
            sum += TrackSectors::GetSectorFraction(static_cast<float>(i % 997) * lap / 500.0f - lap, &sector);
        bench::Keep(sum);
    });
    std::printf("carcommands: %.1f ns per sector fraction of a lap distance\n", sectors);

    // The sample reads a chassis body: one standing in for the loaded car's.
    PModel::Body chassis;
    chassis.mass = 600.0;
    chassis.inverseMass = 1.0 / 600.0;
    HDVehicle::Get().chassis = &chassis;
    const double telemetry = bench::NanosecondsPer(2000000, [](long n) {
        HDVehicle::TelemetrySample sample;
        for (long i = 0; i < n; ++i) {
            HDVehicle::GetTelemetrySample(sample);
            bench::Keep(sample);
        }
    });
    HDVehicle::Get().chassis = nullptr;
    std::printf("carcommands: %.1f ns per telemetry sample\n", telemetry);

    std::filesystem::remove_all(root);
    return 0;
}
