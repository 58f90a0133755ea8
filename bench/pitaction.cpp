// The cost of the pit records' per-frame step for a full field of 104 cars: one car in
// each pit-lane state, the rest on the track, on the synthetic track's waypoints.
#include <cstdio>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "BenchSupport.h"
#include "support/SyntheticTrack.h"

using namespace tarn;

int main()
{
    if (!synthetic_track::LoadIntoDatabase(synthetic_track::Build(synthetic_track::Options())))
        return 1;
    gGame.SetSessionType(kSessionRace1);
    gGame.SetRacePhase(kPhaseGreen);
    constexpr int kCars = DynMan::kDriverSlots;
    for (int i = 0; i < kCars; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        slot.GetVehicle().SetController(kControllerComputer, false);
        const synthetic_track::LinePoint line = synthetic_track::CentreLineAt(synthetic_track::Options(), 10.0f * i);
        slot.GetVehicle().SetPose(line.position, Vec3(0.0f, synthetic_track::detail::Heading(line.direction), 0.0f));
        PitAction& pit = slot.GetVehicle().GetPitAction();
        if (i < 5) {
            pit.SetStateDirectly(i);
            pit.SetInPitLaneFlag(i >= PitStateInLane);
        }
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());

    float now = 100.0f;
    const double ns = bench::NanosecondsPer(2000, [&](long frames) {
        for (long f = 0; f < frames; ++f) {
            now += 1.0f / 60.0f;
            // The cars keep their states: a request would lapse, a lane car leave.
            for (int i = 0; i < 5; ++i)
                gDynMan.GetSlot(i).GetVehicle().GetPitAction().SetStateDirectly(i);
            for (int i = 0; i < kCars; ++i)
                gDynMan.GetSlot(i).GetVehicle().GetPitAction().Update(now);
            OutgoingMessages().Clear();
        }
    });
    const double us = ns / 1000.0;
    std::printf("PitAction::Update, %d cars: %.2f us per frame, %.3f %% of a 60 Hz frame\n", kCars, us,
                us / (1e6 / 60.0) * 100.0);
    return 0;
}
