// The player's progress: medals and championship results, what they unlock, the award
// pages, and the enciphered "stats.stc" that keeps them.
#include <cfloat>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../../../support/ProgramState.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/progress.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/EncryptedSmartFile.h"

namespace {

using namespace tarn;
namespace fs = std::filesystem;

// These short names stand for the result values a challenge record can hold. The ReadText test
// shows the gold one in text form: a challenge with "Result=4" raises the gold count to 1.
constexpr int32_t kGold = PlayerProgress::kGoldMedal;
constexpr int32_t kPass = PlayerProgress::kPassMedal;
constexpr int32_t kDone = PlayerProgress::kCompleted;

std::string Numbered(const char* prefix, size_t n)
{
    std::string name = prefix;
    name += std::to_string(n);
    return name;
}

// Binary mode keeps the bytes exact, so two reads can be compared to prove that a file was left
// untouched. A file that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The deciphered text of a progress file.
std::string Decipher(const std::string& path)
{
    // Two separate keys are needed: one opens the file, the other starts the cipher. Failure at
    // either of the first two steps returns an empty text, because a function that returns a value
    // cannot use ASSERT.
    PlayerProgress::CipherKeys keys;
    if (!PlayerProgress::ReadCipherKeys(keys))
        return {};
    KovUtility::EncryptedSmartFile file;
    if (!file.OpenReadKeyed(path.c_str(), keys.file))
        return {};
    // The cipher is switched on and given its key after the file is open and before the first
    // read. WriteEnciphered follows the same order, so the two helpers mirror each other.
    file.SetCipherOn(true);
    file.GetCipher().Init(keys.cipher);
    std::string text;
    char buffer[512];
    int count = 0;
    // Read gives the number of bytes it delivered, and only that many are appended, so a last
    // block shorter than 512 bytes adds nothing stale. Zero or a negative count ends the loop.
    while ((count = file.Read(buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(count));
    return text;
}

// A progress file holding this text, enciphered as the game writes it.
void WriteEnciphered(const std::string& path, const std::string& text)
{
    PlayerProgress::CipherKeys keys;
    // A failed ASSERT in a helper leaves only the helper; the calling test runs on with the
    // failure already recorded.
    ASSERT_TRUE(PlayerProgress::ReadCipherKeys(keys));
    KovUtility::EncryptedSmartFile file;
    ASSERT_TRUE(file.OpenWriteKeyed(path.c_str(), 0, keys.file, false, false));
    file.SetCipherOn(true);
    file.GetCipher().Init(keys.cipher);
    // The byte count is compared with the text's length, so a short write fails here and not later
    // as a puzzling Load result.
    ASSERT_EQ(file.Write(text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
    ASSERT_TRUE(file.Close());
}

// Works on the global gPlayerFile, whose progress member is the object under test. The tests
// therefore set up progress both directly, through progress(), and through profile fields such as
// pf::ChampGDB that its methods consult.
class ProgressTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines below need its content and user folders.
        // The key file has to be in place before a profile is made, since progress can be neither
        // read nor written without it. If the ASSERT on Create fails, the test body is not run.
        ProgramTest::SetUp();
        WriteContentFile(PlayerProgress::kKeysFile, "# Test keys\nFile 1234ABCD\nCipher 0BADF00D\n");
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
        ASSERT_EQ(gPlayerFile.Create("Racer"), 0);
        // Taken once, for "Racer". A test that creates another profile still gets the folder of
        // "Racer" from StatsPath().
        folder = gPlayerFile.GetUserFolder();
    }

    PlayerProgress& progress() { return gPlayerFile.progress; }
    // The two parts are joined without a separator, so the folder has to end in one.
    std::string StatsPath() const { return folder + PlayerProgress::kFileName; }

    // Custom championship definitions with their medal requirements.
    void WriteCustomChampionship(const std::string& name, int gold, int pass)
    {
        // The two numbers are not a gold count and a pass count: UnlockGold is compared with the
        // golds, UnlockPass with golds and passes together. The name may contain a subfolder, as
        // in "Sub/Hidden.GDB".
        WriteContentFile("GameData/Championships/Custom/" + name,
                         "UnlockGold=" + std::to_string(gold) + "\nUnlockPass=" + std::to_string(pass) + "\n");
    }

    // Tracks "T0", "T1", ... with their "UnlockPoints" requirement.
    void InstallTracksNeedingPoints(const std::vector<int>& points)
    {
        // All track files must exist before LoadTrackList runs, hence one loop for the files and a
        // second for the database.
        for (size_t i = 0; i < points.size(); ++i) {
            const std::string name = Numbered("T", i);
            WriteContentFile("GameData/Locations/" + name + "/" + name + ".TRK", "SceneFile=" + name + ".scn\n");
        }
        ASSERT_EQ(RaceSetup::LoadTrackList(), static_cast<int>(points.size()));
        ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Test.gdb", nullptr);
        for (size_t i = 0; i < points.size(); ++i) {
            const std::string name = Numbered("T", i);
            // Ties list index i to the race node of the same name, under which the points
            // requirement is stored. This takes the track at index i to be "T" followed by i.
            RaceSetup::SetTrackRaceId(static_cast<int>(i), name.c_str());
            ConfigNode* race = gGameDatabase.AddNode(name.c_str(), "", "Test.gdb", races);
            gGameDatabase.AddNode("UnlockPoints", std::to_string(points[i]).c_str(), "Test.gdb", race);
        }
    }

    std::string folder;
};

TEST_F(ProgressTest, AProfileWithoutAFileStartsEmptyWithEveryRequirementAboveZeroLocked)
{
    WriteCustomChampionship("Open.GDB", 0, 0);
    WriteCustomChampionship("Hard.GDB", 1, 0);
    WriteCustomChampionship("Sub/Hidden.GDB", 9, 9);
    // Two, not three: the scan reads the custom folder itself and does not go down into "Sub".
    ASSERT_EQ(progress().ScanChampionshipRequirements(), 2);
    // Makes sure no file is there, whatever creating the profile left behind. Load then reports
    // false and leaves an empty progress.
    fs::remove(StatsPath());
    EXPECT_FALSE(progress().Load(StatsPath().c_str()));
    EXPECT_TRUE(progress().GetChallenges().empty());
    EXPECT_EQ(progress().GetCredits(), 0.0f);
    const std::string custom = gConfig.championshipCustomDir;
    // The two zeros are the gold count and the gold-plus-pass count. "Open.GDB" asks for 0 and 0,
    // so it is open; "Hard.GDB" asks for one gold, so 0 is not enough.
    EXPECT_FALSE(progress().IsChampionshipLocked(0, 0, (custom + "Open.GDB").c_str()));
    EXPECT_TRUE(progress().IsChampionshipLocked(0, 0, (custom + "Hard.GDB").c_str()));
    // A championship the scan did not list (a subfolder's) is never locked.
    EXPECT_FALSE(progress().IsChampionshipLocked(0, 0, (custom + "Sub\\Hidden.GDB").c_str()));
}

TEST_F(ProgressTest, LessonsAreCountedInTheSchoolFolderAndItsSubfolders)
{
    WriteContentFile("GameData/DrivingSchool/A.ds", "Pedals=(0,0)\n");
    WriteContentFile("GameData/DrivingSchool/Ring/B.ds", "Pedals=(0,0)\n");
    // A neighbour with a similar extension, there to show that only the ".ds" files are counted.
    WriteContentFile("GameData/DrivingSchool/Ring/B.DSI", "");
    EXPECT_EQ(progress().CountLessons(), 2);
    EXPECT_EQ(progress().GetLessonCount(), 2);
}

TEST_F(ProgressTest, ALessonKeepsItsBestMedalAndItsLowestTime)
{
    // The medals are earned in the order listed, and kept is what the record must hold after the
    // last of them.
    struct Case {
        std::vector<int32_t> medals;
        int32_t kept;
    };
    const Case cases[] = {
        {{kGold, kPass}, kGold},
        {{kGold, kDone, 0}, kGold},
        {{kPass, kDone}, kPass},
        {{kDone, kPass, kGold}, kGold},
        {{0, kPass}, kPass},
    };
    for (const Case& c : cases) {
        progress().Reset();
        float time = 60.0f;
        // The time falls by a second with each run, so the last run is always the quickest. For
        // gold, completed, 0 the times are 59, 58 and 57: the medal stays gold while the best time
        // becomes 57, so medal and time are kept independently.
        for (int32_t medal : c.medals)
            progress().RecordChallengeResult(medal, time -= 1.0f, "Hairpin.ds");
        // The record was made as "Hairpin.ds"; finding it in capitals shows that lesson names are
        // compared without regard to case.
        EXPECT_EQ(progress().GetChallengeResult("HAIRPIN.DS"), c.kept) << c.medals.size();
        EXPECT_EQ(progress().GetChallengeBestTime("Hairpin.ds"), time);
    }
}

TEST_F(ProgressTest, ChampionshipsOpenByGoldAndByGoldPlusPassMedals)
{
    // Needs 2 golds, and 5 medals when golds and passes are added. Both conditions must hold.
    WriteCustomChampionship("Cup.GDB", 2, 5);
    progress().ScanChampionshipRequirements();
    const std::string cup = gConfig.championshipCustomDir + "Cup.GDB";
    struct Case {
        int golds;
        int passes;
        int32_t newMedal;
        bool opens;
    };
    const Case cases[] = {
        {1, 3, kGold, true},   // gold 2, both 5
        {1, 2, kGold, false},  // both only 4
        {2, 2, kPass, true},   // gold 2, both 5
        {2, 3, kGold, false},  // already open: nothing new
        {1, 4, kPass, false},  // gold stays 1
    };
    for (const Case& c : cases) {
        progress().Reset();
        for (int i = 0; i < c.golds; ++i)
            progress().RecordChallengeResult(kGold, 50.0f, Numbered("G", i).c_str());
        for (int i = 0; i < c.passes; ++i)
            progress().RecordChallengeResult(kPass, 50.0f, Numbered("P", i).c_str());
        // The totals are not refreshed by RecordChallengeResult, and UnlockChampionships works
        // from them, so this call has to come between the two.
        progress().UpdateTotals();
        gPlayerFile[pf::DrivingSchoolLesson].Set("New.ds");
        // Called before the new medal is recorded, because it compares the totals without the
        // medal to the totals with it. In the first case these are 1 gold of 4 medals and 2 golds
        // of 5, so the cup opens. Recording first would make the cup look open already.
        progress().UnlockChampionships(c.newMedal);
        EXPECT_EQ(progress().AreChampionshipsUnlocked(), c.opens) << c.golds << " " << c.passes;
        EXPECT_EQ(progress().GetNewChampionships().size(), c.opens ? 1u : 0u);
        // A null name means the lesson named in the profile's DrivingSchoolLesson, here "New.ds".
        progress().RecordChallengeResult(c.newMedal, 40.0f, nullptr);
        progress().UpdateTotals();
        // Checks the lock from the recorded totals, apart from the list of new championships. In
        // the fourth case the cup is not new, yet it is unlocked: 3 golds and 6 medals.
        EXPECT_EQ(progress().IsChampionshipLocked(progress().GetGoldCount(),
                                                  progress().GetGoldCount() + progress().GetPassCount(), cup.c_str()),
                  !(c.golds + (c.newMedal == kGold) >= 2 && c.golds + c.passes + 1 >= 5));
    }
    // Gold on a lesson that already holds gold adds no gold and unlocks nothing.
    progress().Reset();
    // One gold and three passes, 4 medals in all. Were the repeated gold on "A" counted as a new
    // medal, the totals would reach 2 and 5 and open the cup.
    progress().RecordChallengeResult(kGold, 50.0f, "A");
    progress().RecordChallengeResult(kPass, 50.0f, "B");
    progress().RecordChallengeResult(kPass, 50.0f, "C");
    progress().RecordChallengeResult(kPass, 50.0f, "D");
    progress().UpdateTotals();
    gPlayerFile[pf::DrivingSchoolLesson].Set("A");
    progress().UnlockChampionships(kGold);
    EXPECT_FALSE(progress().AreChampionshipsUnlocked());
    progress().RecordChallengeResult(kGold, 45.0f, nullptr);
    progress().UpdateTotals();
    EXPECT_EQ(progress().GetGoldCount(), 1);
}

TEST_F(ProgressTest, ACustomChampionshipFinishedRecordsItsResultWithoutLoweringAnEarlierOne)
{
    // Positions count from 0, and a result is a placing only when the position is below this
    // value: with 3, positions 0 to 2 succeed.
    gGameDatabase.AddNode("MinPlacement", "3", "Test.gdb", nullptr);
    gPlayerFile[pf::ChampGDB].Set("Championships/Official/QRLS_2031_OFFICIAL.gdb");
    // An official championship is refused, and the false result tells the caller so.
    EXPECT_FALSE(progress().FinishCustomChampionship(10, 0));
    gPlayerFile[pf::ChampGDB].Set("Championships\\Custom\\Cup.GDB");

    struct Case {
        int position;
        int32_t lastResult;
        int32_t kept;
    };
    // In order, on one championship.
    const Case cases[] = {
        {3, -1, -1}, // at "MinPlacement": failed
        {2, 2, 2},   // below it: placed
        {5, -1, 2},  // failed again: the placing stays
        {0, 1, 1},   // first place: won
        {1, 2, 1},   // placed again: the win stays
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(progress().FinishCustomChampionship(10, c.position));
        // The last result describes this run alone, while the stored one is the best so far. After
        // position 5 they differ: -1 for the run, 2 in the record.
        EXPECT_EQ(progress().GetLastResult(), c.lastResult) << c.position;
        // A null name stands for the championship in the profile's ChampGDB field.
        EXPECT_EQ(progress().GetChampionshipResult(nullptr), c.kept) << c.position;
    }
    EXPECT_EQ(progress().GetChampionshipBestPos(nullptr), 0);
    // The single championship, now won, counts both as a win and as a placing. The totals are
    // current without a call to UpdateTotals here.
    EXPECT_EQ(progress().GetWinCount(), 1);
    EXPECT_EQ(progress().GetPlacingCount(), 1);
}

TEST_F(ProgressTest, OnlyThePointsGainedCountTowardsTheTracksAResultUnlocks)
{
    // The requirements sit on either side of the final 45 points: 40 must open and 46 must stay
    // shut.
    InstallTracksNeedingPoints({40, 46});
    gGameDatabase.AddNode("MinPlacement", "3", "Test.gdb", nullptr);
    gPlayerFile[pf::ChampGDB].Set("Championships\\Custom\\Cup.GDB");
    ASSERT_TRUE(progress().FinishCustomChampionship(30, 1));
    EXPECT_EQ(progress().GetCredits(), 30.0f);
    EXPECT_TRUE(RaceSetup::IsTrackLocked("T0"));

    ASSERT_TRUE(progress().FinishCustomChampionship(45, 1));
    // The credits follow the best points of the championship, so a second finish with 45 replaces
    // the 30 and does not make 75.
    EXPECT_EQ(progress().GetCredits(), 45.0f);
    // 30 + 15 gained opens the 40-point track; had all 45 points counted again, the
    // 46-point one would have opened too.
    ASSERT_EQ(progress().GetNewTracks().size(), 1u);
    EXPECT_EQ(progress().GetNewTracks()[0], "T0");
    EXPECT_FALSE(RaceSetup::IsTrackLocked("T0"));
    EXPECT_TRUE(RaceSetup::IsTrackLocked("T1"));
}

TEST_F(ProgressTest, AFinishedCustomChampionshipWalksTheAwardUnlockAndChampionshipPages)
{
    // The 20 points earned below exceed this track's 10, which is what puts the track unlock page
    // into the walk.
    InstallTracksNeedingPoints({10});
    gPlayerFile.SelectGameMode(kModeChampionship);
    gPlayerFile[pf::ChampGDB].Set("Championships\\Custom\\Cup.GDB");
    gGameDatabase.AddNode("MinPlacement", "3", "Test.gdb", nullptr);
    ASSERT_TRUE(progress().FinishCustomChampionship(20, 0));

    const std::string movies = gConfig.movieDir;
    const struct {
        const char* page;
        std::string movie;
        bool chosen;
    } walk[] = {
        {"CHALLENGE_AWARD", movies + "GoldAward.bik", true},
        {"UNLOCK_TRACKS", movies + "TrackUnlock.bik", true},
        {"CUSTOM_CHAMP", "", false},
    };
    for (const auto& step : walk) {
        // Cleared for each step, so a page name left from the step before cannot satisfy the
        // check. Each call to ChooseAwardMovie moves on to the next page.
        char page[64] = {};
        EXPECT_EQ(progress().ChooseAwardMovie(page, sizeof page), step.chosen) << step.page;
        EXPECT_STREQ(page, step.page);
        EXPECT_EQ(progress().GetChosenMovie(), step.movie) << step.page;
    }
    // A game-database movie takes the place of the fixed name.
    gGameDatabase.AddNode("GoldAwardMovie", "Trophy.bik", "Test.gdb", nullptr);
    // Finishing again starts the walk over at the award page, where the movie from the database
    // applies.
    ASSERT_TRUE(progress().FinishCustomChampionship(20, 0));
    char page[64] = {};
    progress().ChooseAwardMovie(page, sizeof page);
    EXPECT_EQ(progress().GetChosenMovie(), movies + "Trophy.bik");
}

TEST_F(ProgressTest, TheDrivingSchoolShowsTheUnlockPageOnceInTheMonitorAndTheStandingsOutside)
{
    WriteCustomChampionship("Cup.GDB", 1, 0);
    progress().ScanChampionshipRequirements();
    gPlayerFile.SelectGameMode(kModeDrivingSchool);
    gPlayerFile[pf::DrivingSchoolLesson].Set("A.ds");
    // No medal has been recorded, so the totals go from 0 golds to 1 and meet the cup's
    // requirement of one gold.
    progress().UnlockChampionships(kGold);
    ASSERT_TRUE(progress().AreChampionshipsUnlocked());

    char page[64] = {};
    // Outside the monitor the unlock page is not shown and not used up either: the next call, with
    // the monitor open, still finds it.
    EXPECT_FALSE(progress().ChooseAwardMovie(page, sizeof page));
    EXPECT_STREQ(page, "DRIVERSTANDING_SCHOOL");
    Options::SetMonitorOpen(true);
    EXPECT_TRUE(progress().ChooseAwardMovie(page, sizeof page));
    EXPECT_STREQ(page, "UNLOCK_CHAMPIONSHIPS");
    EXPECT_EQ(progress().GetChosenMovie(), gConfig.movieDir + "ChampionshipUnlock.bik");
    // The page has now been shown once, so the monitor's own page follows. The result is true here
    // although the chosen movie is empty, so callers cannot take true to mean that there is a
    // movie to play.
    EXPECT_TRUE(progress().ChooseAwardMovie(page, sizeof page));
    EXPECT_STREQ(page, "MONITOR_SCHOOL");
    EXPECT_EQ(progress().GetChosenMovie(), "");
}

TEST_F(ProgressTest, ProgressIsSavedWithTheProfileAndReadBackOnTheNextLoad)
{
    gPlayerFile[pf::ChampGDB].Set("Championships\\Custom\\Cup.GDB");
    progress().RecordChallengeResult(kGold, 61.25f, "Hairpin.ds");
    progress().RecordChallengeResult(kPass, 70.5f, "Chicane.ds");
    progress().RecordChampionshipResult(PlayerProgress::kWon, 0, 45.5f, nullptr);
    progress().UpdateTotals();
    // Saving the profile writes the progress file as well, and loading it below reads that file
    // back.
    ASSERT_EQ(gPlayerFile.Save(), 0);
    // The credits line holds a whole number: 45.5 is written as 45. The fraction survives in the
    // championship's own record, from which the credits are worked out again after loading.
    EXPECT_NE(Decipher(StatsPath()).find("Credits=45\n"), std::string::npos);
    // Nothing of it can be read without the cipher.
    EXPECT_EQ(ReadBytes(StatsPath()).find("Credits"), std::string::npos);

    // Emptied first, so the values checked below can only come from the file.
    progress().Reset();
    ASSERT_EQ(gPlayerFile.Load("Racer"), 0);
    ASSERT_EQ(progress().GetChallenges().size(), 2u);
    EXPECT_EQ(progress().GetChallengeResult("Hairpin.ds"), kGold);
    EXPECT_FLOAT_EQ(progress().GetChallengeBestTime("Hairpin.ds"), 61.25f);
    EXPECT_EQ(progress().GetChallengeResult("Chicane.ds"), kPass);
    EXPECT_EQ(progress().GetChampionshipResult("Championships\\Custom\\Cup.GDB"), PlayerProgress::kWon);
    EXPECT_EQ(progress().GetChampionshipBestPos(nullptr), 0);
    EXPECT_FLOAT_EQ(progress().GetCredits(), 45.5f);
    EXPECT_EQ(progress().GetGoldCount(), 1);
    EXPECT_EQ(progress().GetPassCount(), 1);

    // The credits always come from the championships, whatever the file says.
    std::string text = Decipher(StatsPath());
    // The 10 is the length of "Credits=45". If the text were not found, replace would throw for a
    // position past the end, so a failed Decipher cannot go unnoticed.
    text.replace(text.find("Credits=45"), 10, "Credits=9999");
    WriteEnciphered(StatsPath(), text);
    ASSERT_TRUE(progress().Load(StatsPath().c_str()));
    EXPECT_FLOAT_EQ(progress().GetCredits(), 45.5f);
}

TEST_F(ProgressTest, AFailedSaveKeepsTheOldFileWhole)
{
    progress().RecordChallengeResult(kGold, 61.0f, "Hairpin.ds");
    ASSERT_TRUE(progress().Save(StatsPath().c_str()));
    const std::string before = ReadBytes(StatsPath());
    // Changes the progress after the first save, so a second save that went through would leave
    // different bytes.
    progress().RecordChallengeResult(kPass, 50.0f, "Chicane.ds");
    // The new file cannot be written beside the old one (a folder holds its name; a
    // read-only folder would not stop a test run as the superuser).
    fs::create_directory(StatsPath() + ".tmp");
    // Saving goes through a ".tmp" file beside the real one, and the old file is not touched until
    // that has been written.
    EXPECT_FALSE(progress().Save(StatsPath().c_str()));
    EXPECT_EQ(ReadBytes(StatsPath()), before);
    EXPECT_NE(ReadTrace().find("The progress file"), std::string::npos);
}

// The cipher's values belong to the installation: without them the progress is neither
// read nor written, and a file that is there stays as it is.
TEST_F(ProgressTest, WithoutTheInstallationsCipherKeysNoProgressIsReadOrWritten)
{
    progress().RecordChallengeResult(kGold, 61.0f, "Hairpin.ds");
    ASSERT_TRUE(progress().Save(StatsPath().c_str()));
    const std::string before = ReadBytes(StatsPath());
    // Three ways to be without keys: no key file, a file lacking the Cipher line, and a Cipher
    // value that is not a number.
    const char* const keyFiles[] = {nullptr, "File 1234ABCD\n", "File 1234ABCD\nCipher zz\n"};
    for (const char* keyFile : keyFiles) {
        SCOPED_TRACE(keyFile ? keyFile : "no file");
        fs::remove(fs::path(ContentDir()) / PlayerProgress::kKeysFile);
        if (keyFile)
            WriteContentFile(PlayerProgress::kKeysFile, keyFile);
        // The failed Load at the end of each round empties the progress, so a new record is needed
        // here for the next check of an empty list to prove something.
        progress().RecordChallengeResult(kPass, 50.0f, "Chicane.ds");
        EXPECT_FALSE(progress().Save(StatsPath().c_str()));
        // A refused save must not shorten or replace the existing file, which can be read again
        // once the keys are back.
        EXPECT_EQ(ReadBytes(StatsPath()), before);
        EXPECT_FALSE(progress().Load(StatsPath().c_str()));
        EXPECT_TRUE(progress().GetChallenges().empty());
    }
    EXPECT_NE(ReadTrace().find("No progress is kept"), std::string::npos);
}

TEST_F(ProgressTest, RecordsAreReadWithDefaultsForMissingKeysAndUnknownResultsCountNowhere)
{
    progress().ReadText("Credits=5\n\n"
                        "[CHALLENGE]\nChallenge=\"Bare\"\n\n"
                        "[CHALLENGE]\nChallenge=\"Odd\"\nResult=7\nBestTime=3.0\n\n"
                        "[CHALLENGE]\nChallenge=\"Good\"\nResult=4\nBestTime=30.0\n\n"
                        "[CHAMPIONSHIP]\nChampionship=\"Empty\"\n\n"
                        "[CHAMPIONSHIP]\nChampionship=\"Strange\"\nResult=5\nBestPoints=80.0\n\n"
                        "[CHAMPIONSHIP]\nChampionship=\"..\\\\..\\\\x\"\nResult=1\nBestPoints=10.0\n\n"
                        "[CHAMPIONSHIP]\nChampionship=\"Championships\\Custom\\Cup.GDB\"\nResult=2\nBestPos=1\n"
                        "BestPoints=12.5\n");
    // A record without a result counts as 0 and one without a time as FLT_MAX, so a real time will
    // be lower. A lesson with no record at all gives -1 for both instead.
    EXPECT_EQ(progress().GetChallengeResult("Bare"), 0);
    EXPECT_EQ(progress().GetChallengeBestTime("Bare"), FLT_MAX);
    EXPECT_EQ(progress().GetChampionshipResult("Empty"), -1);
    EXPECT_EQ(progress().GetChampionshipBestPos("Empty"), -1);
    EXPECT_EQ(progress().GetChampionshipBestPoints("Empty"), 0.0f);
    // Only "Good" counts. "Odd", with its unknown result 7, is neither a gold nor a pass. ReadText
    // has brought the totals up to date itself.
    EXPECT_EQ(progress().GetGoldCount(), 1);
    EXPECT_EQ(progress().GetPassCount(), 0);
    // "Strange" counts in no total; the name that leaves its folder is not kept.
    EXPECT_EQ(progress().GetChampionshipResult("..\\..\\x"), -1);
    // Only the cup's 12.5 points remain: the file's own "Credits=5" is ignored, as are the 80
    // points of "Strange" and the 10 of the rejected name.
    EXPECT_FLOAT_EQ(progress().GetCredits(), 12.5f);
    EXPECT_EQ(progress().GetPlacingCount(), 1);
    // A result of -2 matches whatever result is stored, so this counts by name prefix alone.
    EXPECT_EQ(progress().CountChampionships(-2, "Championships"), 1);
    EXPECT_NE(ReadTrace().find("unknown result 7"), std::string::npos);

    // Points beyond any whole number are written as the largest credits, not as garbage.
    progress().ReadText("[CHAMPIONSHIP]\nChampionship=\"Big\"\nResult=1\nBestPoints=425000500000\n");
    // 2147483647 is the largest 32-bit signed integer. Converting a larger floating-point value to
    // that type is undefined in C++, so the value has to be limited before it is converted.
    EXPECT_NE(progress().FormatText().find("Credits=2147483647\n"), std::string::npos);

    // Names are cut to 63 characters.
    progress().ReadText("[CHALLENGE]\nChallenge=\"" + std::string(300, 'n') + "\"\nResult=4\n");
    // One record, though earlier calls read several: ReadText replaces the progress and does not
    // add to it.
    ASSERT_EQ(progress().GetChallenges().size(), 1u);
    EXPECT_EQ(std::string(progress().GetChallenges()[0].name), std::string(63, 'n'));
}

TEST_F(ProgressTest, TheProfileCodeShowsFullProgressOnlyWithTheDeveloperOption)
{
    ASSERT_EQ(gPlayerFile.Create("xPQNWx"), 0);
    progress().RecordChallengeResult(kPass, 61.0f, "Hairpin.ds");
    // The totals are worked out again for each setting. With the option on they are replaced, not
    // added to: the one pass that was recorded drops to 0 beside 1000 golds.
    for (bool option : {false, true}) {
        gConfig.profileCodeUnlock = option;
        progress().UpdateTotals();
        EXPECT_EQ(progress().GetGoldCount(), option ? 1000 : 0);
        EXPECT_EQ(progress().GetPassCount(), option ? 0 : 1);
        EXPECT_EQ(progress().GetWinCount(), option ? 1000 : 0);
        EXPECT_EQ(progress().GetPlacingCount(), option ? 1000 : 0);
        EXPECT_EQ(progress().GetCredits(), option ? 10000.0f : 0.0f);
    }
}

TEST_F(ProgressTest, TheLookupsCountByResultAndNamePrefix)
{
    progress().RecordChallengeResult(kGold, 10.0f, "Ring_A");
    progress().RecordChallengeResult(kPass, 10.0f, "ring_B");
    progress().RecordChallengeResult(0, 10.0f, "Hill_A");
    // The prefix ignores case, so "RING_" finds both "Ring_A" and "ring_B".
    EXPECT_EQ(progress().CountChallenges(-2, "RING_"), 2);
    EXPECT_EQ(progress().CountChallenges(kGold, "Ring"), 1);
    // A null prefix matches each name. Result 0 is a value like the others here, not a wildcard,
    // so only "Hill_A" is counted.
    EXPECT_EQ(progress().CountChallenges(0, nullptr), 1);
    // An unknown lesson gives -1, which keeps it apart from a lesson that was tried with result 0.
    EXPECT_EQ(progress().GetChallengeResult("Nowhere"), -1);
    EXPECT_EQ(progress().GetChallengeBestTime("Nowhere"), -1.0f);
}

} // namespace
