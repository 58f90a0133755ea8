// The race of the default circuit, headless, on one processor, for fields of 10, 20, 40
// and 104 cars: the program's own phases load the session (Game::LoadSession, which must
// stay well under a second), then Game::RunFrame runs the quick race of three laps at 60
// frames per simulated second until every car has finished or retired. Fields of up to
// twenty race on the default content, larger ones on the full field's content; a field
// takes the first entries by number. The race runs in two modes: drawn (on the null
// graphics device, the scene, the cars' drawn and heard upkeep and the menus all done) and
// results only (Game::SetResultsOnly: the simulation alone, as a race nobody watches).
//
//   bench_defaultrace                      a table of every field size for each mode
//   bench_defaultrace <cars>               one field size, a row for each mode
//   bench_defaultrace [<cars>] --mode drawn|results
//                                          one mode only
//   bench_defaultrace [<cars>] [--mode drawn|results] --results <file>
//                                          one race (twenty cars and drawn unless given),
//                                          keeping its results file, to compare two builds'
//                                          races or the two modes' races
//   ... --keep <folder>                    also keeps the race's whole user folder (its
//                                          results, saved replay and logs) in <folder>
//
// Each row: the load time (wall and processor: on a busy machine the processor's is the
// one to compare), simulated and wall seconds of the race, the simulated-to-wall
// ratio, the processor time per car per simulated second, the frames, how many cars
// finished and the peak resident memory. The table runs each size in a process of its
// own (this program with "<cars> --row", which prints the row alone), so that the peak
// memory is that size's alone.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>

#include "BenchSupport.h"
#include "../tests/support/DefaultContentRace.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "Platform/System/System.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;
using testing_support::FixedFrameClock;
using testing_support::kDefaultEntries;

constexpr int kFieldSizes[] = {10, 20, 40, 104};
constexpr int kFullField = 104;
// Far beyond any finish; a race that gets here has failed.
constexpr float kLongestRace = 900.0f;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ProcessorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double PeakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

int CountWithStatus(int cars, int32_t status)
{
    int count = 0;
    for (int i = 0; i < cars; ++i)
        count += gDynMan.GetSlot(i).GetRaceStatus().finishStatus == status ? 1 : 0;
    return count;
}

void PrintHeader()
{
    std::printf("%5s %8s %8s %9s %8s %8s %12s %7s %8s %8s\n", "cars", "load ms", "load cpu", "sim s", "wall s",
                "x real", "us/car/sim s", "frames", "finished", "peak MiB");
}

enum class Mode { kDrawn, kResultsOnly };
constexpr Mode kModes[] = {Mode::kDrawn, Mode::kResultsOnly};

const char* ModeWord(Mode mode) { return mode == Mode::kDrawn ? "drawn" : "results"; }

struct Arguments {
    int cars = 0; // 0: the table
    bool modeGiven = false;
    Mode mode = Mode::kDrawn;
    const char* results = nullptr;
    const char* keep = nullptr;
    bool rowOnly = false;
    bool valid = true;
};

Arguments Parse(int argc, char** argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--results" && i + 1 < argc) {
            arguments.results = argv[++i];
        } else if (word == "--keep" && i + 1 < argc) {
            arguments.keep = argv[++i];
        } else if (word == "--mode" && i + 1 < argc) {
            const std::string mode = argv[++i];
            arguments.modeGiven = true;
            if (mode == ModeWord(Mode::kDrawn))
                arguments.mode = Mode::kDrawn;
            else if (mode == ModeWord(Mode::kResultsOnly))
                arguments.mode = Mode::kResultsOnly;
            else
                arguments.valid = false;
        } else if (word == "--row") {
            arguments.rowOnly = true;
        } else if (arguments.cars == 0 && std::atoi(word.c_str()) > 0) {
            arguments.cars = std::atoi(word.c_str());
        } else {
            arguments.valid = false;
        }
    }
    if ((arguments.results || arguments.keep) && arguments.cars == 0)
        arguments.cars = kDefaultEntries;
    if (arguments.cars > kFullField)
        arguments.valid = false;
    return arguments;
}

// One race of the given field in this process; prints its row. 0 when the race ran.
int RunRace(int cars, Mode mode, const char* resultsCopy, const char* keptFolder)
{
    // As the program does; the table's own process stays unpinned, so that each race
    // starts on the whole set of processors the bench was given.
    plat::PinCurrentThreadToFirstProcessor();
    const std::string user = bench::ScratchFolder("defaultrace");
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", "null", 1);
    const std::string content = cars <= kDefaultEntries ? CONTENT_DIR : FULLFIELD_CONTENT_DIR;

    if (!testing_support::EnterProgramOnContent(content)) {
        std::printf("the program did not start on %s\n", content.c_str());
        return 1;
    }
    tarn::gGame.SetResultsOnly(mode == Mode::kResultsOnly);
    gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).Set(3);
    gPlayerFile[pf::RaceDistanceInLaps].Set(true);
    if (!testing_support::SetUpComputerSession(kModeQuickRace, cars)) {
        std::printf("no session of %d entries on %s\n", cars, content.c_str());
        return 1;
    }
    const auto loadStart = Clock::now();
    const double loadProcessorStart = ProcessorSeconds();
    const bool loaded = testing_support::LoadSessionWithGround();
    const double loadSeconds = Seconds(Clock::now() - loadStart);
    const double loadProcessor = ProcessorSeconds() - loadProcessorStart;
    if (!loaded || !FixedFrameClock::Drive()) {
        std::printf("the session did not load\n");
        return 1;
    }

    // The first frame restarts the session, which makes the drivers' speed plan.
    FixedFrameClock::Frame();

    long frames = 0;
    const auto raceStart = Clock::now();
    const double processorStart = ProcessorSeconds();
    while (FixedFrameClock::SessionTime() < kLongestRace && CountWithStatus(cars, RaceStatus::kRunning) > 0) {
        if (FixedFrameClock::Frame() != 0)
            break;
        ++frames;
    }
    const double processor = ProcessorSeconds() - processorStart;
    const double wall = Seconds(Clock::now() - raceStart);
    const double simulated = static_cast<double>(frames) * static_cast<double>(FixedFrameClock::kFrameSeconds);
    const int finished = CountWithStatus(cars, RaceStatus::kFinished);
    std::printf("%5d %8.1f %8.1f %9.1f %8.2f %8.1f %12.1f %7ld %8d %8.1f\n", cars, loadSeconds * 1000.0,
                loadProcessor * 1000.0, simulated, wall, simulated / wall, processor * 1e6 / (cars * simulated), frames, finished, PeakResidentMiB());
    std::fflush(stdout);

    gGame.Post();
    testing_support::LeaveProgram();
    if (resultsCopy)
        std::filesystem::copy_file(std::filesystem::path(user) / "UserData/Log/Results/raceresults.txt", resultsCopy,
                                   std::filesystem::copy_options::overwrite_existing);
    if (keptFolder) {
        std::filesystem::remove_all(keptFolder);
        std::filesystem::copy(user, keptFolder, std::filesystem::copy_options::recursive);
    }
    std::filesystem::remove_all(user);
    return 0;
}

void PrintTitle(Mode mode)
{
    std::printf("%s\n", mode == Mode::kDrawn ? "drawn race" : "results only");
    PrintHeader();
    std::fflush(stdout);
}

// Each row in a child process running this program for that size and mode alone.
int RunRows(Mode mode, const int* sizes, size_t count)
{
    int failures = 0;
    for (size_t i = 0; i < count; ++i) {
        const int cars = sizes[i];
        const std::string size = std::to_string(cars);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            char* arguments[] = {const_cast<char*>("bench_defaultrace"), const_cast<char*>(size.c_str()),
                                 const_cast<char*>("--mode"),            const_cast<char*>(ModeWord(mode)),
                                 const_cast<char*>("--row"),             nullptr};
            execv("/proc/self/exe", arguments);
            std::perror("execv");
            _exit(127);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("%5d the race did not run\n", cars);
            ++failures;
        }
    }
    return failures;
}

// A table for each mode asked for, of the sizes asked for.
int RunTables(const Arguments& arguments)
{
    const int one[] = {arguments.cars};
    const int* sizes = arguments.cars == 0 ? kFieldSizes : one;
    const size_t count = arguments.cars == 0 ? std::size(kFieldSizes) : 1;
    int failures = 0;
    bool first = true;
    for (Mode mode : kModes) {
        if (arguments.modeGiven && mode != arguments.mode)
            continue;
        if (!first)
            std::printf("\n");
        first = false;
        PrintTitle(mode);
        failures += RunRows(mode, sizes, count);
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const Arguments arguments = Parse(argc, argv);
    if (!arguments.valid) {
        std::fprintf(stderr, "usage: %s [<cars, 1 to %d>] [--mode drawn|results] [--results <file>] [--keep <folder>]\n", argv[0],
                     kFullField);
        return 2;
    }
    // A results file or a kept folder is one race's, which runs here.
    if (arguments.rowOnly || arguments.results || arguments.keep) {
        if (!arguments.rowOnly)
            PrintTitle(arguments.mode);
        return RunRace(arguments.cars, arguments.mode, arguments.results, arguments.keep);
    }
    return RunTables(arguments);
}
