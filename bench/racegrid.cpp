// Speed of the race grid over a full field of 104 cars, each figure as a share of a 60 Hz
// frame: the per-frame refresh when nothing changed and when one place changed, the results
// list (sorted by best lap) on an unchanged frame against a rebuild and sort of all rows,
// and the lap detail of a 200-lap car.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Menu/racegrid.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "BenchSupport.h"
#include "ListBench.h"
#include "support/MenuScreens.h"

namespace {

using namespace tarn;

constexpr int kCars = 104;
constexpr int kLaps = 200;
constexpr double kFrameNs = 1e9 / 60.0;

void Field()
{
    for (int id = 0; id < kCars; ++id) {
        Slot& slot = gDynMan.GetSlot(id);
        slot.GetVehicle().SetController(kControllerComputer, false);
        const std::string name = "Driver " + std::to_string(id);
        std::strncpy(slot.GetDriver(0).name, name.c_str(), SlotDriverRecord::kNameSize - 1);
        RaceStatus& status = slot.GetRaceStatus();
        status.position = id + 1;
        status.laps = 12;
        status.bestLap = 90.0f + float((id * 37) % kCars) * 0.01f;
    }
}

void Print(const char* what, double ns)
{
    std::printf("%-58s %9.1f us  %6.2f %% of a 60 Hz frame\n", what, ns / 1000.0, 100.0 * ns / kFrameNs);
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("racegrid");
    setenv("VORANTE_CONTENT_DIR", folder.c_str(), 1);
    if (!bench::StartListScreen(folder))
        return 1;

    bench::ListPage lists;
    if (!lists.Start(true))
        return 1;
    tarn::test::TestScreens& screens = lists.screens;
    Options_GizmoBaseAttributes& set = lists.set;
    Options_Page* page = lists.page;
    auto* grid = new Options_SelboxRaceGrid(8, true);
    grid->SetRect(100, 700, 0, 1000);
    grid->SetAttributeSet(&set);
    screens.AddGizmoToPage(grid, page);
    grid->Init();
    gGame.SetSessionType(3);
    Field();
    grid->Refresh(nullptr);

    const double unchangedNs = bench::NanosecondsPer(200, [&](long n) {
        for (long i = 0; i < n; ++i)
            grid->Refresh(nullptr);
    });
    RaceStatus& first = gDynMan.GetSlot(0).GetRaceStatus();
    RaceStatus& second = gDynMan.GetSlot(1).GetRaceStatus();
    const double changedNs = bench::NanosecondsPer(50, [&](long n) {
        for (long i = 0; i < n; ++i) {
            std::swap(first.position, second.position);
            grid->Refresh(nullptr);
        }
    });

    grid->SetResultsList(true);
    grid->Update();
    const double resultsNs = bench::NanosecondsPer(200, [&](long n) {
        for (long i = 0; i < n; ++i)
            grid->Update();
    });
    // What every frame of a results list cost while it was rebuilt and sorted each time.
    const double resortNs = bench::NanosecondsPer(50, [&](long n) {
        for (long i = 0; i < n; ++i)
            grid->Refresh("");
    });
    grid->SetResultsList(false);

    RaceStatus& long_run = gDynMan.GetSlot(5).GetRaceStatus();
    long_run.laps = kLaps;
    long_run.lapTimes.assign(kLaps, 91.0f);
    long_run.lapPositions.assign(kLaps, 6);
    long_run.lapTimes[17] = long_run.bestLap;
    grid->SetDetailSlot(5);
    const double detailNs = bench::NanosecondsPer(50, [&](long n) {
        for (long i = 0; i < n; ++i)
            grid->FillLapDetail();
    });

    Print("grid of 104 cars, refresh of an unchanged field:", unchangedNs);
    Print("grid of 104 cars, refresh after one place changed:", changedNs);
    Print("results list of 104 cars, frame of an unchanged field:", resultsNs);
    Print("results list of 104 cars, rebuild and sort of all rows:", resortNs);
    Print("lap detail of a 200-lap car:", detailNs);
    std::filesystem::remove_all(folder);
    return 0;
}
