// Speed of the menus' 3D pictures over OpenGL without a display (EGL, Mesa's software
// rasteriser): on the main menu, the time from entering the page to the chosen car being
// loaded, with the longest menu frame while the worker loads it (the menus must keep
// running meanwhile), and one menu frame with the car turning; then, in a process of its
// own, a monitor page's frame with the live race view of a twenty-car race in it.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "App/Source/Input/hwinput.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/gamepictures.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/vehicledisplay.h"
#include "App/Source/Render/vidman.h"
#include "BenchSupport.h"
#include "SessionBench.h"
#include "support/DefaultContentRace.h"
#include "support/MenuScreens.h"

using namespace tarn;

namespace {
double Milliseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

constexpr int kWarmUpFrames = 30;
constexpr int kMeasuredFrames = 120;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The live race view at 400 x 300 on a monitor page over the running race: the median
// time to draw and present it, against the median of the race's own frame (the world's
// step, the track over the whole screen, the HUD, present) between them.
int MeasureLiveView()
{
    const std::string user = bench::StartDefaultSession("showroom-live", "egl", CONTENT_DIR, 1024, 768);
    if (user.empty()) {
        std::printf("live race view: not measured (the session did not load; no EGL?)\n");
        return 1;
    }
    // The page is the bench's own; the game's menus stay the current ones.
    Options_Screens* gameMenus = Options_Screens::Get();
    std::unique_ptr<Options_Screens> screens(tarn::test::MakeMenuScreens({"MONITOR"}));
    Options_Screens::SetCurrent(gameMenus);
    screens->SetScreenSize(1024, 768, false, false);
    auto* live = new Options_ReplayDisplay();
    live->SetRect(330, 630, 312, 712);
    screens->AddGizmoToPage(live, screens->FindPage("MONITOR"));
    live->OnPageEnter();
    for (int i = 0; i < kWarmUpFrames; ++i)
        testing_support::FixedFrameClock::Frame();
    // The view draws only while the race runs, as it does behind a monitor page.
    gGame.SetState(kStateRunning);

    std::vector<double> raceFrames, liveFrames;
    for (int n = 0; n < kMeasuredFrames; ++n) {
        auto start = std::chrono::steady_clock::now();
        testing_support::FixedFrameClock::Frame();
        raceFrames.push_back(Milliseconds(start, std::chrono::steady_clock::now()));
        gGame.SetState(kStateRunning);
        start = std::chrono::steady_clock::now();
        gVidMan.BeginFrame();
        live->Draw();
        gVidMan.EndFrame();
        gVidMan.Present(false);
        liveFrames.push_back(Milliseconds(start, std::chrono::steady_clock::now()));
    }
    std::printf("monitor page's live race view (400 x 300 pixels, 20 cars): %.2f ms to draw and present; the race's "
                "own frame at 1024 x 768 (world step, track, HUD, present): %.2f ms\n",
                Median(liveFrames), Median(raceFrames));
    live->OnPageLeave();
    screens.reset();
    gGame.Post();
    testing_support::LeaveProgram();
    std::filesystem::remove_all(user);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--live-view") == 0)
        return MeasureLiveView();
    const std::string user = bench::ScratchFolder("showroom");
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("VORANTE_GRAPHICS", "egl", 1);
    setenv("VORANTE_AUDIO", "null", 1);
    if (!testing_support::EnterProgramOnContent(CONTENT_DIR)) {
        std::printf("the program did not start on %s (no EGL?)\n", CONTENT_DIR);
        return 1;
    }
    HWInput::Setup();

    const auto enter = std::chrono::steady_clock::now();
    AppOptions::RunMenu(0, false);
    Options_Screens* screens = Options_Screens::Get();
    if (!screens || !screens->GetCurrentPageName()) {
        std::printf("the menus did not start\n");
        return 1;
    }
    long frame = 1;
    double longest = 0.0;
    bool loaded = false;
    // At most a minute: a car that never loads is reported, not waited for.
    while (Milliseconds(enter, std::chrono::steady_clock::now()) < 60000.0) {
        const auto start = std::chrono::steady_clock::now();
        AppOptions::RunMenu(static_cast<int>(frame++), false);
        int32_t drawn = screens->Draw();
        bench::Keep(drawn);
        longest = std::max(longest, Milliseconds(start, std::chrono::steady_clock::now()));
        if (Options_3DSpinner::GetModelRoot()) {
            loaded = true;
            break;
        }
    }
    const double toLoaded = Milliseconds(enter, std::chrono::steady_clock::now());
    const long framesToLoad = frame;

    const double frameNs = bench::NanosecondsPer(200, [&](long n) {
        for (long i = 0; i < n; ++i) {
            AppOptions::RunMenu(static_cast<int>(frame++), false);
            int32_t drawn = screens->Draw();
            bench::Keep(drawn);
        }
    });
    if (loaded)
        std::printf("main menu: page entry to the loaded car: %.1f ms over %ld frames, longest frame meanwhile %.2f ms\n",
                    toLoaded, framesToLoad, longest);
    else
        std::printf("main menu: the car did not load within a minute\n");
    std::printf("one main menu frame with the car turning (input, update, draw): %.2f ms\n", frameNs / 1e6);
    std::fflush(stdout);
    testing_support::LeaveProgram();

    // The race on the monitor starts the program again: a process of its own.
    const pid_t child = fork();
    if (child == 0) {
        char* arguments[] = {argv[0], const_cast<char*>("--live-view"), nullptr};
        execv("/proc/self/exe", arguments);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("live race view: not measured\n");
    return 0;
}
