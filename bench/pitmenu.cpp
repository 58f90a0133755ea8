// The cost of the in-race pit menu for the player's car, shown in the pit lane with every
// line of the default layout: its per-frame step, the refresh of its lines' texts and
// colours, and its drawing on the null device; each with its share of a 60 Hz frame.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "BenchSupport.h"
#include "Engine/cubeEngine.h"
#include "Framework/Vfs.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

// Builds the text block of one menu line. The type doubles as the visible text, and FRAME=LINE
// refers to the frame block of that name at the head of the layout file. Item("PITPRESET",
// "PRESET", 26) gives a block with TYPE=PRESET, TEXT=PRESET and TOP=26.
std::string Item(const char* lineClass, const char* type, int top)
{
    return std::string("PITMENUITEM=") + lineClass + "\n{\nTYPE=" + type + "\nTEXT=" + type +
           "\nTOP=" + std::to_string(top) + "\nLEFT=8\nMAXWIDTH=230\nFRAME=LINE\n}\n";
}

// Takes nanoseconds per call: 50,000 prints as 50.00 us and 0.300 % of the frame.
void Report(const char* what, double ns)
{
    const double us = ns / 1000.0;
    std::printf("PitMenu::%s: %.2f us per frame, %.3f %% of a 60 Hz frame\n", what, us, us / (1e6 / 60.0) * 100.0);
}

} // namespace

int main()
{
    const std::filesystem::path root = bench::ScratchFolder("pitmenu");
    // The four variables are set before the program state is reset and the engine created, so both
    // start with the scratch folders, null graphics and a headless window in place.
    setenv("VORANTE_USER_DIR", (root / "user").c_str(), 1);
    setenv("VORANTE_CONTENT_DIR", (root / "content").c_str(), 1);
    setenv("VORANTE_GRAPHICS", "null", 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    testing_support::ResetProgramState();
    cubeEngineInitRecord record;
    record.flags = kEngineInitNullDevice;
    cubeEngine* engine = nullptr;
    if (cubeEngine::Create(&engine, record) != 0) {
        std::fprintf(stderr, "pitmenu: no engine\n");
        return 1;
    }
    const std::filesystem::path folder = root / "content" / "UIData" / "PitMenu";
    // A 256 x 24 picture, 32 bits a pixel, uncompressed.
    std::string picture = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 24, 0, 32, 8};
    // Adds 256 x 24 x 4 = 24,576 bytes of pixels behind the header. The amount has to agree with
    // the size and depth the header gives, or the picture would be cut short.
    picture.resize(picture.size() + 256 * 24 * 4, '\xff');
    // One picture serves every texture named in the two files below.
    testing_support::WriteWholeFile(folder / "piece.tga", picture);
    testing_support::WriteWholeFile(folder / "PitMenu.ini",
                                    "[Main]\nMenuTop=260\nMenuLeft=744\nPresetLabelMaxLen=14\n[Font]\nTextScale=1.0\n"
                                    "[Texture]\nMenuTop=piece.tga\nMenuMiddle=piece.tga\nMenuBottom=piece.tga\n");
    // The frame block goes first, ahead of the items that name it.
    std::string lines = "PITMENUITEMFRAME=LINE\n{\nTEXTURE_NORMAL=piece.tga\nTEXTURE_NORMAL_SELECTED=piece.tga\n"
                        "TEXTURE_MARKED=piece.tga\nTEXTURE_MARKED_SELECTED=piece.tga\nTEXTURE_DISABLED=piece.tga\n}\n";
    const char* const types[] = {"FUEL", "WHEEL_FL", "WHEEL_FR", "WHEEL_RL", "WHEEL_RR", "FRONTWING", "REARWING",
                                 "SUSPENSION"};
    // Lines are 26 apart and the pictures 24 high, so they do not overlap. CONFIRM is at 0, PRESET
    // at 26, and the eight controls run from 52 to 52 + 7 x 26 = 234.
    lines += Item("PITCONFIRM", "CONFIRM", 0) + Item("PITPRESET", "PRESET", 26);
    int top = 52;
    for (const char* type : types) {
        lines += Item("PITCONTROL", type, top);
        top += 26;
    }
    testing_support::WriteWholeFile(folder / "IngamePitMenu.mnu", lines);
    // Comes after the last file is written and before the menu loads.
    VfsReset();
    SetPlatformFileSystemActive(1);

    gVidMan.SetScreenSize(1024, 768);
    gGame.SetSessionType(kSessionRace1);
    gGame.SetRacePhase(kPhaseGreen);
    Slot& player = gDynMan.GetSlot(0);
    // The controller is set before the vehicle list is rebuilt and the local player detected, so
    // both steps see slot 0 as the player's car.
    player.GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    gDynMan.DetectLocalPlayer();
    gDynMan.SetPlayerVehicle(0);
    PitAction& pit = player.GetVehicle().GetPitAction();
    // Flag and state are set by hand, as no car drives into the lane here; PitAction's own step is
    // not run.
    pit.SetInPitLaneFlag(true);
    pit.SetStateDirectly(PitStateInLane);
    PitMenuManager::Instance().menuActive = 1;
    // Fuel is used and wings can be repaired: every line is live.
    gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeCurrent).Set(1);
    gPlayerFile.OfCurrentMode(pf::DifficultyType).Set(static_cast<DifficultyMode>(2));

    PitMenu menu;
    if (!menu.Load()) {
        std::fprintf(stderr, "pitmenu: the menu does not load\n");
        return 1;
    }
    // Selection, time step and one untimed Update come before the check, so the menu has been
    // through a step when it is asked whether it shows.
    menu.ResetSelection();
    gVidMan.SetFrameTimeStep(1.0 / 60.0);
    menu.Update();
    // Ten is CONFIRM, PRESET and the eight controls. A hidden or shorter menu would do less work
    // and give a figure for something else, so the run ends here instead.
    if (!menu.IsVisible() || menu.GetLineCount() != 10) {
        std::fprintf(stderr, "pitmenu: the menu does not show its ten lines\n");
        return 1;
    }
    // The three measurements share one menu, so each starts from the state the one before it left.
    // Nothing else of a frame runs between the calls.
    Report("Update", bench::NanosecondsPer(20000, [&](long frames) {
               for (long f = 0; f < frames; ++f)
                   menu.Update();
           }));
    Report("RefreshLines", bench::NanosecondsPer(20000, [&](long frames) {
               for (long f = 0; f < frames; ++f)
                   menu.RefreshLines();
           }));
    // With the null device behind it, this covers the processor's side of drawing and no work by a
    // graphics card.
    Report("Draw", bench::NanosecondsPer(20000, [&](long frames) {
               for (long f = 0; f < frames; ++f)
                   menu.Draw();
           }));
    return 0;
}
