// Frames per second of the race as a player sees it: the default twenty-car race, each
// frame the game's whole frame (Game::RunFrame: the race, the scene, the HUD, the present)
// drawn on the EGL back end (Mesa's software rasteriser, whose threads draw beside the
// game's) at 1024 x 768 and 1280 x 720, from the cockpit and from a trackside camera.
// Game time steps a sixtieth of a second a frame, whatever the frame took.
//
//   bench_framerate                               every configuration, each in a process
//                                                 of its own
//   bench_framerate <egl|null> <width> <height> <cockpit|trackside>
//                                                 one configuration
//
// Each row, after 60 frames to warm up, over 300 frames:
//  - fps: frames per second of the wall clock, from the median frame and over the run;
//  - the game's own processor time per frame (its main thread, everything but the
//    rasteriser's drawing), median, split into the update and the scene's traversal (all
//    but the two below), the drawing calls (the device's RenderScene) and the present;
//  - per frame: draw calls, render-state calls, constant registers (the uniform uploads)
//    and buffer uploads sent to the graphics layer, and texture binds;
//  - the threads the program runs, and how many of them it had before the graphics
//    device was made (the rest are the driver's: the software rasteriser's threads).
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "../tests/support/DefaultContentRace.h"
#include "../tests/support/TrackPoses.h"
#include "App/Source/Presentation/camman.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/GraphicsStates.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUpFrames = 60;
constexpr int kMeasuredFrames = 300;

struct Configuration {
    const char* graphics;
    int width;
    int height;
    const char* view;
};
constexpr Configuration kConfigurations[] = {
    {"egl", 1024, 768, "cockpit"},
    {"egl", 1024, 768, "trackside"},
    {"egl", 1280, 720, "cockpit"},
    {"egl", 1280, 720, "trackside"},
};

// The calling thread's processor time, in milliseconds.
double ThreadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

int ThreadCount() { return int(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {})); }

// The device of the program, timing its scene drawing and its present on the main thread.
class TimedDevice : public cubeDirectX {
public:
    int RenderScene(cubeScene* scene, cubeView* view, bool clear) override
    {
        const double start = ThreadMilliseconds();
        const int result = cubeDirectX::RenderScene(scene, view, clear);
        drawingMs += ThreadMilliseconds() - start;
        return result;
    }
    int Present() override
    {
        const double start = ThreadMilliseconds();
        const int result = cubeDirectX::Present();
        presentMs += ThreadMilliseconds() - start;
        return result;
    }
    static inline double drawingMs = 0.0;
    static inline double presentMs = 0.0;
};

struct Counts {
    long draws = 0, states = 0, registers = 0, buffers = 0, textures = 0;
};

Counts Read(const plat::gfx::Device& layer)
{
    return {layer.GetDrawCount(), layer.RenderStateCallCount(), layer.GetConstantRegistersWritten(),
            layer.GetBufferUploadCount(), plat::gfx::TextureCallCount()};
}

void PrintHeader()
{
    std::printf("%-4s %9s %-9s | %6s %6s | %7s %7s %7s %7s | %6s %6s %6s %6s %6s | %7s\n", "back", "size", "view", "fps",
                "fps", "game ms", "update", "drawing", "present", "draws", "states", "regs", "bufs", "binds", "threads");
    std::printf("%-4s %9s %-9s | %6s %6s | %7s %7s %7s %7s | %6s %6s %6s %6s %6s | %7s\n", "", "", "", "median", "run",
                "median", "", "calls", "", "/frame", "", "", "", "", "(before)");
}

int RunConfiguration(const Configuration& c)
{
    const std::string user = bench::ScratchFolder("framerate");
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", c.graphics, 1);
    setenv("VORANTE_AUDIO", "null", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    testing_support::UseSmallDisplay(c.width, c.height);
    static int size[2];
    size[0] = c.width;
    size[1] = c.height;
    cubeEngine::SetDeviceFactory([](uint32_t) -> cubeGraphicsDevice* {
        return testing_support::SmallModeDevice(new TimedDevice, size[0], size[1]);
    });
    const int threadsBefore = ThreadCount();
    if (!testing_support::EnterProgramOnContent(CONTENT_DIR) ||
        !testing_support::SetUpComputerSession(kModeQuickRace, testing_support::kDefaultEntries) ||
        !testing_support::LoadSessionWithGround() || !testing_support::FixedFrameClock::Drive()) {
        std::printf("%s %dx%d: the session did not load\n", c.graphics, c.width, c.height);
        return 1;
    }
    plat::gfx::Device* layer = cubeEngine::GetDevice() ? cubeEngine::GetDevice()->GetAPIDevice() : nullptr;
    if (!layer) {
        std::printf("%s %dx%d: no graphics device\n", c.graphics, c.width, c.height);
        return 1;
    }
    if (std::strcmp(c.view, "trackside") == 0)
        CamMan::SelectTrackside();
    else
        CamMan::SelectStartingView(true);

    std::vector<double> wall, game, update, drawing, present;
    Counts first;
    const Clock::time_point runStart = Clock::now();
    Clock::time_point measuredStart = runStart;
    for (int n = 0; n < kWarmUpFrames + kMeasuredFrames; ++n) {
        if (n == kWarmUpFrames) {
            first = Read(*layer);
            measuredStart = Clock::now();
        }
        TimedDevice::drawingMs = TimedDevice::presentMs = 0.0;
        const double cpuStart = ThreadMilliseconds();
        const Clock::time_point start = Clock::now();
        if (testing_support::FixedFrameClock::Frame() != 0) {
            std::printf("%s %dx%d %s: the session ended after %d frames\n", c.graphics, c.width, c.height, c.view, n);
            return 1;
        }
        const double cpu = ThreadMilliseconds() - cpuStart;
        if (n < kWarmUpFrames)
            continue;
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        game.push_back(cpu);
        drawing.push_back(TimedDevice::drawingMs);
        present.push_back(TimedDevice::presentMs);
        update.push_back(cpu - TimedDevice::drawingMs - TimedDevice::presentMs);
    }
    const double runSeconds = std::chrono::duration<double>(Clock::now() - measuredStart).count();
    const Counts last = Read(*layer);
    auto perFrame = [](long a, long b) { return double(b - a) / kMeasuredFrames; };
    const double medianWall = bench::Median(wall);
    char sizeText[16];
    std::snprintf(sizeText, sizeof sizeText, "%dx%d", c.width, c.height);
    std::printf("%-4s %9s %-9s | %6.1f %6.1f | %7.2f %7.2f %7.2f %7.2f | %6.0f %6.0f %6.0f %6.0f %6.0f | %3d (%d)\n",
                c.graphics, sizeText, c.view, medianWall > 0.0 ? 1000.0 / medianWall : 0.0,
                kMeasuredFrames / runSeconds, bench::Median(game), bench::Median(update), bench::Median(drawing),
                bench::Median(present), perFrame(first.draws, last.draws), perFrame(first.states, last.states),
                perFrame(first.registers, last.registers), perFrame(first.buffers, last.buffers),
                perFrame(first.textures, last.textures), ThreadCount(), threadsBefore);
    std::fflush(stdout);
    // The program's own end is not timed; a child that printed its row has done its work.
    _exit(0);
}

int RunChild(const char* program, const Configuration& c)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        const std::string width = std::to_string(c.width), height = std::to_string(c.height);
        char* arguments[] = {const_cast<char*>(program), const_cast<char*>(c.graphics), const_cast<char*>(width.c_str()),
                             const_cast<char*>(height.c_str()), const_cast<char*>(c.view), nullptr};
        execv("/proc/self/exe", arguments);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("%s %dx%d %s: failed\n", c.graphics, c.width, c.height, c.view);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5) {
        const Configuration c{argv[1], std::atoi(argv[2]), std::atoi(argv[3]), argv[4]};
        if (c.width <= 0 || c.height <= 0 ||
            (std::strcmp(c.view, "cockpit") != 0 && std::strcmp(c.view, "trackside") != 0)) {
            std::fprintf(stderr, "usage: %s [<egl|null> <width> <height> <cockpit|trackside>]\n", argv[0]);
            return 2;
        }
        return RunConfiguration(c);
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s [<egl|null> <width> <height> <cockpit|trackside>]\n", argv[0]);
        return 2;
    }
    PrintHeader();
    int failures = 0;
    for (const Configuration& c : kConfigurations)
        failures += RunChild(argv[0], c);
    return failures == 0 ? 0 : 1;
}
