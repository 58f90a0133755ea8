// Whether the default circuit's race looks like a race: the twenty-car quick race of three
// laps over ten random seeds, and a lone computer car at AI strengths 100 and 80, each run
// headless at 60 frames per simulated second through the program's own phases.
//
//   bench_racequality            the whole table
//   bench_racequality --row <cars> <strength> <seed>
//                                one run's row alone (the table runs each in a process of
//                                its own, so that no run inherits another's state)
//
// Each row: the reference lap of the speed profile, the best and the mean lap (the stretch
// from the grid, which lies behind the line, is no lap), the first car home after the green
// light against the bound of three reference laps x 1.5 + 20 s, the top speed, the peak
// longitudinal and lateral g over tenth-of-a-second spans, the body overlaps deeper than
// 0.3 m (count, those lasting over 0.5 s, deepest, longest), the most time a car spent
// wide of the track, the cars whose centre got beyond the wall line and the farthest any
// got beyond it.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "../tests/support/DefaultContentRace.h"
#include "../tests/support/RaceQuality.h"
#include "App/Source/Race/aidatabase.h"

namespace {

using namespace tarn;
using testing_support::FixedFrameClock;
using testing_support::RaceQuality;

constexpr int kSeeds = 10;
constexpr int kRaceLaps = 3;
// Far beyond any finish; a race that gets here has failed.
constexpr float kLongestRace = 900.0f;

struct Run {
    int cars;
    int strength;
    unsigned seed;
};

int CountRunning(int cars)
{
    int count = 0;
    for (int i = 0; i < cars; ++i)
        count += gDynMan.GetSlot(i).GetRaceStatus().finishStatus == RaceStatus::kRunning ? 1 : 0;
    return count;
}

void PrintHeader()
{
    std::printf("%4s %4s %4s %7s %7s %7s %8s %8s %6s %5s %5s %6s %6s %6s %6s %6s %5s %6s\n", "cars", "str", "seed",
                "ref s", "best s", "mean s", "first s", "bound s", "top", "lon g", "lat g", "ovl", ">0.5s", "deep m",
                "long s", "wide s", "wall", "wall m");
}

int RunOne(const Run& run)
{
    const std::string user = bench::ScratchFolder("racequality");
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", "null", 1);
    if (!testing_support::EnterProgramOnContent(CONTENT_DIR)) {
        std::printf("the program did not start on %s\n", CONTENT_DIR);
        return 1;
    }
    gRandomSource.InitFromSeed(run.seed);
    gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).Set(kRaceLaps);
    gPlayerFile[pf::RaceDistanceInLaps].Set(true);
    gPlayerFile[pf::AIDriverStrength].Set(run.strength);
    if (!testing_support::SetUpComputerSession(kModeQuickRace, run.cars) ||
        !testing_support::LoadSessionWithGround() || !FixedFrameClock::Drive()) {
        std::printf("no session of %d entries\n", run.cars);
        return 1;
    }
    // The first frame restarts the session, which makes the drivers' speed plan.
    FixedFrameClock::Frame();
    const float reference = AIDatabase::GetReferenceLapTime();

    RaceQuality quality(run.cars, testing_support::kWallBeyondDrivableEdge);
    float green = -1.0f, firstHome = -1.0f;
    while (FixedFrameClock::SessionTime() < kLongestRace && CountRunning(run.cars) > 0) {
        if (FixedFrameClock::Frame() != 0)
            break;
        const float t = FixedFrameClock::SessionTime();
        if (green < 0.0f && gGame.GetRacePhase() >= kPhaseGreen)
            green = t;
        quality.Frame(t, green >= 0.0f, FixedFrameClock::kFrameSeconds);
        if (firstHome < 0.0f && run.cars > CountRunning(run.cars))
            firstHome = t - green;
    }

    float best = 1e9f, sum = 0.0f, top = 0.0f, lon = 0.0f, lat = 0.0f, wide = 0.0f, beyond = 0.0f;
    int laps = 0;
    for (const RaceQuality::Car& car : quality.Cars()) {
        for (float lap : car.laps) {
            best = std::min(best, lap);
            sum += lap;
            ++laps;
        }
        top = std::max(top, car.topSpeed);
        lon = std::max(lon, car.peakLongitudinalG);
        lat = std::max(lat, car.peakLateralG);
        wide = std::max(wide, car.timeWide);
        beyond = std::max(beyond, car.mostBeyondWall);
    }
    const RaceQuality::Overlaps& overlaps = quality.GetOverlaps();
    const float bound = 3.0f * 1.5f * reference + 20.0f;
    std::printf("%4d %4d %4u %7.2f %7.2f %7.2f %8.1f %8.1f %6.1f %5.2f %5.2f %6d %6d %6.2f %6.2f %6.1f %5d %6.2f\n",
                run.cars, run.strength, run.seed, reference, laps ? best : 0.0f, laps ? sum / laps : 0.0f, firstHome,
                bound, top * 3.6f, lon, lat, overlaps.count, overlaps.lasting, overlaps.deepest, overlaps.longest, wide,
                quality.CarsBeyondWall(), beyond);
    std::fflush(stdout);
    testing_support::LeaveProgram();
    std::filesystem::remove_all(user);
    return 0;
}

int RunTable()
{
    std::vector<Run> runs;
    for (int seed = 1; seed <= kSeeds; ++seed)
        runs.push_back({testing_support::kDefaultEntries, 80, static_cast<unsigned>(seed)});
    runs.push_back({1, 100, 1});
    runs.push_back({1, 80, 1});
    PrintHeader();
    std::fflush(stdout);
    int failures = 0;
    for (const Run& run : runs) {
        const std::string cars = std::to_string(run.cars), strength = std::to_string(run.strength),
                          seed = std::to_string(run.seed);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            char* arguments[] = {const_cast<char*>("bench_racequality"), const_cast<char*>("--row"),
                                 const_cast<char*>(cars.c_str()), const_cast<char*>(strength.c_str()),
                                 const_cast<char*>(seed.c_str()), nullptr};
            execv("/proc/self/exe", arguments);
            std::perror("execv");
            _exit(127);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("%4d %4d %4u the run did not finish\n", run.cars, run.strength, run.seed);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 1)
        return RunTable();
    if (argc == 5 && std::string(argv[1]) == "--row") {
        const Run run{std::atoi(argv[2]), std::atoi(argv[3]), static_cast<unsigned>(std::atoi(argv[4]))};
        if (run.cars >= 1 && run.cars <= testing_support::kDefaultEntries && run.strength > 0)
            return RunOne(run);
    }
    std::fprintf(stderr, "usage: %s [--row <cars 1 to %d> <AI strength> <seed>]\n", argv[0],
                 testing_support::kDefaultEntries);
    return 2;
}
