/*
 * Runs gDynMan through whole frames and checks how many 400 Hz ticks each one does, which of them
 * step the player's car, and how the slower rate blocks, the car commands, the slot list and the
 * session's start and end behave. A test usually fills slots with FillField, sets the starting
 * tick, and calls FrameTo, which sets the clock and runs one frame. CarCommandsTest adds a car
 * that is ready to start and controls pressed for a single frame. The network mode and the replay
 * state are shared by the whole program, so a test that changes them puts them back itself.
 */
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "support/ProgramState.h"
#include "support/SyntheticTrack.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

class DynManTest : public ProgramTest {
protected:
    // HDVehicle keeps its one record in static state, so it is reset on both sides of a test to
    // keep fuel, clock or engine speed from reaching the next.
    void SetUp() override
    {
        ProgramTest::SetUp();
        HDVehicle::Reset();
    }

    void TearDown() override
    {
        HDVehicle::Reset();
        ProgramTest::TearDown();
    }

    // Fills the given slots with the given controllers, the first one the player's,
    // as the menus do before a session; each car's entry joins the loose-object tick as
    // the slot's set-up makes it.
    void FillField(const std::vector<std::pair<int, int32_t>>& slots)
    {
        for (const auto& [index, controller] : slots) {
            gDynMan.GetSlot(index).GetVehicle().SetController(controller, false);
            LooseObjectManager::ActivateVehicle(index);
        }
        gDynMan.SetPlayerVehicle(slots.front().first);
        gDynMan.SetViewedVehicle(slots.front().first);
        // The controllers must be set before this, since the rebuild sorts the slots by whether
        // they are active and returns the number that are. DetectLocalPlayer comes last, when the
        // player's slot and controller are both known.
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        gDynMan.DetectLocalPlayer();
    }

    // One frame up to the session clock (seconds).
    static void FrameTo(double clock)
    {
        gVidMan.ResetClock(clock);
        gDynMan.RunFrame();
    }

    static Vehicle& Car(int slot) { return gDynMan.GetSlot(slot).GetVehicle(); }
};

TEST_F(DynManTest, ATenTickFrameStepsThePlayerOncePerTickWithItsEndTime)
{
    FillField({{0, kControllerLocalPlayer}, {1, kControllerComputer}});
    // 0.975 s is tick 390, and the frame to 1.0 s ends at tick 400, which makes ten ticks of
    // 0.0025 s. The phase of the first, 390, is a multiple of 10, so the 40 Hz work falls there
    // and ends at 391 / 400 = 0.9775 s.
    gDynMan.SetTickFromTime(0.975);
    FrameTo(1.0);
    EXPECT_EQ(gDynMan.GetTicksLastFrame(), 10);
    EXPECT_EQ(gDynMan.GetTickIndex(), 400);
    EXPECT_EQ(gDynMan.GetPlayerStepsLastFrame(), 10);
    EXPECT_EQ(Car(0).GetStateTime(), 1.0f);
    EXPECT_EQ(HDVehicle::GetClock(), 1.0f);
    // The computer's car moves only on the 40 Hz tick, the first of this frame.
    EXPECT_FLOAT_EQ(Car(1).GetStateTime(), 0.9775f);

    // The same ticks one per frame: each ends at its own absolute time, the first (a
    // 40 Hz tick) through the loose-object tick, the others through the frame step.
    gDynMan.Reset();
    HDVehicle::Reset();
    FillField({{0, kControllerLocalPlayer}});
    gDynMan.SetTickFromTime(0.975);
    const float endTimes[10] = {0.9775f, 0.98f, 0.9825f, 0.985f, 0.9875f,
                                0.99f,   0.9925f, 0.995f, 0.9975f, 1.0f};
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        // The clock is set half a tick past each boundary so that rounding cannot add or lose a
        // tick: for k = 0 it is 391.5 / 400 = 0.97875 s, which completes tick 391 only. The car's
        // time must still be the tick's end and not the clock.
        FrameTo((391.5 + k) / 400.0);
        EXPECT_EQ(gDynMan.GetTicksLastFrame(), 1);
        EXPECT_EQ(gDynMan.GetPlayerStepsLastFrame(), 1);
        EXPECT_FLOAT_EQ(Car(0).GetStateTime(), endTimes[k]);
        EXPECT_FLOAT_EQ(HDVehicle::GetClock(), endTimes[k]);
    }
}

TEST_F(DynManTest, ALateFrameCatchesUpAtMost201Ticks)
{
    FillField({{0, kControllerLocalPlayer}});
    gDynMan.SetTickFromTime(1.0);
    // 0.75 s is 300 ticks, of which 201 run and 99 are dropped. The tick index still moves from
    // 400 to 700 and the car's time to 1.75 s, so the dropped ticks are not left as a backlog for
    // the next frame.
    FrameTo(1.75);
    EXPECT_EQ(gDynMan.GetTicksLastFrame(), 201);
    EXPECT_EQ(gDynMan.GetTickIndex(), 700);
    EXPECT_EQ(gDynMan.GetPlayerStepsLastFrame(), 201);
    EXPECT_EQ(Car(0).GetStateTime(), 1.75f);
    // Phases 0..200: every 10th, every 50th and the 400th tick's work.
    EXPECT_EQ(gDynMan.GetRateBlocksLastFrame().fortyHz, 21);
    EXPECT_EQ(gDynMan.GetRateBlocksLastFrame().eightHz, 5);
    EXPECT_EQ(gDynMan.GetRateBlocksLastFrame().oneHz, 1);

    // The next frame on time does only its own ticks.
    FrameTo(1.7525);
    EXPECT_EQ(gDynMan.GetTicksLastFrame(), 1);
}

TEST_F(DynManTest, HalfRateStepsThePlayerOnEvenPhasesOnly)
{
    const struct {
        int32_t halfRate;
        int steps;
    } cases[] = {{0, 10}, {1, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.halfRate);
        gDynMan.Reset();
        FillField({{0, kControllerLocalPlayer}});
        gPlayerFile[pf::HalfRate].Set(c.halfRate);
        // The ten ticks have the phases 390 to 399, five of them even. Half rate therefore halves
        // the player's steps while the number of ticks stays at ten.
        gDynMan.SetTickFromTime(0.975);
        FrameTo(1.0);
        EXPECT_EQ(gDynMan.GetTicksLastFrame(), 10);
        EXPECT_EQ(gDynMan.GetPlayerStepsLastFrame(), c.steps);
    }
}

// Each case breaks one condition and keeps the others: the controller, the slot's physics switch
// or the network mode. The ten ticks still run, so the zero steps come from the player being
// passed over and not from an idle frame.
TEST_F(DynManTest, OnlyAPresentSimulatedLocalPlayerIsStepped)
{
    const struct {
        const char* name;
        int32_t controller;
        bool physics;
        int32_t netMode;
    } cases[] = {
        {"computer driver", kControllerComputer, true, 0},
        {"physics off", kControllerLocalPlayer, false, 0},
        {"server node", kControllerLocalPlayer, true, kNetDedicatedHost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gDynMan.Reset();
        // Set before FillField, whose last call, DetectLocalPlayer, decides whether somebody
        // drives here.
        NetComm::SetMode(c.netMode);
        gDynMan.GetSlot(0).SetPhysicsEnabled(c.physics);
        FillField({{0, c.controller}});
        gDynMan.SetTickFromTime(0.975);
        FrameTo(1.0);
        EXPECT_EQ(gDynMan.GetTicksLastFrame(), 10);
        EXPECT_EQ(gDynMan.GetPlayerStepsLastFrame(), 0);
        NetComm::SetMode(0);
    }
}

// The player's car with its engine stopped and its ignition off, able to start: fuel,
// engine life and an on-board starter.
class CarCommandsTest : public DynManTest {
protected:
    void SetUp() override
    {
        DynManTest::SetUp();
        FillField({{0, kControllerLocalPlayer}});
        // The reference stays valid for changing the one static record. The step length equals one
        // 400 Hz tick, and the idle speed lies above the stall speed, at which the engine counts
        // as running.
        HDVehicle::Record& v = HDVehicle::Get();
        v.fuel = 20.0;
        v.engineLife = 1e9;
        v.onboardStarter = 1;
        v.stallSpeed = 80.0;
        v.idleSpeed = 100.0;
        v.starterBase = 1.0;
        v.starterLead = 0.5;
        v.stepLength = 0.0025;
    }

    // A control pressed for one frame, as the input gives a press; the frame runs no tick.
    static void Press(int control)
    {
        // The value must go back to 0 after the frame, or the next FrameTo would see the control
        // pressed again and switch the ignition back. With the clock at 0 no tick is due, so the
        // commands are shown to be read per frame and not per tick.
        HWInput::GetControl(control).digitalValue = 1;
        FrameTo(0.0);
        HWInput::GetControl(control).digitalValue = 0;
    }
};

TEST_F(CarCommandsTest, ThePlayerSwitchesOnAndStartsAStoppedEngine)
{
    HDVehicle::Record& v = HDVehicle::Get();
    Press(pf::kCtlStarter);
    EXPECT_EQ(v.starterTimer, 0.0f) << "the starter turns nothing with the ignition off";
    Press(pf::kCtlIgnition);
    EXPECT_EQ(v.ignition, 1);
    EXPECT_EQ(v.engineSpeed, 0.0);
    Press(pf::kCtlStarter);
    EXPECT_GT(v.starterTimer, 0.0f);
    // The starter turns until the engine catches.
    for (int i = 0; i < 4000 && v.engineSpeed < v.stallSpeed; ++i)
        HDVehicle::UpdateGearbox(0, 0);
    // The equality is exact because a caught engine is set to the stall speed, not merely turned
    // past it. The loop before it stops after 4000 updates, 10 s at this step length, so a starter
    // that never catches fails here and does not hang the test.
    EXPECT_EQ(v.engineSpeed, v.stallSpeed);
    EXPECT_EQ(v.starterTimer, 0.0f);
    // The switch again turns it off.
    Press(pf::kCtlIgnition);
    EXPECT_EQ(v.ignition, 0);
}

TEST_F(CarCommandsTest, TheStarterTurnsOnlyAnEngineThatMayStart)
{
    const struct {
        const char* name;
        double fuel, life;
        uint8_t onboardStarter;
    } cases[] = {
        {"no fuel", 0.0, 1e9, 1},
        {"engine failed", 20.0, 0.0, 1},
        {"no starter on board", 20.0, 1e9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HDVehicle::Record& v = HDVehicle::Get();
        // The ignition is switched on directly, so that only the condition named in the case can
        // keep the starter still.
        v.ignition = 1;
        v.fuel = c.fuel;
        v.engineLife = c.life;
        v.onboardStarter = c.onboardStarter;
        Press(pf::kCtlStarter);
        EXPECT_EQ(v.starterTimer, 0.0f);
    }
}

TEST_F(CarCommandsTest, TheIgnitionStaysWhileTheAutomaticPitStopHoldsTheCarOrNobodyDrivesHere)
{
    HDVehicle::Record& v = HDVehicle::Get();
    // The ignition is held only while the car is in its automatic stop and the Autopit option is
    // on. Clearing the option alone, with automaticStop still 1, is enough to free the switch.
    gDynMan.GetSlot(0).GetVehicle().GetPitAction().automaticStop = 1;
    gPlayerFile[pf::Autopit].Set(1);
    Press(pf::kCtlIgnition);
    EXPECT_EQ(v.ignition, 0);
    gPlayerFile[pf::Autopit].Set(0);
    Press(pf::kCtlIgnition);
    EXPECT_EQ(v.ignition, 1);

    NetComm::SetMode(kNetDedicatedHost);
    gDynMan.DetectLocalPlayer();
    Press(pf::kCtlIgnition);
    // The press is ignored: had it been taken, the switch would have gone from 1 back to 0.
    EXPECT_EQ(v.ignition, 1);
    NetComm::SetMode(0);
}

TEST_F(DynManTest, ASecondOfTicksRunsEachRateBlockAtItsRate)
{
    FillField({{0, kControllerLocalPlayer}});
    int fortyHz = 0, eightHz = 0, oneHz = 0, ticks = 0;
    // Two frames of 200 ticks each, because a single frame of a whole second would be cut to 201.
    // Phases 0 to 399 hold 40 multiples of 10, 8 of 50 and one of 400, and the phase then wraps to
    // 0.
    for (double clock : {0.5, 1.0}) {
        FrameTo(clock);
        ticks += gDynMan.GetTicksLastFrame();
        fortyHz += gDynMan.GetRateBlocksLastFrame().fortyHz;
        eightHz += gDynMan.GetRateBlocksLastFrame().eightHz;
        oneHz += gDynMan.GetRateBlocksLastFrame().oneHz;
    }
    EXPECT_EQ(ticks, 400);
    EXPECT_EQ(fortyHz, 40);
    EXPECT_EQ(eightHz, 8);
    EXPECT_EQ(oneHz, 1);
    EXPECT_EQ(gDynMan.GetTickPhase(), 0);
    // Driving time is counted at 8 Hz, 0.125 s a time, to the player's side.
    EXPECT_FLOAT_EQ(gDynMan.GetSlot(0).GetHumanDrivingTime(), 1.0f);
    EXPECT_FLOAT_EQ(gDynMan.GetSlot(0).GetAIDrivingTime(), 0.0f);
}

TEST_F(DynManTest, ASessionClockOutOfRangeRunsNoTicks)
{
    FillField({{0, kControllerLocalPlayer}});
    gDynMan.SetTickFromTime(1.0);
    // One clock is before the session and the other gives a tick number far beyond any integer
    // type. Both the frame and SetTickFromTime must refuse them and leave the tick at 1.0 * 400 =
    // 400.
    for (double clock : {-1.0, 1e30}) {
        SCOPED_TRACE(clock);
        FrameTo(clock);
        EXPECT_EQ(gDynMan.GetTicksLastFrame(), 0);
        EXPECT_EQ(gDynMan.GetTickIndex(), 400);
        gDynMan.SetTickFromTime(clock);
        EXPECT_EQ(gDynMan.GetTickIndex(), 400);
    }
}

TEST_F(DynManTest, TheListHoldsActiveSlotsFirstThenTheFreeOnes)
{
    FillField({{5, kControllerLocalPlayer}, {2, kControllerComputer}, {7, kControllerRemote}});
    EXPECT_EQ(gDynMan.GetActiveCount(), 3);
    // Active slots are listed by slot number and not in the order they were filled, so 5, 2, 7
    // becomes 2, 5, 7. The free ones follow in the same way: entries 3, 4 and 5 are slots 0, 1 and
    // 3. From entry 8 on, entry and slot number agree again.
    EXPECT_EQ(gDynMan.GetListEntry(0), &gDynMan.GetSlot(2));
    EXPECT_EQ(gDynMan.GetListEntry(1), &gDynMan.GetSlot(5));
    EXPECT_EQ(gDynMan.GetListEntry(2), &gDynMan.GetSlot(7));
    EXPECT_EQ(gDynMan.GetListEntry(3), &gDynMan.GetSlot(0));
    EXPECT_EQ(gDynMan.GetListEntry(5), &gDynMan.GetSlot(3));
    EXPECT_EQ(gDynMan.GetListEntry(103), &gDynMan.GetSlot(103));
    EXPECT_EQ(gDynMan.GetPlayerIndex(), 1);
    EXPECT_EQ(gDynMan.GetViewedIndex(), 1);

    // A slot freed is found free: out of the active part of the list.
    Car(2).SetController(kControllerNone, false);
    EXPECT_FALSE(gDynMan.GetSlot(2).IsActive());
    EXPECT_EQ(gDynMan.CountActiveSlots(), 2);
    // CountActiveSlots already gives 2 before this call, but the list and the player's index
    // follow only with the rebuild: slot 5 moves up to entry 0.
    EXPECT_EQ(gDynMan.RebuildVehicleList(), 2);
    EXPECT_EQ(gDynMan.GetListEntry(0), &gDynMan.GetSlot(5));
    EXPECT_EQ(gDynMan.GetListEntry(2), &gDynMan.GetSlot(0));
    EXPECT_EQ(gDynMan.GetPlayerIndex(), 0);

    // ReleaseAllSlots frees every record.
    gDynMan.ReleaseAllSlots();
    EXPECT_EQ(gDynMan.CountActiveSlots(), 0);
    EXPECT_EQ(gDynMan.RebuildVehicleList(), 0);
}

TEST_F(DynManTest, SlotIdIterationEndsWithTheSafetyCarThen105)
{
    FillField({{5, kControllerLocalPlayer}, {2, kControllerComputer}, {7, kControllerComputer}});
    std::vector<int> ids{gDynMan.FirstSlotId()};
    for (int i = 0; i < 5; ++i)
        ids.push_back(gDynMan.NextSlotId());
    // The ids come in slot order. 104, the safety car, is given even though the test never set it
    // up, and 105, one past the last slot, marks the end and is repeated by further calls. The
    // position is kept inside gDynMan, so FirstSlotId must begin each pass.
    EXPECT_EQ(ids, (std::vector<int>{2, 5, 7, 104, 105, 105}));

    gDynMan.Reset();
    EXPECT_EQ(gDynMan.FirstSlotId(), 104);
    EXPECT_EQ(gDynMan.NextSlotId(), 105);
    EXPECT_EQ(gDynMan.NextSlotId(), 105);
}

TEST_F(DynManTest, SlotIdsAndCountsOutsideTheArrayAreIgnored)
{
    FillField({{3, kControllerLocalPlayer}, {4, kControllerComputer}});
    for (int bad : {-1, 105, 1000}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(gDynMan.FindSlot(bad), nullptr);
        // The result is the car's entry in the list, and 104 means that it was not found there;
        // the view then stays as it was. The safety car gives 104 too, further down, for it has no
        // entry among 0 to 103.
        EXPECT_EQ(gDynMan.SetViewedVehicle(bad), 104);
        EXPECT_EQ(gDynMan.GetViewedSlot(), &gDynMan.GetSlot(3));
        gDynMan.SetPlayerVehicle(bad);
        EXPECT_EQ(gDynMan.GetPlayerSlot(), &gDynMan.GetSlot(3));
        gDynMan.SetActiveCount(bad);
        EXPECT_EQ(gDynMan.GetActiveCount(), 2);
    }
    EXPECT_EQ(gDynMan.FindSlot(104), &gDynMan.GetSlot(104));
    // The viewed car switches within the list; the safety car is not in entries 0..103.
    EXPECT_EQ(gDynMan.SetViewedVehicle(4), 1);
    EXPECT_EQ(gDynMan.SetViewedVehicle(104), 104);
    EXPECT_EQ(gDynMan.GetViewedIndex(), 1);
}

TEST_F(DynManTest, InitTakesTheFirstLocalPlayerAsPlayerAndViewedCar)
{
    const struct {
        const char* name;
        int32_t replayMode;
        int playerSlot;   // slot with controller 0, -1 for none
        Slot* expected;
    } cases[] = {
        {"player in slot 6", ReplayManager::kStateOff, 6, &gDynMan.GetSlot(6)},
        {"no player", ReplayManager::kStateOff, -1, &gDynMan.GetSlot(0)},
        {"no player in playback", ReplayManager::kStatePlayback, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gDynMan.Reset();
        ReplayManager::SetState(c.replayMode);
        Car(2).SetController(kControllerComputer, false);
        if (c.playerSlot >= 0) {
            Car(c.playerSlot).SetController(kControllerLocalPlayer, false);
            Car(9).SetController(kControllerLocalPlayer, false); // only the first one counts
        }
        gDynMan.Init();
        EXPECT_EQ(gDynMan.GetPlayerSlot(), c.expected);
        EXPECT_EQ(gDynMan.GetViewedSlot(), c.expected);
        // Slots 2, 6 and 9 are active when there is a player, and slot 2 alone otherwise. Slot 2
        // comes first in the list, which puts the player in slot 6 at index 1.
        EXPECT_EQ(gDynMan.GetActiveCount(), c.playerSlot >= 0 ? 3 : 1);
        EXPECT_EQ(gDynMan.GetListEntry(104), &gDynMan.GetSlot(104));
        if (c.playerSlot >= 0) {
            EXPECT_EQ(gDynMan.GetPlayerIndex(), 1);
        }
        ReplayManager::ClearState();
    }
}

TEST_F(DynManTest, PostReleasesEveryCar)
{
    FillField({{0, kControllerLocalPlayer}, {1, kControllerComputer}});
    // Fuel is put in so that the zero after Post shows the detailed car's record being cleared as
    // well as the slots.
    HDVehicle::SetFuel(30.0f);
    gDynMan.Post();
    EXPECT_EQ(gDynMan.GetActiveCount(), 0);
    EXPECT_EQ(gDynMan.CountActiveSlots(), 0);
    EXPECT_EQ(HDVehicle::GetFuel(), 0.0f);
    // Releasing a slot must leave its number alone, since a record's id is also its place in the
    // array.
    for (int i = 0; i < DynMan::kSlotRecords; ++i)
        ASSERT_EQ(gDynMan.GetSlot(i).GetId(), i);
}

TEST_F(DynManTest, ReleasingThePlayersCarAfterTheWaypointsAreFreedLeavesItsDriverAlone)
{
    // The session's end frees the waypoints before the cars; the player's driver still
    // points into them, and the release must not follow those pointers.
    ASSERT_TRUE(synthetic_track::LoadIntoDatabase(synthetic_track::Build({})));
    FillField({{0, kControllerLocalPlayer}, {1, kControllerComputer}});
    Driver& driver = gDynMan.GetSlot(0).GetComputerDriver();
    driver.RetrackPath();
    ASSERT_NE(driver.path[0], nullptr);
    driver.SetPitLaneByte(0, 1);

    // The order is the point of the test: the waypoints go first, so the driver's path pointers
    // are already dangling when Post releases the car.
    AIDatabase::Post();
    gDynMan.Post();
    EXPECT_EQ(gDynMan.CountActiveSlots(), 0);
    // Taken back from the detailed model, the car leaves the pit lane's bookkeeping.
    EXPECT_EQ(driver.GetPitLaneByte(0), 0);

    // Handed to the computer instead, the driver starts its line and pit lane afresh.
    ASSERT_TRUE(synthetic_track::LoadIntoDatabase(synthetic_track::Build({})));
    FillField({{0, kControllerLocalPlayer}});
    driver.SetWaypointBranch(0); // the next session finds its line afresh
    driver.SetPitLaneByte(0, 1);
    Car(0).SetController(kControllerComputer, true);
    EXPECT_EQ(driver.GetPitLaneByte(0), 0);
    EXPECT_NE(driver.path[0], nullptr);
}

TEST_F(DynManTest, RestartRewindsTheClockAndViewsThePlayer)
{
    FillField({{2, kControllerComputer}, {6, kControllerLocalPlayer}});
    // FillField made slot 2 both the player's and the viewed car. Splitting them here means the
    // restart has to change the view, back to slot 6 at list index 1.
    gDynMan.SetPlayerVehicle(6);
    gDynMan.SetViewedVehicle(2);
    gDynMan.SetHandOverTime(12.0f);
    FrameTo(0.1);
    EXPECT_EQ(gDynMan.GetTickIndex(), 40);
    gDynMan.Restart(0);
    EXPECT_EQ(gDynMan.GetTickIndex(), 0);
    EXPECT_EQ(gDynMan.GetTickPhase(), 0);
    EXPECT_EQ(gDynMan.GetViewedSlot(), &gDynMan.GetSlot(6));
    EXPECT_EQ(gDynMan.GetViewedIndex(), 1);
    // FLT_MAX lies beyond any session time, so after a restart the earlier hand-over at 12 s no
    // longer stands.
    EXPECT_EQ(gDynMan.GetHandOverTime(), FLT_MAX);
}

} // namespace
