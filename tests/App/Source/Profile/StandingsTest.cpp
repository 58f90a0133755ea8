// Scoring a season: points of a place, recording each driver's race, the standings, the
// ballast and stepping through events to the end of the season.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "../../../support/ProgramState.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/MathUtil.h"

namespace {

using namespace tarn;
namespace fs = std::filesystem;

// Scores seasons built by hand. Node tables go into the game database, race outcomes go into a
// SlotResults, and the tests read the numbers back from the Season and its entries. A driver's
// entry names its slot in tempGridPosition, and recording a race follows that index into the
// results, turns the place into points and adds them to the season. Standings, event places,
// ballast and the step to the next session build on those recorded values. The raceOver flag ties
// the steps together: recording sets it, a second recording is refused while it stands, and moving
// on clears it. The profile's game mode decides which points table applies and whether the season
// is scored.
ConfigNode* Node(const char* name, const char* value, ConfigNode* parent = nullptr)
{
    // Without a parent the node lands at the top level, where the code under test looks it up by
    // name. Repeated names stay separate children in the order they were added, and the point and
    // place tables depend on that order.
    return gGameDatabase.AddNode(name, value, "Test.gdb", parent);
}

// The career owns the season and the fixture borrows it, so a test that drops or replaces the
// season must fetch the pointer again before using it.
class StandingsTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
        ASSERT_EQ(gPlayerFile.Create("Racer"), 0);
        ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeChampionship));
        // Ownership moves into the career here, so the raw pointer is fetched back afterwards
        // instead of being kept from the unique_ptr.
        gPlayerFile.career.SetSeason(std::make_unique<Season>());
        season = gPlayerFile.career.GetSeason();
        ConfigNode* scoring = Node("SeasonScoringInfo", "");
        // The place is the position in this list: place n reads child n - 1, so place 1 finds 25
        // and place 9 finds 3.
        for (const char* points : {"25", "18", "15", "12", "10", "8", "6", "4", "3"})
            Node("P", points, scoring);
        // The category's name and an underscore go before the section name, so a lookup for "GT"
        // lands here.
        ConfigNode* category = Node("GT_SeasonScoringInfo", "");
        for (const char* points : {"7", "5", "4", "3", "2", "1", "1", "1", "0.5"})
            Node("P", points, category);
    }

    // Entry e (-1: the player) drives slot slot.
    SeasonEntry& Driver(int e, int slot)
    {
        // The control type marks the seat as taken: 0 for the player, 1 for the others. An entry
        // left without one is treated as an empty seat and scores nothing.
        SeasonEntry& entry = e < 0 ? season->player : season->entries[e];
        entry.active = true;
        entry.controlType = e < 0 ? 0 : 1;
        // This is an index into SlotResults::slots, not a finishing place.
        entry.tempGridPosition = slot;
        return entry;
    }

    Season* season = nullptr;
    SlotResults results;
};

TEST_F(StandingsTest, PlacePointsFollowTheSeasonTableAndQuarters)
{
    // A negative place scores 0 instead of indexing a table. The second argument is the quarter:
    // the fourth gives full points, the first and second give half, and the third gives none, so a
    // win is worth 10, 5, 5 or 0.
    EXPECT_EQ(Season::GetPlacePoints(-1, 4), 0.0f);
    EXPECT_EQ(Season::GetPlacePoints(1, 4), 10.0f); // the season's table
    EXPECT_EQ(Season::GetPlacePoints(9, 4), 3.0f);  // child 8 of "SeasonScoringInfo"
    EXPECT_EQ(Season::GetPlacePoints(1, 1), 5.0f);
    EXPECT_EQ(Season::GetPlacePoints(1, 2), 5.0f);
    EXPECT_EQ(Season::GetPlacePoints(1, 3), 0.0f);
    // Category points follow the same table; only outside it the category's own section.
    EXPECT_EQ(Career::GetCategoryPlacePoints("GT", 2, 4), 8.0f);
    // Second place is worth 8 in the season's table, and the first quarter halves it to 4.
    EXPECT_EQ(Career::GetCategoryPlacePoints("GT", 2, 1), 4.0f);
    // Place 9 lies beyond the season's own table, so child 8 of the GT section answers with 0.5.
    EXPECT_EQ(Career::GetCategoryPlacePoints("GT", 9, 4), 0.5f);
    EXPECT_EQ(Career::GetCategoryPlacePoints("GT", -1, 4), 0.0f);
    // Outside the championship the season's table no longer applies. First place now reads 25 from
    // the first child of "SeasonScoringInfo", and second in GT reads 5 from its category section.
    ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeRaceWeekend));
    EXPECT_EQ(Season::GetPlacePoints(1, 4), 25.0f);
    EXPECT_EQ(Career::GetCategoryPlacePoints("GT", 2, 4), 5.0f);

    Node("DefaultInitialWeightPenalty", "15");
    // The eight Place children fill places[0] to places[7] in order, while MAXIMUM and DEFAULT are
    // found by name. The values are chosen so that a mix-up between the fields would show.
    ConfigNode* table = Node("DefaultWeightPenalty", "");
    Node("MAXIMUM", "80", table);
    for (const char* value : {"50", "41", "31", "21", "11", "1", "-1", "-11"})
        Node("Place", value, table);
    Node("DEFAULT", "-30", table);
    ConfigNode* perPoint = Node("DefaultPointsWeightPenalty", "");
    Node("MAXIMUM", "25", perPoint);
    Node("KgPerPoint", "0.75", perPoint);
    // The three sections must be in the database before this call, which copies them into the
    // season's weights.
    season->LoadDefaultWeightPenalties();
    EXPECT_EQ(season->weights.initial, 15);
    EXPECT_EQ(season->weights.maximum, 80);
    EXPECT_EQ(season->weights.places[0], 50);
    EXPECT_EQ(season->weights.places[7], -11);
    EXPECT_EQ(season->weights.defaultValue, -30);
    EXPECT_EQ(season->weights.maxPointPenalty, 25);
    EXPECT_FLOAT_EQ(season->weights.kgPerPoint, 0.75f);
}

TEST_F(StandingsTest, RaceListLookups)
{
    EXPECT_EQ(season->LookUpRace(0), nullptr); // no race list
    // R2 has no StartMode of its own, so this top-level value is the one its record reports, as 1.
    Node("StartMode", "formation");
    // The race list is found under the name kept in the profile, not under a fixed one.
    ConfigNode* list = Node(gPlayerFile.sceneOrderName.c_str(), "");
    Node("R1", "", list);
    ConfigNode* second = Node("R2", "", list);
    // The flag is recognised inside a longer text, so other words around it do no harm.
    Node("SpecialEvent", "x DoublePoints y", second);
    Node("RaceLaps", "12", second);
    // A race needs an entry here as well as in the race list. R1 is only in the list, so looking
    // up race 0 gives null.
    ConfigNode* races = Node("SeasonRaces", "");
    Node("R2", "", races);
    EXPECT_EQ(gPlayerFile.career.GetRaceCount(), 2);
    EXPECT_EQ(season->LookUpRace(0), nullptr); // no SeasonRaces entry
    EXPECT_EQ(season->LookUpRace(5), nullptr);
    // With two races to an event the index is halved to find the event: 3 / 2 = 1, which is R2.
    // Without this format index 3 would lie past the end of the two-race list.
    season->twoRaceFormat = true;
    const CurrentRaceRecord* race = season->LookUpRace(3);
    ASSERT_NE(race, nullptr);
    EXPECT_EQ(race->startMode, 1);
    EXPECT_TRUE(race->doublePoints);
    EXPECT_FALSE(race->noPoints);
    EXPECT_EQ(race->raceLaps, 12);
    // A value that the race's node does not give is reported as -1, so it can be told from a real
    // 0.
    EXPECT_EQ(race->qualifyLaps, -1);
    EXPECT_EQ(race->raceTime, -1);
}

TEST_F(StandingsTest, LookupsAskThePlayersSeason)
{
    // With no season the static lookups must still answer: 0 or -1 for numbers, false for flags,
    // null for entries. The fixture's pointer belongs to the dropped season and is not used again
    // until it is fetched anew below.
    gPlayerFile.career.DropSeason();
    EXPECT_EQ(Season::GetStatus(), 0);
    EXPECT_EQ(Season::GetCurrentRace(), -1);
    EXPECT_FALSE(Season::GetRunPractice1() || Season::GetRunPractice2() || Season::GetRunQualify() ||
                 Season::GetRunWarmup() || Season::GetTwoRaceFormat());
    EXPECT_EQ(Season::GetRaceCount(), -1);
    EXPECT_EQ(Season::GetRaceSession(), 0);
    EXPECT_EQ(Season::GetPlayerEntry(), nullptr);
    EXPECT_EQ(Season::GetRaceEntry(0), nullptr);
    EXPECT_EQ(Season::GetCurrentRaceEntry(), nullptr);
    EXPECT_FALSE(Season::SelectCurrentTrack());

    // Race R1 has its SeasonRaces entry but no installed track; R2 has both.
    WriteContentFile("GameData/Locations/Ring/R2.TRK", "SceneFile=R2.scn\n");
    // The track file has to be on disk before the list is loaded, which makes R2 an installed
    // track and leaves R1 without one.
    RaceSetup::LoadTrackList();
    ConfigNode* races = Node("SeasonRaces", "");
    ConfigNode* list = Node(gPlayerFile.sceneOrderName.c_str(), "");
    for (const char* race : {"R1", "R2"}) {
        Node(race, "", races);
        Node(race, "", list);
    }
    // A fresh season replaces the dropped one, and its fields are set directly, so the lookups are
    // tested without running any sessions.
    gPlayerFile.career.SetSeason(std::make_unique<Season>());
    season = gPlayerFile.career.GetSeason();
    season->status = Season::kStatusRunning;
    season->currentRaceIndex = 1;
    season->runQualify = true;
    season->raceSession = kSessionQualify;
    EXPECT_EQ(Season::GetStatus(), Season::kStatusRunning);
    EXPECT_EQ(Season::GetCurrentRace(), 1);
    // One flag is set and another is left off, so a lookup that returned the wrong flag would be
    // noticed.
    EXPECT_TRUE(Season::GetRunQualify());
    EXPECT_FALSE(Season::GetRunWarmup());
    EXPECT_EQ(Season::GetRaceCount(), 2);
    EXPECT_EQ(Season::GetRaceSession(), kSessionQualify);
    EXPECT_EQ(Season::GetPlayerEntry(), &season->player);

    const CurrentRaceRecord* race = Season::GetCurrentRaceEntry();
    ASSERT_NE(race, nullptr);
    EXPECT_EQ(race->raceId, "R2");
    // Selecting the track writes the race's id into the profile's track description, which is the
    // visible effect checked next.
    EXPECT_TRUE(Season::SelectCurrentTrack());
    EXPECT_STREQ(gPlayerFile[pf::TrackDescription].Get(), "R2");

    // A race whose track is not installed names no track, so none is selected.
    season->currentRaceIndex = 0;
    race = Season::GetCurrentRaceEntry();
    // The record still exists for a race without a track. Its empty raceId carries the news, so
    // callers need to test the id as well as the pointer.
    ASSERT_NE(race, nullptr);
    EXPECT_EQ(race->raceId, "");
    EXPECT_FALSE(Season::SelectCurrentTrack());
    // The refused selection leaves the earlier choice in the profile untouched.
    EXPECT_STREQ(gPlayerFile[pf::TrackDescription].Get(), "R2");
}

TEST_F(StandingsTest, TrackListBecomesTheRaceList)
{
    // An old list with a value and a child is planted first, so that a rebuild which merely
    // appended would give four children and keep "old".
    Node("ChampionshipSceneOrder", "")->SetValue("old");
    Node("Stale", "", gGameDatabase.Find("ChampionshipSceneOrder"));
    // The second text of each pair becomes the node's name in the race list, in the same order.
    season->tracks = {{"ONE", "R1"}, {"TWO", "R2"}, {"THREE", "R3"}};
    ASSERT_TRUE(season->BuildSceneOrder());
    EXPECT_EQ(gPlayerFile.sceneOrderName, "ChampionshipSceneOrder");
    // The list is looked up after the rebuild, since a pointer taken earlier could refer to the
    // replaced node.
    const ConfigNode* list = gGameDatabase.Find("ChampionshipSceneOrder");
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->GetValue(), "");
    ASSERT_EQ(list->CountChildren(), 3);
    EXPECT_STREQ(list->GetChild(0)->GetName(), "R1");
    EXPECT_STREQ(list->GetChild(2)->GetName(), "R3");
    EXPECT_EQ(Season::GetRaceCount(), 3);
}

TEST_F(StandingsTest, LeavingACountedSessionGivesTheSeasonItsResult)
{
    // Qualifying opens at 30 s for an hour: it has counted from 1830 s on.
    gGame.SetSessionType(kSessionQualify);
    // The session type is set before the steward restarts, so that the restart works with
    // qualifying's times.
    Steward::Restart();
    season->currentRaceIndex = 0;
    // Half of the hour is 1800 s, and 30 + 1800 = 1830, so 1000 falls short and 2000 counts. The
    // uncounted round must come first, because nothing in the loop clears raceOver once it is set.
    for (const double clock : {1000.0, 2000.0}) {
        Options::Restart(); // as the session starts
        // The clock is moved before the steward's update, which is what judges the session by the
        // time.
        gVidMan.ResetClock(clock);
        Steward::Update();
        // The request takes effect in the next race frame, which reports the session as over.
        // FinishSession then hands the results to the season.
        Options::RequestSessionEnd();
        EXPECT_EQ(Options::RunRaceFrame(), kStateSessionOver);
        // The menus take the ended session's results to the season on the way out.
        Options::FinishSession();
        EXPECT_EQ(Steward::HasPassedHalfTime(), clock > 1830.0) << clock;
        // Both checks use the same condition: the season takes a result exactly when half time has
        // passed.
        EXPECT_EQ(season->raceOver, clock > 1830.0) << clock;
    }
}

TEST_F(StandingsTest, RecordingARaceResult)
{
    results.raceLaps = 10;
    // Under this rule a driver must have covered enough of the race's ten laps to score. The cases
    // show one lap failing and two laps passing.
    gPlayerFile[pf::RaceDistanceInLaps].Set(true);
    // A race without points stores -1 as a mark in the two finish fields, but that mark must not
    // reach the season's total, which stays 0. A retirement stores a plain 0. Double points turn
    // the 8 for second place into 16.
    struct Case {
        const char* what;
        int session;
        int laps;
        bool out;
        bool noPoints;
        bool doublePoints;
        float points;
        float categoryPoints;
        float seasonPoints;
    };
    const Case cases[] = {
        {"one lap of ten", kSessionRace1, 1, false, false, false, 0.0f, 0.0f, 0.0f},
        {"two laps of ten", kSessionRace1, 2, false, false, false, 8.0f, 8.0f, 8.0f},
        {"retired", kSessionRace1, 9, true, false, false, 0.0f, 0.0f, 0.0f},
        {"double points", kSessionRace1, 9, false, false, true, 16.0f, 16.0f, 16.0f},
        {"no points", kSessionRace1, 9, false, true, false, -1.0f, -1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // A new entry for each case keeps the season total down to a single race.
        SeasonEntry entry;
        entry.controlType = 1;
        entry.tempGridPosition = 3;
        // The current place on the grid differs from the initial one on purpose: recording a race
        // must put it back from 1 to 6.
        entry.initialGridPosition = 6;
        entry.currentGridPosition = 1;
        SlotResult& slot = results.slots[3];
        slot.position = 2;
        slot.classPosition = 2;
        slot.categoryName = "GT";
        // The slot is shared by the cases, so both varying fields are written each time, or a
        // retirement would carry over into the next case.
        slot.laps = c.laps;
        slot.out = c.out;
        entry.RecordSessionResult(0, c.noPoints, c.doublePoints, c.session, results);
        // The place is recorded even where the driver scores nothing, as with the retirement and
        // the race without points.
        EXPECT_EQ(entry.finishPosition[0], 2) << c.what;
        EXPECT_EQ(entry.finishPoints[0], c.points) << c.what;
        EXPECT_EQ(entry.categoryFinishPoints[0], c.categoryPoints) << c.what;
        EXPECT_EQ(entry.seasonPoints, c.seasonPoints) << c.what;
        EXPECT_EQ(entry.currentGridPosition, 6) << c.what;
        EXPECT_EQ(entry.lastRaceOut, c.out) << c.what;
    }

    // Without the lap rule one lap scores.
    gPlayerFile[pf::RaceDistanceInLaps].Set(false);
    SeasonEntry timed;
    timed.controlType = 1;
    timed.tempGridPosition = 3;
    // The slot still holds second place and "GT" from the last case. Only laps and retirement are
    // reset, so the 8 points depend on the lap rule being off.
    results.slots[3].laps = 1;
    results.slots[3].out = false;
    timed.RecordSessionResult(0, false, false, kSessionRace1, results);
    EXPECT_EQ(timed.finishPoints[0], 8.0f);

    // Race 2 takes the end of the fourth quarter, where there is one.
    results.slots[3].quarterPositions[3] = 1;
    // The overall place comes from the fourth quarter, here 1, while the category place still
    // comes from classPosition, here 2.
    timed.RecordSessionResult(1, false, false, kSessionRace2, results);
    EXPECT_EQ(timed.finishPosition[1], 1);
    EXPECT_EQ(timed.categoryFinishPosition[1], 2);

    // A seat without a driver, a slot out of range, a race out of range.
    SeasonEntry empty;
    empty.tempGridPosition = 3;
    empty.RecordSessionResult(0, false, false, kSessionRace1, results);
    // An empty seat is recorded as 999, which sorts behind real places, while an unusable slot
    // number shows as -1.
    EXPECT_EQ(empty.finishPosition[0], 999);
    EXPECT_EQ(empty.finishPoints[0], 0.0f);
    SeasonEntry stray;
    stray.controlType = 1;
    stray.tempGridPosition = 104;
    stray.RecordSessionResult(0, false, false, kSessionRace1, results);
    EXPECT_EQ(stray.finishPosition[0], -1);
    // The slot is made valid again, so that the race index is the only thing out of range in the
    // next call.
    stray.tempGridPosition = 3;
    stray.RecordSessionResult(100, false, false, kSessionRace1, results);
    EXPECT_EQ(stray.seasonPoints, 0.0f);
    EXPECT_EQ(stray.GetFinishPosition(100), -1);

    // Qualifying sets the grid, the second counts a pole.
    results.slots[3].position = 1;
    // Finishing places count from 1 and grid places from 0, so first in qualifying becomes grid
    // place 0.
    stray.RecordSessionResult(0, false, false, kSessionQualify, results);
    EXPECT_EQ(stray.currentGridPosition, 0);
    EXPECT_EQ(stray.polesTaken, 0);
    stray.RecordSessionResult(0, false, false, kSessionQualify2, results);
    EXPECT_EQ(stray.polesTaken, 1);
}

TEST_F(StandingsTest, EnduranceRaceScoresEachQuarter)
{
    *gPlayerFile[pf::EnduranceEvent].ValueAddress() = true;
    SeasonEntry entry;
    entry.controlType = 1;
    entry.tempGridPosition = 0;
    SlotResult& slot = results.slots[0];
    slot.position = 1;
    for (int q = 0; q < 4; ++q)
        slot.quarterPositions[q] = 1;
    entry.RecordSessionResult(0, false, false, kSessionRace1, results);
    // A win in each quarter adds 5 + 5 + 0 + 10 = 20, twice the points of a plain win.
    EXPECT_EQ(entry.finishPoints[0], 20.0f);
}

TEST_F(StandingsTest, RankingEventPlacesAndBallast)
{
    Driver(-1, 0).seasonPoints = 30.0f;
    Driver(0, 1).seasonPoints = 30.0f;
    Driver(1, 2).seasonPoints = 20.0f;
    // Category ranking goes by category points, not season points. The third entry leads category
    // 1 with 5 although it has the fewest season points of the three, and the first entry is alone
    // in category 2.
    season->player.categoryIndex = 1;
    season->entries[0].categoryIndex = 2;
    season->entries[1].categoryIndex = 1;
    season->entries[1].categorySeasonPoints = 5.0f;
    season->Rank();
    // Ranks count from 0 and equal points share one, so 30, 30 and 20 give 0, 0 and 2, with rank 1
    // left out.
    EXPECT_EQ(season->player.pointsPosition, 0);
    EXPECT_EQ(season->entries[0].pointsPosition, 0);
    EXPECT_EQ(season->entries[1].pointsPosition, 2);
    EXPECT_EQ(season->player.categoryPointsPosition, 1);
    EXPECT_EQ(season->entries[0].categoryPointsPosition, 0);

    // Sums 20, 15, 15, 10; a race without points counts as 0.
    Driver(2, 3);
    const float races[4][2] = {{10, 10}, {15, -1}, {7, 8}, {10, 0}};
    SeasonEntry* field[4] = {&season->player, &season->entries[0], &season->entries[1], &season->entries[2]};
    for (int i = 0; i < 4; ++i) {
        // Races 2 and 3 form one event, and the event's place is judged by the sum of both.
        field[i]->finishPoints[2] = races[i][0];
        field[i]->finishPoints[3] = races[i][1];
    }
    season->currentRaceIndex = 3;
    season->ComputeEventPositions();
    // Event places count from 1, unlike the points positions above. A tie shares the place and the
    // next one is skipped.
    const int expected[4] = {1, 2, 2, 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(field[i]->eventPosition[3], expected[i]) << i;
        // The event's place is written to both of its races, so either index can be asked.
        EXPECT_EQ(field[i]->eventPosition[2], field[i]->eventPosition[3]) << i;
    }
    season->currentRaceIndex = 0;
    season->ComputeEventPositions(); // races 0 and 1, never race -1
    EXPECT_EQ(season->player.eventPosition[1], 1);

    // Ballast: a winner goes 10, 50, then the Maximum.
    gPlayerFile.OfCurrentMode(pf::WeightPenalty).Set(true);
    gPlayerFile.OfCurrentMode(pf::RunSecondRace).Set(false);
    SeasonEntry& winner = season->player;
    // A win adds 40, so 10 becomes 50. The second update would reach 90 and is held at 60.
    winner.weightPenalty = 10;
    winner.seasonPoints = 45.0f;
    winner.finishPosition[3] = 1;
    season->currentRaceIndex = 3;
    season->UpdateWeightPenalties();
    EXPECT_EQ(winner.weightPenalty, 50);
    EXPECT_EQ(winner.pointsPenalty, 20); // 22, capped
    season->UpdateWeightPenalties();
    EXPECT_EQ(winner.weightPenalty, 60);
    winner.finishPosition[3] = 9;
    // Ninth place lies past the eight places of the table and takes the default step: 60 - 20 =
    // 40.
    winner.UpdateWeightPenalty(3, season->weights);
    EXPECT_EQ(winner.weightPenalty, 40);
    season->weights.places[7] = -50; // below Default: counts as Default
    winner.finishPosition[3] = 8;
    winner.weightPenalty = 10;
    winner.UpdateWeightPenalty(3, season->weights);
    // The step of -50 is raised to -20, and 10 - 20 = -10 is then held at 0, since ballast cannot
    // be negative.
    EXPECT_EQ(winner.weightPenalty, 0);
    // Converting an infinite or oversized floating-point number to int is undefined in C++, so the
    // conversion must saturate before the cap is applied. NaN has no nearest integer and becomes
    // 0.
    winner.seasonPoints = std::numeric_limits<float>::infinity();
    winner.UpdateWeightPenalty(3, season->weights);
    EXPECT_EQ(winner.pointsPenalty, 20);
    EXPECT_EQ(SaturateToInt32(std::nan("")), 0);
    EXPECT_EQ(SaturateToInt32(-1e40), INT32_MIN);

    // Standings of a race already recorded change nothing.
    season->raceOver = true;
    // The results now say first place, so the unchanged 8 proves that the call was turned away and
    // did not just record the same thing again.
    results.slots[0].position = 1;
    season->UpdateStandings(results);
    EXPECT_EQ(season->player.finishPosition[3], 8);
}

TEST_F(StandingsTest, BallastFromExtremeFileValuesStaysWithinItsBounds)
{
    // A damaged season file can hold any int as the ballast or in the table; the sum must
    // neither overflow nor leave 0..Maximum.
    gPlayerFile.OfCurrentMode(pf::RunSecondRace).Set(false);
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    // Worked sums: 1 plus the largest int is one past the range and must stop at the maximum,
    // while the smallest plus the largest int is -1 and becomes 0. With a negative maximum the
    // bounds cross, and the lower bound of 0 wins.
    const struct {
        const char* what;
        int weight;
        int place;
        int placeValue;
        int defaultValue;
        int maximum;
        int expected;
    } cases[] = {
        {"largest ballast and step", kMax, 1, kMax, -20, kMax, kMax},
        {"largest ballast, small step", kMax, 1, 40, -20, 60, 60},
        {"smallest ballast and default", kMin, 9, 0, kMin, 60, 0},
        {"smallest ballast, step down", kMin, 1, -5, -20, 60, 0},
        {"step at the lower limit", 10, 1, kMin, kMin, 60, 0},
        {"largest ballast, maximum at the lower limit", kMax, 1, 40, -20, kMin, 0},
        {"smallest ballast, largest step", kMin, 1, kMax, -20, kMax, 0},
        {"largest step from 1", 1, 1, kMax, -20, kMax, kMax},
    };
    for (const auto& c : cases) {
        SeasonEntry entry;
        entry.weightPenalty = c.weight;
        // Place 1 reads places[0], and place 9 falls through to the default value.
        entry.finishPosition[0] = c.place;
        WeightPenaltyTable table;
        table.places[0] = c.placeValue;
        // The default is also the lower limit for a table value, so the smallest int gets through
        // as a step only where the default is just as low.
        table.defaultValue = c.defaultValue;
        table.maximum = c.maximum;
        entry.UpdateWeightPenalty(0, table);
        EXPECT_EQ(entry.weightPenalty, c.expected) << c.what;
    }
}

TEST_F(StandingsTest, SteppingThroughTheSeasonToItsEnd)
{
    // These sessions follow one another by number. After the event's results the count starts
    // again at 1.
    for (int kind = 1; kind <= 5; ++kind) {
        season->raceSession = kind;
        season->AdvanceSession(results);
        EXPECT_EQ(season->raceSession, kind + 1);
    }
    season->raceSession = kSessionEventResults;
    season->AdvanceSession(results);
    EXPECT_EQ(season->raceSession, 1);

    // Four events of two races each give the race indices 0 to 7, which makes 7 the last race of
    // the season.
    ConfigNode* list = Node(gPlayerFile.sceneOrderName.c_str(), "");
    for (const char* race : {"A", "B", "C", "D"})
        Node(race, "", list);
    season->twoRaceFormat = true;
    gPlayerFile.OfCurrentMode(pf::RunSecondRace).Set(true);
    Driver(-1, 0);
    results.slots[0].position = 1;
    gPlayerFile[pf::RaceSession].Set(kSessionRace1);
    season->currentRaceIndex = 0;
    season->raceSession = kSessionRace1;
    // The result is recorded under race 0 before the index moves to 1. The raceOver flag has to be
    // clear afterwards, or the second race would be taken for one already recorded.
    season->AdvanceSession(results);
    EXPECT_EQ(season->raceSession, kSessionRace2);
    EXPECT_EQ(season->currentRaceIndex, 1);
    EXPECT_EQ(season->player.finishPoints[0], 10.0f);
    EXPECT_FALSE(season->raceOver);

    const std::string folder = gPlayerFile.GetUserFolder();
    fs::create_directories(folder + "Championships/Custom");
    std::ofstream(folder + "Championships/Custom/S.bch") << "season";
    // The profile keeps backslashes in the name while the disk path uses forward slashes, so
    // finding the file includes converting the separators.
    gPlayerFile[pf::LastSeasonFile].Set("Championships\\Custom\\S.bch");
    season->currentRaceIndex = 7;
    season->raceSession = kSessionRace2;
    // Past the last race there is no next event: the season is marked finished and rests on the
    // event's results. Its file is renamed within its own folder, and the profile's name must
    // follow or it would point to a file that is gone.
    season->AdvanceSession(results);
    EXPECT_EQ(season->status, Season::kStatusFinished);
    EXPECT_EQ(season->raceSession, kSessionEventResults);
    EXPECT_TRUE(fs::exists(folder + "Championships/Custom/_FS.bch"));
    EXPECT_FALSE(fs::exists(folder + "Championships/Custom/S.bch"));
    EXPECT_STREQ(gPlayerFile[pf::LastSeasonFile].Get(), "Championships\\Custom\\_FS.bch");

    // A name without a folder stays as it is.
    std::ofstream(folder + "T.bch") << "season";
    gPlayerFile[pf::LastSeasonFile].Set("T.bch");
    season->raceOver = true;
    season->currentRaceIndex = 7;
    // The end of the season is reached again, this time with AdvanceRace called directly, so that
    // only the file name differs in kind from the case above.
    season->AdvanceRace();
    EXPECT_TRUE(fs::exists(folder + "T.bch"));
    EXPECT_STREQ(gPlayerFile[pf::LastSeasonFile].Get(), "T.bch");
}

TEST_F(StandingsTest, SeasonStandingsRunOnlyAfterCountedChampionshipSessions)
{
    Driver(-1, 0);
    results.slots[0].position = 1;
    season->currentRaceIndex = 0;
    season->raceSession = kSessionRace1;
    gPlayerFile[pf::RaceSession].Set(kSessionRace1);
    struct Case {
        int mode;
        int session;
        bool counted;
        bool runs;
    };
    // The first three cases each break one condition: the session did not count, it was a warm-up,
    // or the mode is not the championship. The case that runs stands last because raceOver stays
    // set afterwards.
    for (const Case c : {Case{kModeChampionship, kSessionRace1, false, false},
                         Case{kModeChampionship, kSessionWarmup, true, false},
                         Case{kModeRaceWeekend, kSessionRace1, true, false},
                         Case{kModeChampionship, kSessionRace1, true, true}}) {
        // The mode is selected before the session type, and both are in place when the profile
        // decides whether to pass the results on to the season.
        ASSERT_TRUE(gPlayerFile.SelectGameMode(c.mode));
        gGame.SetSessionType(c.session);
        gPlayerFile.UpdateSeasonAfterSession(c.counted, results);
        EXPECT_EQ(season->raceOver, c.runs) << c.mode << " " << c.session;
    }
}

} // namespace
