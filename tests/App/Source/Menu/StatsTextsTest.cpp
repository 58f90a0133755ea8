// The statistics lists: the career table's medal row and its track part without records,
// the best-lap format, and the chosen track's length in either unit and its records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Source/Menu/statstexts.h"
#include "App/Source/Profile/careerawards.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;

// Checks the rows that two statistics lists build from global data: the career table reads
// gPlayerFile and the career awards, the track list reads the current track and its entry in
// gGameDatabase. A test fills these globals first, then lets the placed gizmo build its rows and
// compares them as tab-separated text.
class StatsTextsTest : public widget_test::WidgetTest {
protected:
    template <typename G>
    G* Put(G* gizmo)
    {
        Place(gizmo, 100, 700, 0, 1000);
        return gizmo;
    }

    // The current track "Varlo" with its race entry's values.
    ConfigNode* Track()
    {
        WriteContentFile("GameData/Locations/Varlo/Varlo.TRK", "SceneFile=Varlo.scn\n");
        EXPECT_EQ(RaceSetup::LoadTrackList(), 1);
        RaceSetup::SetTrackRaceId(0, "Varlo");
        RaceSetup::SetCurrentTrackIndex(0);
        ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Test.gdb", nullptr);
        return gGameDatabase.AddNode("Varlo", "", "Test.gdb", races);
    }
};

// Rows 0 to 17 hold the career part and rows 18 to 21 the track part, so the slices below start at
// 18.
TEST_F(StatsTextsTest, TheCareerTableEndsWithTheMedalsAndShowsDashesWithoutTrackRecords)
{
    CareerStats& stats = gPlayerFile.career.stats;
    stats.wins[0] = 1;
    stats.wins[2] = 3;
    // Held by reference, so the medals set here go straight into the shared awards. Value 2 reads
    // as GOLD and 0 as BRONZE; 7 names no medal and gives the dash.
    CareerAwards& awards = GetCareerAwards();
    awards.medals[0] = 2;
    awards.medals[1] = 7;
    awards.medals[2] = 0;
    auto* table = Put(new Options_TextValueCareerStats());
    table->Init();
    const std::vector<std::string> rows = Rows(*table);
    ASSERT_EQ(rows.size(), 18u + 4u);
    EXPECT_EQ(rows[3], "3\t0\t1"); // wins: the third value first
    EXPECT_EQ(rows[16], "GOLD\t-\tBRONZE");
    EXPECT_EQ(rows[17], "\t");
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 18, rows.end()),
              (std::vector<std::string>{"CIRCUIT\t-", "EXPERIENCE\t-", "BEST LAP\t-", ""}));

    stats.trackRecords.push_back(TrackRecord{"Varlo", "Varlo.TRK", "Coupe", 2, 12, 83.456f});
    table->Init();
    // Init must rebuild the rows rather than append: row 20 would otherwise still be the dash.
    // 83.456 s is one minute and 23.456 s.
    EXPECT_EQ(Rows(*table)[20], "BEST LAP\t1:23.456");
    awards = CareerAwards{};
}

TEST_F(StatsTextsTest, BestLapsReadInMinutesAndSeconds)
{
    EXPECT_EQ(FormatRecordLap(83.456), "1:23.456");
    EXPECT_EQ(FormatRecordLap(59.9994), "0:59.999");
    EXPECT_STREQ(MedalWord(1), "SILVER");
    EXPECT_STREQ(MedalWord(-1), "-");
}

TEST_F(StatsTextsTest, TheTrackFactsGiveItsLengthInTheChosenUnitAndFourRecordPieces)
{
    ConfigNode* race = Track();
    gGameDatabase.AddNode("Length", "2.5", "Test.gdb", race);
    gGameDatabase.AddNode("Track Record", "A. Driver, 1:20.000, Coupe, 2031, spare", "Test.gdb", race);
    // The database entry has to be complete before the page is entered, because that is when the
    // rows are built.
    auto* facts = Put(new Options_TrackStatsText(0));
    gPlayerFile[pf::MeasurementUnits].Set(static_cast<UnitSystem>(1));
    facts->OnPageEnter();
    std::vector<std::string> rows = Rows(*facts);
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[3], "2.5 miles");
    // The record has five comma-separated pieces, yet only four rows follow the first five:
    // "spare" is dropped.
    EXPECT_EQ(rows.size(), 5u + 4u);
    EXPECT_EQ(rows[5], "A. Driver");
    EXPECT_EQ(rows[8].substr(rows[8].find_first_not_of(' ')), "2031");

    gPlayerFile[pf::MeasurementUnits].Set(static_cast<UnitSystem>(0));
    // A changed unit shows only after a refill. The stored 2.5 is in miles: 2.5 x 1.609 = 4.02,
    // shown as 4.0 km.
    facts->Fill();
    EXPECT_EQ(Rows(*facts)[3], "4.0 km");
}

} // namespace
