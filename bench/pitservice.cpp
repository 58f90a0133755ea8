// The cost of the service at the box for a full field: 104 cars standing at their boxes
// in the middle of a stop (refuelling, on their jacks, with repairs under way), each
// running the service's per-frame step; and the pit menu's estimate.
#include <cstdio>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "BenchSupport.h"
#include "Framework/Random.h"

using namespace tarn;

int main()
{
    gGame.SetSessionType(kSessionRace1);
    gGame.SetRacePhase(kPhaseGreen);
    gRandomSource.InitFromSeed(7);
    constexpr int kCars = DynMan::kDriverSlots;
    for (int i = 0; i < kCars; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        // Cars driven elsewhere: their stops take the whole of their work.
        slot.GetVehicle().SetController(kControllerRemote, false);
        PitAction& pit = slot.GetVehicle().GetPitAction();
        pit.SetStateDirectly(PitStateAtBox);
        pit.SetServiceFlag(PitAction::kWantFuel, 1);
        pit.SetServiceFlag(PitAction::kWantFrontTires, 1);
        pit.SetServiceFlag(PitAction::kWantRearTires, 1);
        pit.SetServiceFlag(PitAction::kWantSuspension, 1);
        // A stop long enough that the frames measured all fall inside it.
        pit.StartService(0.0f, true);
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    OutgoingMessages().Clear();

    float now = 1.0f;
    const double ns = bench::NanosecondsPer(2000, [&](long frames) {
        for (long f = 0; f < frames; ++f) {
            now = 1.0f + static_cast<float>(f % 600) / 60.0f;
            for (int i = 0; i < kCars; ++i)
                gDynMan.GetSlot(i).GetVehicle().GetPitAction().UpdateService(now);
        }
    });
    const double us = ns / 1000.0;
    std::printf("PitAction::UpdateService, %d cars at their boxes: %.2f us per frame, %.3f %% of a 60 Hz frame\n",
                kCars, us, us / (1e6 / 60.0) * 100.0);

    float sink = 0.0f;
    const double estimateNs = bench::NanosecondsPer(100000, [&](long n) {
        for (long k = 0; k < n; ++k)
            sink += EstimatePitStop(static_cast<float>(k % 20), static_cast<int>(k % 5), 30.0f, 6.0f);
    });
    bench::Keep(sink);
    std::printf("EstimatePitStop: %.1f ns per call\n", estimateNs);
    return 0;
}
