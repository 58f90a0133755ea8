// One server-node pass of the blue-flag rule: RaceStatus::CheckBlueFlags for 104 cars
// running in a pack (two abreast, 6 m apart, with the leaders a lap up) on the synthetic
// track, as the dynamics manager runs it every 0.025 s on a dedicated host. Prints the
// microseconds per pass and its share of the 1.25 ms that a 40 Hz step may take when the
// race runs at 20 times real time.
#include <cmath>
#include <cstdio>

#include "BenchSupport.h"
#include "../tests/support/SyntheticTrack.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"

namespace {

using namespace tarn;

constexpr int kCars = DynMan::kDriverSlots;
constexpr double kStepBudgetMicroseconds = 1250.0;

void FillPack(const synthetic_track::Options& options)
{
    for (int i = 0; i < kCars; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        Vehicle& car = slot.GetVehicle();
        car.SetController(kControllerComputer, false);
        const float lapDistance = 600.0f - 3.0f * static_cast<float>(i);
        const synthetic_track::LinePoint p = synthetic_track::CentreLineAt(options, lapDistance);
        const ::Vec3 across = synthetic_track::detail::RightOf(p.direction);
        car.SetPose(p.position + across * (i % 2 == 0 ? -2.0f : 2.0f),
                    Vec3(0.0f, synthetic_track::detail::Heading(p.direction), 0.0f));
        const ::Vec3 v = p.direction * 50.0f;
        const float velocity[3] = {v.x, v.y, v.z};
        car.SetVelocity(velocity);
        RaceStatus& status = slot.GetRaceStatus();
        status.RestartSession();
        status.position = i + 1;
        status.laps = i < 10 ? 5 : 4;
        status.lapSection = 0;
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
}

} // namespace

int main()
{
    synthetic_track::Options options;
    options.width = 900.0f;
    options.depth = 400.0f;
    if (!synthetic_track::LoadIntoDatabase(synthetic_track::Build(options))) {
        std::fprintf(stderr, "blueflags: the synthetic track did not load\n");
        return 1;
    }
    gGame.SetSessionType(kSessionRace1);
    gGame.SetRacePhase(kPhaseGreen);
    gGame.SetState(kStateRunning);
    FillPack(options);

    int shown = 0;
    const double ns = bench::NanosecondsPer(200, [&](long iterations) {
        for (long n = 0; n < iterations; ++n)
            for (int i = 0; i < kCars; ++i) {
                RaceStatus& status = gDynMan.GetSlot(i).GetRaceStatus();
                status.CheckBlueFlags(0.025f);
                shown += status.blueFlagShown;
            }
    });
    bench::Keep(shown);
    const double us = ns / 1000.0;
    std::printf("blue-flag pass, %d cars in a pack: %.1f us per 40 Hz step (%.1f%% of %.0f us at 20x real time)\n",
                kCars, us, 100.0 * us / kStepBudgetMicroseconds, kStepBudgetMicroseconds);
    return 0;
}
