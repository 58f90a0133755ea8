// The processor the main menu takes while the player does nothing: the program started on
// the default content as it starts, its menu loop left on the main menu for ten seconds,
// and the process's processor time (every thread: the game's, the software rasteriser's,
// the sound's) over that time, as a share of one processor. Once at the menus' frame
// limit (MENUMAXFPS, 60 unless Config.ini says otherwise), once without a limit. Each
// graphics back end runs in a process of its own: the null device, which tests use, is
// never paced; EGL draws with Mesa's software rasteriser, as a display-less machine does.
//
//   bench_menuidle            both back ends
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Render/vidman.h"
#include "Main/startup.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "SessionBench.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

constexpr double kIdleSeconds = 10.0;
// The first frames of the main menu fade it in; the measuring starts after them.
constexpr double kSettleSeconds = 2.0;
constexpr const char* kChildFlag = "--back-end";

double ProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// An invisible text on the main menu that measures the loop it is drawn in: after the
// settling time one stretch at the configured limit, then one without, and then it
// leaves the loop.
class IdleMeter : public Options_Text {
public:
    IdleMeter() : Options_Text(2, -1) {}
    void Update() override
    {
        Options_Text::Update();
        const Clock::time_point now = Clock::now();
        ++frames_;
        if (stretch_ < 0) {
            if (frames_ == 1)
                started_ = now;
            else if (Seconds(now - started_) >= kSettleSeconds)
                Begin(now, 0);
            return;
        }
        if (Seconds(now - started_) < kIdleSeconds)
            return;
        const double wall = Seconds(now - started_);
        results_[stretch_] = {100.0 * (ProcessorSeconds() - processor_) / wall, double(frames_ - 1) / wall};
        if (stretch_ == 0) {
            gConfig.menuMaxFps = 0;
            Begin(now, 1);
        } else {
            Options::LeaveMenuLoop();
        }
    }
    struct Figure {
        double processorPercent = -1.0;
        double framesPerSecond = 0.0;
    };
    const Figure& Result(int stretch) const { return results_[stretch]; }

private:
    static double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
    void Begin(Clock::time_point now, int stretch)
    {
        stretch_ = stretch;
        started_ = now;
        frames_ = 1;
        processor_ = ProcessorSeconds();
    }

    int stretch_ = -1;
    long frames_ = 0;
    Clock::time_point started_;
    double processor_ = 0.0;
    Figure results_[2];
};

int MeasureOn(const char* graphics)
{
    const std::string user = bench::ScratchFolder("menuidle");
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", graphics, 1);
    setenv("VORANTE_AUDIO", "null", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("VORANTE_CONTENT_DIR", CONTENT_DIR, 1);
    if (StartProgram("") != 0 || gGame.Enter() != 0) {
        std::fprintf(stderr, "the program did not start on %s\n", CONTENT_DIR);
        return 1;
    }
    // The menus built (and the intro played) by their first step, as the program's first
    // menu frame builds them; the meter joins the main menu.
    AppOptions::RunMenu(0, false);
    Options_Screens* screens = Options_Screens::Get();
    Options_Page* mainMenu = screens ? screens->FindPage("MAIN MENU") : nullptr;
    if (!mainMenu) {
        std::fprintf(stderr, "no main menu in the default menus\n");
        return 1;
    }
    auto* meter = new IdleMeter();
    meter->SetName("IDLE METER");
    meter->SetRect(0, 1, 0, 1);
    screens->AddGizmoToPage(meter, mainMenu);
    meter->Init();
    const int limit = gConfig.menuMaxFps;
    gGame.Setup();
    const char* renderer = plat::gfx::GetRendererName().c_str();
    for (int stretch = 0; stretch < 2; ++stretch) {
        const IdleMeter::Figure& figure = meter->Result(stretch);
        const std::string setting = stretch == 0 && limit > 0 ? "MENUMAXFPS=" + std::to_string(limit) : "no limit";
        if (figure.processorPercent < 0.0) {
            std::printf("idle main menu on %s (%s): not measured\n", graphics, setting.c_str());
            continue;
        }
        std::printf("idle main menu on %s%s%s, %d x %d, %s: %.1f %% of a processor over %.0f s, %.0f frames a second\n",
                    graphics, *renderer ? " on " : "", renderer, gVidMan.GetScreenWidth(), gVidMan.GetScreenHeight(),
                    setting.c_str(), figure.processorPercent, kIdleSeconds, figure.framesPerSecond);
    }
    gGame.Exit();
    EndProgram(0);
    std::filesystem::remove_all(user);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0)
        return MeasureOn(argv[2]);
    return bench::RunPerBackEnd(argv[0], kChildFlag, "not measured (the program did not start)") ? 0 : 1;
}
