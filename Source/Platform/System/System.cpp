#include "Platform/System/System.h"

#include "Platform/Crash/Crash.h"
#include "Platform/Window/Window.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr int kMaskBits = 64;

CpuMask MaskFromSet(const cpu_set_t& set)
{
    CpuMask mask = 0;
    for (int cpu = 0; cpu < kMaskBits; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            mask |= CpuMask{1} << cpu;
    }
    return mask;
}

cpu_set_t SetFromMask(CpuMask mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < kMaskBits; ++cpu) {
        if (mask & (CpuMask{1} << cpu))
            CPU_SET(cpu, &set);
    }
    return set;
}

// Linux keeps an affinity mask per thread only. The process mask the game asks for is the
// set it may spread its threads over, so it is read once when the program is loaded,
// before any thread has pinned itself: pinning the main thread later must not shrink it.
CpuMask ReadMaskOf(pid_t tid)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(tid, sizeof(set), &set) != 0)
        return 0;
    return MaskFromSet(set);
}

const CpuMask gProcessMaskAtStart = ReadMaskOf(0);

// sched_*affinity take any task of the machine, and 0 for the caller; the game may only
// touch its own threads.
bool IsOwnThread(int threadId)
{
    if (threadId <= 0)
        return false;
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/task/%d", threadId);
    struct stat info;
    return stat(path, &info) == 0;
}

} // namespace

CpuMask GetProcessAffinityMask()
{
    CpuMask mask = gProcessMaskAtStart;
    if (mask == 0)
        mask = ReadMaskOf(0);
    return mask != 0 ? mask : 1;
}

bool SetCurrentThreadAffinity(CpuMask mask)
{
    if (mask == 0)
        return false;
    cpu_set_t set = SetFromMask(mask);
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

CpuMask FirstProcessorOf(CpuMask mask)
{
    return mask & (~mask + 1);
}

bool PinCurrentThreadToFirstProcessor()
{
    return SetCurrentThreadAffinity(FirstProcessorOf(GetProcessAffinityMask()));
}

CpuMask GetThreadAffinity(int threadId)
{
    if (!IsOwnThread(threadId))
        return 0;
    return ReadMaskOf(static_cast<pid_t>(threadId));
}

bool SetThreadAffinity(int threadId, CpuMask mask)
{
    if (mask == 0 || !IsOwnThread(threadId))
        return false;
    cpu_set_t set = SetFromMask(mask);
    return sched_setaffinity(static_cast<pid_t>(threadId), sizeof(set), &set) == 0;
}

int GetCurrentThreadId()
{
    return static_cast<int>(syscall(SYS_gettid));
}

std::vector<int> ListProcessThreads()
{
    std::vector<int> ids;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return {GetCurrentThreadId()};
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long id = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && id > 0)
            ids.push_back(static_cast<int>(id));
    }
    closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// ---------------------------------------------------------------------------------------
// Threads

namespace {

// Shared by the handle and the running thread, so that closing the handle of a running
// thread leaves the thread its state.
struct ThreadState {
    std::mutex mutex;
    std::condition_variable changed;
    ThreadRoutine routine = nullptr;
    void* param = nullptr;
    int threadId = 0;
    bool released = false; // false while created suspended and not resumed yet
    bool finished = false;
    unsigned exitCode = 0;
};

void* ThreadMain(void* arg)
{
    PrepareThreadForCrashReports();
    std::shared_ptr<ThreadState> state = std::move(*static_cast<std::shared_ptr<ThreadState>*>(arg));
    delete static_cast<std::shared_ptr<ThreadState>*>(arg);

    std::unique_lock lock(state->mutex);
    state->threadId = GetCurrentThreadId();
    state->changed.notify_all();
    state->changed.wait(lock, [&] { return state->released; });
    lock.unlock();

    unsigned code = state->routine(state->param);

    lock.lock();
    state->exitCode = code;
    state->finished = true;
    state->changed.notify_all();
    return nullptr;
}

} // namespace

struct Thread {
    std::shared_ptr<ThreadState> state;
    pthread_t handle{};
    bool joined = false;
};

Thread* CreateThread(ThreadRoutine routine, void* param, unsigned flags, uint32_t* threadId)
{
    if (!routine)
        return nullptr;
    auto thread = std::make_unique<Thread>();
    thread->state = std::make_shared<ThreadState>();
    thread->state->routine = routine;
    thread->state->param = param;
    thread->state->released = (flags & kCreateSuspended) == 0;

    auto* arg = new std::shared_ptr<ThreadState>(thread->state);
    if (pthread_create(&thread->handle, nullptr, ThreadMain, arg) != 0) {
        delete arg;
        return nullptr;
    }
    // The caller gets the kernel id at once, as the game pins threads right after creating
    // them, so wait until the new thread has told it.
    std::unique_lock lock(thread->state->mutex);
    thread->state->changed.wait(lock, [&] { return thread->state->threadId != 0; });
    if (threadId)
        *threadId = static_cast<uint32_t>(thread->state->threadId);
    return thread.release();
}

bool ResumeThread(Thread* thread)
{
    if (!thread)
        return false;
    std::lock_guard lock(thread->state->mutex);
    thread->state->released = true;
    thread->state->changed.notify_all();
    return true;
}

int GetThreadId(const Thread* thread)
{
    return thread ? thread->state->threadId : 0;
}

bool WaitThread(Thread* thread, int timeoutMs, unsigned* exitCode)
{
    if (!thread)
        return false;
    ThreadState& state = *thread->state;
    {
        std::unique_lock lock(state.mutex);
        auto done = [&] { return state.finished; };
        if (timeoutMs < 0)
            state.changed.wait(lock, done);
        else if (!state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done))
            return false;
        if (exitCode)
            *exitCode = state.exitCode;
    }
    if (!thread->joined) {
        pthread_join(thread->handle, nullptr);
        thread->joined = true;
    }
    return true;
}

void CloseThread(Thread* thread)
{
    if (!thread)
        return;
    // A thread created suspended and never resumed stays suspended, as the game expects of
    // a closed handle; it ends with the process.
    if (!thread->joined)
        pthread_detach(thread->handle);
    delete thread;
}

// ---------------------------------------------------------------------------------------
// Single instance

SingleInstanceGuard::~SingleInstanceGuard()
{
    Release();
}

bool SingleInstanceGuard::Acquire(const std::string& path)
{
    Release();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // flock belongs to the open file description, so a second open of the same file in
    // this process conflicts just as another process does.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void SingleInstanceGuard::Release()
{
    if (fd_ < 0)
        return;
    // The file stays: removing it would let a third process lock a new file while a
    // second one still waits on the old one.
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
}

// ---------------------------------------------------------------------------------------

std::string CreatePrivateTempFile(const char* prefix)
{
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder && *folder ? folder : "/tmp";
    path += '/';
    path += prefix ? prefix : "vorante";
    path += "-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return {};
    close(fd);
    return path;
}

namespace {
std::string& ProgramPathOverride()
{
    static std::string path;
    return path;
}
} // namespace

std::string GetProgramPath()
{
    if (!ProgramPathOverride().empty())
        return ProgramPathOverride();
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

void SetProgramPathForTest(const std::string& path) { ProgramPathOverride() = path; }

void SleepMs(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void SleepUntil(std::chrono::steady_clock::time_point deadline)
{
    // The standard library's steady clock is CLOCK_MONOTONIC on Linux, so its time
    // points are that clock's readings.
    const auto sinceStart = deadline.time_since_epoch();
    if (sinceStart.count() <= 0)
        return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceStart);
    const timespec until{static_cast<time_t>(seconds.count()),
                         static_cast<long>(std::chrono::nanoseconds(sinceStart - seconds).count())};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void ShowMessageBox(const char* caption, const char* text, MessageBoxIcon icon)
{
    const char* c = caption ? caption : "";
    const char* t = text ? text : "";
    std::fprintf(stderr, "%s: %s\n", c, t);
    std::fflush(stderr);
    ShowDisplayMessageBox(c, t, static_cast<int>(icon));
}

} // namespace plat

namespace plat {

namespace {

std::string RegistryKeyForm(std::string key)
{
    for (char& c : key)
        c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

bool ReadRegistryValue(const std::string& settingsFile, const std::string& key, const std::string& name,
                       std::string& value)
{
    std::FILE* file = std::fopen(settingsFile.c_str(), "r");
    if (!file)
        return false;
    const std::string wantedKey = RegistryKeyForm(key);
    bool inKey = false;
    bool found = false;
    char line[1024];
    while (!found && std::fgets(line, sizeof line, file)) {
        const std::string text = Trimmed(line);
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            inKey = RegistryKeyForm(text.substr(1, text.size() - 2)) == wantedKey;
            continue;
        }
        const size_t equals = text.find('=');
        if (inKey && equals != std::string::npos && Trimmed(text.substr(0, equals)) == name) {
            value = Trimmed(text.substr(equals + 1));
            found = true;
        }
    }
    std::fclose(file);
    return found;
}

} // namespace plat
