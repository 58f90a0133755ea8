// The motion of one loose object: its collision points, its body step against walls and
// the ground, rest, retirement, and the instance operations of its placement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/searchgrid.h"
#include "App/Source/World/vehicle_local.h"
#include "App/Source/World/waypoint.h"
#include "Engine/MeshTestSupport.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeYmkFormat.h"
#include "LooseFixture.h"
#include "SceneFixture.h"
#include "assetwriter/HatWriter.h"
#include "support/ProgramState.h"
#include "support/SyntheticTrack.h"

using namespace tarn;
using testing_support::AddBoxGeometry;
using testing_support::PrepareLoose;
using testing_support::ProgramTest;

namespace {

// Seconds per manager tick in the loops below. The tests that call StepBody directly pass half of
// it, 0.0125, which matches the two body steps per Step that the debris test counts on.
constexpr float kTick = 0.025f;

// A geometry holding only these vertices (no triangles): enough for the point choice,
// the recentring and the sphere fit.
cubeGeometry* AddPointGeometry(cubeInstance* instance, const std::vector<Vec3>& points)
{
    auto* geometry = new cubeGeometry;
    geometry->owner = instance;
    geometry->groupCount = 1;
    geometry->groups = std::make_unique<cubeVertexGroup[]>(1);
    cubeVertexGroup& group = geometry->groups[0];
    group.vertexCount = static_cast<int32_t>(points.size());
    // make_unique zeroes the bytes, so whatever a vertex holds besides its position reads as zero.
    // An empty point list gives a zero-length buffer and a group of no vertices, which the sphere
    // test relies on.
    group.vertices = std::make_unique<uint8_t[]>(points.size() * static_cast<size_t>(group.VertexSize()));
    for (size_t k = 0; k < points.size(); ++k) {
        const float p[3] = {points[k].x, points[k].y, points[k].z};
        // Only the 12 bytes of the position are written, at the start of each vertex. The stride
        // is VertexSize(), not sizeof p, so the copy stays aligned with how the group lays out its
        // vertices.
        std::memcpy(group.vertices.get() + k * group.VertexSize(), p, sizeof p);
    }
    // Comes after the copy loop, because the box is worked out from the vertex positions.
    geometry->ComputeOrientedBox(true);
    instance->geometries.PushBack(geometry, false);
    return geometry;
}

// The position is in the mesh's own axes; callers that need a world position put it through the
// instance's world matrix themselves.
Vec3 VertexOf(const cubeInstance* instance, int g, int v)
{
    Vec3 p;
    instance->geometries.GetAt(g)->GetVertexPosition(v, &p.x, &p.y, &p.z);
    return p;
}

// The world's downward direction in the body's axes.
Vec3 DownInBody(const Matrix33d& r)
{
    // World down is (0, -1, 0). Multiplying it by the transposed rotation leaves the negated
    // second row: the identity gives (0, -1, 0), and a quarter turn about z gives (-1, 0, 0),
    // which is down along the wheel's axle.
    return Vec3(static_cast<float>(-r.m[1][0]), static_cast<float>(-r.m[1][1]), static_cast<float>(-r.m[1][2]));
}

Vec3 PositionOf(const cubeInstance* instance)
{
    float p[3], a[3];
    instance->GetPose(p, a);
    return Vec3(p[0], p[1], p[2]);
}

// Fixture that gives each test its own scene and cleared global tables. Static geometry, and any
// objects the manager is to own, are added first, and BuildWorld then hands the scene over. Tests
// of a lone object skip the manager and drive a LooseObject on the stack through PrepareLoose.
class LooseMotionTest : public ProgramTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first. The three resets then clear global state, so waypoints,
        // terrain or effect settings from an earlier test cannot decide a result here.
        ProgramTest::SetUp();
        AIDatabase::Reset();
        HatTree::Reset();
        SpecialFX::Reset();
    }

    void TearDown() override
    {
        // The manager and the grid go before the tables are cleared. The scene is a member and
        // outlives TearDown, so its instances still exist while the manager lets go of them.
        LooseObjectManager::Release();
        SearchGrid::Destroy();
        AIDatabase::Reset();
        HatTree::Reset();
        SpecialFX::Reset();
        ProgramTest::TearDown();
    }

    // A static, colliding rectangle from origin along u and v; its face looks along u x v.
    cubeInstance* AddWall(const char* name, const Vec3& origin, const Vec3& u, const Vec3& v)
    {
        // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void. A
        // null wall is therefore reported and still returned.
        cubeInstance* wall = testing_support::AddWall(scene_, name, origin, u, v);
        EXPECT_NE(wall, nullptr) << name;
        return wall;
    }

    // A floor at height y, 400 m square around (x, z), facing up.
    cubeInstance* AddFloor(float x, float y, float z)
    {
        // The order of the two edges decides which way the floor faces: (0, 0, 400) x (400, 0, 0)
        // = (0, 160000, 0), which is up. Swapped, it would face down.
        return AddWall("FLOOR", Vec3(x - 200.0f, y, z - 200.0f), Vec3(0.0f, 0.0f, 400.0f), Vec3(400.0f, 0.0f, 0.0f));
    }

    // A moveable instance with a box mesh of the half sizes, at a position.
    cubeInstance* AddMoveable(const char* name, const Vec3& at, const Vec3& half)
    {
        cubeInstance* instance = nullptr;
        // The moveable flag sets these apart from the walls and floors, which are created with
        // flags 0.
        scene_.CreateEmptyInstance(&instance, name, kInstanceMoveable);
        const float h[3] = {half.x, half.y, half.z};
        AddBoxGeometry(instance, h, false);
        instance->SetPosition(at.x, at.y, at.z);
        return instance;
    }

    // Call this after adding the floors, walls and managed objects. Neither Build takes a scene as
    // an argument, so the track scene is set before both.
    void BuildWorld()
    {
        gVidMan.SetTrackScene(&scene_);
        SearchGrid::Build();
        LooseObjectManager::Build();
    }

    // Replaces the object's collision points (point 0 stays the centre).
    static void SetPoints(LooseObject& object, const std::vector<Vec3>& points)
    {
        // One entry more than the given points, all zeroed, so entry 0 is the centre. An empty
        // list thus leaves an object that collides with its centre alone, as the wall test wants.
        std::vector<cubeCollisionPointEntry> list(points.size() + 1);
        // Clears the points PrepareLoose chose, so a shorter list leaves none of them behind. The
        // caller keeps the list short enough for the object's fixed array.
        std::memset(object.collisionPoints, 0, sizeof object.collisionPoints);
        for (size_t i = 0; i < points.size(); ++i) {
            const float p[3] = {points[i].x, points[i].y, points[i].z};
            std::copy(p, p + 3, object.collisionPoints[i + 1]);
            std::copy(p, p + 3, list[i + 1].b);
        }
        // The object and its instance each hold the points. The count and both copies are replaced
        // together so that they keep agreeing.
        object.collisionPointCount = static_cast<int32_t>(list.size());
        object.instance->CreateCollisionPoints(list.data(), object.collisionPointCount);
    }

    // Ticks the manager from time until no object is active; the time it ended at.
    static float TickUntilQuiet(float time, float limit)
    {
        // The limit ends the loop if an object never retires, so callers check the active count
        // afterwards. The returned time can pass the limit by up to one tick.
        while (LooseObjectManager::GetActiveCount() > 0 && time < limit) {
            time += kTick;
            LooseObjectManager::Tick(time);
        }
        return time;
    }

    static bool IsHidden(const cubeInstance* instance) { return (instance->flags & kInstanceHidden) != 0; }

    cubeScene scene_;
};

TEST_F(LooseMotionTest, CollisionPointsSpanTheMeshFromItsFarthestVertexAndStandOutByTheSag)
{
    // Twenty vertices on a ring with one tip above them all.
    std::vector<Vec3> vertices;
    // 19 steps of 0.33 rad reach 5.94, short of a full turn, so no two ring vertices coincide.
    // Their heights cycle through -0.30, -0.29 and -0.28, which makes some of them lower than
    // others.
    for (int k = 0; k < 19; ++k) {
        const float a = 0.33f * static_cast<float>(k);
        vertices.emplace_back(0.2f * std::cos(a), -0.3f + 0.01f * static_cast<float>(k % 3), 0.2f * std::sin(a));
    }
    // At 0.5 from the centre the tip is the farthest vertex, as the ring lies at most about 0.36
    // away. A choice that starts from the farthest vertex must therefore begin here.
    vertices.emplace_back(0.0f, 0.5f, 0.0f);
    cubeInstance* instance = nullptr;
    scene_.CreateEmptyInstance(&instance, "CONE", kInstanceMoveable);
    AddPointGeometry(instance, vertices);
    LooseCone cone;
    PrepareLoose(cone, kKindCone, instance);

    // 2.5 is the cone's mass and 1425.6 its contact stiffness. The first term comes to about
    // 0.00248, and with 0.015 added the margin is 0.01748. It is added along the line from the
    // centre, so a ring vertex at y = -0.3 moves to about -0.3145.
    const double margin = 2.5 * std::sqrt(2.0) / static_cast<double>(1425.6f) + 0.015;
    EXPECT_NEAR(margin, 0.01748, 1e-5);
    // The centre and eight points chosen from the twenty vertices.
    ASSERT_EQ(cone.collisionPointCount, 9);
    ASSERT_NE(instance->collision, nullptr);
    ASSERT_EQ(instance->collision->points.size(), 9u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(cone.collisionPoints[0][k], 0.0f);
        EXPECT_EQ(instance->collision->points[0].localB[k], 0.0f);
    }
    // The tip was chosen first and went last; every point is a vertex pushed outwards.
    EXPECT_NEAR(cone.collisionPoints[8][1], 0.5 + margin, 1e-6);
    float largest = 0.0f;
    for (int i = 1; i < 9; ++i) {
        const Vec3 p(cone.collisionPoints[i][0], cone.collisionPoints[i][1], cone.collisionPoints[i][2]);
        const Vec3 b(instance->collision->points[i].localB[0], instance->collision->points[i].localB[1],
                     instance->collision->points[i].localB[2]);
        // The object's copy and the instance's copy of each point must be identical.
        EXPECT_FLOAT_EQ((p - b).Length(), 0.0f) << i;
        // A point matches a vertex when it is longer by exactly the margin and has the same
        // direction; comparing positions alone would fail because of the outward push.
        bool fromVertex = false;
        for (const Vec3& v : vertices)
            fromVertex |= std::fabs(v.Length() + static_cast<float>(margin) - p.Length()) < 1e-5f &&
                          (v * (1.0f / v.Length()) - p * (1.0f / p.Length())).Length() < 1e-5f;
        EXPECT_TRUE(fromVertex) << i;
        largest = std::max(largest, p.Length());
    }
    // The radius covers the pushed-out points, not the bare vertices, so a bounds test with it
    // cannot miss a contact at a point.
    EXPECT_FLOAT_EQ(cone.boundingRadius, largest);
    // After the tip, the vertex farthest from it: the lowest of the ring.
    EXPECT_LT(cone.collisionPoints[1][1], -0.3f);

    // Without vertices only the centre remains.
    cubeInstance* empty = nullptr;
    scene_.CreateEmptyInstance(&empty, "EMPTY", kInstanceMoveable);
    LooseCone nothing;
    PrepareLoose(nothing, kKindCone, empty);
    EXPECT_EQ(nothing.collisionPointCount, 1);
    EXPECT_EQ(nothing.boundingRadius, 0.0f);
    Vec3 position;
    // An end time later than the step at 1.0 keeps the object in motion rather than settling, so
    // the body step itself runs.
    nothing.activeUntil = 5.0f;
    nothing.Step(1.0f, false, position); // steps on its single point without trouble
    EXPECT_TRUE(std::isfinite(position.y));
}

TEST_F(LooseMotionTest, AWheelsTreadPointsAimAtTheGroundAsItTurns)
{
    // The box is narrow along x, which is the axle: half width 0.15 and tyre radius 0.3.
    cubeInstance* instance = AddMoveable("WHEEL", Vec3(), Vec3(0.15f, 0.3f, 0.3f));
    LooseWheel wheel;
    PrepareLoose(wheel, kKindWheel, instance);
    // About 0.00267, added to both sizes: half width 0.15267, radius 0.30267, and their hypotenuse
    // 0.339 as the bounding radius. A wheel's margin has neither the root of 2 nor the 0.015 of
    // the cone's.
    const double sag = 15.0 / static_cast<double>(5625.0f);
    EXPECT_NEAR(wheel.halfWidth, 0.15 + sag, 1e-6);
    EXPECT_NEAR(wheel.tyreRadius, 0.3 + sag, 1e-6);
    EXPECT_NEAR(wheel.boundingRadius, std::hypot(wheel.halfWidth, wheel.tyreRadius), 1e-6);
    // There are nine points, but the instance's copies all still sit at the centre. They depend on
    // how the wheel is turned and are filled in by UpdateCollisionPoints.
    ASSERT_EQ(wheel.collisionPointCount, 9);
    for (const cubeCollisionPoint& point : instance->collision->points)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(point.localB[k], 0.0f);

    const float hw = static_cast<float>(wheel.halfWidth);
    const float r = static_cast<float>(wheel.tyreRadius);
    const struct {
        const char* pose;
        Vec3d angles;
        float e;     // the lower tyre edge's side
        Vec3 first;  // point 1: on that edge, straight below the axle
    } cases[] = {
        {"upright", Vec3d(), hw, Vec3(hw, -r, 0.0f)},
        // Lying on its side the world's down is along the axle: the tread has no lowest
        // point, and the points keep the wheel's own y.
        {"on its side", Vec3d(0.0, 0.0, 1.5707963267948966), -hw, Vec3(-hw, r, 0.0f)},
        // Turned about the axle by 90 degrees, the lowest tread point is along +z or -z.
        {"turned", Vec3d(1.5707963267948966, 0.0, 0.0), hw, Vec3(hw, 0.0f, r)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pose);
        wheel.body.SetOrientation(c.angles);
        // Must follow SetOrientation, since the points are worked out from the current
        // orientation.
        wheel.UpdateCollisionPoints();
        // Upright, the world's down has no part along the axle, and the >= gives that tie to the
        // positive edge. On its side, down is (-1, 0, 0) in the wheel's axes, so the negative edge
        // is the lower one.
        const float e = DownInBody(wheel.body.orientation).x >= 0.0f ? hw : -hw;
        EXPECT_EQ(e, c.e);
        EXPECT_NEAR(wheel.collisionPoints[1][0], c.first.x, 1e-6f);
        // Only sizes are compared here and for z. The world height below settles the sign, as a
        // point on the upper side of the tread would come out at +r.
        EXPECT_NEAR(std::fabs(wheel.collisionPoints[1][1]), std::fabs(c.first.y), 1e-5f);
        EXPECT_NEAR(std::fabs(wheel.collisionPoints[1][2]), std::fabs(c.first.z), 1e-5f);
        // Point 1 lies below the axle in the world.
        const Vec3d world = wheel.body.orientation.Transform(
            Vec3d(wheel.collisionPoints[1][0], wheel.collisionPoints[1][1], wheel.collisionPoints[1][2]));
        // Left out for the wheel on its side: there the height of point 1 comes from the half
        // width, about -0.153, not from the tyre radius.
        if (c.angles.z == 0.0) {
            EXPECT_NEAR(world.y, -r, 1e-5);
        }
        // Point 5 is the edge's hub, points 6 to 8 the other edge.
        EXPECT_NEAR(wheel.collisionPoints[5][0], e, 1e-6f);
        EXPECT_EQ(wheel.collisionPoints[5][1], 0.0f);
        // The other edge repeats the tread position of the lower one with only x changed, so point
        // 6 has the same y as point 1.
        EXPECT_NEAR(wheel.collisionPoints[6][0], -e, 1e-6f);
        EXPECT_NEAR(wheel.collisionPoints[6][1], wheel.collisionPoints[1][1], 1e-6f);
        for (int i = 1; i < 9; ++i)
            EXPECT_EQ(instance->collision->points[static_cast<size_t>(i)].localB[1], wheel.collisionPoints[i][1]);
    }
}

TEST_F(LooseMotionTest, RecentringMovesTheOriginTowardsTheMassAndLeavesTheMeshInPlace)
{
    // A box from (0, 0, 0) to (2, 1, 1) with extra vertices crowding one corner, so the
    // vertex mean lies away from the box centre.
    std::vector<Vec3> vertices;
    // The bits of k pick the corner: bit 0 for x, bit 1 for y, bit 2 for z. Vertex 0 is the corner
    // at the origin, and the check on the shifted mesh below relies on that.
    for (int k = 0; k < 8; ++k)
        vertices.emplace_back((k & 1) ? 2.0f : 0.0f, (k & 2) ? 1.0f : 0.0f, (k & 4) ? 1.0f : 0.0f);
    for (int k = 0; k < 4; ++k)
        vertices.emplace_back(0.0f, 0.0f, 0.0f);
    Vec3 mean;
    for (const Vec3& v : vertices)
        mean = mean + v;
    // Five of the twelve vertices lie at the origin, so the mean is (0.667, 0.333, 0.333) against
    // a box centre of (1, 0.5, 0.5). The gap between them is what lets the test tell the shares
    // apart.
    mean = mean * (1.0f / static_cast<float>(vertices.size()));
    const Vec3 centre(1.0f, 0.5f, 0.5f);

    // The share is the weight of the box centre, and the vertex mean gets the rest. For the sign
    // the new origin's x is 0.35 x 1 + 0.65 x 0.667 = 0.783; for the cone and the post it is 0.7 +
    // 0.2 = 0.9.
    const struct {
        int kind;
        float boxShare;
    } cases[] = {{kKindSign, 0.35f}, {kKindCone, 0.7f}, {kKindPost, 0.7f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        cubeInstance* instance = nullptr;
        scene_.CreateEmptyInstance(&instance, "OBJECT", kInstanceMoveable);
        AddPointGeometry(instance, vertices);
        // With the instance turned, the shift of the origin has to be rotated into world axes
        // before it is added to the position. An unrotated shift would pass on an unturned
        // instance but move the mesh here.
        instance->SetPose(10.0f, 2.0f, -3.0f, 0.0f, 1.5707964f, 0.0f); // turned a quarter
        instance->UpdateTransform();
        std::vector<Vec3> before;
        for (size_t v = 0; v < vertices.size(); ++v) {
            float world[3];
            const float local[3] = {vertices[v].x, vertices[v].y, vertices[v].z};
            cubeMath::TransformPoint(local, world, &instance->world);
            before.emplace_back(world[0], world[1], world[2]);
        }

        RecentreInstance(instance, c.kind);
        const Vec3 origin = centre * c.boxShare + mean * (1.0f - c.boxShare);
        // The new origin's vertex sits at the instance's old origin.
        const Vec3 first = VertexOf(instance, 0, 0);
        EXPECT_NEAR(first.x, -origin.x, 1e-5f);
        EXPECT_NEAR(first.y, -origin.y, 1e-5f);
        EXPECT_NEAR(first.z, -origin.z, 1e-5f);
        // The world matrix has to be rebuilt from the new pose before the vertices are put through
        // it; the old matrix with the shifted vertices would show a move that did not happen.
        instance->UpdateTransform();
        for (size_t v = 0; v < vertices.size(); ++v) {
            const Vec3 local = VertexOf(instance, 0, static_cast<int>(v));
            float world[3];
            const float l[3] = {local.x, local.y, local.z};
            cubeMath::TransformPoint(l, world, &instance->world);
            EXPECT_NEAR(world[0], before[v].x, 1e-4f) << v;
            EXPECT_NEAR(world[1], before[v].y, 1e-4f) << v;
            EXPECT_NEAR(world[2], before[v].z, 1e-4f) << v;
        }
    }
}

TEST_F(LooseMotionTest, TheFittedSphereHoldsEveryVertexAndIsNoLargerThanTheBoxSphere)
{
    // In the first mesh all eight corners lie on the box sphere, so nothing smaller can hold them.
    // The other two leave box corners empty: the wedge's box sphere has half of the root of 29,
    // about 2.69, as its radius, and no vertex at (4, 3, 2).
    const std::vector<std::vector<Vec3>> meshes = {
        // A box: its own sphere is already the best.
        {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}},
        // A wedge: the box's corners are mostly empty.
        {{0, 0, 0}, {4, 0, 0}, {0, 3, 0}, {0, 0, 2}, {0.2f, 0.1f, 1.9f}},
        // A long thin pole leaning over.
        {{0, 0, 0}, {0.1f, 5, 0.1f}, {1, 10, 0}, {0.5f, 4, 0.2f}},
    };
    for (size_t m = 0; m < meshes.size(); ++m) {
        SCOPED_TRACE(m);
        cubeInstance* instance = nullptr;
        scene_.CreateEmptyInstance(&instance, "SCENERY", 0u);
        AddPointGeometry(instance, meshes[m]);
        instance->SetPosition(100.0f, 5.0f, -20.0f);
        float min[3], max[3];
        GetInstanceBounds(instance, min, max);
        const float diagonal =
            std::sqrt((max[0] - min[0]) * (max[0] - min[0]) + (max[1] - min[1]) * (max[1] - min[1]) +
                      (max[2] - min[2]) * (max[2] - min[2]));
        float centre[3];
        float radius = 0.0f;
        FitBoundingSphere(instance, centre, radius);
        // Half the box diagonal is the radius of the sphere around the box, the upper bound for
        // any fit.
        EXPECT_LE(radius, diagonal * 0.5f);
        for (const Vec3& v : meshes[m]) {
            const Vec3 world = v + Vec3(100.0f, 5.0f, -20.0f);
            // The instance is moved but not turned, so adding the offset gives the world vertex.
            // The factor 1.0001 allows for float rounding at these coordinates.
            EXPECT_LE((world - Vec3(centre[0], centre[1], centre[2])).Length(), radius * 1.0001f);
        }
        if (m > 0) {
            EXPECT_LT(radius, diagonal * 0.5f); // the search found a smaller one
        }
    }

    // A first geometry without vertices gives the box's own sphere, not a point.
    cubeInstance* split = nullptr;
    scene_.CreateEmptyInstance(&split, "SPLIT", 0u);
    // The geometry without vertices goes in first, so a fit that looks only at the first geometry
    // finds nothing to measure. The expected answer is the sphere of the second one's box: centre
    // 1, radius about 1.732.
    AddPointGeometry(split, {});
    AddPointGeometry(split, {{0, 0, 0}, {2, 2, 2}});
    float centre[3];
    float radius = 0.0f;
    FitBoundingSphere(split, centre, radius);
    EXPECT_FLOAT_EQ(centre[0], 1.0f);
    EXPECT_FLOAT_EQ(radius, std::sqrt(12.0f) * 0.5f);
}

TEST_F(LooseMotionTest, DragIsLimitedHoweverFastTheObjectMoves)
{
    cubeInstance* instance = AddMoveable("CONE", Vec3(0.0f, 500.0f, 0.0f), Vec3(0.1f, 0.1f, 0.1f));
    LooseCone cone;
    PrepareLoose(cone, kKindCone, instance);
    // Drag grows with the square of the speed, and the square is held at 16384, which is 128 x
    // 128. At 10 the factor is 100, well below the limit. At (3000, 3000, 3000) the limit applies
    // to the whole force, so each axis gets cap / root 3.
    const double cap = cone.linearDrag * 16384.0;
    const struct {
        Vec3d velocity;
        double dragX; // the drag force's x part after the step
    } cases[] = {
        {Vec3d(5000.0, 0.0, 0.0), cap},
        {Vec3d(-1.0e6, 0.0, 0.0), -cap},
        {Vec3d(3000.0, 3000.0, 3000.0), cap / std::sqrt(3.0)},
        {Vec3d(10.0, 0.0, 0.0), cone.linearDrag * 100.0},
    };
    for (const auto& c : cases) {
        // Each case starts from the same pose, so the huge speed of one does not carry over into
        // the next.
        cone.ResetToInitialPose();
        cone.body.velocity = c.velocity;
        cone.body.angularMomentum = Vec3d();
        // The spin is given the same size as the velocity's x part, so the torque limit is reached
        // in the same step as the force limit.
        cone.body.SetAngularVelocity(Vec3d(c.velocity.x, 0.0, 0.0));
        ASSERT_TRUE(cone.StepBody(0.0125f, true));
        // The force of the last pass: gravity and drag at the mid-step velocity.
        EXPECT_NEAR(-cone.body.force.x, c.dragX, std::fabs(c.dragX) * 1e-3) << c.velocity.x;
        // The tiny factor only allows for rounding in the last digits; the limit itself is strict.
        EXPECT_LE(std::fabs(cone.body.force.x), cap * (1.0 + 1e-12));
        EXPECT_LE(std::fabs(cone.body.torque.x), cone.angularDrag * 16384.0 * (1.0 + 1e-12));
    }
}

TEST_F(LooseMotionTest, SimultaneousContactsTogetherPushNoHarderThanTheStrongestAlone)
{
    // The floor is added before BuildWorld, and the objects that fall on it are created afterwards
    // and stepped directly.
    AddFloor(0.0f, 0.0f, 0.0f);
    BuildWorld();
    // Two objects 1 cm into the floor: one on a single point, one on two points of the
    // same depth.
    const struct {
        const char* name;
        std::vector<Vec3> points;
    } shapes[] = {
        {"ONE", {Vec3(0.0f, -0.3f, 0.0f)}},
        {"TWO", {Vec3(-0.5f, -0.3f, 0.0f), Vec3(0.5f, -0.3f, 0.0f)}},
        {"FOUR", {Vec3(-0.5f, -0.3f, -0.5f), Vec3(0.5f, -0.3f, -0.5f), Vec3(-0.5f, -0.3f, 0.5f),
                  Vec3(0.5f, -0.3f, 0.5f)}},
    };
    double vertical[3] = {};
    for (int s = 0; s < 3; ++s) {
        // With the centre at 0.29 and the points 0.3 below it, each point is at -0.01. The points
        // lie evenly about the centre, so their torques cancel and no spin may appear.
        cubeInstance* instance = AddMoveable(shapes[s].name, Vec3(0.0f, 0.29f, 0.0f), Vec3(0.1f, 0.1f, 0.1f));
        LooseCone object;
        PrepareLoose(object, kKindCone, instance);
        SetPoints(object, shapes[s].points);
        ASSERT_TRUE(object.StepBody(0.0125f, false));
        vertical[s] = object.body.velocity.y;
        EXPECT_NEAR(object.body.angularVelocity.Length(), 0.0, 1e-9) << shapes[s].name;
    }
    // Gravity alone would give -9.81 x 0.0125; one spring 1 cm deep pushes up.
    const double contact = 1425.6 * 0.01;
    // 14.256 / 2.5 - 9.81 is about -4.11, or -0.051 after 0.0125 s, where free fall gives -0.123.
    // Were the springs of four points simply added, the object would leave the step moving up at
    // about 0.16.
    EXPECT_NEAR(vertical[0], (contact / 2.5 - 9.81) * 0.0125, 0.02);
    EXPECT_GT(vertical[0], -9.81 * 0.0125 * 0.5);
    EXPECT_NEAR(vertical[1], vertical[0], 1e-6);
    EXPECT_NEAR(vertical[2], vertical[0], 1e-6);
}

TEST_F(LooseMotionTest, AnObjectThroughAWallIsPutBackOutAndLosesItsSpeedIntoIt)
{
    // A wall at x = 5 facing -x.
    AddWall("WALL", Vec3(5.0f, -10.0f, -10.0f), Vec3(0.0f, 0.0f, 20.0f), Vec3(0.0f, 20.0f, 0.0f));
    BuildWorld();
    cubeInstance* instance = AddMoveable("CONE", Vec3(4.9f, 1.0f, 0.0f), Vec3(0.05f, 0.05f, 0.05f));
    LooseCone cone;
    PrepareLoose(cone, kKindCone, instance);
    // With the centre as the only point, the hit depends on the path of the centre alone.
    SetPoints(cone, {});
    // 40 x 0.0125 takes x from 4.9 to 5.4, so the step starts on one side of the wall and would
    // end on the other. Testing the end position alone would not show the crossing.
    cone.body.velocity = Vec3d(40.0, 0.0, 3.0); // half a metre in one step

    ASSERT_TRUE(cone.StepBody(0.0125f, false));
    EXPECT_NEAR(cone.body.position.x, 5.0 - 0.01, 1e-5);
    // Exactly zero, because the part of the velocity into the wall is removed, not reversed: there
    // is no bounce.
    EXPECT_EQ(cone.body.velocity.x, 0.0);
    EXPECT_NEAR(cone.body.velocity.z, 3.0, 0.01); // along the wall it slides on
    EXPECT_NEAR(PositionOf(instance).x, 4.99f, 1e-5f);
    EXPECT_FLOAT_EQ(cone.savedPosition[0], static_cast<float>(cone.body.position.x));

    // Moving away from the wall nothing is in the way.
    cone.body.velocity = Vec3d(-40.0, 0.0, 0.0);
    // Starts 1 cm in front of the wall and ends near 4.49, so being put back beside the wall must
    // not count as a new hit.
    ASSERT_TRUE(cone.StepBody(0.0125f, false));
    EXPECT_NEAR(cone.body.velocity.x, -40.0, 0.01);
    EXPECT_LT(cone.body.position.x, 4.6);
}

TEST_F(LooseMotionTest, AHitConeRestsSettlesAndIsClearedOnlyFromTheTrack)
{
    const synthetic_track::Track track = synthetic_track::Build({});
    ASSERT_TRUE(synthetic_track::LoadIntoDatabase(track));
    const Waypoint* start = AIDatabase::GetWaypoint(0);
    ASSERT_NE(start, nullptr);
    const Vec3 onTrack = start->position;
    // The middle of the loop is grass, far from either edge.
    const Vec3 onGrass = onTrack - start->perpendicular * 100.0f;
    // A waypoint must be found for the grass spot too. Without one a cone stays for that reason
    // alone, as the next test shows, and the comparison of the two cones would prove nothing.
    ASSERT_FALSE(RaceServices::AIDatabase::TrackNearestWaypoint(onGrass, nullptr) == nullptr);
    AddFloor(onTrack.x, onTrack.y, onTrack.z);
    const Vec3 half(0.15f, 0.3f, 0.15f);
    // The half height is 0.3, so each cone starts 5 cm above the floor and drops onto it once
    // pushed.
    cubeInstance* trackCone = AddMoveable("CONE1", onTrack + Vec3(0.0f, 0.35f, 0.0f), half);
    cubeInstance* grassCone = AddMoveable("CONE2", onGrass + Vec3(0.0f, 0.35f, 0.0f), half);
    BuildWorld();
    SpecialFX::looseSettleTime = 1.5f;

    CollisionEntry* entries[2] = {LooseObjectManager::GetKindEntry(kKindCone, 0),
                                  LooseObjectManager::GetKindEntry(kKindCone, 1)};
    for (CollisionEntry* entry : entries) {
        const Vec3 p = entry->Loose()->GetBodyPosition();
        // Pushed at the body's own position, the impulse has no lever arm and sets the cone moving
        // without spin. The push at time 0 also makes the cone active, with an end time of 100.
        entry->ApplyContactImpulse(2.0f, p, Vec3(1.0f, 0.0f, 0.0f), 0.0f);
    }
    ASSERT_EQ(LooseObjectManager::GetActiveCount(), 2);

    // Each comes to rest well within its 100 s and then settles for the settle time.
    float time = 0.0f;
    // Coming to rest pulls activeUntil back from 100 to the time of rest, so a value above 50
    // means the cone is still moving. The loop waits for both.
    while (time < 20.0f && (entries[0]->Loose()->activeUntil > 50.0f || entries[1]->Loose()->activeUntil > 50.0f)) {
        time += kTick;
        LooseObjectManager::Tick(time);
    }
    ASSERT_LT(time, 20.0f) << "a cone never came to rest";
    // Resting is not retirement: both cones stay active while they settle.
    EXPECT_EQ(LooseObjectManager::GetActiveCount(), 2);
    const float ended = TickUntilQuiet(time, 30.0f);
    ASSERT_EQ(LooseObjectManager::GetActiveCount(), 0);
    for (CollisionEntry* entry : entries)
        EXPECT_GE(ended, entry->Loose()->activeUntil + SpecialFX::looseSettleTime);

    // On the track it is taken away; on the grass it stays where it came to rest, upright
    // on the floor.
    EXPECT_TRUE(IsHidden(trackCone));
    // A cleared object is moved far away as well as hidden.
    EXPECT_EQ(PositionOf(trackCone).x, 1e9f);
    EXPECT_FALSE(IsHidden(grassCone));
    const Vec3 rest = PositionOf(grassCone);
    EXPECT_NEAR(rest.y, onTrack.y + 0.3f, 0.05f);
    EXPECT_LT((rest - onGrass).Length(), 3.0f);
    EXPECT_GT(rest.x - onGrass.x, 0.0f); // pushed along +x

    // A restart brings the cleared one back into sight at its place.
    LooseObjectManager::ResetAll();
    EXPECT_FALSE(IsHidden(trackCone));
    EXPECT_NEAR(PositionOf(trackCone).x, onTrack.x, 1e-3f);
}

TEST_F(LooseMotionTest, WhereTheNearTrackTestHasNoWaypointsObjectsStay)
{
    // No track is loaded and SetUp emptied the waypoint table, so no waypoint can be found. The
    // cone then stays, while the shard is cleared wherever it lies.
    cubeInstance* instance = AddMoveable("CONE", Vec3(), Vec3(0.1f, 0.1f, 0.1f));
    LooseCone cone;
    PrepareLoose(cone, kKindCone, instance);
    LooseShard shard;
    PrepareLoose(shard, kKindShard, instance);
    EXPECT_FALSE(cone.ShouldClearAtRest());
    EXPECT_TRUE(shard.ShouldClearAtRest());
}

TEST_F(LooseMotionTest, ADetachedWheelIsClearedAfterItsLifetimeEvenWhileRolling)
{
    AddFloor(0.0f, 0.0f, 0.0f);
    cubeInstance* wheel = AddMoveable("CARWHEEL", Vec3(), Vec3(0.15f, 0.3f, 0.3f));
    BuildWorld();
    // Detached at 2.0 with a lifetime of 3.0, the wheel is due to go at 5.0. The loops stop just
    // before that time and just after it.
    SpecialFX::detachedPartLifetime = 3.0f;
    // DetachPart is given a vehicle and a part number, not an instance, so the mesh has to be in
    // that vehicle's graphics beforehand.
    gDynMan.GetSlot(1).GetVehicle().GetGraphics().wheels[0].tyre.instance = wheel;
    LoosePartState state;
    state.time = 2.0f;
    state.position[1] = 0.3f;
    state.velocity[2] = 30.0f;
    // 100 rad/s at a radius of 0.3 matches the 30 m/s along z, and about +x the bottom of the tyre
    // moves backwards. The wheel therefore rolls without sliding and is still fast when its time
    // runs out.
    state.angularVelocity[0] = 100.0f;
    LooseObjectManager::DetachPart(kKindWheel, DetachablePartPhysics{}, 1, 0, state);
    CollisionEntry* entry = LooseObjectManager::GetKindEntry(kKindWheel, 4);
    ASSERT_NE(entry->activeIndex, CollisionEntry::kNotActive);

    float time = 2.0f;
    while (time < 4.95f) {
        time += kTick;
        LooseObjectManager::Tick(time);
    }
    ASSERT_NE(entry->activeIndex, CollisionEntry::kNotActive);
    EXPECT_GT(entry->Loose()->body.velocity.Length(), 1.0); // still on its way
    EXPECT_FALSE(IsHidden(wheel));
    // The limit of 5.1 leaves no time for a settling period: the wheel has to go as soon as its
    // lifetime ends.
    TickUntilQuiet(time, 5.1f);
    EXPECT_EQ(entry->activeIndex, CollisionEntry::kNotActive);
    EXPECT_TRUE(IsHidden(wheel));
    EXPECT_EQ(entry->position[0], 1e9f);
}

TEST_F(LooseMotionTest, PartPhysicsThatWouldBreakTheBodyLeaveTheKindsValues)
{
    cubeInstance* wing = AddMoveable("CARWING", Vec3(), Vec3(0.5f, 0.1f, 0.3f));
    BuildWorld();
    gDynMan.GetSlot(2).GetVehicle().GetGraphics().frontWing.instance = wing;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const LooseKindParams& own = GetLooseKindParams(kKindWing);
    // Mass and inertia are taken or refused together, and so are the three contact values, each
    // group on its own. A NaN inertia therefore discards a good mass of 7 as well, while the
    // contact values passed with it still apply.
    const struct {
        const char* what;
        float mass, inertia, stiffness, damping, friction;
        bool massKept, contactKept;
    } cases[] = {
        {"all sound", 7.0f, 2.0f, 900.0f, 30.0f, 0.4f, true, true},
        {"mass 0", 0.0f, 2.0f, 900.0f, 30.0f, 0.4f, false, true},
        {"negative mass", -3.0f, 2.0f, 900.0f, 30.0f, 0.4f, false, true},
        {"inertia NaN", 7.0f, nan, 900.0f, 30.0f, 0.4f, false, true},
        {"stiffness 0", 7.0f, 2.0f, 0.0f, 30.0f, 0.4f, true, false},
        {"negative damping", 7.0f, 2.0f, 900.0f, -1.0f, 0.4f, true, false},
        {"infinite friction", 7.0f, 2.0f, 900.0f, 30.0f, inf, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DetachablePartPhysics physics;
        physics.mass = c.mass;
        physics.inertia[0] = physics.inertia[1] = physics.inertia[2] = c.inertia;
        physics.collision[0] = c.stiffness;
        physics.collision[1] = c.damping;
        physics.collision[2] = c.friction;
        LoosePartState state;
        state.time = 1.0f;
        state.position[1] = 5.0f;
        state.velocity[0] = 3.0f;
        LooseObjectManager::DetachPart(kKindWing, physics, 2, 0, state);
        LooseObject& object = *LooseObjectManager::GetKindEntry(kKindWing, 4)->Loose();
        EXPECT_EQ(object.body.mass, c.massKept ? 7.0 : static_cast<double>(own.mass));
        EXPECT_EQ(object.contactStiffness, c.contactKept ? 900.0 : static_cast<double>(own.stiffness));
        EXPECT_TRUE(std::isfinite(object.body.inverseInertia.x));
        Vec3 position;
        // One tick after the detaching time. A zero mass or a NaN let through would show here as a
        // position or velocity that is not finite.
        object.Step(1.025f, false, position);
        EXPECT_TRUE(std::isfinite(position.y) && std::isfinite(object.body.velocity.x));
        // Frees the entry, so the next case detaches the same wing afresh instead of meeting the
        // values of this one.
        LooseObjectManager::RemovePartEntry(wing);
    }
}

TEST_F(LooseMotionTest, AnObjectWhoseMotionIsLostStopsWhereItLastWas)
{
    cubeInstance* instance = AddMoveable("CONE", Vec3(3.0f, 20.0f, 4.0f), Vec3(0.1f, 0.1f, 0.1f));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first motion is finite, so the body is stopped at the place the step took it to. The
    // other two give no usable position, and the pose from before the step has to stand.
    const struct {
        const char* what;
        Vec3d velocity;
        Vec3d spin;
        bool fallen; // stopped where the step took it
    } cases[] = {
        {"falling out of the world", Vec3d(0.0, -150.0, 0.0), Vec3d(), true},
        {"velocity not a number", Vec3d(nan, 0.0, 0.0), Vec3d(), false},
        {"infinite spin", Vec3d(), Vec3d(0.0, std::numeric_limits<double>::infinity(), 0.0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // PrepareLoose takes its starting pose from the instance, which the previous case may have
        // moved, so the pose is set again first.
        instance->SetPose(3.0f, 20.0f, 4.0f, 0.0f, 0.0f, 0.0f);
        LooseCone cone;
        PrepareLoose(cone, kKindCone, instance);
        cone.activeUntil = 100.0f;
        cone.body.velocity = c.velocity;
        cone.body.angularVelocity = c.spin;
        Vec3 position;
        EXPECT_TRUE(cone.Step(2.0f, false, position));
        // The end time is pulled in from 100 to the time of this step, and settling counts from
        // there. Hence the object is still kept at 2.5 and released by 3.5.
        EXPECT_EQ(cone.activeUntil, 2.0f);
        EXPECT_EQ(cone.body.velocity.Length(), 0.0);
        EXPECT_EQ(cone.body.angularVelocity.Length(), 0.0);
        const Vec3 drawn = PositionOf(instance);
        EXPECT_TRUE(std::isfinite(drawn.x) && std::isfinite(drawn.y) && std::isfinite(drawn.z));
        if (c.fallen) {
            EXPECT_LT(position.y, 20.0f);
        } else {
            EXPECT_EQ(position.y, 20.0f);
        }
        // It settles and retires like any other.
        EXPECT_TRUE(cone.Step(2.5f, false, position));
        EXPECT_FALSE(cone.Step(3.5f, false, position));
    }
}

TEST_F(LooseMotionTest, SimpleDebrisIsRaisedOntoTheGroundAndSlidesOn)
{
    // Flat ground 1 m up over the square from (0, 0) to (20, 20).
    TerrainMaterial road;
    SpecialFX::materials = {road};
    assetwriter::HatWriter w;
    const int a = w.AddVertex(0, 1.0, 0);
    const int b = w.AddVertex(20, 1.0, 0);
    const int c = w.AddVertex(0, 1.0, 20);
    const int d = w.AddVertex(20, 1.0, 20);
    const auto flat = [](double, double) { return 1.0; };
    // The two triangles share the edge from b to c and together cover the square; both report the
    // constant height 1.
    w.Leaf(0, 0, {w.Over(a, b, c, flat), w.Over(b, d, c, flat)});
    const std::string path = ContentDir() + "/flat.hat";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before LoadFile opens it.
    std::ofstream(path, std::ios::binary) << w.Bytes();
    ASSERT_TRUE(HatTree::LoadFile(path.c_str()));
    HatTree::BuildTopGrid();

    cubeInstance* instance = AddMoveable("WING", Vec3(10.0f, 1.0f, 10.0f), Vec3(0.5f, 0.1f, 0.3f));
    LooseWing wing;
    PrepareLoose(wing, kKindWing, instance);
    // A single point 0.1 below the centre makes the expected height easy to state: ground at 1.0
    // plus 0.1 gives 1.1. The wing starts at 1.0, with that point already under the ground.
    SetPoints(wing, {Vec3(0.0f, -0.1f, 0.0f)});
    wing.activeUntil = 100.0f;
    wing.body.velocity = Vec3d(2.0, -1.0, 0.0);
    wing.body.SetAngularVelocity(Vec3d(0.0, 3.0, 0.0));
    Vec3 position;
    ASSERT_TRUE(wing.Step(1.0f, true, position));
    EXPECT_NEAR(position.y, 1.1f, 1e-5f);
    EXPECT_EQ(wing.body.velocity.y, 0.0);
    EXPECT_NEAR(wing.body.velocity.x, 2.0 * 0.95 * 0.95, 2e-3); // landed in each of the two steps
    // Landing stops the spin outright, while the sliding speed loses only 5 percent each time.
    EXPECT_EQ(wing.body.angularVelocity.Length(), 0.0);

    // Off the ground's edge nothing holds it.
    wing.body.position = Vec3d(-50.0, 1.0, -50.0);
    wing.body.velocity = Vec3d();
    ASSERT_TRUE(wing.Step(1.025f, true, position));
    // No ground is found outside the square, so neither the lift nor the slowing applies and
    // gravity alone acts for one tick, about -0.245.
    EXPECT_NEAR(wing.body.velocity.y, -9.81 * 0.025, 1e-3); // falls freely
}

TEST_F(LooseMotionTest, BetweenStepsTheMeshIsPosedAheadAlongTheMotion)
{
    cubeInstance* instance = AddMoveable("CONE", Vec3(1.0f, 2.0f, 3.0f), Vec3(0.1f, 0.1f, 0.1f));
    LooseCone cone;
    PrepareLoose(cone, kKindCone, instance);
    // Extrapolation covers the time since this step. From 4.0 to 4.25 the position gains (0.5, 0,
    // -1) and the spin of 2 rad/s turns the mesh by 0.5 rad.
    cone.lastStepTime = 4.0f;
    cone.body.velocity = Vec3d(2.0, 0.0, -4.0);
    cone.body.SetAngularVelocity(Vec3d(0.0, 2.0, 0.0)); // about the vertical
    cone.Extrapolate(4.25f);
    float p[3], angles[3];
    instance->GetPose(p, angles);
    EXPECT_FLOAT_EQ(p[0], 1.5f);
    EXPECT_FLOAT_EQ(p[2], 2.0f);
    // A copy is turned, so the body's own orientation stays as it was for comparison.
    Matrix33d turned = cone.body.orientation;
    turned.RotateWorld(Vec3d(0.0, 0.5, 0.0));
    const Vec3d expected = turned.GetEulerAngles();
    EXPECT_NEAR(angles[1], expected.y, 1e-5);
    EXPECT_NEAR(std::fabs(angles[1]), 0.5f, 1e-5f);
    // The body itself did not move.
    EXPECT_EQ(cone.body.position.x, 1.0);
}

TEST_F(LooseMotionTest, APushMovesAndSpinsTheBodyAboutItsCentre)
{
    cubeInstance* instance = AddMoveable("POST", Vec3(0.0f, 1.0f, 0.0f), Vec3(0.1f, 0.5f, 0.1f));
    LoosePost post;
    PrepareLoose(post, kKindPost, instance);
    // The push acts 0.5 above the centre at y = 1. The angular momentum is the lever arm times the
    // impulse, (0, 0.5, 0) x (8, 0, 0) = (0, 0, -4).
    post.ApplyImpulse(8.0f, Vec3(0.0f, 1.5f, 0.0f), Vec3(1.0f, 0.0f, 0.0f), 7.0f);
    // A push at 7 keeps the object active for up to 100 s, and its clock starts at the push, so
    // the first step does not cover time from before it.
    EXPECT_EQ(post.activeUntil, 107.0f);
    EXPECT_EQ(post.lastStepTime, 7.0f);
    EXPECT_DOUBLE_EQ(post.body.velocity.x, 8.0 / 4.0);
    // Pushed along +x above its centre, it tips over about -z.
    EXPECT_DOUBLE_EQ(post.body.angularMomentum.z, -4.0);
    EXPECT_LT(post.body.angularVelocity.z, 0.0);
    // A push of no defined size changes nothing.
    post.ApplyImpulse(std::numeric_limits<float>::quiet_NaN(), Vec3(), Vec3(1.0f, 0.0f, 0.0f), 8.0f);
    EXPECT_DOUBLE_EQ(post.body.velocity.x, 2.0);

    // MoveBy shifts the object by a distance along a direction and returns the new position; the
    // instance's pose has to follow at once, without waiting for a step.
    const Vec3 moved = post.MoveBy(0.25f, Vec3(0.0f, 0.0f, -1.0f));
    EXPECT_FLOAT_EQ(moved.z, -0.25f);
    EXPECT_FLOAT_EQ(PositionOf(instance).z, -0.25f);
}

} // namespace
