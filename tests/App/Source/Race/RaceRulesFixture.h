#pragma once
// A race of a few cars on the synthetic track for the lap timing and the race rules:
// slot 0 is the local human's car, the others computer cars, the game runs in a race's
// green phase, and the notices a car sends are read back from the frame's pool.
#include <string>
#include <vector>

#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "Framework/LittleEndian.h"
#include "support/ProgramState.h"
#include "support/SyntheticTrack.h"

namespace race_rules_fixture {

using namespace tarn;

class RaceRulesTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        gPlayerFile.Mode(pf::FlagRules, kModeCurrent).Set(2);
        gPlayerFile.OfCurrentMode(pf::FlagRules).Set(2);
        StartSession(kSessionRace1, 3);
    }

    // A session of that type with a lap limit (phase start 0, end far away), in its
    // green phase, for `cars` cars; slot 0 is the player's.
    void StartSession(int32_t session, int32_t raceLaps, int cars = 4, float phaseEnd = 1e6f, int32_t flag = 0)
    {
        StewardSaveRecord record;
        record.raceLaps = raceLaps;
        record.phaseStart = 0.0f;
        record.phaseEnd = phaseEnd;
        record.flagState = flag;
        ASSERT_TRUE(Steward::RestoreState(record));
        gGame.SetState(kStateMenus);
        gGame.SetSessionType(session);
        gGame.SetRacePhase(kPhaseGreen);
        gGame.SetState(kStateRunning);
        for (int i = 0; i < cars; ++i) {
            Slot& slot = gDynMan.GetSlot(i);
            slot.GetVehicle().SetController(i == 0 ? kControllerLocalPlayer : kControllerComputer, false);
            RaceStatus& status = slot.GetRaceStatus();
            status.RestartSession();
            status.ResetBestTimes();
            status.carPhase = kPhaseGreen;
            status.position = i + 1;
            status.lapSection = 0;
        }
        gDynMan.GetSlot(DynMan::kSafetyCarSlot).GetRaceStatus().lapSection = 0;
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        gDynMan.DetectLocalPlayer();
        gDynMan.SetPlayerVehicle(0);
        gDynMan.SetViewedVehicle(0);
        OutgoingMessages().Clear();
    }

    // The synthetic track in the waypoint database, larger than usual so that gaps of
    // more than a kilometre fit on it.
    synthetic_track::Options TrackOptions() const
    {
        synthetic_track::Options options;
        options.width = 900.0f;
        options.depth = 400.0f;
        return options;
    }
    void LoadTrack() { ASSERT_TRUE(synthetic_track::LoadIntoDatabase(synthetic_track::Build(TrackOptions()))); }

    // Puts a car on the centre line at a lap distance, sideways by `right` metres, moving
    // along the track at speed (backwards when negative) and facing its motion.
    void PlaceOnTrack(int slot, float lapDistance, float speed, float right = 0.0f)
    {
        const synthetic_track::LinePoint line = synthetic_track::CentreLineAt(TrackOptions(), lapDistance);
        const ::Vec3 across = synthetic_track::detail::RightOf(line.direction);
        const ::Vec3 facing = speed < 0.0f ? line.direction * -1.0f : line.direction;
        Vehicle& vehicle = Car(slot);
        vehicle.SetPose(line.position + across * right, Vec3(0.0f, synthetic_track::detail::Heading(facing), 0.0f));
        const ::Vec3 velocity = line.direction * speed;
        const float components[3] = {velocity.x, velocity.y, velocity.z};
        vehicle.SetVelocity(components);
        vehicle.GetNearestWaypoint();
    }

    static Vehicle& Car(int slot) { return gDynMan.GetSlot(slot).GetVehicle(); }
    static RaceStatus& Status(int slot) { return gDynMan.GetSlot(slot).GetRaceStatus(); }

    // The notices queued so far, in order; the pool is emptied.
    static std::vector<NetMessage> TakeQueued()
    {
        std::vector<NetMessage> queued;
        MessagePool& pool = OutgoingMessages();
        pool.Rewind();
        NetMessage copy;
        while (pool.NextCopy(copy))
            queued.push_back(copy);
        pool.Clear();
        return queued;
    }
    static std::vector<int> QueuedTypes()
    {
        std::vector<int> types;
        for (const NetMessage& m : TakeQueued())
            types.push_back(m.GetType());
        return types;
    }
    // Applies the queued notices on this node.
    static void DrainQueued() { OutgoingMessages().Drain(); }
};

} // namespace race_rules_fixture
