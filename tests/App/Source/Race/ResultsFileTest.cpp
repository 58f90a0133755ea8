/*
 * Tests for the results files the steward writes: which file a session gets, what its header and
 * driver sections hold, and when the live file is rewritten. A test fills some slots, has the
 * steward write below the test's user folder, and reads the lines back as text. A session is
 * written in a fixed order: the header, a section per driver, then the end mark. Since file names
 * and header carry the local time, a fixed time source replaces the clock.
 */
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "App/Source/Race/steward.h"
#include "App/Source/World/slot.h"
#include "Net/DedicatedServer.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

// The year counts from 1900 and the month from 0, so this is 4 May 2031, 09:08:07, which the file
// names show as 2031_05_04_09_08_07.
std::tm FixedLocalTime()
{
    std::tm t{};
    t.tm_year = 2031 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 4;
    t.tm_hour = 9;
    t.tm_min = 8;
    t.tm_sec = 7;
    return t;
}

class ResultsFileTest : public ProgramTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, and the game mode, the aids and the time source are then set
        // on top of it.
        ProgramTest::SetUp();
        ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeQuickRace));
        // Default aids keep the header's Aids line the same in every run.
        gPlayerFile.activeAids = ActiveDrivingAids{};
        Steward::SetLocalTimeSource(FixedLocalTime);
    }

    // Returns the slot, so that a test can go on to its race status in the same statement.
    static Slot& AddCar(int id, const char* driver)
    {
        Slot& slot = gDynMan.GetSlot(id);
        slot.GetVehicle().SetController(kControllerComputer, false);
        slot.SetDriverName(0, driver, false);
        return slot;
    }

    std::string Folder() const { return UserDir() + "/UserData/Log/Results/"; }

    std::vector<std::string> FileNames() const
    {
        // With the error code, a missing folder gives an empty range instead of an exception, so
        // "no folder" and "no file" both read as an empty list. The names are sorted because a
        // directory is listed in no fixed order.
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(Folder(), ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> Lines(const std::string& name) const
    {
        // A file that cannot be opened gives no lines. Calling front or back on the result
        // therefore needs a file that was really written.
        std::ifstream in(Folder() + name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The lines of one driver's section, without its heading.
    std::vector<std::string> Section(const std::string& name, const std::string& heading) const
    {
        const std::vector<std::string> lines = Lines(name);
        auto at = std::find(lines.begin(), lines.end(), heading);
        std::vector<std::string> section;
        if (at == lines.end())
            return section;
        // Reads from the line after the heading up to the first blank line, which ends a section.
        // A missing heading and an empty section give the same empty result.
        for (++at; at != lines.end() && !at->empty(); ++at)
            section.push_back(*at);
        return section;
    }

    static bool Has(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Makes the steward's write calls for a whole session. Every driver slot is passed, with or
    // without a car, so leaving out the empty ones is up to the steward. The last argument of
    // WriteSlotResults is true for the two races.
    static void RunSession(int32_t session)
    {
        gGame.SetSessionType(session);
        Steward::WriteResults(false);
        const bool race = session == kSessionRace1 || session == kSessionRace2;
        for (int id = 0; id < DynMan::kDriverSlots; ++id)
            Steward::WriteSlotResults(id, false, race);
        Steward::CloseResults(false);
    }
};

TEST_F(ResultsFileTest, FileNamesFollowTheNodeAndTheSettings)
{
    struct Case {
        const char* what;
        int32_t session;
        bool extraStats;
        // Any name given here also makes the node a dedicated host.
        const char* gameName; // null: offline
        const char* expected; // null: no file
    };
    // Offline, only races get a file unless extra stats are on, while a server writes one for
    // practice too. In the row with a path, each of the six characters of "../../" becomes an
    // underscore, so the file stays in the results folder.
    const Case cases[] = {
        {"offline race 1", kSessionRace1, false, nullptr, "raceresults.txt"},
        {"offline race 2", kSessionRace2, false, nullptr, "raceresults.txt"},
        {"offline practice", kSessionPractice1, false, nullptr, nullptr},
        {"offline qualifying", kSessionQualify, false, nullptr, nullptr},
        {"offline warm-up", kSessionWarmup, false, nullptr, nullptr},
        {"extra stats", kSessionRace1, true, nullptr, "2031_05_04_09_08_07_Race1.txt"},
        {"server node", kSessionRace1, false, "Sunday Cup", "Sunday Cup_2031_05_04_09_08_07_Race1.txt"},
        {"server practice", kSessionPractice2, false, "Cup", "Cup_2031_05_04_09_08_07_Practice2.txt"},
        {"game name with a path", kSessionRace1, false, "../../x", "______x_2031_05_04_09_08_07_Race1.txt"},
        {"empty game name", kSessionRace1, false, "", "__2031_05_04_09_08_07_Race1.txt"},
    };
    for (const Case& c : cases) {
        // The reset gives each case fresh settings, so the game mode and the time source are set
        // again. Files on disk outlast it, hence the folder is removed as well.
        testing_support::ResetProgramState();
        ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeQuickRace));
        Steward::SetLocalTimeSource(FixedLocalTime);
        std::filesystem::remove_all(Folder());
        gPlayerFile[pf::ExtraStats].Set(c.extraStats);
        if (c.gameName) {
            NetComm::SetMode(kNetDedicatedHost);
            NetComm::SetGameName(c.gameName);
        }
        gGame.SetSessionType(c.session);
        std::string path;
        EXPECT_EQ(Steward::GetResultsFileName(path, true, false), c.expected != nullptr) << c.what;
        Steward::WriteResults(false);
        const std::vector<std::string> names = FileNames();
        if (!c.expected) {
            EXPECT_TRUE(names.empty()) << c.what;
            continue;
        }
        EXPECT_EQ(path, Folder() + c.expected) << c.what;
        EXPECT_EQ(names, std::vector<std::string>{c.expected}) << c.what;
    }
}

// Both races use the same file name. Were the second appended to the first, the header and the
// slot's section would each be counted twice.
TEST_F(ResultsFileTest, SecondRaceOverwritesTheFirstAndPracticeLeavesItAlone)
{
    AddCar(0, "Anna").GetRaceStatus().bestLap = 83.456f;
    RunSession(kSessionRace1);
    const std::vector<std::string> race1 = Lines("raceresults.txt");
    ASSERT_FALSE(race1.empty());

    // A session without a file of its own must not append to the race's.
    RunSession(kSessionPractice1);
    EXPECT_EQ(Lines("raceresults.txt"), race1);

    RunSession(kSessionRace2);
    const std::vector<std::string> race2 = Lines("raceresults.txt");
    EXPECT_EQ(std::count(race2.begin(), race2.end(), "[Header]"), 1);
    EXPECT_EQ(std::count(race2.begin(), race2.end(), "[Slot000]"), 1);
    EXPECT_EQ(race2.back(), "[END]");
}

TEST_F(ResultsFileTest, HeaderHasItsLinesInOrder)
{
    gGame.SetSessionType(kSessionRace1);
    Steward::WriteResults(false);
    const std::vector<std::string> lines = Lines("raceresults.txt");
    // Guards the fixed indexes up to 11 used below.
    ASSERT_GE(lines.size(), 12u);
    const std::vector<std::string> head(lines.begin(), lines.begin() + 8);
    const std::vector<std::string> expected = {
        "[Header]", "Game=VORANTE", "Version=" + gGame.GetVersion(), "TimeString=2031/05/04 09:08:07",
        "Aids=0,0,0,0,0,1,1,0,0", "", "[Race]", "RaceMode=2"};
    EXPECT_EQ(head, expected);
    // The last four lines are compared only by their key: rfind with position 0 finds the text
    // only at the very start of the line.
    EXPECT_EQ(lines[8].rfind("Scene=", 0), 0u);
    EXPECT_EQ(lines[9].rfind("AIDB=", 0), 0u);
    EXPECT_EQ(lines[10].rfind("Race Length=", 0), 0u);
    EXPECT_EQ(lines[11].rfind("Track Length=", 0), 0u);
}

TEST_F(ResultsFileTest, SectionsShowTimesAndResults)
{
    Slot& finished = AddCar(0, "Finisher");
    RaceStatus& f = finished.GetRaceStatus();
    f.finishStatus = RaceStatus::kFinished;
    // 3723.5 s is 1 h, 2 min and 3.5 s, written as 1:02:03.500. Times under an hour drop the
    // hours: 83.456 becomes 1:23.456.
    f.raceTime = 3723.5f;
    f.bestLap = 83.456f;
    f.laps = 2;
    // With two laps done, the third entry is not written. Each Lap line pairs a lap time with the
    // start time one index earlier: lap 0 has none and shows -1.000, and lap 1 shows the 10.000
    // stored at index 0.
    f.lapTimes = {90.0f, 88.5f, -1.0f};
    f.lapStartTimes = {10.0f, 100.0f, -1.0f};
    f.qualifyingTime = 61.25f;
    f.totalFines = 2.5f;

    RaceStatus& dq = AddCar(1, "Black Flag").GetRaceStatus();
    dq.finishStatus = RaceStatus::kDisqualified;
    RaceStatus& dnf = AddCar(2, "Retired").GetRaceStatus();
    dnf.finishStatus = RaceStatus::kRetired;
    dnf.retirementReason = 1;
    AddCar(3, "No Lap");

    gPlayerFile[pf::ExtraStats].Set(true);
    RunSession(kSessionRace1);
    const std::string name = "2031_05_04_09_08_07_Race1.txt";

    const std::vector<std::string> first = Section(name, "[Slot000]");
    const std::vector<std::string> expected = {
        "Driver=Finisher", "Vehicle=", "Team=", "Penalty=0", "QualTime=1:01.250", "Laps=2",
        "Lap=(0, -1.000, 1:30.000)", "Lap=(1, 10.000, 1:28.500)", "LapDistanceTravelled=0.000000",
        "BestLap=1:23.456", "RaceTime=1:02:03.500", "Total Fines=2.5"};
    EXPECT_EQ(first, expected);

    EXPECT_TRUE(Has(Section(name, "[Slot001]"), "RaceTime=DQ"));
    const std::vector<std::string> retired = Section(name, "[Slot002]");
    const auto dnfLine = std::find(retired.begin(), retired.end(), "RaceTime=DNF");
    // Stops the test before the iterator is moved past the end. The reason has to be on the line
    // directly after the DNF result.
    ASSERT_NE(dnfLine, retired.end());
    ASSERT_NE(dnfLine + 1, retired.end());
    EXPECT_EQ(*(dnfLine + 1), "Reason=1");

    const std::vector<std::string> noLap = Section(name, "[Slot003]");
    EXPECT_TRUE(Has(noLap, "Laps=0"));
    // A driver without a lap still gets a section with Laps=0, but keys that have no value to show
    // are left out entirely instead of being written empty.
    EXPECT_FALSE(std::any_of(noLap.begin(), noLap.end(), [](const std::string& l) {
        return l.rfind("QualTime=", 0) == 0 || l.rfind("Total Fines=", 0) == 0 || l.rfind("BestLap=", 0) == 0;
    }));
    EXPECT_FALSE(Has(Lines(name), "[Slot004]"));
    EXPECT_EQ(Lines(name).back(), "[END]");
}

TEST_F(ResultsFileTest, PracticeFileKeepsOnlyDriversWithABestLap)
{
    // Extra stats are needed here because offline practice has no file without them.
    gPlayerFile[pf::ExtraStats].Set(true);
    AddCar(0, "Timed").GetRaceStatus().bestLap = 90.0f;
    AddCar(1, "Untimed");
    RunSession(kSessionPractice1);
    const std::vector<std::string> lines = Lines("2031_05_04_09_08_07_Practice1.txt");
    EXPECT_TRUE(Has(lines, "[Slot000]"));
    EXPECT_FALSE(Has(lines, "[Slot001]"));
}

TEST_F(ResultsFileTest, ValuesCannotStartLinesOfTheirOwn)
{
    // A name is cut at its first line break, so the rest can neither open a section nor add a lap
    // count. A tab or another control character becomes a space, as the second name shows.
    AddCar(0, "Anna\r\n[Slot099]\nLaps=99");
    AddCar(1, "Tab\there\x01");
    RunSession(kSessionRace1);
    const std::vector<std::string> lines = Lines("raceresults.txt");
    EXPECT_TRUE(Has(lines, "Driver=Anna"));
    EXPECT_TRUE(Has(lines, "Driver=Tab here "));
    EXPECT_FALSE(Has(lines, "[Slot099]"));
    // Counts every slot heading whatever its number, so a section forged under another number
    // would show as a third.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("[Slot", 0) == 0; }),
              2);
}

TEST_F(ResultsFileTest, PlatformIdentitiesAreWrittenAsUnsigned64BitIds)
{
    NetComm::SetMode(kNetPlayerHost);
    NetComm::SetPlatformIdentities(true);
    // The id needs more than 32 bits, so a narrower type on the way to the file would change its
    // digits. Only slot 0 gets player info; slot 1 has a car but no identity and must read
    // "Unknown" in both lines.
    NetComm::SetSlotPlayerInfo(0, {"anna", 76561198000000123ull});
    AddCar(0, "Anna");
    AddCar(1, "Bert");
    RunSession(kSessionRace1);
    const std::vector<std::string> lines = Lines("raceresults.txt");
    const std::vector<std::string> first = Section("raceresults.txt", "[Slot000]");
    EXPECT_TRUE(Has(first, "SteamUser=anna"));
    EXPECT_TRUE(Has(first, "SteamId=76561198000000123"));
    const std::vector<std::string> second = Section("raceresults.txt", "[Slot001]");
    EXPECT_TRUE(Has(second, "SteamUser=Unknown"));
    EXPECT_TRUE(Has(second, "SteamId=Unknown"));
}

TEST_F(ResultsFileTest, LiveFileIsRewrittenAtTheIntervalUnderOneName)
{
    NetComm::SetMode(kNetDedicatedHost);
    NetComm::SetGameName("Sunday Cup");
    DedicatedServer::Instance().SetLiveResultsInterval(10.0f);
    gGame.SetSessionType(kSessionRace1);
    // Writes the session's ordinary file, which exists beside the live one and has no "Live" in
    // its name.
    Steward::WriteResults(false);
    AddCar(0, "Anna");
    const std::string live = "Sunday Cup_2031_05_04_09_08_07_Live_Race1.txt";

    // The live file is first written at 5 s, so with an interval of 10 s the call at 14 s is too
    // early and the one at 15.5 s rewrites it.
    gVidMan.ResetClock(5.0);
    Steward::UpdateLiveResults();
    ASSERT_TRUE(Has(Lines(live), "[Slot000]"));

    // Later writes keep the name, though the clock of the day moved on.
    Steward::SetLocalTimeSource([] {
        std::tm t = FixedLocalTime();
        t.tm_min = 30;
        return t;
    });
    AddCar(1, "Bert");
    gVidMan.ResetClock(14.0);
    Steward::UpdateLiveResults(); // not yet: 9 s after the last
    EXPECT_FALSE(Has(Lines(live), "[Slot001]"));
    gVidMan.ResetClock(15.5);
    Steward::UpdateLiveResults();
    const std::vector<std::string> rewritten = Lines(live);
    EXPECT_TRUE(Has(rewritten, "[Slot001]"));
    EXPECT_EQ(std::count(rewritten.begin(), rewritten.end(), "[Header]"), 1);

    // The live file and the ordinary file are closed by separate calls, and each gets its own end
    // mark. Exactly two files at the end show that the later time of day started no third one.
    Steward::CloseResults(true);
    Steward::CloseResults(false);
    EXPECT_EQ(Lines(live).back(), "[END]");
    EXPECT_EQ(Lines("Sunday Cup_2031_05_04_09_08_07_Race1.txt").back(), "[END]");
    EXPECT_EQ(FileNames().size(), 2u);
}

// The interval alone is not enough offline, and a dedicated host with an interval of 0 writes
// nothing either. The last argument of GetResultsFileName asks for the live file's name, and there
// is none.
TEST_F(ResultsFileTest, NoLiveFileOffTheServerOrWithoutAnInterval)
{
    DedicatedServer::Instance().SetLiveResultsInterval(10.0f);
    gGame.SetSessionType(kSessionRace1);
    Steward::UpdateLiveResults(); // offline
    NetComm::SetMode(kNetDedicatedHost);
    DedicatedServer::Instance().SetLiveResultsInterval(0.0f);
    Steward::UpdateLiveResults();
    EXPECT_TRUE(FileNames().empty());
    std::string path;
    EXPECT_FALSE(Steward::GetResultsFileName(path, false, true));
}

TEST_F(ResultsFileTest, UnwritableFolderIsTracedAndTheSessionGoesOn)
{
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    std::filesystem::create_directories(UserDir() + "/UserData/Log");
    // A plain file takes the name of the results folder, without the final slash, so the folder
    // cannot be created. Its parent has to exist first, and the temporary stream closes the file
    // at the end of this statement.
    std::ofstream(Folder().substr(0, Folder().size() - 1)) << "in the way";
    AddCar(0, "Anna");
    RunSession(kSessionRace1);
    EXPECT_NE(ReadTrace().find("Could not write the results file \"" + Folder() + "raceresults.txt\""),
              std::string::npos);
    // The path stays, so the session's later writes are tried (and traced) too.
    std::string path;
    EXPECT_TRUE(Steward::GetResultsFileName(path, false, false));
}

// Uses the steward's own session calls instead of RunSession: Restart has to write the header by
// itself.
TEST_F(ResultsFileTest, RestartWritesTheHeaderAndPostTheSectionsAndTheEnd)
{
    gPlayerFile.OfCurrentMode(pf::Reconnaissance).Set(0);
    gPlayerFile.OfCurrentMode(pf::GridWalkthrough).Set(0);
    AddCar(0, "Anna").GetRaceStatus().bestLap = 80.0f;
    gGame.SetSessionType(kSessionRace1);
    Steward::Restart();
    EXPECT_EQ(Lines("raceresults.txt").front(), "[Header]");
    Steward::Post();
    const std::vector<std::string> lines = Lines("raceresults.txt");
    EXPECT_TRUE(Has(lines, "[Slot000]"));
    // Nothing here calls CloseResults, so the single end mark comes from Post, which must write it
    // after the sections.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[END]"), 1);
    EXPECT_EQ(lines.back(), "[END]");
}

} // namespace
