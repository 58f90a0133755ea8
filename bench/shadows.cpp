// Figures of the cars' shadows on the default track with the twenty cars of the default
// field on the grid, on the null back end and on EGL (Mesa's software rasteriser):
//  - µs per shadow per frame for the shadow's update, split into the aim of its projector
//    and the search of the receivers it falls on, and for the draw of its caster;
//  - heap allocations per frame after the first, on the null back end (the shadow arrays
//    and the draw buckets are reused, so there are none);
//  - 200 frames of the track at "Shadows" 4 against 0: the median and the 95th percentile in ms,
//    the draw calls per frame, the casters drawn per frame and the extra draws of the
//    projected textures (the receivers drawn again with the shadows on them).
// Each part runs in a process of its own (this program with "--part <n>"), so that each
// starts from a fresh program.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "BenchSupport.h"
#include "../tests/support/DefaultContentRace.h"
#include "../tests/support/TrackPoses.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShadowObject.h"
#include "Engine/cubeView.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/System/System.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;
using Clock = std::chrono::steady_clock;
using testing_support::FixedFrameClock;

constexpr int kRounds = 200;
constexpr int kCountedFrames = 20;
constexpr int kFrames = 200;
// The camera stands this far ahead of the pole and this high, looking back down over the
// grid at this angle below the horizon, so that the cars' shadows are within their reach.
constexpr float kAheadOfThePole = 10.0f;
constexpr float kAboveTheGrid = 12.0f;
constexpr float kLookingDown = 0.5f;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The program on the back end with the default field's twenty computer-driven cars
// loaded by the session load at the given "Shadows", their first frames run; false when
// it did not start.
bool StartRace(const char* graphics, int shadows, const char* scratch)
{
    plat::PinCurrentThreadToFirstProcessor();
    const std::string user = bench::ScratchFolder(scratch);
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", graphics, 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    if (!testing_support::EnterProgramOnContent(CONTENT_DIR) ||
        !testing_support::SetUpComputerSession(kModeQuickRace, testing_support::kDefaultEntries))
        return false;
    gPlayerFile[pf::Shadows].Set(shadows);
    if (!testing_support::LoadSessionWithGround() || !FixedFrameClock::Drive())
        return false;
    for (int n = 0; n < 2; ++n)
        if (FixedFrameClock::Frame() != 0)
            return false;
    return gVidMan.GetTrackScene() != nullptr;
}

// The track's main view the only active one, over the whole back buffer, ahead of the
// pole and looking back over the grid; null when the track has no main view.
cubeView* LookBackOverTheGrid(cubeScene* scene)
{
    cubeView* camera = testing_support::ShowOnlyMainView(scene, gVidMan.GetScreenWidth(), gVidMan.GetScreenHeight());
    if (!camera)
        return nullptr;
    Vec3 pole, second, angles;
    AIDatabase::GetGridSpot(0, pole, angles);
    AIDatabase::GetGridSpot(2, second, angles);
    Vec3 lap(pole.x - second.x, 0.0f, pole.z - second.z);
    lap = lap * (1.0f / std::max(lap.Length(), 1e-3f));
    const Vec3 eye = pole + lap * kAheadOfThePole + Vec3(0.0f, kAboveTheGrid, 0.0f);
    // A view looks along its z axis; the grid's heading points backwards along the lap.
    const float turn[3] = {-kLookingDown, angles.y, 0.0f};
    camera->SetPoseOffset(-eye.x - camera->basePosition[0], -eye.y - camera->basePosition[1],
                          -eye.z - camera->basePosition[2], turn[0] - camera->baseAngles[0],
                          turn[1] - camera->baseAngles[1], turn[2] - camera->baseAngles[2]);
    return camera;
}

// One frame of the track as the race frame draws it, presented.
void TrackFrame()
{
    testing_support::DrawTrackFrame();
    gVidMan.Present(false);
}

void EndRace()
{
    gGame.Post();
    testing_support::LeaveProgram();
}

// The shadows of the scene that fall on something in the camera's view.
std::vector<cubeShadowObject*> ShadowsInView(cubeScene* scene)
{
    std::vector<cubeShadowObject*> shadows;
    for (int n = 0; n < scene->dynamicShadows.GetCount(); ++n) {
        cubeShadowObject* shadow = scene->dynamicShadows.GetAt(n);
        if (shadow->flags & cubeShadowObject::kHasReceivers)
            shadows.push_back(shadow);
    }
    return shadows;
}

// The receivers' marks of one search taken off, as each view's traversal does.
void ClearMarks(cubeScene* scene)
{
    for (cubeDrawBucket& bucket : scene->buckets)
        bucket.count = 0;
    for (int i = 0; i < scene->staticReceivers.GetCount(); ++i)
        scene->staticReceivers.GetAt(i)->ClearViewMarks();
    for (int i = 0; i < scene->moveableReceivers.GetCount(); ++i)
        scene->moveableReceivers.GetAt(i)->ClearViewMarks();
}

int MeasureShadows(const char* graphics, const char* name)
{
    if (!StartRace(graphics, 4, "shadows")) {
        std::printf("%s: the race did not start\n", name);
        return 1;
    }
    cubeScene* scene = gVidMan.GetTrackScene();
    cubeView* camera = LookBackOverTheGrid(scene);
    if (!camera) {
        std::printf("%s: the track has no main view\n", name);
        return 1;
    }
    // The first frames also link the programs and make the textures: not counted.
    for (int n = 0; n < 3; ++n)
        TrackFrame();
    const std::vector<cubeShadowObject*> shadows = ShadowsInView(scene);
    if (shadows.empty()) {
        std::printf("%s: no car's shadow falls on anything in view\n", name);
        return 1;
    }

    Clock::duration aim{}, search{}, update{}, caster{};
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        for (cubeShadowObject* shadow : shadows)
            shadow->UpdateProjection();
        aim += Clock::now() - start;

        ClearMarks(scene);
        start = Clock::now();
        for (cubeShadowObject* shadow : shadows) {
            for (int i = 0; i < scene->staticReceivers.GetCount(); ++i)
                shadow->FindReceivers(scene->staticReceivers.GetAt(i), false);
            for (int i = 0; i < scene->moveableReceivers.GetCount(); ++i)
                shadow->FindReceivers(scene->moveableReceivers.GetAt(i), false);
        }
        search += Clock::now() - start;

        ClearMarks(scene);
        start = Clock::now();
        for (cubeShadowObject* shadow : shadows)
            shadow->Update(camera);
        update += Clock::now() - start;

        start = Clock::now();
        for (cubeShadowObject* shadow : shadows)
            shadow->RenderCaster(camera);
        caster += Clock::now() - start;
    }
    ClearMarks(scene);
    const double per = 1.0 / (double(kRounds) * double(shadows.size()));
    std::printf("%s, %zu of %d cars' shadows in view: update %.2f us per shadow per frame (aim %.2f us, "
                "receiver search %.2f us), caster draw %.2f us\n",
                name, shadows.size(), scene->dynamicShadows.GetCount(), Microseconds(update) * per,
                Microseconds(aim) * per, Microseconds(search) * per, Microseconds(caster) * per);

    if (std::string(graphics) == "null") {
        // The frames after the first allocate nothing for the shadows.
        long allocations = 0;
        for (int n = 0; n < kCountedFrames; ++n) {
            const long before = bench::HeapAllocations();
            testing_support::DrawTrackFrame();
            allocations += bench::HeapAllocations() - before;
            gVidMan.Present(false);
        }
        std::printf("%s: %.2f heap allocations per frame of the track with the shadows (%d frames)\n", name,
                    double(allocations) / kCountedFrames, kCountedFrames);
    }
    std::fflush(stdout);
    EndRace();
    return 0;
}

// The frames of the track with the field on the grid at the setting: ms per frame, draws
// per frame and casters per frame.
int RunFrames(const char* graphics, int shadows)
{
    if (!StartRace(graphics, shadows, "shadowframes")) {
        std::printf("%s: the race did not start\n", graphics);
        return 1;
    }
    cubeScene* scene = gVidMan.GetTrackScene();
    gfx::Device* layer = cubeEngine::GetDevice()->GetAPIDevice();
    if (!LookBackOverTheGrid(scene) || !layer) {
        std::printf("%s: the track has no main view\n", graphics);
        return 1;
    }
    for (int n = 0; n < 3; ++n)
        TrackFrame();
    std::vector<double> frames;
    frames.reserve(kFrames);
    long draws = 0, casters = 0, allocations = 0;
    for (int n = 0; n < kFrames; ++n) {
        const int drawsBefore = layer->GetDrawCount();
        const long allocationsBefore = bench::HeapAllocations();
        const auto start = Clock::now();
        TrackFrame();
        frames.push_back(Milliseconds(Clock::now() - start));
        allocations += bench::HeapAllocations() - allocationsBefore;
        draws += layer->GetDrawCount() - drawsBefore;
        casters += scene->shadowCounter;
    }
    EndRace();
    const size_t count = frames.size();
    std::sort(frames.begin(), frames.end());
    std::printf("%s, \"Shadows\" %d, %zu frames of the track with the field on the grid: median %.2f ms, 95th "
                "percentile %.2f ms; %.1f draws, %.1f caster draws and %.1f heap allocations per frame\n",
                graphics, shadows, count, frames[count / 2], frames[count * 95 / 100], double(draws) / double(count),
                double(casters) / double(count), double(allocations) / double(count));
    std::fflush(stdout);
    return 0;
}

int RunPart(int part)
{
    switch (part) {
    case 0: return MeasureShadows("null", "null back end");
    case 1: return MeasureShadows("egl", "EGL");
    case 2: return RunFrames("null", 4);
    case 3: return RunFrames("null", 0);
    case 4: return RunFrames("egl", 4);
    case 5: return RunFrames("egl", 0);
    default: return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--part")
        return RunPart(std::atoi(argv[2]));
    int failures = 0;
    for (int part = 0; part < 6; ++part) {
        const std::string number = std::to_string(part);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            char* arguments[] = {argv[0], const_cast<char*>("--part"), const_cast<char*>(number.c_str()), nullptr};
            execv("/proc/self/exe", arguments);
            std::perror("execv");
            _exit(127);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failures;
    }
    std::printf("The extra draws of the projected textures per frame are the draws at \"Shadows\" 4 less those at 0 "
                "and less the caster draws.\n");
    return failures == 0 ? 0 : 1;
}

