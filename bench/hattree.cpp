// Speed of the height-above-track tree, which every wheel of every car asks several times
// per 40 Hz step: FindSurface from the grid, FindSurfaceQuick when the wheel is still on
// its kept triangle, and the load of the ".hat" file with the grid fill at session load.
// The track is a synthetic hilly ring of 2.5 km, 14 m wide, in about 10,000 triangles,
// partitioned as the tool does and written to a folder of the run's own.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "assetwriter/HatWriter.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/World/hattree.h"

namespace {

using namespace tarn;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadius = 400.0;
constexpr double kHalfWidth = 7.0;
constexpr int kSegments = 1257; // 2 m each
constexpr int kLanes = 4;
constexpr int kPoints = 4096;
constexpr int kRounds = 500; // queries per measurement: kPoints x kRounds

double Height(double angle, double across) { return 8.0 * std::sin(3.0 * angle) + 0.04 * across; }

std::string RingTrack()
{
    const double extent = 2.0 * (kRadius + kHalfWidth) + 20.0;
    const double scale = HatTree::kGridSize / extent;
    const double origin = -extent / 2.0 + 0.5 / scale;
    assetwriter::HatWriter w(origin, scale, origin, scale);
    std::vector<std::vector<int>> rows(kSegments);
    for (int s = 0; s < kSegments; ++s) {
        const double angle = 2.0 * kPi * s / kSegments;
        for (int l = 0; l <= kLanes; ++l) {
            const double across = -kHalfWidth + 2.0 * kHalfWidth * l / kLanes;
            const double r = kRadius + across;
            rows[s].push_back(w.AddVertex(static_cast<float>(r * std::cos(angle)), Height(angle, across),
                                          static_cast<float>(r * std::sin(angle))));
        }
    }
    const auto ground = [](double x, double z) {
        return Height(std::atan2(z, x), std::sqrt(x * x + z * z) - kRadius);
    };
    std::vector<assetwriter::HatWriter::Triangle> triangles;
    for (int s = 0; s < kSegments; ++s) {
        const auto& a = rows[s];
        const auto& b = rows[(s + 1) % kSegments];
        for (int l = 0; l < kLanes; ++l) {
            triangles.push_back(w.Over(a[l], b[l], a[l + 1], ground));
            triangles.push_back(w.Over(b[l], b[l + 1], a[l + 1], ground));
        }
    }
    assetwriter::WritePartition(w, triangles);
    return w.Bytes();
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("vorante-bench-hattree-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    const std::string path = (root / "ring.hat").string();
    std::ofstream(path, std::ios::binary) << RingTrack();

    TerrainMaterial road;
    road.dryGrip = 1.0f;
    SpecialFX::materials = {road};
    HatTree::FillDirections();

    double bestLoad = 1e9;
    for (int pass = 0; pass < 5; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        if (!HatTree::LoadFile(path.c_str())) {
            std::printf("the synthetic track did not load\n");
            return 1;
        }
        HatTree::BuildTopGrid();
        bestLoad = std::min(bestLoad, Seconds(start));
    }

    // Points on the road, a wheel's height above it.
    std::vector<HatQuery> points(kPoints);
    uint32_t seed = 2024;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 24);
    };
    for (HatQuery& q : points) {
        const double angle = 2.0 * kPi * next();
        const double r = kRadius + (2.0 * next() - 1.0) * (kHalfWidth - 0.1);
        q.x = r * std::cos(angle);
        q.z = r * std::sin(angle);
        q.y = Height(angle, r - kRadius) + 0.3;
        q.maxRise = 1.2;
    }

    int found = 0;
    double bestSearch = 1e9;
    for (int pass = 0; pass < 5; ++pass) {
        found = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < kRounds; ++round)
            for (HatQuery& q : points) {
                q.bestDistance = HatQuery::kFarDistance;
                found += HatTree::FindSurface(q) != nullptr;
            }
        bestSearch = std::min(bestSearch, Seconds(start));
    }
    // Every query now keeps the triangle it found, as a wheel does from one pass to the next.
    double bestQuick = 1e9;
    int kept = 0;
    for (int pass = 0; pass < 5; ++pass) {
        kept = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < kRounds; ++round)
            for (HatQuery& q : points) {
                q.bestDistance = HatQuery::kFarDistance;
                const HatTriangle* before = q.triangle;
                kept += HatTree::FindSurfaceQuick(q) == before;
            }
        bestQuick = std::min(bestQuick, Seconds(start));
    }

    const double queries = double(kPoints) * kRounds;
    std::printf("track: %zu triangles, %zu nodes\n", HatTree::GetTriangles().size(), HatTree::GetNodes().size());
    std::printf("load and grid fill: %.2f ms\n", bestLoad * 1e3);
    std::printf("FindSurface from the grid: %.1f ns per query (%.1f%% found)\n", bestSearch / queries * 1e9,
                100.0 * found / queries);
    std::printf("FindSurfaceQuick on the kept triangle: %.1f ns per query (%.1f%% kept)\n", bestQuick / queries * 1e9,
                100.0 * kept / queries);

    HatTree::Clear();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
