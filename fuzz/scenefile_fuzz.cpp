// Arbitrary text as a scene file, loaded into a new scene on the null device: every
// top-level key and block reader, includes of in-memory files (one that includes itself,
// one that includes the input), meshes that resolve to one small fixed mesh or to
// nothing, actors and responses; then one frame of the scene is drawn through an active
// view of its own beside whatever views the file made, with the reflection mappers' clock
// moved past every interval a file can set that it could pass, so that each mapper the
// file declares makes its target and draws. Whatever the text holds, the
// scene is destroyed again and the scene folders and archives emptied, so that each
// input starts from the same state; a load must leave the archive look-up mode as it
// found it. A scene that holds a reflective instance ("RREFLECT00" to "RREFLECT98") also
// gets the wet-road reflections made for it and updated once, and their views draw in
// the frame.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <cstdio>

#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/reflectedviews.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/SmartFile.h"
#include "assetwriter/YmkWriter.h"
#include "fuzz_engine.h"

namespace {

constexpr char kSceneName[] = "?|fuzz.scn";

// The mappers' clock: 0 while the file loads, then far on before the frame.
int64_t gMapperTicks = 0;
int64_t ReadMapperTicks() { return gMapperTicks; }
int64_t MapperFrequency() { return 1000000000; }
constexpr int64_t kFarOn = int64_t(1) << 62;

void PutMemoryFile(const char* name, const std::string& bytes)
{
    KovUtility::SmartFile out;
    if (!out.OpenWrite(name))
        std::abort();
    if (!bytes.empty())
        out.Write(bytes.data(), static_cast<int>(bytes.size()));
    out.Close();
}

// One triangle, the mesh every MESHFILE=(?|BOX.YMK) finds; MESHFILE=(?|WET.YMK) finds the
// same triangle with a reflective material of two slots.
std::string BoxMesh(bool wet = false)
{
    assetwriter::YmkMesh mesh;
    mesh.name = "BOX";
    mesh.flags = 0x20;
    assetwriter::YmkGroup group;
    group.vertices = {assetwriter::VertexAt(0, 0, 0), assetwriter::VertexAt(1, 0, 0), assetwriter::VertexAt(0, 0, 1)};
    group.indices = {0, 1, 2};
    group.primitive = 4;
    mesh.groups.push_back(group);
    assetwriter::YmkTriangle triangle;
    triangle.vertex[1] = 1;
    triangle.vertex[2] = 2;
    mesh.triangles.push_back(triangle);
    mesh.planes.push_back(assetwriter::PlaneThrough(group.vertices[0].position, group.vertices[1].position,
                                                    group.vertices[2].position));
    mesh.materials = {assetwriter::SimpleMaterial(wet ? "ROAD_RREFLECT" : "ROCK", "rock.dds")};
    if (wet) {
        assetwriter::MatDesc& material = mesh.materials.front();
        material.stages.push_back(material.stages.front());
        for (assetwriter::MatLevel& level : material.levels) {
            level.firstStage = 0;
            level.stageCount = 2;
        }
    }
    return assetwriter::YmkBytes(mesh);
}

void Start()
{
    fuzz_engine::StartNullEngine("scenefile-fuzz");
    // The reflections' two render textures stay on the engine's texture list from one
    // input to the next, as a later session finds them there; the engine is shut down
    // before the program's statics go, so that the list still frees them.
    std::atexit([] { tarn::cubeEngine::Reset(); });
    static const HiResTimer::Counter counter{&ReadMapperTicks, &MapperFrequency};
    tarn::cubeEngine::SetMapperCounter(&counter);
    PutMemoryFile("?|BOX.YMK", BoxMesh());
    PutMemoryFile("?|WET.YMK", BoxMesh(true));
    PutMemoryFile("?|self.scn", "INCLUDESCENE=\"?|self.scn\"\nINSTANCE=(inc)\n{\nMESHFILE=(?|BOX.YMK)\n}\n");
    // Reflections on: any weather but sunny, and the effect switched on.
    tarn::gPlayerFile.OfCurrentMode(tarn::pf::Weather).Set(0);
    tarn::gPlayerFile[tarn::pf::ReflectionEffects].Set(1);
    PutMemoryFile("?|back.scn", "INCLUDESCENE=\"?|fuzz.scn\"\nLIGHT=(l)\n{\nTYPE=(OMNI)\n}\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (Start(), true);
    (void)started;
    PutMemoryFile(kSceneName, std::string(reinterpret_cast<const char*>(data), size));
    tarn::cubeEngine::RegisterActor("VEHICLE", nullptr, 1);
    tarn::cubeEngine::RegisterResponse("TIMING", nullptr, 2);

    // The last byte chooses the load flags: full search, shadows of both kinds, a grid.
    const uint8_t choice = size > 0 ? data[size - 1] : 0;
    uint32_t flags = 0;
    if (choice & 1)
        flags |= 0x200;
    if (choice & 2)
        flags |= tarn::kSceneShadowBits;
    if (choice & 4)
        flags |= tarn::kSceneStaticGrid;
    gMapperTicks = 0;
    tarn::cubeScene* scene = nullptr;
    if (tarn::cubeEngine::CreateScene(&scene, flags & tarn::kSceneStaticGrid) != 0)
        std::abort();
    scene->shadowSizeShift = static_cast<int8_t>(choice) >> 4;
    scene->Load(kSceneName, flags, (choice & 8) ? 1 : 0);
    if (tarn::cubeEngine::GetArchiveLookupMode() != 1)
        std::abort();
    for (int i = 0; i < scene->GetInstanceCount(); ++i) {
        float low[3];
        float high[3];
        tarn::GetInstanceBounds(scene->GetInstance(i), low, high);
    }
    bool reflective = false;
    for (int n = 0; n < tarn::ReflectedViewsMgr::kReflectiveInstances && !reflective; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "RREFLECT%2.2d", n);
        reflective = scene->FindInstance(name) != nullptr;
    }
    if (reflective) {
        tarn::ReflectedViewsMgr::Init();
        tarn::ReflectedViewsMgr::Update();
    }
    tarn::cubeView* view = nullptr;
    // The view draws the shadows, so that every caster and receiver of the input reaches
    // the whole shadow frame: the aim, the receiver search, the caster draw and the
    // projected textures.
    if (scene->CreateView(&view, "FUZZ", 0) == 0 && view) {
        view->flags |= tarn::kViewShadows;
        view->SetActive(true);
        view->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, tarn::kViewportFractions);
    }
    gMapperTicks = kFarOn;
    scene->Render(0);
    tarn::ReflectedViewsMgr::Release();
    tarn::cubeEngine::DestroyScene(scene);
    tarn::GetFileLocator().ClearSceneEntries();
    tarn::cubeMaterialLib::Get().Clear(true);
    return 0;
}
