// The simulated rest of a session with a full field: 104 computer cars in a 30-lap race,
// stepped to its end as the race-grid screen's simulate button steps it. Prints the time
// of one step (the menus redraw between steps, so a step must stay well under a frame),
// of the first step, which places every car, of the last, which finishes the session,
// and of the whole race.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/simulator.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "BenchSupport.h"
#include "Framework/Random.h"
#include "support/SimulatedField.h"

using namespace tarn;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCars = 104;
constexpr int kLaps = 30;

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

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("simulator");
    setenv("VORANTE_USER_DIR", folder.c_str(), 1);
    constexpr int kRuns = 5;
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
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
