// The way from the menus into a quick race, headless on the null graphics device, on the
// default content: the program started as it starts, its menus built, then
//   - one menu frame on the quick-race page with its settings (the menu step and its
//     drawing, the best mean of several runs of frames), and
//   - the load through the menus: from the frame in which the scripted player releases
//     "RACE" to the end of the session's first race frame (Game::LoadSession in between;
//     loading a track should take well under a second).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/inputscript.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeSurface.h"
#include "Main/startup.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

constexpr int kMenuFrames = 200;
constexpr int kMenuRuns = 5;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One menu frame as the menu loop runs it.
void MenuFrame(Options_Screens* screens, int frame)
{
    AppOptions::RunMenu(frame, false);
    gVidMan.BeginFrame();
    if (cubeSurface* screen = cubeSurface::GetScreen())
        screen->FillRectRelative(0.0f, 0.0f, 1.0f, 1.0f, 0);
    screens->Draw();
    gVidMan.EndFrame();
    gVidMan.Present(true);
    gVidMan.UpdateFrameTime();
}

} // namespace

int main()
{
    const std::string user = bench::ScratchFolder("mainroad");
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", "null", 1);
    setenv("VORANTE_AUDIO", "null", 1);
    setenv("VORANTE_CONTENT_DIR", CONTENT_DIR, 1);
    const std::string script = user + "/race.script";
    std::ofstream(script) << "page QUICK RACE\nclick RACE\n";
    setenv("VORANTE_INPUT_SCRIPT", script.c_str(), 1);
    if (StartProgram("") != 0 || gGame.Enter() != 0 || !InputScript::Start()) {
        std::fprintf(stderr, "the program did not start on %s\n", CONTENT_DIR);
        return 1;
    }

    // The menus built and the quick-race page shown, as its button leads there.
    AppOptions::RunMenu(0, false);
    Options_Screens* screens = Options_Screens::Get();
    if (!screens || screens->GoToPage("QUICK RACE", false) != 1) {
        std::fprintf(stderr, "no quick-race page in the default menus\n");
        return 1;
    }
    double best = 1e30;
    int frame = 1;
    for (int run = 0; run < kMenuRuns; ++run) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kMenuFrames; ++i)
            MenuFrame(screens, frame++);
        best = std::min(best, Milliseconds(Clock::now() - start) / kMenuFrames);
    }
    std::printf("quick-race page menu frame: %.3f ms\n", best);

    // The scripted player releases "RACE" in the last frame of the menu loop.
    if (gGame.Setup() != 0) {
        std::fprintf(stderr, "the menus did not start a session\n");
        return 1;
    }
    const Clock::time_point released = Clock::now();
    const int loaded = gGame.LoadSession();
    const Clock::time_point afterLoad = Clock::now();
    if (loaded == 0)
        gGame.RunFrame();
    const Clock::time_point firstFrame = Clock::now();
    std::printf("release of RACE to the first race frame: %.1f ms (session load %.1f ms)\n",
                Milliseconds(firstFrame - released), Milliseconds(afterLoad - released));
    gGame.Post();
    gGame.Exit();
    EndProgram(0);
    return loaded == 0 ? 0 : 1;
}
