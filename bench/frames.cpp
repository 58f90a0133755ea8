// Frames per second of an empty frame (begin, clear, end with the fade switch, present)
// on the display device: over the graphics layer's null back end, and over OpenGL
// without a display (EGL, Mesa's software rasteriser) at 320 x 240 and 1280 x 720. With
// VORANTE_GRAPHICS=sdl on a desktop the same frames run in an SDL window for a person to
// see.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchSupport.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeView.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Window/Window.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

constexpr double kSecondsPerFigure = 1.0;

// Runs empty frames for about a second; frames per second, or -1 when the engine or the
// mode could not be had.
double FramesPerSecond(int width, int height, void* window, const char** why)
{
    *why = "";
    cubeEngine* engine = bench::StartEngine(width, height, window, why);
    if (!engine)
        return -1.0;
    cubeDirectX* device = cubeEngine::GetDirectX();
    cubeView* view = cubeEngine::GetScreenView();
    view->flags |= kViewClear;
    long frames = 0;
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0.0;
    while (seconds < kSecondsPerFigure) {
        // The colour moves, so that a person watching sees the frames change.
        view->SetClearColor(0x336699u + uint32_t(frames % 64));
        device->BeginFrame();
        device->Clear(view, 0);
        device->EndFrame(true);
        device->Present();
        if (window) {
            plat::Message message;
            while (plat::PeekMessage(nullptr) && plat::GetMessage(&message))
                plat::DispatchMessage(&message);
        }
        ++frames;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    cubeEngine::Destroy(engine);
    return double(frames) / seconds;
}

void Report(const char* name, int width, int height, void* window = nullptr)
{
    const char* why = "";
    const double fps = FramesPerSecond(width, height, window, &why);
    if (fps < 0.0)
        std::printf("%s %dx%d: not measured (%s)\n", name, width, height, why);
    else
        std::printf("%s %dx%d: %.0f frames per second%s%s\n", name, width, height, fps,
                    gfx::GetRendererName().empty() ? "" : " on ", gfx::GetRendererName().c_str());
}

} // namespace

intptr_t WindowProc(plat::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return plat::DefWindowProc(window, message, wparam, lparam);
}

int main()
{
    if (const char* chosen = std::getenv("VORANTE_GRAPHICS"); chosen && std::strcmp(chosen, "sdl") == 0) {
        // A person's desktop: the frames in a window of the game's own kind.
        plat::RegisterWindowClass("VoranteFrames", &WindowProc);
        plat::WindowHandle window = plat::CreateWindow("VoranteFrames", "Vorante frames", plat::kStyleCaption | plat::kStyleVisible,
                                                       0, 0, 1280, 720, nullptr);
        gfx::ForceBackend(gfx::Backend::Sdl);
        Report("sdl empty frame", 1280, 720, window);
        plat::DestroyWindow(window);
        gfx::ResetGraphicsLayer();
        return 0;
    }

    gfx::ForceBackend(gfx::Backend::Null);
    Report("null empty frame", 800, 600);
    gfx::ResetGraphicsLayer();

    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    gfx::ForceBackend(gfx::Backend::Egl);
    Report("egl empty frame", 320, 240);
    Report("egl empty frame", 1280, 720);
    gfx::ResetGraphicsLayer();
    return 0;
}
