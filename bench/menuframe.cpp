// Speed of the menus on the recording device over the null graphics back end: one menu
// frame (input step, update, draw) of a page with 300 click buttons and texts, a hit test
// over that page, and a surface lookup among 500 loaded surfaces. A menu frame has to stay
// well under a millisecond of processor time.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Render/vidman.h"
#include "BenchSupport.h"
#include "support/RecordingDevice.h"

namespace {

using namespace tarn;

constexpr int kButtons = 150;
constexpr int kTexts = 150;
constexpr int kSurfaces = 500;

} // namespace

int main()
{
    testing_support::RecordingDevice* device = testing_support::RecordingDevice::StartEngine();
    if (!device) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    gVidMan.SetScreenSize(1024, 768);
    gVidMan.SetFrameTimeStep(1.0 / 60.0);
    HWInput::SetMouseArea(0, 0, 1023, 767);
    HWInput::OnMouseEvent(700, 700, -1, 0); // over the last rows

    auto* screens = new AppOptions();
    bench::BuildMenuPage(screens, kButtons + kTexts);

    const double frameNs = bench::NanosecondsPer(2000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            screens->SetMenuResult(5);
            screens->ProcessFrameInput();
            screens->SetMenuResult(0);
            int32_t drawn = screens->Draw();
            bench::Keep(drawn);
            if (i % 64 == 0)
                device->ClearCalls();
        }
    });
    // What one frame asks of the device, for reading the figure above.
    device->ClearCalls();
    screens->SetMenuResult(5);
    screens->ProcessFrameInput();
    screens->SetMenuResult(0);
    screens->Draw();
    const size_t deviceCalls = device->Calls().size();

    const double hitNs = bench::NanosecondsPer(100000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            Options_BaseGizmo* hit = screens->HitTest(static_cast<int32_t>(i % 1024), static_cast<int32_t>((i * 7) % 768));
            bench::Keep(hit);
        }
    });

    char name[32];
    for (int i = 0; i < kSurfaces; ++i) {
        std::snprintf(name, sizeof name, "Surface%03d.tga", i);
        screens->CreateBlankSurface(name, 16, 16);
    }
    const double lookupNs = bench::NanosecondsPer(100000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            std::snprintf(name, sizeof name, "SURFACE%03d.TGA", static_cast<int>(i % kSurfaces));
            MenuSurface* found = screens->FindSurface(name);
            bench::Keep(found);
        }
    });

    std::printf("menu frame, %d click buttons and %d texts (input, update, draw): %.1f us\n", kButtons, kTexts,
                frameNs / 1000.0);
    std::printf("device calls recorded in one frame: %zu\n", deviceCalls);
    std::printf("hit test over the page: %.0f ns\n", hitNs);
    std::printf("surface lookup among %d surfaces: %.0f ns\n", kSurfaces, lookupNs);
    Options_Screens::Destroy();
    return 0;
}
