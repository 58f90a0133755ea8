// How long the video manager's start takes on OpenGL without a display (EGL, Mesa's
// software rasteriser): the engine, the adapter and mode choice (the first start sets the
// video keys up, the later ones find them), the window and the device, the black screen
// and its present. Each start is followed by the end, which is not timed.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Render/vidman.h"
#include "BenchSupport.h"
#include "Engine/cubeEngine.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Window/Window.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

constexpr int kStarts = 10;

double TimedEnter(int* result)
{
    const auto start = std::chrono::steady_clock::now();
    *result = gVidMan.Enter();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("vidman");
    setenv("VORANTE_USER_DIR", folder.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    gfx::ForceBackend(gfx::Backend::Egl);

    int result = 0;
    const double first = TimedEnter(&result);
    if (result != 0) {
        std::printf("VidMan::Enter on egl: not measured (the start failed)\n");
        gVidMan.Exit();
        std::filesystem::remove_all(folder);
        return 0;
    }
    std::printf("VidMan::Enter on egl, first start (video set-up): %.2f ms, %d x %d %s\n", first,
                gVidMan.GetScreenWidth(), gVidMan.GetScreenHeight(), gVidMan.IsWindowed() ? "windowed" : "full screen");
    gVidMan.Exit();
    gVidMan.Reset();

    double best = 1e30;
    double total = 0.0;
    for (int i = 0; i < kStarts; ++i) {
        const double ms = TimedEnter(&result);
        gVidMan.Exit();
        gVidMan.Reset();
        if (result != 0) {
            std::printf("VidMan::Enter on egl: start %d failed\n", i + 1);
            break;
        }
        best = std::min(best, ms);
        total += ms;
    }
    std::printf("VidMan::Enter on egl, configured start: best %.2f ms, mean %.2f ms over %d starts\n", best,
                total / kStarts, kStarts);
    std::filesystem::remove_all(folder);
    return 0;
}
