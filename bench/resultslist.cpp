// Per-frame cost of the results list over 104 classified cars (its compare when nothing
// changed, and its rebuild after one gap changed) and of the time-trial details panel,
// which reads the selected ghost file's header every frame; each figure as microseconds
// per frame and as a share of a 60 Hz frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Menu/resultslists.h"
#include "App/Source/Menu/timetrial.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "BenchSupport.h"
#include "Framework/SmartFile.h"
#include "ListBench.h"
#include "support/MenuScreens.h"

namespace {

using namespace tarn;

constexpr int kCars = 104;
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
        status.lapTimes = {90.0f};
        status.raceTime = 1000.0f + float(id);
    }
}

void Print(const char* what, double ns)
{
    std::printf("%-58s %9.1f us  %6.2f %% of a 60 Hz frame\n", what, ns / 1000.0, 100.0 * ns / kFrameNs);
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("resultslist");
    setenv("VORANTE_CONTENT_DIR", folder.c_str(), 1);
    if (!bench::StartListScreen(folder))
        return 1;

    bench::ListPage lists;
    if (!lists.Start(true))
        return 1;
    tarn::test::TestScreens& screens = lists.screens;
    Options_GizmoBaseAttributes& set = lists.set;
    Options_Page* page = lists.page;
    auto* list = new Options_SelboxResults();
    list->SetRect(100, 500, 0, 1000);
    list->SetAttributeSet(&set);
    screens.AddGizmoToPage(list, page);
    list->Init();
    gGame.SetSessionType(kSessionRace1);
    Field();
    list->Fill(true);

    const double unchangedNs = bench::NanosecondsPer(200, [&](long n) {
        for (long i = 0; i < n; ++i)
            list->Fill();
    });
    // Each frame one row's text changes (as a changed gap does), so each frame rebuilds.
    char* name = gDynMan.GetSlot(3).GetDriver(0).name;
    const double changedNs = bench::NanosecondsPer(200, [&](long n) {
        for (long i = 0; i < n; ++i) {
            name[0] = i % 2 ? 'A' : 'B';
            list->Fill();
        }
    });
    Print("results list, 104 cars, nothing changed", unchangedNs);
    Print("results list, 104 cars, one gap changed", changedNs);

    // The details panel on the local table with one ghost lap selected.
    const std::string ghostFolder = O_TimeTrialTable::TimeAttackFolder();
    std::filesystem::create_directories(ghostFolder);
    gPlayerFile[pf::TrackFile].Set("Ring.trk");
    {
        Replay ghost(kReplayKindGhost);
        std::strcpy(ghost.GetGhostInfo().driver, "Bench");
        ghost.SetTrackName("Ring.trk");
        ghost.AppendIndexEntry(0.0f, 0, 0);
        KovUtility::SmartFile out;
        if (!out.OpenWrite((ghostFolder + "bench.ta").c_str()) || !ghost.WriteHeader(out, 0.0f, 1.0f) || !out.Close())
            return 1;
    }
    auto* table = new O_TimeTrialTable();
    table->SetName("TIME_TRIAL_TABLE_LOCAL");
    table->SetCaption3("TT_TABLE_LOCAL");
    table->SetRect(100, 300, 0, 400);
    table->SetAttributeSet(&set);
    screens.AddGizmoToPage(table, page);
    table->Init();
    table->OnPageEnter();
    table->SelectRow(1, false);
    auto* info = new O_TimeTrialInfo();
    info->SetCaption3("LOCAL");
    info->SetAttributeSet(&set);
    screens.AddGizmoToPage(info, page);
    const double panelNs = bench::NanosecondsPer(200, [&](long n) {
        for (long i = 0; i < n; ++i)
            info->Update();
    });
    Print("time-trial details panel, ghost header read per frame", panelNs);
    return 0;
}
