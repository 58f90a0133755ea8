// Figures of the display device's immediate drawing, on the graphics layer's null back end
// and on OpenGL without a display (EGL, Mesa's software rasteriser), at 1024 x 768:
//  - nanoseconds per cubePolygon::Draw of a textured quad (its upload and its draw), with
//    the layer calls each quad makes once the state is set;
//  - nanoseconds per character of cubeFont::DrawText for a line of 40 characters;
//  - screen lines per millisecond, in calls of 100 lines;
//  - microseconds of an occlusion query's round trip (begin, one quad, end, the count
//    asked for with flush until it comes);
//  - the 2D part of a race frame on the default content (the HUD's step and the message
//    centre with one message), in ms and as a share of a 16.7 ms frame, each back end in a
//    process of its own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Render/render.h"
#include "BenchSupport.h"
#include "SessionBench.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeQuery.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/FontSheet.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr long kQuads = 20000;
constexpr long kTexts = 2000;
constexpr long kLineCalls = 200;
constexpr int kLinesPerCall = 100;
constexpr int kQueries = 50;
const char kLine[] = "THE QUICK BROWN FOX JUMPS OVER THE DOG 1";
constexpr int kHudWarmUpFrames = 30;
constexpr int kHudMeasuredFrames = 120;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;

void Measure(gfx::Backend backend, const char* name, const std::string& folder)
{
    gfx::ForceBackend(backend);
    const char* why = "";
    cubeEngine* engine = bench::StartEngine(kWidth, kHeight, nullptr, &why);
    if (!engine) {
        std::printf("%s: not measured (%s)\n", name, why);
        gfx::ResetGraphicsLayer();
        return;
    }
    cubeDirectX* device = cubeEngine::GetDirectX();
    gfx::Device* layer = device->GetAPIDevice();
    cubeEngine::AddSearchPath(folder.c_str(), 0);
    device->BeginFrame();

    // A textured quad, drawn again and again.
    cubeTexture* texture = nullptr;
    cubeEngine::CreateTexture(&texture, "BENCHQUAD", 64, 64, 8, 1, kSurfaceSystemTexture, 0);
    cubePolygon* quad = nullptr;
    cubeEngine::CreatePolygon(&quad, kPolygonScreen, texture, 0x20, 0);
    const float corners[4][2] = {{100, 100}, {100, 164}, {164, 164}, {164, 100}};
    for (int i = 0; i < 4; ++i)
        quad->SetScreenVertex(i, corners[i][0], corners[i][1], 0.0f, float(i / 2), float(i % 3 != 0), 0xFFFFFFFF);
    quad->Draw(nullptr, nullptr);
    layer->RecordCalls(true);
    layer->ClearRecordedCalls();
    quad->Draw(nullptr, nullptr);
    const size_t callsPerQuad = layer->GetRecordedCalls().size();
    layer->RecordCalls(false);
    const double quadNs = bench::NanosecondsPer(kQuads, [&](long n) {
        for (long i = 0; i < n; ++i)
            quad->Draw(nullptr, nullptr);
    });
    std::printf("%s: %.0f ns per textured quad (upload and draw), %zu layer calls per quad\n", name, quadNs,
                callsPerQuad);

    // A line of text in texture mode.
    cubeFont* font = nullptr;
    if (cubeEngine::CreateFont("Bench_10px.tga", kFontTextureMode, &font) == 0 && font) {
        // A new font's colour has no alpha, and text without alpha is not drawn at all.
        font->SetColor(0xFFFFFFFF);
        const double textNs = bench::NanosecondsPer(kTexts, [&](long n) {
            for (long i = 0; i < n; ++i)
                font->DrawText(kLine, 10.0f, 300.0f, cubeEngine::GetScreenSurface(0));
        });
        std::printf("%s: %.1f ns per character of a %zu-character line\n", name, textNs / double(sizeof kLine - 1),
                    sizeof kLine - 1);
    } else {
        std::printf("%s: text not measured (%s)\n", name, cubeErrorTrack::GetText());
    }

    // Screen lines.
    std::vector<cubeScreenLine> lines;
    for (int i = 0; i < kLinesPerCall; ++i)
        lines.push_back({10.0f, float(400 + i), 0.0f, 900.0f, float(400 + i), 0.0f, {0, 0}});
    const double lineCallNs = bench::NanosecondsPer(kLineCalls, [&](long n) {
        for (long i = 0; i < n; ++i)
            device->DrawScreenLines(lines.data(), kLinesPerCall, 0xFF00FF00);
    });
    std::printf("%s: %.0f screen lines per ms\n", name, kLinesPerCall * 1e6 / lineCallNs);

    // An occlusion query's round trip.
    cubeQuery* query = nullptr;
    if (device->CreateQuery("Bench", gfx::kQueryOcclusion, &query) == 0) {
        const auto start = std::chrono::steady_clock::now();
        int answered = 0;
        for (int q = 0; q < kQueries; ++q) {
            query->Begin();
            quad->Draw(nullptr, nullptr);
            query->End();
            uint32_t count = 0;
            for (int ask = 0; ask < 100000; ++ask) {
                if (query->GetData(&count, 4, true) == 0) {
                    ++answered;
                    break;
                }
                std::this_thread::yield();
            }
        }
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: %.1f us per occlusion query round trip (%d of %d answered)\n", name, us / kQueries, answered,
                    kQueries);
    }
    device->EndFrame(false);
    cubeEngine::Destroy(engine);
    gfx::ResetGraphicsLayer();
}

// The 2D part of a race frame: the program started on the back end without menus, its
// session on the default content loaded and run onto the grid, then the HUD's step and
// the message centre timed inside frames that draw the track as the race frame does.
int MeasureHudFrame(const char* graphics)
{
    const std::string user = bench::StartDefaultSession("immediate-hud", graphics, CONTENT_DIR, kWidth, kHeight);
    if (user.empty()) {
        std::printf("%s: HUD frame not measured (the session did not load)\n", graphics);
        return 1;
    }
    for (int i = 0; i < kHudWarmUpFrames; ++i)
        testing_support::FixedFrameClock::Frame();
    TvOverlayMan::ShowPitBoard(true);
    std::vector<double> hud;
    for (int n = 0; n < kHudMeasuredFrames; ++n) {
        gVidMan.BeginFrame();
        Render::Frame();
        const auto start = std::chrono::steady_clock::now();
        OnScreen::Update();
        MessageCenter::PostUnique("Prepare for Race Start...", 0, MessageCenterTextBox::kDefaultTypeColour, 5.0f);
        MessageCenter::Update();
        hud.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        gVidMan.EndFrame();
        gVidMan.Present(false);
    }
    std::sort(hud.begin(), hud.end());
    const double median = hud[hud.size() / 2];
    std::printf("%s: %.3f ms for the 2D part of a HUD frame (HUD and message centre), %.1f %% of a %.1f ms frame\n",
                graphics, median, 100.0 * median / kFrameBudgetMs, kFrameBudgetMs);
    gGame.Post();
    testing_support::LeaveProgram();
    std::filesystem::remove_all(user);
    return 0;
}

// Each back end's HUD frame in a child process running this program for it alone, so
// that no state of one start reaches the next.
void MeasureHudFrames()
{
    bench::RunPerBackEnd("bench_immediate", "--hud", "the HUD frame did not run");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--hud")
        return MeasureHudFrame(argv[2]);
    const std::string folder = bench::ScratchFolder("immediate");
    std::ofstream(folder + "/Bench_10px.tga", std::ios::binary) << testing_support::FontSheetTga();
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    Measure(gfx::Backend::Null, "null", folder);
    Measure(gfx::Backend::Egl, "egl", folder);
    std::filesystem::remove_all(folder);
    MeasureHudFrames();
    return 0;
}
