/*
 * Tests the computer driver of a car slot: how its script is built from database keys, how speed
 * caps, path modes and queued events change it, and how its state is saved and restored. The
 * fixture puts a computer-controlled car named "Ada Quick" in slot 5, and the tests call that
 * slot's Driver directly, then read its script, run and pitPlan blocks. Settings, database nodes,
 * session type and time of day are program-wide state, so each test sets what it needs before the
 * LoadScript or Restart that picks it up. Tests that need a second car take it from slots 6 to 8.
 */
#include <cstring>
#include <string>
#include <vector>

#include "App/Source/World/driver.h"
#include "App/Source/World/slot.h"
#include "Framework/LittleEndian.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

class DriverTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        slot().GetVehicle().SetController(kControllerComputer, false);
        // The script override test adds a database node under this same name, which is how its
        // keys reach this driver.
        slot().SetDriverName(0, "Ada Quick", false);
        gPlayerFile[pf::AIDriverStrength].Set(100);
        *gPlayerFile[pf::AIRealism].ValueAddress() = 1.0f;
    }

    static Slot& slot() { return gDynMan.GetSlot(5); }
    static Driver& driver() { return slot().GetComputerDriver(); }

    // Reuses the node if it exists, so a second call for the same name adds keys to it instead of
    // creating a duplicate.
    static void AddKeys(const char* node, const std::vector<std::pair<const char*, const char*>>& keys)
    {
        ConfigNode* entry = gGameDatabase.Find(node);
        if (!entry)
            entry = gGameDatabase.AddNode(node, "", "test.gdb", nullptr);
        for (const auto& [key, value] : keys)
            gGameDatabase.AddNode(key, value, "test.gdb", entry);
    }

    // Restores a default-constructed steward record in which only the time differs. The time is in
    // seconds since midnight, so 21:00 is 75600. ASSERT_TRUE needs a function returning void, and
    // its failure leaves only this helper.
    static void SetTimeOfDay(float seconds)
    {
        StewardSaveRecord record;
        record.timeOfDay = seconds;
        ASSERT_TRUE(Steward::RestoreState(record));
    }
};

TEST_F(DriverTest, ScriptGivesThePaceOfAFullStrengthDriverOnADryTrack)
{
    // With Consistency at 0 the current pace equals the base pace, so both can be checked against
    // 0.96.
    AddKeys("Default Driver", {{"Consistency", "0"}});
    driver().LoadScript();
    const Driver::Script& s = driver().script;
    EXPECT_FLOAT_EQ(s.raceAbility, (22.0f - 4.0f) / 22.0f);
    EXPECT_FLOAT_EQ(s.qualifyingAbility, (22.0f - 8.0f) / 22.0f);
    EXPECT_FLOAT_EQ(s.basePace, 0.96f);
    EXPECT_FLOAT_EQ(s.paceSpread, 0.025f);
    EXPECT_FLOAT_EQ(s.passing, 0.988f);
    EXPECT_FLOAT_EQ(s.trackAggression, 0.315f);
    EXPECT_FLOAT_EQ(driver().run.throttleCap, 1.0f);
    EXPECT_FLOAT_EQ(driver().run.currentPace, 0.96f);

    // Strength acts on race ability by its square here: 18/22 is 0.81818, and times 0.8 * 0.8 =
    // 0.64 that gives 0.5236364. The throttle cap drops less, from 1.0 to 0.85.
    gPlayerFile[pf::AIDriverStrength].Set(80);
    driver().LoadScript();
    EXPECT_NEAR(driver().script.raceAbility, 0.5236364f, 1e-6f);
    EXPECT_FLOAT_EQ(driver().run.throttleCap, 0.85f);
}

TEST_F(DriverTest, ScriptKeysOfTheDriverOverrideTheDefaultDriver)
{
    driver().LoadScript(); // no "Default Driver": the defaults
    EXPECT_FLOAT_EQ(driver().script.tcGripThreshold, 0.7f);
    EXPECT_STREQ(driver().script.name, "default.scp");

    AddKeys("Default Driver", {{"RaceAbility", "2"}, {"Consistency", "0"}, {"Crash", "1.5"}});
    // Crash is in both nodes, so 3.5 shows that the driver's own key wins over 1.5. RaceAbility is
    // only in the default node and still applies, as (22 - 2) / 22. The grip threshold of 1.5 is
    // limited to 1.0.
    AddKeys("Ada Quick", {{"RaceColdBrainTime", "30"}, {"TCGripThreshold", "1.5"}, {"Crash", "3.5"},
                          {"Script", "a-very-long-script-name.scp"}});
    gGame.SetSessionType(kSessionRace1);
    driver().LoadScript();
    const Driver::Script& s = driver().script;
    EXPECT_EQ(s.raceColdBrainTime, 0.0f); // the key counts by its presence
    EXPECT_EQ(driver().run.coldStartDuration, 0.0f);
    EXPECT_EQ(s.tcGripThreshold, 1.0f);
    EXPECT_EQ(s.crash, 3.5f);
    EXPECT_FLOAT_EQ(s.raceAbility, 20.0f / 22.0f);
    // Nineteen characters are left, with the terminator as the twentieth byte.
    EXPECT_STREQ(s.name, "a-very-long-script-"); // cut to the field, terminated
}

TEST_F(DriverTest, TargetSpeedCapStaysAtWalkingPaceUnlessStopping)
{
    driver().Restart(false);
    driver().LimitTargetSpeed(2.0f);
    EXPECT_EQ(driver().GetTargetSpeedCap(), 5.0f);
    // A higher limit does not lift the cap again; it stays at the 5 that the request for 2 was
    // raised to.
    driver().LimitTargetSpeed(30.0f);
    EXPECT_EQ(driver().GetTargetSpeedCap(), 5.0f);
    driver().SetStopFlag(true);
    EXPECT_EQ(driver().GetTargetSpeedCap(), 0.0f);
    // The floor of 5 must not apply to a stopping car, or this call would set it moving again.
    driver().LimitTargetSpeed(2.0f);
    EXPECT_EQ(driver().GetTargetSpeedCap(), 0.0f);
    EXPECT_TRUE(driver().IsStopped());
}

TEST_F(DriverTest, SmallOperations)
{
    // This constant is a marker that is replaced by the steward's pit limit, while an ordinary
    // number such as 40 is stored as given.
    driver().SetSpeedLimit(Driver::kPitLaneSpeedLimit);
    EXPECT_EQ(driver().run.speedLimit, Steward::GetPitSpeedLimit());
    driver().SetSpeedLimit(40);
    EXPECT_EQ(driver().run.speedLimit, 40.0f);
    driver().SetPathMode(1);
    // A request for mode 2 does not displace mode 1.
    driver().SetPathMode(2);
    EXPECT_EQ(driver().run.pathMode, 1);

    Slot& other = gDynMan.GetSlot(6);
    // The two paces differ so that the reset is visible: forgetting the car drops both references
    // to it, returns the current pace to the base pace and clears the preferred offset.
    driver().script.basePace = 0.9f;
    driver().run.currentPace = 0.7f;
    driver().SetCarToLetBy(&other);
    driver().SetPitPartner(&other);
    driver().SetPreferredLineOffset(1.5f);
    driver().ForgetCar(&other);
    EXPECT_EQ(driver().GetCarToLetBy(), nullptr);
    EXPECT_EQ(driver().GetPitPartner(), nullptr);
    EXPECT_EQ(driver().run.currentPace, 0.9f);
    EXPECT_EQ(driver().GetPreferredLineOffset(), 0.0f);

    // Stored at index 2 on purpose: the lookup goes by lap number, not by position, and gives -1
    // for a lap without an entry.
    driver().raceEvents[2] = {7, 3};
    EXPECT_EQ(driver().GetRaceEvent(7), 3);
    EXPECT_EQ(driver().GetRaceEvent(8), -1);

    // Go() has no effect while the car is parked in its pit box. Once released, it also clears a
    // forced line offset.
    driver().SetParkedInPitBox(true);
    driver().Go();
    EXPECT_FALSE(driver().IsGo());
    driver().SetParkedInPitBox(false);
    driver().SetForcedLineOffset(2.0f);
    driver().Go();
    EXPECT_TRUE(driver().IsGo());
    EXPECT_EQ(driver().GetForcedLineOffset(), 0.0f);
}

TEST_F(DriverTest, RestartOrdersCarsByIdAndSetsUpTheEventQueue)
{
    // The log must be switched on before Restart, since the pit-spot warning is looked for in the
    // trace.
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    driver().Restart(false);
    EXPECT_EQ(driver().GetContinuousLapDistance(), -35.0f);
    EXPECT_EQ(driver().GetEventCapacity(), 0);

    // Only the restart with true gives the driver an event queue; after the one with false its
    // capacity is 0.
    driver().Restart(true);
    EXPECT_EQ(driver().GetEventCapacity(), Driver::kEventCapacity);
    EXPECT_EQ(driver().GetQueuedEventCount(), 0); // event 0 handled and gone
    EXPECT_NE(ReadTrace().find("Warning: No pit-spot assigned"), std::string::npos);
    EXPECT_EQ(driver().raceEvents[0].lap, -1);
    EXPECT_EQ(driver().raceEvents[0].event, Driver::kNoRaceEvent);
}

TEST_F(DriverTest, CarsRunSlowerInARaceAtNight)
{
    AddKeys("Default Driver", {{"Consistency", "0"}});
    gGame.SetSessionType(kSessionRace1);
    SetTimeOfDay(21.0f * 3600.0f);
    driver().Restart(false);
    EXPECT_FLOAT_EQ(slot().GetVehicle().GetPerformanceFactor(),
                    AIDatabase::GetStrengthAdjustment() * (AIDatabase::GetRaceRatio() - 0.02f));
    SetTimeOfDay(12.0f * 3600.0f);
    // The performance factor is worked out during Restart, so a new time of day shows only after
    // another one. Night takes 0.02 off the race ratio, noon nothing.
    driver().Restart(false);
    EXPECT_FLOAT_EQ(slot().GetVehicle().GetPerformanceFactor(),
                    AIDatabase::GetStrengthAdjustment() * AIDatabase::GetRaceRatio());
}

TEST_F(DriverTest, EventsActAndLeaveTheQueueEmpty)
{
    driver().Restart(true);
    gVidMan.ResetClock(100.0);
    // The event is handled within PostEvent, so its effect is there at once and the queue is empty
    // again. From a clock of 100 the next pit check falls two seconds later.
    driver().PostEvent(Driver::kEventPitCheck, 0);
    EXPECT_FLOAT_EQ(driver().GetNextPitCheckTime(), 102.0f);
    EXPECT_EQ(driver().GetQueuedEventCount(), 0);

    gGame.SetSessionType(kSessionRace1);
    slot().GetRaceStatus().finishStatus = RaceStatus::kRunning;
    driver().PostEvent(Driver::kEventPitWorkDone, 0);
    EXPECT_TRUE(driver().IsGo());
    EXPECT_EQ(driver().run.pathMode, 1);
    EXPECT_EQ(driver().run.keepLine, 1);
    EXPECT_EQ(driver().run.speedLimit, Steward::GetPitSpeedLimit());
    // Leaving the pit lane releases the line that the pit-work event had told the car to keep.
    driver().PostEvent(Driver::kEventLeftPitLane, 0);
    EXPECT_EQ(driver().run.keepLine, 0);

    // Finished cars stay where they are at the session start.
    slot().GetRaceStatus().finishStatus = RaceStatus::kFinished;
    driver().PostEvent(Driver::kEventSessionStart, 0);
    EXPECT_FALSE(driver().IsGo());
}

TEST_F(DriverTest, SaveRecordHasItsBlocksAtTheirOffsetsAndRoundTrips)
{
    Driver& d = driver();
    d.raceEvents[1] = {12, 2};
    d.failureTime = 33.0f;
    d.restartDriveTime = 44.0f;
    d.script.minRacingSkill = 0.8f;
    d.script.randomChoice = 2;
    d.script.neckLatMult = 1.25f;
    d.run.mistakeAmount = 0.5f;
    d.run.coldStartActive = 1;
    d.run.resetTrackingRecords = 1;
    d.run.trafficSeen = 1;
    d.run.weaveAmplitude = 0.3f;
    d.pitPlan.pitWork = 1;
    d.pitPlan.stintCount = 3;
    d.pitPlan.stints[35].flags = 8;
    d.pitPlan.startFuel = 60.0f;
    d.Go();

    // The fill differs from the zeros of the second buffer below, so a byte that SaveState left
    // unwritten would make the final comparison fail.
    std::vector<uint8_t> record(Driver::kSaveRecordSize, 0xEE);
    d.SaveState(record.data());
    EXPECT_EQ(le::GetInt32(record.data() + 8), 12);
    EXPECT_EQ(le::GetFloat(record.data() + 40), 33.0f);
    EXPECT_EQ(le::GetFloat(record.data() + 44), 44.0f);
    // The script block takes bytes 48 to 179, the run block 180 to 331 and the pit plan 332 to
    // 939. Checking the first and last word of each catches a field added or removed in between.
    EXPECT_EQ(le::GetFloat(record.data() + 48), 0.8f);             // first script word
    EXPECT_EQ(le::GetFloat(record.data() + 180 - 4), 1.25f);       // last script word
    EXPECT_EQ(le::GetFloat(record.data() + 180), 0.5f);            // first run word
    EXPECT_EQ(le::GetFloat(record.data() + 332 - 4), 0.3f);        // last run word
    EXPECT_EQ(record[332], 1);                                     // the pit-work byte's word
    EXPECT_EQ(le::GetInt32(record.data() + 336), 3);
    EXPECT_EQ(le::GetFloat(record.data() + 940 - 4), 60.0f);       // last pit-plan word
    EXPECT_EQ(record[940], 1);
    EXPECT_EQ(record[941], 0);

    Driver& other = gDynMan.GetSlot(7).GetComputerDriver();
    ASSERT_TRUE(other.RestoreState(record.data()));
    EXPECT_TRUE(other.GetReplanFlag());
    std::vector<uint8_t> again(Driver::kSaveRecordSize, 0);
    other.SaveState(again.data());
    EXPECT_EQ(again, record);
}

TEST_F(DriverTest, RestoreRefusesIndexesOutsideThePlan)
{
    std::vector<uint8_t> record(Driver::kSaveRecordSize, 0);
    driver().SaveState(record.data());
    const struct {
        size_t offset;
        int32_t value;
    } cases[] = {{336, 37}, {336, -1}, {332 + 4 * 147, 36}, {332 + 4 * 147, -1}, {180 + 4 * 24, 2}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = record;
        le::PutInt32(bad.data() + c.offset, c.value);
        // This time lies ahead of the spoiled words in the record. It must not reach the target,
        // which shows that the record is checked before anything is copied from it.
        le::PutFloat(bad.data() + 40, 77.0f);
        Driver& target = gDynMan.GetSlot(8).GetComputerDriver();
        EXPECT_FALSE(target.RestoreState(bad.data())) << c.offset;
        EXPECT_NE(target.failureTime, 77.0f) << c.offset;
        EXPECT_FALSE(target.GetReplanFlag());
    }
}

} // namespace
