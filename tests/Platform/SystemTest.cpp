/*
 * Exercises the system layer against the real kernel: processor affinity, threads, the
 * single-instance lock, sleeping and the message box's text fallback. The affinity and thread
 * tests pass a small struct of atomics to a created thread, which reports back through it; the
 * struct sits on the test's stack, so the thread must be done with it before the test returns.
 * State that outlives a test, such as the calling thread's mask or the chosen window back end, is
 * put back afterwards.
 */
#include "Platform/System/System.h"
#include "Platform/Window/Window.h"

#include "Platform/PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform_test::TempDir;

// In two's complement ~mask + 1 is the negated mask, which shares only the lowest set bit with it:
// 0b101000 gives 0b001000. An empty mask gives 0.
plat::CpuMask LowestBit(plat::CpuMask mask)
{
    return mask & (~mask + 1);
}

// The mask must not be empty, or the shift count would be -1. For 0b101000 there are 58 leading
// zeros, so bit 63 - 58 = 5 is set, giving 0b100000.
plat::CpuMask HighestBit(plat::CpuMask mask)
{
    return plat::CpuMask{1} << (63 - std::countl_zero(mask));
}

// Puts the calling thread's mask back when a test has pinned it.
class AffinityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both masks are read before the test pins anything, so they can serve as the expected
        // values and as the state to return to.
        processMask_ = plat::GetProcessAffinityMask();
        ownMask_ = plat::GetThreadAffinity(plat::GetCurrentThreadId());
    }
    void TearDown() override
    {
        // Zero means that no mask could be read, and an empty mask would be refused anyway.
        if (ownMask_)
            plat::SetCurrentThreadAffinity(ownMask_);
    }
    void RequireTwoCpus()
    {
        if (std::popcount(processMask_) < 2)
            GTEST_SKIP() << "only one processor is allowed to this process";
    }

    plat::CpuMask processMask_ = 0;
    plat::CpuMask ownMask_ = 0;
};

TEST_F(AffinityTest, PinningTheCallingThreadLeavesTheProcessMaskWhole)
{
    RequireTwoCpus();
    ASSERT_NE(ownMask_, 0u);
    EXPECT_EQ(ownMask_ & ~processMask_, 0u) << "the thread may run where the process may not";

    const plat::CpuMask pin = LowestBit(processMask_);
    ASSERT_TRUE(plat::SetCurrentThreadAffinity(pin));
    EXPECT_EQ(plat::GetThreadAffinity(plat::GetCurrentThreadId()), pin);
    // Linux keeps affinity per thread, so a process mask simply read from the calling thread would
    // by now have shrunk to the pin.
    EXPECT_EQ(plat::GetProcessAffinityMask(), processMask_);
}

TEST_F(AffinityTest, TheFirstProcessorIsTheLowestOfTheSetTheProcessStartedWith)
{
    ASSERT_TRUE(plat::PinCurrentThreadToFirstProcessor());
    EXPECT_EQ(plat::GetThreadAffinity(plat::GetCurrentThreadId()), LowestBit(processMask_));
    EXPECT_EQ(plat::GetProcessAffinityMask(), processMask_);
    // Bits 3 and 5 are set; the lower one, 0b1000, names processor 3.
    EXPECT_EQ(plat::FirstProcessorOf(0b101000), 0b1000u);
    EXPECT_EQ(plat::FirstProcessorOf(0), 0u);
}

TEST_F(AffinityTest, RefusesAnEmptyMaskAndProcessorsThatDoNotExist)
{
    EXPECT_FALSE(plat::SetCurrentThreadAffinity(0));
    EXPECT_FALSE(plat::SetThreadAffinity(plat::GetCurrentThreadId(), 0));
    const long processors = sysconf(_SC_NPROCESSORS_CONF);
    if (processors > 0 && processors < 64) {
        // Processors count from 0, so with 8 configured bit 8 is the first that names none. The
        // limit of 64 above keeps the shift inside the mask.
        const plat::CpuMask missing = plat::CpuMask{1} << processors;
        EXPECT_FALSE(plat::SetCurrentThreadAffinity(missing));
        EXPECT_FALSE(plat::SetThreadAffinity(plat::GetCurrentThreadId(), missing));
    }
    EXPECT_EQ(plat::GetThreadAffinity(plat::GetCurrentThreadId()), ownMask_) << "a refused mask changes nothing";
}

TEST_F(AffinityTest, OnlyThreadsOfThisProcessCanBeReachedById)
{
    // 0 would mean "the caller" to the kernel; the others are not threads of ours.
    for (int id : {0, -1, static_cast<int>(getppid())}) {
        SCOPED_TRACE(id);
        // Zero serves as the failure answer, since a running thread is always allowed at least one
        // processor.
        EXPECT_EQ(plat::GetThreadAffinity(id), 0u);
        EXPECT_FALSE(plat::SetThreadAffinity(id, processMask_));
    }
}

// Filled in by RecordOwnAffinity on the new thread and read by the test once that thread has been
// waited for.
struct PinnedRun {
    std::atomic<plat::CpuMask> seen{0};
    std::atomic<int> seenId{0};
};

// Asks from inside the thread, so that the test can compare this with the id and mask it handled
// from outside.
unsigned RecordOwnAffinity(void* param)
{
    auto* run = static_cast<PinnedRun*>(param);
    run->seenId = plat::GetCurrentThreadId();
    run->seen = plat::GetThreadAffinity(plat::GetCurrentThreadId());
    return 0;
}

TEST_F(AffinityTest, PinsACreatedThreadByItsKernelId)
{
    RequireTwoCpus();
    PinnedRun run;
    uint32_t id = 0;
    // Created suspended, so the mask can be set before the routine runs and the routine is sure to
    // see it.
    plat::Thread* thread = plat::CreateThread(RecordOwnAffinity, &run, plat::kCreateSuspended, &id);
    ASSERT_NE(thread, nullptr);
    ASSERT_NE(id, 0u);
    EXPECT_NE(static_cast<int>(id), plat::GetCurrentThreadId());

    // The order matters to callers and to the binary searches below. The new thread must be listed
    // although its routine has not begun.
    std::vector<int> threads = plat::ListProcessThreads();
    EXPECT_TRUE(std::is_sorted(threads.begin(), threads.end()));
    EXPECT_TRUE(std::binary_search(threads.begin(), threads.end(), static_cast<int>(id)));
    EXPECT_TRUE(std::binary_search(threads.begin(), threads.end(), plat::GetCurrentThreadId()));

    // One processor out of at least two: a mask the thread cannot have inherited.
    const plat::CpuMask pin = HighestBit(processMask_);
    ASSERT_TRUE(plat::SetThreadAffinity(static_cast<int>(id), pin));
    EXPECT_EQ(plat::GetThreadAffinity(static_cast<int>(id)), pin);

    ASSERT_TRUE(plat::ResumeThread(thread));
    // The wait must succeed before the results are read, and run must not go out of scope while
    // the thread can still write to it.
    ASSERT_TRUE(plat::WaitThread(thread, 5000));
    EXPECT_EQ(run.seenId.load(), static_cast<int>(id));
    EXPECT_EQ(run.seen.load(), pin);
    plat::CloseThread(thread);
}

// ---------------------------------------------------------------------------------------

struct Gate {
    // Set by the test to let the thread go on; the other two flags are set by the thread.
    std::atomic<bool> open{false};
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
};

// Holds its thread at a known point until the test opens the gate. The gate must stay alive until
// finished is set, the last touch of it; 42 is an exit code that a zeroed variable cannot be
// mistaken for.
unsigned WaitAtGate(void* param)
{
    auto* gate = static_cast<Gate*>(param);
    gate->started = true;
    while (!gate->open)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate->finished = true;
    return 42;
}

// Waits up to five seconds for the flag. It is read once more at the end, so a flag set just at
// the deadline still counts.
bool Eventually(const std::atomic<bool>& flag)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!flag && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

TEST(ThreadTest, SuspendedThreadStartsOnlyWhenResumed)
{
    Gate gate;
    // With the gate open from the start, only the suspension can hold the routine back.
    gate.open = true;
    uint32_t id = 0;
    plat::Thread* thread = plat::CreateThread(WaitAtGate, &gate, plat::kCreateSuspended, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(plat::GetThreadId(thread), static_cast<int>(id));

    EXPECT_FALSE(plat::WaitThread(thread, 30));
    EXPECT_FALSE(gate.started);

    ASSERT_TRUE(plat::ResumeThread(thread));
    unsigned code = 0;
    // A timeout of -1 waits without limit.
    ASSERT_TRUE(plat::WaitThread(thread, -1, &code));
    EXPECT_TRUE(gate.finished);
    EXPECT_EQ(code, 42u);
    plat::CloseThread(thread);
}

TEST(ThreadTest, WaitTimesOutWhileRunningAndCanBeRepeatedAfterTheEnd)
{
    Gate gate;
    plat::Thread* thread = plat::CreateThread(WaitAtGate, &gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(Eventually(gate.started));
    EXPECT_FALSE(plat::WaitThread(thread, 20));

    gate.open = true;
    unsigned code = 0;
    ASSERT_TRUE(plat::WaitThread(thread, 5000, &code));
    EXPECT_EQ(code, 42u);
    // Cleared so that the second 42 has to come from the repeated wait, which with a timeout of 0
    // does not block.
    code = 0;
    EXPECT_TRUE(plat::WaitThread(thread, 0, &code));
    EXPECT_EQ(code, 42u);
    plat::CloseThread(thread);
}

TEST(ThreadTest, ClosingTheHandleLeavesTheThreadRunning)
{
    Gate gate;
    plat::Thread* thread = plat::CreateThread(WaitAtGate, &gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(Eventually(gate.started));
    // The thread is still held at the gate here. A close that waited for it would hang, as the
    // gate opens only afterwards, and one that ended it would leave finished unset.
    plat::CloseThread(thread);
    gate.open = true;
    EXPECT_TRUE(Eventually(gate.finished));
    // Let the thread leave its start routine before the gate goes out of scope.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(ThreadTest, NullRoutineAndNullHandleAreRefused)
{
    EXPECT_EQ(plat::CreateThread(nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_FALSE(plat::ResumeThread(nullptr));
    EXPECT_FALSE(plat::WaitThread(nullptr, 0));
    EXPECT_EQ(plat::GetThreadId(nullptr), 0);
    plat::CloseThread(nullptr);
}

// ---------------------------------------------------------------------------------------

class SingleInstanceTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(dir_.Ok()); }
    TempDir dir_;
};

TEST_F(SingleInstanceTest, SecondHolderIsRefusedUntilTheFirstLetsGo)
{
    const std::string lock = dir_.File("instance.lock");
    // Declared outside the inner block so that it outlives the first guard and can try the lock
    // after that one's destructor.
    plat::SingleInstanceGuard second;
    {
        plat::SingleInstanceGuard first;
        ASSERT_TRUE(first.Acquire(lock));
        EXPECT_TRUE(first.IsHeld());
        // Both guards live in one process, so the lock has to tell holders apart, not just
        // processes.
        EXPECT_FALSE(second.Acquire(lock));
        EXPECT_FALSE(second.IsHeld());

        first.Release();
        EXPECT_FALSE(first.IsHeld());
        ASSERT_TRUE(second.Acquire(lock));
        EXPECT_FALSE(first.Acquire(lock));
        second.Release();
        // The first guard holds the lock again as the block ends, so its destructor has something
        // to release.
        ASSERT_TRUE(first.Acquire(lock));
    }
    // The first guard's destructor let go.
    EXPECT_TRUE(second.Acquire(lock));
}

TEST_F(SingleInstanceTest, AnotherProcessIsRefusedWhileHeld)
{
    const std::string lock = dir_.File("instance.lock");
    plat::SingleInstanceGuard guard;
    ASSERT_TRUE(guard.Acquire(lock));

    // Forks a child that tries the lock and exits with 1 if it got it, 0 if not. The child leaves
    // by _exit, so no destructor runs there on its copy of the parent's guard.
    auto childAcquires = [&] {
        pid_t child = fork();
        if (child == 0) {
            plat::SingleInstanceGuard other;
            _exit(other.Acquire(lock) ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 1;
    };
    EXPECT_FALSE(childAcquires());
    guard.Release();
    EXPECT_TRUE(childAcquires());
}

TEST_F(SingleInstanceTest, LockFileIsOwnerOnly)
{
    const std::string lock = dir_.File("instance.lock");
    plat::SingleInstanceGuard guard;
    ASSERT_TRUE(guard.Acquire(lock));
    struct stat info;
    ASSERT_EQ(stat(lock.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SingleInstanceTest, UnopenablePathIsRefused)
{
    plat::SingleInstanceGuard guard;
    // The folder named missing was never created, so the lock file cannot be created in it either.
    EXPECT_FALSE(guard.Acquire(dir_.File("missing/instance.lock")));
    EXPECT_FALSE(guard.IsHeld());
}

// ---------------------------------------------------------------------------------------

TEST(SleepTest, SleepsAtLeastTheTimeAskedFor)
{
    auto start = std::chrono::steady_clock::now();
    plat::SleepMs(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    start = std::chrono::steady_clock::now();
    // A negative time must return at once; the 20 ms limit leaves room for scheduling delays.
    plat::SleepMs(-5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(SleepTest, SleepsUntilTheDeadlineAndReturnsForOneThatHasPassed)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    plat::SleepUntil(deadline);
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
    // Deadlines long gone, the clock's start among them: nothing to wait for.
    plat::SleepUntil(std::chrono::steady_clock::now() - std::chrono::hours(1));
    plat::SleepUntil(std::chrono::steady_clock::time_point{});
}

TEST(MessageBoxTest, WritesCaptionAndTextToStandardErrorWithoutADisplay)
{
    plat::ResetWindowSystem();
    ASSERT_TRUE(plat::SelectWindowBackend(plat::WindowBackend::Headless));

    ::testing::internal::CaptureStderr();
    plat::ShowMessageBox("Vorante", "The content folder is missing.", plat::MessageBoxIcon::Error);
    // Null caption and null text print as empty strings, leaving just the separator and line end:
    // ": " and a newline.
    plat::ShowMessageBox(nullptr, nullptr, plat::MessageBoxIcon::None);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Vorante: The content folder is missing.\n: \n");
    EXPECT_FALSE(plat::ShowDisplayMessageBox("Vorante", "text", 3));
    // Drops the headless choice so that later tests do not inherit it.
    plat::ResetWindowSystem();
}

} // namespace
