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
//   bench_rendering <null|egl> <cars> <limit> <wet-off|wet-on>
//                                                the track wet (both wetness values 1,
//                                                the racing line not dry) with the
//                                                reflections off or on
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
// A wet row with the reflections on adds a line for the reflections: the milliseconds of
// ReflectedViewsMgr::Update and of each reflection view's drawing (median and 95th
// percentile, from its pre-render to its post-render callback) with their share of the
// frame (Update, then Render::Frame), each view's draw calls and sections per frame, the
// heap allocations per frame of Update, and once per run the time of the texture
// coordinates of the track's reflective sections (what Init spends on them) and the share
// of each reflection texture that the last frame drew into.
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
#include "App/Source/Render/reflectedviews.h"
#include "App/Source/Presentation/weather.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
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

// The track as the session's weather leaves it, or wet with the reflections off or on.
enum Wetness : int { kAsLoaded = -1, kWetReflectionsOff = 0, kWetReflectionsOn = 1 };
constexpr const char* kWetnessNames[] = {"wet-off", "wet-on"};
constexpr int kRainWeather = 3;

struct Configuration {
    const char* graphics;
    int cars;
    int limit;
    int wetness = kAsLoaded;
};
constexpr Configuration kConfigurations[] = {
    {"null", 0, kDefaultLimit},
    {"egl", 0, kDefaultLimit},
    {"null", 20, kDefaultLimit},
    {"null", 20, kNoLimit},
    {"egl", 20, kDefaultLimit},
    {"egl", 20, kNoLimit},
    {"null", 20, kDefaultLimit, kWetReflectionsOff},
    {"null", 20, kDefaultLimit, kWetReflectionsOn},
    {"egl", 20, kDefaultLimit, kWetReflectionsOff},
    {"egl", 20, kDefaultLimit, kWetReflectionsOn},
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

// One reflection view's drawing, timed and counted between its own callbacks, which it
// still calls.
struct ViewProbe {
    cubeView::Callback before = nullptr;
    void* beforeArgument = nullptr;
    cubeView::Callback after = nullptr;
    void* afterArgument = nullptr;
    const plat::gfx::Device* layer = nullptr;
    Clock::time_point start{};
    long drawsAtStart = 0, sectionsAtStart = 0;
    double ms = 0.0;
    long draws = 0, sections = 0;

    void Install(cubeView* view, const plat::gfx::Device* device)
    {
        layer = device;
        before = view->preRender;
        beforeArgument = view->preRenderArgument;
        after = view->postRender;
        afterArgument = view->postRenderArgument;
        view->SetRenderCallback(&Before, this);
        view->SetPostRenderCallback(&After, this);
    }
    static void Before(cubeView* view, void* argument)
    {
        auto* probe = static_cast<ViewProbe*>(argument);
        probe->start = Clock::now();
        probe->drawsAtStart = probe->layer->GetDrawCount();
        probe->sectionsAtStart = view->scene ? view->scene->renderCounts.sectionsQueued : 0;
        if (probe->before)
            probe->before(view, probe->beforeArgument);
    }
    static void After(cubeView* view, void* argument)
    {
        auto* probe = static_cast<ViewProbe*>(argument);
        if (probe->after)
            probe->after(view, probe->afterArgument);
        probe->ms = std::chrono::duration<double, std::milli>(Clock::now() - probe->start).count();
        probe->draws = probe->layer->GetDrawCount() - probe->drawsAtStart;
        probe->sections = (view->scene ? view->scene->renderCounts.sectionsQueued : 0) - probe->sectionsAtStart;
    }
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
    const bool wet = configuration.wetness != kAsLoaded;
    if (wet)
        gPlayerFile[pf::ReflectionEffects].Set(configuration.wetness);
    if (!testing_support::SetUpComputerSession(kModeQuickRace, configuration.cars)) {
        std::printf("no session of %d entries\n", configuration.cars);
        return 1;
    }
    // Rain: the session is made with its reflections (sunny weather has none).
    if (wet)
        gPlayerFile.OfCurrentMode(pf::Weather).Set(kRainWeather);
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
    using Reflections = ReflectedViewsMgr;
    const bool reflecting = configuration.wetness == kWetReflectionsOn;
    ViewProbe carProbe, trackProbe;
    double coordinatesMs = 0.0;
    if (wet) {
        Weather::onPathWetness = 1.0f;
        Weather::offPathWetness = 1.0f;
        Weather::dryLine = 0.0f;
    }
    if (reflecting) {
        if (!Reflections::reflectorSet) {
            std::printf("the wet session made no reflections\n");
            return 1;
        }
        // The views were switched off with every view but the main one.
        Reflections::ViewsPair& views = Reflections::reflectorSet->views;
        views.carView->SetActive(true);
        views.trackView->SetActive(true);
        carProbe.Install(views.carView, layer);
        trackProbe.Install(views.trackView, layer);
        // What Init spends on the reflective sections' texture coordinates, done again.
        const auto start = Clock::now();
        for (int i = 0; i < Reflections::reflectorSet->reflectors.GetCount(); ++i)
            Reflections::BuildTextureCoordinates(Reflections::reflectorSet->reflectors.GetAt(i)->section);
        coordinatesMs = Milliseconds(Clock::now() - start);
    }

    for (const TrackPose& pose : kTrackPoses) {
        testing_support::PlaceAtPose(view, pose);
        std::vector<double> frame, traversal, device, present;
        std::vector<double> update, carView, trackView, withUpdate;
        long carDraws = 0, carSections = 0, trackDraws = 0, trackSections = 0;
        Counts first, last;
        long allocations = 0, reflectionAllocations = 0;
        for (int n = 0; n < kWarmUpFrames + kMeasuredFrames; ++n) {
            if (n == kWarmUpFrames)
                first = Read(*layer, *scene);
            // The race frame updates the reflections before it draws.
            const auto updateStart = Clock::now();
            const long allocationsAtUpdate = bench::HeapAllocations();
            if (reflecting)
                Reflections::Update();
            const long updateAllocations = bench::HeapAllocations() - allocationsAtUpdate;
            const auto updateStop = Clock::now();
            const long allocationsBefore = bench::HeapAllocations();
            gVidMan.BeginFrame();
            TimedDevice::drawing = {};
            const auto start = Clock::now();
            Render::Frame();
            const auto stop = Clock::now();
            gVidMan.EndFrame();
            if (n > 0)
                allocations += bench::HeapAllocations() - allocationsBefore;
            // The views' callbacks count with Update: they run inside Render::Frame, so
            // only a frame without allocations elsewhere tells them apart.
            if (n > 0)
                reflectionAllocations += updateAllocations;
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
            if (reflecting) {
                update.push_back(Milliseconds(updateStop - updateStart));
                withUpdate.push_back(update.back() + frame.back());
                carView.push_back(carProbe.ms);
                trackView.push_back(trackProbe.ms);
                carDraws += carProbe.draws;
                carSections += carProbe.sections;
                trackDraws += trackProbe.draws;
                trackSections += trackProbe.sections;
            }
        }
        const Percentiles f = Of(frame), t = Of(traversal), d = Of(device), p = Of(present);
        auto per = [](long total) { return static_cast<double>(total) / kMeasuredFrames; };
        char limit[8];
        std::snprintf(limit, sizeof limit, "%d", configuration.limit);
        std::printf("%-4s %4d %5s %-10s | %6.3f/%6.3f %6.3f/%6.3f %6.3f/%6.3f %7.3f | %6ld %6ld %7ld %6.0f %6.0f %7.0f "
                    "%6.0f | %7.2f\n",
                    configuration.graphics, configuration.cars, configuration.cars > 0 ? limit : "-",
                    (std::string(pose.name) + (wet ? std::string(" ") + kWetnessNames[configuration.wetness] : "")).c_str(),
                    f.median, f.p95, t.median, t.p95, d.median, d.p95, p.median, last.tested, last.visible,
                    last.sections, per(last.draws - first.draws), per(last.states - first.states),
                    per(last.registers - first.registers), per(last.textures - first.textures),
                    static_cast<double>(allocations) / (kWarmUpFrames + kMeasuredFrames - 1));
        if (reflecting) {
            const Percentiles u = Of(update), c = Of(carView), r = Of(trackView), w = Of(withUpdate);
            const auto share = [&](double ms) { return w.median > 0.0 ? 100.0 * ms / w.median : 0.0; };
            std::printf("     reflections: Update %.3f/%.3f ms (%.1f %%), car view %.3f/%.3f ms (%.1f %%), track "
                        "view %.3f/%.3f ms (%.1f %%) of %.3f ms; car view %.1f draws %.1f sections, track view "
                        "%.1f draws %.1f sections per frame; Update allocations %.2f/frame\n",
                        u.median, u.p95, share(u.median), c.median, c.p95, share(c.median), r.median, r.p95,
                        share(r.median), w.median, per(carDraws), per(carSections), per(trackDraws),
                        per(trackSections), static_cast<double>(reflectionAllocations) / (kWarmUpFrames + kMeasuredFrames - 1));
        }
        std::fflush(stdout);
    }
    if (reflecting) {
        std::printf("     reflections: texture coordinates of %d reflective sections %.3f ms\n",
                    Reflections::reflectorSet->reflectors.GetCount(), coordinatesMs);
        // What the last frame left in the two textures, read back from the device: the
        // share of texels unlike the view's clear colour (the null back end keeps none).
        const Reflections::ViewsPair& views = Reflections::reflectorSet->views;
        const struct {
            const char* name;
            cubeTexture* texture;
            const cubeView* view;
        } textures[] = {{"cars", Reflections::reflectorSet->carsTexture, views.carView},
                        {"track", Reflections::reflectorSet->trackTexture, views.trackView}};
        for (const auto& t : textures) {
            auto* object = t.texture ? static_cast<plat::gfx::Texture*>(t.texture->GetTextureObject(kSurfaceVideoTexture))
                                     : nullptr;
            std::vector<uint32_t> texels;
            if (!object || layer->ReadTextureLevel(object, 0, 0, &texels) != plat::gfx::kOk || texels.empty()) {
                std::printf("     reflections: the %s texture could not be read back\n", t.name);
                continue;
            }
            long unlike = 0;
            for (const uint32_t texel : texels)
                unlike += (texel & 0xFFFFFFu) != (t.view->clearColor & 0xFFFFFFu) ? 1 : 0;
            std::printf("     reflections: %s texture %.1f %% of %zu texels unlike the clear colour\n", t.name,
                        100.0 * static_cast<double>(unlike) / static_cast<double>(texels.size()), texels.size());
        }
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
        const std::string wetness = c.wetness == kAsLoaded ? "dry" : kWetnessNames[c.wetness];
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            char* arguments[] = {const_cast<char*>("bench_rendering"), const_cast<char*>(c.graphics),
                                 const_cast<char*>(cars.c_str()), const_cast<char*>(limit.c_str()),
                                 const_cast<char*>(wetness.c_str()), const_cast<char*>("--row"), nullptr};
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
    const bool rowOnly = argc == 6 && std::string(argv[5]) == "--row";
    Configuration configuration{argv[1], argc >= 3 ? std::atoi(argv[2]) : -1, argc >= 4 ? std::atoi(argv[3]) : -1};
    bool wetnessKnown = true;
    if (argc >= 5) {
        const std::string wetness = argv[4];
        if (wetness == kWetnessNames[kWetReflectionsOff])
            configuration.wetness = kWetReflectionsOff;
        else if (wetness == kWetnessNames[kWetReflectionsOn])
            configuration.wetness = kWetReflectionsOn;
        else
            wetnessKnown = wetness == "dry";
    }
    const bool known = std::string(configuration.graphics) == "null" || std::string(configuration.graphics) == "egl";
    if ((argc != 4 && argc != 5 && !rowOnly) || !known || !wetnessKnown || configuration.cars < 0 ||
        configuration.cars > 20 || configuration.limit < 1 || configuration.limit > kNoLimit ||
        (configuration.wetness != kAsLoaded && configuration.cars == 0)) {
        std::fprintf(stderr,
                     "usage: %s [<null|egl> <cars, 0 to 20> <visible-vehicle limit, 1 to %d> [dry|wet-off|wet-on]]\n"
                     "(a wet track needs cars)\n",
                     argv[0], kNoLimit);
        return 2;
    }
    if (!rowOnly)
        PrintHeader();
    return RunConfiguration(configuration);
}
