/*
 * Builds small chains of track nodes by hand and checks the geometry derived from them, the
 * reading of their text records and the costs and distances they report. Path links the nodes of a
 * vector by pointer and Derive runs the calculation passes over the whole chain; tests of a single
 * calculation set its input fields directly instead. The expected values follow from simple shapes
 * such as straights, right angles and circles. The lap length is shared through the database,
 * which is reset around each test.
 */
#include <cfloat>
#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Race/aidatabase.h"
#include "App/Source/World/waypoint.h"
#include "Framework/LineParser.h"

using namespace tarn;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Nodes at the given positions, linked in order (and round when closed), their lines on
// the positions.
std::vector<Waypoint> Path(const std::vector<Vec3>& positions, bool closed)
{
    // Sized once and never grown, because the links point into this storage and a reallocation
    // would leave them dangling. Returning the vector hands over the same storage, but a copy of
    // it would still link to the nodes of the original.
    std::vector<Waypoint> nodes(positions.size());
    const size_t n = nodes.size();
    for (size_t i = 0; i < n; ++i) {
        Waypoint& w = nodes[i];
        w.position = positions[i];
        w.perpendicular = Vec3(0.0f, 0.0f, 1.0f);
        w.pathId = 0;
        // Adding n before the modulo keeps the index from going below zero: with three nodes, node
        // 0 gets node 2 as its previous. An open path leaves both outer links null.
        if (i > 0 || closed)
            w.previous = &nodes[(i + n - 1) % n];
        if (i + 1 < n || closed)
            w.next = &nodes[(i + 1) % n];
        // Places the line point from the position and the perpendicular, so both have to be set
        // before this.
        w.SetWetness(1.0f);
    }
    return nodes;
}

std::vector<Vec3> Straight(int count, float spacing)
{
    std::vector<Vec3> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(spacing * static_cast<float>(i), 0.0f, 0.0f);
    return points;
}

// A circle about the origin, a node every 2.5 m, anticlockwise seen from above (x, z).
std::vector<Vec3> Circle(float radius, bool anticlockwise)
{
    // Rounded to a whole number of nodes so that the circle closes evenly: a radius of 50 gives
    // 125.66, so 126 nodes about 2.49 m apart.
    const int count = static_cast<int>(std::lround(2.0f * kPi * radius / 2.5f));
    std::vector<Vec3> points;
    for (int i = 0; i < count; ++i) {
        float angle = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(count);
        if (!anticlockwise)
            angle = -angle;
        points.emplace_back(radius * std::cos(angle), 0.0f, radius * std::sin(angle));
    }
    return points;
}

// Each pass covers the whole chain before the next one starts, because later values read other
// nodes: a turn distance, for one, needs the finished direction of a node further along. Running
// all four passes node by node would read directions not yet computed.
void Derive(std::vector<Waypoint>& nodes)
{
    for (Waypoint& w : nodes)
        w.ComputeDerived();
    for (Waypoint& w : nodes)
        w.Smooth();
    for (Waypoint& w : nodes)
        w.ComputeCurvature();
    for (Waypoint& w : nodes)
        w.ComputeTurnDistances();
}

class WaypointTest : public ::testing::Test {
protected:
    // One test sets a lap length in the database, so it is cleared on both sides to keep the tests
    // independent of their order.
    void SetUp() override { AIDatabase::Reset(); }
    void TearDown() override { AIDatabase::Reset(); }
};

TEST_F(WaypointTest, ANewRecordHasGravityFullGripAndNoLinks)
{
    const Waypoint w;
    EXPECT_EQ(w.gravity, Vec3(0.0f, -9.81f, 0.0f));
    EXPECT_EQ(w.gripFactor, 1.0f);
    EXPECT_EQ(w.previousIndex, -1);
    EXPECT_EQ(w.nextIndex, -1);
    EXPECT_EQ(w.branchIndex, -1);
    EXPECT_EQ(w.pathId, -1);
    EXPECT_EQ(w.next, nullptr);
}

TEST_F(WaypointTest, KeysFillTheirFieldsAndPointersCloseTheRecord)
{
    Waypoint w;
    LineParser parser;
    // The line must be set and classified before the key can be read. All lines go into the same
    // waypoint, so fields from earlier keys stay in place.
    const auto read = [&](const char* line) {
        parser.SetLine(line);
        parser.ClassifyLine();
        return w.ReadKey(parser);
    };
    EXPECT_EQ(read("wp_pos=(1.5, 2, -3)"), Waypoint::kKeyRead);
    EXPECT_EQ(w.position, Vec3(1.5f, 2.0f, -3.0f));
    // Reading the position moves the line point along with it, before any wetness has been set.
    EXPECT_EQ(w.linePoint, w.position);
    EXPECT_EQ(read("wp_perp=(0,0,1)"), Waypoint::kKeyRead);
    EXPECT_EQ(w.perpendicular, Vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(read("wp_path=(0.5,-0.25)"), Waypoint::kKeyRead);
    EXPECT_EQ(w.dryLine, 0.5f);
    EXPECT_EQ(w.wetLine, -0.25f);
    EXPECT_EQ(read("wp_width=(5,6,7,8)"), Waypoint::kKeyRead);
    EXPECT_EQ(w.leftWidth, 5.0f);
    EXPECT_EQ(w.rightWidth, 6.0f);
    EXPECT_EQ(w.furtherWidths[1], 8.0f);
    EXPECT_EQ(read("wp_dwidth=(4,4.5,1,2)"), Waypoint::kKeyRead);
    EXPECT_EQ(w.rightDrivableWidth, 4.5f);
    EXPECT_EQ(w.rightExtraWidth, 2.0f);
    // The score is cut off, not rounded: 7.9 gives 7.
    EXPECT_EQ(read("wp_score=(7.9,123.5)"), Waypoint::kKeyRead);
    EXPECT_EQ(w.score, 7);
    EXPECT_EQ(w.lapDistance, 123.5f);
    // Event numbers are rounded to the nearest instead, so 2.6 gives 3 and -1.4 gives -1.
    EXPECT_EQ(read("wp_event=(0.8,2.6,-1.4)"), Waypoint::kKeyRead);
    EXPECT_EQ(w.gripFactor, 0.8f);
    EXPECT_EQ(w.eventType, 3);
    EXPECT_EQ(w.eventValue, -1);
    // This key fills the same two event fields as the one before and replaces their values.
    EXPECT_EQ(read("wp_wpse=(4,9)"), Waypoint::kKeyRead);
    EXPECT_EQ(w.eventType, 4);
    EXPECT_EQ(w.eventValue, 9);
    EXPECT_EQ(read("wp_galpha=0.75"), Waypoint::kKeyRead);
    EXPECT_EQ(w.colourValue, 0.75f);
    EXPECT_EQ(read("wp_groove_lat=1.25"), Waypoint::kKeyRead);
    EXPECT_EQ(w.grooveLateral, 1.25f);
    EXPECT_EQ(read("wp_branchID=200"), Waypoint::kKeyRead);
    EXPECT_EQ(w.pathId, 200);
    EXPECT_EQ(read("wp_bitfields=6"), Waypoint::kKeyRead);
    EXPECT_EQ(w.bitFields, 6);
    // A key that belongs to something else is reported as such, apart from a key that was read, so
    // a caller can pass the line on.
    EXPECT_EQ(read("lap_length=3000"), Waypoint::kNotWaypointKey);
    EXPECT_EQ(read("wp_ptrs=(-1,5,2)"), Waypoint::kRecordClosed);
    EXPECT_EQ(w.previousIndex, -1);
    EXPECT_EQ(w.nextIndex, 5);
    EXPECT_EQ(w.branchIndex, 2);

    // Values far beyond an int are held at its ends, never converted out of range.
    EXPECT_EQ(read("wp_score=(3e30,1)"), Waypoint::kKeyRead);
    EXPECT_EQ(w.score, INT32_MAX);
    EXPECT_EQ(read("wp_event=(1,-1e20,nan)"), Waypoint::kKeyRead);
    EXPECT_EQ(w.eventType, INT32_MIN);
}

TEST_F(WaypointTest, LateralCostTruncatesTowardsZeroIntoEitherHalf)
{
    Waypoint w;
    // Each entry holds its own index, so the cost returned names the entry that was chosen.
    for (int i = 0; i < 16; ++i)
        w.lateralCosts[i] = static_cast<float>(i);
    const struct {
        float x;
        // Entries 0 to 7 serve the negative side and 8 to 15 the other. -3.7 is cut to -3 and
        // takes entry 3, 2.2 takes 8 + 2 = 10, and -0.5 is cut to zero and so lands on entry 8.
        // Distances beyond a half stay at its last entry, 7 or 15, and a value that is no number
        // counts as zero.
        float entry;
    } cases[] = {{-0.5f, 8.0f}, {0.0f, 8.0f}, {-1.0f, 1.0f}, {-3.7f, 3.0f}, {-20.0f, 7.0f},
                 {2.2f, 10.0f}, {100.0f, 15.0f}, {NAN, 8.0f}, {-INFINITY, 7.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(w.GetLateralCost(c.x), c.entry);
    }
}

TEST_F(WaypointTest, WetnessBlendsFromTheWetToTheDryLine)
{
    Waypoint w;
    w.position = Vec3(10.0f, 1.0f, 0.0f);
    w.perpendicular = Vec3(0.0f, 0.0f, 1.0f);
    w.dryLine = 2.0f;
    w.wetLine = -1.0f;
    // An argument of 1 selects the dry line and 0 the wet one. The line point is the position
    // moved along the perpendicular by the chosen offset.
    w.SetWetness(1.0f);
    EXPECT_EQ(w.linePoint, Vec3(10.0f, 1.0f, 2.0f));
    w.SetWetness(0.0f);
    EXPECT_EQ(w.linePoint, Vec3(10.0f, 1.0f, -1.0f));
    w.SetWetness(0.5f);
    // Half of each line: 0.5 * 2 + 0.5 * -1 = 0.5.
    EXPECT_FLOAT_EQ(w.lateralInUse, 0.5f);
}

TEST_F(WaypointTest, TwoNodesEachTheOthersNeighbourGetDirectionAndHeading)
{
    std::vector<Waypoint> nodes = Path({Vec3(0.0f, 0.0f, 0.0f), Vec3(10.0f, 0.0f, 0.0f)}, true);
    // With two nodes in a ring both links of a node lead to the other one, and the checks below
    // depend on that.
    ASSERT_EQ(nodes[0].next, nodes[0].previous);
    Derive(nodes);
    EXPECT_EQ(nodes[0].unitDirection, Vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(nodes[1].unitDirection, Vec3(-1.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(nodes[0].segmentLength, 10.0f);
    // Towards +x the heading is a quarter turn and towards -x minus a quarter; with the half turn
    // towards +z below, zero points towards -z.
    EXPECT_FLOAT_EQ(nodes[0].heading, 0.5f * kPi);
    EXPECT_FLOAT_EQ(nodes[1].heading, -0.5f * kPi);
    // The node after next is the node itself.
    EXPECT_EQ(nodes[0].forwardTurnDistance, 0.0f);

    // Heading turns half round when the path runs towards +z.
    std::vector<Waypoint> north = Path({Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 10.0f)}, false);
    Derive(north);
    EXPECT_FLOAT_EQ(north[0].heading, kPi);
    EXPECT_EQ(north[1].unitDirection, north[0].unitDirection); // the end takes the previous one
}

TEST_F(WaypointTest, AStraightKeepsTheSmallestAnglesNoCurvatureAndNoTurns)
{
    std::vector<Waypoint> nodes = Path(Straight(12, 5.0f), false);
    Derive(nodes);
    for (int i : {0, 5, 9, 11}) {
        SCOPED_TRACE(i);
        for (float angle : nodes[i].lookAheadAngles)
            EXPECT_EQ(angle, 0.02411f);
        EXPECT_EQ(nodes[i].lateralCurvature, 0.0f);
    }
    // Parallel directions never cross. The two sides mark this with different values, 999999 ahead
    // and FLT_MAX behind, so code that tests for "no turn" cannot use one constant for both.
    EXPECT_EQ(nodes[5].forwardTurnDistance, 999999.0f);
    EXPECT_EQ(nodes[5].backwardTurnDistance, FLT_MAX);

    // A node without neighbours lies outside by definition.
    Waypoint alone;
    EXPECT_EQ(alone.GetOutsideDistance(Vec3()), 10.0f);
}

TEST_F(WaypointTest, LookAheadAnglesMeasureTheBendAhead)
{
    // A right angle after the next node: the nodes 2 to 5 ahead lie ever more to the side.
    std::vector<Waypoint> nodes = Path({Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(10, 0, 10), Vec3(10, 0, 20),
                                        Vec3(10, 0, 30), Vec3(10, 0, 40)}, false);
    Derive(nodes);
    // The first angle belongs to the node two ahead, 10 m on and 10 m aside, which gives 45
    // degrees. The fourth belongs to the node five ahead, 10 m on and 40 m aside, about 76
    // degrees.
    EXPECT_FLOAT_EQ(nodes[0].lookAheadAngles[0], kPi / 4.0f);
    EXPECT_FLOAT_EQ(nodes[0].lookAheadAngles[3], std::atan2(40.0f, 10.0f));
    // Fewer nodes ahead: the rest keep the smallest angle.
    EXPECT_EQ(nodes[3].lookAheadAngles[0], 0.02411f);
}

TEST_F(WaypointTest, TurnDistancesMeetWhereTheDirectionsCross)
{
    std::vector<Waypoint> nodes(3);
    const Vec3 points[3] = {Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(20, 0, 4)};
    const Vec3 directions[3] = {Vec3(1, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)};
    for (int i = 0; i < 3; ++i) {
        // Line points and directions are set by hand and Derive is left out, since it would
        // replace these directions with ones computed from the points.
        nodes[i].linePoint = points[i];
        nodes[i].unitDirection = directions[i];
        nodes[i].previous = i > 0 ? &nodes[i - 1] : nullptr;
        nodes[i].next = i < 2 ? &nodes[i + 1] : nullptr;
    }
    nodes[0].ComputeTurnDistances();
    nodes[2].ComputeTurnDistances();
    // The line along +x from node 0 and the line along z through node 2 meet at (20, 0, 0). The
    // smaller of the two distances to that point is kept.
    EXPECT_FLOAT_EQ(nodes[0].forwardTurnDistance, 4.0f); // 20 from node 0, 4 from node 2
    EXPECT_FLOAT_EQ(nodes[2].backwardTurnDistance, 4.0f); // 10 from node 1, 4 from node 2
}

TEST_F(WaypointTest, ALevelCircleCurvesByOneOverItsRadiusSignedByItsSide)
{
    for (bool anticlockwise : {true, false}) {
        SCOPED_TRACE(anticlockwise);
        std::vector<Waypoint> nodes = Path(Circle(50.0f, anticlockwise), true);
        Derive(nodes);
        // Node 0 is included because its neighbours lie across the seam of the ring, at the other
        // end of the vector.
        for (int i : {0, 17, 60}) {
            // One over 50 m is 0.02; the tolerance allows 0.1 percent for the circle being made of
            // straight pieces.
            EXPECT_NEAR(std::fabs(nodes[i].lateralCurvature), 0.02f, 2e-5f);
            EXPECT_EQ(nodes[i].lateralCurvature > 0.0f, anticlockwise);
            EXPECT_EQ(nodes[i].verticalCurvature, 0.0f);
            EXPECT_EQ(nodes[i].gravity, Vec3(0.0f, -9.81f, 0.0f));
        }
    }
}

TEST_F(WaypointTest, LateralCostsAreTheDistancesToTheFirstNarrowRoom)
{
    std::vector<Waypoint> nodes = Path(Straight(80, 10.0f), false);
    for (Waypoint& w : nodes) {
        // Derive is not run here, so the lengths the walk adds up must be given. Eighty nodes 10 m
        // apart reach well past the 500 m limit, which is the cost when no narrow room is met.
        w.segmentLength = 10.0f;
        w.leftRoom = w.rightRoom = 10.0f;
    }
    nodes[0].BuildLateralCostTable(80);
    for (float cost : nodes[0].lateralCosts)
        EXPECT_EQ(cost, 500.0f);

    nodes[10].leftRoom = 3.5f; // 100 m ahead
    nodes[55].rightRoom = 0.0f; // beyond the 500 m the table looks ahead
    nodes[0].BuildLateralCostTable(80);
    for (int a = 0; a < 8; ++a) {
        SCOPED_TRACE(a);
        // A room of 3.5 is too narrow for entries 3 to 7 and wide enough for 0 to 2. The right
        // half keeps 500, since only the left room changed.
        EXPECT_EQ(nodes[0].lateralCosts[a], a >= 3 ? 100.0f : 500.0f);
        EXPECT_EQ(nodes[0].lateralCosts[8 + a], 500.0f);
    }

    // The first narrow room counts, not the narrowest.
    nodes[5].leftRoom = 7.5f;
    nodes[0].BuildLateralCostTable(80);
    EXPECT_EQ(nodes[0].lateralCosts[6], 100.0f);
    // Node 5 stands 50 m ahead with a room of 7.5, which stops entry 7 alone. Entry 6 passes it
    // and still ends at node 10.
    EXPECT_EQ(nodes[0].lateralCosts[7], 50.0f);
}

TEST_F(WaypointTest, LateralCostWalksEndOnLinkCycles)
{
    // Three nodes round without length, and one that is its own next: both walks end.
    std::vector<Waypoint> cycle = Path(Straight(3, 0.0f), true);
    for (Waypoint& w : cycle)
        w.leftRoom = w.rightRoom = 10.0f;
    // Without length the walk never reaches 500 m, so the node count given here is what ends it.
    cycle[0].BuildLateralCostTable(3);
    EXPECT_EQ(cycle[0].lateralCosts[0], 500.0f);

    Waypoint self;
    self.next = &self;
    self.BuildLateralCostTable(1000000);
    EXPECT_EQ(self.lateralCosts[15], 0.0f); // its own room of 0 is met at once
}

TEST_F(WaypointTest, OutsideDistanceIsTheLargestExcessOverTheBox)
{
    std::vector<Waypoint> nodes = Path({Vec3(-10, 0, 0), Vec3(0, 0, 0), Vec3(10, 0, 0)}, false);
    Waypoint& w = nodes[1];
    w.leftDrivableWidth = 4.0f;
    w.rightDrivableWidth = 6.0f;
    // The result is the largest of the excesses along, across and in height; negative means
    // inside. At (0, 0, 1) the sides give 1 - 6 = -5 and the ends -10, so the height's -3 wins. At
    // 5 m below, the same margin of 3 gives 2.
    const struct {
        Vec3 point;
        float outside;
    } cases[] = {
        {Vec3(0, 0, 1), -3.0f},  // inside: the height margin is the largest
        {Vec3(0, 0, 8), 2.0f},   // beyond the right drivable width
        {Vec3(0, 0, -5), 1.0f},  // beyond the left one
        {Vec3(12, 0, 0), 2.0f},  // past the next node
        {Vec3(-13, 0, 0), 3.0f}, // behind the previous node
        {Vec3(0, -5, 0), 2.0f},  // below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outside);
        EXPECT_FLOAT_EQ(w.GetOutsideDistance(c.point), c.outside);
    }
}

TEST_F(WaypointTest, DistanceDeltasTakeTheShorterWayRoundAndNeedAnOther)
{
    // The lap delta takes its length from the database, so this must come first. From 990 to 10 is
    // -980, which becomes 20 with a lap added; from 990 to 400 is -590, longer than the 410 the
    // other way.
    AIDatabase::SetLapLength(1000.0f);
    Waypoint a;
    Waypoint b;
    a.lapDistance = 990.0f;
    b.lapDistance = 10.0f;
    EXPECT_FLOAT_EQ(a.GetLapDistanceDelta(b), 20.0f);
    EXPECT_FLOAT_EQ(b.GetLapDistanceDelta(a), -20.0f);
    b.lapDistance = 400.0f;
    EXPECT_FLOAT_EQ(a.GetLapDistanceDelta(b), 410.0f);

    a.pathDistance = 30.0f;
    b.pathDistance = 75.0f;
    EXPECT_FLOAT_EQ(a.GetPathDistanceDelta(&b), 45.0f);
    // Path distances are simply subtracted. Without another node the result is a large fixed
    // distance, so the null case reads as far away and not as zero.
    EXPECT_EQ(a.GetPathDistanceDelta(nullptr), 99999.0f);
}

} // namespace
