#include "Framework/Thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "Platform/Crash/Crash.h"

namespace tarn {

namespace {

// The longest wait a timeout can ask for: the system's finite waits stop below 2^32 ms.
constexpr int64_t kLongestWaitMs = 0xFFFFFFFE;

// Moves the calling thread's nice value by delta. Raising the priority (a negative delta)
// needs a privilege the program usually lacks; it is then left as it is.
void ShiftNice(int delta)
{
    const id_t self = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, self);
    if (current == -1 && errno != 0)
        return;
    setpriority(PRIO_PROCESS, self, std::clamp(current + delta, -20, 19));
}

// Linux schedules ordinary threads by nice value alone, so the kinds map onto that, and
// the idle kind onto the idle policy, which runs only when nothing else wants the
// processor.
void ApplyPriority(int kind)
{
    switch (kind) {
    case Thread::kNormal:
        return;
    case Thread::kBelowNormal:
        ShiftNice(5);
        return;
    case Thread::kAboveNormal:
        ShiftNice(-5);
        return;
    case Thread::kTimeCritical:
        ShiftNice(-15);
        return;
    default: {
        sched_param param{};
        param.sched_priority = 0;
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
        return;
    }
    }
}

size_t StackSizeFor(uint32_t requested)
{
    const long page = sysconf(_SC_PAGESIZE);
    const size_t pageSize = page > 0 ? static_cast<size_t>(page) : 4096;
    const size_t size = std::max<size_t>(requested, PTHREAD_STACK_MIN);
    return (size + pageSize - 1) / pageSize * pageSize;
}

} // namespace

Thread::~Thread()
{
    if (attached_)
        Join(0.0f);
}

bool Thread::Start(const std::string& name, int priorityKind, uint32_t stackSize)
{
    // A second thread on one object would lose the first one's handle, and nothing would
    // wait for it before the object goes away.
    if (attached_)
        return false;

    name_ = name;
    priorityKind_ = priorityKind;
    done_ = false;

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        running_ = false;
        return false;
    }
    // Stacks are reserved, not committed, so the size is an upper bound as asked. A size
    // the system refuses leaves the default stack.
    if (stackSize != 0)
        pthread_attr_setstacksize(&attributes, StackSizeFor(stackSize));
    const int created = pthread_create(&handle_, &attributes, &Thread::Entry, this);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        running_ = false;
        return false;
    }
    attached_ = true;
    running_ = true;
    return true;
}

void* Thread::Entry(void* arg)
{
    Thread* self = static_cast<Thread*>(arg);
    plat::PrepareThreadForCrashReports();
    // The name and the priority are set here, before the body runs, rather than by the
    // starting thread after the body may already have begun.
    if (!self->name_.empty())
        pthread_setname_np(pthread_self(), self->name_.substr(0, 15).c_str());
    ApplyPriority(self->priorityKind_);

    const uint32_t code = self->Run();

    std::lock_guard lock(self->doneMutex_);
    self->result_ = code;
    self->done_ = true;
    self->doneSignal_.notify_all();
    return nullptr;
}

void Thread::SetCurrentPriority(int priorityKind) { ApplyPriority(priorityKind); }

int64_t Thread::JoinTimeoutMs(float timeoutSeconds)
{
    if (!(timeoutSeconds >= 0.01f))
        return -1;
    // Truncated in double precision: the float 0.01 is slightly below one hundredth and
    // gives 9 ms.
    const double ms = static_cast<double>(timeoutSeconds) * 1000.0;
    return ms >= static_cast<double>(kLongestWaitMs) ? kLongestWaitMs : static_cast<int64_t>(ms);
}

bool Thread::Join(float timeoutSeconds)
{
    if (!attached_)
        return false;
    const int64_t waitMs = JoinTimeoutMs(timeoutSeconds);
    uint32_t result = 0;
    {
        std::unique_lock lock(doneMutex_);
        const auto ended = [this] { return done_; };
        if (waitMs < 0)
            doneSignal_.wait(lock, ended);
        else if (!doneSignal_.wait_for(lock, std::chrono::milliseconds(waitMs), ended))
            return false;
        result = result_;
    }
    // Run has returned; what is left of the thread ends at once.
    pthread_join(handle_, nullptr);
    exitCode_ = result;
    attached_ = false;
    running_ = false;
    return true;
}

void SleepSeconds(float seconds)
{
    // Below a millisecond, and for a negative or undefined time, the thread only yields.
    const double ms = static_cast<double>(seconds) * 1000.0;
    if (!(ms >= 1.0)) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms >= static_cast<double>(kLongestWaitMs) ? kLongestWaitMs : static_cast<int64_t>(ms)));
}

} // namespace tarn
