// Collision points: short probe segments of an instance, tested against the triangles of
// other instances' collision geometries. Loose objects and vehicles use them to find what
// they touch.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"

namespace tarn {

namespace {

float Dot(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The dominant axis of a normal: 0/1 x, 2/3 y, 4/5 z, odd for the negative direction.
uint8_t DominantAxis(const float* n)
{
    const float ax = std::fabs(n[0]);
    const float ay = std::fabs(n[1]);
    const float az = std::fabs(n[2]);
    if (ay < ax) {
        if (ax > az)
            return n[0] > 0.0f ? 0 : 1;
        return n[2] > 0.0f ? 4 : 5;
    }
    if (ay > az)
        return n[1] > 0.0f ? 2 : 3;
    return n[2] > 0.0f ? 4 : 5;
}

// Whether q lies inside the triangle seen along its dominant axis. A face's front is the
// side of (P0 - P1) x (P2 - P1), so seen from the front its corners run clockwise: every
// edge function is then of the sign opposite to the viewing axis's.
bool InsideTriangle(const float* const p[3], const float* q, uint8_t axis)
{
    // The two coordinates of the projection plane.
    static constexpr int kPlaneAxes[3][2] = {{1, 2}, {2, 0}, {0, 1}};
    const int u = kPlaneAxes[axis / 2][0];
    const int v = kPlaneAxes[axis / 2][1];
    const bool positive = (axis % 2) == 0;
    for (int e = 0; e < 3; ++e) {
        const float* a = p[e];
        const float* b = p[(e + 1) % 3];
        const float edge = (b[u] - a[u]) * (q[v] - a[v]) - (b[v] - a[v]) * (q[u] - a[u]);
        if (positive ? edge > 0.0f : edge < 0.0f)
            return false;
    }
    return true;
}

// Whether the rotation rows of m are orthonormal (no scale, no shear).
bool IsRigid(const float* m)
{
    constexpr float kOrthonormalTolerance = 1e-5f;
    const float* rows[3] = {m, m + 4, m + 8};
    for (int i = 0; i < 3; ++i) {
        for (int j = i; j < 3; ++j) {
            const float expected = i == j ? 1.0f : 0.0f;
            if (!(std::fabs(Dot(rows[i], rows[j]) - expected) <= kOrthonormalTolerance))
                return false;
        }
    }
    return true;
}

// For a rigid m (IsRigid), writes p carried into m's frame and a margin that covers the
// rounding between distances measured there and in the world, and returns true; false
// when either is not finite.
bool RigidLocalFrame(const float* m, const float* p, const cubeGeometry* geometry, float* local, float* margin)
{
    const float* rows[3] = {m, m + 4, m + 8};
    const float d[3] = {p[0] - m[12], p[1] - m[13], p[2] - m[14]};
    for (int i = 0; i < 3; ++i)
        local[i] = Dot(d, rows[i]);
    // Float rounding grows with the size of the coordinates involved; the geometry's
    // extent bounds those of its triangle centres.
    const float extent = cubeMath::Length(m + 12) + cubeMath::Length(p) + cubeMath::Length(geometry->localCentre) +
                         geometry->radius;
    *margin = 0.01f + 1e-4f * extent;
    return std::isfinite(*margin) && std::isfinite(local[0] + local[1] + local[2]);
}

// The start that every point to be tested shares, in the world; null when two differ or
// none is to be tested. A car's probes all run out from one point near its middle.
const float* SharedWorldStart(const std::vector<cubeCollisionPoint>& points)
{
    const float* shared = nullptr;
    for (const cubeCollisionPoint& point : points) {
        if (point.flags & (kPointSkip | kPointSkip2))
            continue;
        if (!shared)
            shared = point.worldA;
        else if (!(point.worldA[0] == shared[0] && point.worldA[1] == shared[1] && point.worldA[2] == shared[2]))
            return nullptr;
    }
    return shared;
}

} // namespace

cubeCollisionObject* cubeInstance::CheckedCollision() const
{
    if (!collision) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "No collision object in instance %s", name.CStr());
        return nullptr;
    }
    return collision;
}

void cubeInstance::CreateCollisionPoints(const cubeCollisionPointEntry* list, int count)
{
    delete collision;
    collision = new cubeCollisionObject;
    if (!list || count <= 0)
        return;
    collision->points.resize(static_cast<size_t>(count));
    const cubeGeometry* first = geometries.GetAt(0);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float* centre = first ? first->localCentre : origin;
    float largest = 0.0f;
    for (int i = 0; i < count; ++i) {
        cubeCollisionPoint& point = collision->points[static_cast<size_t>(i)];
        std::copy(list[i].a, list[i].a + 3, point.localA);
        std::copy(list[i].b, list[i].b + 3, point.localB);
        largest = std::max({largest, cubeMath::DistanceSquared(centre, point.localA),
                            cubeMath::DistanceSquared(centre, point.localB)});
    }
    collision->radius = std::sqrt(largest);
}

int cubeInstance::SetCollisionPoint(const float* entry, int index)
{
    cubeCollisionObject* object = CheckedCollision();
    if (!object)
        return -1;
    if (index < 0 || index >= static_cast<int>(object->points.size()) || !entry) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Invalid collision point index in instance %s", name.CStr());
        return -1;
    }
    cubeCollisionPoint& point = object->points[static_cast<size_t>(index)];
    // Element by element: a car sets its thirteen points every time it meets something,
    // and a copy of three floats is not worth a call.
    for (int k = 0; k < 3; ++k) {
        point.localA[k] = entry[k];
        point.localB[k] = entry[k + 3];
    }
    point.flags |= kPointSet;
    return 0;
}

int cubeInstance::GetCollisionHit(int index, cubeCollisionHit* out)
{
    cubeCollisionObject* object = CheckedCollision();
    if (!object)
        return 0;
    if (index < 0 || index >= static_cast<int>(object->points.size())) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Invalid collision point index in instance %s", name.CStr());
        return 0;
    }
    const cubeCollisionPoint& point = object->points[static_cast<size_t>(index)];
    if (!(point.flags & kPointHit))
        return 0;
    if (out)
        *out = point.hit;
    return 1;
}

void cubeInstance::ClearCollisionPoint(int index)
{
    cubeCollisionObject* object = CheckedCollision();
    if (!object)
        return;
    auto clear = [](cubeCollisionPoint& point) {
        point.flags &= ~kPointHit;
        point.hit.geometry = nullptr;
    };
    if (index == kAllCollisionPoints) {
        for (cubeCollisionPoint& point : object->points)
            clear(point);
        return;
    }
    if (index < 0 || index >= static_cast<int>(object->points.size())) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Invalid collision point index in instance %s", name.CStr());
        return;
    }
    clear(object->points[static_cast<size_t>(index)]);
}

int cubeInstance::Collide(cubeInstance* target, int mode)
{
    if (!target || target == this || !collision)
        return 0;
    UpdateTransform();
    if (cubeGeometry* first = geometries.GetAt(0))
        first->GetCenter(nullptr, nullptr, nullptr);

    int counted = 0;
    // A car's points all run out from one start: a start the same to the bit as the last
    // point's is carried into the world once.
    const cubeCollisionPoint* last = nullptr;
    for (cubeCollisionPoint& point : collision->points) {
        if (point.flags == kPointSkip) {
            ++counted;
            continue;
        }
        if (last && std::memcmp(last->localA, point.localA, sizeof point.localA) == 0) {
            for (int k = 0; k < 3; ++k)
                point.worldA[k] = last->worldA[k];
        } else {
            cubeMath::TransformPoint(point.localA, point.worldA, &world);
        }
        cubeMath::TransformPoint(point.localB, point.worldB, &world);
        last = &point;
    }
    collision->hitCount = counted;

    if (target->flags & kInstanceHidden)
        return 0;
    if (collision->hitCount == static_cast<int>(collision->points.size()))
        return 1;

    float worldPosition[3] = {};
    const float* proberCentre = ProberCentre(worldPosition);
    for (int g = 0; g < target->geometries.GetCount(); ++g)
        if (GeometryInReach(target, g, proberCentre) && (mode & 1))
            TestTriangles(target, target->geometries.GetAt(g));
    return 0;
}

bool cubeInstance::MayReach(cubeInstance* target)
{
    if (!target || target == this || !collision)
        return true;
    UpdateTransform();
    if (cubeGeometry* first = geometries.GetAt(0))
        first->GetCenter(nullptr, nullptr, nullptr);
    if (target->flags & kInstanceHidden)
        return false;
    float worldPosition[3] = {};
    const float* proberCentre = ProberCentre(worldPosition);
    for (int g = 0; g < target->geometries.GetCount(); ++g)
        if (GeometryInReach(target, g, proberCentre))
            return true;
    return false;
}

const float* cubeInstance::ProberCentre(float (&scratch)[3])
{
    if (cubeGeometry* first = geometries.GetAt(0))
        return first->worldCentre;
    GetWorldPosition(&scratch[0], &scratch[1], &scratch[2]);
    return scratch;
}

bool cubeInstance::GeometryInReach(cubeInstance* target, int g, const float* proberCentre)
{
    if (!target->IsActiveCollisionTarget(g))
        return false;
    cubeGeometry* geometry = target->geometries.GetAt(g);
    target->UpdateTransform();
    geometry->GetCenter(nullptr, nullptr, nullptr);
    const float reach = collision->radius + geometry->radius;
    return cubeMath::DistanceSquared(proberCentre, geometry->worldCentre) < reach * reach;
}

void cubeInstance::TestTriangles(cubeInstance* target, cubeGeometry* geometry)
{
    const cubeGeometry* first = geometries.GetAt(0);
    float proberCentre[3] = {};
    if (first)
        std::copy(first->worldCentre, first->worldCentre + 3, proberCentre);
    else
        GetWorldPosition(&proberCentre[0], &proberCentre[1], &proberCentre[2]);
    const bool moveable = (target->flags & kInstanceMoveable) != 0;
    const cubeMatrixRecord& m = target->world;
    // A rigid target's triangles are first sorted out in its own frame, against the
    // prober's centre carried there once, rather than each centre carried into the world.
    // The margin covers the rounding of the two ways; what passes is tested in the world
    // as before, so the hits are the same to the bit.
    float localProber[3] = {};
    float localReachMargin = 0.0f;
    // The matrix is asked once whether it is rigid, for the prober's centre and the start.
    const bool rigid = moveable && IsRigid(m.matrix);
    const bool localReject = rigid && RigidLocalFrame(m.matrix, proberCentre, geometry, localProber,
                                                      &localReachMargin);
    // A point crosses a triangle only from in front of its plane to behind it. When the
    // points share their start, a triangle with that start on or behind its plane stops
    // none of them: the start's side is the same number for every point, so it is asked
    // once. In a rigid target's own frame the side is first sorted out before the
    // triangle's corners are carried into the world, with the margin of the reach test
    // (scaled with the stored normal's length) left to the exact test in the world.
    const float* sharedStart = SharedWorldStart(collision->points);
    float localStart[3] = {};
    float localSideMargin = 0.0f;
    const bool localSide = sharedStart && localReject &&
                           RigidLocalFrame(m.matrix, sharedStart, geometry, localStart, &localSideMargin);

    // The same reach test once for a run of triangles: a run whose sphere is out of reach
    // holds no triangle the test below would keep, so the run is passed over whole. Its
    // sphere lies in the space the triangles' own test is made in: the target's frame for
    // a rigid moveable target, the world for a fixed one.
    const bool byRuns = localReject || !moveable;
    const cubeTriangleRun* runs = byRuns ? geometry->GetTriangleRuns() : nullptr;
    const float* runProbe = localReject ? localProber : proberCentre;
    const float runSlack = (collision->radius + (localReject ? localReachMargin : 0.0f)) * 1.0001f;

    // The far ends of the points to test, gathered once across: most triangles that pass
    // the tests above still stop none of the points, and their ends' sides of the plane
    // are then taken for a whole batch at once. A hit sets a point's flags to kPointHit
    // alone, so the points skipped here are those skipped throughout.
    constexpr int kEndBatch = 16;
    float endX[kEndBatch] = {}, endY[kEndBatch] = {}, endZ[kEndBatch] = {};
    int ends = 0;
    bool batched = true;
    for (size_t i = 0; i < collision->points.size(); ++i) {
        const cubeCollisionPoint& point = collision->points[i];
        if (point.flags & (kPointSkip | kPointSkip2))
            continue;
        if (ends == kEndBatch) {
            batched = false;
            break;
        }
        endX[ends] = point.worldB[0];
        endY[ends] = point.worldB[1];
        endZ[ends++] = point.worldB[2];
    }

    for (int t = 0; t < geometry->triangleCount; ++t) {
        if (runs && t % cubeGeometry::kTriangleRunLength == 0) {
            const cubeTriangleRun& run = runs[t / cubeGeometry::kTriangleRunLength];
            const float reach = runSlack + run.radius;
            if (cubeMath::DistanceSquared(runProbe, run.centre) > reach * reach) {
                t += cubeGeometry::kTriangleRunLength - 1;
                continue;
            }
        }
        const cubeTriangle& triangle = geometry->triangles[t];
        const cubeVertexGroup* group = geometry->TriangleGroup(triangle);
        if (!group)
            continue;
        if (localReject) {
            const float slack = collision->radius + triangle.radius + localReachMargin;
            if (cubeMath::DistanceSquared(localProber, triangle.centre) > slack * slack)
                continue;
        }
        float centre[3] = {};
        if (moveable)
            cubeMath::TransformPoint(triangle.centre, centre, &m);
        else
            std::copy(triangle.centre, triangle.centre + 3, centre);
        const float reach = collision->radius + triangle.radius;
        if (cubeMath::DistanceSquared(proberCentre, centre) > reach * reach)
            continue;

        const float* stored = geometry->planes[triangle.planeIndex].normal;
        if (localSide) {
            const float* first = group->CollisionPosition(triangle.vertex[0]);
            const float behind = Dot(stored, first) - Dot(stored, localStart);
            if (behind > localSideMargin * std::max(1.0f, Dot(stored, stored)))
                continue;
        }
        float corners[3][3] = {};
        float normal[3] = {};
        uint8_t axis = triangle.dominantAxis;
        for (int k = 0; k < 3; ++k) {
            const float* p = group->CollisionPosition(triangle.vertex[k]);
            if (moveable)
                cubeMath::TransformPoint(p, corners[k], &m);
            else
                std::copy(p, p + 3, corners[k]);
        }
        if (moveable) {
            cubeMath::RotateVector(stored, normal, &m);
            // A turned target can look edge-on along the stored axis.
            axis = DominantAxis(normal);
        } else {
            std::copy(stored, stored + 3, normal);
        }
        const float* p[3] = {corners[0], corners[1], corners[2]};
        const float dV = Dot(normal, corners[0]);
        if (sharedStart && !(Dot(normal, sharedStart) > dV))
            continue;

        // Each end's side as Dot gives it, term for term, so the numbers are the same.
        float endSide[kEndBatch];
        bool anyBehind = !batched;
        if (batched) {
            for (int e = 0; e < kEndBatch; ++e)
                endSide[e] = normal[0] * endX[e] + normal[1] * endY[e] + normal[2] * endZ[e];
            for (int e = 0; e < ends; ++e)
                anyBehind = anyBehind || dV > endSide[e];
        }
        if (!anyBehind)
            continue;
        ++collision->trianglesProbed;

        for (size_t i = 0; i < collision->points.size(); ++i) {
            cubeCollisionPoint& point = collision->points[i];
            if (point.flags & (kPointSkip | kPointSkip2))
                continue;
            const float dA = Dot(normal, point.worldA);
            const float dB = Dot(normal, point.worldB);
            if (!(dA > dV && dV > dB))
                continue;
            const float span = dB - dA;
            const float s = std::fabs(span) < 1e-9f ? 0.0f : (dV - dA) / span;
            float crossing[3];
            for (int k = 0; k < 3; ++k)
                crossing[k] = point.worldA[k] + s * (point.worldB[k] - point.worldA[k]);
            if (!InsideTriangle(p, crossing, axis))
                continue;
            point.flags = kPointHit;
            cubeCollisionHit& hit = point.hit;
            hit.prober = this;
            hit.zero1 = 0;
            hit.target = target;
            hit.geometry = geometry;
            hit.material = group->material;
            hit.pointIndex = static_cast<int32_t>(i);
            hit.triangle = &triangle;
            hit.zero2 = 0;
            std::copy(normal, normal + 3, hit.normal);
            std::copy(crossing, crossing + 3, hit.point);
            hit.distanceToB = std::sqrt(cubeMath::DistanceSquared(crossing, point.worldB));
            ++collision->hitCount;
            if (scene)
                scene->DispatchContact(hit);
        }
    }
}

} // namespace tarn
