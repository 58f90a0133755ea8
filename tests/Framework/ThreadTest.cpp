/*
 * Runs real threads against the thread wrapper and the lock helpers and compares what both sides
 * saw. FunctionThread turns a lambda into a thread body, and the lambdas write into locals of the
 * test that are read back after the join. Those locals stand before the thread object, so they are
 * destroyed after it and a body still running has something to write to. Gate holds a body back
 * until the test lets it go, and ThreadState shows the lock test that a worker has really gone to
 * sleep.
 */
#include "Framework/Lock.h"
#include "Framework/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// A thread whose body is a function, joined before the function's captures go.
class FunctionThread : public tarn::Thread {
public:
    explicit FunctionThread(std::function<uint32_t()> body) : body_(std::move(body)) {}
    // The join has to happen in this destructor: body_ and its captures are gone by the time the
    // base destructor runs, and Run() calls through body_. A timeout of 0.0f waits without limit,
    // so a test that returns early from a failed ASSERT still waits here.
    ~FunctionThread() override
    {
        if (IsRunning())
            Join(0.0f);
    }

protected:
    uint32_t Run() override { return body_(); }

private:
    std::function<uint32_t()> body_;
};

// A one-shot signal between two threads.
class Gate {
public:
    // The flag changes under the mutex, so a waiter cannot miss the signal between testing open_
    // and going to sleep. It is not set back, so a Wait() that comes after Open() returns at once.
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // False when it stayed shut for a second.
    bool Wait()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(1), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// The scheduler state of one thread of this process: 'R' running, 'S' asleep (waiting).
char ThreadState(int tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread name stands in parentheses and may itself contain ')', so the last one is
    // searched for. In "12 (Locker) S 1" it is at index 10 and the state letter at 12. A thread
    // that has already ended leaves the text empty, which gives '?'.
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

} // namespace

TEST(Thread, JoinStoresTheExitCodeAndDetaches)
{
    FunctionThread thread([] { return 7u; });
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.Join(0.0f));

    ASSERT_TRUE(thread.Start("Worker", tarn::Thread::kNormal, 0));
    EXPECT_TRUE(thread.IsRunning());
    ASSERT_TRUE(thread.Join(0.0f));
    EXPECT_EQ(thread.GetExitCode(), 7u);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.Join(0.0f));

    // Joined, it can be started again.
    ASSERT_TRUE(thread.Start("Worker", tarn::Thread::kNormal, 0));
    EXPECT_TRUE(thread.Join(0.0f));
}

TEST(Thread, AJoinThatTimesOutLeavesTheThreadRunningAndJoinable)
{
    Gate release;
    FunctionThread thread([&] {
        release.Wait();
        return 3u;
    });
    ASSERT_TRUE(thread.Start("LoadingThread", tarn::Thread::kNormal, 0));
    // A second start while the first thread is attached would lose it.
    EXPECT_FALSE(thread.Start("LoadingThread", tarn::Thread::kNormal, 0));

    // The body waits on the gate for up to a second, so this join of 20 ms runs out first.
    EXPECT_FALSE(thread.Join(0.02f));
    EXPECT_TRUE(thread.IsRunning());

    release.Open();
    while (thread.IsRunning())
        thread.Join(0.01f);
    EXPECT_EQ(thread.GetExitCode(), 3u);
}

TEST(Thread, JoinTimeoutInMilliseconds)
{
    // A result of -1 means no limit, which 0.005f gets as well as zero and negative values. 0.01f
    // is stored slightly below 0.01, so the product cut to whole milliseconds is 9, not 10. 1e12f
    // seconds would be far too many milliseconds for 32 bits and is capped at 0xFFFFFFFE.
    const struct {
        float seconds;
        int64_t ms;
    } cases[] = {{0.0f, -1}, {0.005f, -1}, {-1.0f, -1}, {0.01f, 9}, {1.5f, 1500}, {1e12f, 0xFFFFFFFE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(tarn::Thread::JoinTimeoutMs(c.seconds), c.ms);
    }
}

TEST(Thread, StartsWithTheNameStackAndPriorityAsked)
{
    struct Seen {
        char name[16] = {};
        int policy = -1;
        int nice = 0;
        size_t stack = 0;
    };
    // The returned body keeps a reference to seen, so seen must outlive the thread. Linux keeps
    // the nice value per thread, which is why the thread id goes to getpriority.
    const auto observe = [](Seen& seen) {
        return [&seen] {
            pthread_getname_np(pthread_self(), seen.name, sizeof(seen.name));
            seen.policy = sched_getscheduler(0);
            seen.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
            pthread_attr_t attributes;
            if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                pthread_attr_getstacksize(&attributes, &seen.stack);
                pthread_attr_destroy(&attributes);
            }
            return 0u;
        };
    };
    const int ownNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));

    // The bare numbers 5 and -1 get the idle policy too: an unknown kind does not make the start
    // fail.
    const struct {
        int kind;
        int policy;
    } kinds[] = {{tarn::Thread::kNormal, SCHED_OTHER}, {tarn::Thread::kIdle, SCHED_IDLE}, {5, SCHED_IDLE}, {-1, SCHED_IDLE}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        Seen seen;
        FunctionThread thread(observe(seen));
        ASSERT_TRUE(thread.Start("Connection", k.kind, 0));
        ASSERT_TRUE(thread.Join(0.0f));
        EXPECT_STREQ(seen.name, "Connection");
        EXPECT_EQ(seen.policy, k.policy);
    }

    // Linux allows 15 characters in a thread name, so the long one is cut to "AVeryLongThread" and
    // the start still succeeds. The nice value is raised by 5 from the starter's own and stops at
    // 19: from 17 it becomes 19, not 22.
    Seen lowered;
    FunctionThread below(observe(lowered));
    ASSERT_TRUE(below.Start("AVeryLongThreadNameIndeed", tarn::Thread::kBelowNormal, 65536));
    ASSERT_TRUE(below.Join(0.0f));
    EXPECT_STREQ(lowered.name, "AVeryLongThread");
    EXPECT_EQ(lowered.policy, SCHED_OTHER);
    EXPECT_EQ(lowered.nice, std::min(ownNice + 5, 19));
    EXPECT_GE(lowered.stack, 65536u);
}

TEST(Thread, SleepSecondsBelowAMillisecondOrNegativeOnlyYields)
{
    const auto before = std::chrono::steady_clock::now();
    tarn::SleepSeconds(0.0005f);
    tarn::SleepSeconds(-5.0f);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
}

TEST(Lock, AnAutoLockerHeldByOneThreadBlocksAnother)
{
    tarn::Lock lock;
    std::atomic<int> workerTid{0};
    std::atomic<bool> released{false};
    std::atomic<bool> entered{false};
    bool sawReleased = false;

    FunctionThread worker([&] {
        workerTid = gettid();
        tarn::AutoLocker held(lock);
        sawReleased = released;
        entered = true;
        return 0u;
    });
    {
        tarn::AutoLocker held(lock);
        ASSERT_TRUE(worker.Start("Locker", tarn::Thread::kNormal, 0));
        // Wait until the worker is asleep in the lock (or, were the lock broken, got in).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // The worker publishes its id just before it takes the lock, so 'S' after that is read as
        // waiting for the lock. An id of 0 means that it has not run yet.
        while (!entered && (workerTid == 0 || ThreadState(workerTid) != 'S') && std::chrono::steady_clock::now() < deadline)
            sched_yield();
        EXPECT_FALSE(entered);
        // Set while the lock is still held, so a worker let in too early would have stored false
        // in sawReleased.
        released = true;
    }
    ASSERT_TRUE(worker.Join(1.0f));
    EXPECT_TRUE(entered);
    EXPECT_TRUE(sawReleased);
}

TEST(Lock, TheHoldingThreadMayEnterAgain)
{
    tarn::Lock lock;
    tarn::AutoLocker outer(lock);
    {
        tarn::AutoLocker inner(lock);
        lock.Enter();
        lock.Leave();
    }
    SUCCEED();
}

TEST(Lock, TryLockForGivesUpOnlyWhileAnotherThreadHoldsIt)
{
    std::recursive_mutex mutex;
    ASSERT_TRUE(tarn::TryLockFor(mutex, std::chrono::milliseconds(5)));
    // The holder takes it again at once.
    ASSERT_TRUE(tarn::TryLockFor(mutex, std::chrono::milliseconds(0)));
    // Two locks were taken and one is given back, so this thread still holds the mutex. The
    // attempts below need threads of their own, because the holder itself would succeed at once.
    mutex.unlock();
    bool taken = true;
    std::chrono::steady_clock::duration waited{};
    std::thread other([&] {
        const auto start = std::chrono::steady_clock::now();
        taken = tarn::TryLockFor(mutex, std::chrono::milliseconds(20));
        waited = std::chrono::steady_clock::now() - start;
    });
    other.join();
    EXPECT_FALSE(taken);
    EXPECT_GE(waited, std::chrono::milliseconds(20));
    mutex.unlock();
    std::thread later([&] {
        taken = tarn::TryLockFor(mutex, std::chrono::milliseconds(20));
        if (taken)
            mutex.unlock();
    });
    later.join();
    EXPECT_TRUE(taken);
}
