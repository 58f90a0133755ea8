// The height-above-track file: the ground a car can reach (road, pit lane, verges, grass,
// the run-off out to the fence and the infield; not the walls) as triangles in a
// partition tree. Each triangle stores the position of its surface among the effects
// file's surfaces. The road and the pit lane lie on the centre line's heights; the verges
// and the grass lie a little lower, so that where the pit lane crosses them a query from
// above finds the lane, the nearest surface below. Beyond the walls the ground carries the
// grass's surface: a car that passes a wall drives on there rather than falling, out to
// the fence on the lap's outer side and across the whole infield on its inner side.
#include <algorithm>
#include <cmath>

#include "Content.h"
#include "Infield.h"
#include "assetwriter/HatWriter.h"
#include "assetwriter/WriteError.h"

namespace contentgen {

namespace {

// Vertex indices are packed in 21 bits.
constexpr int kMaxHatVertices = 1 << 21;
constexpr int kGridCells = 32;

struct Vertex {
    double x, y, z;
};

struct Tri {
    int corner[3];
    int material;
};

struct Ground {
    std::vector<Vertex> vertices;
    std::vector<Tri> triangles;

    // A row of vertices across a line point at the given offsets to the right, each lowered.
    std::vector<int> Row(const LinePoint& p, const std::vector<double>& offsets, const std::vector<double>& drops)
    {
        const Point right = RightOf(p.direction);
        std::vector<int> row;
        for (size_t k = 0; k < offsets.size(); ++k) {
            row.push_back(static_cast<int>(vertices.size()));
            vertices.push_back({p.position.x + right.x * offsets[k], p.position.y - drops[k],
                                p.position.z + right.z * offsets[k]});
        }
        return row;
    }

    // Two triangles per band between two rows.
    void Join(const std::vector<int>& a, const std::vector<int>& b, const std::vector<int>& materials)
    {
        for (size_t k = 0; k + 1 < a.size(); ++k) {
            triangles.push_back({{a[k], b[k], b[k + 1]}, materials[k]});
            triangles.push_back({{a[k], b[k + 1], a[k + 1]}, materials[k]});
        }
    }
};

} // namespace

void AddHeightFile(const Description& description, const Circuit& circuit, ContentFiles& files)
{
    const int road = SurfaceIndex(description, "road"), pit = SurfaceIndex(description, "pit");
    const int verge = SurfaceIndex(description, "verge"), grass = SurfaceIndex(description, "grass");
    const double half = 0.5 * circuit.width;
    const double edge = half + circuit.verge, outer = circuit.WallOffset(), fence = circuit.FenceOffset();
    // Across the track from left to right, with the run-off on the lap's outer side.
    std::vector<double> offsets = {-outer, -edge, -half, half, edge, outer};
    std::vector<double> drops = {kGrassDrop, kVergeDrop, 0.0, 0.0, kVergeDrop, kGrassDrop};
    std::vector<int> bands = {grass, verge, road, verge, grass};
    const bool outsideRight = circuit.OutsideSign() > 0.0;
    if (outsideRight) {
        offsets.push_back(fence);
        drops.push_back(kGrassDrop);
        bands.push_back(grass);
    } else {
        offsets.insert(offsets.begin(), -fence);
        drops.insert(drops.begin(), kGrassDrop);
        bands.insert(bands.begin(), grass);
    }
    // The inner walls' foot: where the infield meets the grass.
    const size_t innerEdge = outsideRight ? 0 : offsets.size() - 1;

    Ground ground;
    const PathLayout layout = LayOutPaths(circuit);
    std::vector<int> firstRow = ground.Row(circuit.At(0.0), offsets, drops);
    std::vector<int> ring = {firstRow[innerEdge]};
    std::vector<int> previous = firstRow;
    for (int i = 1; i <= layout.trackNodes; ++i) {
        const std::vector<int> row =
            i == layout.trackNodes ? firstRow : ground.Row(circuit.At(layout.step * i), offsets, drops);
        ground.Join(previous, row, bands);
        if (i < layout.trackNodes)
            ring.push_back(row[innerEdge]);
        previous = row;
    }
    // The infield shares the rows' vertices along its edge, so that no gap opens between.
    const InfieldGround infield = FillInfield(InfieldRing(circuit, layout, kGrassDrop), InfieldSpacing(circuit));
    std::vector<int> infieldIndex = ring;
    for (size_t k = ring.size(); k < infield.points.size(); ++k) {
        infieldIndex.push_back(static_cast<int>(ground.vertices.size()));
        ground.vertices.push_back({infield.points[k].x, infield.points[k].y, infield.points[k].z});
    }
    for (const auto& t : infield.triangles)
        ground.triangles.push_back({{infieldIndex[static_cast<size_t>(t[0])], infieldIndex[static_cast<size_t>(t[1])],
                                     infieldIndex[static_cast<size_t>(t[2])]},
                                    grass});
    const std::vector<double> laneOffsets = {-0.5 * circuit.pitWidth, 0.5 * circuit.pitWidth};
    const std::vector<double> laneDrops = {0.0, 0.0};
    previous = ground.Row(layout.lane.PitAt(0.0), laneOffsets, laneDrops);
    for (int i = 1; i < layout.laneNodes; ++i) {
        const std::vector<int> row = ground.Row(layout.lane.PitAt(layout.LaneAlong(i)), laneOffsets, laneDrops);
        ground.Join(previous, row, {pit});
        previous = row;
    }
    if (static_cast<int>(ground.vertices.size()) >= kMaxHatVertices)
        throw assetwriter::WriteError("the height file would hold " + std::to_string(ground.vertices.size()) +
                                      " vertices; their indices have 21 bits");

    double minX = 1e30, maxX = -1e30, minZ = 1e30, maxZ = -1e30;
    for (const Vertex& v : ground.vertices) {
        minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
        minZ = std::min(minZ, v.z), maxZ = std::max(maxZ, v.z);
    }
    // The grid's cells are centred from the origin on, so the 32 cells span the ground.
    const double scaleX = (kGridCells - 1) / std::max(1.0, maxX - minX);
    const double scaleZ = (kGridCells - 1) / std::max(1.0, maxZ - minZ);
    assetwriter::HatWriter writer(minX, scaleX, minZ, scaleZ);
    for (const Vertex& v : ground.vertices)
        writer.AddVertex(static_cast<float>(v.x), v.y, static_cast<float>(v.z));
    std::vector<assetwriter::HatWriter::Triangle> triangles;
    for (const Tri& t : ground.triangles) {
        assetwriter::HatWriter::Triangle out{};
        for (int k = 0; k < 3; ++k) {
            // The ground is flat within each triangle: its edges' middles lie halfway up.
            const Vertex& a = ground.vertices[static_cast<size_t>(t.corner[k])];
            const Vertex& b = ground.vertices[static_cast<size_t>(t.corner[(k + 1) % 3])];
            out.midHeights[k] = 0.5 * (a.y + b.y);
            out.corners[k] = static_cast<uint32_t>(t.corner[k]);
        }
        out.material = static_cast<uint16_t>(t.material);
        triangles.push_back(out);
    }
    assetwriter::WritePartition(writer, triangles);
    files[TrackFolder(description) + description.Get("race").Get("id").Text(0) + ".hat"] = writer.Bytes();
}

} // namespace contentgen
