// Converting a championship saved by an earlier release into a season file, once, without
// losing the player's championship on the way; and the vehicle restored after a
// multiplayer game.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../../../support/ProgramState.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Profile/oldchampionship.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"

namespace {

using namespace tarn;
namespace fs = std::filesystem;

// Binary mode keeps line ends as they are on disk, so two results can be compared byte for byte. A
// file that cannot be opened gives an empty string.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// An official championship as an earlier release saved it.
std::string OldChampionship(const std::string& seasonName)
{
    // Holds what the conversion has to deal with: comment lines ahead of the first section, keys
    // spelled the old way, and sections parted by blank lines. It names no race list and no race
    // distance, so those must come from the profile or the game database.
    return "// Saved championship\n"
           "// second comment\n"
           "[CAREERSEASON]\n"
           "Name=\"" + seasonName + "\"\n"
           "SeasonStatus=2\n"
           "RunPractice1=1\n"
           "RunPractice2=1\n"
           "RunSecondRace=1\n"
           "AiStrength=85\n"
           "[PLAYER]\n"
           "Name=\"Ann Driver\"\n"
           "VehFile=\"Blue.car\"\n"
           "ControlType=0\n"
           "Active=1\n"
           "\n"
           "[OPPONENT0]\n"
           "Name=\"Bo\"\n"
           "VehFile=\"Red.car\"\n"
           "ControlType=1\n"
           "Active=1\n"
           "\n"
           "[PLAYERTRACKSTAT]\n"
           "TrackName=R1\n"
           "BestLapTime=80.5\n";
}

// Fixture with a profile, two known races and a folder for the old file. A conversion reads the
// old file, goes through a work file and leaves a season file that LoadLastSeason can read back.
// The tests follow these three files and "Last Season File" to see that the old one goes away only
// after success.
class OldChampionshipTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, as the steps below already use the user folder, the content
        // folder and the global objects.
        ProgramTest::SetUp();
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
        for (const char* car : {"Blue", "Red"})
            WriteContentFile(std::string("GameData/Teams/Field/") + car + ".car", "Description=Car\n");
        // The cars named by the old championship, Blue.car and Red.car, must be on disk before the
        // list is loaded.
        RaceSetup::LoadVehicleList();
        ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Test.gdb", nullptr);
        for (const char* race : {"R1", "R2"}) {
            ConfigNode* node = gGameDatabase.AddNode(race, "", "Test.gdb", races);
            gGameDatabase.AddNode("TrackNameShort", (std::string("Short ") + race).c_str(), "Test.gdb", node);
        }
        ConfigNode* order = gGameDatabase.AddNode("QRLS_2031_SceneOrder", "", "Test.gdb", nullptr);
        // "Gone" has no entry under "SeasonRaces". A season built from this order therefore has
        // two races, R2 and then R1, not three.
        for (const char* race : {"R2", "Gone", "R1"})
            gGameDatabase.AddNode(race, "", "Test.gdb", order);
        // The user folder read below belongs to this profile, and its name later appears in upper
        // case in the season's file name.
        ASSERT_EQ(gPlayerFile.Create("Racer"), 0);
        // Read back as the season's distance; the old file has no such value, so 80 can only come
        // from the profile.
        gPlayerFile[pf::CHAMPTrackDistance].Set(80);
        official = fs::path(gPlayerFile.GetUserFolder()) / "Championships" / "Official";
        // The output stream in WriteOld creates a file but no folders, so the folder has to exist
        // already.
        fs::create_directories(official);
    }

    void WriteOld(const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // conversion reads it.
        std::ofstream(official / PlayerFile::kOldChampionshipFile, std::ios::binary) << text;
    }
    fs::path OldPath() const { return official / PlayerFile::kOldChampionshipFile; }
    // Exists only while a conversion runs; the tests expect it gone after success and after
    // failure.
    fs::path WorkPath() const { return official / PlayerFile::kConversionWorkFile; }

    fs::path official;
};

TEST_F(OldChampionshipTest, TheOldKeysBecomeTheKeysTheSeasonReaderKnows)
{
    OldChampionshipSettings settings;
    // The text rewriting takes its distance from these settings, not from the profile, so 75 and
    // not the 80 of the set-up is expected.
    settings.trackDistance = 75;
    const OldChampionshipText text = RewriteOldChampionship(OldChampionship("Cup"), settings);
    EXPECT_EQ(text.seasonName, "Cup");
    const std::string& s = text.season;
    // The text starts right at the section header, so both comment lines are dropped.
    EXPECT_EQ(s.rfind("[CAREERSEASON]\n", 0), 0u);
    // Searching from position 1 skips the header just found; a second one would mean that the
    // section was written twice.
    EXPECT_EQ(s.find("[CAREERSEASON]", 1), std::string::npos);
    // The line breaks around each key make the search match whole lines. The spelling "RunPratice"
    // is the one the season reader knows, so correcting it would lose the setting. "SuperPole"
    // must be the last line before the player's section, or it would belong to the wrong section.
    for (const char* line : {"\nRunPratice1=1\n", "\nRunPratice2=1\n", "\nTwoRaceFormat=1\n", "\nOpponentSkill=85\n",
                             "\nRaceDistanceType=2\nRaceDistanceValue=75\n", "\nSuperPole=0\n[PLAYER]\n",
                             "\n\n[OPPONENT0]\n", "\n\n\n[PLAYERTRACKSTAT]\n"})
        EXPECT_NE(s.find(line), std::string::npos) << line;
    EXPECT_EQ(s.find("RUNPRACTICE"), std::string::npos);
}

TEST_F(OldChampionshipTest, ACustomChampionshipConvertsOnceUnderTheProfilesName)
{
    // The list runs in the opposite order to the scene order and has an unknown race in the
    // middle. R1 as the first of two tracks shows that this list was used and "Gone" was skipped.
    gPlayerFile[pf::CUSTOM_TRACKS].Set("R1|Gone|R2");
    // "CUSTOM" inside the name is enough to mark a custom championship; the rest of the name is
    // not kept.
    WriteOld(OldChampionship("Summer CUSTOM Cup"));
    ASSERT_TRUE(gPlayerFile.ConvertOldChampionship());

    const fs::path converted = official / "CUSTOMIZE RACER.bch";
    EXPECT_TRUE(fs::exists(converted));
    // LoadLastSeason finds its file through this field, so it has to name the converted season.
    EXPECT_EQ(std::string(gPlayerFile[pf::LastSeasonFile].Get()), converted.string());
    EXPECT_FALSE(fs::exists(OldPath()));
    EXPECT_FALSE(fs::exists(WorkPath()));

    // The converted season, read back from its file.
    ASSERT_TRUE(gPlayerFile.LoadLastSeason());
    const Season* season = gPlayerFile.career.GetSeason();
    ASSERT_NE(season, nullptr);
    EXPECT_EQ(season->name, "CUSTOM CHAMPIONSHIP");
    EXPECT_TRUE(season->twoRaceFormat);
    EXPECT_TRUE(season->runPractice1);
    // Asked of the class, not of this season: the second practice setting does not belong to a
    // single season object.
    EXPECT_TRUE(Season::GetRunPractice2());
    EXPECT_EQ(season->raceDistanceType, 2);
    // The percentage from the profile, set in SetUp.
    EXPECT_EQ(season->raceDistanceValue, 80);
    ASSERT_EQ(season->tracks.size(), 2u);
    EXPECT_EQ(season->tracks[0].raceId, "R1");
    EXPECT_EQ(season->tracks[0].trackName, "SHORT R1"); // the reader upper-cases the list
    EXPECT_TRUE(season->player.active);

    // Nothing is left to convert the second time.
    const std::string written = ReadBytes(converted);
    EXPECT_TRUE(gPlayerFile.ConvertOldChampionship());
    EXPECT_EQ(ReadBytes(converted), written);
}

TEST_F(OldChampionshipTest, TheLicensedChampionshipTakesItsRacesFromTheSceneOrder)
{
    // This name selects the races of "QRLS_2031_SceneOrder" instead of the profile's own list.
    WriteOld(OldChampionship("QRLS 2031"));
    ASSERT_TRUE(gPlayerFile.ConvertOldChampionship());
    const std::string last = gPlayerFile[pf::LastSeasonFile].Get();
    // The file name carries 2032 although the old name and the scene order say 2031.
    EXPECT_EQ(fs::path(last).filename().string(), "QRLS_2032 RACER.bch");
    ASSERT_TRUE(gPlayerFile.LoadLastSeason());
    const Season* season = gPlayerFile.career.GetSeason();
    ASSERT_NE(season, nullptr);
    // Three names in the scene order, less "Gone"; the remaining two keep their order.
    ASSERT_EQ(season->tracks.size(), 2u);
    EXPECT_EQ(season->tracks[0].raceId, "R2");
    EXPECT_EQ(season->tracks[1].raceId, "R1");
}

// The add-on championship runs its eleven rounds on the shipped circuit, with the
// ballast of its own table (ten values of it; an eleventh is not read).
TEST_F(OldChampionshipTest, TheAddOnChampionshipTakesItsRoundsAndItsBallastTable)
{
    // Adds to the "SeasonRaces" node made in SetUp; the race must stand there to count as known.
    ConfigNode* races = gGameDatabase.Find("SeasonRaces");
    ConfigNode* shipped = gGameDatabase.AddNode("2031_Varlo", "", "Test.gdb", races);
    gGameDatabase.AddNode("TrackNameShort", "Varlo", "Test.gdb", shipped);
    ConfigNode* table = gGameDatabase.AddNode("TOVA_WeightPenalty", "", "Test.gdb", nullptr);
    // The numbers are the names of the nodes, and their order gives the meaning: 15 is the initial
    // weight, 70 the maximum, and the next eight, 45 to -12, belong to the places. 99 is the
    // eleventh.
    for (const char* value : {"15", "70", "45", "35", "25", "12", "2", "-3", "-8", "-12", "99"})
        gGameDatabase.AddNode(value, "", "Test.gdb", table);

    WriteOld(OldChampionship("TOVA Trophy"));
    ASSERT_TRUE(gPlayerFile.ConvertOldChampionship());
    EXPECT_EQ(fs::path(gPlayerFile[pf::LastSeasonFile].Get()).filename().string(), "TOVA_2033 RACER.bch");
    ASSERT_TRUE(gPlayerFile.LoadLastSeason());
    const Season* season = gPlayerFile.career.GetSeason();
    ASSERT_NE(season, nullptr);
    EXPECT_EQ(season->name.find("TOVA"), std::string::npos); // a title of its own
    EXPECT_TRUE(season->weightPenalties);
    // All eleven rounds use the same race id, so repeated races must not be merged into one.
    ASSERT_EQ(season->tracks.size(), 11u);
    for (const SeasonTrack& track : season->tracks)
        EXPECT_EQ(track.raceId, "2031_VARLO"); // the reader upper-cases the list
    EXPECT_EQ(season->weights.initial, 15);
    EXPECT_EQ(season->weights.maximum, 70);
    EXPECT_EQ(season->weights.places[0], 45);
    // The last place takes the tenth value. Had reading started one value too late, 99 would
    // appear here.
    EXPECT_EQ(season->weights.places[7], -12);
    EXPECT_FALSE(fs::exists(OldPath()));
}

TEST_F(OldChampionshipTest, AFailedConversionKeepsTheOldChampionship)
{
    // A season without a race of this game.
    gPlayerFile[pf::CUSTOM_TRACKS].Set("Gone");
    const std::string old = OldChampionship("CUSTOM");
    WriteOld(old);
    EXPECT_FALSE(gPlayerFile.ConvertOldChampionship());
    // Compared byte for byte: the old file is the player's only copy until a season has been
    // written.
    EXPECT_EQ(ReadBytes(OldPath()), old);
    EXPECT_FALSE(fs::exists(WorkPath()));
    // A season given up halfway must not stay loaded in the career.
    EXPECT_EQ(gPlayerFile.career.GetSeason(), nullptr);

    // A converted season that cannot be written (a folder holds its name).
    gPlayerFile[pf::CUSTOM_TRACKS].Set("R1");
    const std::string last = gPlayerFile[pf::LastSeasonFile].Get();
    // A folder with the season's file name makes the write fail at the last step, when the season
    // itself is already complete.
    fs::create_directory(official / "CUSTOMIZE RACER.bch");
    EXPECT_FALSE(gPlayerFile.ConvertOldChampionship());
    EXPECT_EQ(ReadBytes(OldPath()), old);
    EXPECT_FALSE(fs::exists(WorkPath()));
    // Changed too early, this field would point to a season that was never written.
    EXPECT_EQ(std::string(gPlayerFile[pf::LastSeasonFile].Get()), last);
    EXPECT_EQ(gPlayerFile.career.GetSeason(), nullptr);
    // Cleared away so that the next failure comes from the work file alone.
    fs::remove(official / "CUSTOMIZE RACER.bch");

    // A work file that cannot be written.
    fs::create_directory(WorkPath().string() + ".tmp");
    // The folder occupies the work file's name with ".tmp" added, which stops the conversion
    // before there is any season to build.
    EXPECT_FALSE(gPlayerFile.ConvertOldChampionship());
    EXPECT_EQ(ReadBytes(OldPath()), old);

    // A file that is no season at all.
    fs::remove(WorkPath().string() + ".tmp");
    // Replaces the old file by one without a "[CAREERSEASON]" section; it is refused but left in
    // place.
    WriteOld("[PLAYER]\nName=\"Nobody\"\n");
    EXPECT_FALSE(gPlayerFile.ConvertOldChampionship());
    EXPECT_TRUE(fs::exists(OldPath()));
}

TEST_F(OldChampionshipTest, NoOldFileIsNothingToDo)
{
    const std::string last = gPlayerFile[pf::LastSeasonFile].Get();
    // A missing old file counts as success, so callers can run the conversion every time without
    // checking first.
    EXPECT_TRUE(gPlayerFile.ConvertOldChampionship());
    EXPECT_EQ(std::string(gPlayerFile[pf::LastSeasonFile].Get()), last);
}

TEST_F(OldChampionshipTest, TheVehicleBeforeAMultiplayerGameComesBack)
{
    gPlayerFile[pf::VehicleFile].Set("Teams\\Field\\Blue.car");
    gPlayerFile[pf::GDB].Set("Home.gdb");
    gPlayerFile.RememberBeforeMultiplayer();
    // Stands for the car change that a multiplayer game brings; without it, a restore that did
    // nothing would pass too.
    gPlayerFile[pf::VehicleFile].Set("Teams\\Field\\Red.car");
    gPlayerFile.RestoreAfterMultiplayer();
    EXPECT_STREQ(gPlayerFile[pf::VehicleFile].Get(), "Teams\\Field\\Blue.car");
    // The remembered values are emptied once used, so they cannot be taken for those of a later
    // game.
    EXPECT_STREQ(gPlayerFile[pf::PreviousVehicleFile].Get(), "");
    EXPECT_STREQ(gPlayerFile[pf::PreviousGameDatabase].Get(), "");
}

} // namespace
