// Arbitrary bytes as a track's ".hat" file, loaded into the height-above-track tree, the
// grid filled, and points across the grid queried. The first byte chooses how the rest
// reaches the loader: odd, compressed by the gzip writer (so that the gzip reader sees
// well-formed streams of any content); even, as it is (plain, or gzip bytes of the
// corpus). A failed load must leave the empty tree; a loaded one must answer every query
// from inside its own arrays with a surface that is a number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "App/Source/Presentation/camman.h"
#include "App/Source/World/hattree.h"
#include "Framework/SmartFile.h"
#include "Framework/Vec3.h"
#include "fuzz_files.h"

namespace {

bool WriteCompressed(const std::string& path, const uint8_t* data, size_t size)
{
    KovUtility::SmartFile file;
    if (!file.OpenWrite(path.c_str(), KovUtility::SmartFile::kGzip4))
        return false;
    const bool written = size == 0 || file.Write(data, static_cast<int>(size)) == static_cast<int>(size);
    return file.Close() && written;
}

void Query(double x, double y, double z)
{
    using namespace tarn;
    const auto& triangles = HatTree::GetTriangles();
    HatQuery query;
    query.x = x;
    query.y = y;
    query.z = z;
    query.maxRise = 1e6;
    query.height = 12345.0;
    Vec3 normal(7, 7, 7);
    const HatTriangle* found = HatTree::GetNormal(query, normal);
    if (!found) {
        if (query.height != 12345.0 || !(normal == Vec3(7, 7, 7)))
            std::abort();
        return;
    }
    if (found < triangles.data() || found >= triangles.data() + triangles.size() || !std::isfinite(query.height) ||
        !found->material)
        std::abort();
    query.bestDistance = HatQuery::kFarDistance;
    if (HatTree::FindSurfaceQuick(query) != found)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tarn;
    static const bool prepared = [] {
        TerrainMaterial road;
        road.dryGrip = 1.0f;
        TerrainMaterial sunk = road;
        sunk.sink = 0.05f;
        SpecialFX::materials = {road, sunk};
        return true;
    }();
    (void)prepared;
    if (size == 0)
        return 0;

    const std::string& path = fuzz_files::ScratchFile("hatfile-fuzz", ".hat");
    const bool compress = (data[0] & 1) != 0;
    if (!(compress ? WriteCompressed(path, data + 1, size - 1) : fuzz_files::Write(path, data + 1, size - 1)))
        return 0;

    HatTree::FillDirections();
    if (!HatTree::LoadFile(path.c_str())) {
        if (!HatTree::GetNodes().empty() || !HatTree::GetTriangles().empty() || HatTree::GetScaleX() != 0.0)
            std::abort();
        return 0;
    }
    HatTree::BuildTopGrid();
    const double cellX = HatTree::GetScaleX() != 0.0 ? 1.0 / HatTree::GetScaleX() : 1.0;
    const double cellZ = HatTree::GetScaleZ() != 0.0 ? 1.0 / HatTree::GetScaleZ() : 1.0;
    for (int i = -2; i < HatTree::kGridSize + 2; i += 3)
        for (int k = -2; k < HatTree::kGridSize + 2; k += 3)
            Query(HatTree::GetOriginX() + cellX * (i + 0.25), 0.0, HatTree::GetOriginZ() + cellZ * (k + 0.25));
    Query(std::nan(""), 0.0, 0.0);
    Query(1e300, 0.0, -1e300);
    HatTree::Clear();
    return 0;
}
