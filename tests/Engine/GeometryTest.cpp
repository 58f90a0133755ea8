// Geometry bounds and vertex access, instance bounds, and collision probes against
// triangles of static and moveable targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeYmkFormat.h"
#include "MeshTestSupport.h"

namespace {

using mesh_testing::FileOf;
using mesh_testing::TriangleMesh;
using tarn::cubeGeometry;
using tarn::cubeInstance;

constexpr float kRowGap = 3.0f;

// Reads a versioned mesh's body into a new geometry owned by instance (no materials).
cubeGeometry* AddGeometry(cubeInstance* instance, const assetwriter::YmkMesh& mesh, uint32_t extraFlags = 0)
{
    tarn::cubeFileData file = FileOf(assetwriter::YmkBytes(mesh));
    file.position = static_cast<int32_t>(tarn::ymk::kLeadWordSize);
    auto* geometry = new cubeGeometry;
    geometry->owner = instance;
    EXPECT_EQ(geometry->ReadBody(&file, "TEST.YMK"), 0) << tarn::cubeErrorTrack::GetText();
    geometry->flags |= extraFlags;
    geometry->ComputeOrientedBox(true);
    geometry->ComputeTriangleBounds();
    instance->geometries.PushBack(geometry, false);
    return geometry;
}

TEST(GeometryBox, FirstVertexWithTheLargestXBoundsTheBox)
{
    assetwriter::YmkMesh mesh = TriangleMesh("BOX");
    mesh.groups[0].vertices = {assetwriter::VertexAt(3, 0, 0),    assetwriter::VertexAt(-1, 0, 0),
                               assetwriter::VertexAt(0, 1, 0),    assetwriter::VertexAt(0, -1, 0),
                               assetwriter::VertexAt(0, 0, 0.5f), assetwriter::VertexAt(0, 0, -0.5f)};
    tarn::cubeScene scene;
    cubeInstance instance(&scene);
    cubeGeometry* geometry = AddGeometry(&instance, mesh);
    const tarn::cubeVertexGroup& group = geometry->groups[0];
    float highest = -FLT_MAX;
    float lowest = FLT_MAX;
    for (const auto& corner : group.localBox) {
        highest = std::max(highest, corner[0]);
        lowest = std::min(lowest, corner[0]);
    }
    EXPECT_NEAR(highest, 3.0f, 1e-4f);
    EXPECT_NEAR(lowest, -1.0f, 1e-4f);
    EXPECT_NEAR(group.localCentre[0], 1.0f, 1e-4f);
    EXPECT_NEAR(group.radius, 2.0f, 1e-4f);
}

TEST(GeometryVertices, StridesFollowTheAskedFormat)
{
    assetwriter::YmkMesh mesh = TriangleMesh("STRIDE");
    mesh.groups[0].flags = 0x15; // 88-byte vertices
    tarn::cubeScene scene;
    cubeInstance instance(&scene);
    cubeGeometry* geometry = AddGeometry(&instance, mesh);
    const uint8_t* base = geometry->groups[0].vertices.get();
    EXPECT_EQ(geometry->GetVertex(1, tarn::kVertexFormat64), base + 64);
    EXPECT_EQ(geometry->GetVertex(1, tarn::kVertexFormat88), base + 88);
    EXPECT_EQ(geometry->GetVertex(1, tarn::kVertexFormatOwn), base + 88);
    EXPECT_EQ(geometry->GetVertex(1, 7), nullptr);
    EXPECT_EQ(geometry->GetVertex(3, tarn::kVertexFormatOwn), nullptr);
    EXPECT_EQ(geometry->GetVertex(-1, tarn::kVertexFormatOwn), nullptr);

    // A 64-byte group read as 88-byte vertices would leave its array at the end.
    cubeInstance small(&scene);
    cubeGeometry* narrow = AddGeometry(&small, TriangleMesh("NARROW"));
    EXPECT_NE(narrow->GetVertex(1, tarn::kVertexFormat88), nullptr);
    EXPECT_EQ(narrow->GetVertex(2, tarn::kVertexFormat88), nullptr);
}

TEST(GeometryVertices, ColoursChangeAndMarkTheDeviceCopiesStale)
{
    tarn::cubeScene scene;
    cubeInstance instance(&scene);
    cubeGeometry* geometry = AddGeometry(&instance, TriangleMesh("COLOUR"));
    geometry->flags |= tarn::kGeometryDeviceCurrent;
    geometry->SetVertexColor(1, 0x11223344u);
    uint32_t colour = 0;
    geometry->GetVertexColor(1, &colour);
    EXPECT_EQ(colour, 0x11223344u);
    EXPECT_EQ(geometry->flags & tarn::kGeometryDeviceCurrent, 0u);
    geometry->SetAllVertexColors(0xFF00FF00u);
    geometry->GetVertexColor(2, &colour);
    EXPECT_EQ(colour, 0xFF00FF00u);
}

TEST(InstanceBounds, BestRankedGeometriesDecide)
{
    tarn::cubeScene scene;
    cubeInstance instance(&scene);
    AddGeometry(&instance, TriangleMesh("DRAWN", 1.0f));
    AddGeometry(&instance, TriangleMesh("HIDDEN", 1.0f, 10.0f),
                                       tarn::kGeometryCollisionTarget | tarn::kGeometryShadowObject);
    // Only geometries without a LOD-out distance are ranked by their bits.
    for (int g = 0; g < instance.geometries.GetCount(); ++g)
        instance.geometries.GetAt(g)->lodOut = 0.0f;
    float min[3];
    float max[3];
    tarn::GetInstanceBounds(&instance, min, max);
    EXPECT_FLOAT_EQ(max[0], 1.0f);
    EXPECT_FLOAT_EQ(max[2], 0.0f);

    for (int g = 0; g < instance.geometries.GetCount(); ++g)
        instance.geometries.GetAt(g)->lodOut = 100.0f;
    tarn::GetInstanceBounds(&instance, min, max);
    EXPECT_FLOAT_EQ(min[2], 0.0f);
    EXPECT_FLOAT_EQ(max[2], 10.0f);

    cubeInstance empty(&scene);
    tarn::GetInstanceBounds(&empty, min, max);
    EXPECT_EQ(min[0], FLT_MAX);
    EXPECT_EQ(max[0], -FLT_MAX);
}

// ---- Collision ----

class Collision : public ::testing::Test {
protected:
    void SetUp() override
    {
        tarn::cubeErrorTrack::Reset();
        scene_.CreateEmptyInstance(&prober_, "PROBER", tarn::kInstanceMoveable);
        scene_.CreateEmptyInstance(&target_, "TARGET", 0);
        AddGeometry(target_, TriangleMesh("WALL"), tarn::kGeometryCollisionTarget | tarn::kGeometryCollisionOn);
    }

    // One probe point from a to b in the prober's space.
    void Probe(const float (&a)[3], const float (&b)[3])
    {
        tarn::cubeCollisionPointEntry entry{};
        std::copy(a, a + 3, entry.a);
        std::copy(b, b + 3, entry.b);
        prober_->CreateCollisionPoints(&entry, 1);
    }

    bool Hit(tarn::cubeCollisionHit* hit = nullptr)
    {
        prober_->Collide(target_, 1);
        tarn::cubeCollisionHit scratch;
        return prober_->GetCollisionHit(0, hit ? hit : &scratch) == 1;
    }

    tarn::cubeScene scene_;
    cubeInstance* prober_ = nullptr;
    cubeInstance* target_ = nullptr;
};

TEST_F(Collision, SegmentThroughTheFrontHitsAndRecordsTheCrossing)
{
    Probe({0.2f, 0.3f, 1.0f}, {0.2f, 0.3f, -1.0f});
    tarn::cubeCollisionHit hit;
    ASSERT_TRUE(Hit(&hit));
    EXPECT_EQ(hit.prober, prober_);
    EXPECT_EQ(hit.target, target_);
    EXPECT_EQ(hit.geometry, target_->geometries.GetAt(0));
    EXPECT_EQ(hit.triangle, &hit.geometry->triangles[0]);
    EXPECT_EQ(hit.pointIndex, 0);
    EXPECT_FLOAT_EQ(hit.point[0], 0.2f);
    EXPECT_FLOAT_EQ(hit.point[1], 0.3f);
    EXPECT_NEAR(hit.point[2], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(hit.normal[2], 1.0f);
    EXPECT_FLOAT_EQ(hit.distanceToB, 1.0f);
}

TEST_F(Collision, SegmentsThatDoNotCrossFromFrontToBackMiss)
{
    const struct {
        const char* what;
        float a[3];
        float b[3];
    } misses[] = {
        {"wholly in front", {0.2f, 0.2f, 2.0f}, {0.2f, 0.2f, 0.5f}},
        {"from back to front", {0.2f, 0.2f, -1.0f}, {0.2f, 0.2f, 1.0f}},
        {"beside the triangle", {0.8f, 0.8f, 1.0f}, {0.8f, 0.8f, -1.0f}},
    };
    for (const auto& miss : misses) {
        SCOPED_TRACE(miss.what);
        Probe(miss.a, miss.b);
        EXPECT_FALSE(Hit());
    }
}

TEST_F(Collision, AMovedMoveableTargetCarriesTheHitPoint)
{
    target_->flags |= tarn::kInstanceMoveable;
    target_->SetPosition(5.0f, 0.0f, 0.0f);
    Probe({5.2f, 0.3f, 1.0f}, {5.2f, 0.3f, -1.0f});
    tarn::cubeCollisionHit hit;
    ASSERT_TRUE(Hit(&hit));
    EXPECT_FLOAT_EQ(hit.point[0], 5.2f);

    // Turned a quarter about x, the triangle faces -y: the probe must come along y.
    target_->SetPose(0.0f, 0.0f, 0.0f, 1.5707964f, 0.0f, 0.0f);
    float n[3];
    tarn::cubeMath::RotateVector(target_->geometries.GetAt(0)->planes[0].normal, n, &target_->local);
    const float up[3] = {0.0f, 1.0f, 0.0f};
    float corner[3];
    tarn::cubeMath::TransformPoint(up, corner, &target_->local);
    const float sign = n[1] > 0.0f ? 1.0f : -1.0f;
    const float z = 0.2f * corner[2];
    Probe({0.2f, sign, z}, {0.2f, -sign, z});
    ASSERT_TRUE(Hit(&hit));
    EXPECT_NEAR(hit.point[1], 0.0f, 1e-5f);
}

// A moveable target's triangles are sorted out in its own frame when its matrix is
// rigid; a scaled one keeps the sorting in the world, where the triangles' stored radii
// are not scaled. Either way a probe through a point of the triangle meets it there.
TEST_F(Collision, AMoveableTargetIsMetWhereverItIsPlacedTurnedOrScaled)
{
    const struct {
        const char* what;
        float position[3];
        float turn;     // about y
        float scale;
        float probeHalf; // half the probe's length
    } poses[] = {
        {"at the origin", {0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, 1.0f},
        {"far from the origin and turned", {3000.0f, 20.0f, -2500.0f}, 0.7f, 1.0f, 1.0f},
        // The prober's centre sits 6 m from the origin of the target, 60 of its units.
        {"scaled tenfold", {0.0f, 0.0f, 0.0f}, 0.0f, 10.0f, 4.0f},
    };
    target_->flags |= tarn::kInstanceMoveable;
    const float inside[3] = {0.6f, 0.1f, 0.0f};
    for (const auto& pose : poses) {
        SCOPED_TRACE(pose.what);
        target_->SetPose(pose.position[0], pose.position[1], pose.position[2], 0.0f, pose.turn, 0.0f);
        target_->local.SetScale(pose.scale, pose.scale, pose.scale);
        target_->local.ApplyScale();
        target_->UpdateTransform();
        float point[3];
        float normal[3];
        tarn::cubeMath::TransformPoint(inside, point, &target_->world);
        tarn::cubeMath::RotateVector(target_->geometries.GetAt(0)->planes[0].normal, normal, &target_->world);
        tarn::cubeMath::Normalize(normal);
        prober_->SetPosition(point[0], point[1], point[2]);
        const float h = pose.probeHalf;
        Probe({h * normal[0], h * normal[1], h * normal[2]}, {-h * normal[0], -h * normal[1], -h * normal[2]});
        tarn::cubeCollisionHit hit;
        ASSERT_TRUE(Hit(&hit));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(hit.point[k], point[k], 1e-3f);
    }
}

TEST_F(Collision, AKeptShapeIsWhatTheProbesMeetWhenTheDrawnVerticesMove)
{
    Probe({0.2f, 0.3f, 1.0f}, {0.2f, 0.3f, -1.0f});
    cubeGeometry* wall = target_->geometries.GetAt(0);
    // Moved without a kept shape, the probes meet the moved triangle.
    wall->SetVertexPosition(0, 0.0f, 0.0f, 0.5f);
    tarn::cubeCollisionHit hit;
    ASSERT_TRUE(Hit(&hit));
    EXPECT_GT(hit.point[2], 0.0f);

    wall->SetVertexPosition(0, 0.0f, 0.0f, 0.0f);
    wall->KeepCollisionShape();
    wall->SetVertexPosition(0, 0.0f, 0.0f, 0.5f);
    float z = 0.0f;
    wall->GetVertexPosition(0, nullptr, nullptr, &z);
    EXPECT_EQ(z, 0.5f); // drawn where it was moved
    ASSERT_TRUE(Hit(&hit));
    EXPECT_NEAR(hit.point[2], 0.0f, 1e-6f);
    // A second keep leaves the first shape.
    wall->KeepCollisionShape();
    ASSERT_TRUE(Hit(&hit));
    EXPECT_NEAR(hit.point[2], 0.0f, 1e-6f);
}

// Probes that run out from one start, as a car's do, are sorted by the start's side of
// each triangle once for all of them. They must meet exactly what the same probes meet
// when one more probe from elsewhere keeps the start from being shared, for a target
// anywhere and either side of its triangle.
TEST_F(Collision, ProbesFromOneStartMeetWhatTheSameProbesMeetAlone)
{
    const struct {
        const char* what;
        float position[3];
        float turn; // about y
        float scale;
        float side; // +1 the start in front of the triangle, -1 behind it
    } cases[] = {
        {"in front, at the origin", {0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, 1.0f},
        {"behind, at the origin", {0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, -1.0f},
        {"in front, far and turned", {3000.0f, 20.0f, -2500.0f}, 0.7f, 1.0f, 1.0f},
        {"behind, far and turned", {3000.0f, 20.0f, -2500.0f}, 0.7f, 1.0f, -1.0f},
        {"in front, scaled", {5.0f, 0.0f, 0.0f}, 0.3f, 3.0f, 1.0f},
        {"behind, scaled", {5.0f, 0.0f, 0.0f}, 0.3f, 3.0f, -1.0f},
    };
    target_->flags |= tarn::kInstanceMoveable;
    // Ends spread over the triangle and beyond its edges, in the triangle's own space.
    constexpr int kEnds = 16;
    float ends[kEnds][3];
    for (int i = 0; i < kEnds; ++i) {
        ends[i][0] = -0.2f + 0.35f * static_cast<float>(i % 4);
        ends[i][1] = -0.2f + 0.35f * static_cast<float>(i / 4);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        target_->SetPose(c.position[0], c.position[1], c.position[2], 0.0f, c.turn, 0.0f);
        target_->local.SetScale(c.scale, c.scale, c.scale);
        target_->local.ApplyScale();
        target_->UpdateTransform();
        const auto world = [&](float x, float y, float z, float* out) {
            const float in[3] = {x, y, z};
            tarn::cubeMath::TransformPoint(in, out, &target_->world);
        };
        tarn::cubeCollisionPointEntry entries[kEnds + 1] = {};
        for (int i = 0; i < kEnds; ++i) {
            world(0.3f, 0.3f, 0.8f * c.side, entries[i].a);
            world(ends[i][0], ends[i][1], -0.8f * c.side, entries[i].b);
        }
        // A probe from elsewhere that meets nothing.
        world(5.0f, 5.0f, 1.0f, entries[kEnds].a);
        world(5.0f, 5.0f, 2.0f, entries[kEnds].b);

        const auto collide = [&](int count) {
            prober_->CreateCollisionPoints(entries, count);
            prober_->Collide(target_, 1);
            std::vector<tarn::cubeCollisionPoint> points(prober_->collision->points.begin(),
                                                         prober_->collision->points.begin() + kEnds);
            return points;
        };
        const auto shared = collide(kEnds);
        const auto apart = collide(kEnds + 1);
        int hits = 0;
        for (int i = 0; i < kEnds; ++i) {
            SCOPED_TRACE(i);
            const bool hit = (shared[i].flags & tarn::kPointHit) != 0;
            ASSERT_EQ(hit, (apart[i].flags & tarn::kPointHit) != 0);
            if (!hit)
                continue;
            ++hits;
            EXPECT_EQ(0, std::memcmp(shared[i].hit.point, apart[i].hit.point, sizeof shared[i].hit.point));
            EXPECT_EQ(shared[i].hit.distanceToB, apart[i].hit.distanceToB);
        }
        // Only probes from the front cross the triangle; some of the ends lie on it.
        if (c.side > 0.0f)
            EXPECT_GT(hits, 0);
        else
            EXPECT_EQ(hits, 0);
    }
}

// A car's thirteen probes run out from one start. A triangle that none of their ends lies
// behind is passed over without the probes being taken against it one by one; one end
// behind it is enough for all of them to be, and only a probe that crosses the triangle
// itself meets it.
TEST_F(Collision, ATriangleNoProbeEndsBehindIsPassedOverWhole)
{
    constexpr int kProbes = 13;
    const struct {
        const char* what;
        int behind;       // the probe whose end lies behind the wall's plane, or -1
        float behindAt[3]; // where that end lies
        int probed;
        int hit; // the probe that meets the wall, or -1
    } cases[] = {
        {"every end in front", -1, {}, 0, -1},
        {"one end behind, through the triangle", 5, {0.2f, 0.3f, -0.5f}, 1, 5},
        {"one end behind, beside the triangle", 12, {0.9f, 0.9f, -0.5f}, 1, -1},
        {"the first end behind", 0, {0.1f, 0.1f, -0.5f}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tarn::cubeCollisionPointEntry entries[kProbes] = {};
        for (int i = 0; i < kProbes; ++i) {
            const float start[3] = {0.3f, 0.3f, 1.0f};
            const float end[3] = {0.05f * static_cast<float>(i), 0.6f - 0.04f * static_cast<float>(i), 0.2f};
            std::copy(start, start + 3, entries[i].a);
            std::copy(end, end + 3, entries[i].b);
        }
        if (c.behind >= 0)
            std::copy(c.behindAt, c.behindAt + 3, entries[c.behind].b);
        prober_->CreateCollisionPoints(entries, kProbes);
        prober_->Collide(target_, 1);
        EXPECT_EQ(prober_->collision->trianglesProbed, c.probed);
        for (int i = 0; i < kProbes; ++i) {
            SCOPED_TRACE(i);
            tarn::cubeCollisionHit hit;
            EXPECT_EQ(prober_->GetCollisionHit(i, &hit), i == c.hit ? 1 : 0);
        }
    }
}

// A start the same as the point before's is carried into the world once for both: every
// point still gets its own start there, however the starts repeat.
TEST_F(Collision, EveryProbeStartsWhereItsOwnStartLiesInTheWorld)
{
    const float shared[3] = {0.3f, 0.3f, 1.0f};
    const float other[3] = {-0.4f, 0.1f, 2.0f};
    const float* starts[] = {shared, shared, other, shared, shared, other, other};
    constexpr int kProbes = static_cast<int>(std::size(starts));
    tarn::cubeCollisionPointEntry entries[kProbes] = {};
    for (int i = 0; i < kProbes; ++i) {
        std::copy(starts[i], starts[i] + 3, entries[i].a);
        entries[i].b[0] = 0.1f * static_cast<float>(i);
        entries[i].b[2] = -1.0f;
    }
    prober_->SetPose(3.0f, -2.0f, 7.0f, 0.2f, 0.9f, 0.0f);
    prober_->CreateCollisionPoints(entries, kProbes);
    prober_->Collide(target_, 1);
    for (int i = 0; i < kProbes; ++i) {
        SCOPED_TRACE(i);
        float a[3], b[3];
        tarn::cubeMath::TransformPoint(starts[i], a, &prober_->world);
        tarn::cubeMath::TransformPoint(entries[i].b, b, &prober_->world);
        const tarn::cubeCollisionPoint& point = prober_->collision->points[static_cast<size_t>(i)];
        EXPECT_EQ(0, std::memcmp(point.worldA, a, sizeof a));
        EXPECT_EQ(0, std::memcmp(point.worldB, b, sizeof b));
    }
}

// A row of separate unit triangles along x, kGap apart, all facing +z.
assetwriter::YmkMesh TriangleRow(int count)
{
    assetwriter::YmkMesh mesh;
    mesh.name = "ROW";
    mesh.flags = 0x20;
    assetwriter::YmkGroup group;
    group.flags = 0x11;
    group.primitive = 4;
    for (int i = 0; i < count; ++i) {
        const float x = kRowGap * static_cast<float>(i);
        const auto first = static_cast<uint16_t>(group.vertices.size());
        group.vertices.push_back(assetwriter::VertexAt(x, 0, 0));
        group.vertices.push_back(assetwriter::VertexAt(x + 1, 0, 0));
        group.vertices.push_back(assetwriter::VertexAt(x, 1, 0));
        for (uint16_t k = 0; k < 3; ++k)
            group.indices.push_back(static_cast<uint16_t>(first + k));
        assetwriter::YmkTriangle triangle;
        triangle.vertex[0] = first;
        triangle.vertex[1] = static_cast<uint16_t>(first + 2);
        triangle.vertex[2] = static_cast<uint16_t>(first + 1);
        mesh.triangles.push_back(triangle);
    }
    mesh.planes.push_back(assetwriter::PlaneThrough(group.vertices[0].position, group.vertices[1].position,
                                                    group.vertices[2].position));
    mesh.groups.push_back(group);
    mesh.radius = kRowGap * static_cast<float>(count);
    return mesh;
}

// The triangles are passed over a run at a time when the run's sphere is out of the
// probes' reach: every triangle's sphere lies in its run's, a triangle no number can
// bound keeps its run in reach, and moved triangles get runs of their own.
TEST(TriangleRuns, EveryTriangleLiesInItsRun)
{
    tarn::cubeScene scene;
    cubeInstance* instance = nullptr;
    scene.CreateEmptyInstance(&instance, "ROW", 0);
    cubeGeometry* row = AddGeometry(instance, TriangleRow(21));
    const auto check = [&] {
        const tarn::cubeTriangleRun* runs = row->GetTriangleRuns();
        ASSERT_NE(runs, nullptr);
        ASSERT_EQ(row->triangleRuns.size(), 3u); // 8, 8 and 5
        for (int t = 0; t < row->triangleCount; ++t) {
            SCOPED_TRACE(t);
            const tarn::cubeTriangle& triangle = row->triangles[t];
            const tarn::cubeTriangleRun& run = runs[t / cubeGeometry::kTriangleRunLength];
            const float apart = std::sqrt(tarn::cubeMath::DistanceSquared(run.centre, triangle.centre));
            EXPECT_LE(apart + triangle.radius, run.radius);
        }
    };
    check();

    // Far from the origin, as the track's walls lie.
    for (int v = 0; v < row->GetVertexCount(); ++v) {
        float x, y, z;
        row->GetVertexPosition(v, &x, &y, &z);
        row->SetVertexPosition(v, x + 4000.0f, y - 30.0f, z + 2500.0f);
    }
    row->ComputeTriangleBounds();
    EXPECT_TRUE(row->triangleRuns.empty());
    check();

    row->ComputeTriangleBounds();
    row->triangles[9].radius = NAN;
    EXPECT_TRUE(std::isinf(row->GetTriangleRuns()[1].radius));
    EXPECT_FALSE(std::isinf(row->GetTriangleRuns()[0].radius));
}

// A probe through each triangle of the row meets that triangle, whether the row stands
// fixed (runs tested in the world) or moveable, far and turned (in its own frame).
TEST_F(Collision, AProbeThroughAnyTriangleOfARowMeetsIt)
{
    cubeInstance* rowInstance = nullptr;
    scene_.CreateEmptyInstance(&rowInstance, "ROW", 0);
    cubeGeometry* row = AddGeometry(rowInstance, TriangleRow(21),
                                    tarn::kGeometryCollisionTarget | tarn::kGeometryCollisionOn);
    const auto meetsEach = [&](const char* what) {
        SCOPED_TRACE(what);
        rowInstance->UpdateTransform();
        for (int t = 0; t < row->triangleCount; ++t) {
            SCOPED_TRACE(t);
            float a[3], b[3], c[3];
            row->GetTriangleVertices(t, a, b, c);
            float inside[3], point[3], normal[3];
            for (int k = 0; k < 3; ++k)
                inside[k] = 0.6f * a[k] + 0.2f * b[k] + 0.2f * c[k];
            tarn::cubeMath::TransformPoint(inside, point, &rowInstance->world);
            tarn::cubeMath::RotateVector(row->planes[0].normal, normal, &rowInstance->world);
            tarn::cubeMath::Normalize(normal);
            prober_->SetPosition(point[0], point[1], point[2]);
            Probe({normal[0], normal[1], normal[2]}, {-normal[0], -normal[1], -normal[2]});
            prober_->Collide(rowInstance, 1);
            tarn::cubeCollisionHit hit;
            ASSERT_EQ(prober_->GetCollisionHit(0, &hit), 1);
            EXPECT_EQ(hit.triangle, &row->triangles[t]);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(hit.point[k], point[k], 1e-2f);
        }
    };
    meetsEach("fixed");
    rowInstance->flags |= tarn::kInstanceMoveable;
    rowInstance->SetPose(3000.0f, 20.0f, -2500.0f, 0.0f, 0.7f, 0.0f);
    meetsEach("moveable, far and turned");
}

TEST_F(Collision, SkippedHiddenAndClearedPoints)
{
    tarn::cubeCollisionPointEntry entries[2] = {};
    const float through[6] = {0.2f, 0.2f, 1.0f, 0.2f, 0.2f, -1.0f};
    std::copy(through, through + 3, entries[0].a);
    std::copy(through + 3, through + 6, entries[0].b);
    entries[1] = entries[0];
    prober_->CreateCollisionPoints(entries, 2);

    // A point whose flags are exactly 0x20 counts as hit and is not tested.
    prober_->collision->points[0].flags = tarn::kPointSkip;
    prober_->collision->points[1].flags = tarn::kPointSkip;
    EXPECT_EQ(prober_->Collide(target_, 1), 1);
    prober_->collision->points[1].flags = tarn::kPointSkip | tarn::kPointHit;
    EXPECT_EQ(prober_->Collide(target_, 1), 0);
    EXPECT_EQ(prober_->collision->hitCount, 1);
    EXPECT_EQ(prober_->collision->points[1].flags, tarn::kPointSkip | tarn::kPointHit);

    prober_->collision->points[0].flags = 0;
    prober_->collision->points[1].flags = 0;
    target_->Hide();
    EXPECT_EQ(prober_->Collide(target_, 1), 0);
    EXPECT_EQ(prober_->collision->points[0].flags, 0u);
    target_->Show();
    prober_->Collide(target_, 1);
    EXPECT_EQ(prober_->collision->hitCount, 2);

    prober_->ClearCollisionPoint(tarn::kAllCollisionPoints);
    tarn::cubeCollisionHit hit;
    EXPECT_EQ(prober_->GetCollisionHit(0, &hit), 0);
    EXPECT_EQ(prober_->GetCollisionHit(1, &hit), 0);
    EXPECT_EQ(prober_->collision->points[1].hit.geometry, nullptr);

    // Without bit 1 of the mode only the spheres are compared.
    prober_->Collide(target_, 0);
    EXPECT_EQ(prober_->GetCollisionHit(0, &hit), 0);
}

TEST_F(Collision, ProbesOnlyActiveTargetsAndReportsBadCalls)
{
    Probe({0.2f, 0.2f, 1.0f}, {0.2f, 0.2f, -1.0f});
    target_->SetGeometryFlag(false, 0);
    EXPECT_FALSE(target_->IsActiveCollisionTarget(0));
    EXPECT_FALSE(Hit());
    target_->SetGeometryFlag(true, 0);
    EXPECT_TRUE(Hit());
    EXPECT_EQ(prober_->Collide(prober_, 1), 0);

    tarn::cubeCollisionHit hit;
    EXPECT_EQ(prober_->GetCollisionHit(1, &hit), 0);
    EXPECT_STREQ(tarn::cubeErrorTrack::GetText(), "Invalid collision point index in instance PROBER");
    const float entry[6] = {};
    EXPECT_EQ(prober_->SetCollisionPoint(entry, -1), -1);
    EXPECT_EQ(prober_->SetCollisionPoint(entry, 0), 0);
    EXPECT_EQ(prober_->collision->points[0].flags & tarn::kPointSet, tarn::kPointSet);

    EXPECT_EQ(target_->GetCollisionHit(0, &hit), 0);
    EXPECT_STREQ(tarn::cubeErrorTrack::GetText(), "No collision object in instance TARGET");
    EXPECT_EQ(target_->SetCollisionPoint(entry, 0), -1);
    EXPECT_EQ(target_->Collide(prober_, 1), 0);
}

} // namespace
