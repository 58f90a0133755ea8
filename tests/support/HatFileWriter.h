#pragma once
// A writer of ".hat" files for the tests and the benchmarks: the program only reads them.
// The layout: the 46-byte header text, the checksum, the grid placement and the counts,
// 16-byte vertices, then the node tree in pre-order with 34-byte triangles in its leaves.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "App/Source/World/hattree.h"

namespace testing_support {

// Writes a ".hat" file: the header text, the grid placement and the counts, the vertices,
// then the nodes in pre-order as the test appends them. The counts are those of the
// records appended unless a test overrides them.
class HatWriter {
public:
    struct Triangle {
        double midHeights[3]; // at the middles of edges 0-1, 1-2, 2-0
        uint32_t corners[3];  // vertex indices
        uint16_t material = 0;
    };

    HatWriter(double originX = 0.0, double scaleX = 0.1, double originZ = 0.0, double scaleZ = 0.1)
        : originX_(originX), scaleX_(scaleX), originZ_(originZ), scaleZ_(scaleZ)
    {
    }

    int AddVertex(float x, double y, float z)
    {
        Put(vertices_, x);
        Put(vertices_, y);
        Put(vertices_, z);
        corners_.push_back({x, y, z});
        return vertexCount_++;
    }

    // A triangle over three added vertices whose mid-edge heights lie on the surface.
    Triangle Over(int i0, int i1, int i2, const std::function<double(double, double)>& surface, uint16_t material = 0)
    {
        const int index[3] = {i0, i1, i2};
        Triangle triangle{};
        for (int k = 0; k < 3; ++k) {
            const Corner& p = corners_[static_cast<size_t>(index[k])];
            const Corner& q = corners_[static_cast<size_t>(index[(k + 1) % 3])];
            triangle.midHeights[k] = surface((p.x + q.x) * 0.5f, (p.z + q.z) * 0.5f);
            triangle.corners[k] = static_cast<uint32_t>(index[k]);
        }
        triangle.material = material;
        return triangle;
    }

    void Inner(float min, float max, uint8_t dirX, uint8_t dirZ, int8_t kind = 0)
    {
        Node(min, max, kind);
        Put(nodes_, static_cast<uint8_t>(dirX | (dirZ << 4)));
    }

    void Leaf(float min, float max, const std::vector<Triangle>& triangles)
    {
        Node(min, max, static_cast<int8_t>(-static_cast<int>(triangles.size())));
        for (const Triangle& t : triangles) {
            for (double h : t.midHeights)
                Put(nodes_, h);
            const uint64_t packed = uint64_t(t.corners[0]) | (uint64_t(t.corners[1]) << 21) | (uint64_t(t.corners[2]) << 42);
            Put(nodes_, packed);
            Put(nodes_, t.material);
            ++triangleCount_;
        }
    }

    // The ground-plane position of an added vertex.
    float VertexX(int index) const { return corners_[static_cast<size_t>(index)].x; }
    float VertexZ(int index) const { return corners_[static_cast<size_t>(index)].z; }

    // Raw bytes appended to the node section, for records the helpers cannot make.
    template <typename T> void Raw(T value) { Put(nodes_, value); }

    void OverrideCounts(int32_t triangles, int32_t nodes, int32_t vertices)
    {
        triangleOverride_ = triangles;
        nodeOverride_ = nodes;
        vertexOverride_ = vertices;
        overridden_ = true;
    }

    std::string Bytes() const
    {
        std::string out(tarn::HatTree::kHeaderText, tarn::HatTree::kHeaderSize);
        Put(out, uint32_t(0x12345678));
        Put(out, originX_);
        Put(out, scaleX_);
        Put(out, originZ_);
        Put(out, scaleZ_);
        Put(out, overridden_ ? triangleOverride_ : triangleCount_);
        Put(out, overridden_ ? nodeOverride_ : nodeCount_);
        Put(out, overridden_ ? vertexOverride_ : vertexCount_);
        return out + vertices_ + nodes_;
    }

private:
    struct Corner {
        float x;
        double y;
        float z;
    };

    template <typename T> static void Put(std::string& out, T value)
    {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        out.append(bytes, sizeof(T));
    }

    void Node(float min, float max, int8_t kind)
    {
        Put(nodes_, min);
        Put(nodes_, max);
        Put(nodes_, kind);
        ++nodeCount_;
    }

    double originX_, scaleX_, originZ_, scaleZ_;
    std::string vertices_;
    std::string nodes_;
    std::vector<Corner> corners_;
    int32_t vertexCount_ = 0;
    int32_t nodeCount_ = 0;
    int32_t triangleCount_ = 0;
    bool overridden_ = false;
    int32_t triangleOverride_ = 0, nodeOverride_ = 0, vertexOverride_ = 0;
};

// Appends a partition of the triangles below a node covering [min, max] along its
// parent's direction, as the tool makes it: each inner node splits its triangles in two
// halves by their centres along x or z (whichever spreads them more), and each child's
// interval covers its triangles' corners; leaves hold one or two triangles.
inline void WritePartition(HatWriter& w, std::vector<HatWriter::Triangle> triangles, float min = 0.0f, float max = 0.0f)
{
    if (triangles.size() <= 2) {
        w.Leaf(min, max, triangles);
        return;
    }
    const auto centre = [&w](const HatWriter::Triangle& t, bool alongX) {
        float sum = 0.0f;
        for (uint32_t corner : t.corners)
            sum += alongX ? w.VertexX(static_cast<int>(corner)) : w.VertexZ(static_cast<int>(corner));
        return sum;
    };
    const auto spread = [&](bool alongX) {
        const auto [low, high] = std::minmax_element(triangles.begin(), triangles.end(), [&](const auto& p, const auto& q) {
            return centre(p, alongX) < centre(q, alongX);
        });
        return centre(*high, alongX) - centre(*low, alongX);
    };
    const bool alongX = spread(true) >= spread(false);
    std::sort(triangles.begin(), triangles.end(),
              [&](const auto& p, const auto& q) { return centre(p, alongX) < centre(q, alongX); });
    const auto half = triangles.begin() + static_cast<std::ptrdiff_t>(triangles.size() / 2);
    const std::vector<HatWriter::Triangle> parts[2] = {{triangles.begin(), half}, {half, triangles.end()}};
    // Directions 7 and 0 weigh a coordinate by 1 and 0.
    w.Inner(min, max, alongX ? 7 : 0, alongX ? 0 : 7);
    for (const auto& part : parts) {
        float low = 1e30f, high = -1e30f;
        for (const auto& t : part)
            for (uint32_t corner : t.corners) {
                const float v = alongX ? w.VertexX(static_cast<int>(corner)) : w.VertexZ(static_cast<int>(corner));
                low = std::min(low, v);
                high = std::max(high, v);
            }
        WritePartition(w, part, low, high);
    }
}

} // namespace testing_support
