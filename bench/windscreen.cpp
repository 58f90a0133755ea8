// Prints the time of one frame of the local player's windscreen in heavy rain: 960 drops
// and 100 dirt spots on the glass, the wiper sweeping with every segment's lists full.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/windscreen.h"
#include "BenchSupport.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeParticleSystem.h"
#include "Engine/cubeScene.h"
#include "Framework/Vfs.h"
#include "Platform/Animation/Motion.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "assetwriter/AnimWriter.h"
#include "assetwriter/ImageWriter.h"

using namespace tarn;
using namespace assetwriter;

namespace {

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds a flat four-cornered mesh as a child of root and returns its instance. The two triangles
// share the edge between points 1 and 2, so the points must come in zigzag order, such as lower
// left, lower right, upper left, upper right; going round the outline instead would make the
// triangles overlap.
cubeInstance* AddQuad(cubeScene* scene, cubeInstance* root, const char* name, const float (*points)[3])
{
    cubeInstance* instance = nullptr;
    scene->CreateEmptyInstance(&instance, name, kInstanceMoveable);
    auto* geometry = new cubeGeometry;
    geometry->SetName(name);
    geometry->owner = instance;
    geometry->groupCount = 1;
    geometry->groups = std::make_unique<cubeVertexGroup[]>(1);
    cubeVertexGroup& group = geometry->groups[0];
    group.vertexCount = 4;
    const size_t size = static_cast<size_t>(group.VertexSize());
    group.vertices = std::make_unique<uint8_t[]>(4 * size);
    // Steps by the group's own vertex size but copies just 12 bytes, the three floats of a point,
    // to the start of each vertex. The rest stays zero because make_unique clears the array.
    for (size_t k = 0; k < 4; ++k)
        std::memcpy(group.vertices.get() + k * size, points[k], 12);
    geometry->triangleCount = 2;
    geometry->triangles = std::make_unique<cubeTriangle[]>(2);
    const uint16_t tris[2][3] = {{0, 1, 2}, {2, 1, 3}};
    for (int t = 0; t < 2; ++t) {
        // Six bytes are three 16-bit indices, so this copy depends on the triangle storing its
        // corners in that width.
        std::memcpy(geometry->triangles[t].vertex, tris[t], 6);
        geometry->triangles[t].groupIndex = 0;
    }
    instance->geometries.PushBack(geometry, true);
    root->AttachChild(instance);
    return instance;
}

} // namespace

int main()
{
    const std::string scratch = bench::ScratchFolder("windscreen");
    setenv("VORANTE_CONTENT_DIR", scratch.c_str(), 1);
    setenv("VORANTE_USER_DIR", scratch.c_str(), 1);
    SetPlatformFileSystemActive(1);
    // Every texture falls back to the engine's placeholder.
    WriteFile(std::filesystem::path(scratch) / "GameData/debug_g.dds", DdsBytes(RgbaImage(4, 4), DdsFormat::A8R8G8B8));
    // A wiper turning about the car's up axis, 80 degrees each way over a second.
    AnimActorDesc actor;
    // The node has the same name and position as the motion part below; change the two together.
    actor.nodes.push_back(NodeAt("CAR_CPITWIPER1", "", 0.0f, 0.1f, -1.0f));
    WriteFile(std::filesystem::path(scratch) / "GameData/Vehicles/CAR_CPITWIPER.FXA", ActorFileBytes(actor));
    AnimMotionPart part;
    part.part.name = "CAR_CPITWIPER1";
    part.part.position[1] = 0.1f;
    part.part.position[2] = -1.0f;
    std::vector<AnimKey> turn;
    // Nine keys, 20 degrees and 0.125 of time apart: k = 0 is -80 degrees at 0, k = 4 is 0 degrees
    // at 0.5 and k = 8 is +80 degrees at 1.
    for (int k = 0; k <= 8; ++k) {
        const float a = (-80.0f + 20.0f * static_cast<float>(k)) * 3.1415927f / 180.0f;
        AnimKey key;
        key.time = static_cast<float>(k) / 8.0f;
        key.value[0] = key.value[2] = 0.0f;
        // A rotation about y as a quaternion, with the sine of half the angle in y and the cosine
        // in the fourth value. At 80 degrees these are about 0.643 and 0.766, and at 0 degrees the
        // key is the identity.
        key.value[1] = std::sin(a / 2.0f);
        key.value[3] = std::cos(a / 2.0f);
        turn.push_back(key);
    }
    part.tracks = {{'R', turn}};
    WriteFile(std::filesystem::path(scratch) / "GameData/Vehicles/CAR_CPITWIPER.FXM", MotionFileBytes({part}));

    plat::gfx::ForceBackend(plat::gfx::Backend::Null);
    const char* why = "";
    if (!bench::StartEngine(640, 480, nullptr, &why)) {
        std::printf("windscreen: not measured (%s)\n", why);
        return 0;
    }
    cubeEngine::AddSearchPath(scratch.c_str(), 0);
    cubeScene* scene = nullptr;
    cubeEngine::CreateScene(&scene, 0);
    cubeInstance* root = nullptr;
    scene->CreateEmptyInstance(&root, "SLOT000", kInstanceMoveable);
    const float glass[4][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
    cubeInstance* screen = AddQuad(scene, root, "RAINSCREEN", glass);
    // The glass lies flat under the blade: its own z is the car's up.
    const float m[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    // The third row, (0, 1, 0), is where the glass's z axis goes, and the second sends its y axis
    // to -z. The corner (1, 1, 0) thus lands at (1, 0, -1), and the pane covers x and z from -1 to
    // 1 at height 0.
    std::memcpy(screen->local.matrix, m, sizeof m);
    const float blade[4][3] = {{-0.01f, 0, 0}, {0.01f, 0, 0}, {-0.01f, 0, 1.5f}, {0.01f, 0, 1.5f}};
    AddQuad(scene, root, "CPITWIPER1", blade);

    for (int copy = 0; copy < Windscreen::kSettingsCopies; ++copy) {
        std::strcpy(Windscreen::dirtSettings[copy].dirtTexture, "dust.tga");
        // Every copy of the settings is changed, so it does not matter which one the windscreen
        // reads. Equal minimum and maximum leave the default frequency no range to vary in.
        Windscreen::dirtSettings[copy].defaultFrequencyMin = Windscreen::dirtSettings[copy].defaultFrequencyMax = 1e6f;
    }
    {
        // The inner block ends the windscreen's life before the actors and motions are released
        // below, as it still holds a wiper actor until then.
        Windscreen w;
        w.Load("GameData/Vehicles/", "CAR", root, true);
        if (!w.dropSystem || !w.dirtSystem || !w.wiperActor) {
            std::printf("windscreen: not measured (the glass or its wiper could not be made)\n");
            return 0;
        }
        // Full coverage: every list of every segment holds as many particles as it can.
        for (int s = 0; s < Windscreen::kSegments; ++s)
            for (int list = 0; list < 3; ++list) {
                Windscreen::CoverageList& c = w.Coverage(s, 0, list);
                // List 0 is filled with drops and list 2 with dirt spots. List 1 gets a count of
                // zero, which also skips the loop below, so its remainder by count is never taken
                // with a zero divisor.
                const int count = list == 0 ? w.dropCount : list == 2 ? w.dirtSystem->GetParticleCount() : 0;
                c.count = std::min(count, Windscreen::kMaxListEntries);
                // Each segment starts 37 particles further on than the one before, wrapping at
                // count: with 960 drops, segment 2 holds 74, 75, 76 and so on. Neighbouring
                // segments thus do not begin with the same particles.
                for (int i = 0; i < c.count; ++i)
                    c.entries[i] = (i + s * 37) % count;
            }
        w.StartWipers();
        const float v[3] = {0.0f, 0.0f, -30.0f};
        float now = 0.0f;
        // Fill the glass: drops, and spots at every frame.
        for (int i = 0; i < 600; ++i) {
            // The 600 steps add up to about ten seconds. The timed frames carry on from the same
            // clock, so the windscreen never sees time run backwards.
            now += 1.0f / 60.0f;
            w.Update(1.0f, now, 1.0f / 60.0f, v);
        }
        // Each frame starts from a full glass: every drop and spot shown, every spot opaque.
        std::vector<double> times;
        for (int frame = 0; frame < 1000; ++frame) {
            for (int n = 0; n < w.dropCount; ++n) {
                w.dropSystem->ActivateParticle(n);
                // Dates each drop one second back, so that it has some age when the update sees it
                // instead of counting as just spawned.
                w.dropSlots[n].spawnTime = now - 1.0f;
            }
            for (int n = 0; n < w.dirtSystem->GetParticleCount(); ++n) {
                w.dirtSystem->ActivateParticle(n);
                w.dirtState[n] = {1.0f, 0.0f};
            }
            // The wiper is then placed by hand at one of 20 even steps of its motion: frame 5
            // gives a quarter of the full time, frame 19 gives 0.95 of it and frame 20 starts
            // again at zero.
            now += 1.0f / 60.0f;
            // A segment a frame: the sweep's lists are worked through as the blade passes.
            w.wiperPlay->SetCurrentTime(std::fmod(static_cast<float>(frame), 20.0f) / 20.0f * w.wiperPlay->GetMaxTime());
            // The clock starts after the refill and the wiper's placing, so the figure covers
            // Update alone.
            const auto start = std::chrono::steady_clock::now();
            w.Update(1.0f, now, 1.0f / 60.0f, v);
            times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        // The entry count printed is that of list 0 in segment 0, the drops' list, after the cap
        // at kMaxListEntries.
        std::printf("Windscreen::Update, %d drops and %d dirt spots shown, full wiper lists (%d entries a "
                    "segment): %.1f us per frame (median of 1000)\n",
                    w.dropCount, w.dirtSystem->GetParticleCount(), w.Coverage(0, 0, 0).count, times[times.size() / 2]);
    }
    AnimationManager::ReleaseActorsAndMotions();
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return 0;
}
