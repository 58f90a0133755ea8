// The simulated rest of a session, stepped to its end as the race-grid screen's simulate
// button steps it; the menus redraw between steps, so every step must stay well under a
// frame (16 ms). Two runs:
// - a full field of 104 computer cars in a 30-lap race, on cars and a track made here:
//   the time of one step, of the first step, which places every car, of the last, which
//   finishes the session, and of the whole race;
// - the twenty entries of the default content in a 10-lap quick race, loaded through the
//   program's own phases and standing on the grid: the longest single step, where the
//   last one puts every car back in its place from its files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/simulator.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "BenchSupport.h"
#include "Framework/Random.h"
#include "support/DefaultContentRace.h"
#include "support/SimulatedField.h"

using namespace tarn;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCars = 104;
constexpr int kLaps = 30;
// Runs of each race; the best counts.
constexpr int kRuns = 5;

void PrepareRace()
{
    gDynMan.Reset();
    gVidMan.ResetClock(0.0);
    gRandomSource.InitFromSeed(2024);
    SeedRand(7);
    gGame.SetSessionType(kSessionRace1);
    gPlayerFile[pf::RaceSession].Set(kSessionRace1);
    gPlayerFile.Working(pf::FailureRate).Set(static_cast<MechFailureRate>(1));
    StewardSaveRecord record;
    record.raceLaps = kLaps;
    record.phaseStart = 0.0f;
    record.phaseEnd = 1.0e6f;
    Steward::RestoreState(record);
    gGame.SetRacePhase(kPhaseGreen);
    testing_support::MakeSimulatedField(kCars, 0.5f, 3.0f, 92.0f);
    // A spread of abilities, so that the order changes as the laps go by.
    for (int i = 0; i < kCars; ++i)
        gDynMan.GetSlot(i).GetComputerDriver().script.raceAbility = 0.5f + 0.005f * static_cast<float>(i);
}

struct RaceTimes {
    double first = 0.0;
    double last = 0.0;
    double whole = 0.0;
    std::vector<double> middle;
};

RaceTimes RunRace()
{
    PrepareRace();
    RaceTimes times;
    SessionSimulator simulator;
    bool done = false;
    const auto raceStart = Clock::now();
    for (bool first = true;; first = false) {
        const auto start = Clock::now();
        const bool goOn = simulator.Step(&done, 1.0e6f);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (first)
            times.first = ms;
        else if (!goOn)
            times.last = ms;
        else
            times.middle.push_back(ms);
        if (!goOn)
            break;
    }
    times.whole = std::chrono::duration<double, std::milli>(Clock::now() - raceStart).count();
    return times;
}

// The default content's race of kContentLaps laps, one run of the program.
constexpr int kContentLaps = 10;

struct ContentSteps {
    int steps = 0;
    double longest = 0.0;
    int longestAt = 0;
    double first = 0.0;
    double last = 0.0;
    double whole = 0.0;
};

bool RunContentRace(const std::string& content, ContentSteps& out)
{
    if (!testing_support::EnterProgramOnContent(content)) {
        std::printf("the program did not start on %s\n", content.c_str());
        return false;
    }
    gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).Set(kContentLaps);
    gPlayerFile[pf::RaceDistanceInLaps].Set(true);
    if (!testing_support::SetUpComputerSession(kModeQuickRace, testing_support::kDefaultEntries) ||
        !testing_support::LoadSessionWithGround() || !testing_support::FixedFrameClock::Drive()) {
        std::printf("no session of the default field\n");
        testing_support::LeaveProgram();
        return false;
    }
    // The first frame restarts the session: the cars are loaded and on the grid, where the
    // simulate button is.
    testing_support::FixedFrameClock::Frame();

    SessionSimulator simulator;
    bool done = false;
    const float length = Steward::GetPhaseEnd() - Steward::GetPhaseStart();
    const auto raceStart = Clock::now();
    for (bool goOn = true; goOn;) {
        const auto start = Clock::now();
        goOn = simulator.Step(&done, length);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (out.steps == 0)
            out.first = ms;
        if (!goOn)
            out.last = ms;
        if (ms > out.longest) {
            out.longest = ms;
            out.longestAt = out.steps + 1;
        }
        ++out.steps;
    }
    out.whole = std::chrono::duration<double, std::milli>(Clock::now() - raceStart).count();
    gGame.Post();
    testing_support::LeaveProgram();
    return true;
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("simulator");
    setenv("VORANTE_USER_DIR", folder.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", "null", 1);
    // The program is entered once per process, so each run is a child of its own that
    // hands its figures back through a pipe; the run with the shortest longest step
    // counts, as the best time does above, so that other work on the machine is not
    // counted against the step. They run before anything else here, so that no child
    // pays for copying pages its parent has written.
    ContentSteps content;
    bool ran = false;
    for (int run = 0; run < kRuns; ++run) {
        int channel[2];
        if (pipe(channel) != 0)
            break;
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            ContentSteps mine;
            const bool ok = RunContentRace(CONTENT_DIR, mine);
            const ssize_t written = ok ? write(channel[1], &mine, sizeof mine) : 0;
            _exit(written == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
        }
        close(channel[1]);
        ContentSteps theirs;
        const bool got = child > 0 && read(channel[0], &theirs, sizeof theirs) == static_cast<ssize_t>(sizeof theirs);
        close(channel[0]);
        if (child > 0)
            waitpid(child, nullptr, 0);
        if (got && (!ran || theirs.longest < content.longest))
            content = theirs;
        ran = ran || got;
    }

    RaceTimes best;
    best.whole = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        RaceTimes times = RunRace();
        if (times.whole < best.whole)
            best = std::move(times);
    }
    std::vector<double> steps = best.middle;
    std::sort(steps.begin(), steps.end());
    double sum = 0.0;
    for (double ms : steps)
        sum += ms;
    const double mean = steps.empty() ? 0.0 : sum / static_cast<double>(steps.size());
    const double median = steps.empty() ? 0.0 : steps[steps.size() / 2];
    const double slowest = steps.empty() ? 0.0 : steps.back();
    std::printf("simulated race: %d cars, %d laps, %zu steps (best of %d runs)\n", kCars, kLaps, steps.size() + 2,
                kRuns);
    std::printf("  one step:      mean %.3f ms, median %.3f ms, slowest %.3f ms\n", mean, median, slowest);
    std::printf("  first step:    %.3f ms (reference lap, every car placed)\n", best.first);
    std::printf("  last step:     %.3f ms (session finished, cars put back)\n", best.last);
    std::printf("  whole race:    %.3f ms\n", best.whole);

    if (ran) {
        std::printf("default content: %d cars, %d laps, %d steps (best of %d runs)\n", testing_support::kDefaultEntries,
                    kContentLaps, content.steps, kRuns);
        std::printf("  longest step:  %.3f ms (step %d of %d)\n", content.longest, content.longestAt, content.steps);
        std::printf("  first step:    %.3f ms, last step: %.3f ms, whole race: %.3f ms\n", content.first,
                    content.last, content.whole);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return ran ? 0 : 1;
}
