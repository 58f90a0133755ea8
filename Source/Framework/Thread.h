#pragma once
// A worker thread: a derived class supplies Run, which runs on the new thread.
//
// Every operation but Run is called from the thread that owns the object. The owner
// learns that Run has ended only through Join; IsRunning stays true until then.
//
// A derived class must join its thread before its own members go away (in its
// destructor at the latest): the base destructor joins too, but by then the derived part
// that Run works on is already gone.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <string>

namespace tarn {

class Thread {
public:
    // Priority kinds of Start.
    enum Priority : int { kIdle = 0, kBelowNormal = 1, kNormal = 2, kAboveNormal = 3, kTimeCritical = 4 };

    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Waits without limit for a thread that was not joined.
    virtual ~Thread();

    // Starts Run on a new thread with the name (shown by debuggers and tools, cut to the
    // system's 15 characters), the priority kind (any other kind is idle; raising the
    // priority needs privileges the program may not have, and is then skipped) and the
    // stack size in bytes (0: the default stack). False when the thread cannot be created,
    // or while a thread started earlier has not been joined.
    bool Start(const std::string& name, int priorityKind, uint32_t stackSize);

    // Waits for the thread to end: without limit when the timeout is below 0.01 s, else
    // for the timeout in whole milliseconds. True when it ended and was joined (the exit
    // code is stored); false when the wait ran out (the thread still runs and may be
    // joined again) or no thread was started.
    bool Join(float timeoutSeconds);

    bool IsRunning() const { return running_; }
    // What Run returned, once a Join has succeeded.
    uint32_t GetExitCode() const { return exitCode_; }

    // The wait of Join in milliseconds, -1 for no limit.
    static int64_t JoinTimeoutMs(float timeoutSeconds);

    // Gives the calling thread a priority kind as Start gives a new one, for threads
    // that another layer started.
    static void SetCurrentPriority(int priorityKind);

protected:
    virtual uint32_t Run() = 0;

private:
    static void* Entry(void* self);

    uint32_t exitCode_ = 0;
    pthread_t handle_{};
    bool attached_ = false;
    bool running_ = false;
    int priorityKind_ = kNormal;
    std::string name_;

    // Set by the new thread when Run has returned; the owner waits for it in Join.
    std::mutex doneMutex_;
    std::condition_variable doneSignal_;
    bool done_ = false;
    uint32_t result_ = 0;
};

// Suspends the calling thread for the time in whole milliseconds (truncated); below one
// millisecond it only yields.
void SleepSeconds(float seconds);

} // namespace tarn
