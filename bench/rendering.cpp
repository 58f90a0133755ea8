// Figures of drawing the default track as the race frame draws it (the frame's begin, the
// render manager's frame, the frame's end), from the two poses over the first grid spot
// that the reference pictures use, in a 320 x 240 window, on the null back end and on
// EGL with Mesa's software rasteriser: the track alone, and the twenty cars of the
// default content on the grid (their graphics as the car loading gives them) with the
// visible-vehicle limit at its default of 12 and with it off (the limit at the whole
// field, 104). Each pose runs 10 frames to warm up, then 200 measured frames.
//
//   bench_rendering                              every configuration, each in a process
//                                                of its own
//   bench_rendering <null|egl> <cars> <limit>    one configuration
//
// Each row, for one pose:
//  - frame: ms of Render::Frame, median and 95th percentile; split into the traversal
//    (everything up to the device's RenderScene) and the device's drawing (RenderScene);
//    with EGL the rasteriser works on past the calls, so the present after each frame
//    is shown too;
//  - per frame: instances tested and visible, sections queued, draw calls, render-state
//    calls, constant registers and texture binds sent to the graphics layer;
//  - heap allocations per frame after the first frame of the pose (0 on the null back
//    end, or the frame allocates as it goes).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "BenchSupport.h"
#include "../tests/support/DefaultContentRace.h"
#include "../tests/support/TrackPoses.h"
#include "App/Source/Race/aidatabase.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeScene.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/GraphicsStates.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;
using testing_support::kTrackPoses;
using testing_support::TrackPose;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kWarmUpFrames = 10;
constexpr int kMeasuredFrames = 200;
constexpr int kDefaultLimit = 12;
constexpr int kNoLimit = 104;

struct Configuration {
    const char* graphics;
    int cars;
    int limit;
};
constexpr Configuration kConfigurations[] = {
    {"null", 0, kDefaultLimit},  {"egl", 0, kDefaultLimit},  {"null", 20, kDefaultLimit},
    {"null", 20, kNoLimit},      {"egl", 20, kDefaultLimit}, {"egl", 20, kNoLimit},
};

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The device of the program, timing its scene drawing.
class TimedDevice : public cubeDirectX {
public:
    int RenderScene(cubeScene* scene, cubeView* view, bool clear) override
    {
        const auto start = Clock::now();
        const int result = cubeDirectX::RenderScene(scene, view, clear);
        drawing += Clock::now() - start;
        return result;
    }
    static inline Clock::duration drawing{};
};

// What the graphics layer and the scene count, at one moment.
struct Counts {
    long tested = 0, visible = 0, sections = 0;
    long draws = 0, states = 0, registers = 0, textures = 0;
};

Counts Read(const plat::gfx::Device& layer, const cubeScene& scene)
{
    Counts c;
    c.tested = scene.renderCounts.instancesTested;
    c.visible = scene.renderCounts.instancesVisible;
    c.sections = scene.renderCounts.sectionsQueued;
    c.draws = layer.GetDrawCount();
    c.states = layer.RenderStateCallCount();
    c.registers = layer.GetConstantRegistersWritten();
    c.textures = plat::gfx::TextureCallCount();
    return c;
}

struct Percentiles {
    double median = 0.0, p95 = 0.0;
};

Percentiles Of(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    auto at = [&](double share) { return values[std::min(values.size() - 1, size_t(share * double(values.size())))]; };
    return {at(0.5), at(0.95)};
}

void PrintHeader()
{
    std::printf("%-4s %4s %5s %-10s | %13s %13s %13s %7s | %6s %6s %7s %6s %6s %7s %6s | %7s\n", "back", "cars",
                "limit", "pose", "frame ms", "traversal ms", "device ms", "present", "tested", "shown", "queued",
                "draws", "states", "regs", "binds", "allocs");
    std::printf("%-4s %4s %5s %-10s | %13s %13s %13s %7s | %6s %6s %7s %6s %6s %7s %6s | %7s\n", "", "", "", "",
                "med / p95", "med / p95", "med / p95", "med", "", "", "", "", "", "", "", "/frame");
}

// One configuration in this process: the program started on the back end, the session
// loaded, then each pose's frames. 0 when it ran.
int RunConfiguration(const Configuration& configuration)
{
    const std::string user = bench::ScratchFolder("rendering");
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", configuration.graphics, 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    testing_support::UseSmallDisplay(kWidth, kHeight);
    cubeEngine::SetDeviceFactory([](uint32_t) -> cubeGraphicsDevice* {
        return testing_support::SmallModeDevice(new TimedDevice, kWidth, kHeight);
    });

    if (!testing_support::EnterProgramOnContent(CONTENT_DIR)) {
        std::printf("the program did not start on %s\n", CONTENT_DIR);
        return 1;
    }
    gPlayerFile[pf::MaxVisibleVehicles].Set(configuration.limit);
    if (!testing_support::SetUpComputerSession(kModeQuickRace, configuration.cars)) {
        std::printf("no session of %d entries\n", configuration.cars);
        return 1;
    }
    bool loaded = false;
    if (configuration.cars > 0) {
        // The whole session, and its first frame, which puts the field on the grid.
        loaded = testing_support::LoadSessionWithGround() && testing_support::FixedFrameClock::Drive() &&
                 testing_support::FixedFrameClock::Frame() == 0;
    } else {
        loaded = gVidMan.Init() == 0 && AIDatabase::Init() == 0;
    }
    cubeScene* scene = gVidMan.GetTrackScene();
    cubeView* view = testing_support::ShowOnlyMainView(scene, kWidth, kHeight);
    plat::gfx::Device* layer = cubeEngine::GetDevice() ? cubeEngine::GetDevice()->GetAPIDevice() : nullptr;
    if (!loaded || !view || !layer) {
        std::printf("the session did not load\n");
        return 1;
    }

    for (const TrackPose& pose : kTrackPoses) {
        testing_support::PlaceAtPose(view, pose);
        std::vector<double> frame, traversal, device, present;
        Counts first, last;
        long allocations = 0;
        for (int n = 0; n < kWarmUpFrames + kMeasuredFrames; ++n) {
            if (n == kWarmUpFrames)
                first = Read(*layer, *scene);
            const long allocationsBefore = bench::HeapAllocations();
            gVidMan.BeginFrame();
            TimedDevice::drawing = {};
            const auto start = Clock::now();
            Render::Frame();
            const auto stop = Clock::now();
            gVidMan.EndFrame();
            if (n > 0)
                allocations += bench::HeapAllocations() - allocationsBefore;
            const auto presentStart = Clock::now();
            gVidMan.Present(false);
            const auto presentStop = Clock::now();
            if (n < kWarmUpFrames)
                continue;
            // The scene's own counts are those of the last frame.
            last = Read(*layer, *scene);
            frame.push_back(Milliseconds(stop - start));
            device.push_back(Milliseconds(TimedDevice::drawing));
            traversal.push_back(frame.back() - device.back());
            present.push_back(Milliseconds(presentStop - presentStart));
        }
        const Percentiles f = Of(frame), t = Of(traversal), d = Of(device), p = Of(present);
        auto per = [](long total) { return static_cast<double>(total) / kMeasuredFrames; };
        char limit[8];
        std::snprintf(limit, sizeof limit, "%d", configuration.limit);
        std::printf("%-4s %4d %5s %-10s | %6.3f/%6.3f %6.3f/%6.3f %6.3f/%6.3f %7.3f | %6ld %6ld %7ld %6.0f %6.0f %7.0f "
                    "%6.0f | %7.2f\n",
                    configuration.graphics, configuration.cars, configuration.cars > 0 ? limit : "-", pose.name,
                    f.median, f.p95, t.median, t.p95, d.median, d.p95, p.median, last.tested, last.visible,
                    last.sections, per(last.draws - first.draws), per(last.states - first.states),
                    per(last.registers - first.registers), per(last.textures - first.textures),
                    static_cast<double>(allocations) / (kWarmUpFrames + kMeasuredFrames - 1));
        std::fflush(stdout);
    }

    if (configuration.cars > 0)
        gGame.Post();
    else
        gVidMan.Post();
    testing_support::LeaveProgram();
    std::filesystem::remove_all(user);
    return 0;
}

// Each configuration in a child process running this program for it alone, so that no
// state of one start reaches the next.
int RunTable()
{
    PrintHeader();
    std::fflush(stdout);
    int failures = 0;
    for (const Configuration& c : kConfigurations) {
        const std::string cars = std::to_string(c.cars), limit = std::to_string(c.limit);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            char* arguments[] = {const_cast<char*>("bench_rendering"), const_cast<char*>(c.graphics),
                                 const_cast<char*>(cars.c_str()), const_cast<char*>(limit.c_str()),
                                 const_cast<char*>("--row"), nullptr};
            execv("/proc/self/exe", arguments);
            std::perror("execv");
            _exit(127);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("%-4s %4d the configuration did not run\n", c.graphics, c.cars);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 1)
        return RunTable();
    const bool rowOnly = argc == 5 && std::string(argv[4]) == "--row";
    const Configuration configuration{argv[1], argc >= 3 ? std::atoi(argv[2]) : -1,
                                      argc >= 4 ? std::atoi(argv[3]) : -1};
    const bool known = std::string(configuration.graphics) == "null" || std::string(configuration.graphics) == "egl";
    if ((argc != 4 && !rowOnly) || !known || configuration.cars < 0 || configuration.cars > 20 ||
        configuration.limit < 1 || configuration.limit > kNoLimit) {
        std::fprintf(stderr, "usage: %s [<null|egl> <cars, 0 to 20> <visible-vehicle limit, 1 to %d>]\n", argv[0],
                     kNoLimit);
        return 2;
    }
    if (!rowOnly)
        PrintHeader();
    return RunConfiguration(configuration);
}
