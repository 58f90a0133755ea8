// Arbitrary text as a scene file, loaded into a new scene on the null device: every
// top-level key and block reader, includes of in-memory files (one that includes itself,
// one that includes the input), meshes that resolve to one small fixed mesh or to
// nothing, actors and responses; then one frame of the scene is drawn through an active
// view of its own beside whatever views the file made, with the reflection mappers' clock
// moved past every interval a file can set that it could pass, so that each mapper the
// file declares makes its target and draws. Whatever the text holds, the
// scene is destroyed again and the scene folders and archives emptied, so that each
// input starts from the same state; a load must leave the archive look-up mode as it
// found it.
#include <cstdint>
#include <cstdlib>
#include <string>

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

// One triangle, the mesh every MESHFILE=(?|BOX.YMK) finds.
std::string BoxMesh()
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
    mesh.materials = {assetwriter::SimpleMaterial("ROCK", "rock.dds")};
    return assetwriter::YmkBytes(mesh);
}

void Start()
{
    fuzz_engine::StartNullEngine("scenefile-fuzz");
    static const HiResTimer::Counter counter{&ReadMapperTicks, &MapperFrequency};
    tarn::cubeEngine::SetMapperCounter(&counter);
    PutMemoryFile("?|BOX.YMK", BoxMesh());
    PutMemoryFile("?|self.scn", "INCLUDESCENE=\"?|self.scn\"\nINSTANCE=(inc)\n{\nMESHFILE=(?|BOX.YMK)\n}\n");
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
    tarn::cubeEngine::DestroyScene(scene);
    tarn::GetFileLocator().ClearSceneEntries();
    tarn::cubeMaterialLib::Get().Clear(true);
    return 0;
}
