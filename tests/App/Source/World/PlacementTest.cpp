/*
 * Checks where a car stands relative to its reference point, the waypoint path, the garage spot
 * and the ground, and how it is put back on the track. The fixture gives the car fixed wheels and
 * a fixed box, so expected positions can be worked out by hand. The tests share the global
 * waypoint database, ground tree and car slot, so both are emptied before a test and again after
 * it, while path and ground are built only by the tests that need them. A typical test lays
 * waypoints, sets the slot's race status, poses the car and reads back a distance, a time or a new
 * pose.
 */
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>

#include "App/Source/Race/steward.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "assetwriter/HatWriter.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A car on a ring of waypoints: 36 waypoints on a circle of 100 m about the origin,
// driven anticlockwise seen from above, sectors by thirds, widths 5 and 8, and an
// estimated speed of 20 m/s all round.
class PlacementTest : public ProgramTest {
protected:
    // Divisible by 3 and by 4, so each sector gets exactly 12 waypoints and waypoint 9 lies a
    // quarter of the way round.
    static constexpr int kRingCount = 36;
    static constexpr float kRingRadius = 100.0f;
    static constexpr float kRingSpeed = 20.0f;

    void SetUp() override
    {
        ProgramTest::SetUp();
        AIDatabase::Reset();
        HatTree::Reset();
        car().SetController(kControllerComputer, false);
        // Front wheels 0.2 m below the body origin with 0.3 m tyres: the ground lies
        // 0.5 m below it; the front of the box 2.2 m ahead.
        for (int w = 0; w < 4; ++w) {
            // Odd wheels sit at negative x, and wheels 0 and 1 are the front pair, because the
            // nose points along -z.
            SimpleWheel& wheel = car().GetWheel(w);
            wheel.localPosition = Vec3((w & 1) ? -0.8f : 0.8f, -0.2f, w < 2 ? -1.3f : 1.3f);
            wheel.radius = 0.3f;
        }
        car().SetBoundingBox(Vec3(-0.9f, -0.6f, -2.2f), Vec3(0.9f, 0.8f, 2.1f));
    }

    void TearDown() override
    {
        AIDatabase::Reset();
        HatTree::Reset();
        // LoadFlatGround fills the material list and SetUp does not empty it, so it has to be
        // cleared here or the road material would carry over into the next test.
        SpecialFX::Reset();
        ProgramTest::TearDown();
    }

    // Flat road 1 m up over the square from (0, 0) to (20, 20).
    void LoadFlatGround()
    {
        TerrainMaterial road;
        road.dryGrip = 1.0f;
        road.legal = true;
        SpecialFX::materials = {road};
        assetwriter::HatWriter w;
        const int a = w.AddVertex(0, 1.0, 0);
        const int b = w.AddVertex(20, 1.0, 0);
        const int c = w.AddVertex(0, 1.0, 20);
        const int d = w.AddVertex(20, 1.0, 20);
        // The height function has to agree with the vertices, which all lie at 1.0.
        const auto flat = [](double, double) { return 1.0; };
        w.Leaf(0, 0, {w.Over(a, b, c, flat), w.Over(b, d, c, flat)});
        const std::string path = ContentDir() + "/flat.hat";
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before LoadFile opens it.
        std::ofstream(path, std::ios::binary) << w.Bytes();
        // A failed ASSERT returns from this helper only: the top grid is then not built, but the
        // calling test runs on.
        ASSERT_TRUE(HatTree::LoadFile(path.c_str()));
        HatTree::BuildTopGrid();
    }

    Slot& slot() { return gDynMan.GetSlot(3); }
    Vehicle& car() { return slot().GetVehicle(); }

    Waypoint* BuildRing()
    {
        Waypoint* ring = AIDatabase::AllocateWaypoints(kRingCount);
        // Waypoints are joined by straight chords, not arcs: 2 * 100 * sin(5 degrees) is about
        // 17.43 m, which makes the lap about 627.5 m against 628.3 m for the circle.
        const float chord = 2.0f * kRingRadius * std::sin(kPi / kRingCount);
        for (int i = 0; i < kRingCount; ++i) {
            Waypoint& w = ring[i];
            const float angle = 2.0f * kPi * static_cast<float>(i) / kRingCount;
            w.position = Vec3(kRingRadius * std::cos(angle), 0.0f, kRingRadius * std::sin(angle));
            // The tangent of the circle, of length one without normalizing since sin² + cos² = 1.
            w.unitDirection.x = -std::sin(angle);
            w.unitDirection.z = std::cos(angle);
            // Points towards the centre of the ring: at waypoint 0, at (100, 0, 0), the direction
            // is +z and this is -x. Positive offsets along it are measured against rightWidth,
            // negative ones against leftWidth.
            w.perpendicular = Vec3(-w.unitDirection.z, 0.0f, w.unitDirection.x);
            w.leftWidth = 5.0f;
            w.rightWidth = 8.0f;
            w.leftDrivableWidth = w.rightDrivableWidth = 12.0f;
            w.leftTotalWidth = 10.0f;
            w.rightTotalWidth = 10.0f;
            w.lapDistance = chord * static_cast<float>(i);
            // Integer division: waypoints 0 to 11 give sector 0, 12 to 23 sector 1 and 24 to 35
            // sector 2.
            w.lapSection = i * 3 / kRingCount;
            w.cumulativeTime = w.lapDistance / kRingSpeed;
            w.plannedSpeed = kRingSpeed;
            // Adding kRingCount - 1 instead of subtracting 1 keeps the operand of % from going
            // negative: waypoint 0 gets 35 as its predecessor.
            w.previous = &ring[(i + kRingCount - 1) % kRingCount];
            w.next = &ring[(i + 1) % kRingCount];
        }
        // Counts the closing chord from waypoint 35 back to 0, which no waypoint's lapDistance
        // includes.
        AIDatabase::SetLapLength(chord * kRingCount);
        // The time at the last waypoint, 35 chords at 20 m/s or about 30.5 s, so unlike the lap
        // length it leaves out the closing chord.
        AIDatabase::SetReferenceLapTime(ring[kRingCount - 1].cumulativeTime);
        return ring;
    }

    // The ring's direction of travel across the finish line.
    static Vec3 AlongFinish(const Waypoint* ring)
    {
        // Taken between the two neighbours of waypoint 0, which lie symmetrically about it, so the
        // result is also the tangent there.
        Vec3 u = ring[1].position - ring[kRingCount - 1].position;
        u.Normalize();
        return u;
    }

    // Compares each component by itself, not the distance between the points; a tolerance of 0
    // demands equal values.
    void ExpectNear(const Vec3& a, const Vec3& b, float tolerance)
    {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }
};

TEST_F(PlacementTest, PlacingByTheReferencePointGivesItBackWithTheAngles)
{
    const Vec3 angles[] = {Vec3(0.0f, 0.0f, 0.0f), Vec3(0.1f, 2.0f, -0.05f), Vec3(-0.3f, -1.0f, 0.2f)};
    const Vec3 target(12.0f, 3.0f, -40.0f);
    for (const Vec3& a : angles) {
        car().PlaceAt(target, a);
        Vec3 reference;
        Vec3 placedAngles;
        car().GetPlacement(reference, placedAngles);
        ExpectNear(reference, target, 1e-4f);
        // Compared exactly, unlike the position: the angles must come back unchanged, while the
        // position goes through the rotated offset and back.
        EXPECT_EQ(placedAngles, a);
        // The body stands behind and above its reference point.
        Vec3 body;
        car().GetPositionForReference(target, a, body);
        ExpectNear(body, car().GetPosition(), 1e-4f);
    }
    // Height is the front wheel's -0.2 less the 0.3 m tyre radius, not the box's bottom at -0.6;
    // the -2.2 is the front of the box.
    ExpectNear(car().GetReferenceOffset(), Vec3(0.0f, -0.5f, -2.2f), 1e-6f);
}

TEST_F(PlacementTest, HeadingAlignmentComparesTheMotionWithTheNose)
{
    // Turned a quarter to the left: the nose points along -x.
    car().SetPose(Vec3(), Vec3(0.0f, kPi / 2.0f, 0.0f));
    // The expected value is the cosine between velocity and nose, whatever the speed: 4 m/s
    // straight backwards gives -1, and motion 45 degrees off gives sqrt(0.5). A standing car has
    // no direction of motion and gives 0.
    const struct {
        Vec3 velocity;
        float alignment;
    } cases[] = {
        {Vec3(-10.0f, 0.0f, 0.0f), 1.0f},
        {Vec3(4.0f, 0.0f, 0.0f), -1.0f},
        {Vec3(0.0f, 0.0f, 3.0f), 0.0f},
        {Vec3(-1.0f, 0.0f, 1.0f), std::sqrt(0.5f)},
        {Vec3(), 0.0f},
    };
    for (const auto& c : cases) {
        car().LaunchAtVelocity(c.velocity);
        EXPECT_NEAR(car().GetHeadingAlignment(), c.alignment, 1e-6f);
    }
    // One mph is 0.44704 m/s, so this is 100 mph.
    car().LaunchAtVelocity(Vec3(0.0f, 0.0f, 44.704f));
    EXPECT_NEAR(car().GetSpeedMph(), 100.0f, 1e-3f);
}

TEST_F(PlacementTest, DisplacingMovesTheCarAndItsGraphicsOutOfTheContact)
{
    car().SetPose(Vec3(1.0f, 2.0f, 3.0f), Vec3(0.0f, 0.4f, 0.0f));
    // The direction has length one (0.36 + 0.64), so half a metre along it adds 0.3 to y and 0.4
    // to z.
    car().Displace(Vec3(0.0f, 0.6f, 0.8f), 0.5f);
    ExpectNear(car().GetPosition(), Vec3(1.0f, 2.3f, 3.4f), 1e-6f);
    const VehGraphics& graphics = car().GetGraphics();
    ExpectNear(Vec3(graphics.position[0], graphics.position[1], graphics.position[2]),
               car().GetPosition(), 0.0f);
    EXPECT_EQ(graphics.angles[1], 0.4f);
}

TEST_F(PlacementTest, TheGarageSpotReachesTwoMetres)
{
    const Vec3 spot(30.0f, 1.0f, -5.0f);
    Steward::SetSlotGarageSpot(slot().GetId(), spot, Vec3(0.0f, 1.0f, 0.0f));
    const struct {
        float offset;
        bool atSpot;
    } cases[] = {{0.0f, true}, {1.9f, true}, {2.0f, false}, {-2.5f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        // PlaceAt sets the reference point, and the distance must be taken from there: the body
        // origin is 2.2 m further back, so measured from it even offset 0 would be out of reach.
        // The car's yaw is 0 and the spot's is 1, so heading does not count. Exactly 2 m is
        // already outside.
        car().PlaceAt(spot + Vec3(0.0f, 0.0f, c.offset), Vec3());
        EXPECT_EQ(car().IsAtGarageSpot(), c.atSpot);
    }
}

TEST_F(PlacementTest, LapDistanceWrapsAtTheLapLengthAndKeepsExactlyIt)
{
    // Three waypoints in a row along -z; the middle one's lap distance varies.
    Waypoint* w = AIDatabase::AllocateWaypoints(3);
    w[0].position = Vec3(0.0f, 0.0f, 10.0f);
    w[1].position = Vec3(0.0f, 0.0f, 0.0f);
    w[2].position = Vec3(0.0f, 0.0f, -10.0f);
    w[1].previous = &w[0];
    w[1].next = &w[2];
    AIDatabase::SetLapLength(100.0f);
    // A distance equal to the lap length stays as it is, and only beyond it does it wrap: 100 +
    // 0.5 gives 0.5. Waypoint distances far outside the lap end at its limits rather than being
    // reduced by a modulo: 250 gives 100, not 50, and -150 gives 0.
    const struct {
        float waypointDistance;
        float ahead; // metres past the middle waypoint
        float expected;
    } cases[] = {
        {100.0f, 0.0f, 100.0f}, {100.0f, 0.5f, 0.5f}, {0.0f, -0.5f, 99.5f},
        {250.0f, 0.0f, 100.0f}, {-150.0f, 0.0f, 0.0f}, {40.0f, 2.0f, 42.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waypointDistance + c.ahead);
        w[1].lapDistance = c.waypointDistance;
        // The path runs along -z, hence the sign. The car stays within 2 m of the middle waypoint
        // with the others 10 m off, so the middle one, the only one linked both ways, is the
        // nearest.
        car().SetPose(Vec3(0.0f, 0.0f, -c.ahead), Vec3());
        EXPECT_FLOAT_EQ(car().GetLapDistance(), c.expected);
    }
}

TEST_F(PlacementTest, NeighboursAtOnePointGiveTheWaypointsOwnDistance)
{
    Waypoint* w = AIDatabase::AllocateWaypoints(3);
    // With both neighbours at one point the path has no direction to measure along; normalizing
    // their difference would divide by zero.
    w[0].position = w[2].position = Vec3(0.0f, 0.0f, 5.0f);
    w[1].position = Vec3(0.0f, 0.0f, 0.0f);
    w[1].lapDistance = 42.0f;
    AIDatabase::SetLapLength(100.0f);
    w[1].previous = &w[0];
    w[1].next = &w[2];
    slot().GetRaceStatus().lapSection = 0; // on the lap, not just short of the line
    car().SetPose(Vec3(0.5f, 0.0f, -0.5f), Vec3());
    EXPECT_EQ(car().GetLapDistance(), 42.0f);
    EXPECT_EQ(car().GetContinuousLapDistance(), 42.0f);
}

TEST_F(PlacementTest, DistanceAcrossTheFinishLineFollowsTheRaceStatusSector)
{
    Waypoint* ring = BuildRing();
    const float lap = AIDatabase::GetLapLength();
    const Vec3 along = AlongFinish(ring);
    // The continuous distance follows the sector in the race status, not the car's place on the
    // ring, so it does not jump while the status lags or leads. With a lap of about 627.5 m, 2 m
    // past the line still in sector 2 reads about 629.5, and 3 m short but already in sector 0
    // reads -3.
    const struct {
        const char* name;
        float ahead;
        int32_t statusSector;
        float lapDistance;
        float continuous;
    } cases[] = {
        {"2 m past, status still in sector 2", 2.0f, 2, 2.0f, lap + 2.0f},
        {"3 m short, status already in sector 0", -3.0f, 0, lap - 3.0f, -3.0f},
        {"2 m past, status up to date", 2.0f, 0, 2.0f, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        slot().GetRaceStatus().lapSection = c.statusSector;
        car().SetPose(ring[0].position + along * c.ahead, Vec3());
        EXPECT_NEAR(car().GetLapDistance(), c.lapDistance, 1e-3f);
        EXPECT_NEAR(car().GetContinuousLapDistance(), c.continuous, 1e-3f);
    }
}

TEST_F(PlacementTest, LapTimeProgressInterpolatesAndCountsTheStatusLap)
{
    Waypoint* ring = BuildRing();
    const float lapTime = AIDatabase::GetReferenceLapTime();
    EXPECT_EQ(lapTime, ring[kRingCount - 1].cumulativeTime);

    // The car is past the line, but the status still has it in the last sector, so the finished
    // lap counts: about 30.5 s plus 2 m at 20 m/s, or 30.6 s.
    slot().GetRaceStatus().lapSection = 2;
    car().SetPose(ring[0].position + AlongFinish(ring) * 2.0f, Vec3());
    EXPECT_NEAR(car().GetLapTimeProgress(), lapTime + 2.0f / kRingSpeed, 0.01f);

    slot().GetRaceStatus().lapSection = 1;
    // The midpoint is equally far from both waypoints, so the expected time, about 13.51 s, does
    // not depend on which one is taken as nearest. Both lie in sector 1, as set in the status.
    const Vec3 halfway = (ring[15].position + ring[16].position) * 0.5f;
    car().SetPose(halfway, Vec3());
    EXPECT_NEAR(car().GetLapTimeProgress(), (ring[15].cumulativeTime + ring[16].cumulativeTime) / 2.0f, 0.01f);
}

TEST_F(PlacementTest, WithoutWaypointsThereIsNoDistanceAndNoMove)
{
    car().SetPose(Vec3(1.0f, 0.0f, 2.0f), Vec3());
    EXPECT_EQ(car().GetNearestWaypoint(), nullptr);
    EXPECT_EQ(car().GetLapDistance(), 0.0f);
    EXPECT_EQ(car().GetContinuousLapDistance(), 0.0f);
    EXPECT_EQ(car().GetLapTimeProgress(), 0.0f);
    EXPECT_FALSE(car().IsOnPitLane());
    EXPECT_FALSE(car().IsWideOfTrack());
    // Both moves need a waypoint to aim for; without one the car must keep its position exactly.
    car().ResetToTrack();
    car().SweepToGarage();
    ExpectNear(car().GetPosition(), Vec3(1.0f, 0.0f, 2.0f), 0.0f);
}

TEST_F(PlacementTest, WideOfTrackCountsFromEachSidesWidth)
{
    Waypoint* ring = BuildRing();
    // The limits lie 2 m beyond the widths: 5 + 2 = 7 on the negative side and 8 + 2 = 10 on the
    // positive one.
    const struct {
        float across; // along the perpendicular
        bool wide;
    } cases[] = {{-6.9f, false}, {-7.1f, true}, {9.9f, false}, {10.1f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.across);
        car().SetPose(ring[9].position + ring[9].perpendicular * c.across, Vec3());
        EXPECT_EQ(car().GetNearestWaypoint(), &ring[9]);
        EXPECT_EQ(car().IsWideOfTrack(), c.wide);
    }
    // The car still stands where the last case left it, with waypoint 9 the nearest, so changing
    // that waypoint's path is enough.
    ring[9].pathId = 1;
    EXPECT_TRUE(car().IsOnPitLane());
}

TEST_F(PlacementTest, ACrossingIsDatedAtMostOneStepBack)
{
    // The car drives along -z at 10 m/s; its body point 0 sits 0.3 m ahead of its
    // reference point, which crosses later.
    const struct {
        float behind; // metres the plane lies behind the point
        float expectedBack;
    } cases[] = {{1.0f, 0.025f}, {0.1f, 0.01f}, {-0.5f, 0.0f}};
    car().GetBodyPoint(0) = Vec3(0.0f, 0.0f, -2.5f);
    car().SetController(kControllerGhost, false);
    // Brings the car's time to 12 s, from which the crossings are dated back. Pose and velocity
    // are set afterwards, so the step cannot disturb them.
    car().Step(12.0f);
    car().SetController(kControllerComputer, false);
    car().SetPose(Vec3(0.0f, 0.0f, 0.0f), Vec3());
    car().LaunchAtVelocity(Vec3(0.0f, 0.0f, -10.0f));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behind);
        TimingLine line;
        line.normal = Vec3(0.0f, 0.0f, -1.0f);
        line.point = Vec3(0.0f, 0.0f, -2.5f + c.behind);
        line.bodyPoint = 0;
        EXPECT_NEAR(car().GetLineCrossingTime(line), 12.0f - c.expectedBack, 1e-5f);
    }
}

TEST_F(PlacementTest, ResetToTrackPutsAStoppedCarInsideTheWiderSide)
{
    Waypoint* ring = BuildRing();
    const Waypoint& w = ring[4];
    const Vec3 start = w.position + Vec3(0.5f, 0.0f, 0.5f);

    car().SetPose(start, Vec3(0.0f, 0.3f, 0.0f));
    car().LaunchAtVelocity(Vec3(0.45f, 0.0f, 0.0f)); // just over 1 mph
    car().ResetToTrack();
    ExpectNear(car().GetPosition(), start, 0.0f);

    // About 0.9 mph, slow enough to be reset, so now only the pit lane flag holds the car where it
    // is.
    car().LaunchAtVelocity(Vec3(0.4f, 0.0f, 0.0f));
    car().SetInPitLane(true);
    car().ResetToTrack();
    ExpectNear(car().GetPosition(), start, 0.0f);

    car().SetInPitLane(false);
    car().ResetToTrack();
    Vec3 reference;
    Vec3 angles;
    car().GetPlacement(reference, angles);
    // Without ground under it the target keeps the waypoint's height.
    ExpectNear(reference, w.position + w.perpendicular * 7.0f + Vec3(0.0f, 0.1f, 0.0f), 1e-4f);
    EXPECT_EQ(car().GetSpeed(), 0.0f);
    const Matrix33 facing = Matrix33FromEuler(angles);
    // The nose is the body's -z axis, so forward is the negated third column of the matrix.
    const Vec3 forward(-facing.m[0][2], -facing.m[1][2], -facing.m[2][2]);
    ExpectNear(forward, Vec3(w.unitDirection.x, 0.0f, w.unitDirection.z), 1e-5f);
}

TEST_F(PlacementTest, OnGroundTheResetStandsOnItAndSettlingLowersOntoIt)
{
    LoadFlatGround();
    Waypoint* w = AIDatabase::AllocateWaypoints(1);
    // The waypoint lies at height 0 and the road at 1, so the expected 1.1 shows that the height
    // comes from the ground plus 0.1 m. Across, the target is 1 m inside the 8 m side: 5 + 7 = 12.
    w->position = Vec3(5.0f, 0.0f, 5.0f);
    w->perpendicular = Vec3(1.0f, 0.0f, 0.0f);
    w->leftWidth = 5.0f;
    w->rightWidth = 8.0f;
    car().SetPose(Vec3(5.5f, 1.0f, 5.5f), Vec3());
    car().ResetToTrack();
    Vec3 reference;
    Vec3 angles;
    car().GetPlacement(reference, angles);
    ExpectNear(reference, Vec3(12.0f, 1.1f, 5.0f), 1e-5f);

    // Tilted, held 1 m up: the highest tyre comes down to 5 cm into the road.
    car().SetPose(Vec3(10.0f, 2.5f, 10.0f), Vec3(0.05f, 0.0f, 0.0f));
    car().SettleOnGround();
    // The pitch puts the front and rear tyres about 0.13 m apart in height (2.6 m * sin 0.05), so
    // the higher pair decides where settling stops and the lower pair goes deeper into the road.
    float highest = -1e9f;
    for (int i = 0; i < 4; ++i) {
        const SimpleWheel& wheel = car().GetWheel(i);
        const Vec3 centre = car().GetOrientation().TransformPoint(car().GetPosition(), wheel.localPosition);
        highest = std::max(highest, centre.y - wheel.radius);
    }
    EXPECT_NEAR(highest, 1.0f - 0.05f, 1e-3f);
}

TEST_F(PlacementTest, SweepingToTheGarageRunsOnToTheNextLap)
{
    Waypoint* ring = BuildRing();
    // The garage is in sector 1, ahead of the car at waypoint 5. The car is expected beyond it at
    // waypoint 0, where sector 0 begins again, turned to the spot's yaw of 0.5.
    Steward::SetSlotGarageSpot(slot().GetId(), ring[20].position, Vec3(0.0f, 0.5f, 0.0f));
    slot().GetRaceStatus().lapSection = 0;
    slot().GetRaceStatus().lapValidity = 2;
    car().SetPose(ring[5].position, Vec3());
    car().SweepToGarage();
    ExpectNear(car().GetPosition(), ring[0].position, 0.0f);
    EXPECT_EQ(car().GetAngles(), Vec3(0.0f, 0.5f, 0.0f));
    EXPECT_EQ(slot().GetRaceStatus().lapValidity, 1);
}

TEST_F(PlacementTest, WalksOnADamagedPathEnd)
{
    const struct {
        const char* name;
        bool closed;
    } cases[] = {{"a loop without the car's sector", true}, {"an open path", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Waypoint* w = AIDatabase::AllocateWaypoints(4);
        for (int i = 0; i < 4; ++i) {
            w[i].position = Vec3(0.0f, 0.0f, -10.0f * static_cast<float>(i));
            // No waypoint carries the sector 0 set in the status below, so a walk looking for it
            // finds no match: on the loop it must still end, and on the open path it meets a null
            // link. Either way the car stays put.
            w[i].lapSection = 1;
            w[i].next = i < 3 ? &w[i + 1] : (c.closed ? &w[0] : nullptr);
            w[i].previous = i > 0 ? &w[i - 1] : (c.closed ? &w[3] : nullptr);
        }
        slot().GetRaceStatus().lapSection = 0;
        Steward::SetSlotGarageSpot(slot().GetId(), Vec3(0.0f, 0.0f, -25.0f), Vec3());
        const Vec3 start(0.0f, 0.0f, -12.0f);
        car().SetPose(start, Vec3());
        car().SweepToGarage();
        ExpectNear(car().GetPosition(), start, 0.0f);
        // Walking off the end of the open path falls back to the search of every waypoint.
        EXPECT_NE(AIDatabase::TrackNearestWaypoint(Vec3(0.0f, 0.0f, -40.0f), &w[1]), nullptr);
    }
}

} // namespace
