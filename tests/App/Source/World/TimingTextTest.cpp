// The standings grid's lap-time and gap texts of each vehicle-list row, and their styles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/waypoint.h"
#include "support/ProgramState.h"
#include "support/SyntheticTrack.h"

using namespace tarn;

namespace {

// The clock is pinned to this many seconds, so texts that depend on it can be foretold. The
// running hill climb case starts its lap at 100.0 and expects 112.5 - 100.0 = 12.5, so changing
// this value changes that text.
constexpr float kNow = 112.5f;
constexpr float kReferenceSpeed = 5.0f;
constexpr int kLeaderRow = 0;
constexpr int kCarRow = 1;
// The longest text expected below, "1:06:40.250", takes 11 characters and a terminator.
constexpr size_t kGridText = 16;

// Rows here index the rebuilt vehicle list, not the slots. The cars live in global managers, so
// state set through Leader() and Car() is what FormatTimingText reads.
class TimingTextTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        Prepare();
    }

    // Three computer cars, the first the leader and the second the car whose texts are
    // read, in a race.
    static void Prepare()
    {
        gVidMan.ResetClock(kNow);
        // Controllers are set before the list is rebuilt, because the count that the rebuild
        // returns becomes the active count.
        for (int i = 0; i < 3; ++i)
            gDynMan.GetSlot(i).GetVehicle().SetController(kControllerComputer, false);
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        gGame.SetSessionType(kSessionRace1);
        Leader().position = 1;
        Car().position = 2;
    }

    // The list entry is dereferenced unchecked, so Prepare must have built the list before
    // Leader() or Car() is used.
    static RaceStatus& Status(int row) { return gDynMan.GetListEntry(row)->GetRaceStatus(); }
    static RaceStatus& Leader() { return Status(kLeaderRow); }
    static RaceStatus& Car() { return Status(kCarRow); }

    // The text of a row into a grid cell filled with 'x' first, and the style.
    static std::string Text(int row, int column, bool bestLapColumns, int* style = nullptr)
    {
        char out[kGridText];
        // With the fill, a cell that was never written reads back as sixteen 'x', which is how the
        // out-of-range test sees that nothing was touched.
        std::memset(out, 'x', sizeof out);
        const int s = gDynMan.FormatTimingText(row, out, sizeof out, column, bestLapColumns);
        if (style)
            *style = s;
        // The read is bounded because an untouched cell holds no terminator.
        return std::string(out, strnlen(out, sizeof out));
    }

    // The test track with its waypoints timed at the reference speed, so that a car's
    // lap-time progress is where it stands.
    void LoadTimedTrack()
    {
        track_ = synthetic_track::Build(options_);
        ASSERT_TRUE(synthetic_track::LoadIntoDatabase(track_));
        // Dividing each distance by one speed makes time proportional to position: a waypoint at
        // distance 150 gets 30 s. The reference lap time uses the same speed, so that the waypoint
        // times and the lap agree.
        for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i)
            if (Waypoint* w = AIDatabase::GetWaypoint(i))
                w->cumulativeTime = w->lapDistance / kReferenceSpeed;
        AIDatabase::SetReferenceLapTime(AIDatabase::GetLapLength() / kReferenceSpeed);
    }

    // Turns seconds back into distance with the speed used in LoadTimedTrack, so 30 s puts the car
    // 150 along the centre line, facing along it. It also sets the lap section to 1, so a test
    // that wants another section must set it afterwards.
    void PlaceAtReferenceTime(int row, float seconds)
    {
        Slot& slot = *gDynMan.GetListEntry(row);
        const synthetic_track::LinePoint at = synthetic_track::CentreLineAt(options_, seconds * kReferenceSpeed);
        slot.GetVehicle().SetPose(at.position, Vec3(0.0f, synthetic_track::detail::Heading(at.direction), 0.0f));
        slot.GetRaceStatus().lapSection = 1;
    }

    // Both the track and the car placement are computed from these options; they must stay the
    // same between the two or the cars would not stand on the loaded line.
    synthetic_track::Options options_;
    synthetic_track::Track track_;
};

TEST_F(TimingTextTest, RowsOutsideTheListLeaveTheTextAlone)
{
    // The active count is the first row past the end of the list.
    for (const int row : {-1, gDynMan.GetActiveCount(), 104, 1000}) {
        // Starting from -1 shows that the 0 comes from the call. Rows in the list give 1, 2 or 3
        // in the tests below.
        int style = -1;
        EXPECT_EQ(Text(row, 0, false, &style), std::string(kGridText, 'x').substr(0, kGridText)) << row;
        EXPECT_EQ(style, 0) << row;
    }
}

TEST_F(TimingTextTest, EachSituationPrintsItsTextAndStyle)
{
    struct Case {
        const char* name;
        int32_t session;
        int32_t phase;
        bool hillClimb;
        bool bestLapColumns;
        int column;
        // Run after the reset and Prepare, so Car() and Leader() resolve to the rebuilt list and
        // not to an earlier case's cars.
        std::function<void()> set;
        const char* text;
        int style;
    };
    const Case cases[] = {
        {"personal best", kSessionPractice1, kPhaseBefore, false, true, 0, [] { Car().bestLap = 83.456f; },
         "1:23.456", 1},
        {"no personal best", kSessionPractice1, kPhaseBefore, false, true, 0, [] {}, "--:--.---", 1},
        {"a split's best", kSessionQualify, kPhaseBefore, false, false, 2, [] { Car().bestSplit2 = 61.5f; },
         "1:01.500", 1},
        {"finished leader", kSessionRace1, kPhaseCheckered, false, false, 0,
         [] {
             // The positions are swapped because the row under test is the second one: rank comes
             // from position, not from the row. 4000.25 s is 3600 + 6 * 60 + 40.25, hence
             // "1:06:40.250".
             Car().position = 1;
             Leader().position = 2;
             Car().laps = 20;
             Car().finishStatus = RaceStatus::kFinished;
             Car().raceTime = 4000.25f;
         },
         "1:06:40.250", 1},
        {"finished one lap down", kSessionRace1, kPhaseCheckered, false, false, 0,
         [] {
             // 20 - 19 is one lap, which takes the singular; the next case, 20 - 18, takes the
             // plural.
             Leader().laps = 20;
             Car().laps = 19;
             Car().finishStatus = RaceStatus::kFinished;
         },
         "+1 Lap", 1},
        {"finished two laps down", kSessionRace2, kPhaseCheckered, false, false, 0,
         [] {
             Leader().laps = 20;
             Car().laps = 18;
             Car().finishStatus = RaceStatus::kFinished;
         },
         "+2 Laps", 1},
        {"finished on the leader's lap", kSessionEventResults, kPhaseCheckered, false, false, 0,
         [] {
             // With equal laps the gap is in time: 3737.845 - 3725.5 = 12.345.
             Leader().laps = Car().laps = 20;
             Leader().raceTime = 3725.5f;
             Car().raceTime = 3737.845f;
             Car().finishStatus = RaceStatus::kFinished;
         },
         "+0:12.345", 1},
        {"unfinished after the flag", kSessionRace1, kPhaseCheckered, false, false, 0, [] { Car().laps = 19; },
         "--:--.---", 1},
        {"before the start", kSessionRace1, kPhaseCountdown, false, false, 0, [] {}, "--:--.---", 1},
        {"disqualified", kSessionRace1, kPhaseGreen, false, false, 0,
         [] { Car().finishStatus = RaceStatus::kDisqualified; }, "DQ", 3},
        {"retired, engine", kSessionRace1, kPhaseGreen, false, false, 0,
         [] {
             Car().finishStatus = RaceStatus::kRetired;
             Car().retirementReason = 1;
         },
         "Engine", 3},
        {"retired, clutch", kSessionRace2, kPhaseGreen, false, false, 0,
         [] {
             Car().finishStatus = RaceStatus::kRetired;
             Car().retirementReason = 7;
         },
         "Clutch", 3},
        {"retired, unknown reason", kSessionRace1, kPhaseGreen, false, false, 0,
         [] {
             // Reason 12 has no text of its own and falls back to "DNF".
             Car().finishStatus = RaceStatus::kRetired;
             Car().retirementReason = 12;
         },
         "DNF", 3},
        {"retired, results session keeps the text", kSessionEventResults, kPhaseCheckered, false, false, 0,
         [] {
             // The same reason as the "Engine" case, but in a results session after the flag it
             // gives dashes and style 1.
             Car().finishStatus = RaceStatus::kRetired;
             Car().retirementReason = 1;
         },
         "--:--.---", 1},
        {"in the pit lane", kSessionPractice1, kPhaseBefore, false, true, 0,
         [] {
             // The pit lane changes the style to 2 and leaves the text as the best lap.
             Car().bestLap = 83.456f;
             gDynMan.GetListEntry(kCarRow)->GetVehicle().SetInPitLane(true);
         },
         "1:23.456", 2},
        {"hill climb, running clock", kSessionRace1, kPhaseGreen, true, false, 0,
         [] {
             // The restart comes first, so that it cannot clear the fields set after it. The text
             // is the clock minus the lap start, 112.5 - 100.0.
             Car().RestartSession();
             Car().laps = 0;
             Car().lapSection = 2;
             Car().lapValidity = 2;
             Car().SetLapStartTime(1, 100.0f);
         },
         "0:12.500", 2},
        {"hill climb, not the column being timed", kSessionRace1, kPhaseGreen, true, false, 1,
         [] {
             Car().RestartSession();
             Car().lapSection = 2;
             Car().lapValidity = 2;
             Car().SetLapStartTime(1, 100.0f);
         },
         "--:--.---", 2},
        {"hill climb, best run's column", kSessionPractice1, kPhaseBefore, true, true, 1,
         [] {
             // The two values differ on purpose: "0:40.250" shows that a hill climb column reads
             // bestLapTimes[1], not bestSplit1.
             Car().bestLapTimes[1] = 40.25f;
             Car().bestSplit1 = 39.0f;
         },
         "0:40.250", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Finish status, pit lane and best times would otherwise carry over from case to case. The
        // reset also undoes the fixture's setup, so Prepare runs again, and the case's session is
        // set after it because Prepare sets its own.
        testing_support::ResetProgramState();
        Prepare();
        gGame.SetSessionType(c.session);
        gGame.SetRacePhase(c.phase);
        HillClimbStart::SetEnabled(c.hillClimb);
        c.set();
        int style = -1;
        EXPECT_EQ(Text(kCarRow, c.column, c.bestLapColumns, &style), c.text);
        EXPECT_EQ(style, c.style);
    }
}

TEST_F(TimingTextTest, TheLiveGapIsInTenthsOfTheEstimatedLapTime)
{
    LoadTimedTrack();
    gGame.SetRacePhase(kPhaseGreen);
    // Car positions written as lap - 10 stay ten seconds short of the line whatever the length of
    // the track.
    const float lap = AIDatabase::GetReferenceLapTime();
    struct Case {
        const char* name;
        int32_t leaderLaps, carLaps;
        float leaderAt, carAt;
        const char* text;
        // Whether the leader is on a lap begun at the line (the car is not), and the lap
        // section each is in.
        bool leaderBegun = false;
        int32_t leaderSection = 1, carSection = 1;
    };
    // Gaps follow from laps and lap progress. Same lap: 30 - 17.96 = 12.04, shown as 12.000.
    // Leader at 5 s and car 10 s before the line: 5 + 10 = 15. Three laps down but further round
    // the lap leaves two whole laps. A car ahead of the leader shows zero, not a negative gap. At
    // the start both have 0 laps, yet 1 + 2 = 3 s separate them.
    const Case cases[] = {
        {"same lap", 3, 3, 30.0f, 17.96f, "+0:12.000"},
        {"one lap down but past the leader", 4, 3, 5.0f, lap - 10.0f, "+0:15.000"},
        {"one lap down", 4, 3, 30.0f, 10.0f, "+1 Lap"},
        {"three laps down, past the leader", 6, 3, 5.0f, 30.0f, "+2 Laps"},
        {"ahead of the leader on the lap", 3, 3, 10.0f, 30.0f, "+0:00.000"},
        {"a lap ahead of the leader", 3, 4, 30.0f, 10.0f, "+0:00.000"},
        // Just after the start: the leader has crossed the line, the car not yet.
        {"the start", 0, 0, 1.0f, lap - 2.0f, "+0:03.000", true, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is reset between these cases, so each pass writes all the fields that they vary.
        Leader().laps = c.leaderLaps;
        Car().laps = c.carLaps;
        PlaceAtReferenceTime(kLeaderRow, c.leaderAt);
        PlaceAtReferenceTime(kCarRow, c.carAt);
        // Set after placing the cars, which puts both in section 1.
        Leader().lapSection = c.leaderSection;
        Car().lapSection = c.carSection;
        Leader().lapValidity = c.leaderBegun ? 2 : 0;
        Car().lapValidity = 0;
        EXPECT_EQ(Text(kCarRow, 0, false), c.text);
    }
}

// Race data comes from other players: whatever the numbers, a text stays inside its cell.
TEST_F(TimingTextTest, ExtremeTimesStayInsideTheBuffer)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float t : {1e12f, -1e12f, nan, inf, -inf, 3.4e38f}) {
        SCOPED_TRACE(t);
        // The best-lap columns read bestLap and the others the race time, so both get the extreme
        // value.
        Car().bestLap = t;
        Car().finishStatus = RaceStatus::kFinished;
        Car().laps = 5;
        Car().raceTime = t;
        // The opposite sign makes the difference of the two times 2t, which for 3.4e38 no longer
        // fits a float.
        Leader().raceTime = -t;
        for (const int32_t position : {1, 2}) {
            Car().position = position;
            for (const bool best : {false, true}) {
                // Eight guard bytes follow the 16 that the call is told about; a write past the
                // cell would change a '#'.
                char cell[kGridText + 8];
                std::memset(cell, '#', sizeof cell);
                gDynMan.FormatTimingText(kCarRow, cell, kGridText, 0, best);
                // A length below the cell size proves that the terminator lies inside it.
                EXPECT_LT(strnlen(cell, kGridText), kGridText);
                for (size_t i = kGridText; i < sizeof cell; ++i)
                    EXPECT_EQ(cell[i], '#') << i;
                // Dashes are required where the car's own time is printed. As second in the race
                // columns, the row is checked for its bounds alone.
                if (!std::isfinite(t) && (best || position == 1)) {
                    EXPECT_STREQ(cell, "--:--.---");
                }
            }
        }
    }
    // A cell of no size is not touched at all.
    char cell = '#';
    // The row is valid, so the style is still returned when there is no room for text, even with a
    // null buffer.
    EXPECT_EQ(gDynMan.FormatTimingText(kCarRow, &cell, 0, 0, false), 1);
    EXPECT_EQ(cell, '#');
    EXPECT_EQ(gDynMan.FormatTimingText(kCarRow, nullptr, 0, 0, false), 1);
}

} // namespace
