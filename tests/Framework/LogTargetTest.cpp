/*
 * Writes log records into targets whose output is a buffer in memory, and compares the text. The
 * plain target formats a full line with position, level, category and time stamp. The showing
 * target writes bare messages for levels 3 and 4 only, and at level 3 it also starts a viewer
 * program with the log's name. Its tests run real child processes from a temporary folder, which
 * the fixture fills beforehand and removes afterwards.
 */
#include "Framework/BufferedLogTarget.h"
#include "Framework/ResourceManager.h"
#include "Framework/StringStream.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "Platform/System/Process.h"

using tarn::BufferedLogTarget;
using tarn::BufferedShowLogTarget;
using tarn::LogRecord;
using tarn::LogTime;
using tarn::SafePointer;
using tarn::StringOutBuffer;

namespace {

// Position and category are fixed, so the expected lines differ only in level, message and time.
LogRecord Record(int level, const std::string& message)
{
    LogRecord record;
    record.level = level;
    record.message = message;
    record.category = "c";
    record.sourceFile = "f";
    record.sourceLine = 120;
    return record;
}

// Two views of one buffer: the raw pointer reads the text back, and the SafePointer goes to the
// target. The raw one is not deleted here. Members are initialised in the order they are declared,
// so buffer has to come before pointer.
struct Output {
    StringOutBuffer* buffer = new StringOutBuffer;
    SafePointer<tarn::OutBuffer> pointer{buffer};
};

} // namespace

TEST(LogLevelName, NamesTheFiveLevelsAndCallsEveryOtherAnError)
{
    EXPECT_EQ(tarn::LogLevelName(0), "Info");
    EXPECT_EQ(tarn::LogLevelName(1), "Debug");
    EXPECT_EQ(tarn::LogLevelName(2), "Warning");
    EXPECT_EQ(tarn::LogLevelName(3), "Warning Dev");
    EXPECT_EQ(tarn::LogLevelName(4), "Warning Dev No Pop");
    EXPECT_EQ(tarn::LogLevelName(7), "ERROR");
    EXPECT_EQ(tarn::LogLevelName(-1), "ERROR");
}

TEST(BufferedLogTarget, WritesPositionLevelCategoryMessageAndStamp)
{
    Output output;
    BufferedLogTarget target;
    target.SetOutput(output.pointer);
    // The fourth value does not appear in the stamp; the others give 2031-03-09 14:05.07.042, with
    // a dot between minutes and seconds.
    LogTime time{2031, 3, 9, 0, 14, 5, 7, 42};
    target.SetFixedTime(time);
    target.Write(Record(3, "m"));
    // A one-digit hour shows the padding: 9 is written as 09.
    time.hour = 9;
    target.SetFixedTime(time);
    target.Write(Record(7, "m"));
    EXPECT_EQ(output.buffer->GetText(), "f(120) : Warning Dev c: m (2031-03-09 14:05.07.042)\r\n"
                                        "f(120) : ERROR c: m (2031-03-09 09:05.07.042)\r\n");
}

TEST(BufferedLogTarget, WithoutAnOutputWritesNothingAndStampsWithTheClock)
{
    BufferedLogTarget target;
    // Without an output the record has nowhere to go, and the call just has to return.
    target.Write(Record(0, "m"));
    const std::string stamp = tarn::FormatLogTime(tarn::CurrentLogTime());
    // The clock moves, so only the shape is checked: ten characters of date, a blank and twelve of
    // time. The size is asserted first because the lines below index into the text.
    ASSERT_EQ(stamp.size(), 23u);
    EXPECT_EQ(stamp[13], ':');
    EXPECT_EQ(stamp[16], '.');
}

TEST(BufferedLogTarget, MadeByTheManagerIsAWorkingTarget)
{
    // Starts from an empty manager, and the reset at the end keeps this registration from later
    // tests.
    tarn::ResourceManager::Reset();
    tarn::ResourceManager& manager = tarn::ResourceManager::Instance();
    manager.RegisterFactory(BufferedLogTarget::kTypeName, &tarn::CreateBufferedLogTarget);
    auto target = manager.Create<BufferedLogTarget>("BufferedLogTarget", tarn::ResourceId());
    ASSERT_TRUE(target);
    Output output;
    target->SetOutput(output.pointer);
    target->SetFixedTime(LogTime{2031, 3, 9, 0, 14, 5, 7, 42});
    // Writes through the base class, as a caller that knows only LogTarget would.
    tarn::LogTarget* asTarget = target.Get();
    asTarget->Write(Record(0, "hello"));
    EXPECT_EQ(output.buffer->GetText(), "f(120) : Info c: hello (2031-03-09 14:05.07.042)\r\n");
    tarn::ResourceManager::Reset();
}

namespace {

// A folder with a viewer program of the tests' own, which stays running until killed.
class ShowLogTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep simultaneous tests out of each other's folders.
        folder = std::filesystem::temp_directory_path() /
                 ("vorante-showlog-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        viewer = (folder / "viewer").string();
        // The temporary stream closes at the end of the statement, so the script is complete
        // before it is run. With exec, sleep takes the place of the shell and keeps its process
        // id, so killing that id ends the viewer itself.
        std::ofstream(viewer) << "#!/bin/sh\nexec sleep 30\n";
        chmod(viewer.c_str(), 0755);
        target.SetOutput(output.pointer);
        target.SetViewer(viewer);
        target.SetLogFileName((folder / "log.txt").string());
    }
    void TearDown() override
    {
        // An id of 0 means that no viewer was started. It must not reach kill, where 0 addresses
        // the caller's whole process group.
        if (int pid = target.GetViewerProcessId())
            kill(pid, SIGKILL);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    std::string viewer;
    // Declared before target and therefore destroyed after it.
    Output output;
    BufferedShowLogTarget target;
};

// Signal 0 only asks whether the process exists. The test for a positive id matters, since kill(0,
// 0) would succeed for the test's own group.
bool IsAlive(int pid)
{
    // A killed and reaped child is gone; a zombie would still answer to kill(0).
    return pid > 0 && kill(pid, 0) == 0;
}

} // namespace

TEST_F(ShowLogTargetTest, WritesOnlyDeveloperWarningsAsBareLines)
{
    // With a viewer that does not exist, the record of level 3 starts no process.
    target.SetViewer((folder / "missing").string());
    // Level 5 is among the refused ones, so the rule is exactly 3 and 4, not 3 and above.
    for (int level : {0, 1, 2, 5, 3, 4})
        target.Write(Record(level, "m" + std::to_string(level)));
    EXPECT_EQ(output.buffer->GetText(), "m3\r\nm4\r\n");
}

TEST_F(ShowLogTargetTest, LevelFourStartsNoViewer)
{
    target.Write(Record(4, "m"));
    EXPECT_EQ(target.GetViewerProcessId(), 0);
}

TEST_F(ShowLogTargetTest, ASecondWarningReplacesTheRunningViewer)
{
    target.Write(Record(3, "first"));
    // Taken before the second write, which replaces the id held by the target.
    const int first = target.GetViewerProcessId();
    ASSERT_TRUE(IsAlive(first));
    target.Write(Record(3, "second"));
    const int second = target.GetViewerProcessId();
    EXPECT_TRUE(IsAlive(second));
    EXPECT_NE(second, first);
    EXPECT_FALSE(IsAlive(first));
}

TEST_F(ShowLogTargetTest, AViewerThatCannotStartIsTriedAgainNextTime)
{
    target.SetViewer((folder / "missing").string());
    target.Write(Record(3, "m"));
    // The failed start leaves the id at 0, and the next record tries again with the viewer set by
    // then.
    EXPECT_EQ(target.GetViewerProcessId(), 0);
    target.SetViewer(viewer);
    target.Write(Record(3, "m"));
    EXPECT_TRUE(IsAlive(target.GetViewerProcessId()));
}

TEST_F(ShowLogTargetTest, AnEmptyOrOverlongLogNameStartsNoViewer)
{
    // The fixture's viewer can be started, so it is the name alone that prevents it here.
    for (const std::string& name : {std::string(), std::string(1024, 'x')}) {
        target.SetLogFileName(name);
        target.Write(Record(3, "m"));
        EXPECT_EQ(target.GetViewerProcessId(), 0);
    }
}

TEST_F(ShowLogTargetTest, TheLogNameReachesTheViewerAsOneArgument)
{
    // A viewer that writes its arguments, one per line, and ends.
    const std::string echo = (folder / "echo").string();
    const std::string seen = (folder / "seen").string();
    // "$@" in quotes passes each argument on whole, so an argument with blanks still gives one
    // line.
    std::ofstream(echo) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << seen << "'\n";
    chmod(echo.c_str(), 0755);
    target.SetViewer(echo);
    // A shell would split this name at the blanks, end the command at the semicolon and expand
    // $(id). It arrives unchanged only if it is handed over as a single argument.
    const std::string name = "log file; rm -rf x $(id) \"q\".txt";
    target.SetLogFileName(name);
    target.Write(Record(3, "m"));
    // Waits up to 200 times 10 ms, about two seconds, for the viewer's file.
    for (int i = 0; i < 200 && !std::filesystem::exists(seen); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The shell creates the file before the loop writes to it, so its existence does not yet mean
    // that the text is there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(seen);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, name + "\n");
}
