// Speed of the menu loop between sessions (Options::Setup): frames per second of a page
// with 300 gizmos (150 click buttons, 150 texts), over the graphics layer's null back end
// and over OpenGL without a display (EGL, Mesa's software rasteriser) at 1024 x 768; and
// the time of the first menu step of the program, which builds the screens, when no menu
// file exists. The loop runs without the menus' frame limit (bench_menuidle measures the
// menus at their limit).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Render/vidman.h"
#include "BenchSupport.h"
#include "Engine/cubeEngine.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

constexpr int kGizmos = 300;
constexpr double kSecondsPerFigure = 1.0;

// Counts the loop's frames and leaves the loop after about a second.
class FrameCounter : public Options_Text {
public:
    FrameCounter() : Options_Text(2, -1) {}
    void Update() override
    {
        Options_Text::Update();
        if (frames++ == 0)
            start = std::chrono::steady_clock::now();
        else if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(kSecondsPerFigure))
            Options::LeaveMenuLoop();
    }
    long frames = 0;
    std::chrono::steady_clock::time_point start;
};

void ReportLoop(const char* name)
{
    const char* why = "";
    cubeEngine* engine = bench::StartEngine(1024, 768, nullptr, &why);
    if (!engine) {
        std::printf("menu loop on %s, %d gizmos: not measured (%s)\n", name, kGizmos, why);
        return;
    }
    gVidMan.SetScreenSize(1024, 768);
    HWInput::SetMouseArea(0, 0, 1023, 767);
    HWInput::OnMouseEvent(700, 700, -1, 0);
    Options::Reset();
    // The loop's own speed: the menus' frame limit would hold it at the limit.
    gConfig.menuMaxFps = 0;
    auto* screens = new AppOptions();
    // The counter is the first of the texts.
    FrameCounter* counter = nullptr;
    bench::BuildMenuPage(screens, kGizmos, [&counter]() -> Options_Text* {
        return counter ? nullptr : (counter = new FrameCounter());
    });
    Options::Setup();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - counter->start).count();
    std::printf("menu loop on %s, %d gizmos: %.0f frames per second%s%s\n", name, kGizmos,
                double(counter->frames - 1) / seconds, gfx::GetRendererName().empty() ? "" : " on ",
                gfx::GetRendererName().c_str());
    Options::Reset();
    cubeEngine::Destroy(engine);
}

} // namespace

int main()
{
    const std::string user = bench::ScratchFolder("menuloop");
    setenv("VORANTE_USER_DIR", user.c_str(), 1);

    gfx::ForceBackend(gfx::Backend::Null);
    {
        // No screens exist yet, and no menu file: the step builds empty menus.
        const char* why = "";
        cubeEngine* engine = bench::StartEngine(1024, 768, nullptr, &why);
        const auto start = std::chrono::steady_clock::now();
        const int result = AppOptions::RunMenu(0, false);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("first menu step without menu files: %.2f ms (result %d)\n", ms, result);
        Options::Reset();
        if (engine)
            cubeEngine::Destroy(engine);
    }
    ReportLoop("null");
    gfx::ResetGraphicsLayer();

    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    gfx::ForceBackend(gfx::Backend::Egl);
    ReportLoop("egl");
    gfx::ResetGraphicsLayer();
    return 0;
}
