// The dynamics clock's own cost: 104 cars (the player's and 103 computer cars) whose
// vehicle step does nothing but take the time, run for 60 simulated seconds in frames
// of 1/60 s. Prints the ticks done per second of wall time and how many times faster
// than real time the clock runs; at 400 Hz the bookkeeping must be a vanishing part of
// a frame.
#include <chrono>
#include <cstdio>

#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"

using namespace tarn;

namespace {

double RunOnce(double simulatedSeconds, long* ticks)
{
    gDynMan.Reset();
    gVidMan.ResetClock(0.0);
    for (int i = 0; i < DynMan::kDriverSlots; ++i) {
        gDynMan.GetSlot(i).GetVehicle().SetController(i == 0 ? kControllerLocalPlayer : kControllerComputer,
                                                      false);
        LooseObjectManager::ActivateVehicle(i); // as each slot's set-up does
    }
    gDynMan.SetPlayerVehicle(0);
    gDynMan.SetViewedVehicle(0);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    gDynMan.DetectLocalPlayer();

    constexpr int kFramesPerSecond = 60;
    const int frames = static_cast<int>(simulatedSeconds * kFramesPerSecond);
    *ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 1; frame <= frames; ++frame) {
        gVidMan.ResetClock(static_cast<double>(frame) / kFramesPerSecond);
        gDynMan.RunFrame();
        *ticks += gDynMan.GetTicksLastFrame();
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    return wall.count();
}

} // namespace

int main()
{
    constexpr double kSimulated = 60.0;
    double best = 1e30;
    long ticks = 0;
    for (int run = 0; run < 5; ++run) {
        const double wall = RunOnce(kSimulated, &ticks);
        if (wall < best)
            best = wall;
    }
    std::printf("dynman: 104 slots, %.0f s simulated, %ld ticks (expected %ld)\n", kSimulated, ticks,
                static_cast<long>(kSimulated * 400));
    std::printf("dynman: best wall time %.6f s, %.0f ticks per second of wall time\n", best, ticks / best);
    std::printf("dynman: simulated / wall time = %.0f\n", kSimulated / best);
    std::printf("dynman: %.3f us per tick, %.3f us per 60 Hz frame\n", best / ticks * 1e6, best / (kSimulated * 60) * 1e6);
    return 0;
}
