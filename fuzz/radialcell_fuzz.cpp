// Arbitrary instance names and SPECIAL1 values for the advertising glue: each line of the
// input is one instance of a small fixed ad mesh, its first two bytes the SPECIAL1 value
// (0 for none) and the rest its name. Every name goes through Radial::ParseCellName, then
// the scene through Radial::ScanScene on the advertising kit's test back end, which must
// give each cell the SPECIAL1 value of its instance or the running number, never more
// cells than instances, and leave nothing behind once the session ends.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "App/Radial/Radial.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Framework/SmartFile.h"
#include "Platform/Ads/Ads.h"
#include "assetwriter/YmkWriter.h"
#include "fuzz_check.h"
#include "fuzz_engine.h"

namespace {

constexpr size_t kMaxInstances = 16;

// One flat triangle drawn with an ad material.
std::string AdMesh()
{
    assetwriter::YmkMesh mesh;
    mesh.name = "AD";
    mesh.flags = 0x20;
    assetwriter::YmkGroup group;
    group.vertices = {assetwriter::VertexAt(0, 0, 5), assetwriter::VertexAt(0, 1, 5), assetwriter::VertexAt(1, 0, 5)};
    group.indices = {0, 1, 2};
    group.primitive = 4;
    mesh.groups.push_back(group);
    assetwriter::YmkTriangle triangle;
    triangle.vertex[1] = 1;
    triangle.vertex[2] = 2;
    mesh.triangles.push_back(triangle);
    mesh.planes.push_back(assetwriter::PlaneThrough(group.vertices[0].position, group.vertices[1].position,
                                                    group.vertices[2].position));
    mesh.materials = {assetwriter::SimpleMaterial("IGAMAT", "ad.dds")};
    return assetwriter::YmkBytes(mesh);
}

void Start()
{
    const std::string& content = fuzz_engine::StartNullEngine("radialcell-fuzz");
    fuzz_files::Write(content + "ad.dds", reinterpret_cast<const uint8_t*>("image"), 5);
    const std::string mesh = AdMesh();
    fuzz_files::Write(content + "AD.YMK", reinterpret_cast<const uint8_t*>(mesh.data()), mesh.size());
    plat::ads::SelectBackend(plat::ads::Backend::Test);
    tarn::Radial::GetInstance()->Init(148);
    if (!tarn::Radial::GetInstance()->IsInitialised())
        std::abort();
}

struct Entry {
    std::string name;
    int32_t special = 0;
};

std::vector<Entry> Split(const uint8_t* data, size_t size)
{
    std::vector<Entry> entries;
    size_t at = 0;
    while (at < size && entries.size() < kMaxInstances) {
        size_t end = at;
        while (end < size && data[end] != '\n')
            ++end;
        Entry entry;
        if (end - at >= 2) {
            entry.special = static_cast<int16_t>(data[at] | (data[at + 1] << 8));
            entry.name.assign(reinterpret_cast<const char*>(data + at + 2), end - at - 2);
        }
        entries.push_back(entry);
        at = end + 1;
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (Start(), true);
    (void)started;
    const std::vector<Entry> entries = Split(data, size);
    for (const Entry& entry : entries) {
        int id = 0, format = 0;
        tarn::Radial::ParseCellName(entry.name.c_str(), &id, &format);
    }

    tarn::cubeScene* scene = nullptr;
    if (tarn::cubeEngine::CreateScene(&scene, 0) != 0)
        std::abort();
    std::vector<tarn::cubeInstance*> made;
    for (const Entry& entry : entries) {
        tarn::cubeInstance* instance = nullptr;
        if (scene->CreateInstance(&instance, entry.name.c_str(), "AD.YMK", 0) != 0 || !instance)
            continue;
        if (entry.special)
            instance->SetSpecialValue(entry.special, 0x800);
        made.push_back(instance);
    }
    tarn::Radial* radial = tarn::Radial::GetInstance();
    radial->ScanScene(scene);
    fuzz_check::Check(radial->Cells().GetCount() <= static_cast<int>(made.size()));
    // Every cell's number is its SPECIAL1 value or the running number of an ad instance.
    for (int i = 0; i < radial->Cells().GetCount(); ++i) {
        const tarn::RadialCell* cell = radial->Cells().GetAt(i);
        int32_t special = 0;
        cell->instance->GetSpecialValue(&special, 0x800);
        fuzz_check::Check(special != 0 ? cell->cellNumber == special
                                       : cell->cellNumber >= 1 && cell->cellNumber <= static_cast<int>(made.size()));
        fuzz_check::Check(cell->format != 0);
    }
    radial->Shutdown();
    fuzz_check::Check(radial->Cells().GetCount() == 0 && radial->Contents().GetCount() == 0);
    plat::ads::GetTestKit().calls.clear();
    plat::ads::GetTestKit().reports.clear();
    tarn::cubeEngine::DestroyScene(scene);
    return 0;
}
