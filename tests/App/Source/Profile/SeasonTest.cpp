// The season file, "Career.blt", the career's statistics and the player file's career
// steps: what is written, what reads back, and what a damaged or hostile file cannot do.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../support/ProgramState.h"
#include "support/PopupPage.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Menu/popup.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"

namespace {

using namespace tarn;
namespace fs = std::filesystem;

using testing_support::SplitLines;
using testing_support::WriteWholeFile;

// Compares whole lines and gives the index of the first match, or -1, so TotalNumLaps=12 would not
// be found in a line TotalNumLaps=120. The -1 also lets a test check that a line was not written.
int FindLine(const std::vector<std::string>& lines, const std::string& text)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == text)
            return static_cast<int>(i);
    return -1;
}

// Each test gets a new profile called Racer and a log that can be searched for refusals. The cars
// and races made here are the ones SampleSeason refers to, so its content is found when the season
// is loaded.
class SeasonTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
        ASSERT_EQ(gPlayerFile.Create("Racer"), 0);
        folder = gPlayerFile.GetUserFolder();
        // The season's content: two cars and two races.
        for (const char* car : {"Blue", "Red"})
            WriteContentFile(std::string("GameData/Teams/Field/") + car + ".car", "Description=Car\n");
        RaceSetup::LoadVehicleList();
        ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Test.gdb", nullptr);
        for (const char* race : {"R1", "R2"})
            gGameDatabase.AddNode(race, "", "Test.gdb", races);
    }

    Career& career() { return gPlayerFile.career; }

    // A season with a recorded player and two opponents.
    std::unique_ptr<Season> SampleSeason()
    {
        auto season = std::make_unique<Season>();
        season->name = "Summer Cup";
        season->status = Season::kStatusRunning;
        season->currentRaceIndex = 3;
        season->runPractice1 = true;
        season->twoRaceFormat = true;
        season->tracks = {{"Some Track", "R1"}, {"OTHER", "R2"}};
        season->player.name = "Ann Driver";
        season->player.vehicleFile = "Blue.car";
        season->player.controlType = 0;
        season->player.active = true;
        season->player.seasonPoints = 18.0f;
        // Races 0, 1 and 3 get places 1, 2 and 4, with 10, 9 and 7 points. The gap at race 2
        // matters, because the season file stores results only up to the first race without one.
        for (int race : {0, 1, 3}) {
            season->player.finishPosition[race] = race + 1;
            season->player.finishPoints[race] = 10.0f - static_cast<float>(race);
        }
        // Entry 5 gets a car and a name but is not made active, so it must be absent from the
        // written file. Entry 102 is the highest index these tests expect to be accepted; 103 is
        // turned away when read.
        for (SeasonEntry* entry : {&season->entries[0], &season->entries[102], &season->entries[5]})
            entry->vehicleFile = "Red.car";
        season->entries[0].name = "Bo";
        season->entries[0].active = true;
        season->entries[0].controlType = 1;
        season->entries[0].weightPenalty = 40;
        season->entries[102].name = "Last";
        season->entries[102].active = true;
        season->entries[5].name = "Inactive";
        return season;
    }

    std::string folder;
};

TEST_F(SeasonTest, SeasonFileIsWrittenInItsOrderAndReadsBack)
{
    career().SetSeason(SampleSeason());
    career().totalWins = 4;
    career().seasonTrackRecords.push_back({"R1", "Some.trk", "", 4, 12, 81.5f});
    const std::string path = folder + "Championships/Custom/S.bch";
    ASSERT_TRUE(career().WriteSeasonFile(path, folder));

    const std::vector<std::string> lines = SplitLines(testing_support::ReadWholeFile(path));
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines[0], "[CAREER]");
    EXPECT_EQ(lines[1], "AbortedSeasons=0");
    EXPECT_EQ(lines[13], "AvgOpponentStrength=0.000000");
    EXPECT_EQ(lines[14], "[TRACKLIST]");
    EXPECT_EQ(lines[15], "Track=Some Track,R1");
    // These lines are checked by presence, not by place. The match is exact, so spelling and
    // number format count: KgPerPoint has two decimals, FinishPoints00 has six, and RunPratice1 is
    // the key the file carries.
    for (const char* line : {"KgPerPoint=0.50", "EightPlace=-15", "RunPratice1=1", "RunPratice2=0", "TwoRaceFormat=1",
                             "[PLAYER]", "[OPPONENT00]", "[OPPONENT102]", "FinishPosition00=1",
                             "FinishPoints00=10.000000", "FinishPosition01=2", "[PLAYERTRACKSTAT]", "TotalNumLaps=12"})
        EXPECT_GE(FindLine(lines, line), 0) << line;
    // Only the leading run of results; inactive opponents and menu-only keys stay out.
    for (const char* line : {"FinishPosition03=4", "[OPPONENT05]", "ShowRules=0", "Preset=\"QRLS\""})
        EXPECT_EQ(FindLine(lines, line), -1) << line;
    EXPECT_EQ(lines.back(), "");

    career().Reset();
    ASSERT_TRUE(career().LoadSeasonFile(path));
    const Season* season = career().GetSeason();
    ASSERT_NE(season, nullptr);
    EXPECT_EQ(season->name, "Summer Cup");
    EXPECT_EQ(season->currentRaceIndex, 3);
    EXPECT_TRUE(season->runPractice1);
    EXPECT_TRUE(season->twoRaceFormat);
    ASSERT_EQ(season->tracks.size(), 2u);
    // The file itself holds the name as it was given, Some Track, so the change to upper case
    // happens on reading.
    EXPECT_EQ(season->tracks[0].trackName, "SOME TRACK");
    EXPECT_EQ(season->tracks[0].raceId, "R1");
    EXPECT_EQ(season->player.name, "Ann Driver");
    EXPECT_EQ(season->player.vehicleFile, "Blue.car");
    EXPECT_EQ(season->player.finishPosition[1], 2);
    // The sample had place 4 here, but writing stopped at the gap in race 2, so this race reads
    // back as -1, no result.
    EXPECT_EQ(season->player.finishPosition[3], -1);
    EXPECT_FLOAT_EQ(season->player.seasonPoints, 18.0f);
    EXPECT_EQ(season->entries[0].weightPenalty, 40);
    EXPECT_TRUE(season->entries[102].active);
    EXPECT_FALSE(season->entries[5].active);
    EXPECT_FLOAT_EQ(season->weights.kgPerPoint, 0.5f);
    EXPECT_EQ(career().totalWins, 4);
    ASSERT_EQ(career().seasonTrackRecords.size(), 1u);
    EXPECT_FLOAT_EQ(career().seasonTrackRecords[0].bestLap, 81.5f);
    // Track files compare without regard to case: the reloaded record is found.
    EXPECT_NE(career().FindTrackRecord("some.trk"), nullptr);
}

// Feeds hand-written text to the reader. Opponent sections lie inside the season section: one
// blank line closes the opponent and the next closes the season. That is why CurrentRace=5, placed
// after the last opponent, still reaches the season.
TEST_F(SeasonTest, ReadingClampsAndBoundsWhatTheFileSays)
{
    // TotalWins stands before the first section header and still counts for the career. Opponents
    // 103 and -1 name no entry, and the lines below those headers must be passed over with them:
    // otherwise SeasonStatus=3 would end up in the season's own status.
    const std::string text = "TotalWins=7\n"
                             "[CAREERSEASON]\n"
                             "Name=\"Odd\"\n"
                             "RaceDistanceType=5\n"
                             "RaceDistanceValue=10\n"
                             "Weather=-1\n"
                             "FlagRules=9\n"
                             "LoadState=2\n"
                             "[OPPONENT103]\n"
                             "Name=\"Too far\"\n"
                             "SeasonStatus=3\n"
                             "\n"
                             "[OPPONENT-1]\n"
                             "Active=1\n"
                             "\n"
                             "[OPPONENT01]\n"
                             "FinishPosition100=3\n"
                             "FinishPosition02=4\n"
                             "CategoryFinishPosition02=2\n"
                             "Active=1\n"
                             "\n"
                             "CurrentRace=5\n"
                             "\n";
    ASSERT_TRUE(career().ReadSeasonFile(text));
    const Season* season = career().GetSeason();
    ASSERT_NE(season, nullptr);
    // The range for the value depends on the type after its own clamp. Type 5 becomes 2, and the
    // value 10 is then raised to 30, the lower end for track distance.
    EXPECT_EQ(season->raceDistanceType, 2);
    EXPECT_EQ(season->raceDistanceValue, 30); // into the "track distance" range
    EXPECT_EQ(season->weather, 0);
    EXPECT_EQ(season->flagRules, 2);
    EXPECT_FALSE(season->loadState);
    EXPECT_EQ(season->status, 0);
    EXPECT_EQ(season->name, "Odd");
    EXPECT_EQ(season->currentRaceIndex, 5);
    // A result for race 2 is taken although races 0 and 1 have none, unlike writing, which stops
    // at the first gap.
    EXPECT_EQ(season->entries[1].finishPosition[2], 4);
    EXPECT_EQ(season->entries[1].categoryFinishPosition[2], 2);
    EXPECT_TRUE(season->entries[1].active);
    for (int i = 0; i < Season::kOpponentCount; ++i)
        EXPECT_EQ(season->entries[i].active, i == 1) << i;
    EXPECT_EQ(career().totalWins, 7);

    // No type is given here, and the type 2 of the text before does not carry over. The value is
    // held to the range for laps, so 80 becomes 50.
    ASSERT_TRUE(career().ReadSeasonFile("[CAREERSEASON]\nRaceDistanceValue=80\nLoadState=1\n\n"));
    EXPECT_EQ(career().GetSeason()->raceDistanceValue, 50); // into "Race Laps"
    EXPECT_TRUE(career().GetSeason()->loadState);

    // A season section followed by the end of the file is no season.
    const Season* before = career().GetSeason();
    EXPECT_FALSE(career().ReadSeasonFile("TotalWins=1\n[CAREERSEASON]\n"));
    EXPECT_EQ(career().GetSeason(), before);
}

TEST_F(SeasonTest, OfficialChampionshipsReadOnlyTheSeason)
{
    career().SetSeason(SampleSeason());
    const Season* before = career().GetSeason();
    // A missing file counts as success and leaves the season as it was, so a true result does not
    // show that anything was loaded.
    EXPECT_TRUE(career().LoadOfficialChampionship("Missing.bch"));
    EXPECT_EQ(career().GetSeason(), before);

    WriteContentFile("GameData/Championships/Official/Empty.bch", "TotalWins=9\n[TRACKLIST]\nTrack=A,B\n\n");
    EXPECT_FALSE(career().LoadOfficialChampionship("Empty.bch"));
    EXPECT_EQ(career().GetSeason(), before);

    WriteContentFile("GameData/Championships/Official/Cup.bch",
                     "TotalWins=9\n\n[SCORINGINFO]\nFirstPlace=25\n\n[CAREERSEASON]\nName=\"Cup\"\n\n"
                     "[PLAYERTRACKSTAT]\nTrackFile=X\n\n");
    EXPECT_TRUE(career().LoadOfficialChampionship("Cup.bch"));
    ASSERT_NE(career().GetSeason(), nullptr);
    EXPECT_EQ(career().GetSeason()->name, "Cup");
    // The scoring section comes before the season section in the file, and its points still reach
    // the new season. TotalWins and the track record in the same file are passed over.
    EXPECT_EQ(career().GetSeason()->points[0], 25);
    EXPECT_EQ(career().totalWins, 0);
    EXPECT_TRUE(career().seasonTrackRecords.empty());
}

TEST_F(SeasonTest, CareerFileKeepsEachDifficultyAndSortsRecords)
{
    // Index 2 is simulation, 1 semi-pro and 0 novice. The file begins with index 2, hence
    // TotalLaps=30 near its top. Index 3 is not written, so it comes back as 0.
    CareerStats& stats = career().stats;
    stats.laps[2] = 30;
    stats.laps[1] = 20;
    stats.laps[0] = 10;
    stats.laps[3] = 99;
    stats.bestChampionshipResult[1] = 2;
    // The two BETA records share name, file, car and difficulty but differ in laps and best lap.
    // The first, with 4 laps, is the one that survives reading, even though the second has more
    // laps and a lower lap time.
    stats.trackRecords = {{"ALPHA", "A.TRK", "CAR", 0, 3, 0.0f},
                          {"BETA", "B.TRK", "CAR", 2, 4, 60.0f},
                          {"BETA", "B.TRK", "CAR", 2, 9, 50.0f},
                          {"GAMMA", "C.TRK", "CAR", 1, 5, 0.0f}};
    stats.duelRecords = {{"TRACK", 1, 70.0f}};
    const std::string path = folder + Career::kCareerFileName;
    ASSERT_TRUE(career().WriteCareerFile(path));
    const std::string text = testing_support::ReadWholeFile(path);
    const std::vector<std::string> lines = SplitLines(text);
    EXPECT_EQ(lines[0], "[CAREER]");
    EXPECT_EQ(lines[2], "TotalLaps=30");
    EXPECT_GE(FindLine(lines, "SemiBestChampResult=2"), 0);
    // A difficulty with no championship result is written as the largest 32-bit signed number, so
    // a real place is lower and can replace it.
    EXPECT_GE(FindLine(lines, "ArcadeBestChampResult=2147483647"), 0);
    // Searches the whole text for the 99 put into index 3, so no other value written by this test
    // may contain those two digits.
    EXPECT_EQ(text.find("99"), std::string::npos); // no Custom values

    // A duel record without a track file is dropped.
    WriteWholeFile(path, text.substr(0, text.size() - 1) + "[DRIVERDUELSTAT]\nDifficulty=2\n\n");
    career().Reset();
    ASSERT_TRUE(career().ReadCareerFile(folder));
    EXPECT_EQ(stats.laps[2], 30);
    EXPECT_EQ(stats.laps[1], 20);
    EXPECT_EQ(stats.laps[0], 10);
    EXPECT_EQ(stats.laps[3], 0);
    EXPECT_EQ(stats.bestChampionshipResult[1], 2);
    // Simulation before Semi-Pro before Novice; the repeated BETA record is read once.
    ASSERT_EQ(stats.trackRecords.size(), 3u);
    EXPECT_EQ(stats.trackRecords[0].trackName, "BETA");
    EXPECT_EQ(stats.trackRecords[0].totalLaps, 4);
    EXPECT_EQ(stats.trackRecords[1].trackName, "GAMMA");
    EXPECT_EQ(stats.trackRecords[2].trackName, "ALPHA");
    ASSERT_EQ(stats.duelRecords.size(), 1u);
    EXPECT_EQ(stats.FindDriverDuelRecord("Track.TRK"), &stats.duelRecords[0]);
    // When nothing matches, this call adds a record with difficulty 0 and the name without its
    // extension. It can therefore change the list, which the find call above does not.
    DriverDuelRecord& added = stats.GetDriverDuelRecord("New.trk");
    EXPECT_EQ(added.trackFile, "New");
    EXPECT_EQ(added.difficulty, 0);
    EXPECT_EQ(stats.duelRecords.size(), 2u);

    // A profile without the file keeps new-profile values.
    career().Reset();
    fs::remove(path);
    EXPECT_FALSE(career().ReadCareerFile(folder));
    EXPECT_EQ(stats.bestChampionshipResult[0], CareerStats::kNoChampionshipResult);
}

TEST_F(SeasonTest, RaceStartsAndResultsCountForThePlayer)
{
    // Starts and results are booked under the difficulty of the current mode, so mode and
    // difficulty are fixed first. Index 2 of the statistics is the one that changes below.
    ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeChampionship));
    career().SetSeason(std::make_unique<Season>());
    *gPlayerFile.GetModeDifficultyType(kModeChampionship) = static_cast<DifficultyMode>(2);
    PlayerSessionOutcome outcome;
    outcome.takesPart = true;
    outcome.session = kSessionRace1;
    outcome.gridPosition = 70;
    outcome.raceId = "R1";
    outcome.sceneFile = "Some.trk";
    outcome.carDescription = "Blue";

    // Not counted: a replay, another session, a player without a car.
    for (auto change : {+[](PlayerSessionOutcome& o) { o.replayPlaying = true; },
                        +[](PlayerSessionOutcome& o) { o.session = kSessionQualify; },
                        +[](PlayerSessionOutcome& o) { o.takesPart = false; }}) {
        // Each change is made to a copy, so a pass spoils just one condition. The unary plus in
        // the list turns each lambda into a plain function pointer, because the elements of a
        // braced list in a range for need one common type.
        PlayerSessionOutcome skipped = outcome;
        change(skipped);
        career().AddRaceStart(skipped);
    }
    EXPECT_EQ(career().totalRaces, 0);

    career().AddRaceStart(outcome);
    EXPECT_EQ(career().stats.races[2], 1);
    EXPECT_FLOAT_EQ(career().stats.avgStartPosition[2], 70.0f); // the first value as it is
    career().AddRaceStart(outcome);
    // The first start sets the average directly; a second one from the same position 70 takes it
    // to 56, so this is not a plain mean.
    EXPECT_FLOAT_EQ(career().stats.avgStartPosition[2], 56.0f);
    EXPECT_EQ(career().totalPoles, 0);
    outcome.gridPosition = 8;
    outcome.session = kSessionRace2;
    career().AddRaceStart(outcome);
    EXPECT_EQ(career().totalPoles, 1);

    // A retired player's race gives laps but no finish; a disqualified one finishes on 0.
    outcome.session = kSessionRace1;
    // The outcome is reported four times below with small changes. Each report adds its 4 laps,
    // even the retired one, which gives the 16 in the track record at the end.
    outcome.laps = 4;
    outcome.raceLaps = 10;
    outcome.finishPosition = 1;
    outcome.retired = true;
    outcome.bestLap = 80.0f;
    career().AddSessionResult(outcome);
    EXPECT_EQ(career().totalLaps, 4);
    EXPECT_EQ(career().totalWins, 0);
    outcome.retired = false;
    outcome.disqualified = true;
    career().AddSessionResult(outcome);
    // Disqualification leaves the win in the count but gives no points.
    EXPECT_EQ(career().totalWins, 1);
    EXPECT_EQ(career().totalPointsScored, 0);
    outcome.disqualified = false;
    career().AddSessionResult(outcome);
    EXPECT_EQ(career().eventPoints, 10);
    outcome.session = kSessionRace2;
    outcome.finishPosition = 2;
    outcome.bestLap = 90.0f;
    career().AddSessionResult(outcome);
    EXPECT_EQ(career().eventPoints, 18);
    EXPECT_EQ(career().stats.pointsScored[2], 18);
    ASSERT_EQ(career().seasonTrackRecords.size(), 1u);
    EXPECT_EQ(career().seasonTrackRecords[0].trackName, "R1");
    EXPECT_FLOAT_EQ(career().seasonTrackRecords[0].bestLap, 80.0f);
    EXPECT_EQ(career().seasonTrackRecords[0].totalLaps, 16);

    EXPECT_EQ(career().stats.bestChampionshipResult[2], CareerStats::kNoChampionshipResult);
    career().RecordChampionshipResult(3);
    // A lower place is better, so 3 replaces the unset value and 5 leaves it alone.
    career().RecordChampionshipResult(5);
    EXPECT_EQ(career().stats.bestChampionshipResult[2], 3);
}

TEST_F(SeasonTest, PlayerFileSavesAndLoadsItsOwnCareer)
{
    EXPECT_TRUE(fs::exists(folder + "Career.blt"));

    gPlayerFile[pf::LastSeasonFile].Set("Championships\\Custom\\S.bch");
    career().SetSeason(SampleSeason());
    career().stats.wins[2] = 3;
    ASSERT_EQ(gPlayerFile.Save(), 0);
    const fs::path seasonPath = fs::path(folder) / "Championships/Custom/S.bch";
    ASSERT_TRUE(fs::exists(seasonPath));

    // Another profile starts with an empty career and writes nothing of the first.
    ASSERT_EQ(gPlayerFile.Create("Other"), 0);
    ASSERT_EQ(gPlayerFile.Load("Other"), 0);
    EXPECT_EQ(career().GetSeason(), nullptr);
    EXPECT_EQ(career().stats.wins[2], 0);
    EXPECT_EQ(testing_support::ReadWholeFile(fs::path(gPlayerFile.GetUserFolder()) / "Career.blt").find("TotalWins=3"), std::string::npos);

    ASSERT_EQ(gPlayerFile.Load("Racer"), 0);
    ASSERT_NE(career().GetSeason(), nullptr);
    EXPECT_EQ(career().GetSeason()->name, "Summer Cup");
    EXPECT_EQ(career().stats.wins[2], 3);
    // The loaded season's tracks are the race list.
    EXPECT_EQ(gPlayerFile.sceneOrderName, "ChampionshipSceneOrder");
    EXPECT_EQ(career().GetRaceCount(), 2);

    // A season file that cannot be replaced stays as it was, and the save says so.
    const std::string before = testing_support::ReadWholeFile(seasonPath);
    career().GetSeason()->name = "Changed";
    // The new season file is first written beside the old one, under its name with .TMP added. A
    // folder of that name, which is not empty and so cannot simply be deleted, makes that step
    // fail while the old file stays intact.
    const fs::path blocker = seasonPath.string() + ".TMP";
    fs::create_directories(blocker / "in-the-way");
    EXPECT_EQ(gPlayerFile.SaveCareer(true), -1);
    EXPECT_EQ(gPlayerFile.Save(), -1);
    EXPECT_EQ(testing_support::ReadWholeFile(seasonPath), before);
    fs::remove_all(blocker);

    // The arcade mode writes the player file only.
    fs::remove(seasonPath);
    // Both files are removed beforehand, because their absence afterwards is the proof that the
    // arcade save did not write them.
    fs::remove(folder + "Career.blt");
    ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeArcade));
    EXPECT_EQ(gPlayerFile.Save(), 0);
    EXPECT_FALSE(fs::exists(seasonPath));
    EXPECT_FALSE(fs::exists(folder + "Career.blt"));
}

TEST_F(SeasonTest, ADamagedSeasonFileIsRefusedAndKeptOnDisk)
{
    career().SetSeason(SampleSeason());
    const std::string value = "Championships\\Custom\\S.bch";
    std::string path;
    ASSERT_TRUE(ResolveSeasonFilePath(value, folder, path));
    ASSERT_TRUE(career().WriteSeasonFile(path, folder));
    const std::string sound = testing_support::ReadWholeFile(path);
    // Replaces each occurrence, since Active=1 stands in the player's section and in those of both
    // active opponents. The search resumes behind the inserted text, so a replacement that
    // contains the searched text cannot loop forever.
    const auto replaced = [&sound](const std::string& from, const std::string& to) {
        std::string text = sound;
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    // Session kinds 1 and 8 are accepted while 0 and 9 are refused, and the sample's own status 2
    // is accepted. Both cuts leave the player and entry 0 complete, hence 2 active drivers: the
    // second cut falls just before the Active line of entry 102, the last one in the file.
    const struct {
        const char* what;
        std::string text;
        const char* traced; // null: the file is sound
    } cases[] = {
        {"as written", sound, nullptr},
        {"last session kind", replaced("RaceSession=1", "RaceSession=8"), nullptr},
        {"session 0", replaced("RaceSession=1", "RaceSession=0"), "RaceSession 0"},
        {"session 9", replaced("RaceSession=1", "RaceSession=9"), "RaceSession 9"},
        {"status 9", replaced("SeasonStatus=2", "SeasonStatus=9"), "SeasonStatus 9"},
        {"status 1", replaced("SeasonStatus=2", "SeasonStatus=1"), "SeasonStatus 1"},
        {"cut after the first opponent", sound.substr(0, sound.find("[OPPONENT102]")),
         "it ends inside the season section, after 2 active drivers"},
        {"cut inside the last opponent", sound.substr(0, sound.rfind("Active=1")),
         "it ends inside the season section, after 2 active drivers"},
        {"nobody active", replaced("Active=1", "Active=0"), "0 active drivers"},
    };
    gPlayerFile[pf::LastSeasonFile].Set(value.c_str());
    for (const auto& c : cases) {
        WriteWholeFile(path, c.text);
        // A season is put in place before each load, so the null afterwards shows that a refused
        // file also drops the season that was there.
        career().SetSeason(SampleSeason());
        const bool loaded = gPlayerFile.LoadLastSeason();
        EXPECT_EQ(loaded, c.traced == nullptr) << c.what;
        if (!c.traced)
            continue;
        EXPECT_EQ(career().GetSeason(), nullptr) << c.what;
        EXPECT_NE(ReadTrace().find("Season file " + path + " refused: " + c.traced), std::string::npos) << c.what;
        // Without a season the save leaves the damaged file as it is, for the player to mend.
        EXPECT_EQ(gPlayerFile.SaveCareer(true), 0) << c.what;
        EXPECT_EQ(testing_support::ReadWholeFile(path), c.text) << c.what;
    }
}

TEST_F(SeasonTest, SeasonFileOutsideTheProfileIsRefused)
{
    const fs::path outside = fs::path(UserDir()) / "x.bch";
    WriteWholeFile(outside, "[CAREERSEASON]\nName=\"Stolen\"\n\n");
    career().SetSeason(SampleSeason());
    for (const std::string& value : std::vector<std::string>{"../../x.bch", outside.string(), "c:\\x.bch", "..\\x.bch"}) {
        gPlayerFile[pf::LastSeasonFile].Set(value.c_str());
        EXPECT_FALSE(gPlayerFile.LoadLastSeason()) << value;
        // The season is set again because SaveCareer returns 0 when there is none, as the test
        // above shows. With one present it has to refuse the path and return -1.
        career().SetSeason(SampleSeason());
        EXPECT_EQ(gPlayerFile.SaveCareer(true), -1) << value;
        EXPECT_EQ(testing_support::ReadWholeFile(outside), "[CAREERSEASON]\nName=\"Stolen\"\n\n") << value;
    }
    std::string resolved;
    // A full path is not refused as such: it passes when it lies within the profile folder. A bare
    // name is placed directly in that folder.
    EXPECT_TRUE(ResolveSeasonFilePath(folder + "Championships/Custom/S.bch", folder, resolved));
    EXPECT_TRUE(ResolveSeasonFilePath("S.bch", folder, resolved));
    EXPECT_EQ(resolved, folder + "S.bch");
}

TEST_F(SeasonTest, MissingContentDropsTheSeason)
{
    auto season = SampleSeason();
    season->tracks.push_back({"GONE TRACK", "R9"});
    // Entries 0 and 2 share a car, which is to be listed once. Entry 3 stays inactive, and the
    // list of missing cars ends at that gap, so After The Gap does not appear.
    const struct {
        int entry;
        const char* file;
        const char* description;
    } opponents[] = {{0, "Gone1.car", "Gone One"}, {1, "Gone2.car", "Gone Two"}, {2, "Gone1.car", "Gone One"},
                     {4, "Gone3.car", "After The Gap"}};
    for (const auto& o : opponents) {
        season->entries[o.entry].active = o.entry != 3;
        season->entries[o.entry].vehicleFile = o.file;
        season->entries[o.entry].modelDescription = o.description;
    }
    tarn::test::TestScreens* screens = tarn::test::MakeMenuScreens({});
    O_DynamicPopup* popup = tarn::test::AddPopupPage(*screens, screens->FindLayer("MAIN"), "CHAMP_MISSING_FILES",
                                                     "DYNAMIC_POPUPC_CHAMP_MISSING_FILES");
    EXPECT_FALSE(season->CheckContent());
    EXPECT_STREQ(screens->GetCurrentPageName(), "CHAMP_MISSING_FILES");
    // A margin of 10 around one line of the popup 100 high centred on 300.
    EXPECT_EQ(popup->GetTop(), 300 - 60);
    EXPECT_EQ(std::string(popup->GetCaption1().GetText()), "FAILED TO LOAD CHAMPIONSHIP!\nYOU ARE MISSING THE FOLLOWING COMPONENTS\n"
                                      "TRACKS: GONE TRACK\nCARS: Gone One, Gone Two");

    // The local pointer is empty after the move, so the checks go through the career. Writing does
    // not refuse missing content, so the file can be made; loading does, and leaves no season.
    career().SetSeason(std::move(season));
    const std::string path = folder + "Missing.bch";
    ASSERT_TRUE(career().WriteSeasonFile(path, folder));
    EXPECT_FALSE(career().LoadSeasonFile(path));
    EXPECT_EQ(career().GetSeason(), nullptr);
}

TEST_F(SeasonTest, SeasonPlacesFollowTheirSlots)
{
    Season season;
    season.player.active = true;
    season.player.tempGridPosition = 2;
    season.entries[0].active = true;
    season.entries[0].tempGridPosition = 0;
    season.entries[1].active = true;
    season.entries[1].tempGridPosition = 104; // names no slot
    season.entries[1].currentGridPosition = 7;
    int grid[SeasonEntry::kMaxSlots];
    std::fill(std::begin(grid), std::end(grid), -1);
    // tempGridPosition holds a slot number, and the grid maps slots to places counted from 1,
    // while currentGridPosition counts from 0. The player in slot 2 has place 1 and gets 0; entry
    // 0 in slot 0 has place 3 and gets 2.
    grid[0] = 3;
    grid[2] = 1;
    season.SetDriverStartPlaces(grid);
    EXPECT_EQ(season.player.currentGridPosition, 0);
    EXPECT_EQ(season.entries[0].currentGridPosition, 2);
    EXPECT_EQ(season.entries[1].currentGridPosition, 7);
}

} // namespace

// Standing outside the unnamed namespace makes no difference to names: SeasonTest and the fs alias
// remain visible in this source file.
TEST_F(SeasonTest, AnOfficialSeasonIsSavedOnAFreshProfile)
{
    // A new profile has no official championship folder until its first season is saved.
    const std::string value = "Championships\\Official\\QRLS_2031 Mine.bch";
    std::string path;
    ASSERT_TRUE(ResolveSeasonFilePath(value, folder, path));
    ASSERT_FALSE(fs::exists(fs::path(path).parent_path()));
    career().SetSeason(SampleSeason());
    gPlayerFile[pf::LastSeasonFile].Set(value.c_str());
    EXPECT_EQ(gPlayerFile.SaveCareer(true), 0);
    ASSERT_TRUE(fs::exists(path));
    // Without the drop, the season still in memory could satisfy the name check.
    career().DropSeason();
    ASSERT_TRUE(gPlayerFile.LoadLastSeason());
    EXPECT_EQ(career().GetSeason()->name, SampleSeason()->name);
}
