/*
 * Tests for the race status each slot carries: laps, places, points, penalties and finish state.
 * Most tests first set up the shared program state (session type, slots, the steward's race laps),
 * then call the status and read its fields back. Race and grid orders come in as bytes where the
 * index gives the place and the value gives the slot, so the slots must be filled before an order
 * is applied. The saved block is checked by byte offset as well as by a round trip, so a change to
 * its layout shows here.
 */
#include <algorithm>
#include <iterator>
#include <memory>
#include <cstring>
#include <vector>

#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "Framework/LittleEndian.h"
#include "App/Source/Profile/plrfile.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

class RaceStatusTest : public ProgramTest {
protected:
    // A field of computer cars in slots 0..cars-1, listed in the active list.
    void MakeField(int cars)
    {
        for (int i = 0; i < cars; ++i) {
            Slot& slot = gDynMan.GetSlot(i);
            slot.GetVehicle().SetController(kControllerComputer, false);
            slot.GetRaceStatus().Reset();
            slot.GetRaceStatus().finishStatus = RaceStatus::kRunning;
            // The points are zeroed explicitly, so the expected scores do not depend on what Reset
            // leaves in them.
            slot.GetRaceStatus().racePoints[0] = slot.GetRaceStatus().racePoints[1] = 0.0f;
            slot.SetCategoryIndex(0);
        }
        // The rebuild runs after the loop so that it sees all the cars, and its result becomes the
        // active count.
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    }

    // The lap count and the phase span reach the steward through a save record whose other fields
    // keep their defaults. A failed ASSERT here leaves only this helper, not the test that called
    // it.
    static void SetRaceLaps(int32_t laps, float phaseStart = 0.0f, float phaseEnd = 0.0f)
    {
        StewardSaveRecord record;
        record.raceLaps = laps;
        record.phaseStart = phaseStart;
        record.phaseEnd = phaseEnd;
        ASSERT_TRUE(Steward::RestoreState(record));
    }

    // Adds one scoring node with a Points child per string, in the order given: the first string
    // belongs to place 1.
    static void AddScoring(const std::vector<const char*>& points)
    {
        ConfigNode* node = gGameDatabase.AddNode("SeasonScoringInfo", "", "test.gdb", nullptr);
        for (const char* value : points)
            gGameDatabase.AddNode("Points", value, "test.gdb", node);
    }

    // A race order is a block of times, left at zero here, followed by one slot number per place.
    // Callers pass the length themselves: 12 bytes of times and ten slots make 22.
    static std::vector<uint8_t> Order(const std::vector<uint8_t>& slots)
    {
        std::vector<uint8_t> payload(RaceStatus::kRaceOrderTimesSize + slots.size(), 0);
        for (size_t i = 0; i < slots.size(); ++i)
            payload[RaceStatus::kRaceOrderTimesSize + i] = slots[i];
        return payload;
    }

    static RaceStatus& Status(int slot) { return gDynMan.GetSlot(slot).GetRaceStatus(); }
};

// The arrays hold one entry more than the race has laps, up to 333: 10 laps give 11 entries and
// 332 give 333, while 400 laps or no lap limit stay at 333.
TEST_F(RaceStatusTest, LapArraysFollowTheRaceLapsUpTo333Entries)
{
    const struct {
        int32_t raceLaps;
        int expected;
    } cases[] = {{10, 11}, {332, 333}, {400, 333}, {Steward::kNoLapLimit, 333}};
    for (const auto& c : cases) {
        // The lap count must be set before the status is built and restarted, because the array
        // size is taken from it then.
        SetRaceLaps(c.raceLaps);
        RaceStatus status;
        status.RestartSession();
        EXPECT_EQ(status.GetLapArraySize(), c.expected) << c.raceLaps;
    }
}

TEST_F(RaceStatusTest, LapsBeyondTheArraysAreCountedWithoutAnEntry)
{
    SetRaceLaps(400);
    RaceStatus status;
    status.RestartSession();
    // This is more than every index used below plus one, so at first the end of the arrays decides
    // what the getters answer, not the lap count. A write past index 332 is dropped, and a read
    // there gives -1, the same as a time that was never set.
    status.laps = 340;
    status.SetLapTime(332, 91.0f);
    status.SetLapTime(333, 92.0f); // lap 334: no entry
    EXPECT_EQ(status.GetLapTime(332), 91.0f);
    EXPECT_EQ(status.GetLapTime(333), -1.0f);
    EXPECT_EQ(status.GetLapTime(-1), -1.0f);
    EXPECT_EQ(status.GetLapStartTime(0), -1.0f);
    status.SetLapStartTime(3, 40.0f);
    EXPECT_EQ(status.GetLapStartTime(3), 40.0f);
    status.laps = 1; // the getters answer only up to the laps done
    EXPECT_EQ(status.GetLapStartTime(3), -1.0f);
    EXPECT_EQ(status.GetLapTime(332), -1.0f);
}

// The state after a restart depends on the session type and, in practice, on whether the AI
// database holds a pit branch. One status is restarted three times, so each restart must also
// overwrite what the previous one left.
TEST_F(RaceStatusTest, SessionRestartSetsThePhaseAndLapStateOfTheSession)
{
    RaceStatus status;
    gGame.SetSessionType(kSessionRace1);
    status.RestartSession();
    EXPECT_EQ(status.carPhase, kPhaseFormation);
    EXPECT_EQ(status.lapSection, 2);
    EXPECT_EQ(status.lapValidity, 0);

    gGame.SetSessionType(kSessionPractice1);
    status.RestartSession();
    EXPECT_EQ(status.carPhase, kPhaseGreen);
    EXPECT_EQ(status.lapSection, 0); // no pit-lane branch: the first lap counts
    EXPECT_EQ(status.lapValidity, 1);

    // A single waypoint on the pit branch path is enough to start practice in section 2 with a lap
    // that does not count yet.
    Waypoint* branch = AIDatabase::AllocateWaypoints(1);
    branch->pathId = AIDatabase::kPitBranchPath;
    status.RestartSession();
    EXPECT_EQ(status.lapSection, 2);
    EXPECT_EQ(status.lapValidity, 0);
}

// Three orders are applied to the same ten cars, each building on the state the previous one left.
// Outside a championship the points come from the Points nodes.
TEST_F(RaceStatusTest, OrderNoticesAwardThePointsOfThePosition)
{
    MakeField(10);
    AddScoring({"10", "8", "6", "5", "4", "3", "2", "1", "7"}); // entry 8 is place 9's
    gGame.SetSessionType(kSessionRace1);
    Status(0).racePoints[1] = 3.0f;
    ASSERT_TRUE(RaceStatus::ApplyRaceOrder(Order({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}).data(), 22));
    EXPECT_EQ(Status(0).racePoints[0], 10.0f);
    EXPECT_EQ(Status(0).racePoints[1], 0.0f); // Race 1 clears the Race 2 points
    EXPECT_EQ(Status(8).racePoints[0], 7.0f);
    EXPECT_EQ(Status(9).racePoints[0], 0.0f); // no entry for place 10
    // Applying an order also links neighbours: slot 1 in place 2 gets slot 0 ahead and slot 2
    // behind, and both ends of the field get null.
    EXPECT_EQ(Status(1).carAhead, &gDynMan.GetSlot(0));
    EXPECT_EQ(Status(1).carBehind, &gDynMan.GetSlot(2));
    EXPECT_EQ(Status(0).carAhead, nullptr);
    EXPECT_EQ(Status(9).carBehind, nullptr);
    EXPECT_EQ(Steward::GetPositionTableEntry(3), 3);

    // Retired and disqualified cars score nothing from the next order on.
    Status(0).finishStatus = RaceStatus::kRetired;
    Status(1).finishStatus = RaceStatus::kDisqualified;
    // Cars that score nothing still take up their places: slot 2 is third behind them and gets the
    // 6 points of place 3, not the 10 of the first. The length is 12 + 3 = 15.
    ASSERT_TRUE(RaceStatus::ApplyRaceOrder(Order({0, 1, 2}).data(), 15));
    EXPECT_EQ(Status(0).racePoints[0], 0.0f);
    EXPECT_EQ(Status(1).racePoints[0], 0.0f);
    EXPECT_EQ(Status(2).racePoints[0], 6.0f);

    // A championship race pays the season's table, and nothing below eighth.
    auto season = std::make_unique<Season>();
    const int table[8] = {25, 18, 15, 12, 10, 8, 6, 4};
    std::copy(std::begin(table), std::end(table), season->points);
    // The career takes over the season here, so its points have to be filled in before the move.
    gPlayerFile.career.SetSeason(std::move(season));
    ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeChampionship));
    // Slot 2 now leads and gets 25 from the season's table, and slot 9 in eighth place gets its
    // last entry, 4.
    ASSERT_TRUE(RaceStatus::ApplyRaceOrder(Order({2, 3, 4, 5, 6, 7, 8, 9, 0}).data(), 21));
    EXPECT_EQ(Status(2).racePoints[0], 25.0f);
    EXPECT_EQ(Status(9).racePoints[0], 4.0f);
    EXPECT_EQ(Status(0).racePoints[0], 0.0f);
}

TEST_F(RaceStatusTest, ClassPositionsCountOnlyTheSameCategory)
{
    MakeField(4);
    gDynMan.GetSlot(1).SetCategoryIndex(1);
    // Writing the field directly computes nothing; the class position is worked out when
    // SetPosition is called, from the places all cars hold at that moment.
    Status(0).position = 1;
    Status(1).position = 2;
    Status(2).position = 3;
    Status(3).position = 3;
    // Slot 0 is the one car of the same category with a smaller place, so the class position is 1
    // + 1 = 2. Slot 1, alone in its category, comes out first below.
    Status(3).SetPosition(3, false);
    EXPECT_EQ(Status(3).classPosition, 2); // the other category and the equal place do not count
    Status(1).SetPosition(2, false);
    EXPECT_EQ(Status(1).classPosition, 1);
}

TEST_F(RaceStatusTest, RefusesOrdersWithTooManyPlacesOrUnknownSlots)
{
    MakeField(2);
    // A marker that each of the four refused calls below must leave untouched.
    Status(0).position = 7;
    std::vector<uint8_t> many(105, 0);
    EXPECT_FALSE(RaceStatus::ApplyRaceOrder(Order(many).data(), 12 + 105));
    // The valid slot 0 comes before the bad entry, so its place would change to 1 if entries were
    // applied before all of them had been checked.
    EXPECT_FALSE(RaceStatus::ApplyRaceOrder(Order({0, 104}).data(), 14));
    const std::vector<uint8_t> shortOrder(11, 0); // shorter than its three times
    EXPECT_FALSE(RaceStatus::ApplyRaceOrder(shortOrder.data(), 11));
    EXPECT_FALSE(RaceStatus::ApplyGridOrder(many.data(), 105));
    EXPECT_EQ(Status(0).position, 7);
}

// One car goes through the finish states in sequence, so each check depends on the calls before
// it.
TEST_F(RaceStatusTest, RetirementNoticesFollowTheFinishStates)
{
    MakeField(1);
    RaceStatus& status = Status(0);
    gGame.SetSessionType(kSessionRace1);
    status.racePoints[0] = 5.0f;
    status.retirementReason = 4;
    status.ApplyRetirement(true, 7);
    EXPECT_EQ(status.finishStatus, RaceStatus::kRetired);
    EXPECT_EQ(status.retirementReason, 4); // a reason already set stays
    EXPECT_EQ(status.racePoints[0], 0.0f);
    EXPECT_FALSE(gDynMan.GetSlot(0).GetVehicle().GetGraphics().driverShown);

    // Withdrawing a retirement sets a retired car running again and brings its driver back into
    // view.
    status.ApplyRetirement(false, 0);
    EXPECT_EQ(status.finishStatus, RaceStatus::kRunning);
    EXPECT_TRUE(gDynMan.GetSlot(0).GetVehicle().GetGraphics().driverShown);

    status.Finish();
    status.ApplyRetirement(true, 2); // only a running car retires
    EXPECT_EQ(status.finishStatus, RaceStatus::kFinished);
    status.ApplyDisqualification(); // even a finished car
    EXPECT_EQ(status.finishStatus, RaceStatus::kDisqualified);
    // Neither finishing nor a withdrawn retirement lifts a disqualification; the session restart
    // below does.
    status.Finish();
    status.ApplyRetirement(false, 0);
    EXPECT_EQ(status.finishStatus, RaceStatus::kDisqualified);
    status.RestartSession();
    EXPECT_EQ(status.finishStatus, RaceStatus::kRunning);
}

TEST_F(RaceStatusTest, GridOrderAppliesOnlyOffTheAuthority)
{
    MakeField(3);
    // A grid order has no times in front: the bytes put slot 2 first, slot 0 second and slot 1
    // third, and grid positions count from 1.
    const uint8_t grid[] = {2, 0, 1};
    // The call succeeds yet changes nothing, because this node is not a client yet: the grid
    // position stays at -1.
    ASSERT_TRUE(RaceStatus::ApplyGridOrder(grid, 3));
    EXPECT_EQ(Status(2).gridPosition, -1);
    NetComm::SetMode(kNetClient);
    ASSERT_TRUE(RaceStatus::ApplyGridOrder(grid, 3));
    EXPECT_EQ(Status(2).gridPosition, 1);
    EXPECT_EQ(Status(1).gridPosition, 3);
}

TEST_F(RaceStatusTest, SaveBlockKeepsTheLapRunningAndThePenalties)
{
    RaceStatus status;
    status.position = 4;
    status.laps = 12;
    status.lapSection = 1;
    status.finishStatus = RaceStatus::kRetired;
    status.retirementReason = 6;
    status.penalties[0] = {2, 0};
    status.penalties[1] = {0, 10};
    // The block stores points as whole numbers cut towards zero: 7.9 becomes 7 and -2.5 becomes
    // -2.
    status.racePoints[0] = 7.9f;
    status.racePoints[1] = -2.5f;
    status.bestLap = 88.5f;
    status.carPhase = kPhaseYellow;
    gVidMan.ResetClock(500.0);
    // The block stores the time already spent in the lap, 500 - 458 = 42, instead of its start. A
    // restore subtracts that from the clock of its own moment, 20 - 42 = -22, so a negative start
    // is valid.
    status.lapStartTime = 458.0f;

    uint8_t block[RaceStatus::kBlockSize];
    status.SaveBlock(block);
    EXPECT_EQ(le::GetInt32(block + 0), 4);
    EXPECT_EQ(le::GetInt32(block + 8), 12);
    EXPECT_EQ(le::GetInt32(block + 60), 6);
    // Penalties start at byte 64 and take eight bytes each, so 64 + 8 + 4 is the seconds field of
    // the second one.
    EXPECT_EQ(le::GetInt32(block + 64 + 12), 10);
    EXPECT_EQ(le::GetFloat(block + 164), 88.5f);
    EXPECT_EQ(le::GetFloat(block + 188), 42.0f);
    EXPECT_EQ(le::GetInt32(block + 204), kPhaseYellow);
    EXPECT_EQ(le::GetInt32(block + 212), 7);
    EXPECT_EQ(le::GetInt32(block + 216), -2);

    gVidMan.ResetClock(20.0);
    RaceStatus restored;
    ASSERT_TRUE(restored.RestoreBlock(block));
    EXPECT_EQ(restored.lapStartTime, -22.0f); // still 42 s into the lap
    // The test fills two entries but never sets the count, so the 2 has to come from the entries
    // themselves.
    EXPECT_EQ(restored.penaltyCount, 2);      // pending penalties stay in force
    EXPECT_EQ(restored.penalties[1].seconds, 10);
    EXPECT_EQ(restored.racePoints[0], 7.0f);
    EXPECT_EQ(restored.finishStatus, RaceStatus::kRetired);
    EXPECT_EQ(restored.lapSection, 1);
}

// Each case breaks one field of an otherwise valid block, so a refusal can come from that field
// alone. Offset 0 is the position, 8 the laps, 64 the first penalty, and 204 the car phase, which
// is tried both too high and negative.
TEST_F(RaceStatusTest, DamagedBlocksAreRefusedWhole)
{
    RaceStatus status;
    uint8_t block[RaceStatus::kBlockSize];
    status.SaveBlock(block);
    const struct {
        size_t offset;
        int32_t value;
    } cases[] = {{0, 105}, {12, 3}, {16, 5}, {56, 4}, {204, 11}, {204, -1}, {144, -2}, {64, -1}, {8, -1}};
    for (const auto& c : cases) {
        uint8_t bad[RaceStatus::kBlockSize];
        std::memcpy(bad, block, sizeof bad);
        le::PutInt32(bad + c.offset, c.value);
        le::PutInt32(bad + 208, 1234); // would show if anything were applied
        RaceStatus target;
        EXPECT_FALSE(target.RestoreBlock(bad)) << c.offset;
        EXPECT_EQ(target.raceTime, 0.0f) << c.offset;
    }
}

// Reasons 1 to 9 have names; 0 and 10, just outside at either end, fall back to "DNF".
TEST_F(RaceStatusTest, RetirementReasonNames)
{
    EXPECT_STREQ(RaceStatus::GetRetirementReasonName(1), "Engine");
    EXPECT_STREQ(RaceStatus::GetRetirementReasonName(7), "Clutch");
    EXPECT_STREQ(RaceStatus::GetRetirementReasonName(9), "Fuel");
    EXPECT_STREQ(RaceStatus::GetRetirementReasonName(0), "DNF");
    EXPECT_STREQ(RaceStatus::GetRetirementReasonName(10), "DNF");
}

TEST_F(RaceStatusTest, RulesApplyNeedsAllFourConditions)
{
    RaceStatus status;
    // Puts every condition right again, so that each case below breaks exactly one and a false
    // result can be blamed on it.
    auto ready = [&] {
        status.finishStatus = RaceStatus::kRunning;
        gPlayerFile.Mode(pf::FlagRules, kModeCurrent).Set(2);
        gGame.SetState(kStateRunning);
        gGame.SetSessionType(kSessionRace1);
        gGame.SetRacePhase(kPhaseGreen);
    };
    ready();
    EXPECT_TRUE(status.RulesApply(2));
    const struct {
        const char* name;
        // Lambdas without captures convert to this plain function pointer. Those that spoil shared
        // program state ignore the status they are given.
        void (*spoil)(RaceStatus&);
    } cases[] = {
        {"finished", [](RaceStatus& s) { s.finishStatus = RaceStatus::kFinished; }},
        {"disqualified", [](RaceStatus& s) { s.finishStatus = RaceStatus::kDisqualified; }},
        {"rules too lax", [](RaceStatus&) { gPlayerFile.Mode(pf::FlagRules, kModeCurrent).Set(1); }},
        {"not running", [](RaceStatus&) { gGame.SetState(kStateMenus); }},
        {"red flag", [](RaceStatus&) { gGame.SetRacePhase(kPhaseRed); }},
    };
    for (const auto& c : cases) {
        ready();
        c.spoil(status);
        EXPECT_FALSE(status.RulesApply(2)) << c.name;
    }
    ready();
    status.finishStatus = RaceStatus::kRetired; // a retired car is still judged
    EXPECT_TRUE(status.RulesApply(2));
}

// The span is 1900 - 100 = 1800 and the expected credit is half of it. With four laps done and the
// fifth being driven, five of ten remain: 1800 * 5 / 10 = 900.
TEST_F(RaceStatusTest, RepairCreditIsTheRemainingShareOfTheRaceSpan)
{
    MakeField(1);
    SetRaceLaps(10, 100.0f, 1900.0f);
    RaceStatus& status = Status(0);
    status.laps = 4;
    gGame.SetSessionType(kSessionRace1);
    status.UpdateRepairCredit();
    EXPECT_FLOAT_EQ(gDynMan.GetSlot(0).GetRepairCredit(), 900.0f);
    // Race 2 gives no credit, and the update must also clear the 900 left from Race 1.
    gGame.SetSessionType(kSessionRace2);
    status.UpdateRepairCredit();
    EXPECT_EQ(gDynMan.GetSlot(0).GetRepairCredit(), 0.0f);
}

} // namespace
