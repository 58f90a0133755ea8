// The dedicated server's settings file, ban list, event log, track list, the commands of
// its console and pipe, and the steps of its loop that need no race.
#include "Net/DedicatedServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Net/NetAdminServer.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
#include "support/ProgramState.h"
#include "support/TestFolder.h"

namespace {

using namespace tarn;

// The default content that the build names, read before any test changes the variable.
const std::string kDefaultContentDir = [] {
    // getenv returns null for an unset variable, and building a std::string from null is
    // undefined, so null becomes an empty string. The tests that need content assert that this is
    // not empty before they use it.
    const char* dir = std::getenv("VORANTE_CONTENT_DIR");
    return std::string(dir ? dir : "");
}();

// The server is one instance for the whole process, so whatever a test sets would still be there
// for the next one. SetUp and TearDown therefore both reset it, and each test gets its own folder
// for files.
class DedicatedServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::ResetProgramState();
        server().Reset();
        folder_ = testing_support::FreshTestFolder();
    }
    void TearDown() override
    {
        // The console is a second shared instance. A test that configures it must not leave it
        // enabled or holding commands for the next test.
        server().Reset();
        NetAdminServer::Instance().Reset();
    }
    static DedicatedServer& server() { return DedicatedServer::Instance(); }
    // Binary mode keeps "\r\n" and NUL bytes as the test gives them. The stream is a temporary, so
    // it is flushed and closed at the end of its statement and the file is complete before the
    // path is returned.
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Returns the bytes unchanged, so line endings can be compared exactly. A file that cannot be
    // opened gives an empty string.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::filesystem::path folder_;
};

TEST_F(DedicatedServerTest, ReadsTheSettingsFileByItsRules)
{
    // Set beforehand to show that an empty quoted value in the file leaves the field as it was.
    server().EditSettings().raceName = "Kept";
    // Keys are accepted even before the first section header, in either letter case and with
    // spaces or parentheses around the parts. [TRACKS] stands twice on purpose: the second block
    // adds to the first, a repeated name counts again, and the "\r" of a Windows line end is not
    // part of the name.
    const std::string path = Write("DedicatedServer.ini", "MaxAiPlayers=4\n"
                                                          "RaceName=\"\"\n"
                                                          "Password=abc //x\n"
                                                          "CompetitionPassword=ab//cd\n"
                                                          "MaxPlayers = 8\n"
                                                          "maxplayers=(12)\n"
                                                          "[TRACKS]\n"
                                                          "2031_Varlo\n"
                                                          "[SETTINGS]\n"
                                                          "SessionRaceLaps=-2\n"
                                                          "CompetitionMode=3\n"
                                                          "PreventFalseStart=7\n"
                                                          "KestroSetting=2\n"
                                                          "SessionQualify2Mins=45\n"
                                                          "ForcePitstop=1\n"
                                                          "SuperPole=1\n"
                                                          "[TRACKS]\n"
                                                          "2031_Varlo\r\n"
                                                          "Other\n");
    ASSERT_TRUE(server().ReadIni(path));
    const DedicatedServer::Settings& s = server().GetSettings();
    const DedicatedServer::SessionSettings& session = server().GetSessionSettings();
    EXPECT_EQ(s.maxAiPlayers, 4);
    EXPECT_EQ(s.raceName, "Kept");
    // A "//" ends the value wherever it stands, with or without a space before it. The space in
    // front of it belongs to the value, so "abc //x" gives "abc " with its trailing blank.
    EXPECT_EQ(s.password, "abc ");
    EXPECT_EQ(s.competitionPassword, "ab");
    EXPECT_EQ(s.maxPlayers, 12);
    // Values outside a setting's range do not get through: -2 laps end as 3, competition mode 3 as
    // 0, and 45 minutes as 30. A switch takes any non-zero number as on, so 7 is true.
    EXPECT_EQ(session.sessionRaceLaps, 3);
    EXPECT_EQ(s.competitionMode, 0);
    EXPECT_TRUE(s.preventFalseStart);
    EXPECT_EQ(session.arcadeVariant, 0);
    EXPECT_EQ(s.sessionQualify2Mins, 30);
    // The file asks for both features, but the result follows whether the game has them enabled.
    // The expectation therefore asks gGame and does not assume true.
    EXPECT_EQ(session.forcedPitStop, gGame.IsFeatureEnabled("FORCEDPITSTOP"));
    EXPECT_EQ(session.superPole, gGame.IsFeatureEnabled("SUPERPOLE"));
    const auto tracks = server().GetTracks();
    // Asserted, not merely expected, because the lines below index the list.
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].name, "2031_Varlo");
    EXPECT_EQ(tracks[1].name, "2031_Varlo");
    EXPECT_EQ(tracks[2].name, "Other");

    // A missing file changes nothing.
    EXPECT_FALSE(server().ReadIni((folder_ / "missing.ini").string()));
    EXPECT_EQ(server().GetSettings().maxPlayers, 12);
}

TEST_F(DedicatedServerTest, WritesEveryKeyAndReadsItBackOwnerOnly)
{
    // The reference is to the server's own settings, so these assignments are what WriteIni sees.
    DedicatedServer::Settings& s = server().EditSettings();
    s.rainAmount = 0.25f;
    s.maxPlayers = 9;
    s.raceName = "Night Race";
    s.competitionPassword = "";
    // Outside the range that the reader accepts, so this one value does not survive the round
    // trip: it comes back as 30 below, while 9 players and 7 laps return unchanged.
    s.sessionQualify2Mins = 45;
    s.adminPassword = "secret";
    server().EditSessionSettings().sessionRaceLaps = 7;
    server().EditSessionSettings().aidAllowed[7] = true;
    server().SetTracks({{-1, "2031_Varlo"}, {-1, "Second"}});
    const std::string path = (folder_ / "DedicatedServer.ini").string();
    ASSERT_TRUE(server().WriteIni(path));
    // Neither setting the list nor writing it selects an entry; the cursor stays at none until
    // something moves it.
    EXPECT_EQ(server().GetTrackCursor(), DedicatedServer::kNoEntry);

    const std::string text = Read(path);
    // With a start position of 0, rfind can match only at index 0, so this tests that the text
    // begins with the header.
    EXPECT_EQ(text.rfind("//\n// Dedicated Server configuration file\n//\n\n[SETTINGS]\nDSFM=0\nGameDatabase=\"\"\n", 0), 0u);
    // The leading "\n" ties each key to the start of its line. Without it, a search for a short
    // key could match the tail of a longer one, as "Password=" does inside "AdminPassword=".
    EXPECT_NE(text.find("\nRainAmount=0.250000\n"), std::string::npos);
    EXPECT_NE(text.find("\nCompetitionPassword=\n"), std::string::npos);
    EXPECT_NE(text.find("\nAdminPassword=\"secret\"\n"), std::string::npos);
    // The order of the keys is part of the format. If the key on the left were missing, find would
    // give npos, the largest value, and the comparison would fail.
    EXPECT_LT(text.find("\nMaxPlayers="), text.find("\nRaceName="));
    EXPECT_LT(text.find("\nFilter="), text.find("\nAdminPassword="));
    // The text from [TRACKS] to the end is compared whole, so the track list must be the last
    // section with nothing after it.
    EXPECT_EQ(text.substr(text.find("\n[TRACKS]\n")), "\n[TRACKS]\n2031_Varlo\nSecond\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions. The file holds passwords in
    // plain text, so only its owner may read or write it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Clears the values in memory, so that what is checked below can only have come from the file.
    server().Reset();
    ASSERT_TRUE(server().ReadIni(path));
    EXPECT_FLOAT_EQ(server().GetSettings().rainAmount, 0.25f);
    EXPECT_EQ(server().GetSettings().maxPlayers, 9);
    EXPECT_EQ(server().GetSettings().raceName, "Night Race");
    EXPECT_EQ(server().GetSettings().adminPassword, "secret");
    EXPECT_EQ(server().GetSettings().sessionQualify2Mins, 30);
    EXPECT_EQ(server().GetSessionSettings().sessionRaceLaps, 7);
    EXPECT_TRUE(server().GetSessionSettings().aidAllowed[7]);
    EXPECT_EQ(server().GetTracks().size(), 2u);
}

// A value as long as the reader takes still fits its written line, so a rewritten file
// reads back the same password.
TEST_F(DedicatedServerTest, AValueAsLongAsALineReadsBackAsWritten)
{
    const std::string path = Write("long.ini", "Password=" + std::string(600, 'p') + "\n");
    ASSERT_TRUE(server().ReadIni(path));
    const std::string read = server().GetSettings().password;
    // The reader takes 511 characters of a line. "Password=" uses 9 of them, which leaves 502 of
    // the 600 for the value.
    EXPECT_EQ(read, std::string(502, 'p'));
    ASSERT_TRUE(server().WriteIni(path));
    server().Reset();
    ASSERT_TRUE(server().ReadIni(path));
    const std::string again = server().GetSettings().password;
    EXPECT_EQ(again.size(), 500u); // the line with its quotes holds 511 characters
    // The second round must lose nothing more: 9 for the key, 2 for the quotes and 500 for the
    // value are exactly 511. From here on, rewriting the file no longer changes the password.
    ASSERT_TRUE(server().WriteIni(path));
    server().Reset();
    ASSERT_TRUE(server().ReadIni(path));
    EXPECT_EQ(server().GetSettings().password, again);
}

TEST_F(DedicatedServerTest, PortRangeSetsThePortWordsOnlyWhenItIsSound)
{
    // Each row is a range and the four words expected from it. A sound range gives begin, end, end
    // and end + 16, so 50000..50010 yields 50026 last. The other rows are refused and keep the
    // default words: begin equal to end, begin of zero, and an end above 65535, the highest port
    // number.
    const struct {
        int begin, end;
        int words[4];
    } cases[] = {
        {50000, 50010, {50000, 50010, 50010, 50026}},
        {50010, 50010, {48942, 48958, 48958, 48974}},
        {0, 50010, {48942, 48958, 48958, 48974}},
        {60000, 70000, {48942, 48958, 48958, 48974}},
    };
    for (const auto& c : cases) {
        // Without a reset for each case, a refused range would show the words of the case before
        // it and not the defaults.
        server().Reset();
        server().EditSettings().portRangeBegin = c.begin;
        server().EditSettings().portRangeEnd = c.end;
        // No settings file in the user folder of a test: the ranges set here stay.
        server().LoadConfiguration();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(server().GetPortWords()[i], c.words[i]) << c.begin << ".." << c.end << " word " << i;
    }
}

TEST_F(DedicatedServerTest, BanListKeepsTheFirstNameOfAnIdAndWritesInIdOrder)
{
    // Each line is an id, a tab and a name. The name ends at the first blank, so "Alice Smith" is
    // kept as "Alice". The second line for id 7 does not replace the first, and the line whose id
    // is not a number is dropped.
    const std::string path = Write("Bans.rtn", "12345\tAlice Smith\n7\tA\n7\tB\nx\tB\n");
    ASSERT_TRUE(server().LoadBanList(path));
    const auto bans = server().GetBans();
    ASSERT_EQ(bans.size(), 2u);
    EXPECT_EQ(bans.at(12345), "Alice");
    EXPECT_EQ(bans.at(7), "A");
    EXPECT_TRUE(server().IsBanned(7));
    ASSERT_TRUE(server().SaveBanList(path));
    // 7 comes before 12345 although the file read had them the other way round. The written names
    // are the shortened ones.
    EXPECT_EQ(Read(path), "7\tA\n12345\tAlice\n");
    server().Unban(7);
    EXPECT_FALSE(server().IsBanned(7));
    // A missing file returns false and also empties the list. A file that is there but unreadable
    // is treated differently: it leaves the bans in force, as the test of damaged files checks.
    EXPECT_FALSE(server().LoadBanList((folder_ / "none.rtn").string()));
    EXPECT_TRUE(server().GetBans().empty());
}

// What can stand at the name of the settings file or the ban list, each made in the
// given place.
struct DamagedFile {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. The
    // second argument is the text of a sound settings file, for the entries that build on one.
    void (*make)(const std::string& path, const std::string& writtenSettings);
    // An empty ban list is a sound one.
    bool damagesBanList;
};

// The same as the fixture's Write but for a full path, and outside the class so that the table's
// lambdas can call it.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Each entry fails in its own way if it is simply opened and read. The looping link cannot be
// resolved, opening a FIFO waits for a writer that never comes, and /dev/zero has no end. The
// first two entries are harmful only as settings, since a ban list without entries is valid.
const DamagedFile kDamagedFiles[] = {
    {"empty", [](const std::string& path, const std::string&) { WriteText(path, ""); }, false},
    {"only comments", [](const std::string& path, const std::string&) { WriteText(path, "//\n// x\n\n"); }, false},
    {"binary", [](const std::string& path, const std::string&) {
         // The explicit length of 24 carries the NUL bytes along, where a plain string constructor
         // would stop at the first one; it ends right after the "=". The literal is split after
         // "\x7f" because the "E" that follows is a hex digit and would be read as part of the
         // escape.
         WriteText(path, std::string("\x7f" "ELF\x02\x01\x01\0\0\0AdminPassword=\"x\"\n", 24));
     }, true},
    {"a looping link", [](const std::string& path, const std::string&) { ::symlink(path.c_str(), path.c_str()); },
     true},
    {"a directory", [](const std::string& path, const std::string&) { std::filesystem::create_directory(path); },
     true},
    {"a FIFO", [](const std::string& path, const std::string&) { ::mkfifo(path.c_str(), 0600); }, true},
    {"a link to /dev/zero", [](const std::string& path, const std::string&) { ::symlink("/dev/zero", path.c_str()); },
     true},
    {"too large", [](const std::string& path, const std::string& written) {
         // The text starts with valid settings and the padding is slashes, which read as a
         // comment, so it is the size that makes the file unacceptable. The padding alone already
         // reaches the limit for a ban list.
         WriteText(path, written + std::string(DedicatedServer::kMaxBanFileBytes, '/') + "\n");
     }, true},
};

// A settings file or a ban list that is there but cannot be read stops the server's
// start with the reason, and the console never opens: the defaults include its public
// password. Nothing at the name may block or spin the start.
TEST_F(DedicatedServerTest, ADamagedSettingsFileOrBanListStopsTheStart)
{
    // The server's files go to a user folder of the test's own.
    const char* previous = std::getenv("VORANTE_USER_DIR");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    const std::string previousUserDir = previous ? previous : "";
    setenv("VORANTE_USER_DIR", (folder_ / "user").c_str(), 1);
    // The reset comes after the variable is set, here and in the destructor below, so that the
    // program state starts again with the right folder in place.
    testing_support::ResetProgramState();
    // Puts the variable back in its destructor, because a failing ASSERT returns from the test
    // early and would skip ordinary clean-up code.
    struct Restore {
        std::string dir;
        ~Restore()
        {
            // An empty string stands for a variable that was not set, so it is removed and not set
            // to nothing.
            if (dir.empty())
                unsetenv("VORANTE_USER_DIR");
            else
                setenv("VORANTE_USER_DIR", dir.c_str(), 1);
            testing_support::ResetProgramState();
        }
    } restore{previousUserDir};
    const std::string settingsPath = gConfig.GetUserPath(0) + DedicatedServer::kSettingsFileName;
    const std::string banPath = gConfig.GetUserPath(0) + DedicatedServer::kBanFileName;
    // Run before each case. remove_all copes with all that the table creates: it deletes a
    // directory, accepts a missing path, and removes a link itself without touching its target.
    const auto clear = [&] {
        std::filesystem::remove_all(settingsPath);
        std::filesystem::remove_all(banPath);
        server().Reset();
        NetAdminServer::Instance().Reset();
    };
    // The file written from this is the sound template: the cases below use it whole, cut short or
    // padded.
    server().EditSettings().adminPassword = "Chosen";
    ASSERT_TRUE(server().WriteIni(settingsPath));
    const std::string written = Read(settingsPath);
    const size_t passwordLine = written.find("AdminPassword=");
    ASSERT_NE(passwordLine, std::string::npos);

    struct Case {
        const char* name;
        std::string settings;
        bool loads;
        std::string password;
    };
    // A settings file without a complete AdminPassword line is taken as cut off and refused, so
    // the server cannot fall back to the default password unnoticed. The last case adds 17
    // characters: 14 for "AdminPassword=", the opening quote and "Ch", so the closing quote is
    // missing. A line that is present but empty is complete and loads with the default.
    const Case sound[] = {
        {"as written", written, true, "Chosen"},
        {"an empty password keeps the default", "[SETTINGS]\nAdminPassword=\"\"\n", true,
         NetAdminServer::kDefaultPassword},
        {"cut before the password", written.substr(0, passwordLine), false, ""},
        {"cut inside the password", written.substr(0, passwordLine + 17), false, ""},
    };
    for (const Case& c : sound) {
        SCOPED_TRACE(c.name);
        clear();
        WriteText(settingsPath, c.settings);
        EXPECT_EQ(server().LoadConfiguration(), c.loads);
        // A refused file makes no promise about the settings, so the password is compared only
        // after a successful load.
        if (c.loads)
            EXPECT_EQ(server().GetSettings().adminPassword, c.password);
    }

    for (const DamagedFile& damaged : kDamagedFiles) {
        SCOPED_TRACE(damaged.name);
        clear();
        damaged.make(settingsPath, written);
        std::string error;
        // Called directly first to get the reason, which must name the file so that an operator
        // can find it. LoadConfiguration is then checked on the same file.
        EXPECT_FALSE(server().ReadIni(settingsPath, &error));
        EXPECT_NE(error.find(settingsPath), std::string::npos) << error;
        EXPECT_FALSE(server().LoadConfiguration());
        EXPECT_FALSE(NetAdminServer::Instance().IsEnabled());

        // The same at the ban list's name, beside a sound settings file.
        if (!damaged.damagesBanList)
            continue;
        clear();
        WriteText(settingsPath, written);
        // A ban in memory before the load, to show that a failed read does not clear the list.
        server().Ban(7, "Kept");
        damaged.make(banPath, written);
        EXPECT_FALSE(server().LoadBanList(banPath, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(server().IsBanned(7)); // the bans in force stay
        // The settings file beside it is sound, so this failure comes from the ban list alone.
        EXPECT_FALSE(server().LoadConfiguration());
    }

    // Nothing at either name is a first start: the defaults stand.
    clear();
    EXPECT_TRUE(server().LoadConfiguration());
    EXPECT_EQ(server().GetSettings().adminPassword, NetAdminServer::kDefaultPassword);
    clear();
}

TEST_F(DedicatedServerTest, EventLogKeepsFiveHundredLinesAndNothingWithoutUserInterface)
{
    // Entries 0 to 500 are 501 lines, one more than the log holds, so exactly the oldest must go.
    for (int i = 0; i <= 500; ++i)
        server().LogEvent("Entry %d", i);
    const std::string& log = server().GetLogText();
    size_t lines = 0;
    for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 500u);
    EXPECT_EQ(log.find("Entry 0\r\n"), std::string::npos);
    // A line starts with a time of eight characters, with colons at positions 2 and 5. The digits
    // depend on the clock, so only the colons are checked.
    EXPECT_EQ(log.substr(2, 1) + log.substr(5, 1), "::");
    // Twelve characters from position 8 are the separator, "Entry 1" and the line end. This shows
    // that the log now begins with the second entry.
    EXPECT_EQ(log.substr(8, 12), " - Entry 1\r\n");
    EXPECT_EQ(log.substr(log.size() - 14), " - Entry 500\r\n");

    server().Reset();
    // With the user interface off, an entry is dropped when it is logged and not merely hidden.
    server().SetUserInterfaceOn(false);
    server().LogEvent("Hidden");
    EXPECT_TRUE(server().GetLogText().empty());
}

TEST_F(DedicatedServerTest, RemovingTheTrackAtTheCursorMovesItOn)
{
    server().SetTracks({{-1, "A"}, {-1, "B"}, {-1, "C"}});
    server().SetTrackCursor(1);
    // Taking out B moves C to index 1, so the cursor keeps its number and now names the next
    // track. When C goes as well, nothing follows: the cursor becomes none and does not wrap round
    // to A. An index past the end is refused.
    ASSERT_TRUE(server().RemoveTrack(1));
    EXPECT_EQ(server().GetTracks()[server().GetTrackCursor()].name, "C");
    ASSERT_TRUE(server().RemoveTrack(1));
    EXPECT_EQ(server().GetTrackCursor(), DedicatedServer::kNoEntry);
    EXPECT_FALSE(server().RemoveTrack(5));
}

TEST_F(DedicatedServerTest, SessionOrderFollowsTheEnabledSessions)
{
    DedicatedServer::Settings& s = server().EditSettings();
    // Starts from the defaults of the struct, so that the sessions not named below are off.
    s = DedicatedServer::Settings{};
    s.sessionPractice1 = true;
    s.sessionQualify1 = true;
    s.sessionRace = true;
    s.sessionSecondRace = false;
    // Feeds each result back in as the next starting point, beginning at 0 for no session yet. One
    // step more than the round is long shows that the order starts over at 1.
    const auto walk = [&](bool hillClimb, int steps) {
        std::vector<int> seen;
        int type = 0;
        for (int i = 0; i < steps; ++i) {
            type = server().FindNextSessionPosition(type, hillClimb);
            seen.push_back(type);
        }
        return seen;
    };
    EXPECT_EQ(walk(false, 5), (std::vector<int>{1, 3, 6, 8, 1}));
    s.sessionPractice2 = true;
    s.sessionWarmup = true;
    s.sessionSecondRace = true;
    // The second practice and the warm-up are switched on but do not appear, because the hill
    // climb flag skips them. The second race does appear, as 7 between 6 and 8.
    EXPECT_EQ(walk(true, 6), (std::vector<int>{1, 3, 6, 7, 8, 1}));
}

TEST_F(DedicatedServerTest, ConnectionTypeFollowsTheSettings)
{
    // Each row is the connection type setting, the upload speed and the expected result. For
    // setting 5 the speed decides: 40 gives 1, 150 gives 2, 200 gives 3 and 10000 gives 4.
    const int cases[][3] = {{1, 51, 2},  {2, 102, 2}, {3, 205, 3}, {4, 10000, 4}, {5, 40, 1},
                            {5, 150, 2}, {5, 200, 3}, {5, 10000, 4}, {0, 22, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(DedicatedServer::ConnectionTypeFor(c[0], c[1]), c[2]) << c[0] << ", " << c[1];
}

TEST_F(DedicatedServerTest, ShutdownAnnouncesTheLastSecondsOnceEach)
{
    server().SetShutdown(3.0f);
    std::vector<std::string> said;
    // Forty ticks of 0.1 are 4 seconds, enough for a countdown of 3, and the limit keeps a
    // countdown that never ends from hanging the test.
    for (int tick = 0; tick < 40 && server().GetWindowState() != 3; ++tick) {
        server().StepShutdown(0.1f);
        const std::string chat = server().GetPendingChat();
        // A line may stay pending over several ticks; it is noted once, when it differs from the
        // last one noted.
        if (!chat.empty() && (said.empty() || said.back() != chat))
            said.push_back(chat);
        server().ProcessCommands();
    }
    EXPECT_EQ(said, (std::vector<std::string>{"Time to shutdown: 3.0\r\n ", "Time to shutdown: 2.0\r\n ",
                                              "Time to shutdown: 1.0\r\n "}));
    EXPECT_EQ(server().GetWindowState(), 3);
    EXPECT_FALSE(server().IsShutdownPending());

    server().Reset();
    server().SetShutdown(30.0f);
    // 249 ticks of 0.1 leave about 5.1 of the 30 seconds, which is still too early for an
    // announcement.
    for (int tick = 0; tick < 249; ++tick)
        server().StepShutdown(0.1f);
    EXPECT_TRUE(server().GetPendingChat().empty());
    EXPECT_TRUE(server().IsShutdownPending());
}

TEST_F(DedicatedServerTest, PipeHandlerReadsOnlyWithinItsLengthAndAnswersTerminated)
{
    char answer[256];
    // Starts at a value that no answer can have, so a call that did not set the length would show.
    int length = -1;
    // The number is the request's second word, wherever "shutdown" stands.
    const char request[] = "please 12 shutdown now";
    // EXPECT_EQ takes both operands by reference and compares them after the call, so this checks
    // the return value against the length that the same call stored.
    EXPECT_EQ(DedicatedServer::ExecuteStatusCommand(request, sizeof request, answer, sizeof answer, &length, nullptr),
              length);
    EXPECT_STREQ(answer, "Admin: Shutting down in 12.00 seconds.\r\n");
    EXPECT_TRUE(server().IsShutdownPending());

    server().Reset();
    // "status" lies beyond the length given: it is not read.
    const char cut[] = "xxxxxstatus";
    DedicatedServer::ExecuteStatusCommand(cut, 5, answer, sizeof answer, &length, nullptr);
    EXPECT_STREQ(answer, "");
    // An empty answer still counts its terminating NUL, so its length is 1 and not 0.
    EXPECT_EQ(length, 1);
    // The length of 6 leaves out the terminator: a request need not end in NUL.
    DedicatedServer::ExecuteStatusCommand("status", 6, answer, sizeof answer, &length, nullptr);
    EXPECT_EQ(std::string(answer).rfind("Responding, Uptime: 0.00 seconds. | Players: ", 0), 0u);
    // Without a second word there is no delay to use, so the command does nothing and gives an
    // empty answer.
    DedicatedServer::ExecuteStatusCommand("shutdown", 8, answer, sizeof answer, &length, nullptr);
    EXPECT_STREQ(answer, "");
    EXPECT_FALSE(server().IsShutdownPending());
}

TEST_F(DedicatedServerTest, AdminCommandsEditTheTrackListAndQueueTheLoopsSteps)
{
    NetAdminServer::Instance().Configure(true, 0, 0, 0.0f);
    server().RegisterAdminCommands();
    // The commands keep the order of registration, with "shutdown" first and "maxai" last.
    ASSERT_EQ(NetAdminServer::Instance().GetCommandCount(), 13);
    EXPECT_STREQ(NetAdminServer::Instance().GetCommandName(0), "shutdown");
    EXPECT_STREQ(NetAdminServer::Instance().GetCommandName(12), "maxai");

    // Builds an entry as the console would hand it over and calls the handler directly, so no
    // connection is needed. The context carries the server on which the command acts.
    const auto run = [](const char* name, const char* argument) {
        NetAdminCommand entry;
        entry.name = name;
        entry.argument = argument;
        entry.context = &DedicatedServer::Instance();
        DedicatedServer::ExecuteAdminCommand(entry);
    };
    server().SetTracks({{-1, "Only"}});
    // The last remaining track cannot be removed, so the list never becomes empty through the
    // console.
    run("trackremove", "0");
    EXPECT_EQ(server().GetTracks().size(), 1u);

    // An empty argument is not taken as a delay of zero, which would stop the server at once.
    run("shutdown", "");
    EXPECT_FALSE(server().IsShutdownPending());
    run("shutdown", "30");
    EXPECT_TRUE(server().IsShutdownPending());
    EXPECT_EQ(server().GetPendingChat(), "Shutting down in 30.00 seconds.\r\n ");

    server().SetTracks({{-1, "A"}, {-1, "B"}});
    // A valid index moves the cursor and queues the next event. Index 7 is past the end: it
    // changes neither the cursor nor the queue, which is why the queue below holds just two
    // entries.
    run("trackchange", "1");
    EXPECT_EQ(server().GetTrackCursor(), 1);
    run("trackchange", "7");
    EXPECT_EQ(server().GetTrackCursor(), 1);
    run("nextsession", "");
    EXPECT_EQ(server().GetQueuedCommands(),
              (std::vector<int32_t>{DedicatedServer::kCommandNextEvent, DedicatedServer::kCommandNextSession}));
    // Both queued commands run in this one call, in order, so the state set by the second is the
    // one that remains.
    server().ProcessCommands();
    EXPECT_EQ(server().GetState(), DedicatedServer::kStateNextSession);

    // The limit on players does not cap the number of AI cars here: 40 is kept with 16 players. A
    // negative number becomes 0.
    server().EditSettings().maxPlayers = 16;
    run("maxai", "40");
    EXPECT_EQ(server().GetSettings().maxAiPlayers, 40);
    run("maxai", "-3");
    EXPECT_EQ(server().GetSettings().maxAiPlayers, 0);
}

} // namespace

namespace {

// The loop's event and session flow, with the game's own phases left alone.
class DedicatedServerLoopTest : public DedicatedServerTest {
protected:
    void SetUp() override
    {
        // The base class must come first, because its reset of the server would undo the two
        // switches set after it.
        DedicatedServerTest::SetUp();
        server().SetGameDriven(false);
        server().SetAutoStart(true);
    }
    // Passes of the loop until it ends or the limit is reached; true when it ended.
    static bool RunPasses(int passes, float seconds = 1.0f / 60.0f)
    {
        // Pass takes this by reference and needs the same variable from one pass to the next, so
        // it is declared outside the loop. Pass returns false once the server has ended.
        float carry = 0.0f;
        for (int i = 0; i < passes; ++i)
            if (!server().Pass(seconds, carry))
                return true;
        return false;
    }
};

TEST_F(DedicatedServerLoopTest, StartsLoadsTheFirstEventAndStopsOnASignal)
{
    server().SetTracks({{-1, "2031_Varlo"}, {-1, "Second"}});
    ASSERT_TRUE(server().Init());
    EXPECT_FALSE(RunPasses(3));
    EXPECT_EQ(server().GetState(), DedicatedServer::kStateRunning);
    EXPECT_EQ(server().GetServerName(), "Unnamed server");
    EXPECT_EQ(server().GetCurrentEvent(), "2031_Varlo");
    EXPECT_NE(server().GetLogText().find(" - Next Event: 2031_Varlo\r\n"), std::string::npos);
    // The cursor names the event to come, not the one loaded: with track 0 running it already
    // stands at 1. After the second and last track is loaded it goes back to 0.
    EXPECT_EQ(server().GetTrackCursor(), 1);

    // The console's next event comes through the command queue.
    NetAdminCommand next;
    next.name = "nextevent";
    next.context = &server();
    DedicatedServer::ExecuteAdminCommand(next);
    EXPECT_FALSE(RunPasses(3));
    EXPECT_EQ(server().GetCurrentEvent(), "Second");
    EXPECT_EQ(server().GetTrackCursor(), 0);

    // This only leaves a request; the server acts on it in a later pass, so the loop has to run
    // again. A requested stop ends with status 0, unlike the failures in the next test.
    DedicatedServer::RequestStop();
    EXPECT_TRUE(RunPasses(3));
    EXPECT_EQ(server().GetState(), DedicatedServer::kStateShutDown);
    EXPECT_EQ(server().GetExitStatus(), 0);
}

TEST_F(DedicatedServerLoopTest, AnEmptyTrackListOrACompetitionWithoutPasswordStopsWithStatusOne)
{
    ASSERT_TRUE(server().Init());
    // Emptied after Init, so it is the running loop that meets the empty list.
    server().SetTracks({});
    EXPECT_TRUE(RunPasses(5));
    EXPECT_EQ(server().GetState(), DedicatedServer::kStateShutDown);
    EXPECT_EQ(server().GetExitStatus(), 1);

    // The reset also clears what SetUp chose, so both switches have to be set again before the
    // second half.
    server().Reset();
    server().SetGameDriven(false);
    server().SetAutoStart(true);
    server().EditSettings().competitionMode = 1;
    server().SetTracks({{-1, "2031_Varlo"}});
    ASSERT_TRUE(server().Init());
    // The message goes to standard error, since there is no one to press a button. Capturing has
    // to begin before the passes and ends when the text is fetched.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(RunPasses(5));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Please provide a password for the competition. Press OK to exit."),
              std::string::npos);
    EXPECT_EQ(server().GetExitStatus(), 1);
    // The status page says which competition the server was to run.
    EXPECT_EQ(server().GetStatusCaption(), "Zentra Dedicated Server - Qualification mode (Id 0/0)");
}

TEST_F(DedicatedServerLoopTest, WithAnEmptyTrackListTheTrackFilterFillsIt)
{
    // Tests of other fixtures point the content variable at folders of their own.
    ASSERT_FALSE(kDefaultContentDir.empty()) << "VORANTE_CONTENT_DIR names no content folder";
    // The variable has to be set before the track list is loaded, as the list is read from the
    // folder that it names.
    setenv("VORANTE_CONTENT_DIR", kDefaultContentDir.c_str(), 1);
    RaceSetup::LoadTrackList();
    server().LoadCarFilterAndTracks();
    const auto tracks = server().GetTracks();
    ASSERT_FALSE(tracks.empty());
    EXPECT_EQ(tracks.front().name, "2031_Varlo");
    // Filling the list from the filter also places the cursor on the first track, whereas
    // SetTracks alone leaves it at none.
    EXPECT_EQ(server().GetTrackCursor(), 0);
}

TEST_F(DedicatedServerLoopTest, PagesLiveOnAWindowThreadAndTheReporterRunsUntilTheEnd)
{
    server().SetTracks({{-1, "2031_Varlo"}});
    // No reporter program lies beside the tests: nothing starts, yet the server counts
    // it as running until it stops.
    server().EditSettings().ftpReporting = true;
    // "+dedicated" shows the start-up notice as the pages come up; the start closes it.
    NetComm::ParseCommandLine("+dedicated");
    // The notice becomes visible only once the dialogs have been pumped, so this has to come
    // before the check.
    server().PumpDialogs();
    EXPECT_TRUE(server().IsDialogVisible(DedicatedServer::kDialogInitialising));
    ASSERT_TRUE(server().Init());
    EXPECT_EQ(server().GetWindowState(), 2);
    EXPECT_FALSE(server().IsDialogVisible(DedicatedServer::kDialogInitialising));
    EXPECT_FALSE(RunPasses(3));
    EXPECT_EQ(server().GetState(), DedicatedServer::kStateRunning);
    EXPECT_TRUE(server().IsResultsReporterRunning());

    DedicatedServer::RequestStop();
    EXPECT_TRUE(RunPasses(3));
    // After the stop the window state may already have moved beyond 3, so only the lower bound is
    // certain.
    EXPECT_GE(server().GetWindowState(), 3);
    EXPECT_FALSE(server().IsResultsReporterRunning());
}

TEST_F(DedicatedServerLoopTest, ApplySettingsMovesTheStateAndWritesTheFileUnlessAutoStarted)
{
    server().SetState(DedicatedServer::kStateIdle);
    // Setting 5 takes the type from the upload speed, and 150 gives 2.
    server().EditSettings().connectionType = 5;
    server().EditSettings().uploadSpeed = 150;
    server().ApplySettings();
    EXPECT_EQ(server().GetState(), DedicatedServer::kStateStart);
    EXPECT_EQ(server().GetConnectionType(), 2);
    // Applying moves on from the present state, not to a fixed one: the first call goes from idle
    // to start, the second from start to loading the next event.
    server().ApplySettings();
    EXPECT_EQ(server().GetState(), DedicatedServer::kStateLoadNext);
}

TEST_F(DedicatedServerLoopTest, TheEventsPageQueuesTheTrackListByShortNameAndStartRebuildsFromIt)
{
    ASSERT_FALSE(kDefaultContentDir.empty()) << "VORANTE_CONTENT_DIR names no content folder";
    setenv("VORANTE_CONTENT_DIR", kDefaultContentDir.c_str(), 1);
    RaceSetup::LoadTrackList();
    // A race id the content does not know has no short name and stays off the queue.
    server().SetTracks({{-1, "2031_Varlo"}, {-1, "Nowhere"}, {-1, "2031_Varlo"}});
    server().InitPage(DedicatedServer::kPageEvents);
    // The page shows short names, while the track list holds full race ids. The same track entered
    // twice stays twice, in its place in the order.
    EXPECT_EQ(server().GetEventsPageQueue(), (std::vector<std::string>{"Varlo", "Varlo"}));

    // Applying replaces the three tracks set above with what the page holds. A short name that
    // matches no track is left out, so one of the two remains, turned back into its race id.
    server().SetEventsPageQueue({"Varlo", "Unknown"});
    server().ApplySettings();
    const auto tracks = server().GetTracks();
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks.front().name, "2031_Varlo");
}

TEST_F(DedicatedServerLoopTest, ButtonsFollowTheStateAndThePageCommands)
{
    server().ShowPage(DedicatedServer::kPageStatus);
    server().SetState(DedicatedServer::kStateRunning);
    // The true argument refreshes at once, whatever time has passed since the last refresh.
    server().UpdateButtons(true);
    EXPECT_TRUE(server().IsButtonEnabled(DedicatedServer::kButtonNextEvent));
    EXPECT_FALSE(server().IsButtonEnabled(DedicatedServer::kButtonNextSession)); // nobody drives

    server().PostCommand(DedicatedServer::kCommandNextEvent);
    server().ProcessCommands();
    EXPECT_EQ(server().GetState(), DedicatedServer::kStateLoadNext);
    // No call to UpdateButtons stands between the command and this check: processing a command
    // refreshes the buttons by itself.
    EXPECT_FALSE(server().IsButtonEnabled(DedicatedServer::kButtonNextEvent));

    // Between refreshes the buttons stay as they are unless a command forces one.
    server().SetState(DedicatedServer::kStateRunning);
    // The time adds up across calls. 0.05 seconds is too little for a refresh, so the button keeps
    // its old look although the state has changed; with 0.06 more the total of 0.11 is enough.
    server().UpdateButtons(false, 0.05f);
    EXPECT_FALSE(server().IsButtonEnabled(DedicatedServer::kButtonNextEvent));
    server().UpdateButtons(false, 0.06f);
    EXPECT_TRUE(server().IsButtonEnabled(DedicatedServer::kButtonNextEvent));
}

TEST_F(DedicatedServerLoopTest, AidRulesFollowTheDifficultyLevelAndKeepTheAiStrengthInItsRange)
{
    // Points into the server's own session settings, so the changes made by ApplyAidRules can be
    // read through it.
    bool* allowed = server().EditSessionSettings().aidAllowed;
    std::fill(allowed, allowed + DedicatedServer::kAidCount, true);
    allowed[4] = false; // automatic clutch
    gPlayerFile.activeAids.stabilityControl = 0;
    server().EditSettings().aiStrength = 150;
    server().ApplyAidRules();
    EXPECT_FALSE(allowed[2]); // the level allows no stability help
    EXPECT_TRUE(allowed[0]);
    EXPECT_TRUE(allowed[1]);
    EXPECT_TRUE(allowed[4]); // automatic gears bring the clutch
    EXPECT_EQ(server().GetSettings().aiStrength, DedicatedServer::kMaxAiStrength);

    gPlayerFile.activeAids.stabilityControl = 2;
    // The first call cleared this entry. It is set again by hand because the check is that a level
    // with stability help leaves it alone.
    allowed[2] = true;
    server().SetAiStrength(10);
    server().ApplyAidRules();
    EXPECT_TRUE(allowed[2]);
    // Both ends of the range are held: 150 came down to the maximum above, and 10 is raised to the
    // minimum here.
    EXPECT_EQ(server().GetSettings().aiStrength, DedicatedServer::kDefaultMinAiStrength);
    // The player file is a global outside the server, so the changed aids are put back for the
    // tests that follow.
    gPlayerFile.activeAids = ActiveDrivingAids{};
}

} // namespace

namespace {

// A server with two players besides itself: node 5, whose account authentication
// verified, and node 6, whose record claims an account that nothing verified.
class DedicatedServerPlayersTest : public DedicatedServerTest {
protected:
    void SetUp() override
    {
        DedicatedServerTest::SetUp();
        NetComm::SetMode(kNetDedicatedHost);
        NetPlayerTable& table = NetCommImpl::Table();
        const struct {
            int32_t node;
            const char* name;
        } players[] = {{1, "[Server]"}, {5, "Alice"}, {6, "Mallory"}};
        // The three arrays have to agree: the record and the node share index i, and nodeToRecord
        // leads from the node number back to that index. The server itself takes index 0 and
        // counts in playerCount.
        for (int i = 0; i < 3; ++i) {
            table.records[i].SetDriverName(players[i].name);
            table.nodes[i].node = players[i].node;
            table.nodeToRecord[players[i].node] = i;
        }
        table.playerCount = 3;
        // Only node 5 gets an account here. Node 6 has none, and the ban test depends on that
        // difference.
        NetComm::SetAccountOfNode(5, 4242);
    }
    void TearDown() override
    {
        // The player table, the mode and the accounts belong to NetComm and not to the server, so
        // the base class would not clear them.
        NetComm::Reset();
        DedicatedServerTest::TearDown();
    }
    static bool WasKicked(int32_t node)
    {
        for (const NetKickRecord& kick : NetCommImpl::Kicks())
            if (kick.node == node)
                return true;
        return false;
    }
};

TEST_F(DedicatedServerPlayersTest, BansGoToTheVerifiedAccountOnly)
{
    EXPECT_TRUE(server().KickPlayer(5, true));
    EXPECT_TRUE(WasKicked(5));
    // The key of the ban is the account 4242, not the node number 5, which only identifies a
    // connection.
    EXPECT_EQ(server().GetBans(), (std::map<uint32_t, std::string>{{4242, "Alice"}}));

    // The kick works without a verified account, but no ban is stored, so a player cannot get
    // someone else's account banned by claiming it.
    EXPECT_TRUE(server().KickPlayer(6, true));
    EXPECT_TRUE(WasKicked(6));
    EXPECT_EQ(server().GetBans().size(), 1u);
    // Nobody is at node 9, so there is nothing to kick and the call reports false.
    EXPECT_FALSE(server().KickPlayer(9, true));
}

TEST_F(DedicatedServerPlayersTest, StatusCountsThePlayersBesidesTheServer)
{
    // Three records less the server make 2 players. The 3 after the slash does not come from the
    // count of records: it stays when that count drops to 0 below.
    EXPECT_NE(server().StatusText().find("Players: 2 / 3 (AI: 0 / 0)\r\n"), std::string::npos);
    // Before the server's own record is in the list there are no players, not minus one.
    NetComm::SetPlayerCount(0);
    EXPECT_NE(server().StatusText().find("Players: 0 / 3 (AI: 0 / 0)\r\n"), std::string::npos);
    NetComm::SetPlayerCount(-1);
    // A negative count means that no session is up, and the page then says only that no track is
    // loaded.
    EXPECT_EQ(server().StatusText(), "- Status -\r\nNo track loaded\r\n");
}

TEST_F(DedicatedServerPlayersTest, ConsoleListsAndKicksPlayers)
{
    NetAdminServer::Instance().Configure(true, 0, 0, 0.0f);
    const auto run = [](const char* name, const char* argument) {
        NetAdminCommand entry;
        entry.name = name;
        entry.argument = argument;
        entry.context = &DedicatedServer::Instance();
        DedicatedServer::ExecuteAdminCommand(entry);
    };
    run("playerkick", "0");
    EXPECT_FALSE(WasKicked(0));
    // The argument is a node number, not a place in the list: node 6 is held at index 2. Node 0
    // belongs to nobody here, so the command before this one kicks no one.
    run("playerkick", "6");
    EXPECT_TRUE(WasKicked(6));
    EXPECT_TRUE(server().GetBans().empty());
}

} // namespace
