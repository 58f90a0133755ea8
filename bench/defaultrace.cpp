// The twenty-car race on the default content, headless, on one core: the program's own
// phases load the session (Game::LoadSession, which must stay well under a second), then
// Game::RunFrame runs the quick race of three laps at 60 frames per simulated second until
// every car has finished. Prints the load time and the simulated-to-wall-time ratio of the
// race, with the time per frame; "--results <file>" keeps the race's results file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "../tests/support/DefaultContentRace.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/World/racestatus.h"
#include "App/Source/World/slot.h"
#include "Platform/System/System.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;
using testing_support::FixedFrameClock;
using testing_support::kDefaultEntries;

// Far beyond any finish; a race that gets here has failed.
constexpr float kLongestRace = 900.0f;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int AllFinished()
{
    int finished = 0;
    for (int i = 0; i < kDefaultEntries; ++i)
        finished += gDynMan.GetSlot(i).GetRaceStatus().finishStatus == RaceStatus::kFinished ? 1 : 0;
    return finished;
}

} // namespace

int main(int argc, char** argv)
{
    plat::SetCurrentThreadAffinity(1);
    const std::string user = bench::ScratchFolder("defaultrace");
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", "null", 1);
    const std::string content = CONTENT_DIR;

    if (!testing_support::EnterProgramOnContent(content)) {
        std::printf("the program did not start on %s\n", content.c_str());
        return 1;
    }
    gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).Set(3);
    gPlayerFile[pf::RaceDistanceInLaps].Set(true);
    if (!testing_support::SetUpComputerSession(kModeQuickRace, kDefaultEntries)) {
        std::printf("no session of the default field\n");
        return 1;
    }
    const auto loadStart = Clock::now();
    const bool loaded = testing_support::LoadSessionWithGround();
    const double loadSeconds = Seconds(Clock::now() - loadStart);
    if (!loaded || !FixedFrameClock::Drive()) {
        std::printf("the session did not load\n");
        return 1;
    }
    std::printf("Game::LoadSession on the default content: %.1f ms\n", loadSeconds * 1000.0);

    // The first frame restarts the session; the drivers' speed plan is made as the tests
    // make it until the session steps make it.
    FixedFrameClock::Frame();
    gDynMan.GetSlot(0).GetVehicle().BuildSpeedProfile();

    long frames = 0;
    const auto raceStart = Clock::now();
    while (FixedFrameClock::SessionTime() < kLongestRace && AllFinished() < kDefaultEntries) {
        if (FixedFrameClock::Frame() != 0)
            break;
        ++frames;
    }
    const double wall = Seconds(Clock::now() - raceStart);
    const double simulated = static_cast<double>(frames) * static_cast<double>(FixedFrameClock::kFrameSeconds);
    std::printf("race of %d cars, 3 laps: %d finished, %.1f s simulated in %.2f s wall: %.1f x real time\n",
                kDefaultEntries, AllFinished(), simulated, wall, simulated / wall);
    std::printf("per frame: %.1f us (%ld frames)\n", wall / static_cast<double>(frames) * 1e6, frames);

    gGame.Post();
    testing_support::LeaveProgram();
    // "--results <file>" keeps the race's results, to compare two builds' races.
    if (argc == 3 && std::string(argv[1]) == "--results")
        std::filesystem::copy_file(std::filesystem::path(user) / "UserData/Log/Results/raceresults.txt", argv[2],
                                   std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove_all(user);
    return 0;
}
