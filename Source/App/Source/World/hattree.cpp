#include "App/Source/World/hattree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Framework/MathUtil.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"
#include "Framework/Vec3.h"

namespace tarn {

float HatDirections[15] = {};

namespace {

struct TreeState {
    std::vector<HatTriangle> triangles;
    std::vector<HatNode> nodes;
    double originX = 0.0;
    double scaleX = 0.0;
    double originZ = 0.0;
    double scaleZ = 0.0;
    const HatNode* topGrid[HatTree::kGridCells] = {};
    uint32_t geometryChecksum = 0;
    // Filled at load for FindSurfaceFrom: each node's parent (kNoParent at the root), each
    // triangle's leaf, and whether a triangle overlaps no other in the ground plane.
    std::vector<uint32_t> parents;
    std::vector<uint32_t> leaves;
    std::vector<uint8_t> alone;
    // Each triangle's neighbours across its three edges (kNoTriangle where none): a
    // point that leaves a triangle has most often crossed onto one of them.
    std::vector<std::array<uint32_t, 3>> across;
    uint64_t searches = 0;
};

constexpr uint32_t kNoParent = 0xFFFFFFFFu;
constexpr uint32_t kNoTriangle = 0xFFFFFFFFu;

// Constant-initialised, so that it exists before any other file's start-up code runs.
TreeState gTree;

constexpr int kVertexRecordSize = 16;
constexpr int kTriangleRecordSize = 34;
// A node record is at least min, max and kind; an inner node adds its direction byte.
constexpr int kMinNodeRecordSize = 9;

// The tool's trees are a few dozen levels deep; a deeper chain is a broken file, and the
// bound keeps the loader, the grid fill and the queries, which all descend recursively,
// far from the end of the stack.
constexpr int kMaxTreeDepth = 512;
// The most data a ".hat" file may hold once uncompressed. A gzip file does not tell its
// size before it is read, so this bounds what a small compressed file can make us hold.
constexpr size_t kMaxFileBytes = 256u << 20;

// How far a fitted surface may miss a corner height before the triangle is made planar.
constexpr double kFitTolerance = 0.001;
// The grid rectangles are widened by this on every side before the overlap test, and
// segment crossings this close to an end do not count.
constexpr double kOverlapMargin = 0.01;

// Reads little-endian fields from the file's bytes; every read past the end fails.
class ByteReader {
public:
    ByteReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    bool Skip(size_t count)
    {
        if (size_ - position_ < count)
            return false;
        position_ += count;
        return true;
    }
    template <typename T> bool Read(T& value)
    {
        if (size_ - position_ < sizeof(T))
            return false;
        // The program runs little-endian only, as the file is.
        std::memcpy(&value, bytes_ + position_, sizeof(T));
        position_ += sizeof(T);
        return true;
    }
    const uint8_t* Current() const { return bytes_ + position_; }
    size_t Remaining() const { return size_ - position_; }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t position_ = 0;
};
static_assert(std::endian::native == std::endian::little);

struct HatVertex {
    float x;
    double y;
    float z;
};

// A triangle's corners in the ground plane, as read, and their vertex indices.
struct GroundCorners {
    double x[3];
    double z[3];
    uint32_t vertices[3] = {kNoTriangle, kNoTriangle, kNoTriangle};
};

struct LoadState {
    ByteReader reader;
    std::vector<HatVertex> vertices;
    int32_t nodesInUse = 0;
    int32_t trianglesInUse = 0;
    std::vector<GroundCorners> corners;
};

bool ReadWholeFile(const char* path, std::vector<uint8_t>& data)
{
    KovUtility::SmartFile file;
    if (!file.OpenRead(path))
        return false;
    constexpr int kChunk = 1 << 16;
    std::vector<uint8_t> chunk(kChunk);
    for (;;) {
        const int got = file.Read(chunk.data(), kChunk);
        if (got <= 0)
            return true;
        if (data.size() + static_cast<size_t>(got) > kMaxFileBytes)
            return false;
        data.insert(data.end(), chunk.begin(), chunk.begin() + got);
    }
}

bool FitSurface(HatTriangle& triangle, const float px[3], const double py[3], const float pz[3], const float mx[3],
                const double my[3], const float mz[3])
{
    double system[6][7];
    double* rows[6];
    for (int i = 0; i < 6; ++i) {
        const double x = i < 3 ? px[i] : mx[i - 3];
        const double z = i < 3 ? pz[i] : mz[i - 3];
        double* row = system[i];
        row[0] = x * x;
        row[1] = z * z;
        row[2] = x * z;
        row[3] = x;
        row[4] = z;
        row[5] = 1.0;
        row[6] = i < 3 ? py[i] : my[i - 3];
        rows[i] = row;
    }
    if (SolveLinearSystem(rows, 6) != 0)
        TRACE(1, "Gaussian elimination for HAT poly failed once");
    triangle.a = system[0][6];
    triangle.b = system[1][6];
    triangle.c = system[2][6];
    triangle.d = system[3][6];
    triangle.e = system[4][6];
    triangle.f = system[5][6];

    for (int i = 0; i < 3; ++i) {
        const double x = px[i];
        const double z = pz[i];
        const double h = x * (triangle.a * x + triangle.c * z + triangle.d) + z * (triangle.b * z + triangle.e) + triangle.f;
        // Written so that a surface that cannot be evaluated (NaN) is replaced as well.
        if (!(std::fabs(h - py[i]) <= kFitTolerance)) {
            double plane[3][4];
            double* planeRows[3];
            for (int k = 0; k < 3; ++k) {
                plane[k][0] = px[k];
                plane[k][1] = pz[k];
                plane[k][2] = 1.0;
                plane[k][3] = py[k];
                planeRows[k] = plane[k];
            }
            if (SolveLinearSystem(planeRows, 3) != 0) {
                TRACE(1, "Gaussian elimination for HAT poly failed twice");
                return false;
            }
            triangle.a = triangle.b = triangle.c = 0.0;
            triangle.d = plane[0][3];
            triangle.e = plane[1][3];
            triangle.f = plane[2][3];
            break;
        }
    }
    // A height that is not a number would pass every height test of a query and hand the
    // cars a ground they cannot stand on.
    const double coefficients[6] = {triangle.a, triangle.b, triangle.c, triangle.d, triangle.e, triangle.f};
    for (double value : coefficients)
        if (!std::isfinite(value))
            return false;
    return true;
}

bool ReadTriangle(LoadState& load, HatTriangle& triangle, GroundCorners& corners)
{
    double midHeights[3];
    uint64_t packed = 0;
    uint16_t materialIndex = 0;
    for (double& height : midHeights)
        if (!load.reader.Read(height))
            return false;
    if (!load.reader.Read(packed) || !load.reader.Read(materialIndex))
        return false;

    const uint64_t indices[3] = {packed & 0x1FFFFF, (packed >> 21) & 0x1FFFFF, packed >> 42};
    float px[3], pz[3];
    double py[3];
    for (int i = 0; i < 3; ++i) {
        if (indices[i] >= load.vertices.size())
            return false;
        const HatVertex& vertex = load.vertices[indices[i]];
        px[i] = vertex.x;
        py[i] = vertex.y;
        pz[i] = vertex.z;
        corners.x[i] = vertex.x;
        corners.z[i] = vertex.z;
        corners.vertices[i] = static_cast<uint32_t>(indices[i]);
    }
    float mx[3], mz[3];
    for (int i = 0; i < 3; ++i) {
        const int next = (i + 1) % 3;
        mx[i] = (px[i] + px[next]) * 0.5f;
        mz[i] = (pz[i] + pz[next]) * 0.5f;
    }

    for (int i = 0; i < 3; ++i) {
        const int next = (i + 1) % 3;
        const int third = (i + 2) % 3;
        HatEdgeLine& line = triangle.edges[i];
        line.nx = pz[i] - pz[next];
        line.nz = px[next] - px[i];
        line.offset = px[i] * line.nx + pz[i] * line.nz;
        if (px[third] * line.nx + pz[third] * line.nz < line.offset) {
            line.nx = -line.nx;
            line.nz = -line.nz;
            line.offset = -line.offset;
        }
    }
    std::stable_sort(std::begin(triangle.edges), std::end(triangle.edges),
                     [](const HatEdgeLine& p, const HatEdgeLine& q) {
                         return p.nx * p.nx + p.nz * p.nz > q.nx * q.nx + q.nz * q.nz;
                     });

    triangle.material = SpecialFX::GetMaterial(materialIndex);
    if (!triangle.material)
        return false;
    if (!FitSurface(triangle, px, py, pz, mx, midHeights, mz))
        return false;
    triangle.f -= triangle.material->sink;
    return true;
}

bool ReadNode(LoadState& load, int32_t index, int depth)
{
    if (depth > kMaxTreeDepth)
        return false;
    HatNode& node = gTree.nodes[static_cast<size_t>(index)];
    int8_t kind = 0;
    if (!load.reader.Read(node.min) || !load.reader.Read(node.max) || !load.reader.Read(kind))
        return false;
    if (kind < HatNode::kTwoTriangles || kind > 1)
        return false;
    node.kind = kind;
    if (!node.IsLeaf()) {
        uint8_t directions = 0;
        if (!load.reader.Read(directions))
            return false;
        node.dirX = directions & 0x0F;
        node.dirZ = directions >> 4;
        if (node.dirX > 14 || node.dirZ > 14)
            return false;
        if (static_cast<int32_t>(gTree.nodes.size()) - load.nodesInUse < 2)
            return false;
        const int32_t child = load.nodesInUse;
        node.link = static_cast<uint32_t>(child);
        load.nodesInUse += 2;
        gTree.parents[static_cast<size_t>(child)] = static_cast<uint32_t>(index);
        gTree.parents[static_cast<size_t>(child) + 1] = static_cast<uint32_t>(index);
        return ReadNode(load, child, depth + 1) && ReadNode(load, child + 1, depth + 1);
    }
    const int32_t count = node.kind == HatNode::kTwoTriangles ? 2 : 1;
    if (static_cast<int32_t>(gTree.triangles.size()) - load.trianglesInUse < count)
        return false;
    node.link = static_cast<uint32_t>(load.trianglesInUse);
    load.trianglesInUse += count;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t t = node.link + static_cast<uint32_t>(i);
        gTree.leaves[t] = static_cast<uint32_t>(index);
        if (!ReadTriangle(load, gTree.triangles[t], load.corners[t]))
            return false;
    }
    return true;
}

// True when the triangles' ground-plane footprints are apart or only touch: one edge line
// of the two has the other triangle wholly on its outer side (within a micrometre).
bool FootprintsApart(const GroundCorners& p, const GroundCorners& q)
{
    constexpr double kTouch = 1e-6;
    for (int side = 0; side < 2; ++side) {
        const GroundCorners& own = side == 0 ? p : q;
        const GroundCorners& other = side == 0 ? q : p;
        for (int i = 0; i < 3; ++i) {
            const int next = (i + 1) % 3;
            const int third = (i + 2) % 3;
            double nx = own.z[i] - own.z[next];
            double nz = own.x[next] - own.x[i];
            const double length = std::hypot(nx, nz);
            if (!(length > 0.0))
                return false;
            nx /= length;
            nz /= length;
            const double offset = own.x[i] * nx + own.z[i] * nz;
            const double inward = own.x[third] * nx + own.z[third] * nz >= offset ? 1.0 : -1.0;
            bool outside = true;
            for (int k = 0; k < 3 && outside; ++k)
                outside = (other.x[k] * nx + other.z[k] * nz - offset) * inward <= kTouch;
            if (outside)
                return true;
        }
    }
    return false;
}

// Marks the triangles that overlap no other: under a point well inside one of them there
// is no other surface. Swept along x, so that only neighbours in x are compared.
void MarkAloneTriangles(const std::vector<GroundCorners>& corners)
{
    // Far from the origin the single-precision edge tests lose the margin they need.
    constexpr double kCoordinateLimit = 16384.0;
    const size_t count = corners.size();
    struct Box {
        double minX, maxX, minZ, maxZ;
        uint32_t index;
    };
    std::vector<Box> boxes(count);
    gTree.alone.assign(count, 1);
    for (size_t i = 0; i < count; ++i) {
        const GroundCorners& c = corners[i];
        Box& box = boxes[i];
        box.minX = std::min({c.x[0], c.x[1], c.x[2]});
        box.maxX = std::max({c.x[0], c.x[1], c.x[2]});
        box.minZ = std::min({c.z[0], c.z[1], c.z[2]});
        box.maxZ = std::max({c.z[0], c.z[1], c.z[2]});
        box.index = static_cast<uint32_t>(i);
        const double reach = std::max({-box.minX, box.maxX, -box.minZ, box.maxZ});
        if (!(reach < kCoordinateLimit))
            gTree.alone[i] = 0;
    }
    std::sort(boxes.begin(), boxes.end(), [](const Box& p, const Box& q) { return p.minX < q.minX; });
    for (size_t i = 0; i < count; ++i) {
        const Box& p = boxes[i];
        for (size_t k = i + 1; k < count && boxes[k].minX <= p.maxX; ++k) {
            const Box& q = boxes[k];
            if (q.minZ > p.maxZ || q.maxZ < p.minZ)
                continue;
            if (!FootprintsApart(corners[p.index], corners[q.index]))
                gTree.alone[p.index] = gTree.alone[q.index] = 0;
        }
    }
}

// Links the triangles that share an edge (the same two vertices of the file) to each
// other. An edge that more than two triangles share links each to the next of them.
void LinkNeighbours(const std::vector<GroundCorners>& corners)
{
    struct Edge {
        uint64_t key;
        uint32_t triangle;
        uint32_t side;
    };
    std::vector<Edge> edges;
    edges.reserve(corners.size() * 3);
    for (size_t t = 0; t < corners.size(); ++t) {
        const uint32_t* v = corners[t].vertices;
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t a = v[i];
            const uint32_t b = v[(i + 1) % 3];
            // Triangles the nodes never reached have no vertices.
            if (a == kNoTriangle || b == kNoTriangle || a == b)
                continue;
            const uint64_t key = (uint64_t{std::min(a, b)} << 32) | std::max(a, b);
            edges.push_back({key, static_cast<uint32_t>(t), i});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& p, const Edge& q) {
        return p.key != q.key ? p.key < q.key : p.triangle < q.triangle;
    });
    gTree.across.assign(corners.size(), {kNoTriangle, kNoTriangle, kNoTriangle});
    for (size_t first = 0, end = 0; first < edges.size(); first = end) {
        end = first + 1;
        while (end < edges.size() && edges[end].key == edges[first].key)
            ++end;
        if (end - first < 2)
            continue;
        for (size_t k = first; k < end; ++k) {
            const Edge& next = edges[k + 1 < end ? k + 1 : first];
            gTree.across[edges[k].triangle][edges[k].side] = next.triangle;
        }
    }
}

bool LoadFromBytes(const uint8_t* bytes, size_t size)
{
    LoadState load{ByteReader(bytes, size), {}, 0, 0};
    ByteReader& reader = load.reader;
    if (reader.Remaining() < static_cast<size_t>(HatTree::kHeaderSize) ||
        std::memcmp(reader.Current(), HatTree::kHeaderText, HatTree::kHeaderSize) != 0)
        return false;
    reader.Skip(HatTree::kHeaderSize);
    uint32_t toolChecksum = 0;
    int32_t triangleCount = 0, nodeCount = 0, vertexCount = 0;
    if (!reader.Read(toolChecksum) || !reader.Read(gTree.originX) || !reader.Read(gTree.scaleX) ||
        !reader.Read(gTree.originZ) || !reader.Read(gTree.scaleZ) || !reader.Read(triangleCount) ||
        !reader.Read(nodeCount) || !reader.Read(vertexCount))
        return false;
    // The counts only claim records; they must fit in what the file holds before
    // anything is allocated for them.
    if (triangleCount < 0 || nodeCount < 0 || vertexCount < 0)
        return false;
    const uint64_t needed = uint64_t(vertexCount) * kVertexRecordSize + uint64_t(nodeCount) * kMinNodeRecordSize +
                            uint64_t(triangleCount) * kTriangleRecordSize;
    if (needed > reader.Remaining())
        return false;

    gTree.triangles.assign(static_cast<size_t>(triangleCount), HatTriangle{});
    gTree.nodes.assign(static_cast<size_t>(nodeCount), HatNode{});
    gTree.parents.assign(static_cast<size_t>(nodeCount), kNoParent);
    gTree.leaves.assign(static_cast<size_t>(triangleCount), kNoParent);
    load.corners.resize(static_cast<size_t>(triangleCount));
    load.vertices.resize(static_cast<size_t>(vertexCount));
    for (HatVertex& vertex : load.vertices)
        if (!reader.Read(vertex.x) || !reader.Read(vertex.y) || !reader.Read(vertex.z))
            return false;
    if (nodeCount > 0) {
        load.nodesInUse = 1;
        if (!ReadNode(load, 0, 0))
            return false;
    }
    MarkAloneTriangles(load.corners);
    LinkNeighbours(load.corners);
    return true;
}

// The single-precision split value of a point along an inner node's direction.
inline float Project(const HatNode& node, float x, float z)
{
    return HatDirections[node.dirX] * x + HatDirections[node.dirZ] * z;
}

void Search(const HatNode* node, HatQuery& query)
{
    const HatNode* nodes = gTree.nodes.data();
    const float x = static_cast<float>(query.x);
    const float z = static_cast<float>(query.z);
    while (!node->IsLeaf()) {
        const float v = Project(*node, x, z);
        const HatNode* child = nodes + node->link;
        if (child[0].min <= v && v <= child[0].max)
            Search(child, query);
        if (!(child[1].min <= v && v <= child[1].max))
            return;
        node = child + 1;
    }
    const HatTriangle* triangle = gTree.triangles.data() + node->link;
    triangle[0].Test(query);
    if (node->kind == HatNode::kTwoTriangles)
        triangle[1].Test(query);
}

struct GridRect {
    float minX, minZ, maxX, maxZ;
};

const HatNode* FindCover(const HatNode* node, const GridRect& rect)
{
    const HatNode* nodes = gTree.nodes.data();
    while (!node->IsLeaf()) {
        const float p[4] = {Project(*node, rect.minX, rect.minZ), Project(*node, rect.maxX, rect.minZ),
                            Project(*node, rect.minX, rect.maxZ), Project(*node, rect.maxX, rect.maxZ)};
        const HatNode* child = nodes + node->link;
        bool misses[2];
        for (int c = 0; c < 2; ++c) {
            bool allBelow = true, allAbove = true;
            for (float v : p) {
                allBelow = allBelow && v < child[c].min;
                allAbove = allAbove && v > child[c].max;
            }
            misses[c] = allBelow || allAbove;
        }
        if (misses[0] && misses[1])
            return nullptr;
        if (misses[0] || misses[1]) {
            node = misses[0] ? child + 1 : child;
            continue;
        }
        const HatNode* first = FindCover(child, rect);
        const HatNode* second = FindCover(child + 1, rect);
        if (first && second)
            return node;
        return first ? first : second;
    }
    const HatTriangle* triangle = gTree.triangles.data() + node->link;
    const bool overlaps =
        triangle[0].OverlapsRect(rect.minX, rect.minZ, rect.maxX, rect.maxZ) ||
        (node->kind == HatNode::kTwoTriangles && triangle[1].OverlapsRect(rect.minX, rect.minZ, rect.maxX, rect.maxZ));
    return overlaps ? node : nullptr;
}

struct Point2 {
    double x, z;
};

// True when the segments p1-p2 and p3-p4 cross in their open interiors, away from their
// ends by more than the margin.
bool SegmentsCross(Point2 p1, Point2 p2, Point2 p3, Point2 p4)
{
    if (p1.x == p2.x && p3.x == p4.x)
        return false;
    if (p1.x == p2.x) {
        std::swap(p1, p3);
        std::swap(p2, p4);
    }
    const double slope = (p2.z - p1.z) / (p2.x - p1.x);
    const double dx = p4.x - p3.x;
    const double dz = p4.z - p3.z;
    const double denominator = dz - slope * dx;
    if (denominator == 0.0)
        return false;
    const double t = (p1.z + slope * (p3.x - p1.x) - p3.z) / denominator;
    const double s = (p3.x + t * dx - p1.x) / (p2.x - p1.x);
    if (!(t > 0.0 && t < 1.0 && s > 0.0 && s < 1.0))
        return false;
    const double length12 = std::hypot(p2.x - p1.x, p2.z - p1.z);
    const double length34 = std::hypot(dx, dz);
    return s * length12 >= kOverlapMargin && (1.0 - s) * length12 >= kOverlapMargin && t * length34 >= kOverlapMargin &&
           (1.0 - t) * length34 >= kOverlapMargin;
}

bool Inside(const HatTriangle& triangle, float x, float z)
{
    for (const HatEdgeLine& line : triangle.edges)
        if (!(line.nx * x + line.nz * z >= line.offset))
            return false;
    return true;
}

// The geometry checksum's constants: every node of a session computes with the same.
constexpr uint32_t kChecksumSeed = 0x2F6B1C35u;
constexpr uint32_t kChecksumAddend = 0x9E3779B9u;
constexpr uint32_t kChecksumFirstWeight = 3;
constexpr uint32_t kChecksumWeightLimit = 250;
constexpr uint32_t kChecksumWeightStep = 240;

} // namespace

bool HatTriangle::Test(HatQuery& query) const
{
    if (!Inside(*this, static_cast<float>(query.x), static_cast<float>(query.z)))
        return false;
    const double x = query.x;
    const double z = query.z;
    const double h = x * (a * x + c * z + d) + z * (b * z + e) + f;
    const double rise = h - query.y;
    if (rise > query.maxRise)
        return false;
    const double distance = std::fabs(rise);
    if (distance >= query.bestDistance)
        return false;
    query.bestDistance = distance;
    query.height = h;
    query.triangle = this;
    return true;
}

bool HatTriangle::OverlapsRect(float minX, float minZ, float maxX, float maxZ) const
{
    const double left = minX - kOverlapMargin;
    const double right = maxX + kOverlapMargin;
    const double bottom = minZ - kOverlapMargin;
    const double top = maxZ + kOverlapMargin;

    Point2 corners[3];
    for (int i = 0; i < 3; ++i) {
        const HatEdgeLine& p = edges[i];
        const HatEdgeLine& q = edges[(i + 1) % 3];
        const double determinant = double(p.nx) * q.nz - double(p.nz) * q.nx;
        if (determinant == 0.0)
            return true;
        corners[i] = {(double(p.offset) * q.nz - double(p.nz) * q.offset) / determinant,
                      (double(p.nx) * q.offset - double(p.offset) * q.nx) / determinant};
    }
    for (const Point2& corner : corners)
        if (corner.x >= left && corner.x <= right && corner.z >= bottom && corner.z <= top)
            return true;
    const auto all = [&corners](auto beyond) {
        return beyond(corners[0]) && beyond(corners[1]) && beyond(corners[2]);
    };
    if (all([left](const Point2& p) { return p.x < left; }) || all([right](const Point2& p) { return p.x > right; }) ||
        all([bottom](const Point2& p) { return p.z < bottom; }) || all([top](const Point2& p) { return p.z > top; }))
        return false;

    const Point2 box[4] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
    for (const Point2& corner : box)
        if (Inside(*this, static_cast<float>(corner.x), static_cast<float>(corner.z)))
            return true;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            if (SegmentsCross(box[i], box[(i + 1) % 4], corners[k], corners[(k + 1) % 3]))
                return true;
    return false;
}

void HatTree::FillDirections()
{
    constexpr double kPi = 3.14159265358979323846;
    for (int k = 0; k < 7; ++k) {
        const float angle = static_cast<float>(k * kPi / 14.0);
        HatDirections[k] = static_cast<float>(std::sin(static_cast<double>(angle)));
        HatDirections[8 + k] = -HatDirections[k];
    }
    HatDirections[7] = 1.0f;
}

std::string HatTree::MakeFileName(const char* trackFile)
{
    std::string name = trackFile ? trackFile : "";
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name + ".hat";
}

void HatTree::Build()
{
    cubeMath* math = cubeEngine::GetInstance() ? cubeEngine::GetMath() : nullptr;
    if (math)
        math->SetFPUPrecision(2);
    Clear();
    FillDirections();
    const std::string path = MakeFileName(gPlayerFile[pf::TrackFile].Get());
    gTree.geometryChecksum = ComputeSceneGeometryChecksum();
    if (LoadFile(path.c_str()))
        BuildTopGrid();
    if (math)
        math->SetFPUPrecision(1);
}

void HatTree::Clear()
{
    gTree.triangles = {};
    gTree.nodes = {};
    gTree.parents = {};
    gTree.leaves = {};
    gTree.alone = {};
    gTree.across = {};
    gTree.originX = gTree.scaleX = gTree.originZ = gTree.scaleZ = 0.0;
    std::fill(std::begin(gTree.topGrid), std::end(gTree.topGrid), nullptr);
}

void HatTree::Reset()
{
    Clear();
    gTree.geometryChecksum = 0;
}

bool HatTree::LoadFile(const char* path)
{
    Clear();
    std::vector<uint8_t> data;
    if (!ReadWholeFile(path, data) || !LoadFromBytes(data.data(), data.size())) {
        Clear();
        return false;
    }
    return true;
}

void HatTree::BuildTopGrid()
{
    if (gTree.nodes.empty())
        return;
    const double sx = gTree.scaleX != 0.0 ? 1.0 / gTree.scaleX : 0.0;
    const double sz = gTree.scaleZ != 0.0 ? 1.0 / gTree.scaleZ : 0.0;
    for (int ix = 0; ix < kGridSize; ++ix) {
        for (int iz = 0; iz < kGridSize; ++iz) {
            const GridRect rect{static_cast<float>(gTree.originX + sx * (ix - 0.5)),
                                static_cast<float>(gTree.originZ + sz * (iz - 0.5)),
                                static_cast<float>(gTree.originX + sx * (ix + 0.5)),
                                static_cast<float>(gTree.originZ + sz * (iz + 0.5))};
            gTree.topGrid[ix * kGridSize + iz] = FindCover(gTree.nodes.data(), rect);
        }
    }
}

namespace {

// The grid cell's start node of a query's point; false for a point in no cell.
bool StartNode(const HatQuery& query, const HatNode*& start)
{
    const double cellX = std::nearbyint((query.x - gTree.originX) * gTree.scaleX);
    const double cellZ = std::nearbyint((query.z - gTree.originZ) * gTree.scaleZ);
    // A car gone wild can ask with NaN or far-away coordinates: no cell, no ground.
    constexpr double kIntLimit = 2147483648.0;
    if (!(std::fabs(cellX) < kIntLimit && std::fabs(cellZ) < kIntLimit))
        return false;
    // Two's complement wrapping makes a negative index fall into its wrapped cell too.
    const uint32_t cell =
        (static_cast<uint32_t>(static_cast<int32_t>(cellX)) * HatTree::kGridSize + static_cast<uint32_t>(static_cast<int32_t>(cellZ))) &
        (HatTree::kGridCells - 1);
    start = gTree.topGrid[cell];
    return true;
}

// True when a search from start reaches the leaf: every node on the way down admits the
// point's split value.
bool SearchReaches(const HatNode* start, uint32_t leaf, float x, float z)
{
    const HatNode* nodes = gTree.nodes.data();
    const uint32_t first = static_cast<uint32_t>(start - nodes);
    uint32_t at = leaf;
    for (int depth = 0; at != first; ++depth) {
        const uint32_t parent = gTree.parents[at];
        if (parent == kNoParent || depth > kMaxTreeDepth)
            return false;
        const float v = Project(nodes[parent], x, z);
        if (!(nodes[at].min <= v && v <= nodes[at].max))
            return false;
        at = parent;
    }
    return true;
}

// How far inside a lone triangle's edges a point must be for no other surface to be
// under it: far more than the single-precision edge tests can be off by.
constexpr double kLoneMargin = 0.05;

bool WellInside(const HatTriangle& triangle, double x, double z)
{
    for (const HatEdgeLine& line : triangle.edges) {
        const double nx = line.nx;
        const double nz = line.nz;
        if (!(nx * x + nz * z - line.offset >= kLoneMargin * std::sqrt(nx * nx + nz * nz)))
            return false;
    }
    return true;
}

} // namespace

const HatTriangle* HatTree::FindSurface(HatQuery& query)
{
    query.triangle = nullptr;
    const HatNode* start = nullptr;
    if (!StartNode(query, start))
        return nullptr;
    if (start) {
        ++gTree.searches;
        Search(start, query);
    }
    return query.triangle;
}

namespace {

// The index of a triangle of the tree; kNoTriangle for null or any other triangle.
uint32_t IndexOf(const HatTriangle* triangle)
{
    const HatTriangle* triangles = gTree.triangles.data();
    const uintptr_t at = reinterpret_cast<uintptr_t>(triangle);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(triangles);
    const uintptr_t end = reinterpret_cast<uintptr_t>(triangles + gTree.triangles.size());
    if (!triangle || at < begin || at >= end)
        return kNoTriangle;
    return static_cast<uint32_t>(triangle - triangles);
}

// True when the triangle at the index alone answers the query: no other triangle of the
// tree holds the point, and the search from the point's cell would reach its leaf.
bool SettlesAt(uint32_t index, const HatQuery& query)
{
    const HatNode* start = nullptr;
    return gTree.alone[index] && WellInside(gTree.triangles[index], query.x, query.z) && StartNode(query, start) &&
           start && SearchReaches(start, gTree.leaves[index], static_cast<float>(query.x), static_cast<float>(query.z));
}

bool Settles(const HatTriangle* hint, const HatQuery& query)
{
    const uint32_t index = IndexOf(hint);
    return index != kNoTriangle && SettlesAt(index, query);
}

// The neighbour across one of a triangle's edges that settles the query, or null: a point
// that has left its triangle has most often crossed one of its edges.
const HatTriangle* SettlingNeighbour(const HatTriangle* left, const HatQuery& query)
{
    const uint32_t index = IndexOf(left);
    if (index == kNoTriangle)
        return nullptr;
    for (const uint32_t next : gTree.across[index])
        if (next != kNoTriangle && SettlesAt(next, query))
            return &gTree.triangles[next];
    return nullptr;
}

// The settled triangle's answer, which is the search's: its own tests decide.
const HatTriangle* AnswerOf(const HatTriangle* settled, HatQuery& query)
{
    query.triangle = nullptr;
    settled->Test(query);
    return query.triangle;
}

} // namespace

const HatTriangle* HatTree::FindSurfaceFrom(HatQuery& query, const HatTriangle* hint, const HatTriangle* other)
{
    const HatTriangle* settled = Settles(hint, query) ? hint : other != hint && Settles(other, query) ? other : nullptr;
    if (!settled)
        settled = SettlingNeighbour(hint, query);
    if (!settled)
        return FindSurface(query);
    // The search would meet no other triangle holding the point: its answer is this one's.
    return AnswerOf(settled, query);
}

uint64_t HatTree::GetSearchCount() { return gTree.searches; }

const HatTriangle* HatTree::FindSurfaceQuick(HatQuery& query, const HatTriangle* hint)
{
    const HatTriangle* last = query.triangle;
    if (last && last->Test(query))
        return last;
    if (const HatTriangle* neighbour = SettlingNeighbour(last, query))
        return AnswerOf(neighbour, query);
    if (Settles(hint, query))
        return AnswerOf(hint, query);
    return FindSurface(query);
}

const HatTriangle* HatTree::GetNormal(HatQuery& query, Vec3& normal)
{
    const HatTriangle* triangle = FindSurface(query);
    if (!triangle)
        return nullptr;
    normal = SurfaceNormal(*triangle, query);
    return triangle;
}

Vec3 HatTree::SurfaceNormal(const HatTriangle& triangle, const HatQuery& query)
{
    double gx = 0.0;
    double gz = 0.0;
    triangle.Gradient(static_cast<float>(query.x), static_cast<float>(query.z), gx, gz);
    return NormalFromGradient(gx, gz);
}

Vec3 HatTree::NormalFromGradient(double gx, double gz)
{
    const double n = std::sqrt(gx * gx + 1.0 + gz * gz);
    return Vec3(static_cast<float>(-gx / n), static_cast<float>(1.0 / n), static_cast<float>(-gz / n));
}

uint32_t HatTree::GetGeometryChecksum() { return gTree.geometryChecksum; }
const std::vector<HatTriangle>& HatTree::GetTriangles() { return gTree.triangles; }
const std::vector<HatNode>& HatTree::GetNodes() { return gTree.nodes; }
const HatNode* HatTree::GetGridNode(int cell)
{
    return cell >= 0 && cell < kGridCells ? gTree.topGrid[cell] : nullptr;
}
double HatTree::GetOriginX() { return gTree.originX; }
double HatTree::GetScaleX() { return gTree.scaleX; }
double HatTree::GetOriginZ() { return gTree.originZ; }
double HatTree::GetScaleZ() { return gTree.scaleZ; }

HatGeometryChecksum::HatGeometryChecksum() : value_(kChecksumSeed), weight_(kChecksumFirstWeight) {}

bool HatGeometryChecksum::AddTriangle(const char* materialName, const Vec3 (&corners)[3])
{
    if (!materialName)
        return false;
    if (!lookedUp_ || lastName_ != materialName) {
        lastName_ = materialName;
        lastMaterial_ = SpecialFX::GetMaterial(SpecialFX::FindMaterialIndex(materialName));
        lookedUp_ = true;
    }
    if (!lastMaterial_ || lastMaterial_->GetGrip(0.0f) == 0.0f)
        return false;
    Vec3 normal;
    normal.Cross(corners[0] - corners[1], corners[2] - corners[1]);
    const float length = normal.Length();
    if (!(length > 0.0f) || !(normal.y / length >= 0.001f))
        return false;
    if (!lastMaterial_->legal)
        return false;

    uint32_t sum = kChecksumAddend;
    uint32_t weight = weight_;
    for (const Vec3& corner : corners) {
        sum += weight++ * std::bit_cast<uint32_t>(corner.x);
        sum += weight++ * std::bit_cast<uint32_t>(corner.y);
        sum += weight++ * std::bit_cast<uint32_t>(corner.z);
    }
    value_ += sum;
    ++weight_;
    if (weight_ + 8 > kChecksumWeightLimit)
        weight_ -= kChecksumWeightStep;
    return true;
}

uint32_t HatTree::ComputeSceneGeometryChecksum()
{
    HatGeometryChecksum checksum;
    const cubeScene* scene = gVidMan.GetTrackScene();
    if (!scene)
        return checksum.GetValue();
    const int instanceCount = scene->GetInstanceCount();
    for (int i = 0; i < instanceCount; ++i) {
        const cubeInstance* instance = scene->GetInstance(i);
        if (!instance)
            continue;
        for (int g = 0; g < instance->geometries.GetCount(); ++g) {
            const cubeGeometry* geometry = instance->geometries.GetAt(g);
            if (!geometry || !(geometry->flags & kGeometryHatTarget))
                continue;
            for (int t = 0; t < geometry->triangleCount; ++t) {
                const cubeMaterial* material = geometry->GetTriangleMaterial(t);
                if (!material)
                    continue;
                float p[3][3] = {};
                geometry->GetTriangleVertices(t, p[0], p[1], p[2]);
                const Vec3 corners[3] = {{p[0][0], p[0][1], p[0][2]}, {p[1][0], p[1][1], p[1][2]},
                                         {p[2][0], p[2][1], p[2][2]}};
                checksum.AddTriangle(material->GetName(), corners);
            }
        }
    }
    return checksum.GetValue();
}

} // namespace tarn
