/*
 * Drives the trace log through its static functions and checks the text that ends up in trace.txt.
 * The state is shared by the whole process, so the fixture resets it around each test and gives
 * the test a folder of its own. An entry is a BeginEntry call that returns true followed by a
 * Printf, or the TRACE macro. Entries made before SetLevelFromCommandLine are kept in memory and
 * then written or dropped once the level is known. ReadLog resets the trace, so checks of the
 * level or the path have to come before it.
 */
#include "Framework/Trace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every test starts with tracing off and a fresh clock, in a folder of its own.
class TraceLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        Trace::Reset();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders.
        root = fs::temp_directory_path() /
               ("vorante-trace-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(root);
        fs::create_directories(root);
        // The slash at the end belongs to the value, since the file name is appended to it
        // directly. The folder itself is not created here, so opening the log has to make both
        // levels.
        logFolder = (root / "UserData" / "Log").string() + "/";
    }

    void TearDown() override
    {
        // The log is closed before its folder is removed. The error_code form of remove_all
        // reports a failure without throwing out of the teardown.
        Trace::Reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path LogFile() const { return fs::path(logFolder) / "trace.txt"; }

    // Closes the log so that everything written is on disk, then reads it.
    std::string ReadLog()
    {
        // This also puts the trace back to its starting state: the level and the path are lost,
        // and later entries would be kept again, not written.
        Trace::Reset();
        std::ifstream in(LogFile(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root;
    std::string logFolder;
};

// The seconds of every entry header in a log, in order.
std::vector<double> HeaderSeconds(const std::string& log)
{
    // A header is a newline, 12 characters of source name, 5 of line number and 8 of seconds. The
    // dot does not match a newline, so a match cannot run across two lines, and the level line has
    // no such shape and is not counted. The seconds may start with blanks, which stod skips.
    static const std::regex header("\n.{12}[ 0-9]{5} - ([ 0-9.]{8})s: ");
    std::vector<double> seconds;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), header); it != std::sregex_iterator(); ++it)
        seconds.push_back(std::stod((*it)[1].str()));
    return seconds;
}

} // namespace

TEST_F(TraceLog, CommandLineDecidesWhetherALogIsWritten)
{
    struct Case {
        const char* commandLine;
        int level;
    };
    const Case cases[] = {
        {"vorante.exe -window", 0},
        {"vorante.exe trace=0", 0},
        {"vorante.exe trace=x", 0},
        {"vorante.exe trace=1", 1},
        {"vorante.exe -window trace=2 -nosound", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        // The reset comes before the removal, so the log of the previous case is closed when its
        // folder goes.
        Trace::Reset();
        fs::remove_all(root / "UserData");
        Trace::SetLevelFromCommandLine(c.commandLine, logFolder);
        EXPECT_EQ(Trace::GetLevel(), c.level);
        // Once a command line has settled on level 0, an entry is refused and not kept, unlike an
        // entry made before the level is known.
        EXPECT_EQ(Trace::BeginEntry(1, "x.cpp", 1), c.level >= 1);
        if (c.level >= 1)
            Trace::Printf("entry");
        EXPECT_EQ(fs::exists(LogFile()), c.level >= 1);
        EXPECT_EQ(Trace::GetFilePath().empty(), c.level < 1);
    }
}

TEST_F(TraceLog, LevelOneWritesTheLevelLineAndOnlyLevelOneEntries)
{
    Trace::SetLevelFromCommandLine("vorante.exe trace=1", logFolder);
    EXPECT_EQ(Trace::GetFilePath(), LogFile().string());

    ASSERT_TRUE(Trace::BeginEntry(1, "/src/Source/App/Source/Race/Pit.cpp", 7));
    Trace::Printf("Warning: No pit-spot assigned");
    EXPECT_FALSE(Trace::BeginEntry(2, "Game.cpp", 12));
    // The name is cut to 12 characters and the number fills all 5 places, so the two touch:
    // "VeryLongSour12345".
    ASSERT_TRUE(Trace::BeginEntry(1, "C:\\Source\\VeryLongSourceName.cpp", 12345));
    // The argument holds a percent sign to show that the finished message is not used as a format
    // again: "50%d.rpl" has to arrive unchanged.
    Trace::Printf("Failed to open %s for writing", "50%d.rpl");

    // The newline stands in front of each entry and not behind it, so the log ends with the last
    // message. regex_match covers the whole text, so an extra entry would fail too.
    const std::regex expected("\nTRACE LEVEL = 1"
                              "\nPit\\.cpp         7 - [ 0-9.]{8}s: Warning: No pit-spot assigned"
                              "\nVeryLongSour12345 - [ 0-9.]{8}s: Failed to open 50%d\\.rpl for writing");
    const std::string log = ReadLog();
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST_F(TraceLog, LevelTwoWritesBothLevels)
{
    Trace::SetLevelFromCommandLine("trace=2", logFolder);
    ASSERT_TRUE(Trace::BeginEntry(2, "Game.cpp", 1));
    Trace::Printf("Entered Game::Init()");
    ASSERT_TRUE(Trace::BeginEntry(1, "Game.cpp", 2));
    Trace::Printf("Warning");
    EXPECT_FALSE(Trace::BeginEntry(3, "Game.cpp", 3));
    const std::string log = ReadLog();
    EXPECT_EQ(log.rfind("\nTRACE LEVEL = 2", 0), 0u) << log;
    EXPECT_EQ(HeaderSeconds(log).size(), 2u) << log;
}

TEST_F(TraceLog, HeaderNamesSourceLineAndSeconds)
{
    struct Case {
        const char* path;
        int line;
        float elapsed;
        const char* header;
    };
    // Either separator may come last in a path, and the name starts after whichever does. The
    // seconds take 8 places with 3 decimals, so 61.25f becomes two blanks and "61.250".
    const Case cases[] = {
        {"...\\VeryLongSourceName.cpp", 7, 1.5f, "\nVeryLongSour    7 -    1.500s: "},
        {"abc.cpp", 12345, 0.0f, "\nabc.cpp     12345 -    0.000s: "},
        {"/home/build/Source/Framework/abc.cpp", 42, 61.25f, "\nabc.cpp        42 -   61.250s: "},
        {"Game\\Data/x.cpp", 1, 0.0f, "\nx.cpp           1 -    0.000s: "},
        {"Game/Data\\x.cpp", 1, 0.0f, "\nx.cpp           1 -    0.000s: "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Trace::FormatHeader(c.path, c.line, c.elapsed), c.header) << c.path;
}

TEST_F(TraceLog, SecondsCountFromTheStartOfTheLogNotFromTheFirstEntry)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Trace::SetLevelFromCommandLine("trace=1", logFolder);
    ASSERT_TRUE(Trace::BeginEntry(1, "a.cpp", 1));
    Trace::Printf("first");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Trace::BeginEntryAlways("a.cpp", 2));
    Trace::Printf("second");

    const std::vector<double> seconds = HeaderSeconds(ReadLog());
    ASSERT_EQ(seconds.size(), 2u);
    // The first sleep lies before the level is set, yet it counts: the clock has been running
    // since the reset in SetUp.
    EXPECT_GE(seconds[0], 0.020);
    EXPECT_GE(seconds[1] - seconds[0], 0.019); // 3 decimals round each value
    EXPECT_LT(seconds[1], 30.0);
}

TEST_F(TraceLog, OpeningEmptiesAnOldLog)
{
    fs::create_directories(logFolder);
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the log is opened.
    std::ofstream(LogFile()) << "an entry from an earlier run";
    Trace::SetLevelFromCommandLine("trace=1", logFolder);
    EXPECT_EQ(ReadLog(), "\nTRACE LEVEL = 1");
}

TEST_F(TraceLog, UnwritableFolderLeavesTracingOff)
{
    // A file where a folder of the path should be: neither the folder nor the log can
    // be created, whoever runs the test.
    std::ofstream(root / "blocker") << "x";
    const std::string blocked = (root / "blocker" / "Log").string() + "/";

    EXPECT_TRUE(Trace::GetUnwritableFilePath().empty());
    // Level 2 is asked for, but the failed opening sets it to 0, so callers see tracing as off and
    // need no check of their own.
    Trace::SetLevelFromCommandLine("trace=2", blocked);
    EXPECT_EQ(Trace::GetLevel(), 0);
    EXPECT_TRUE(Trace::GetFilePath().empty());
    // Start-up names the place for the player when it cannot start.
    EXPECT_EQ(Trace::GetUnwritableFilePath().rfind(blocked + "trace.txt: ", 0), 0u) << Trace::GetUnwritableFilePath();
    EXPECT_FALSE(Trace::BeginEntry(1, "x.cpp", 1));
    Trace::Open(); // stays off: there is no way back on
    EXPECT_EQ(Trace::GetLevel(), 0);

    // A stray write while tracing is off is harmless.
    EXPECT_TRUE(Trace::BeginEntryAlways("x.cpp", 1));
    Trace::Printf("lost");
}

TEST_F(TraceLog, TraceMacroWritesTheCallersFileAndLine)
{
    Trace::SetLevelFromCommandLine("trace=1", logFolder);
    // The TRACE call must stay on the line directly below, or the expected number is wrong.
    const int line = __LINE__ + 1;
    TRACE(1, "loaded %s", "track.trk");
    TRACE(2, "not written");
    char expected[64];
    // "TraceTest.cpp" has 13 characters, so the header shows it without its last letter.
    std::snprintf(expected, sizeof expected, "\nTraceTest.cp%5d - ", line);
    const std::string log = ReadLog();
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_NE(log.find("s: loaded track.trk"), std::string::npos) << log;
    EXPECT_EQ(log.find("not written"), std::string::npos) << log;
}

// The network thread traces while the game thread does: each entry's header and message
// stay together, and none is lost, whether the entries are kept or written.
TEST_F(TraceLog, EntriesFromSeveralThreadsStayWhole)
{
    // 4 times 40 gives 160 entries, which stays below the 256 that are kept, so the first round
    // loses none to the bound.
    constexpr int kThreads = 4;
    constexpr int kEntries = 40;
    auto traceFromThreads = [] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kEntries; ++i)
                    TRACE(1, "thread %d entry %d", t, i);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    };
    // Kept before the level is known (within the keeping bounds), then written directly.
    traceFromThreads();
    Trace::SetLevelFromCommandLine("trace=1", logFolder);
    traceFromThreads();

    const std::string log = ReadLog();
    // The lookahead makes the entry number end at a line end, so a message with other text stuck
    // to it does not count. It leaves the newline in place for the next match, which starts with
    // it.
    static const std::regex entry("\n.{12}[ 0-9]{5} - [ 0-9.]{8}s: thread ([0-9]) entry ([0-9]+)(?=\n|$)");
    std::vector<int> seen(kThreads * kEntries, 0);
    size_t whole = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), entry); it != std::sregex_iterator(); ++it) {
        // Each thread has a row of 40 counters: entry 5 of thread 2 is counted at 2 * 40 + 5 = 85.
        ++seen[std::stoi((*it)[1].str()) * kEntries + std::stoi((*it)[2].str())];
        ++whole;
    }
    // A header whose message was torn away would be counted by HeaderSeconds but not by the
    // stricter pattern.
    EXPECT_EQ(whole, HeaderSeconds(log).size()) << log;
    // Two is one from the kept round and one from the round written directly.
    for (int count : seen)
        EXPECT_EQ(count, 2);
}

TEST_F(TraceLog, StartUpEntriesBeforeTheLevelAreKeptAndWrittenWithinIt)
{
    struct Case {
        const char* commandLine;
        bool fileWritten;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {"trace=1", true, {"first at one", "always", "last at one"}},
        {"trace=2", true, {"first at one", "at two", "always", "last at one"}},
        {"-window", false, {}},
        {"trace=0", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        Trace::Reset();
        fs::remove_all(root / "UserData");
        TRACE(1, "first at %s", "one");
        TRACE(2, "at two");
        if (Trace::BeginEntryAlways("Always.cpp", 3))
            Trace::Printf("always");
        TRACE(1, "last at one");
        // All four are kept, the level 2 entry included, because it is not yet known which ones
        // will be wanted.
        EXPECT_EQ(Trace::GetKeptEntryCount(), 4u);

        Trace::SetLevelFromCommandLine(c.commandLine, logFolder);
        // The kept entries go in every case, also when no log is written.
        EXPECT_EQ(Trace::GetKeptEntryCount(), 0u);
        TRACE(1, "after");
        EXPECT_EQ(fs::exists(LogFile()), c.fileWritten);
        if (!c.fileWritten)
            continue;
        // The expected text is built in the order of the calls, so kept entries written out of
        // order, or after the later one, would fail the match.
        std::string expected = "\nTRACE LEVEL = [12]";
        for (const std::string& message : c.written)
            expected += "\n.{12}[ 0-9]{5} - [ 0-9.]{8}s: " + message;
        expected += "\nTraceTest.cp[ 0-9]{5} - [ 0-9.]{8}s: after";
        const std::string log = ReadLog();
        EXPECT_TRUE(std::regex_match(log, std::regex(expected))) << log;
        // Each kept header is the one of its moment: its own source name.
        EXPECT_NE(log.find("\nAlways.cpp      3 - "), std::string::npos) << log;
    }
}

TEST_F(TraceLog, KeptEntriesAreBoundedAndTheRestCounted)
{
    for (int i = 0; i < 300; ++i)
        TRACE(1, "entry %d", i);
    EXPECT_EQ(Trace::GetKeptEntryCount(), 256u);
    Trace::SetLevelFromCommandLine("trace=1", logFolder);
    std::string log = ReadLog();
    EXPECT_EQ(HeaderSeconds(log).size(), 256u);
    // The first 256 entries stay, 0 to 255, and the other 44 are only counted. The note about them
    // follows the last kept entry.
    EXPECT_NE(log.find("s: entry 255\n44 start-up trace entries were left out"), std::string::npos);

    // Long messages reach the byte bound first.
    Trace::Reset();
    const std::string big(1000, 'x');
    for (int i = 0; i < 100; ++i)
        TRACE(1, "%s", big.c_str());
    // 100 entries could not reach the bound of 256, so a count from 61 to 65 shows that the size
    // of the text stopped the keeping.
    EXPECT_LT(Trace::GetKeptEntryCount(), 66u);
    EXPECT_GT(Trace::GetKeptEntryCount(), 60u);
}

TEST_F(TraceLog, AClosedLogWritesNothingMore)
{
    Trace::SetLevelFromCommandLine("trace=2", logFolder);
    TRACE(1, "last");
    Trace::Close();
    // Close is final where Reset is not: later entries are neither written nor kept.
    EXPECT_FALSE(Trace::BeginEntry(1, "x.cpp", 1));
    TRACE(1, "from a destructor");
    EXPECT_EQ(Trace::GetKeptEntryCount(), 0u);
    // The file is read directly because Close has already finished it, and the test does not need
    // the reset in ReadLog.
    std::ifstream in(LogFile());
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("s: last"), std::string::npos);
    EXPECT_EQ(log.find("destructor"), std::string::npos);
}
