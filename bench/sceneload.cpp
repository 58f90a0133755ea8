// Track loading and the scene's per-frame arithmetic on the null device.
// - Load a synthetic track (2,000 instances over 200 meshes in 10 folders and a MAS
//   archive, 8 views, 64 omni lights) from its scene file, cold (the listing cache
//   emptied) and with the listing cache warm.
// - Build the static grid, and walk its cells for each view.
// - Select the omni lights of every geometry.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeStaticGrid.h"
#include "Engine/cubeView.h"
#include "Framework/Vfs.h"
#include "assetwriter/MasWriter.h"
#include "assetwriter/YmkWriter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// With these numbers each mesh is used by ten instances and each folder holds 20 mesh files.
constexpr int kMeshes = 200;
constexpr int kFolders = 10;
constexpr int kInstances = 2000;
constexpr int kViews = 8;
constexpr int kLights = 64;
constexpr int kWalkRounds = 1000;

// A name with a number, "objects3" or "m17.ymk".
std::string Numbered(const char* stem, int n, const char* ending = "")
{
    std::ostringstream text;
    text << stem << n << ending;
    return text.str();
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A small mesh placed by the instance: a quad of two triangles.
std::string MeshBytes(int n)
{
    assetwriter::YmkMesh mesh;
    mesh.name = Numbered("M", n);
    mesh.flags = 0x20;
    // Twenty material names are shared by the 200 meshes: mesh 37 uses MAT17.
    mesh.materials = {assetwriter::SimpleMaterial(Numbered("MAT", n % 20), "track.dds")};
    assetwriter::YmkGroup group;
    group.vertices = {assetwriter::VertexAt(0, 0, 0), assetwriter::VertexAt(4, 0, 0), assetwriter::VertexAt(4, 0, 4),
                      assetwriter::VertexAt(0, 0, 4)};
    // The two triangles share the diagonal from vertex 0 to vertex 2.
    group.indices = {0, 1, 2, 0, 2, 3};
    group.primitive = 4;
    mesh.groups.push_back(group);
    // Slightly more than half the diagonal of the 4 by 4 quad, which is about 2.83.
    mesh.radius = 3.0f;
    // The bits of c choose the corner: bit 0 sets x and bit 2 sets z, so corner 5 lies at x 4 and
    // z 4. The y values are not written, as the quad is flat.
    for (int c = 0; c < 8; ++c) {
        mesh.localBox[c][0] = mesh.worldBox[c][0] = (c & 1) ? 4.0f : 0.0f;
        mesh.localBox[c][2] = mesh.worldBox[c][2] = (c & 4) ? 4.0f : 0.0f;
    }
    return assetwriter::YmkBytes(mesh);
}

// Builds the scene file that main writes as track.scn. Its names must agree with the files main
// creates, since the mesh and folder names are formed separately in both places.
std::string SceneText()
{
    std::ostringstream text;
    text << "MASFILE=(track.mas)\n";
    // The instances name their meshes without a folder, so these paths have to cover every folder
    // main puts meshes in.
    for (int f = 0; f < kFolders; ++f)
        text << "SEARCHPATH=\"objects" << f << "\"\n";
    for (int v = 0; v < kViews; ++v)
        text << "VIEW=(tv" << v << ")\n{\nPOS=(" << -100 * v << ",-5,0)\nFOV=(60,45)\nCLIPPLANES=(1,600)\nSIZE=(1,1)\n"
             << "CENTER=(0.5,0.5)\n}\n";
    // The lamps stand 30 apart along x with a range of 120, so the ranges of neighbours overlap
    // and a geometry can be reached by several lights.
    for (int l = 0; l < kLights; ++l)
        text << "LIGHT=(lamp" << l << ")\n{\nTYPE=(OMNI)\nPOS=(" << l * 30 << ",10,0)\nRANGE=(0,120)\n"
             << "COLOR=(255,255,255)\n}\n";
    // Fifty instances form a row, 20 apart in x, and the rows are 25 apart in z. Instance 137 uses
    // m137.ymk and stands at x 740, z 50.
    for (int i = 0; i < kInstances; ++i)
        text << "INSTANCE=(obj" << i << ")\n{\nMESHFILE=(m" << i % kMeshes << ".ymk) LODOUT=(500)\nPOS=("
             << (i % 50) * 20 << ",0," << (i / 50) * 25 << ")\n}\n";
    return text.str();
}

} // namespace

int main()
{
    const fs::path folder = fs::temp_directory_path() / Numbered("vorante-bench-sceneload-", static_cast<int>(::getpid()));
    fs::create_directories(folder / "GameData");
    // The texture files hold just the word "image", so no real picture data enters the load time.
    std::ofstream(folder / "track.dds") << "image";
    std::ofstream(folder / "GameData" / "debug_g.dds") << "image";
    // The folders must exist before the meshes are written, because an output stream does not
    // create them.
    for (int f = 0; f < kFolders; ++f)
        fs::create_directories(folder / Numbered("objects", f));
    // The remainder spreads the meshes over the folders: mesh 37 is written to objects7/m37.ymk.
    for (int m = 0; m < kMeshes; ++m)
        std::ofstream(folder / Numbered("objects", m % kFolders) / Numbered("m", m, ".ymk"),
                      std::ios::binary)
            << MeshBytes(m);
    assetwriter::MasArchive archive;
    archive.entries.push_back({"track.dds", "image", {}, 0});
    std::ofstream(folder / "track.mas", std::ios::binary) << assetwriter::MasBytes(archive);
    std::ofstream(folder / "track.scn", std::ios::binary) << SceneText();

    const fs::path home = fs::current_path();
    // The scene is loaded below by a relative name, so the track's folder has to be the current
    // one by then.
    fs::current_path(folder);
    tarn::cubeEngineInitRecord record;
    record.flags = tarn::kEngineInitNullDevice;
    tarn::cubeEngine* engine = nullptr;
    if (tarn::cubeEngine::Create(&engine, record) != 0) {
        std::printf("engine failed to start\n");
        return 1;
    }
    tarn::cubeEngine::GetDevice()->backBufferWidth = 1280;
    tarn::cubeEngine::GetDevice()->backBufferHeight = 720;
    tarn::cubeEngine::AddSearchPath(folder.c_str(), 0);

    tarn::cubeScene* scene = nullptr;
    // The cold pass must come first: it empties the listing cache and its load fills it again for
    // the warm pass.
    for (const bool warm : {false, true}) {
        if (!warm)
            VfsReset();
        // The first pass's scene is removed before the clock starts, so unloading is not measured.
        // The second scene stays for the measurements below.
        if (scene)
            tarn::cubeEngine::DestroyScene(scene);
        const auto start = Clock::now();
        if (tarn::cubeEngine::LoadScene(&scene, "track.scn", 0) != 0) {
            std::printf("track failed to load: %s\n", tarn::cubeErrorTrack::GetText());
            return 1;
        }
        std::printf("track load (%d instances, %d meshes), %s: %.1f ms\n", scene->GetInstanceCount(), kMeshes,
                    warm ? "listing cache warm" : "cold", Seconds(start) * 1e3);
    }

    auto start = Clock::now();
    // The walk below goes through scene->grid, so this has to come before it.
    scene->BuildStaticGrid();
    std::printf("static grid build: %.3f ms\n", Seconds(start) * 1e3);

    int drawn = 0;
    start = Clock::now();
    // All views of one round are walked with the same gridCounter value, and the next round gets a
    // new one.
    for (int round = 0; round < kWalkRounds; ++round) {
        for (int v = 0; v < scene->views.GetCount(); ++v) {
            tarn::cubeView* view = scene->views.GetAt(v);
            drawn += scene->grid->DrawVisibleCells(view, scene->gridCounter);
        }
        ++scene->gridCounter;
    }
    // The time is divided by 8,000 walks, so 40 ms would print as 5 us per view. The instance
    // count is the sum over all views of one round, in whole numbers.
    std::printf("grid cell walk: %.2f us per view (%d instances handed on per pass)\n",
                Seconds(start) * 1e6 / (kWalkRounds * kViews), drawn / kWalkRounds);

    int geometries = 0;
    int selected = 0;
    start = Clock::now();
    for (int i = 0; i < scene->GetInstanceCount(); ++i) {
        tarn::cubeInstance* instance = scene->GetInstance(i);
        for (int g = 0; g < instance->geometries.GetCount(); ++g) {
            scene->SelectLights(nullptr, instance, instance->geometries.GetAt(g), scene->lights[1]);
            ++geometries;
            // Read directly after SelectLights, since the count belongs to the instance and the
            // next geometry's selection may change it.
            selected += instance->selectedLightCount;
        }
    }
    std::printf("SelectLights: %.3f us per geometry over %d omni lights (%.1f selected on average)\n",
                Seconds(start) * 1e6 / geometries, scene->lights[1].GetCount(),
                static_cast<double>(selected) / geometries);

    // The engine is shut down while its files still exist; then the folder is left, and only then
    // deleted.
    tarn::cubeEngine::Destroy(engine);
    fs::current_path(home);
    std::error_code ec;
    // With the error code, a failed deletion neither throws nor changes the exit code.
    fs::remove_all(folder, ec);
    return 0;
}
