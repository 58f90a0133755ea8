// The program started on a chosen set of processors, as "taskset -c" starts it: every
// thread of it, the graphics driver's among them, keeps that set, so that the system's
// scheduler decides where each runs; with "PINMAINTHREAD=1" in its configuration the main
// thread alone takes the first processor of the set. The program runs headless (on EGL
// where the machine has it) on the default content into its race session; the threads are
// read from /proc once the session has begun (its results file is made at the start).
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/System/System.h"

namespace fs = std::filesystem;

namespace {

using Mask = uint64_t;
constexpr int kMaskBits = 64;

// A program that has not begun its session in this time has failed to start at all.
constexpr auto kLongestStart = std::chrono::minutes(2);

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

Mask Lowest(Mask mask) { return mask & (~mask + 1); }

// The processors this test was started on.
Mask OwnProcessors() { return plat::GetProcessAffinityMask(); }

// A "Cpus_allowed_list" value such as "0-3,6".
Mask ParseList(const std::string& list)
{
    Mask mask = 0;
    std::stringstream ranges(list);
    std::string range;
    while (std::getline(ranges, range, ',')) {
        const size_t dash = range.find('-');
        const int first = std::stoi(range.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
        for (int cpu = first; cpu <= last && cpu < kMaskBits; ++cpu)
            mask |= Mask{1} << cpu;
    }
    return mask;
}

// Each thread of a process by its id, with the processors it may run on.
std::map<int, Mask> ThreadProcessors(pid_t pid)
{
    std::map<int, Mask> threads;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Cpus_allowed_list:", 0) == 0)
                threads[std::stoi(task.path().filename().string())] = ParseList(line.substr(line.find(':') + 1));
    }
    return threads;
}

// Starts the program on the processors of the mask, headless, with its own user folder:
// "skipoptions" starts the session at once, without menus.
pid_t StartProgram(const std::string& program, const fs::path& user, Mask processors, bool pinMainThread)
{
    if (pinMainThread) {
        fs::create_directories(user);
        std::ofstream(user / "Config.ini") << "[COMPONENTS]\nPINMAINTHREAD=1\n";
    }
    const pid_t child = fork();
    if (child != 0)
        return child;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < kMaskBits; ++cpu)
        if (processors & (Mask{1} << cpu))
            CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof(set), &set) != 0)
        _exit(126);
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_AUDIO", "null", 1);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl(program.c_str(), program.c_str(), "skipoptions", static_cast<char*>(nullptr));
    _exit(127);
}

struct ProgramRun {
    pid_t pid = -1;
    bool sessionBegun = false;
    std::string failure; // why no session began
    std::map<int, Mask> threads;
};

// Runs the program until its session has begun, reads its threads, and ends it.
ProgramRun RunUntilSession(const std::string& program, const fs::path& user, Mask processors, bool pinMainThread)
{
    ProgramRun run;
    const fs::path results = user / "UserData/Log/Results/raceresults.txt";
    run.pid = StartProgram(program, user, processors, pinMainThread);
    if (run.pid < 0) {
        run.failure = "fork failed";
        return run;
    }
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    bool exited = false;
    while (!run.sessionBegun && run.failure.empty()) {
        if (waitpid(run.pid, &status, WNOHANG) == run.pid) {
            exited = true;
            run.failure = "the program ended with status " + std::to_string(status) + " before its session";
        } else if (fs::exists(results)) {
            run.sessionBegun = true;
        } else if (std::chrono::steady_clock::now() - start > kLongestStart) {
            run.failure = "no session after two minutes";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (run.sessionBegun)
        run.threads = ThreadProcessors(run.pid);
    if (!exited) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, &status, 0);
    }
    return run;
}

class ProgramProcessorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program_ = Env("VORANTE_PROGRAM");
        ASSERT_FALSE(program_.empty()) << "VORANTE_PROGRAM names no program";
        ASSERT_FALSE(Env("VORANTE_CONTENT_DIR").empty());
        root_ = fs::temp_directory_path() / ("program_processors_" + std::to_string(getpid()));
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string program_;
    fs::path root_;
};

} // namespace

namespace {

// The processors this test may use: the last one alone and the last two. Both leave out
// processor 0, which a fixed choice of the program would take.
std::vector<Mask> GivenSets(Mask own)
{
    const Mask last = Mask{1} << (kMaskBits - 1 - __builtin_clzll(own));
    std::vector<Mask> sets = {last};
    if (own != last)
        sets.push_back(last | (Mask{1} << (kMaskBits - 1 - __builtin_clzll(own & ~last))));
    return sets;
}

} // namespace

TEST_F(ProgramProcessorsTest, EveryThreadKeepsTheGivenProcessors)
{
    for (const Mask given : GivenSets(OwnProcessors())) {
        SCOPED_TRACE("processors " + std::to_string(given));
        const ProgramRun run = RunUntilSession(program_, root_ / std::to_string(given), given, false);
        ASSERT_TRUE(run.sessionBegun) << run.failure;
        ASSERT_EQ(run.threads.count(run.pid), 1u); // the main thread's id is the process's
        for (const auto& [id, processors] : run.threads)
            EXPECT_EQ(processors, given) << "thread " << id;
    }
}

TEST_F(ProgramProcessorsTest, PinningAskedForTakesOnlyTheMainThreadToTheFirstGivenProcessor)
{
    const std::vector<Mask> sets = GivenSets(OwnProcessors());
    if (sets.size() < 2)
        GTEST_SKIP() << "needs two processors";
    const Mask given = sets.back();
    const ProgramRun run = RunUntilSession(program_, root_ / "pinned", given, true);
    ASSERT_TRUE(run.sessionBegun) << run.failure;
    ASSERT_EQ(run.threads.count(run.pid), 1u);
    EXPECT_EQ(run.threads.at(run.pid), Lowest(given)) << "the main thread";
    for (const auto& [id, processors] : run.threads)
        if (id != run.pid)
            EXPECT_EQ(processors, given) << "thread " << id;
}
