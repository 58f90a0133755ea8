// Figures of the TV overlay pages, on the recording device over the null graphics back
// end at 1024 x 768, each as a share of a 60 Hz frame (16.7 ms):
//  - one Draw of the race classification with 104 cars, six finishers' rows shown;
//  - one Draw of the starting grid with 104 cars, seven rows shown;
//  - one frame of the escape menu's screens (an empty screens object when no menu file is
//    there: the cost of the frame itself).
#include <cstdio>
#include <filesystem>
#include <string>

#include "HudBench.h"
#include "App/Source/Hud/tvoverlaypages.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "support/RecordingDevice.h"
#include "support/TestFiles.h"

namespace {

using namespace tarn;
using testing_support::WriteWholeFile;

constexpr long kFrames = 2000;
constexpr int kCars = DynMan::kDriverSlots;
constexpr double kFrameNanoseconds = 1e9 / 60.0;

void Report(const char* what, double nanoseconds)
{
    std::printf("%s: %.1f us, %.2f%% of a 60 Hz frame\n", what, nanoseconds / 1000.0,
                100.0 * nanoseconds / kFrameNanoseconds);
}

} // namespace

int main()
{
    const std::filesystem::path root = bench::StartHudProgram("tvoverlaypages");
    const std::filesystem::path content = root / "content";

    for (const char* file : {"NorvaSans_Semibold_30px.tga", "NorvaSans_Semibold_18px.tga", "KeelGrotsk_Md_KX_17px.tga",
                             "KeelGrotsk_Md_KX_29px.TGA"})
        WriteWholeFile(content / "UIData/Fonts" / file, bench::HudFontSheet());

    testing_support::RecordingDisplayDevice* device = bench::StartHudScreen();
    if (!device)
        return 1;
    gVidMan.SetFrameTimeStep(1.0 / 60.0);
    gPlayerFile[pf::NoAIControl].Set(1);

    // A field that has just seen its leader finish: 102 cars at the leader's laps and two
    // a lap down, so the list waits for them and shows its last six.
    for (int id = 0; id < kCars; ++id) {
        Slot& slot = gDynMan.GetSlot(id);
        slot.GetVehicle().SetController(kControllerComputer, false);
        char name[32];
        std::snprintf(name, sizeof name, "Driver %d", id);
        slot.SetDriverName(0, name, false);
        RaceStatus& status = slot.GetRaceStatus();
        status.position = id + 1;
        status.gridPosition = id + 1;
        status.laps = id < kCars - 2 ? 10 : 9;
        status.finishStatus = id == 0 ? RaceStatus::kFinished : RaceStatus::kRunning;
        Steward::SetPositionTableEntry(id, id);
    }
    gDynMan.SetPlayerVehicle(kCars - 1);

    TvOverlayPageRaceClassification classification;
    const double race = bench::NanosecondsPer(kFrames, [&](long frames) {
        for (long i = 0; i < frames; ++i) {
            device->ClearCalls();
            device->userVertices.clear();
            classification.Restart();
            classification.Run();
        }
    });
    TvOverlayPageGridWalk grid;
    grid.Restart();
    grid.revealInterval = 0.0f;
    for (int i = 0; i < kCars; ++i)
        grid.OnNextSubject();
    const double walk = bench::NanosecondsPer(kFrames, [&](long frames) {
        for (long i = 0; i < frames; ++i) {
            device->ClearCalls();
            device->userVertices.clear();
            grid.Run();
        }
    });
    const double escape = bench::NanosecondsPer(kFrames, [&](long frames) {
        TvEscMenu menu;
        for (long i = 0; i < frames; ++i)
            menu.screens.RunFrame();
    });
    Report("race classification Draw, 104 cars", race);
    Report("starting grid Draw, 104 cars", walk);
    Report("escape menu screens frame", escape);

    TvOverlayMan::Release();
    bench::EndHudProgram(root);
    return 0;
}
