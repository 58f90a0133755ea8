#pragma once
// What the benchmark programs share: a way to keep results alive past the optimiser, the
// best time per iteration of several runs, the median of a run's figures, a scratch folder of the run's own, the engine
// started at a windowed mode, and a menu page of many gizmos.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <stdlib.h>

#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/appoptions.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace bench {

// Makes the value look used and changed to the optimiser.
template <class T>
inline void Keep(T& value)
{
    asm volatile("" : "+m"(value) : : "memory");
}

// Nanoseconds per iteration of body(iterations), the best of five runs.
template <class Body>
double NanosecondsPer(long iterations, Body body)
{
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        body(iterations);
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(stop - start).count() / static_cast<double>(iterations));
    }
    return best;
}

// A new folder under the system's temporary folder, named after the benchmark; the
// program ends when none can be made, since every figure would then be meaningless.
inline std::string ScratchFolder(const char* benchName)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("vorante-bench-" + std::string(benchName) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

// The middle value of a run's figures (0 for none).
inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Starts the engine on the chosen graphics back end in a window of the size (null: none);
// null and the reason when the engine or the mode cannot be had.
inline tarn::cubeEngine* StartEngine(int width, int height, void* window, const char** why)
{
    using namespace tarn;
    namespace gfx = plat::gfx;
    cubeEngine* engine = nullptr;
    if (cubeEngine::Create(&engine, cubeEngineInitRecord()) != 0) {
        *why = cubeErrorTrack::GetText();
        return nullptr;
    }
    cubeEngine::SetWindow(window, window, nullptr);
    cubeEngine::GetDirectX()->SetModeLimits(width, height, -1, -1);
    gfx::SetVirtualDisplay({{width, height, 60, gfx::kFormatX8R8G8B8}}, 1920, 1080);
    if (cubeEngine::SetVideoMode(0, width, height, 8, kModeWindowed, 0, 0) != 0) {
        *why = cubeErrorTrack::GetText();
        cubeEngine::Destroy(engine);
        return nullptr;
    }
    return engine;
}

// A page "BENCH" on a layer "MAIN" shown at once: click buttons and texts by turns in a
// grid of 20 columns over the 1024 x 768 menu area. makeText, when given, makes each text
// and may give null for a plain one.
inline void BuildMenuPage(tarn::AppOptions* screens, int gizmos,
                          const std::function<tarn::Options_Text*()>& makeText = nullptr)
{
    using namespace tarn;
    auto* layer = new Options_NormalLayer();
    layer->SetName("MAIN");
    layer->SetRect(0, 767, 0, 1023);
    screens->AddLayer(layer);
    auto* page = new Options_Page(screens);
    page->SetName("BENCH");
    page->SetRect(0, 767, 0, 1023);
    layer->AddPage(page);
    char name[32];
    for (int i = 0; i < gizmos; ++i) {
        const int top = (i / 20) * 50, left = (i % 20) * 51;
        Options_BaseGizmo* gizmo = nullptr;
        if (i % 2 == 0) {
            auto* button = new Options_ClickButton(false);
            button->AddReleaseAction(new Options_GizmoAction(Options_GizmoAction::DO_PAGE, "BENCH"));
            gizmo = button;
        } else {
            gizmo = makeText ? makeText() : nullptr;
            if (!gizmo)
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
}

} // namespace bench
