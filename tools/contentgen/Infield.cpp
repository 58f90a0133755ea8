// The infield's ground: a Delaunay triangulation (built point by point) of the ring and a
// lattice inside it, keeping the triangles inside the ring. The ring's points lie a few
// metres apart and the lattice keeps half its spacing from them, so every edge of the ring
// is an edge of the triangulation; the fill is checked for that and for covering exactly
// the ring's area before it is used.
#include "Infield.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "assetwriter/WriteError.h"

namespace contentgen {

namespace {

// Points inside a triangle's circumcircle by less than this share of its radius squared
// count as on it: the lattice's squares have four points on one circle.
constexpr double kCircleTolerance = 1e-9;
// The lattice is shifted by up to this share of its spacing, the same every run, so that
// few of its points share a circle exactly.
constexpr double kLatticeJitter = 0.1;
// Inner points keep at least this share of the spacing from the ring.
constexpr double kRingClearance = 0.5;
// The fill's area may differ from the ring's by this share.
constexpr double kAreaTolerance = 1e-6;

struct Triangle {
    int v[3];
    double cx, cz, r2; // circumcircle in the ground plane
};

double Cross(const Point& a, const Point& b, const Point& c)
{
    // The y of (b - a) x (c - a): positive when a, b, c turn so that the normal points up.
    return (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z);
}

Triangle Circumscribe(const std::vector<Point>& p, int a, int b, int c)
{
    Triangle t{{a, b, c}, 0.0, 0.0, 0.0};
    const double ax = p[static_cast<size_t>(a)].x, az = p[static_cast<size_t>(a)].z;
    const double bx = p[static_cast<size_t>(b)].x - ax, bz = p[static_cast<size_t>(b)].z - az;
    const double cx = p[static_cast<size_t>(c)].x - ax, cz = p[static_cast<size_t>(c)].z - az;
    const double d = 2.0 * (bx * cz - bz * cx);
    if (d == 0.0) { // three points on a line: a circle that holds everything
        t.cx = ax;
        t.cz = az;
        t.r2 = 1e300;
        return t;
    }
    const double b2 = bx * bx + bz * bz, c2 = cx * cx + cz * cz;
    const double ux = (cz * b2 - bz * c2) / d, uz = (bx * c2 - cx * b2) / d;
    t.cx = ax + ux;
    t.cz = az + uz;
    t.r2 = ux * ux + uz * uz;
    return t;
}

bool InsideRing(const std::vector<Point>& ring, double x, double z)
{
    bool inside = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Point& a = ring[i];
        const Point& b = ring[j];
        if ((a.z > z) != (b.z > z) && x < a.x + (b.x - a.x) * (z - a.z) / (b.z - a.z))
            inside = !inside;
    }
    return inside;
}

double DistanceToRing(const std::vector<Point>& ring, double x, double z)
{
    double best = 1e300;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Point& a = ring[i];
        const Point& b = ring[(i + 1) % ring.size()];
        const double ex = b.x - a.x, ez = b.z - a.z;
        const double length2 = ex * ex + ez * ez;
        double t = length2 > 0.0 ? ((x - a.x) * ex + (z - a.z) * ez) / length2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(x - (a.x + t * ex), z - (a.z + t * ez)));
    }
    return best;
}

// A repeatable value in -1..1 for a lattice node.
double Jitter(int i, int j, int axis)
{
    uint32_t h = static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u ^
                 static_cast<uint32_t>(axis) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<double>(h % 2001u) / 1000.0 - 1.0;
}

// The ring's heights blended by inverse squared distance.
double BlendedHeight(const std::vector<Point>& ring, double x, double z)
{
    double sum = 0.0, weights = 0.0;
    for (const Point& r : ring) {
        const double w = 1.0 / std::max(1e-6, (r.x - x) * (r.x - x) + (r.z - z) * (r.z - z));
        sum += w * r.y;
        weights += w;
    }
    return sum / weights;
}

[[noreturn]] void Refuse(const std::string& why)
{
    throw assetwriter::WriteError("the infield's ground " + why);
}

} // namespace

std::vector<Point> InfieldRing(const Circuit& circuit, const PathLayout& layout, double drop)
{
    const double side = -circuit.OutsideSign() * circuit.WallOffset();
    std::vector<Point> ring;
    for (int i = 0; i < layout.trackNodes; ++i) {
        const LinePoint p = circuit.At(layout.step * i);
        const Point right = RightOf(p.direction);
        ring.push_back({p.position.x + right.x * side, p.position.y - drop, p.position.z + right.z * side});
    }
    return ring;
}

InfieldGround FillInfield(const std::vector<Point>& ring, double spacing)
{
    if (ring.size() < 3 || !(spacing > 0.0))
        Refuse("needs a ring of three points and a lattice spacing above 0");
    InfieldGround fill;
    fill.points = ring;
    const int ringCount = static_cast<int>(ring.size());

    double minX = 1e300, maxX = -1e300, minZ = 1e300, maxZ = -1e300, area = 0.0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Point& a = ring[i];
        const Point& b = ring[(i + 1) % ring.size()];
        minX = std::min(minX, a.x), maxX = std::max(maxX, a.x);
        minZ = std::min(minZ, a.z), maxZ = std::max(maxZ, a.z);
        area += a.x * b.z - b.x * a.z;
    }
    area = 0.5 * std::fabs(area);

    const int columns = static_cast<int>(std::ceil((maxX - minX) / spacing));
    const int rows = static_cast<int>(std::ceil((maxZ - minZ) / spacing));
    for (int i = 1; i < columns; ++i)
        for (int j = 1; j < rows; ++j) {
            const double x = minX + spacing * (i + kLatticeJitter * Jitter(i, j, 0));
            const double z = minZ + spacing * (j + kLatticeJitter * Jitter(i, j, 1));
            if (InsideRing(ring, x, z) && DistanceToRing(ring, x, z) >= kRingClearance * spacing)
                fill.points.push_back({x, BlendedHeight(ring, x, z), z});
        }

    // Three far corners hold every point to start with; their triangles go at the end.
    const int count = static_cast<int>(fill.points.size());
    std::vector<Point> all = fill.points;
    const double size = std::max(maxX - minX, maxZ - minZ) + 1.0;
    const double midX = 0.5 * (minX + maxX), midZ = 0.5 * (minZ + maxZ);
    all.push_back({midX - 20.0 * size, 0.0, midZ - 10.0 * size});
    all.push_back({midX + 20.0 * size, 0.0, midZ - 10.0 * size});
    all.push_back({midX, 0.0, midZ + 20.0 * size});
    std::vector<Triangle> triangles = {Circumscribe(all, count, count + 1, count + 2)};
    for (int n = 0; n < count; ++n) {
        const Point& p = all[static_cast<size_t>(n)];
        // The triangles whose circle holds the point make a hole; the hole's edges, those
        // of one of its triangles only, are joined to the point.
        std::map<std::pair<int, int>, int> edges;
        std::vector<Triangle> kept;
        for (const Triangle& t : triangles) {
            const double dx = p.x - t.cx, dz = p.z - t.cz;
            if (dx * dx + dz * dz < t.r2 * (1.0 - kCircleTolerance)) {
                for (int k = 0; k < 3; ++k) {
                    const int a = t.v[k], b = t.v[(k + 1) % 3];
                    ++edges[{std::min(a, b), std::max(a, b)}];
                }
            } else {
                kept.push_back(t);
            }
        }
        for (const auto& [edge, uses] : edges)
            if (uses == 1)
                kept.push_back(Circumscribe(all, edge.first, edge.second, n));
        triangles = std::move(kept);
    }

    std::set<std::pair<int, int>> edgesKept;
    double filled = 0.0;
    for (const Triangle& t : triangles) {
        if (t.v[0] >= count || t.v[1] >= count || t.v[2] >= count)
            continue;
        const Point& a = all[static_cast<size_t>(t.v[0])];
        const Point& b = all[static_cast<size_t>(t.v[1])];
        const Point& c = all[static_cast<size_t>(t.v[2])];
        if (!InsideRing(ring, (a.x + b.x + c.x) / 3.0, (a.z + b.z + c.z) / 3.0))
            continue;
        const double turn = Cross(a, b, c);
        if (std::fabs(turn) < 1e-9)
            Refuse("would hold a triangle of no area");
        std::array<int, 3> out = {t.v[0], t.v[1], t.v[2]};
        if (turn < 0.0)
            std::swap(out[1], out[2]);
        fill.triangles.push_back(out);
        filled += 0.5 * std::fabs(turn);
        for (int k = 0; k < 3; ++k)
            edgesKept.insert({std::min(out[k], out[(k + 1) % 3]), std::max(out[k], out[(k + 1) % 3])});
    }
    for (int i = 0; i < ringCount; ++i) {
        const int j = (i + 1) % ringCount;
        if (!edgesKept.count({std::min(i, j), std::max(i, j)}))
            Refuse("does not follow the ring between its points " + std::to_string(i) + " and " + std::to_string(j));
    }
    if (std::fabs(filled - area) > kAreaTolerance * area)
        Refuse("covers " + std::to_string(filled) + " m2 of the ring's " + std::to_string(area) + " m2");
    return fill;
}

} // namespace contentgen
