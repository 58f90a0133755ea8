#include "Platform/System/Process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

TEST(Process, StartsFromAnArgumentVectorAndTerminates)
{
    plat::Process* sleeper = plat::StartProcess({"sleep", "30"});
    ASSERT_NE(sleeper, nullptr);
    const int pid = plat::GetProcessId(sleeper);
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(plat::IsProcessRunning(sleeper));
    EXPECT_TRUE(plat::TerminateProcess(sleeper));
    EXPECT_FALSE(plat::IsProcessRunning(sleeper));
    // Reaped: no zombie answers to the id any more.
    EXPECT_NE(kill(pid, 0), 0);
    EXPECT_FALSE(plat::TerminateProcess(sleeper));
    plat::CloseProcess(sleeper);
}

TEST(Process, AProgramThatCannotStartGivesNull)
{
    EXPECT_EQ(plat::StartProcess({}), nullptr);
    EXPECT_EQ(plat::StartProcess({"/nonexistent/viewer", "x"}), nullptr);
    EXPECT_EQ(plat::GetProcessId(nullptr), 0);
    EXPECT_FALSE(plat::IsProcessRunning(nullptr));
    plat::CloseProcess(nullptr);
}

TEST(Process, AChildThatEndsIsNoLongerRunning)
{
    plat::Process* quick = plat::StartProcess({"true"});
    ASSERT_NE(quick, nullptr);
    bool running = true;
    for (int i = 0; i < 500 && running; ++i) {
        running = plat::IsProcessRunning(quick);
        if (running)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(running);
    plat::CloseProcess(quick);
}
