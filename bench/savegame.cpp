// The saved game's cost for a full field of 104 cars (the player's and 103 computer
// cars): the save, taken in a running race, the load with apply as the menu does it, and
// the two resume steps of the first frames. Prints each in milliseconds and the save
// against a 60 Hz frame.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/stateman.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "BenchSupport.h"

using namespace tarn;

namespace {

// The floating-point duration keeps fractions of a millisecond, which the short resume steps need.
double Milliseconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Slot 0 gets the local player and the others computer drivers. The controllers are set before the
// vehicle list is rebuilt, because the count that returns becomes the active count, and the local
// player is looked up last.
void MakeField()
{
    gDynMan.Reset();
    for (int i = 0; i < DynMan::kDriverSlots; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        slot.SetId(i);
        slot.SetDriverName(0, "Bench Driver", false);
        slot.GetVehicle().SetController(i == 0 ? kControllerLocalPlayer : kControllerComputer, false);
    }
    gDynMan.SetPlayerVehicle(0);
    gDynMan.SetViewedVehicle(0);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    gDynMan.DetectLocalPlayer();
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("savegame");
    // Set ahead of the first call into the game, so that the profile and the save go to the
    // scratch folder.
    setenv("VORANTE_USER_DIR", folder.c_str(), 1);
    gGame.ReadProgramVersion();
    gPlayerFile.Create("Bench");
    MakeField();
    gVidMan.ResetClock(100.0);

    constexpr int kRuns = 5;
    // The large start values are replaced by the first run. Keeping the smallest of five times
    // leaves out runs slowed by other work on the machine.
    double save = 1e30, read = 1e30, first = 1e30, second = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        if (!StateMan::SaveState()) {
            std::printf("the save failed\n");
            return 1;
        }
        save = std::min(save, Milliseconds(start));

        start = std::chrono::steady_clock::now();
        // The load reads what SaveState has just written, so the two cannot be swapped. Its time
        // is taken before the result is checked, and 0 means success.
        const int result = StateMan::ReadState(true);
        read = std::min(read, Milliseconds(start));
        if (result != 0) {
            std::printf("the load failed: %d\n", result);
            return 1;
        }
        // Done between two timed sections, so it counts towards neither the load nor the first
        // resume step.
        gDynMan.DetectLocalPlayer();
        start = std::chrono::steady_clock::now();
        StateMan::UpdateResume();
        first = std::min(first, Milliseconds(start));
        // Moves the clock on by one 60 Hz frame, so the second resume step sees a later time than
        // the first.
        gVidMan.ResetClock(100.0 + 1.0 / 60.0);
        start = std::chrono::steady_clock::now();
        StateMan::UpdateResume();
        second = std::min(second, Milliseconds(start));
        // Puts the clock back so that the next run starts from the same time as this one.
        gVidMan.ResetClock(100.0);
    }
    std::printf("savegame: %d cars, image %zu bytes\n", gDynMan.GetActiveCount(), StateMan::kImageSize);
    // A 60 Hz frame lasts 16.67 ms, so a save of 50 ms is printed as 3.0 frames.
    std::printf("  SaveState            %8.2f ms (%.1f frames of 60 Hz)\n", save, save / (1000.0 / 60.0));
    std::printf("  ReadState with apply %8.2f ms\n", read);
    std::printf("  first resume step    %8.2f ms\n", first);
    std::printf("  second resume step   %8.2f ms\n", second);
    std::filesystem::remove_all(folder);
    return 0;
}
