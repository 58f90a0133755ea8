// Speed of the showroom on the main menu, over OpenGL without a display (EGL, Mesa's
// software rasteriser): the time from entering the page to the chosen car being loaded,
// with the longest menu frame while the worker loads it (the menus must keep running
// meanwhile), and one menu frame with the car turning.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/vehicledisplay.h"
#include "BenchSupport.h"
#include "support/DefaultContentRace.h"

using namespace tarn;

namespace {
double Milliseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}
} // namespace

int main()
{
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

    const double frameNs = bench::NanosecondsPer(200, [&](long n) {
        for (long i = 0; i < n; ++i) {
            AppOptions::RunMenu(static_cast<int>(frame++), false);
            int32_t drawn = screens->Draw();
            bench::Keep(drawn);
        }
    });
    if (loaded)
        std::printf("main menu: page entry to the loaded car: %.1f ms over %ld frames, longest frame meanwhile %.2f ms\n",
                    toLoaded, frame, longest);
    else
        std::printf("main menu: the car did not load within a minute\n");
    std::printf("one main menu frame with the car turning (input, update, draw): %.2f ms\n", frameNs / 1e6);
    std::fflush(stdout);
    testing_support::LeaveProgram();
    return 0;
}
