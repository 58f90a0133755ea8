// Speed of the default menus on the null graphics back end: the menus' start-up as the
// first menu step runs it (the menu files read, the factory's gizmos made, the fonts and
// pictures loaded), and one menu frame on the main menu (input step, update, draw).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Render/vidman.h"
#include "BenchSupport.h"
#include "support/DefaultContentRace.h"

using namespace tarn;

int main()
{
    const std::string user = bench::ScratchFolder("defaultmenus");
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", "null", 1);
    setenv("VORANTE_AUDIO", "null", 1);
    if (!testing_support::EnterProgramOnContent(CONTENT_DIR)) {
        std::printf("the program did not start on %s\n", CONTENT_DIR);
        return 1;
    }
    HWInput::Setup();

    // The start-up runs once per program: each run is timed on its own, after the menus of
    // the run before were taken down again.
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        AppOptions::RunMenu(0, false);
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(stop - start).count());
        if (run < 4) {
            Options_Screens* screens = Options_Screens::Get();
            screens->DestroyAll();
            delete screens;
        }
    }
    Options_Screens* screens = Options_Screens::Get();
    if (!screens || !screens->GetCurrentPageName()) {
        std::printf("the menus did not start\n");
        return 1;
    }

    long frame = 1;
    const double frameNs = bench::NanosecondsPer(2000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            AppOptions::RunMenu(static_cast<int>(frame++), false);
            int32_t drawn = screens->Draw();
            bench::Keep(drawn);
        }
    });
    std::printf("menus' start-up with the default menus (read, made, fonts and pictures): %.2f ms\n", best);
    std::printf("one menu frame on the main menu (input, update, draw): %.1f us\n", frameNs / 1000.0);
    std::fflush(stdout);
    testing_support::LeaveProgram();
    return 0;
}
