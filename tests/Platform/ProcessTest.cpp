/*
 * Starts short-lived system programs through the process layer and checks what their handles
 * report from start to close. Each started child is ended or waited for first, and only then is
 * its handle closed, because the handle must still answer questions about a child that has gone.
 * Probing the process id with signal 0 checks from outside that the child was reaped.
 */
#include "Platform/System/Process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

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
    // The child was already reaped by the first call, so there is nothing left to end, but the
    // handle stays valid until CloseProcess.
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
    // Polls at most 500 times with 10 ms between, so a child that never ends fails the test after
    // about five seconds instead of hanging it.
    for (int i = 0; i < 500 && running; ++i) {
        running = plat::IsProcessRunning(quick);
        if (running)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(running);
    plat::CloseProcess(quick);
}

// Stopping asks first and kills only a child that will not go; either way no zombie is
// left behind.
TEST(Process, StopAsksThenKillsAndAlwaysReaps)
{
    struct Case {
        const char* script;
        float wait;
    };
    // In the first script exec lets sleep take over the shell's process id, so SIGTERM reaches
    // sleep itself rather than a shell waiting for it.
    const Case cases[] = {
        {"exec sleep 30", 30.0f},                               // ends on SIGTERM, well before the wait
        {"trap '' TERM; while :; do sleep 0.05; done", 0.2f}, // ignores it: killed after the wait
    };
    for (const Case& c : cases) {
        plat::Process* child = plat::StartProcess({"/bin/sh", "-c", c.script});
        ASSERT_NE(child, nullptr);
        const int pid = plat::GetProcessId(child);
        EXPECT_TRUE(plat::StopProcess(child, c.wait)) << c.script;
        EXPECT_FALSE(plat::IsProcessRunning(child));
        EXPECT_NE(kill(pid, 0), 0) << c.script;
        EXPECT_FALSE(plat::StopProcess(child, c.wait));
        plat::CloseProcess(child);
    }
    EXPECT_FALSE(plat::StopProcess(nullptr, 1.0f));
}

TEST(Process, AChildWorksInTheFolderItIsGiven)
{
    char folder[] = "/tmp/processXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The relative file name makes the shell write where.txt into its working folder, so both the
    // file's place and its content show the folder.
    plat::Process* child = plat::StartProcess({"/bin/sh", "-c", "pwd > where.txt"}, folder);
    ASSERT_NE(child, nullptr);
    while (plat::IsProcessRunning(child))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    plat::CloseProcess(child);
    const std::string file = std::string(folder) + "/where.txt";
    std::ifstream in(file);
    std::string where;
    std::getline(in, where);
    EXPECT_EQ(where, folder);
    std::remove(file.c_str());
    rmdir(folder);
}
