// Figures of the race HUD page (position and lap boxes, rev counter, flag boxes):
//  - one DrawRaceHud in mode 1 on the recording device over the null back end at
//    1024 x 768, with plain pictures and fonts, and the screen-line calls it makes;
//  - on a session of the default content, per back end (null, and EGL with Mesa's
//    software rasteriser) in a process of its own: the median time of DrawRaceHud inside
//    a race frame, the layer's draw calls it makes, and the median whole frame (track,
//    HUD, present) with the page in mode 1 against the same frame with the page off
//    (mode 0), in ms and as a share of a 60 Hz frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "HudBench.h"
#include "SessionBench.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/racehudpage.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/render.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/RecordingDevice.h"
#include "support/TestFiles.h"

namespace {

using namespace tarn;
using testing_support::WriteWholeFile;
namespace gfx = plat::gfx;

constexpr long kDraws = 2000;
constexpr int kWarmUpFrames = 30;
constexpr int kMeasuredFrames = 120;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;
constexpr float kRpmPerRadPerSecond = 9.549296585513721f;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

int MeasureOnRecordingDevice()
{
    const std::filesystem::path root = bench::StartHudProgram("racehud");
    const std::filesystem::path content = root / "content";
    for (const char* font : {"NorvaSans_Semibold_30px.tga", "NorvaSans_Semibold_30px.TGA", "NorvaSans_Semibold_18px.tga",
                             "KeelGrotsk_Md_KX_17px.tga", "KeelGrotsk_Md_KX_29px.TGA", "HUDIcons.TGA",
                             "HUD_FlagFont.tga", "HUD_StartlightFont.tga"})
        WriteWholeFile(content / "UIData/Fonts" / font, bench::HudFontSheet());
    for (const char* picture : {"RevCounter_Background.tga", "RevCounter_GearLight.tga", "RevCounter_Needle.tga",
                                "HUD_OverallPlace_Background.tga", "HUD_RacePosition_Background.tga",
                                "HUD_LapNumber_Background.tga", "MiniHUD_Background.tga", "MiniHUD_RevBar_White.tga",
                                "MiniHUD_GearLight.tga"})
        WriteWholeFile(content / "UIData/Hud" / picture, bench::WhitePicture());
    testing_support::RecordingDisplayDevice* device = bench::StartHudScreen();
    if (!device)
        return 1;
    TvOverlayMan::SetScale(1.0f, 1.0f);
    for (int id = 0; id < 3; ++id) {
        Slot& slot = gDynMan.GetSlot(id);
        slot.GetVehicle().SetController(kControllerComputer, false);
        slot.GetVehicle().SetMaxEngineSpeed(7400.0f / kRpmPerRadPerSecond);
        slot.GetRaceStatus().position = id + 1;
    }
    gDynMan.SetActiveCount(3);
    gDynMan.SetViewedVehicle(1);
    gPlayerFile[pf::HUD].Set(static_cast<TvOverlayHUD>(1));
    {
        TvOverlayPageMotecHUD page;
        device->ClearCalls();
        page.DrawRaceHud();
        const int lineCalls = device->CountOf("DrawScreenLines");
        const double ns = bench::NanosecondsPer(kDraws, [&](long n) {
            for (long i = 0; i < n; ++i) {
                device->ClearCalls();
                device->userVertices.clear();
                page.DrawRaceHud();
            }
        });
        std::printf("recording device: %.1f us per DrawRaceHud in mode 1 (%.2f %% of a 60 Hz frame), %d screen-line "
                    "calls\n",
                    ns / 1000.0, 100.0 * ns / 1e6 / kFrameBudgetMs, lineCalls);
    }
    TvOverlayMan::Release();
    bench::EndHudProgram(root);
    return 0;
}

// One back end's figures on the default content, in a process of its own.
int MeasureOnDefaultContent(const char* graphics)
{
    const std::string user = bench::StartDefaultSession("racehud-session", graphics, CONTENT_DIR, 1024, 768);
    if (user.empty()) {
        std::printf("%s: not measured (the session did not load)\n", graphics);
        return 1;
    }
    for (int i = 0; i < kWarmUpFrames; ++i)
        testing_support::FixedFrameClock::Frame();
    auto* page = static_cast<TvOverlayPageMotecHUD*>(TvOverlayMan::GetRaceHudPage());
    if (!page) {
        std::printf("%s: not measured (no race HUD page)\n", graphics);
        return 1;
    }
    gfx::Device* layer = cubeEngine::GetDirectX() ? cubeEngine::GetDirectX()->GetAPIDevice() : nullptr;

    // The page alone, inside frames that draw the track first.
    gPlayerFile[pf::HUD].Set(static_cast<TvOverlayHUD>(1));
    std::vector<double> draw;
    size_t layerCalls = 0;
    for (int n = 0; n < kMeasuredFrames; ++n) {
        gVidMan.BeginFrame();
        Render::Frame();
        if (layer && n == 0) {
            layer->RecordCalls(true);
            layer->ClearRecordedCalls();
        }
        const auto start = std::chrono::steady_clock::now();
        page->DrawRaceHud();
        draw.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (layer && n == 0) {
            layerCalls = layer->GetRecordedCalls().size();
            // Which calls they are.
            std::map<std::string, int> names;
            for (const gfx::LayerCall& call : layer->GetRecordedCalls())
                ++names[call.name];
            for (const auto& [name, count] : names)
                std::printf("%s:   %s x %d\n", graphics, name.c_str(), count);
            layer->RecordCalls(false);
        }
        gVidMan.EndFrame();
        gVidMan.Present(false);
    }
    std::printf("%s: %.3f ms per DrawRaceHud in mode 1 (%.1f %% of a 60 Hz frame), %zu layer calls\n", graphics,
                Median(draw), 100.0 * Median(draw) / kFrameBudgetMs, layerCalls);

    // Whole frames, the page on and off: the difference is what the page costs once the
    // rasteriser has drawn it too.
    double frameMs[2] = {0.0, 0.0};
    for (int on = 0; on < 2; ++on) {
        gPlayerFile[pf::HUD].Set(static_cast<TvOverlayHUD>(on));
        std::vector<double> frames;
        for (int n = 0; n < kMeasuredFrames; ++n) {
            const auto start = std::chrono::steady_clock::now();
            gVidMan.BeginFrame();
            Render::Frame();
            page->DrawRaceHud();
            gVidMan.EndFrame();
            gVidMan.Present(false);
            frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        frameMs[on] = Median(frames);
    }
    std::printf("%s: frame %.3f ms with the page, %.3f ms without: the page costs %.3f ms (%.1f %% of a 60 Hz frame)\n",
                graphics, frameMs[1], frameMs[0], frameMs[1] - frameMs[0],
                100.0 * (frameMs[1] - frameMs[0]) / kFrameBudgetMs);
    gGame.Post();
    testing_support::LeaveProgram();
    std::filesystem::remove_all(user);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--session")
        return MeasureOnDefaultContent(argv[2]);
    if (MeasureOnRecordingDevice() != 0)
        return 1;
    return bench::RunPerBackEnd("bench_racehud", "--session", "the session did not run") ? 0 : 1;
}
