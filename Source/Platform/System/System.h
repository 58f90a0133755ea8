#pragma once
// Process and thread services of the operating system: processor affinity, threads,
// the single-instance guard, sleeping and message boxes.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Processor masks: bit n stands for processor n, as the game's thread code expects.
using CpuMask = uint64_t;

// The processors this process may run on; 1 when it cannot be read.
CpuMask GetProcessAffinityMask();
// Pins the calling thread; false when the system refuses the mask.
bool SetCurrentThreadAffinity(CpuMask mask);
// The first (lowest-numbered) processor of a mask, as a mask of that one bit; 0 for none.
CpuMask FirstProcessorOf(CpuMask mask);
// Pins the calling thread to the first processor of the set the process was started
// with, so that a program started on chosen processors (by taskset, say) stays on them;
// false when the system refuses.
bool PinCurrentThreadToFirstProcessor();
// The mask of one thread of this process (by kernel thread id); 0 when unknown.
CpuMask GetThreadAffinity(int threadId);
// Sets the mask of one thread of this process (by kernel thread id).
bool SetThreadAffinity(int threadId, CpuMask mask);
// Kernel thread id of the calling thread.
int GetCurrentThreadId();
// Kernel thread ids of every thread of this process, in ascending order.
std::vector<int> ListProcessThreads();

// A thread started by CreateThread. The routine's result is the exit code.
struct Thread;
using ThreadRoutine = unsigned (*)(void* param);
constexpr unsigned kCreateSuspended = 0x4;

// Starts a thread running routine(param); with kCreateSuspended it waits for
// ResumeThread before running. threadId receives the kernel thread id when not null.
// Returns null when the thread cannot be created.
Thread* CreateThread(ThreadRoutine routine, void* param, unsigned flags, uint32_t* threadId);
bool ResumeThread(Thread* thread);
int GetThreadId(const Thread* thread);
// Waits up to timeoutMs (negative: forever) for the thread to end; true when it ended.
bool WaitThread(Thread* thread, int timeoutMs, unsigned* exitCode = nullptr);
// Releases the handle; a thread still running is detached and runs on.
void CloseThread(Thread* thread);

// A lock held by one process at a time across the machine's user session, taken on a
// lock file with flock. The kernel drops it when the process ends, however it ends.
class SingleInstanceGuard {
public:
    SingleInstanceGuard() = default;
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // Takes the lock on the file at path (created owner-only when missing).
    // False when another holder has it or the file cannot be opened.
    bool Acquire(const std::string& path);
    void Release();
    bool IsHeld() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

void SleepMs(int milliseconds);
// Sleeps until the monotonic clock reaches the deadline (at once for one that has
// passed). A deadline, unlike a length, does not stretch by the time it took to ask.
void SleepUntil(std::chrono::steady_clock::time_point deadline);

// The full path of the running program's file (empty when it cannot be read). Tests
// point it at a file of their own.
std::string GetProgramPath();
void SetProgramPathForTest(const std::string& path);

// Creates a new, empty, owner-only file with a unique name in the temporary folder
// ($TMPDIR or /tmp), so that no other user can have placed a file or link under its
// name; the caller deletes it. Empty when none could be made.
std::string CreatePrivateTempFile(const char* prefix);

// The registry is a small settings file: "[key]" lines open a key, "name=value" lines
// follow. True with the value when the file holds that name under that key (the key's
// case is ignored, its separators may be '\\' or '/'); false when the file, the key or the
// name is missing.
bool ReadRegistryValue(const std::string& settingsFile, const std::string& key, const std::string& name,
                       std::string& value);

enum class MessageBoxIcon { None, Information, Warning, Error };
// Writes "caption: text" to standard error and, when a window exists, shows it in a
// message box as well (see Window.h).
void ShowMessageBox(const char* caption, const char* text, MessageBoxIcon icon);

} // namespace plat
