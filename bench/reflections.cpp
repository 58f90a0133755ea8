// Figures of the reflection maps, on the null back end and on EGL:
//  - ms per refresh of one cubic map over the default track's four reflectors (road,
//    verges, grass, walls), at 64 and 128 texels;
//  - ns per map update that is not due (the throttle every map passes twice per frame);
//  - 600 frames of the default race with its twenty cars' maps: the median, the 95th
//    percentile and the worst frame in ms, against the same frames with the maps taken
//    out after the load. The maps start together at the load and come due together once
//    a second, which the worst frame shows.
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

#include "BenchSupport.h"
#include "../tests/support/DefaultContentRace.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeReflectionMapper.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/Vfs.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/System/System.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;
using Clock = std::chrono::steady_clock;
using testing_support::FixedFrameClock;

constexpr int kRefreshes = 20;
constexpr int kWarmUpRefreshes = 5;
constexpr long kUpdates = 1000000;
constexpr int kRaceFrames = 600;

// The maps' clock in the race: one frame's time per frame, as the game's frame clock.
int64_t gMapperTicks = 0;
int64_t ReadMapperTicks() { return gMapperTicks; }
int64_t MapperFrequency() { return FixedFrameClock::kFrequency; }

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The default track's scene on an engine of the back end; null when it does not load.
cubeScene* LoadTrack(gfx::Backend backend, const char* name)
{
    gfx::ResetGraphicsLayer();
    gfx::ForceBackend(backend);
    // The track's materials fall back on the program's shaders, read from the content's
    // description files as the game asks for them: without them every mesh is dropped
    // from the load, and the map finds none of its reflectors.
    cubeEngineInitRecord record;
    record.flags = kEngineInitNoCopy;
    record.SetShaderFolder(CONTENT_DIR "/Shaders/");
    cubeEngine* engine = nullptr;
    if (cubeEngine::Create(&engine, record) != 0 ||
        cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0) != 0) {
        std::printf("%s: not started (%s)\n", name, cubeErrorTrack::GetText());
        return nullptr;
    }
    // The game runs in its content folder; the track's folders are named from there.
    std::filesystem::current_path(CONTENT_DIR);
    VfsReset();
    cubeEngine::AddSearchPath("GameData/Locations/Varlo", 0);
    cubeEngine::AddSearchPath("GameData/Teams", 0);
    cubeScene* track = nullptr;
    if (cubeEngine::LoadScene(&track, "GameData/Locations/Varlo/2031_Varlo.TRK", 0x200200) != 0) {
        std::printf("%s: the track did not load (%s)\n", name, cubeErrorTrack::GetText());
        return nullptr;
    }
    return track;
}

void MeasureRefresh(gfx::Backend backend, const char* name)
{
    cubeScene* track = LoadTrack(backend, name);
    if (!track)
        return;
    cubeView* camera = nullptr;
    track->CreateView(&camera, "CAMERA", kCreateViewAtFront);
    camera->SetActive(true);
    for (int size : {64, 128}) {
        cubeReflectionMapper* mapper = nullptr;
        if (track->CreateReflectionMapper("BENCH", kMapperCubic, 0, nullptr, &mapper) != 0)
            return;
        mapper->textureSize = size;
        for (const char* reflector : {"ROAD", "VERGES", "GRASS", "WALLS"})
            mapper->AddReflector(reflector, track);
        // Due at every call and drawn every time.
        mapper->SetUpdateInterval(0.0f);
        mapper->flags |= kMapperRefreshWhenStatic;
        // The first refreshes also link the programs and fill the caches: not timed.
        for (int n = 0; n < kWarmUpRefreshes; ++n)
            mapper->Update(track, camera);
        if (!(mapper->flags & kMapperRefreshed)) {
            std::printf("%s: the map of %d texels over %d reflectors was not drawn (%s)\n", name, size,
                        mapper->reflectorList.GetCount(), cubeErrorTrack::GetText());
            continue;
        }
        const auto start = Clock::now();
        for (int n = 0; n < kRefreshes; ++n)
            mapper->Update(track, camera);
        std::printf("%s: %.3f ms per refresh of a cubic map of %d texels over 4 reflectors\n", name,
                    Milliseconds(Clock::now() - start) / kRefreshes, size);
        std::fflush(stdout);
    }
    cubeReflectionMapper* idle = nullptr;
    if (track->CreateReflectionMapper("IDLE", kMapperCubic, 0, nullptr, &idle) == 0) {
        idle->SetUpdateInterval(1.0e9f);
        const double ns = bench::NanosecondsPer(kUpdates, [&](long n) {
            for (long i = 0; i < n; ++i)
                idle->Update(track, camera);
        });
        std::printf("%s: %.1f ns per map update that is not due\n", name, ns);
    }
    cubeEngine::Reset();
}

// The frames of the default race after its load: ms per frame, in order.
bool RaceFrames(const char* graphics, bool withMaps, std::vector<double>* frames)
{
    plat::PinCurrentThreadToFirstProcessor();
    const std::string user = bench::ScratchFolder("reflections");
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", graphics, 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    const HiResTimer::Counter counter{&ReadMapperTicks, &MapperFrequency};
    gMapperTicks = 0;
    if (!testing_support::EnterProgramOnContent(CONTENT_DIR) ||
        !testing_support::SetUpComputerSession(kModeQuickRace, testing_support::kDefaultEntries))
        return false;
    cubeEngine::SetMapperCounter(&counter);
    if (!testing_support::LoadSessionWithGround() || !FixedFrameClock::Drive())
        return false;
    cubeScene* track = gVidMan.GetTrackScene();
    if (!track)
        return false;
    if (!withMaps)
        track->reflectionMappers.Drain([](cubeReflectionMapper* mapper, bool owned) {
            mapper->Release();
            if (owned)
                delete mapper;
        });
    for (int n = 0; n < kRaceFrames; ++n) {
        gMapperTicks += FixedFrameClock::kFrameTicks;
        const auto start = Clock::now();
        if (FixedFrameClock::Frame() != 0)
            break;
        frames->push_back(Milliseconds(Clock::now() - start));
    }
    tarn::gGame.Post();
    testing_support::LeaveProgram();
    std::filesystem::remove_all(user);
    return true;
}

int RunRace(const char* graphics, bool withMaps)
{
    std::vector<double> frames;
    if (!RaceFrames(graphics, withMaps, &frames) || frames.empty()) {
        std::printf("%s: the race did not run\n", graphics);
        return 1;
    }
    const size_t count = frames.size();
    std::sort(frames.begin(), frames.end());
    std::printf("%s, %zu race frames %s the twenty maps: median %.2f ms, 95th percentile %.2f ms, worst %.2f ms\n",
                graphics, count, withMaps ? "with" : "without", frames[count / 2], frames[count * 95 / 100],
                frames.back());
    std::fflush(stdout);
    return 0;
}

int RunPart(int part)
{
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    switch (part) {
    case 0:
        MeasureRefresh(gfx::Backend::Null, "null back end");
        return 0;
    case 1:
        MeasureRefresh(gfx::Backend::Egl, "EGL");
        return 0;
    case 2:
        return RunRace("null", true);
    case 3:
        return RunRace("null", false);
    case 4:
        return RunRace("egl", true);
    case 5:
        return RunRace("egl", false);
    default:
        return 1;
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
    return failures == 0 ? 0 : 1;
}
