// Speed of the menu loop between sessions (Options::Setup): frames per second of a page
// with 300 gizmos (150 click buttons, 150 texts), over the graphics layer's null back end
// and over OpenGL without a display (EGL, Mesa's software rasteriser) at 1024 x 768; and
// the time of the first menu step of the program, which builds the screens, when no menu
// file exists.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Render/vidman.h"
#include "BenchSupport.h"
#include "Engine/cubeDirectX.h"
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

// Click buttons and texts in a grid of 20 columns over the 1024 x 768 menu area; the
// counter is one of the texts.
FrameCounter* BuildPage(AppOptions* screens)
{
    auto* layer = new Options_NormalLayer();
    layer->SetName("MAIN");
    layer->SetRect(0, 767, 0, 1023);
    screens->AddLayer(layer);
    auto* page = new Options_Page(screens);
    page->SetName("BENCH");
    page->SetRect(0, 767, 0, 1023);
    layer->AddPage(page);
    FrameCounter* counter = nullptr;
    char name[32];
    for (int i = 0; i < kGizmos; ++i) {
        const int top = (i / 20) * 50, left = (i % 20) * 51;
        Options_BaseGizmo* gizmo;
        if (i % 2 == 0) {
            auto* button = new Options_ClickButton(false);
            button->AddReleaseAction(new Options_GizmoAction(Options_GizmoAction::DO_PAGE, "BENCH"));
            gizmo = button;
        } else if (!counter) {
            gizmo = counter = new FrameCounter();
        } else {
            gizmo = new Options_Text(2, -1);
        }
        std::snprintf(name, sizeof name, "G%d", i);
        gizmo->SetName(name);
        gizmo->SetRect(top, top + 40, left, left + 48);
        gizmo->SetCaption1Text(i % 2 == 0 ? "Button" : "Some text|line two");
        screens->AddGizmoToPage(gizmo, page);
    }
    screens->InitAllGizmos();
    screens->GoToPage("BENCH", false);
    return counter;
}

// Starts the engine on the chosen back end at 1024 x 768; null and the reason when it
// cannot.
cubeEngine* StartEngine(const char** why)
{
    cubeEngine* engine = nullptr;
    if (cubeEngine::Create(&engine, cubeEngineInitRecord()) != 0) {
        *why = cubeErrorTrack::GetText();
        return nullptr;
    }
    cubeEngine::SetWindow(nullptr, nullptr, nullptr);
    cubeEngine::GetDirectX()->SetModeLimits(1024, 768, -1, -1);
    gfx::SetVirtualDisplay({{1024, 768, 60, gfx::kFormatX8R8G8B8}}, 1920, 1080);
    if (cubeEngine::SetVideoMode(0, 1024, 768, 8, kModeWindowed, 0, 0) != 0) {
        *why = cubeErrorTrack::GetText();
        cubeEngine::Destroy(engine);
        return nullptr;
    }
    return engine;
}

void ReportLoop(const char* name)
{
    const char* why = "";
    cubeEngine* engine = StartEngine(&why);
    if (!engine) {
        std::printf("menu loop on %s, %d gizmos: not measured (%s)\n", name, kGizmos, why);
        return;
    }
    gVidMan.SetScreenSize(1024, 768);
    HWInput::SetMouseArea(0, 0, 1023, 767);
    HWInput::OnMouseEvent(700, 700, -1, 0);
    Options::Reset();
    auto* screens = new AppOptions();
    FrameCounter* counter = BuildPage(screens);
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
        cubeEngine* engine = StartEngine(&why);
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
