// The simulated rest of a session: the reference lap, the lap draw, incidents and
// breakdowns, the running order, and whole runs driven step by step as the race-grid
// screen's simulate button drives them.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/simulator.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Framework/ConfigTree.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"
#include "support/ProgramState.h"
#include "support/SimulatedField.h"

using namespace tarn;

namespace {

// Shared ground for the tests of SessionSimulator. A test builds a field of computer cars, writes
// laps, best laps or driver records straight into the slots, sets the session through the steward,
// and then calls single simulator methods or steps a whole run to its end. Results are read back
// from the same slots, since the simulator reports through race status, the game's phase and the
// message queues. The field must exist before slot values are written, and the session must be set
// before the first step, which takes its kind and limits from there.
class SimulatorTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, then both random generators get fixed seeds, so that lap
        // draws and incident rolls repeat from run to run. Limits such as "slowest of 50 draws"
        // depend on that.
        ProgramTest::SetUp();
        gRandomSource.InitFromSeed(7);
        SeedRand(11);
    }

    // Computer cars in slots 0..cars-1 on the grid in slot order, each able to run a
    // whole session.
    static void MakeField(int cars, float ability = 0.8f)
    {
        testing_support::MakeSimulatedField(cars, ability, 0.0f, 100.0f);
    }

    // Sets up a session that the simulator can pick up by itself in its first step. Races start at
    // green, other sessions in the phase before. Without an end argument the session has no end
    // time, so callers that rely on a clock or on laps pass a large end such as 100000 s.
    static void SetSession(int32_t kind, int32_t laps, float start = 0.0f, float end = Steward::kNone)
    {
        // The session kind is held in two places, the game and the player file, and both must
        // agree.
        gGame.SetSessionType(kind);
        gPlayerFile[pf::RaceSession].Set(kind);
        StewardSaveRecord record;
        record.raceLaps = laps;
        record.phaseStart = start;
        record.phaseEnd = end;
        // A failed ASSERT leaves just this helper: the phase below stays unset and the calling
        // test carries on with the failure recorded.
        ASSERT_TRUE(Steward::RestoreState(record));
        gGame.SetRacePhase(kind == kSessionRace1 || kind == kSessionRace2 ? kPhaseGreen : kPhaseBefore);
    }

    // Adds one race to the season list. A null lap time leaves that entry out, which is how a race
    // with one lap time can be described.
    static void AddSeasonRace(const char* raceId, const char* qualify, const char* race)
    {
        // The parent node is created by the first call and reused by later ones, so several races
        // can stand side by side in one test.
        ConfigNode* races = gGameDatabase.Find("SeasonRaces");
        if (!races)
            races = gGameDatabase.AddNode("SeasonRaces", "", "test.gdb", nullptr);
        ConfigNode* entry = gGameDatabase.AddNode(raceId, "", "test.gdb", races);
        if (qualify)
            gGameDatabase.AddNode("Qualify Laptime", qualify, "test.gdb", entry);
        if (race)
            gGameDatabase.AddNode("Race Laptime", race, "test.gdb", entry);
    }

    // A vehicle list of cars with the given "ComparativeTime" texts, car i in slot i.
    void GiveCars(const std::vector<std::string>& comparative)
    {
        // Car i gets number i + 1 and its own file. The text is written unchanged, so "abc" or
        // "-20" reaches the loader as a user's file would bring it.
        for (size_t i = 0; i < comparative.size(); ++i)
            WriteContentFile("GameData/Teams/Field/Car" + std::to_string(i) + ".car",
                             "Description=Car\nNumber=" + std::to_string(i + 1) +
                                 "\nComparativeTime=" + comparative[i] + "\n");
        // The count must match before the slots are filled, because the loop below uses list
        // indices up to the number of texts.
        ASSERT_EQ(RaceSetup::LoadVehicleList(), static_cast<int>(comparative.size()));
        // Index i is taken to be the car written as Car i, so the loaded list has to keep the
        // order of the files.
        for (size_t i = 0; i < comparative.size(); ++i)
            gDynMan.GetSlot(static_cast<int>(i)).SetVehicleByIndex(static_cast<int>(i));
    }

    // Drives a run to its end as the simulate button does; the number of steps.
    static int RunToEnd(SessionSimulator& simulator)
    {
        // Read once before the first step, so all steps of the run get the same length even if the
        // steward's phase changes on the way.
        const float length = Steward::GetPhaseEnd() - Steward::GetPhaseStart();
        bool done = false;
        // Starts at 1 because the last call, the one that returns false, is a step too: true,
        // true, false counts as 3.
        int steps = 1;
        while (simulator.Step(&done, length)) {
            ++steps;
            // Stops a run that would never end. The count is then 10001, which a test can tell
            // from a finished run.
            if (steps > 10000)
                break;
        }
        // The end of a run shows in the return value alone; the flag must still be false at that
        // point.
        EXPECT_FALSE(done);
        return steps;
    }

    // Returns a reference, so tests use it both to prepare a car before a run and to read its
    // result afterwards.
    static RaceStatus& Status(int slot) { return gDynMan.GetSlot(slot).GetRaceStatus(); }
};

TEST_F(SimulatorTest, WithoutBestLapsTheReferenceIsTheTracksLapSlowedForTheSkill)
{
    // The two lap times differ so that the result shows which one was read: 100 s for the second
    // practice and qualifying, 120 s for the first practice, warm-up and races.
    AddSeasonRace("Ring", "100", "120");
    MakeField(2);
    // The skill changes the lap by 0.3 of its distance from 1. Skill 0.7 gives 120 x (1 + 0.3 x
    // 0.3) = 130.8 s, and skill 1.2 gives 120 x (1 - 0.3 x 0.2) = 112.8 s, so a skill above 1
    // shortens the lap.
    const struct {
        int kind;
        float skill;
        float expected;
    } cases[] = {
        {kSessionPractice2, 1.0f, 100.0f}, {kSessionQualify, 0.7f, 109.0f},  {kSessionQualify2, 1.0f, 100.0f},
        {kSessionPractice1, 1.0f, 120.0f}, {kSessionWarmup, 1.0f, 120.0f},   {kSessionRace1, 0.7f, 130.8f},
        {kSessionRace2, 1.2f, 112.8f},
    };
    for (const auto& c : cases) {
        SessionSimulator simulator;
        simulator.ComputeReferenceLapTime(c.kind, "Ring", c.skill);
        EXPECT_NEAR(simulator.GetReferenceLapTime(), c.expected, 1e-3) << c.kind << " " << c.skill;
        EXPECT_FLOAT_EQ(simulator.GetSkill(), c.skill);
    }

    // A race without an entry, or with a lap time that is no positive number, keeps 600 s.
    AddSeasonRace("Broken", "-5", "nan");
    for (const char* race : {"Nowhere", "Broken"}) {
        SessionSimulator simulator;
        simulator.ComputeReferenceLapTime(kSessionQualify, race, 1.0f);
        EXPECT_FLOAT_EQ(simulator.GetReferenceLapTime(), 600.0f) << race;
    }
}

TEST_F(SimulatorTest, BestLapsGiveTheReferenceOfAPerfectDriverNeverBelow97PercentOfTheBest)
{
    // Three slots are enough: two laps to draw a line through ability and lap time, and a third
    // car that must not disturb it.
    MakeField(3);
    // The two best usable laps give seconds per unit of ability, and the line is extended to
    // ability 1. In the second case that is 90 - 5 / 0.05 x 0.5 = 40 s, far under the limit of
    // 87.3 s. In the third, 110 s lies above 1.15 x 90 = 103.5 s and drops out. In the fourth the
    // 0.5 s lap drops out, which leaves the numbers of the first case in other slots.
    const struct {
        float best[3];
        float ability[3];
        float expected;
    } cases[] = {
        // 90 - (92 - 90) / (0.9 - 0.8) x (1 - 0.9)
        {{90.0f, 92.0f, -1.0f}, {0.9f, 0.8f, 0.5f}, 88.0f},
        // Far below the best: held at 0.97 x 90.
        {{90.0f, 95.0f, -1.0f}, {0.5f, 0.45f, 0.5f}, 87.3f},
        // A lap more than 15% slower is no second lap; the best alone gives no scale.
        {{90.0f, 110.0f, -1.0f}, {0.9f, 0.8f, 0.5f}, 600.0f * 1.0f},
        // Laps of 1 s or less are no laps.
        {{0.5f, 92.0f, 90.0f}, {0.99f, 0.8f, 0.9f}, 88.0f},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i) {
            // Both values are written for all three cars in each case, so nothing of the previous
            // case remains.
            Status(i).bestLap = c.best[i];
            gDynMan.GetSlot(i).GetComputerDriver().script.raceAbility = c.ability[i];
        }
        SessionSimulator simulator;
        // This race has no entry, so the fallback is 600 s and cannot be mistaken for a reference
        // worked out from the laps.
        simulator.ComputeReferenceLapTime(kSessionRace1, "Nowhere", 1.0f);
        EXPECT_NEAR(simulator.GetReferenceLapTime(), c.expected, 1e-3) << c.best[0] << " " << c.best[1];
    }
}

TEST_F(SimulatorTest, ComparativeTimeScalesTheLapAndNonsenseCountsAsOne)
{
    MakeField(5);
    GiveCars({"110", "0", "-20", "abc", "100"});
    // 99 s in a car 10% slower is a 90 s lap; the other cars' laps count as they stand.
    const float best[] = {99.0f, 92.0f, 300.0f, 300.0f, 300.0f};
    // The 300 s laps are more than 15% slower than the best and drop out. What remains is 99 /
    // 1.10 = 90 s at ability 0.9 and 92 s at 0.8, giving 90 - 2 / 0.1 x 0.1 = 88 s.
    const float ability[] = {0.9f, 0.8f, 0.1f, 0.1f, 0.1f};
    for (int i = 0; i < 5; ++i) {
        Status(i).bestLap = best[i];
        gDynMan.GetSlot(i).GetComputerDriver().script.raceAbility = ability[i];
    }
    SessionSimulator simulator;
    simulator.ComputeReferenceLapTime(kSessionRace1, "Nowhere", 1.0f);
    EXPECT_NEAR(simulator.GetReferenceLapTime(), 88.0f, 1e-3);

    // A car whose factor is 0 or negative runs as fast as the reference, never a lap of
    // -0.25 s.
    for (int slot = 1; slot <= 3; ++slot) {
        // With a factor of 1 a lap of reference 100 s lies between 99.75 s and about 124.5 s. A
        // factor of 0 taken literally would leave just the fixed -0.25 s.
        for (int draw = 0; draw < 50; ++draw) {
            const float lap = simulator.DrawLapTime(slot, 100.0f);
            EXPECT_GE(lap, 99.75f) << slot;
            EXPECT_LT(lap, 130.0f) << slot;
        }
    }
    // The car with factor 1.1 starts from 110 s, so its lowest lap is about 109.75 s and the
    // slowest of 50 draws must lie above 110 s.
    float slowest = 0.0f;
    for (int draw = 0; draw < 50; ++draw)
        slowest = std::max(slowest, simulator.DrawLapTime(0, 100.0f));
    EXPECT_GT(slowest, 110.0f);
}

TEST_F(SimulatorTest, TheDriversFormSpreadsTheLapByAbility)
{
    // One car is enough, since the draw depends on the driver, the car and the reference and not
    // on the rest of the field.
    MakeField(1);
    SessionSimulator simulator;
    simulator.SetSessionKind(kSessionRace1);
    const float x = 100.0f;
    // The lap is x + 0.25 x d c - 0.25 with d from 0.5 to 0.99 and c = b^1.334.
    const auto lap = [x](float d, float b) { return x + 0.25f * x * d * std::pow(b, 1.334f) - 0.25f; };
    // At x = 100 the formula gives 99.75 to about 106.6 s for ability 1 and about 112.1 to 124.5 s
    // for ability 0, so the best driver's worst lap still beats the worst driver's best.
    const struct {
        float ability;
        float lowest;
        float highest;
        bool lowestSeen; // c = 0 comes with every d, so the lowest lap is drawn often
    } cases[] = {
        // b from -0.01 (c = 0) to 0.38.
        {1.0f, lap(0.5f, 0.0f), lap(0.99f, 0.38f), true},
        // b 0.99 or 1.
        {0.0f, lap(0.5f, 0.99f), lap(0.99f, 1.0f), false},
    };
    for (const auto& c : cases) {
        gDynMan.GetSlot(0).GetComputerDriver().script.raceAbility = c.ability;
        float low = 1e9f;
        float high = 0.0f;
        // Both ends of the range need a rare pair of draws, so many laps are drawn to get near
        // them.
        for (int draw = 0; draw < 4000; ++draw) {
            const float drawn = simulator.DrawLapTime(0, x);
            low = std::min(low, drawn);
            high = std::max(high, drawn);
        }
        EXPECT_GE(low, c.lowest - 1e-3f) << c.ability;
        EXPECT_LE(high, c.highest + 1e-3f) << c.ability;
        // With c = 0 the factor d no longer matters, so the lowest lap is hit exactly. For ability
        // 0 it would need the lowest d and the lowest b together, so there the lower bound alone
        // is checked.
        if (c.lowestSeen) {
            EXPECT_FLOAT_EQ(low, c.lowest);
        }
        // Most of the range is used.
        EXPECT_GT(high - low, 0.8f * (c.highest - c.lowest)) << c.ability;
    }
}

TEST_F(SimulatorTest, FiftyKilogramsOfBallastLengthenTheLapByAFractionOfAPercent)
{
    MakeField(1);
    SessionSimulator simulator;
    // The same seed before both draws gives both laps the same random numbers, so their ratio
    // shows the ballast and nothing else.
    SeedRand(5);
    const float plain = simulator.DrawLapTime(0, 90.0f);
    gDynMan.GetSlot(0).GetVehicle().SetHandicapWeight(50.0f);
    SeedRand(5);
    const float ballasted = simulator.DrawLapTime(0, 90.0f);
    // On a lap of 90 s the factor 1.00575 is about half a second.
    EXPECT_NEAR(ballasted / plain, 1.00575f, 1e-5);
}

TEST_F(SimulatorTest, BrokenDriverOrCarValuesNeverGiveANonsenseLap)
{
    MakeField(1);
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // Each case spoils one value and leaves the other two ordinary. The reference of 0.1 s is
    // finite but too short for the formula: even its longest lap, 0.1 + 0.025 - 0.25, is below
    // zero.
    const struct {
        float ability;
        float ballast;
        float reference;
    } cases[] = {{nan, 0.0f, 90.0f}, {0.8f, nan, 90.0f}, {0.8f, inf, 90.0f}, {0.8f, 0.0f, 0.1f},
                 {-inf, 0.0f, 90.0f}, {0.8f, 0.0f, nan}};
    for (const auto& c : cases) {
        gDynMan.GetSlot(0).GetComputerDriver().script.raceAbility = c.ability;
        gDynMan.GetSlot(0).GetVehicle().SetHandicapWeight(c.ballast);
        SessionSimulator simulator;
        simulator.SetSessionKind(kSessionRace1);
        const float lap = simulator.DrawLapTime(0, c.reference);
        // Both conditions are needed: infinity is greater than 0, and a negative lap is finite.
        EXPECT_TRUE(std::isfinite(lap) && lap > 0.0f) << c.ability << " " << c.ballast << " " << c.reference;
    }
}

TEST_F(SimulatorTest, TheIncidentRollFollowsTheCarsStateThenTheDriversRecord)
{
    MakeField(1);
    // The rows follow the order of the checks, and several also hold a condition that a later
    // check would answer differently. The lost wheel comes with damage state 2, for example, and
    // must still give 1. The results are 0 for nothing, 1 for an accident and 2 for a breakdown.
    const struct {
        const char* what;
        int kind;
        bool wheelOff;
        int damageState;
        int failureRate;
        float crash;
        float completed;
        bool incidents;
        bool failures;
        int expected;
    } cases[] = {
        {"outside a race nothing happens", kSessionQualify, true, 2, 1, 100.0f, 0.0f, true, true, 0},
        {"a lost wheel is an accident", kSessionRace1, true, 2, 1, 0.0f, 100.0f, true, true, 1},
        {"a car that broke down", kSessionRace1, false, 2, 1, 0.0f, 100.0f, true, true, 2},
        {"timescaled rolls nothing", kSessionRace1, false, 0, 2, 100.0f, 0.0f, true, true, 0},
        {"a driver who always crashes", kSessionRace2, false, 0, 1, 100.0f, 100.0f, true, true, 1},
        {"incidents off", kSessionRace1, false, 0, 1, 100.0f, 100.0f, false, true, 0},
        {"a car that never finishes", kSessionRace1, false, 0, 1, 0.0f, 0.0f, true, true, 2},
        {"failures off", kSessionRace1, false, 0, 1, 0.0f, 0.0f, true, false, 0},
        {"a safe driver in a sound car", kSessionRace1, false, 0, 1, 0.0f, 100.0f, true, true, 0},
    };
    for (const auto& c : cases) {
        Slot& slot = gDynMan.GetSlot(0);
        // All values are set anew in each case because the cases share one slot; a wheel lost in
        // one row would otherwise make the next rows accidents.
        slot.GetVehicle().GetGraphics().wheels[3].tyre.attached = !c.wheelOff;
        slot.GetVehicle().SetDamageState(c.damageState);
        gPlayerFile.Working(pf::FailureRate).Set(static_cast<MechFailureRate>(c.failureRate));
        slot.GetComputerDriver().script.crash = c.crash;
        slot.GetComputerDriver().script.completedLaps = c.completed;
        SessionSimulator simulator;
        simulator.SetSessionKind(c.kind);
        // The driver's record holds percentages for a whole race. With one target lap the whole
        // chance falls on this roll, so 0 and 100 give a certain result whatever the random
        // number.
        simulator.SetTargetLaps(1);
        simulator.SetIncidentsOn(c.incidents);
        simulator.SetFailures(c.failures, 1.0f);
        EXPECT_EQ(simulator.CheckIncident(0), c.expected) << c.what;
    }
}

TEST_F(SimulatorTest, ABreakdownsCauseComesFromTheUniformNumber)
{
    // The causes are bands of the range from 0 to 1, with one sample from each band tested. They
    // rise with the number until the top band, which gives 0. The method is static, so no field or
    // session is needed.
    const struct {
        float u;
        int cause;
    } cases[] = {{0.29f, 1}, {0.44f, 2}, {0.59f, 3}, {0.74f, 4}, {0.88f, 5},
                 {0.90f, 7}, {0.92f, 8}, {0.95f, 9}, {0.97f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(SessionSimulator::BreakdownCause(c.u), c.cause) << c.u;
}

TEST_F(SimulatorTest, TheFailureRateDecidesTheRandomBreakdownRoll)
{
    MakeField(1);
    const struct {
        int rate;
        int kind;
        bool on;
        float factor;
    } cases[] = {
        {0, kSessionRace1, false, 0.0f}, {1, kSessionRace1, true, 1.0f}, {1, kSessionQualify, true, 1.0f},
        {2, kSessionRace1, false, 0.0f}, {3, kSessionRace1, false, 0.0f},
    };
    for (const auto& c : cases) {
        SetSession(c.kind, 5, 0.0f, 1000.0f);
        gPlayerFile.Working(pf::FailureRate).Set(static_cast<MechFailureRate>(c.rate));
        SessionSimulator simulator;
        simulator.SetSessionKind(c.kind);
        // Begin is what turns the player file's rate into the switch and the factor, so the rate
        // has to be set before it.
        simulator.Begin(0.0f, false);
        EXPECT_EQ(simulator.AreFailuresOn(), c.on) << c.rate;
        EXPECT_FLOAT_EQ(simulator.GetFailureFactor(), c.factor) << c.rate;
        // Recording is suspended by Begin whatever the failure rate, so the simulated laps stay
        // out of the replay.
        EXPECT_TRUE(ReplayManager::IsRecordingSuspended());
    }
}

TEST_F(SimulatorTest, ARacerMovesUpPastEveryoneItNowBeats)
{
    MakeField(4);
    // The field starts with positions in slot order. Laps count before time: slot 0 leads with the
    // latest time because it has a lap more, and slot 3 beats 420 s and 430 s with its 410 s.
    const int32_t laps[] = {6, 5, 5, 5};
    const float times[] = {500.0f, 420.0f, 430.0f, 410.0f};
    for (int i = 0; i < 4; ++i) {
        Status(i).laps = laps[i];
        Status(i).raceTime = times[i];
    }
    SessionSimulator simulator;
    simulator.SetSessionKind(kSessionRace1);
    // Slot 3 (4th, same laps, earliest time) passes 2nd and 3rd; the leader stays.
    simulator.UpdatePosition(3);
    // Indexed by slot. Slot 3 takes 2nd, and the two cars it passed each move down one place, so
    // the positions stay 1 to 4 without a gap.
    const int32_t expected[] = {1, 3, 4, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Status(i).position, expected[i]) << i;
}

TEST_F(SimulatorTest, OutsideRacesTheBestLapOrders)
{
    MakeField(4);
    // A negative best means no lap. Slot 3 therefore passes slot 2 although -1 is the smaller
    // number, then passes 91 s, and stops at slot 0.
    const float best[] = {0.0f, 91.0f, -1.0f, 90.0f};
    for (int i = 0; i < 4; ++i)
        Status(i).bestLap = best[i];
    SessionSimulator simulator;
    simulator.SetSessionKind(kSessionQualify);
    // A best of exactly 0 is not beaten; 91 s is; slot 3 goes second.
    simulator.UpdatePosition(3);
    EXPECT_EQ(Status(0).position, 1);
    EXPECT_EQ(Status(3).position, 2);
    EXPECT_EQ(Status(1).position, 3);
    EXPECT_EQ(Status(2).position, 4);
    // 89 s beats 90 s but not the best of 0.
    Status(2).bestLap = 89.0f;
    // Slot 2 starts from 4th and passes 91 s and 90 s. The others keep their order among
    // themselves and move down one place.
    simulator.UpdatePosition(2);
    EXPECT_EQ(Status(2).position, 2);
    EXPECT_EQ(Status(3).position, 3);
    EXPECT_EQ(Status(1).position, 4);
}

TEST_F(SimulatorTest, RetiredAndDisqualifiedCarsAreNeverSimulatedOrFinishedAgain)
{
    MakeField(3);
    // The end time is far beyond five laps, so the lap count ends this race.
    SetSession(kSessionRace1, 5, 0.0f, 100000.0f);
    // Lap counts of 2 and 3 are below the target, so a car taken for a running one would show by
    // gaining laps.
    Status(1).finishStatus = RaceStatus::kRetired;
    Status(1).laps = 2;
    Status(2).finishStatus = RaceStatus::kDisqualified;
    Status(2).laps = 3;
    SessionSimulator simulator;
    RunToEnd(simulator);
    EXPECT_EQ(Status(0).finishStatus, RaceStatus::kFinished);
    EXPECT_EQ(Status(0).laps, 5);
    EXPECT_EQ(Status(1).finishStatus, RaceStatus::kRetired);
    EXPECT_EQ(Status(1).laps, 2);
    EXPECT_EQ(Status(2).finishStatus, RaceStatus::kDisqualified);
    EXPECT_EQ(Status(2).laps, 3);
    // The best lap is still negative, so no lap was drawn for the retired car at all.
    EXPECT_LT(Status(1).bestLap, 0.0f);
}

TEST_F(SimulatorTest, OnceOneCarHasFinishedTheOthersFinishAtTheEndOfTheirLap)
{
    MakeField(4);
    SetSession(kSessionRace1, 10, 0.0f, 100000.0f);
    // With one car at the full 10 laps and finished, the flag is out for the others. Slot 3 has 8
    // laps and would need two more to reach the distance.
    const int32_t laps[] = {10, 9, 9, 8};
    for (int i = 0; i < 4; ++i)
        Status(i).laps = laps[i];
    Status(0).finishStatus = RaceStatus::kFinished;
    SessionSimulator simulator;
    bool done = false;
    // A single step is enough: the laps in progress end in it, each car is finished at the line,
    // and with nobody left running the step returns false.
    EXPECT_FALSE(simulator.Step(&done, 100000.0f));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Status(i).finishStatus, RaceStatus::kFinished) << i;
    EXPECT_EQ(Status(0).laps, 10);
    EXPECT_EQ(Status(1).laps, 10);
    EXPECT_EQ(Status(2).laps, 10);
    // One lap added and not two: the car finishes a lap down.
    EXPECT_EQ(Status(3).laps, 9);
    EXPECT_EQ(gGame.GetRacePhase(), kPhaseCheckered);
}

TEST_F(SimulatorTest, OutsideRacesACarWhoseRunIsOverStaysWhereItIs)
{
    MakeField(2);
    // There is no lap limit here, so the length of a run comes from the first stint of the car's
    // pit plan.
    SetSession(kSessionPractice1, Steward::kNoLapLimit, 0.0f, 3600.0f);
    // The plan asks for 3 laps and the car has done 3, so its run is over before the simulation
    // begins.
    gDynMan.GetSlot(0).GetComputerDriver().pitPlan.stints[0].pitLap = 3;
    Status(0).laps = 3;
    Status(0).bestLap = 95.0f;
    gDynMan.GetSlot(1).GetComputerDriver().pitPlan.stints[0].pitLap = 5;
    SessionSimulator simulator;
    RunToEnd(simulator);
    EXPECT_EQ(Status(0).laps, 3);
    EXPECT_FLOAT_EQ(Status(0).bestLap, 95.0f);
    // The other car ran its run of 5 laps and then stopped too.
    EXPECT_EQ(Status(1).laps, 5);
    EXPECT_GT(Status(1).bestLap, 0.0f);
}

TEST_F(SimulatorTest, AnAccidentRetiresTheCarThroughARetirementNotice)
{
    MakeField(2);
    SetSession(kSessionRace1, 20, 0.0f, 100000.0f);
    // A missing wheel makes the incident check return an accident in a race without any roll, so
    // the retirement is certain.
    gDynMan.GetSlot(1).GetVehicle().GetGraphics().wheels[0].tyre.attached = false;
    // A clock that does not start at 0 makes the notice's time tell whether it is session time or
    // time since the simulation began.
    gVidMan.ResetClock(250.0);
    SessionSimulator simulator;
    bool done = false;
    // The lap in progress ends in the first step; the next lap ends in a later one.
    int steps = 0;
    // The loop stops at the step that retires the car, because the clock check below needs the
    // clock as that step left it. The limit of 20 keeps a car that never retires from looping for
    // ever.
    while (Status(1).finishStatus == RaceStatus::kRunning && steps < 20) {
        ASSERT_TRUE(simulator.Step(&done, 100000.0f));
        ++steps;
    }
    EXPECT_EQ(Status(1).finishStatus, RaceStatus::kRetired);
    EXPECT_EQ(Status(1).retirementReason, SessionSimulator::kCauseAccident);
    NetMessage notice;
    bool found = false;
    while (OutgoingMessages().NextCopy(notice)) {
        // The queue may hold other messages, so the notice is picked out by family, type and slot.
        if (notice.GetFamily() == kFamilyRaceControl && notice.GetType() == kNoticeRetire && notice.GetSlot() == 1) {
            found = true;
            EXPECT_EQ(notice.Payload()[0], SessionSimulator::kCauseAccident);
            // The notice carries a time one step length before the clock's reading after the step.
            EXPECT_FLOAT_EQ(notice.GetTime(), static_cast<float>(gVidMan.GetSessionClock()) - simulator.GetStepLength());
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(Status(0).finishStatus, RaceStatus::kRunning);
}

TEST_F(SimulatorTest, ALapInProgressEndsAfterThePartOfTheTrackLeft)
{
    MakeField(2);
    SetSession(kSessionRace1, 10, 0.0f, 100000.0f);
    AIDatabase::SetLapLength(1000.0f);
    // Slot 0 is three quarters into a timed lap; slot 1 on an out lap counts from the line.
    Status(0).lapValidity = 2;
    Status(0).lapDistance = 750.0f;
    Status(1).lapValidity = 1;
    Status(1).lapDistance = 750.0f;
    SessionSimulator simulator;
    // Begin is called directly here, so the kind and the target laps have to be given by hand
    // first; runs driven through Step take them from the session.
    simulator.SetSessionKind(kSessionRace1);
    simulator.SetTargetLaps(10);
    simulator.Begin(0.0f, false);
    // 250 of 1000 m are left, so a quarter of the drawn lap remains. If both cars drew 120 s, slot
    // 0 would cross the line at 30 s and slot 1 at 120 s.
    const float left0 = simulator.GetLapTime(0) * 0.25f;
    const float left1 = simulator.GetLapTime(1);
    EXPECT_NEAR(Status(0).raceTime, left0, 1e-3);
    EXPECT_NEAR(Status(1).raceTime, left1, 1e-3);
    // The clock starts when the last car has ended its lap in progress. In the example that is 120
    // s, and slot 0 is by then 90 s into its next lap.
    EXPECT_NEAR(simulator.GetClock(), std::max(left0, left1), 1e-3);
    EXPECT_NEAR(simulator.GetTimeIntoLap(0), std::max(left0, left1) - left0, 1e-3);
    EXPECT_EQ(Status(0).laps, 1);

    // Without a track length the whole drawn lap is left.
    AIDatabase::SetLapLength(0.0f);
    // A new field, so that race times count from zero again and can be compared with one drawn
    // lap.
    MakeField(2);
    Status(0).lapValidity = 2;
    Status(0).lapDistance = 750.0f;
    SessionSimulator again;
    again.SetSessionKind(kSessionRace1);
    again.SetTargetLaps(10);
    again.Begin(0.0f, false);
    EXPECT_NEAR(Status(0).raceTime, again.GetLapTime(0), 1e-3);
    EXPECT_TRUE(std::isfinite(again.GetClock()));
}

TEST_F(SimulatorTest, TheTimescaledRateRetiresACarOnItsPlannedFailureLapOnly)
{
    // A sound field (no crashes, every lap completed), so that only a plan retires a car.
    const struct {
        const char* what;
        int rate;
        int32_t plannedEvent;
        int32_t laps;
        int32_t status;
    } cases[] = {
        {"an engine failure planned after 4 laps", 2, Driver::kRaceEventEngine, 4, RaceStatus::kRetired},
        {"a suspension failure planned after 4 laps", 2, Driver::kRaceEventSuspension, 4, RaceStatus::kRetired},
        {"a stall is no failure", 2, Driver::kRaceEventStall, 10, RaceStatus::kFinished},
        {"the normal rate rolls instead of following the plan", 1, Driver::kRaceEventEngine, 10,
         RaceStatus::kFinished},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeField(3);
        // The pair is the lap and then the event: four laps done, then the planned event. The
        // other two cars have no such entry and serve as the control.
        gDynMan.GetSlot(1).GetComputerDriver().raceEvents[0] = {4, c.plannedEvent};
        gPlayerFile.Working(pf::FailureRate).Set(static_cast<MechFailureRate>(c.rate));
        SetSession(kSessionRace1, 10, 0.0f, 100000.0f);
        gVidMan.ResetClock(0.0);
        SessionSimulator simulator;
        RunToEnd(simulator);
        EXPECT_EQ(Status(1).finishStatus, c.status);
        EXPECT_EQ(Status(1).laps, c.laps);
        if (c.status == RaceStatus::kRetired) {
            EXPECT_NE(Status(1).retirementReason, SessionSimulator::kCauseAccident);
            // Third of three: the cars that raced on have more laps and have moved ahead.
            EXPECT_EQ(Status(1).position, 3);
        }
        for (int other : {0, 2}) {
            EXPECT_EQ(Status(other).finishStatus, RaceStatus::kFinished) << other;
            EXPECT_EQ(Status(other).laps, 10) << other;
        }
    }
}

// A timed race (no lap limit) in one of the phases before its green light, where the
// steward's phase end belongs to the start procedure. Every car has driven laps of about
// 100 s, from which the simulated laps are drawn.
void SetTimedRaceBeforeGreen(int32_t phase, float phaseStart, float phaseEnd, float raceTime)
{
    gGame.SetSessionType(kSessionRace1);
    gPlayerFile[pf::RaceSession].Set(kSessionRace1);
    StewardSaveRecord record;
    // Without a lap limit the race time is all that gives this race a length.
    record.raceLaps = Steward::kNoLapLimit;
    record.phaseStart = phaseStart;
    record.phaseEnd = phaseEnd;
    record.raceTime = raceTime;
    ASSERT_TRUE(Steward::RestoreState(record));
    gGame.SetRacePhase(phase);
}

TEST_F(SimulatorTest, ATimedRaceSimulatedBeforeTheGreenLightRunsForItsScheduledLength)
{
    constexpr float kRaceTime = 1800.0f;
    const struct {
        const char* what;
        int32_t phase;
        float phaseStart;
        // Neither case holds a usable length in the phase itself. In the first, start and end are
        // both 5 s, so a run timed by the phase would last 0 s instead of 1800 s.
        float phaseEnd;
    } cases[] = {
        {"a formation lap to come", kPhaseBefore, 5.0f, 5.0f},
        {"a standing start counting down", kPhaseCountdown, Steward::kNone, Steward::kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeField(3);
        for (int i = 0; i < 3; ++i)
            Status(i).bestLap = 100.0f + static_cast<float>(i);
        gVidMan.ResetClock(0.0);
        SetTimedRaceBeforeGreen(c.phase, c.phaseStart, c.phaseEnd, kRaceTime);
        SessionSimulator simulator;
        const int steps = RunToEnd(simulator);
        EXPECT_FLOAT_EQ(simulator.GetEndTime(), kRaceTime);
        // The allowance of three steps covers the start and the laps still being finished when the
        // time is up.
        EXPECT_LE(steps, static_cast<int>(kRaceTime / simulator.GetStepLength()) + 3);
        // Every car runs until the length is up and finishes the lap it is on.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Status(i).finishStatus, RaceStatus::kFinished) << i;
            EXPECT_GE(Status(i).raceTime, kRaceTime) << i;
            // A lap begun just before the 1800 s still has to be completed, so a race time may
            // pass the end by a lap; 250 s leaves ample room for laps of about 100 s.
            EXPECT_LE(Status(i).raceTime, kRaceTime + 250.0f) << i;
        }
    }
}

TEST_F(SimulatorTest, ASessionWithNeitherLapsNorLengthIsRefused)
{
    // Tracing has to be on before the steps, as the reason for the refusal is read back from the
    // trace at the end.
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    const struct {
        const char* what;
        int32_t kind;
        int32_t phase;
        float phaseEnd;
        float raceTime;
    } cases[] = {
        {"a timed race of no length before its start", kSessionRace1, kPhaseBefore, 5.0f, 0.0f},
        {"a practice without end", kSessionPractice1, kPhaseBefore, Steward::kNone, 7200.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeField(2);
        gVidMan.ResetClock(0.0);
        if (c.kind == kSessionRace1)
            SetTimedRaceBeforeGreen(c.phase, 5.0f, c.phaseEnd, c.raceTime);
        else
            SetSession(c.kind, Steward::kNoLapLimit, 0.0f, c.phaseEnd);
        SessionSimulator simulator;
        bool done = false;
        // A refusal returns false just like a finished run. The checks that follow tell them
        // apart: the simulator has not begun, no lap was added, the car is still running and the
        // flag is not out.
        EXPECT_FALSE(simulator.Step(&done, Steward::GetPhaseEnd() - Steward::GetPhaseStart()));
        EXPECT_FALSE(simulator.HasBegun());
        EXPECT_EQ(Status(0).laps, 0);
        EXPECT_EQ(Status(0).finishStatus, RaceStatus::kRunning);
        EXPECT_NE(gGame.GetRacePhase(), kPhaseCheckered);
    }
    EXPECT_NE(ReadTrace().find("neither a lap count nor a length"), std::string::npos) << ReadTrace();
}

// One whole race of 30 cars; every result of it.
struct RaceResult {
    int32_t laps;
    int32_t position;
    int32_t status;
    int32_t reason;
    float raceTime;
    float bestLap;
    // Compares all six members, floats exactly, so two races count as equal when not even a
    // rounding step differs.
    bool operator==(const RaceResult&) const = default;
};

// Adds to the fixture a complete race that starts from its own seeds and its own field, so that it
// can be run twice in one test and compared. Drivers differ in ability and record, and cars stand
// away from their garages to make a return visible.
class WholeRaceTest : public SimulatorTest {
protected:
    static constexpr int kCars = 30;

    // Spots are 10 m apart, from x = 5 for slot 0 to x = 295 for slot 29, so x alone identifies
    // the slot and none is near the 1000 m where the cars are placed.
    static Vec3 GarageSpot(int slot) { return Vec3(10.0f * static_cast<float>(slot) + 5.0f, 0.0f, 7.0f); }

    std::vector<RaceResult> RunRace(int* steps)
    {
        // Seeding again here, and not relying on the fixture's set-up, makes a second call start
        // from the same numbers as the first.
        gRandomSource.InitFromSeed(1234);
        SeedRand(99);
        MakeField(kCars);
        for (int i = 0; i < kCars; ++i) {
            Driver& driver = gDynMan.GetSlot(i).GetComputerDriver();
            // Abilities run from 0.5 to 0.785 and repeat after 20 cars, so slots 0 and 20 are
            // equally able and their order is left to the draw.
            driver.script.raceAbility = 0.5f + 0.015f * static_cast<float>(i % 20);
            // A 5% chance of crashing, and with 90% of laps completed a 10% chance of breaking
            // down, both over the whole race.
            driver.script.crash = 5.0f;
            driver.script.completedLaps = 90.0f;
            gDynMan.GetSlot(i).GetVehicle().PlaceAt(Vec3(1000.0f, 0.0f, 1000.0f), Vec3(0.0f, 0.0f, 0.0f));
            Steward::SetSlotGarageSpot(i, GarageSpot(i), Vec3(0.0f, 0.0f, 0.0f));
        }
        gPlayerFile.Working(pf::FailureRate).Set(static_cast<MechFailureRate>(1));
        SetSession(kSessionRace1, 20, 0.0f, 100000.0f);
        gVidMan.ResetClock(0.0);
        SessionSimulator simulator;
        *steps = RunToEnd(simulator);
        std::vector<RaceResult> results;
        for (int i = 0; i < kCars; ++i) {
            const RaceStatus& s = Status(i);
            results.push_back({s.laps, s.position, s.finishStatus, s.retirementReason, s.raceTime, s.bestLap});
        }
        return results;
    }
};

TEST_F(WholeRaceTest, ATwentyLapRaceOfThirtyCarsEndsWithAFullOrderedField)
{
    int steps = 0;
    const std::vector<RaceResult> results = RunRace(&steps);
    EXPECT_LT(steps, 10000);

    std::vector<int32_t> positions;
    int retired = 0;
    for (int i = 0; i < kCars; ++i) {
        const RaceResult& r = results[i];
        positions.push_back(r.position);
        // A retired car keeps its place in the position check but is left out of the time checks,
        // since it may have stopped before completing a lap.
        if (r.status == RaceStatus::kRetired) {
            ++retired;
            continue;
        }
        EXPECT_EQ(r.status, RaceStatus::kFinished) << i;
        EXPECT_TRUE(std::isfinite(r.raceTime) && r.raceTime > 0.0f) << i;
        EXPECT_TRUE(std::isfinite(r.bestLap) && r.bestLap > 0.0f) << i;
    }
    // Sorted, the positions must be exactly 1 to 30, which rules out both duplicates and gaps,
    // retired cars included.
    std::sort(positions.begin(), positions.end());
    for (int p = 0; p < kCars; ++p)
        EXPECT_EQ(positions[p], p + 1);
    // Some cars retire with 5% crashes and 10% failures over a race; most do not.
    EXPECT_GT(retired, 0);
    // A car gets through with a chance of about 0.95 x 0.90 = 0.855, so four or five retirements
    // out of 30 are to be expected.
    EXPECT_LT(retired, kCars / 2);

    // The winner did all 20 laps; the finishers stand in order of laps, then race time.
    std::vector<RaceResult> finishers;
    for (const RaceResult& r : results)
        if (r.status == RaceStatus::kFinished)
            finishers.push_back(r);
    std::sort(finishers.begin(), finishers.end(),
              [](const RaceResult& a, const RaceResult& b) { return a.position < b.position; });
    // Must stop the test here, because front() on an empty vector is undefined.
    ASSERT_FALSE(finishers.empty());
    EXPECT_EQ(finishers.front().laps, 20);
    // Comparing neighbours is enough, as the order by laps and then time carries over from one
    // pair to the next.
    for (size_t k = 1; k < finishers.size(); ++k) {
        const RaceResult& a = finishers[k - 1];
        const RaceResult& b = finishers[k];
        EXPECT_TRUE(a.laps > b.laps || (a.laps == b.laps && a.raceTime <= b.raceTime)) << k;
    }

    EXPECT_TRUE(Steward::HasPassedHalfTime());
    // Retirements send notices during the run, yet both queues are empty once it has ended, so
    // nothing simulated is left to be handled afterwards.
    EXPECT_EQ(IncomingMessages().GetCount(), 0);
    EXPECT_EQ(OutgoingMessages().GetCount(), 0);
    EXPECT_EQ(gGame.GetRacePhase(), kPhaseCheckered);
    // Every finisher was put back in its garage, its result kept; the quarters were
    // recorded.
    for (int i = 0; i < kCars; ++i) {
        if (results[i].status != RaceStatus::kFinished)
            continue;
        const Vec3& place = gDynMan.GetSlot(i).GetVehicle().GetPosition();
        EXPECT_FLOAT_EQ(place.x, GarageSpot(i).x) << i;
        EXPECT_EQ(Status(i).laps, results[i].laps) << i;
        // The fourth quarter ends with the race, so its entry equals the final position.
        EXPECT_EQ(Status(i).quarterPositions[3], results[i].position) << i;
    }
}

TEST_F(WholeRaceTest, TheSameSeedsGiveTheSameRace)
{
    int steps = 0;
    // Both races run in one process, so the second also shows that nothing left behind by the
    // first affects the result.
    const std::vector<RaceResult> first = RunRace(&steps);
    const std::vector<RaceResult> second = RunRace(&steps);
    EXPECT_EQ(first, second);
}

TEST_F(WholeRaceTest, TheLocalPlayersCarIsNotPutBack)
{
    MakeField(3);
    SetSession(kSessionRace1, 3, 0.0f, 100000.0f);
    Slot& player = gDynMan.GetSlot(0);
    // The controller has to be set before the detection below, which looks for the local player's
    // car among the slots.
    player.GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.DetectLocalPlayer();
    gDynMan.SetPlayerVehicle(0);
    for (int i = 0; i < 3; ++i) {
        gDynMan.GetSlot(i).GetVehicle().PlaceAt(Vec3(1000.0f, 0.0f, 1000.0f), Vec3(0.0f, 0.0f, 0.0f));
        Steward::SetSlotGarageSpot(i, GarageSpot(i), Vec3(0.0f, 0.0f, 0.0f));
    }
    SessionSimulator simulator;
    RunToEnd(simulator);
    // Compared exactly, because a car that is not moved keeps the very number it was placed with.
    EXPECT_EQ(player.GetVehicle().GetPosition().x, 1000.0f);
    // The control: slot 1 did go back to x = 15, so the player's car stayed although cars were
    // being returned in this run.
    EXPECT_FLOAT_EQ(gDynMan.GetSlot(1).GetVehicle().GetPosition().x, GarageSpot(1).x);
    // The player's car was simulated with the others.
    EXPECT_EQ(player.GetRaceStatus().finishStatus, RaceStatus::kFinished);
    EXPECT_EQ(player.GetRaceStatus().laps, 3);
}

} // namespace
