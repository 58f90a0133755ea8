// The dedicated server's loop, headless, as the program runs it with "+dedicated +nogui
// +autostart": a practice session of the default content with twenty computer cars and
// no client, for 20 s of wall time once the session runs. The loop is the server's own
// (a pass, then a 1 ms sleep); this program only times its passes.
//
// It prints the frames per second reached (the loop aims at 60), the work time of the
// passes that ran a frame (mean, 99th percentile, worst), the share of the wall time the
// loop spent asleep, and the process's processor seconds per wall second.
//
// Without a client the server pauses the game (no human, no running clock), so the
// figures are those of a server waiting with its field loaded: what an idle server costs
// its machine.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "App/Source/Frame/game.h"
#include "App/Source/World/dynman.h"
#include "Main/startup.h"
#include "Net/DedicatedServer.h"
#include "Net/netcomm.h"
#include "support/LoopbackSockets.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

constexpr double kMeasuredSeconds = 20.0;
// The longest the event may take to load before the program gives up.
constexpr double kLongestLoad = 120.0;
constexpr float kFrameSeconds = 1.0f / 60.0f;
// The loop runs the frames that the load held up (at most half a second of them) back to
// back; the measurement starts after them.
constexpr double kSettleSeconds = 1.0;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ProcessorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
    return values[index];
}

} // namespace

int main()
{
    const std::string user = bench::ScratchFolder("dedicatedserver");
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_CONTENT_DIR", CONTENT_DIR, 1);
    const int base = testing_support::FindFreePortRange(30);
    if (base < 0) {
        std::fprintf(stderr, "no free port range\n");
        return 1;
    }
    // The server's settings lie in the user folder's data folder.
    std::filesystem::create_directories(user + "/UserData");
    std::ofstream(user + "/UserData/DedicatedServer.ini")
        << "[SETTINGS]\nRaceName=\"Bench Server\"\nLobbyBroadcast=0\nPortRangeBegin=" << base
        << "\nPortRangeEnd=" << base + 10
        << "\nConnectionType=4\nUploadSpeed=10000\nMaxPlayers=20\nMaxAiPlayers=20\nSessionPractice1=1\nSessionPractice1Mins=60\n"
           "SessionPractice2=0\nSessionQualify1=0\nSessionQualify2=0\nSessionWarmup=0\nSessionRace=0\n"
           "SessionSecondRace=0\n";
    if (StartProgram("+dedicated +nogui +autostart") != 0 || gGame.Enter() != 0) {
        std::fprintf(stderr, "the server did not start on %s\n", CONTENT_DIR);
        return 1;
    }

    DedicatedServer& server = DedicatedServer::Instance();
    server.SetServerMode(true);
    if (!server.Init()) {
        std::fprintf(stderr, "the server loop did not start\n");
        return 1;
    }

    // The server's own loop, with its passes timed; the measurement starts once the
    // event is loaded and its session runs.
    std::vector<double> frameWork;
    frameWork.reserve(static_cast<size_t>(kMeasuredSeconds * 70.0));
    double slept = 0.0;
    double processorAtStart = 0.0;
    bool measuring = false;
    bool ended = false;
    Clock::time_point measureStart{};
    const Clock::time_point launched = Clock::now();
    Clock::time_point last = launched;
    Clock::time_point running = launched;
    bool runningSeen = false;
    float carry = 0.0f;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (server.GetState() != DedicatedServer::kStateRunning)
            runningSeen = false;
        else if (!runningSeen) {
            runningSeen = true;
            running = now;
        }
        if (!measuring && runningSeen && Seconds(now - running) >= kSettleSeconds) {
            measuring = true;
            measureStart = now;
            processorAtStart = ProcessorSeconds();
            std::printf("event loaded after %.2f s\n", Seconds(running - launched));
        }
        if (measuring && Seconds(now - measureStart) >= kMeasuredSeconds)
            break;
        if (!measuring && Seconds(now - launched) > kLongestLoad) {
            std::fprintf(stderr, "the event did not load within %.0f s\n", kLongestLoad);
            return 1;
        }
        const float lap = std::chrono::duration<float>(now - last).count();
        last = now;
        const bool frame = carry + lap >= kFrameSeconds;
        if (!server.Pass(lap, carry)) {
            ended = true;
            break;
        }
        const Clock::time_point worked = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (measuring) {
            if (frame)
                frameWork.push_back(Seconds(worked - now) * 1000.0);
            slept += Seconds(Clock::now() - worked);
        }
    }
    if (ended) {
        std::fprintf(stderr, "the server stopped on its own (exit status %d)\n", server.GetExitStatus());
        return 1;
    }
    const double wall = Seconds(Clock::now() - measureStart);
    const double processor = ProcessorSeconds() - processorAtStart;

    double sum = 0.0;
    for (const double ms : frameWork)
        sum += ms;
    const double mean = frameWork.empty() ? 0.0 : sum / static_cast<double>(frameWork.size());
    std::printf("measured: %.1f s of a practice session, %d cars, %d player records, no client\n", wall,
                gDynMan.GetActiveCount(), NetComm::GetPlayerCount());
    std::printf("frames per second: %.1f (%zu frames)\n", static_cast<double>(frameWork.size()) / wall,
                frameWork.size());
    std::printf("work per frame: mean %.3f ms, 99th percentile %.3f ms, worst %.3f ms\n", mean,
                Percentile(frameWork, 0.99), frameWork.empty() ? 0.0 : *std::max_element(frameWork.begin(), frameWork.end()));
    std::printf("share of time asleep: %.1f %%\n", 100.0 * slept / wall);
    std::printf("processor time: %.3f s per second\n", processor / wall);

    // The server closes as on a signal, then the program ends as it would.
    DedicatedServer::RequestStop();
    for (int pass = 0; pass < 600 && server.Pass(kFrameSeconds, carry); ++pass) {
    }
    server.SetServerMode(false);
    gGame.Exit();
    EndProgram(0);
    return 0;
}
