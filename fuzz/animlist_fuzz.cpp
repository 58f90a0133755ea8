// Arbitrary text as an animation list file: motion lists, object blocks of every type
// with their placement keys, broken and unclosed blocks. The objects' actor, mesh and
// motions exist, so that objects are created, placed on the ground, turned towards a
// straight of racing line, registered with the steward and updated once. After each
// input the manager and the scene are emptied again, so that every input starts from the
// same state; a load must leave the engine's search paths as it found them.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "App/Source/Pit/animationloader.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/hattree.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Framework/Random.h"
#include "Framework/SmartFile.h"
#include "Framework/Vfs.h"
#include "assetwriter/AnimWriter.h"
#include "assetwriter/HatWriter.h"
#include "assetwriter/YmkWriter.h"
#include "fuzz_engine.h"

namespace {

// The same name is used to write the list and to load it, so each input's bytes are what the
// loader reads.
constexpr char kListName[] = "?|fuzz.ani";

void PutMemoryFile(const char* name, const std::string& bytes)
{
    // An input of no bytes skips the write, yet the file is still opened and closed. A failed open
    // aborts, because the loader would otherwise run on something other than this input.
    KovUtility::SmartFile out;
    if (!out.OpenWrite(name))
        std::abort();
    if (!bytes.empty())
        out.Write(bytes.data(), static_cast<int>(bytes.size()));
    out.Close();
}

void Put(const std::string& path, const std::string& bytes)
{
    fuzz_files::Write(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Corners of a unit square in the plane z = 0, from y = -0.2 to 0.8. The actor and the YMK mesh
// both take their vertices from here, so the two shapes agree.
const float kSquare[4][3] = {{0, -0.2f, 0}, {1, -0.2f, 0}, {0, 0.8f, 0}, {1, 0.8f, 0}};

// A square on a "Bip01" skeleton, and the same square as a YMK mesh.
void WriteFigure(const std::string& folder)
{
    assetwriter::AnimActorDesc actor;
    assetwriter::AnimNode body;
    body.name = "Body";
    assetwriter::AnimNode root;
    root.name = "Bip01";
    root.position[1] = 0.9f;
    actor.nodes = {body, root};
    assetwriter::AnimMesh mesh;
    mesh.orgVertexCount = 4;
    assetwriter::AnimSubMesh sub;
    assetwriter::YmkGroup group;
    for (int i = 0; i < 4; ++i) {
        assetwriter::AnimVertex v;
        for (int k = 0; k < 3; ++k)
            v.position[k] = kSquare[i][k];
        // Each vertex is its own original vertex, so the numbers 0 to 3 stay below the
        // orgVertexCount of 4 and match the four influence lists of the skin.
        v.org = i;
        sub.vertices.push_back(v);
        group.vertices.push_back(assetwriter::VertexAt(kSquare[i][0], kSquare[i][1], kSquare[i][2]));
    }
    // Two triangles share the diagonal from corner 1 to corner 2.
    sub.indices = {0, 1, 2, 2, 1, 3};
    mesh.subMeshes = {sub};
    actor.meshes = {mesh};
    assetwriter::AnimSkin skin;
    // Node 1 is the second entry of actor.nodes, "Bip01", so all four vertices follow that bone
    // with full weight. Swapping the nodes would bind the square to "Body", which the motions
    // below don't name.
    skin.influences.assign(4, {assetwriter::AnimInfluence{1, 1.0f}});
    actor.skins = {skin};
    Put(folder + "fig.fxa", assetwriter::ActorFileBytes(actor));

    assetwriter::YmkMesh ymk;
    ymk.name = "FIG";
    ymk.flags = 0x20;
    group.indices = {0, 1, 2, 2, 1, 3};
    group.primitive = 4;
    ymk.groups = {group};
    assetwriter::YmkTriangle triangle;
    triangle.vertex[1] = 1;
    triangle.vertex[2] = 2;
    ymk.triangles = {triangle};
    // The plane is computed from the group's own corners, so it stays consistent if kSquare
    // changes.
    ymk.planes = {assetwriter::PlaneThrough(group.vertices[0].position, group.vertices[1].position,
                                            group.vertices[2].position)};
    ymk.materials = {assetwriter::SimpleMaterial("FIG", "fig.dds")};
    Put(folder + "fig.ymk", assetwriter::YmkBytes(ymk));
    // Placeholder bytes, not a real picture: they only give the material's texture name a file to
    // find.
    Put(folder + "fig.dds", "image");

    // Four names carry the same one-second motion, whose part name must match the skeleton's
    // "Bip01" to drive it.
    for (const char* name : {"idle.fxm", "wavel.fxm", "waver.fxm", "react.fxm"}) {
        assetwriter::AnimMotionPart part;
        part.part.name = "Bip01";
        assetwriter::AnimKey a;
        assetwriter::AnimKey b;
        b.time = 1.0f;
        b.value[1] = 0.1f;
        part.tracks = {{'P', {a, b}}};
        Put(folder + name, assetwriter::MotionFileBytes({part}));
    }
}

// Flat ground over +-500 m and a straight of racing line along x.
void LayTrack(const std::string& content)
{
    // 32 / 1000 is 0.032 per metre, so the 1000 m from -500 to 500 span 32 units on each axis.
    assetwriter::HatWriter w(-500.0, 32.0 / 1000.0, -500.0, 32.0 / 1000.0);
    const auto flat = [](double, double) { return 0.0; };
    const int a = w.AddVertex(-500, 0, -500);
    const int b = w.AddVertex(500, 0, -500);
    const int c = w.AddVertex(-500, 0, 500);
    const int d = w.AddVertex(500, 0, 500);
    // The two triangles meet along b-c and together cover the whole square, at height 0
    // everywhere.
    w.Leaf(0.0f, 0.0f, {w.Over(a, b, c, flat), w.Over(b, d, c, flat)});
    Put(content + "ground.hat", w.Bytes());
    tarn::TerrainMaterial grass;
    grass.namePrefixes = "GRASS";
    tarn::SpecialFX::materials = {grass};
    tarn::HatTree::FillDirections();
    if (!tarn::HatTree::LoadFile((content + "ground.hat").c_str()))
        std::abort();
    tarn::HatTree::BuildTopGrid();

    tarn::Waypoint* points = tarn::AIDatabase::AllocateWaypoints(10);
    for (int i = 0; i < 10; ++i) {
        // Points run from x = -200 to x = 160 in steps of 40 m, while lap distance runs from 0 to
        // 360; one more step gives the lap length of 400 set below.
        points[i].position = points[i].linePoint = Vec3(40.0f * static_cast<float>(i - 5), 0.0f, 0.0f);
        points[i].perpendicular = Vec3(0.0f, 0.0f, 1.0f);
        points[i].lapDistance = 40.0f * static_cast<float>(i);
        points[i].leftWidth = points[i].rightWidth = 10.0f;
        // The links form a ring: point 9 leads to 0, and adding 9 instead of subtracting 1 keeps
        // the index of point 0's predecessor from going negative.
        points[i].next = &points[(i + 1) % 10];
        points[i].previous = &points[(i + 9) % 10];
    }
    tarn::AIDatabase::SetLapLength(400.0f);
}

void Start()
{
    // The engine comes first because it supplies the content folder that the figure and the track
    // are written to.
    const std::string& content = fuzz_engine::StartNullEngine("animlist-fuzz");
    SetPlatformFileSystemActive(1);
    std::filesystem::create_directories(content + "GameData/Animations/Objects");
    WriteFigure(content + "GameData/Animations/Objects/");
    LayTrack(content);
    gRandomSource.InitFromSeed(1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A static initialiser runs once per process, so the engine, figure files, ground and racing
    // line are shared by all inputs; only what follows is rebuilt for each.
    static const bool started = (Start(), true);
    (void)started;
    PutMemoryFile(kListName, std::string(reinterpret_cast<const char*>(data), size));
    tarn::cubeScene* scene = nullptr;
    if (tarn::cubeEngine::CreateScene(&scene, 0) != 0)
        std::abort();
    tarn::gVidMan.SetTrackScene(scene);
    // This is a copy, not a reference, so the later comparison sees any path the load added,
    // removed or reordered.
    const std::vector<std::string> pathsBefore = tarn::GetFileLocator().GetSearchPaths(0);
    {
        // The inner block destroys the loader before the paths are compared, so the check covers
        // its destructor too.
        tarn::AnimationLoader loader;
        loader.Load(kListName);
    }
    if (tarn::GetFileLocator().GetSearchPaths(0) != pathsBefore)
        std::abort();
    tarn::AnimationManager::Update(0.25f, true);
    // The manager is emptied while the scene still exists, and the steward must then hold no
    // marshal from this input.
    tarn::AnimationManager::Restart();
    tarn::AnimationManager::Post();
    if (tarn::Steward::GetMarshalCount() != 0)
        std::abort();
    // The global pointer is cleared before the scene is destroyed, so it never refers to a dead
    // scene.
    tarn::gVidMan.SetTrackScene(nullptr);
    tarn::cubeEngine::DestroyScene(scene);
    tarn::GetFileLocator().ClearSceneEntries();
    tarn::cubeMaterialLib::Get().Clear(true);
    return 0;
}
