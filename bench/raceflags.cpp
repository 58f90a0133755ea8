// The race control's flag work on an authority frame, with 104 cars in a pack on the
// synthetic track and 100 marshals along it: Steward::UpdateMarshalFlags with the flags
// unchanged (no broadcast) and with a change every frame (a broadcast of seven
// messages), then Steward::UpdateCaution and SafetyCar::Update under a caution, and
// Steward::ResetCarsToStart putting the 104 cars on their rolling spots. Prints the
// microseconds of each and its share of a 60 Hz frame.
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "../tests/support/SyntheticTrack.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Pit/flagmarshal.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Race/tracksectors.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/waypoint.h"

namespace {

using namespace tarn;

constexpr int kCars = DynMan::kDriverSlots;
constexpr int kMarshals = 100;
constexpr double kFrameMicroseconds = 1e6 / 60.0;

// The pack, with every tenth car standing still so that yellows and the danger score are
// worked out every frame.
void FillPack(const synthetic_track::Options& options)
{
    for (int i = 0; i <= kCars; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        Vehicle& car = slot.GetVehicle();
        car.SetController(kControllerComputer, false);
        const float lapDistance = 900.0f - 8.0f * static_cast<float>(i);
        const synthetic_track::LinePoint p = synthetic_track::CentreLineAt(options, lapDistance);
        car.SetPose(p.position, Vec3(0.0f, synthetic_track::detail::Heading(p.direction), 0.0f));
        const ::Vec3 v = p.direction * (i % 10 == 3 ? 0.0f : 50.0f);
        const float velocity[3] = {v.x, v.y, v.z};
        car.SetVelocity(velocity);
        car.GetNearestWaypoint();
        RaceStatus& status = slot.GetRaceStatus();
        status.RestartSession();
        status.position = i + 1;
        status.laps = 2;
        status.lapSection = 0;
        status.lapDistance = lapDistance;
        status.blueFlagShown = i % 17 == 5 ? 1 : 0;
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
}

template <typename Visit>
void ForEachSlot(Visit visit)
{
    for (int i = 0; i < gDynMan.GetActiveCount(); ++i)
        visit(*gDynMan.GetListEntry(i), i);
}

void Print(const char* what, double ns)
{
    const double us = ns / 1000.0;
    std::printf("%-52s %8.2f us (%.2f%% of a 60 Hz frame)\n", what, us, 100.0 * us / kFrameMicroseconds);
}

} // namespace

int main()
{
    synthetic_track::Options options;
    options.width = 900.0f;
    options.depth = 400.0f;
    if (!synthetic_track::LoadIntoDatabase(synthetic_track::Build(options))) {
        std::fprintf(stderr, "raceflags: the synthetic track did not load\n");
        return 1;
    }
    for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i)
        AIDatabase::GetWaypoint(i)->brakingSpeed = 50.0f;
    gGame.SetSessionType(kSessionRace1);
    gGame.SetRacePhase(kPhaseGreen);
    gGame.SetState(kStateRunning);
    gPlayerFile.OfCurrentMode(pf::FlagRules).Set(2);
    FillPack(options);
    const float lap = AIDatabase::GetLapLength();
    std::vector<std::unique_ptr<FlagMarshal>> marshals;
    for (int i = 0; i < kMarshals; ++i) {
        marshals.push_back(std::make_unique<FlagMarshal>());
        marshals.back()->Place(lap * (static_cast<float>(i) + 0.5f) / kMarshals);
    }
    TrackSectors::Build();
    gVidMan.ResetClock(100.0);
    Steward::UpdateMarshalFlags();
    int waving = 0;
    for (const auto& marshal : marshals)
        waving += marshal->GetShownFlag() != FlagMarshal::kNoFlag ? 1 : 0;
    std::printf("%d cars in the race, %d marshals waving a flag, danger score %.2f\n", gDynMan.GetActiveCount(),
                waving, Steward::GetDangerScore());
    OutgoingMessages().Clear();

    // Unchanged flags within 5 s of the last broadcast: nothing is sent.
    Print("UpdateMarshalFlags, 104 cars, 100 marshals, no broadcast", bench::NanosecondsPer(2000, [](long n) {
              for (long i = 0; i < n; ++i)
                  Steward::UpdateMarshalFlags();
          }));
    // A flag that changes every frame: every frame broadcasts.
    double seconds = 100.0;
    Print("UpdateMarshalFlags, with a broadcast", bench::NanosecondsPer(2000, [&](long n) {
              for (long i = 0; i < n; ++i) {
                  seconds += 6.0;
                  gVidMan.ResetClock(seconds);
                  Steward::UpdateMarshalFlags();
                  OutgoingMessages().Clear();
              }
          }));

    // Under a caution with the safety car out and the leader far from the pit entry.
    Steward::SetFlag(Steward::kFlagSafetyCarLeads, -1);
    SafetyCar::SetLights(true);
    OutgoingMessages().Clear();
    Print("UpdateCaution, safety car leading", bench::NanosecondsPer(20000, [](long n) {
              for (long i = 0; i < n; ++i)
                  Steward::UpdateCaution(false, -1);
          }));
    Print("SafetyCar::Update, leading", bench::NanosecondsPer(20000, [](long n) {
              for (long i = 0; i < n; ++i)
                  SafetyCar::Update();
          }));

    // The formation lap skipped: every car to the rolling spot of its grid place.
    ForEachSlot([](Slot& slot, int i) { slot.GetRaceStatus().gridPosition = i + 1; });
    Print("ResetCarsToStart, 104 cars", bench::NanosecondsPer(200, [](long n) {
              for (long i = 0; i < n; ++i)
                  Steward::ResetCarsToStart();
          }));
    return 0;
}
