// The pit-lane states of a car's pit record: the records that carry each change, the
// requests, the lane's ends, the stop at the box, the box release, the tyre rule, the
// work items and the snapshot.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Race/RaceRulesFixture.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Sound/pitradio.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/driver.h"
#include "Framework/LittleEndian.h"

using namespace tarn;

namespace {

// Each test puts a slot's pit record into a known state, calls it as the game or a peer would, and
// reads the outcome from the record, the outgoing messages, the slot's status and the steward. The
// clock, the player's settings, the steward, the detailed vehicle model and the message queue are
// shared globals, so a test sets them before the call that reads them. TakeQueued empties the
// queue as it returns it, so a bare call throws away earlier messages and what is found next comes
// from the following step alone. Slot 0 is the player's car; slot 2 becomes a remote car where a
// test needs one.
class PitActionTest : public race_rules_fixture::RaceRulesTest {
protected:
    static PitAction& Pit(int slot) { return Car(slot).GetPitAction(); }

    // The synthetic track, its pit boxes facing along the pit lane.
    void LoadTrack()
    {
        // Hides the fixture's own LoadTrack, since the pit and garage angles have to be turned
        // before the track goes into the database. The ASSERT only leaves this helper on failure;
        // the calling test runs on.
        synthetic_track::Track track = synthetic_track::Build(TrackOptions());
        for (synthetic_track::Spot& spot : track.pits)
            spot.angles = ::Vec3(0.0f, static_cast<float>(-M_PI / 2.0), 0.0f);
        for (synthetic_track::Spot& spot : track.garages)
            spot.angles = ::Vec3(0.0f, static_cast<float>(-M_PI / 2.0), 0.0f);
        ASSERT_TRUE(synthetic_track::LoadIntoDatabase(track));
    }

    void SetClock(double seconds) { gVidMan.ResetClock(seconds); }

    // A pit-state record as a peer or a replay would send it.
    static NetMessage StateRecord(int slot, std::vector<uint8_t> payload, float time)
    {
        NetMessage m;
        // The size goes to Init before the payload is written, and it is taken from the vector as
        // given, so a record of the wrong length, such as {0, 0}, can be made as well.
        m.Init(kFamilyPitStop, PitAction::kStateMessageType, static_cast<int>(payload.size()), slot, time, kClassNormal);
        for (size_t i = 0; i < payload.size(); ++i)
            m.Payload()[i] = payload[i];
        return m;
    }

    // Puts the car at its pit box, `past` metres beyond the box's mark (negative: short
    // of it) and `aside` to its side, facing along the box, moving at `speed`.
    void PlaceAtBox(int slot, float past, float aside, float speed)
    {
        Slot& s = gDynMan.GetSlot(slot);
        // A box the slot already holds is kept, so repeated calls within a test measure from the
        // same mark.
        if (s.GetPitBox() < 0)
            s.AssignPitBox();
        ASSERT_GE(s.GetPitBox(), 0);
        Vec3 position, angles;
        AIDatabase::GetPitSpot(s.GetPitBox(), position, angles);
        const Matrix33 axes = Matrix33FromEuler(angles);
        // Forward is the negated third column of the axes and right is the first column. Both
        // offsets are therefore taken in the box's own frame: past = -2.5 stands 2.5 m before the
        // mark, whichever way the box faces.
        const Vec3 forward(-axes.m[0][2], -axes.m[1][2], -axes.m[2][2]);
        const Vec3 right(axes.m[0][0], axes.m[1][0], axes.m[2][0]);
        Car(slot).SetPose(position + forward * past + right * aside, angles);
        // The velocity lies wholly along the box, so the car's squared speed is exactly the square
        // of the speed passed in, up to rounding.
        const Vec3 v = forward * speed;
        const float velocity[3] = {v.x, v.y, v.z};
        Car(slot).SetVelocity(velocity);
    }

    // The disqualification notices queued since the last look, by slot.
    static std::vector<int> DisqualifiedSlots()
    {
        std::vector<int> slots;
        // Taking the queue drops the other notices in it too, so a test that also wants those must
        // look at them before calling this.
        for (const NetMessage& m : TakeQueued())
            if (m.GetFamily() == kFamilyRaceControl && m.GetType() == kNoticeDisqualify)
                slots.push_back(m.GetSlot());
        return slots;
    }
};

TEST_F(PitActionTest, AStateChangeIsOneRecordFromTheOutgoingPool)
{
    SetClock(12.5);
    Pit(3).SetPitState(PitStateInLane);
    const std::vector<NetMessage> sent = TakeQueued();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetHeader(), 0xC0140103u);
    EXPECT_FLOAT_EQ(sent[0].GetTime(), 12.5f);
    // The payload's single byte is the number of the new state, 2 for PitStateInLane, the same
    // byte the remote car's test feeds back in.
    EXPECT_EQ(sent[0].Payload()[0], 2);
    EXPECT_EQ(Pit(3).GetState(), PitStateInLane);
    EXPECT_FLOAT_EQ(Pit(3).GetStateStartTime(), 12.5f);
    // The same state again sends nothing.
    Pit(3).SetPitState(PitStateInLane);
    EXPECT_TRUE(TakeQueued().empty());
}

TEST_F(PitActionTest, ARemoteCarFollowsItsRecordsAndUnsoundRecordsChangeNothing)
{
    Car(2).SetController(kControllerRemote, false);
    // One record moves both the state and the in-lane flag, and the message time comes from the
    // record, not from the clock.
    Pit(2).ApplyPitStateMessage(StateRecord(2, {2}, 40.0f));
    EXPECT_TRUE(Pit(2).IsInPitLane());
    EXPECT_EQ(Pit(2).GetState(), PitStateInLane);
    EXPECT_FLOAT_EQ(Pit(2).GetMessageTime(), 40.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In turn: a payload one byte too long, a state number out of range, a time that is not a
    // number, and a byte that would be -1 if read as signed. Three of them carry the time 41, so a
    // message time still at 40 shows that a bad record is turned down before any part of it is
    // stored.
    for (const NetMessage& bad : {StateRecord(2, {0, 0}, 41.0f), StateRecord(2, {7}, 41.0f), StateRecord(2, {0}, nan),
                                  StateRecord(2, {0xFF}, 41.0f)}) {
        Pit(2).ApplyPitStateMessage(bad);
        EXPECT_EQ(Pit(2).GetState(), PitStateInLane);
        EXPECT_TRUE(Pit(2).IsInPitLane());
        EXPECT_FLOAT_EQ(Pit(2).GetMessageTime(), 40.0f);
    }

    // State 0 coming from inside the lane goes through the exit, which is why the stop is counted
    // here without a call to ExitPitLane.
    Pit(2).ApplyPitStateMessage(StateRecord(2, {0}, 60.0f));
    EXPECT_FALSE(Pit(2).IsInPitLane());
    EXPECT_EQ(Status(2).pitStops, 1);
}

TEST_F(PitActionTest, ARequestIsIgnoredInTheLaneButAPlannedLapAsksEvenThere)
{
    VehicleSetup setup;
    setup.GetSetting(kSettingFuel).SetRange(0.0, 1.0, 100.0);
    setup.GetSetting(kSettingFuel).SetChosenStep(40);
    setup.GetSetting(kSettingPitStopCount).SetRange(0.0, 1.0, 9.0);
    setup.GetSetting(kSettingPitStopCount).SetChosenStep(1);
    setup.fuelUseFactor = 0.1; // stop 0 on lap 4
    // The planned laps are worked out from the settings at this call, so the fuel, the stop count
    // and the fuel use have to be set before it.
    Pit(1).SetupForVehicle(setup);
    ASSERT_EQ(Pit(1).GetPlannedLap(0), 4);

    for (int32_t state : {PitStateInLane, PitStateAtBox}) {
        Pit(1).SetStateDirectly(state);
        EXPECT_FALSE(Pit(1).RequestStop());
        EXPECT_EQ(Pit(1).GetState(), state);
    }
    // Lap 3 completed past sector 1: the next lap is the planned one.
    Status(1).laps = 3;
    Status(1).lapSection = 1;
    // The loop above left slot 1 at PitStateAtBox, where RequestStop was refused. The planned
    // request goes through from that very state, because lap 3 is complete and the plan names lap
    // 4.
    Pit(1).RequestPlannedStop();
    EXPECT_EQ(Pit(1).GetState(), PitStateRequested);
    // Once requested it asks no more; on the track a request works from state 0 or 4.
    TakeQueued();
    Pit(1).RequestPlannedStop();
    EXPECT_TRUE(TakeQueued().empty());
    Pit(2).SetStateDirectly(PitStateLeaving);
    EXPECT_TRUE(Pit(2).RequestStop());
    EXPECT_EQ(Pit(2).GetState(), PitStateRequested);
}

// The lapse is counted from the time in the last applied record: 20 + 150 = 170, and exactly 170 s
// still counts as requested while 170.5 s does not. Counted from the clock at the request, 100 s,
// it would have lasted until 250 s.
TEST_F(PitActionTest, ARequestLapses150SecondsAfterItsRecordsOwnTime)
{
    LoadTrack();
    PlaceOnTrack(1, 300.0f, 30.0f);
    SetClock(100.0);
    ASSERT_TRUE(Pit(1).RequestStop());
    // The record of the request says 20 s, whatever the clock is.
    Pit(1).ApplyPitStateMessage(StateRecord(1, {1}, 20.0f));
    ASSERT_TRUE(Pit(1).IsServiceEnabled());
    Pit(1).Update(170.0f);
    EXPECT_EQ(Pit(1).GetState(), PitStateRequested);
    Pit(1).Update(170.5f);
    EXPECT_EQ(Pit(1).GetState(), PitStateNone);
}

TEST_F(PitActionTest, EnteringTwiceWithoutLeavingChangesNothingTheSecondTime)
{
    SetClock(50.0);
    Status(1).laps = 2;
    Pit(1).EnterPitLane();
    ASSERT_EQ(TakeQueued().size(), 1u);
    // Lap and clock are both moved on before the second entry, so a repeated entry that overwrote
    // either one would show as lap 3 or 60 s.
    Status(1).laps = 3;
    SetClock(60.0);
    Pit(1).EnterPitLane();
    EXPECT_TRUE(TakeQueued().empty());
    EXPECT_EQ(Pit(1).GetLapAtEntry(), 2);
    EXPECT_FLOAT_EQ(Pit(1).GetStateStartTime(), 50.0f);
    EXPECT_EQ(Steward::GetPitEntryReports(), 1);
    Pit(1).ExitPitLane();
    // The second exit finds the car out of the lane already and must not count another stop. The
    // lap at entry goes back to -1, which stands for no visit under way.
    Pit(1).ExitPitLane();
    EXPECT_EQ(Status(1).pitStops, 1);
    EXPECT_EQ(Pit(1).GetLapAtEntry(), -1);
}

TEST_F(PitActionTest, AtMostTwoComputerCrewsShowAndOnlyInTheFirstRace)
{
    StartSession(kSessionRace1, 10, 5);
    PitCrew crews[5];
    for (int i = 1; i < 5; ++i)
        Pit(i).SetCrews(&crews[i], nullptr);
    // The cars ask in slot order and the two places go to the first who ask, so slots 1 and 2 get
    // them. A later car goes without a crew even though its own state changes in the same way.
    for (int i = 1; i < 5; ++i)
        Pit(i).SetPitState(PitStateRequested);
    EXPECT_TRUE(crews[1].IsOnDuty());
    EXPECT_TRUE(crews[2].IsOnDuty());
    EXPECT_FALSE(crews[3].IsOnDuty());
    EXPECT_EQ(PitAction::GetVisibleComputerCrews(), 2);
    // A car back on the track parks its crew and frees a place.
    Pit(1).SetPitState(PitStateNone);
    EXPECT_FALSE(crews[1].IsOnDuty());
    // Slot 4 was refused a crew at its request. Its next state change claims the place slot 1 gave
    // up, so the claim is tried again on entering the lane.
    Pit(4).SetPitState(PitStateInLane);
    EXPECT_TRUE(crews[4].IsOnDuty());

    StartSession(kSessionRace1 + 1, 10, 5);
    // The count is cleared so that the missing crew below is owed to the session being the second
    // race and not to places still taken from the first.
    PitAction::ResetVisibleComputerCrews();
    PitCrew second;
    Pit(3).SetCrews(&second, nullptr);
    // SetPitState does nothing when the state is unchanged, so slot 3, still requested from
    // before, has to go back to none for the next call to be a real change.
    Pit(3).SetStateDirectly(PitStateNone);
    Pit(3).SetPitState(PitStateRequested);
    EXPECT_FALSE(second.IsOnDuty());
}

TEST_F(PitActionTest, StoppedAtTheBoxByHowFarPastOrShortAndHowFast)
{
    LoadTrack();
    // Past the mark the car may still roll at a squared speed of 4.0, which is 2 m/s, and be 1.4 m
    // aside; 4.2 or 1.6 m is too much. Short of the mark it must all but stand: 0.039 passes and
    // 0.05 fails. An overshoot of 2 means past the mark and 1 means stopped just short of it.
    const struct {
        const char* name;
        float past, aside, speedSquared;
        bool atBox;
        uint8_t overshoot;
    } cases[] = {
        {"2.5 m short", -2.5f, 0.0f, 0.0f, false, 0},
        {"1.0 m past, rolling at the limit", 1.0f, 1.4f, 4.0f, true, 2},
        {"1.0 m past, too fast", 1.0f, 0.0f, 4.2f, false, 2},
        {"1.0 m past, 1.6 m aside", 1.0f, 1.6f, 0.0f, false, 2},
        {"0.5 m short, standing", -0.5f, 0.0f, 0.039f, true, 1},
        {"0.5 m short, creeping", -0.5f, 0.0f, 0.05f, false, 0},
        {"2.5 m past", 2.5f, 0.0f, 0.0f, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PitAction& pit = Pit(1);
        // A zeroed snapshot resets the whole record, so neither the state nor the overshoot of the
        // case before reaches this one.
        pit.RestoreState(std::vector<uint8_t>(PitAction::kSnapshotSize, 0).data(), 0.0f);
        PlaceAtBox(1, c.past, c.aside, std::sqrt(c.speedSquared));
        EXPECT_EQ(pit.CheckStoppedAtBox(), c.atBox);
        // The cases with 0 leave the overshoot unchecked rather than expecting it to be 0.
        if (c.overshoot) {
            EXPECT_EQ(pit.GetOvershoot(), c.overshoot);
        }
    }
}

TEST_F(PitActionTest, WithAutopitThePlayersCarPastItsBoxDrivesOn)
{
    LoadTrack();
    gPlayerFile[pf::Autopit].Set(1);
    Pit(0).SetStateDirectly(PitStateInLane);
    PlaceAtBox(0, 2.5f, 0.0f, 0.0f);
    // The check answers false in both halves of the test, as the car is not at its box. With
    // autopit on, the call has the side effect of moving the state to leaving, so it is not a
    // plain query.
    EXPECT_FALSE(Pit(0).CheckStoppedAtBox());
    EXPECT_EQ(Pit(0).GetState(), PitStateLeaving);

    gPlayerFile[pf::Autopit].Set(0);
    // The state is put back because the first check changed it. The car has not been moved, so
    // autopit is the only difference left between the two checks.
    Pit(0).SetStateDirectly(PitStateInLane);
    EXPECT_FALSE(Pit(0).CheckStoppedAtBox());
    EXPECT_EQ(Pit(0).GetState(), PitStateInLane);
}

TEST_F(PitActionTest, ASlotWithoutAPitSpotIsNeverAtItsBox)
{
    LoadTrack();
    PlaceAtBox(1, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(Pit(1).CheckStoppedAtBox());
    Slot& slot = gDynMan.GetSlot(1);
    // Releasing the slot gives up its pit box and leaves the index at -1. The check must turn that
    // down before looking up a spot, since there is no box to measure from.
    slot.Release();
    slot.GetVehicle().SetController(kControllerComputer, false);
    ASSERT_EQ(slot.GetPitBox(), -1);
    EXPECT_FALSE(Pit(1).CheckStoppedAtBox());
}

TEST_F(PitActionTest, TheTyreRuleCallsThePlayerInAndDisqualifiesWithoutAChange)
{
    StartSession(kSessionRace1, 10);
    gPlayerFile[pf::RaceDistanceInLaps].Set(true);
    gPlayerFile.Mode(pf::ForcePitStop, kModeCurrent).Set(true);
    gPlayerFile.OfCurrentMode(pf::ForcePitStop).Set(true);
    // Called for its effect: the window is worked out from the settings above, so it must come
    // after them and before the two laps are read. For this race of 10 laps it runs from lap 3 to
    // lap 7.
    Steward::GetMandatoryPitWindow();
    ASSERT_EQ(Steward::GetPitWindowFirstLap(), 3);
    ASSERT_EQ(Steward::GetPitWindowLastLap(), 7);
    PitAction& pit = Pit(0);
    // True starts the rule for the car and false judges it at the present lap count. The rule
    // state then climbs 1, 2, 3, 4 at laps 0, 5, 6 and 7, with the call to the pits one lap before
    // the window closes and the disqualification at its last lap.
    pit.UpdateTyreRule(true);
    EXPECT_EQ(pit.GetTyreRuleState(), 1);
    Status(0).laps = 5;
    pit.UpdateTyreRule(false);
    EXPECT_EQ(pit.GetTyreRuleState(), 2);
    Status(0).laps = 6;
    // The play count runs on, so the test compares with the count before the call instead of
    // expecting a fixed number.
    const int calls = PitRadio::GetPlayCount(12);
    pit.UpdateTyreRule(false);
    EXPECT_EQ(pit.GetTyreRuleState(), 3);
    EXPECT_EQ(pit.GetState(), PitStateRequested);
    EXPECT_EQ(PitRadio::GetPlayCount(12), calls + 1);
    TakeQueued();
    Status(0).laps = 7;
    pit.UpdateTyreRule(false);
    EXPECT_EQ(pit.GetTyreRuleState(), 4);
    EXPECT_EQ(DisqualifiedSlots(), std::vector<int>{0});

    // In the lane at that crossing the judgement waits for the exit.
    PitAction& other = Pit(1);
    other.UpdateTyreRule(true);
    other.EnterPitLane();
    Status(1).laps = 7;
    TakeQueued();
    other.UpdateTyreRule(false);
    EXPECT_TRUE(other.IsTyreCheckAtExit());
    EXPECT_TRUE(DisqualifiedSlots().empty());
    // The exit makes the judgement that was put off. No tyres were changed during the visit, so
    // the notice comes now, and it comes once.
    other.ExitPitLane();
    EXPECT_EQ(DisqualifiedSlots(), std::vector<int>{1});

    // Changed tyres pass.
    PitAction& changed = Pit(2);
    changed.UpdateTyreRule(true);
    changed.MarkTyresChanged();
    Status(2).laps = 7;
    changed.UpdateTyreRule(false);
    EXPECT_TRUE(DisqualifiedSlots().empty());
}

TEST_F(PitActionTest, ThePitLightsDisqualifyOnlyInRacesWithTheRulesOn)
{
    // Filling the record from the steward first and changing just two fields keeps the rest of its
    // state as it was. In both fields 2 is the light that disqualifies and 1 lets the car through.
    auto setLights = [](int32_t entry, int32_t exit) {
        StewardSaveRecord record;
        Steward::SaveState(record);
        record.secondPitLightState = entry;
        record.pitExitLightState = exit;
        ASSERT_TRUE(Steward::RestoreState(record));
    };
    // The one-by-one start is the case that splits the two lights: its entry light still
    // disqualifies, while its exit light does not. Slot 2 is in no list, because a remote car is
    // not judged here.
    const struct {
        const char* name;
        int32_t session;
        int level;
        bool oneByOne;
        std::vector<int> atEntry, atExit;
    } cases[] = {
        {"race 1, black flags", kSessionRace1, 1, false, {0, 1}, {0, 1}},
        {"rules off", kSessionRace1, 0, false, {}, {}},
        {"practice", 1, 2, false, {}, {}},
        {"one-by-one start", kSessionRace1, 2, true, {0, 1}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartSession(c.session, 10);
        gPlayerFile.Mode(pf::FlagRules, kModeCurrent).Set(c.level);
        HillClimbStart::SetEnabled(c.oneByOne);
        setLights(2, 1);
        // An entry by a car already flagged as in the lane is ignored, so both the state and the
        // flag are cleared, or the light would not be looked at.
        for (int i = 0; i < 3; ++i)
            Pit(i).SetStateDirectly(PitStateNone), Pit(i).SetInPitLaneFlag(false);
        Car(2).SetController(kControllerRemote, false);
        for (int i = 0; i < 3; ++i)
            Pit(i).EnterPitLane();
        EXPECT_EQ(DisqualifiedSlots(), c.atEntry);
        StartSession(c.session, 10);
        setLights(1, 2);
        // The flag is set by hand instead of through EnterPitLane, so the exit has a visit to end
        // and no entry is judged a second time.
        for (int i = 0; i < 3; ++i)
            Pit(i).SetInPitLaneFlag(true);
        Car(2).SetController(kControllerRemote, false);
        for (int i = 0; i < 3; ++i)
            Pit(i).ExitPitLane();
        EXPECT_EQ(DisqualifiedSlots(), c.atExit);
        HillClimbStart::SetEnabled(false);
    }
}

TEST_F(PitActionTest, TheBoxReleaseWaitsForMovingCarsArrivingSoon)
{
    LoadTrack();
    PitCrewMember signal;
    signal.SignalHold();
    Pit(0).SetSignal(&signal);
    // The last argument is the offset to the side: 15 m lies on the pit lane and 0 on the track.
    PlaceOnTrack(0, 20.0f, 0.0f, 15.0f);
    Car(0).SetEngineSpeed(100.0f);
    // The result is dropped; the call is made so that the car's waypoint has been looked up before
    // the lane is asked about.
    Car(0).GetNearestWaypoint();
    ASSERT_TRUE(Car(0).IsOnPitLane());
    // A car 50 m behind in the lane at 10 m/s arrives in 5 s: hold.
    PlaceOnTrack(1, -30.0f, 10.0f, 15.0f);
    Car(1).SetInPitLane(true);
    // The gap is 20 - (-30) = 50 m. At 10 m/s that is 5 s and the crew holds; at 8 m/s it is 6.25
    // s and the crew releases, so the limit lies between the two.
    Pit(0).UpdateBoxRelease();
    EXPECT_EQ(signal.signal, PitCrewMember::kSignalHold);
    // At 8 m/s it takes 6.25 s: release; then at 10 m/s back to hold.
    PlaceOnTrack(1, -30.0f, 8.0f, 15.0f);
    Pit(0).UpdateBoxRelease();
    EXPECT_EQ(signal.signal, PitCrewMember::kSignalRelease);
    PlaceOnTrack(1, -30.0f, 10.0f, 15.0f);
    Pit(0).UpdateBoxRelease();
    EXPECT_EQ(signal.signal, PitCrewMember::kSignalHold);
    // A car standing still in the lane is no arrival.
    PlaceOnTrack(1, -10.0f, 0.0f, 15.0f);
    Pit(0).UpdateBoxRelease();
    EXPECT_EQ(signal.signal, PitCrewMember::kSignalRelease);
    // The signal lives on this test's stack, so the pit record must let go of the pointer before
    // the test returns.
    Pit(0).SetSignal(nullptr);
}

// A car enters the lane a moment before its nearest waypoint is on it: it stays in the
// lane on its way there, and leaves only when it drives off the lane again.
TEST_F(PitActionTest, ACarEnteringTheLaneFromTheTrackStaysInItUntilItDrivesOff)
{
    LoadTrack();
    gGame.SetSessionType(kSessionRace1);
    Status(0).pitStops = 0;
    PlaceOnTrack(0, 20.0f, 10.0f, 0.0f);
    ASSERT_FALSE(Car(0).IsOnPitLane());
    ASSERT_TRUE(Pit(0).RequestStop());
    Pit(0).EnterPitLane();
    const struct {
        const char* where;
        float right;
        int32_t state;
        bool inLane;
    } steps[] = {
        {"still on the track", 0.0f, PitStateInLane, true},
        {"on the lane", 15.0f, PitStateInLane, true},
        {"back on the track", 0.0f, PitStateNone, false},
    };
    // The first and last steps stand at the same place and end differently. What separates them is
    // that the car reached the lane in between, so being off the lane counts as leaving only after
    // that.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.where);
        PlaceOnTrack(0, 20.0f, 10.0f, step.right);
        Pit(0).Update(10.0f);
        EXPECT_EQ(Pit(0).GetState(), step.state);
        EXPECT_EQ(Pit(0).IsInPitLane(), step.inLane);
    }
    EXPECT_EQ(Status(0).pitStops, 1);
}

// The detailed model drives the player's car into its box from phase 2; the stop before
// left it at its finished exit (1), so each entry of the player's car starts it again,
// and no other car's entry touches it.
TEST_F(PitActionTest, EachLaneEntryOfThePlayerStartsTheDetailedModelsBoxEntryAgain)
{
    LoadTrack();
    gGame.SetSessionType(kSessionRace1);
    // The computer car goes first. The phase and the flag are set to 1 again in each pass, so the
    // values found belong to that slot's entry and not to the pass before.
    for (int slot : {1, 0}) {
        SCOPED_TRACE(slot);
        HDVehicle::SetPitPhase(1);
        HDVehicle::Get().pitLaneFlags[0] = 1;
        PlaceOnTrack(slot, 20.0f, 10.0f);
        Pit(slot).EnterPitLane();
        ASSERT_EQ(Pit(slot).GetState(), PitStateInLane);
        EXPECT_EQ(HDVehicle::Get().pitPhase, slot == 0 ? 2 : 1);
        EXPECT_EQ(HDVehicle::Get().pitLaneFlags[0], slot == 0 ? 0 : 1);
    }
}

// Where the player's car loses the lane's waypoints, the detailed model is handed the
// waypoint found again, so its path tracking walks on from there.
TEST_F(PitActionTest, ThePlayersDetailedModelIsGivenTheWaypointFoundAgainInTheLane)
{
    LoadTrack();
    gGame.SetSessionType(kSessionRace1);
    PlaceOnTrack(0, 20.0f, 10.0f);
    ASSERT_TRUE(Pit(0).RequestStop());
    Pit(0).EnterPitLane();
    PlaceOnTrack(0, 20.0f, 10.0f, 15.0f);
    Pit(0).Update(10.0f);
    ASSERT_TRUE(Pit(0).IsInPitLane());
    // Cleared after the car has been on the lane, so that a waypoint found below can only have
    // been set by the update in which it leaves.
    HDVehicle::Get().pathWaypoint = nullptr;
    PlaceOnTrack(0, 20.0f, 10.0f, 0.0f);
    Pit(0).Update(10.0f);
    EXPECT_FALSE(Pit(0).IsInPitLane());
    // Without this guard, two null pointers would compare equal in the next check and it would
    // pass with nothing handed over.
    ASSERT_NE(Car(0).GetNearestWaypoint(), nullptr);
    EXPECT_EQ(HDVehicle::Get().pathWaypoint, Car(0).GetNearestWaypoint());
    // The model is one shared instance, so it is not left pointing into this test's track.
    HDVehicle::Get().pathWaypoint = nullptr;
}

TEST_F(PitActionTest, LeavingTheLaneCountsTheStopAndMarksWhereAServicedCarRejoins)
{
    LoadTrack();
    const float exit = Steward::GetPitExitDistance();
    PlaceOnTrack(1, exit + 20.0f, 10.0f);
    Pit(1).SetInPitLaneFlag(true);
    uint8_t snapshot[PitAction::kSnapshotSize];
    // Saving, changing one byte and restoring marks the visit as serviced without running a whole
    // stop. Both calls use the time 0, so the stored times do not shift.
    Pit(1).SaveState(snapshot, 0.0f);
    snapshot[655] = 1; // serviced in this visit
    ASSERT_TRUE(Pit(1).RestoreState(snapshot, 0.0f));
    // Starting from 5 makes either outcome, -1 or 0, a visible change, so an exit that leaves the
    // marker alone would fail.
    Status(1).rejoinMarker = 5;
    Pit(1).ExitPitLane();
    EXPECT_EQ(Status(1).pitStops, 1);
    EXPECT_EQ(Status(1).rejoinMarker, -1);

    // Not serviced: 0.
    Pit(2).SetInPitLaneFlag(true);
    Status(2).rejoinMarker = 5;
    SetClock(75.0);
    Pit(2).ExitPitLane();
    EXPECT_EQ(Status(2).rejoinMarker, 0);
    // The steward heard of both exits, the last with its time.
    EXPECT_EQ(Steward::GetPitExitReports(), 2);
    EXPECT_EQ(Steward::GetLastPitExitSlot(), 2);
    EXPECT_FLOAT_EQ(Steward::GetLastPitExitTime(), 75.0f);
}

TEST_F(PitActionTest, ThePlayersBoxMarkerAndExitArrowFollowTheStop)
{
    LoadTrack();
    // The marker and arrow checks rely on updates falling on a whole-second tick. If this fails,
    // the tick the fixture starts from has changed, not the marker.
    ASSERT_EQ(gDynMan.GetTickIndex() % static_cast<int32_t>(DynMan::kTicksPerSecond), 0);
    // Leaving after work at the box: the serviced marker, and the arrow while the car
    // still stands at its garage spot.
    uint8_t snapshot[PitAction::kSnapshotSize];
    Pit(0).SaveState(snapshot, 0.0f);
    snapshot[655] = 1; // serviced in this visit
    ASSERT_TRUE(Pit(0).RestoreState(snapshot, 0.0f));
    Pit(0).SetStateDirectly(PitStateLeaving);
    Vec3 garage, garageAngles;
    Steward::GetSlotGarageSpot(gDynMan.GetSlot(0), garage, garageAngles);
    Car(0).SetPose(garage, garageAngles);
    ASSERT_TRUE(Car(0).IsAtGarageSpot());
    Pit(0).Update(10.0f);
    EXPECT_EQ(Steward::GetBoxMarker(), Steward::kBoxMarkerServiced);
    EXPECT_EQ(PitExitIndicator::GetDirection(),
              AIDatabase::HasLeftHandedPits() ? PitExitIndicator::kLeft : PitExitIndicator::kRight);
    EXPECT_EQ(PitExitIndicator::GetSlot(), &gDynMan.GetSlot(0));
    // Away from the garage spot the arrow shows no way; back on track the normal marker.
    PlaceOnTrack(0, 200.0f, 0.0f);
    // The state is still leaving, so the arrow goes out because of the car's place alone.
    Pit(0).Update(10.0f);
    EXPECT_EQ(PitExitIndicator::GetDirection(), PitExitIndicator::kNone);
    Pit(0).SetStateDirectly(PitStateNone);
    Pit(0).Update(10.0f);
    EXPECT_EQ(Steward::GetBoxMarker(), Steward::kBoxMarkerNormal);
}

TEST_F(PitActionTest, AOneRunQualifyingEndsWhenThePlayerStopsAtTheBox)
{
    LoadTrack();
    for (const bool rule : {false, true}) {
        SCOPED_TRACE(rule ? "one-run rule" : "no rule");
        // Each pass starts a new session, so the laps and the pit visit recorded in the pass
        // before do not carry over.
        StartSession(kSessionQualify, 12);
        gPlayerFile.Mode(pf::SuperPole, kModeCurrent).Set(rule);
        Status(0).laps = 3;
        Pit(0).SetStateDirectly(PitStateInLane);
        PlaceAtBox(0, 0.0f, 0.0f, 0.0f);
        // A single update takes the car from the lane to leaving, since a qualifying stop has no
        // work to wait for here. With the one-run rule the lap count also jumps from 3 to the full
        // distance, which ends the player's run.
        Pit(0).Update(10.0f);
        EXPECT_EQ(Pit(0).GetState(), PitStateLeaving);
        EXPECT_TRUE(Steward::WasPitVisited());
        EXPECT_EQ(Status(0).laps, rule ? Steward::GetRaceLaps() : 3);
    }
}

TEST_F(PitActionTest, WorkItemsAreMarkedOnceAndStepWithinTheirChoices)
{
    PitAction& pit = Pit(1);
    // The crew's call about the suspension is scheduled when the item is first marked,
    // and not drawn again by a second marking.
    float& call = PitRadio::GetTimers().suspension;
    call = PitRadio::kDisarmed;
    pit.SetItemNeeded(true, PitAction::kItemSuspension);
    const float scheduled = call;
    EXPECT_NE(scheduled, PitRadio::kDisarmed);
    pit.SetItemNeeded(true, PitAction::kItemSuspension);
    EXPECT_EQ(call, scheduled);
    EXPECT_TRUE(pit.IsItemNeeded(PitAction::kItemSuspension));
    // Item numbers outside the table on either side must be ignored; the lookups below return null
    // for them.
    pit.SetItemNeeded(true, 10);
    pit.SetItemNeeded(true, -1);
    EXPECT_EQ(pit.GetItem(10), nullptr);
    EXPECT_STREQ(GetPitItemName(PitAction::kItemSplitter), "Splitter");
    EXPECT_EQ(GetPitItemName(10), nullptr);
    EXPECT_EQ(GetPitItemName(-1), nullptr);

    // The fuel item without the wrap flag stays at its ends; with it, it goes round.
    PitWorkItem& fuel = *pit.GetItem(PitAction::kItemFuel);
    // With a count of 3 the choices are 0 to 2, so 2 is the last one. Without the wrap flag a step
    // on stays at 2; with it the step goes to 0, and a step back from 0 returns to 2.
    fuel.count = 3;
    fuel.current = 2;
    fuel.wrap = 0;
    pit.NextChoice(PitAction::kItemFuel);
    EXPECT_EQ(fuel.current, 2);
    fuel.wrap = 1;
    pit.NextChoice(PitAction::kItemFuel);
    EXPECT_EQ(fuel.current, 0);
    pit.PreviousChoice(PitAction::kItemFuel);
    EXPECT_EQ(fuel.current, 2);
    // An item without choices is left alone.
    fuel.count = 0;
    fuel.current = 5;
    pit.NextChoice(PitAction::kItemFuel);
    pit.PreviousChoice(PitAction::kItemFuel);
    EXPECT_EQ(fuel.current, 5);
}

TEST_F(PitActionTest, AComputerCarsTyreItemsStepToTheClassItsDriverWants)
{
    WriteContentFile("GameData/Teams/Brands/Grip.tyr", "[COMPOUND]\nName=\"Soft Compound\"\n\n[COMPOUND]\n"
                                                       "Name=\"Wet Compound\"\n\n[COMPOUND]\nName=\"Hard Compound\"\n\n");
    // The brand file has to be written before the load, and the load has to come before the setup
    // looks its brand up by name.
    TireManager::Load();
    VehicleSetup setup;
    setup.SetTireBrandName("Grip");
    PitAction& pit = Pit(1);
    pit.SetupForVehicle(setup);
    ASSERT_NE(pit.GetTireBrand(), nullptr);
    EXPECT_EQ(pit.GetCompoundClass(0), 0);
    // A choice is the compound's index plus one, so choice 2 is compound 1, the wet one, with
    // class 6. Choice 4 lies beyond the last choice, 3, and gives 0.
    EXPECT_EQ(pit.GetCompoundClass(2), 6);
    EXPECT_EQ(pit.GetCompoundClass(4), 0);

    // Rain: the driver wants wet tyres, compound 1, choice 2 of both items.
    Driver& driver = gDynMan.GetSlot(1).GetComputerDriver();
    driver.pitPlan.defaultCompound = 2;
    driver.SetWetnessFactor(1.0f);
    Weather::onPathWetness = 0.4f;
    ASSERT_EQ(driver.GetWantedCompoundClass(), 6);
    // Asking for front tyres alone sets the choice of both tyre items, so the car does not end up
    // with two different compounds.
    pit.SetServiceFlag(PitAction::kWantFrontTires, 1);
    EXPECT_EQ(pit.GetServiceFlag(PitAction::kWantFrontTires), 1);
    EXPECT_EQ(pit.GetItem(PitAction::kItemFrontTires)->current, 2);
    EXPECT_EQ(pit.GetItem(PitAction::kItemRearTires)->current, 2);
    // The wetness is a global, so it is dried again once the wet choice has been checked.
    Weather::onPathWetness = 0.0f;

    // A tyre item counts its choices from the brand before it steps.
    PitWorkItem& front = *pit.GetItem(PitAction::kItemFrontTires);
    // The count of 1 is wrong on purpose. The step first works it out again as 3 compounds plus 1,
    // which is 4, and only then wraps from 3 to 0; with the old count, 3 would not be a valid
    // choice at all.
    front.count = 1;
    front.current = 3;
    front.wrap = 1;
    pit.NextChoice(PitAction::kItemFrontTires);
    EXPECT_EQ(front.count, 4);
    EXPECT_EQ(front.current, 0);
    front.wrap = 0;
    front.current = 3;
    pit.NextChoice(PitAction::kItemFrontTires);
    EXPECT_EQ(front.current, 3);
}

TEST_F(PitActionTest, AtTheBoxOfAOneByOneStartWornTyresAreMarked)
{
    StartSession(kSessionRace1, 20);
    HillClimbStart::SetEnabled(true);
    // Both cars get the same wear, but the result is stored differently: the computer car has a
    // flag for each axle, while the player's car has just the one for any tyres. A grip of exactly
    // 0.9 is not yet worn.
    for (int slot : {0, 1}) {
        for (int w = 0; w < 4; ++w)
            Car(slot).GetWheel(w).gripLevel = 1.0f;
        Car(slot).GetWheel(0).gripLevel = 0.8999f; // front, just below the threshold
        Car(slot).GetWheel(2).gripLevel = 0.9f;    // rear, at it
        gDynMan.GetSlot(slot).GetComputerDriver().PrepareBoxStop();
    }
    EXPECT_EQ(Pit(1).GetServiceFlag(PitAction::kWantFrontTires), 1);
    EXPECT_EQ(Pit(1).GetServiceFlag(PitAction::kWantRearTires), 0);
    EXPECT_EQ(Pit(1).GetServiceFlag(PitAction::kWantAnyTires), 0);
    EXPECT_EQ(Pit(0).GetServiceFlag(PitAction::kWantAnyTires), 1);
    EXPECT_EQ(Pit(0).GetServiceFlag(PitAction::kWantFrontTires), 0);
    HillClimbStart::SetEnabled(false);
}

TEST_F(PitActionTest, ASnapshotKeepsTheStopRelativeToTheClock)
{
    PitAction& pit = Pit(1);
    SetClock(480.0);
    pit.SetPitState(PitStateInLane);
    pit.SetPitState(PitStateAtBox);
    pit.SetItemNeeded(true, PitAction::kItemRearWing);
    pit.SetInPitLaneFlag(true);
    pit.MarkTyresChanged();
    uint8_t first[PitAction::kSnapshotSize];
    pit.SaveState(first, 500.0f);

    // A fresh record, so each value checked below must have come out of the snapshot.
    PitAction restored;
    ASSERT_TRUE(restored.RestoreState(first, 20.0f));
    EXPECT_EQ(restored.GetState(), PitStateAtBox);
    // The state began at 480 and was saved at 500, so it is stored as 20 s old; restored at 20 it
    // began at 0. The message time is not shifted and stays at 480.
    EXPECT_FLOAT_EQ(restored.GetStateStartTime(), 0.0f);
    EXPECT_FLOAT_EQ(restored.GetMessageTime(), 480.0f);
    EXPECT_TRUE(restored.IsItemNeeded(PitAction::kItemRearWing));
    EXPECT_TRUE(restored.IsInPitLane());
    EXPECT_TRUE(restored.HaveTyresChanged());
    uint8_t second[PitAction::kSnapshotSize];
    // Saved at the time it was restored at, the state is again 20 s old, so the two snapshots must
    // match byte for byte.
    restored.SaveState(second, 20.0f);
    EXPECT_EQ(std::vector<uint8_t>(first, first + sizeof first), std::vector<uint8_t>(second, second + sizeof second));

    // A state outside the lane's, a time that is no number or a negative count is refused.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case starts from the good snapshot and spoils one field, so a refusal can only be due
    // to that field. The offset is printed if it fails.
    auto refused = [&](size_t at, auto write) {
        uint8_t bad[PitAction::kSnapshotSize];
        std::copy(first, first + sizeof first, bad);
        write(bad + at);
        EXPECT_FALSE(restored.RestoreState(bad, 20.0f)) << at;
    };
    refused(643, [](uint8_t* p) { le::PutInt32(p, 5); });
    refused(651, [&](uint8_t* p) { le::PutFloat(p, nan); });
    refused(741, [&](uint8_t* p) { le::PutFloat(p, std::numeric_limits<float>::infinity()); });
    refused(2 * 64 + 16, [](uint8_t* p) { le::PutInt32(p, -1); });
    // The refused snapshots must leave the record as it was, so all checks have to be made before
    // anything is stored.
    EXPECT_EQ(restored.GetState(), PitStateAtBox);
}

} // namespace
