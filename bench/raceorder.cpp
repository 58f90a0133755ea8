// The race control's per-sort work for a full field of 104 cars on the synthetic track:
// one due step of the running order (each car's lap distance, the pit-exit watch, the
// sort and the order notice), one broadcast of a queue of 104 cars and a client's mirror
// of it, and one sort of the one-by-one start's three orders. Prints the microseconds of
// each and its share of a 60 Hz frame.
#include <cstdio>

#include "BenchSupport.h"
#include "../tests/support/SyntheticTrack.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "Net/netcomm.h"

namespace {

using namespace tarn;

constexpr int kCars = DynMan::kDriverSlots;
constexpr double kFrameMicroseconds = 1e6 / 60.0;

// The field strung out over two laps, so that the order has work at every step.
void FillField(const synthetic_track::Options& options)
{
    for (int i = 0; i < kCars; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        Vehicle& car = slot.GetVehicle();
        car.SetController(kControllerComputer, false);
        const float lapDistance = 50.0f + 17.0f * static_cast<float>((i * 37) % kCars);
        const synthetic_track::LinePoint p = synthetic_track::CentreLineAt(options, lapDistance);
        car.SetPose(p.position, Vec3(0.0f, synthetic_track::detail::Heading(p.direction), 0.0f));
        const ::Vec3 v = p.direction * 50.0f;
        const float velocity[3] = {v.x, v.y, v.z};
        car.SetVelocity(velocity);
        RaceStatus& status = slot.GetRaceStatus();
        status.RestartSession();
        status.position = i + 1;
        status.gridPosition = i + 1;
        status.laps = i % 3;
        status.lapSection = 1;
        status.bestLapTimes[1] = 30.0f + 0.01f * static_cast<float>((i * 53) % kCars);
        status.lastSplit1 = 30.5f;
        status.lastLapTime = 90.0f + 0.02f * static_cast<float>((i * 29) % kCars);
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
}

void Print(const char* what, double us)
{
    std::printf("%s: %.2f us (%.3f%% of a 60 Hz frame)\n", what, us, 100.0 * us / kFrameMicroseconds);
}

} // namespace

int main()
{
    synthetic_track::Options options;
    options.width = 900.0f;
    options.depth = 400.0f;
    if (!synthetic_track::LoadIntoDatabase(synthetic_track::Build(options))) {
        std::fprintf(stderr, "raceorder: the synthetic track did not load\n");
        return 1;
    }
    gGame.SetSessionType(kSessionRace1);
    gGame.SetRacePhase(kPhaseGreen);
    gGame.SetState(kStateRunning);
    FillField(options);
    // Every call is a due step.
    gVidMan.SetFrameTimeStep(0.25);

    const double order = bench::NanosecondsPer(2000, [](long iterations) {
        for (long n = 0; n < iterations; ++n) {
            Steward::UpdateRunningOrder();
            OutgoingMessages().Clear();
        }
    }) / 1000.0;
    Print("running order, one due step of 104 cars", order);

    FieldOrderQueue& queue = Steward::GetFieldOrderQueue();
    queue.Reset();
    for (int i = 0; i < kCars; ++i)
        queue.lines[i % 2][queue.counts[i % 2]++] = FieldOrderQueue::Entry{i, 0.0f};
    const double broadcast = bench::NanosecondsPer(20000, [&](long iterations) {
        for (long n = 0; n < iterations; ++n) {
            queue.Broadcast();
            OutgoingMessages().Clear();
        }
    }) / 1000.0;
    Print("field order, one broadcast of 104 cars", broadcast);

    uint8_t payload[FieldOrderQueue::kPayloadSize];
    for (int i = 0; i < FieldOrderQueue::kPayloadSize; ++i)
        payload[i] = queue.payload[i];
    NetComm::SetMode(kNetClient);
    bool applied = true;
    const double mirror = bench::NanosecondsPer(20000, [&](long iterations) {
        for (long n = 0; n < iterations; ++n)
            applied = queue.OnQueueMessage(payload, FieldOrderQueue::kPayloadSize) && applied;
    }) / 1000.0;
    NetComm::SetMode(kNetOff);
    bench::Keep(applied);
    Print("field order, one client mirror of 104 cars", mirror);

    HillClimbStart::SetEnabled(true);
    const double orders = bench::NanosecondsPer(2000, [](long iterations) {
        for (long n = 0; n < iterations; ++n)
            HillClimbStart::SortOrders();
    }) / 1000.0;
    Print("one-by-one start, one sort of the three orders of 104 slots", orders);
    return applied ? 0 : 1;
}
