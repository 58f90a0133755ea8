#pragma once
// The circuit computed from the description: the centre line of straights and arcs with
// its heights, the lap and sector distances, the pit lane beside it, the grid and the pit
// boxes. Lap distance 0 is the finish line, where the centre line starts.
//
// Directions: a heading h points along (sin h, 0, -cos h), so heading 0 drives towards -z;
// the driver's left of a direction d is (-d.z, 0, d.x) (+x when driving towards -z), and
// an arc with positive degrees turns to the left.
#include <vector>

#include "Description.h"

namespace contentgen {

// How far the verges and the grass lie below the road's edge, in the height file and in
// the scene's meshes alike.
constexpr double kVergeDrop = 0.02;
constexpr double kGrassDrop = 0.05;

struct Point {
    double x = 0.0, y = 0.0, z = 0.0;
};

struct LinePoint {
    Point position;
    Point direction; // unit, level
};

struct Circuit {
    struct Piece {
        bool arc = false;
        double length = 0.0;
        double radius = 0.0;
        double turn = 0.0; // radians, positive to the left
        double rise = 0.0;
        Point start;
        double startHeading = 0.0;
    };

    std::vector<Piece> pieces;
    double lapLength = 0.0;
    double width = 0.0; // road width
    double verge = 0.0;
    double grass = 0.0;
    double wallHeight = 0.0;
    // The ground beyond the walls on the lap's outer side, out to the fence, and the
    // fence's height. Inside the lap the ground reaches from wall to wall.
    double runoff = 0.0;
    double fenceHeight = 0.0;
    // +1 when the lap turns left once round (its infield on the driver's left), -1 right.
    int turns = 1;
    double spacing = 0.0;
    double sector1 = 0.0;
    double sector2 = 0.0;
    int gridPlaces = 0;
    double gridFirst = 0.0; // distance of place 0 behind the finish line
    double gridGap = 0.0;

    // Pit lane: from lap distance lapLength - pitEntry, round the finish, to pitExit.
    double pitOffset = 0.0; // the lane's centre to the right of the road's centre
    double pitWidth = 0.0;
    double pitEntry = 0.0;
    double pitExit = 0.0;
    double pitRamp = 0.0;
    int pitBoxes = 0;
    double pitBoxGap = 0.0;

    // The walls' and the fence's distance from the centre line, and the side of the lap's
    // outer edge as a sign of the offsets to the right.
    double WallOffset() const { return 0.5 * width + verge + grass; }
    double FenceOffset() const { return WallOffset() + runoff; }
    double OutsideSign() const { return turns > 0 ? 1.0 : -1.0; }

    // The centre line at a lap distance (wrapped into the lap).
    LinePoint At(double lapDistance) const;
    // The pit lane's centre at a distance along it from its entry (0 to PitLength()).
    LinePoint PitAt(double along) const;
    double PitLength() const { return pitEntry + pitExit; }
    // The pit lane's distance to the right of the road's centre at a distance along it.
    double PitSideOffset(double along) const;
};

// Where the waypoints and the ground's rows lie: the loop's nodes at equal steps from the
// finish line, and the pit lane from one loop node (entry) to another (exit), so that its
// ends lie on the centre line.
struct PathLayout {
    int trackNodes = 0;
    double step = 0.0;
    int entry = 0;
    int exit = 0;
    double laneStart = 0.0; // lap distance of the lane's first node
    double laneLength = 0.0;
    int laneNodes = 0;
    Circuit lane; // the circuit with its pit lane running between the two nodes

    double LaneAlong(int node) const { return laneLength * node / (laneNodes - 1); }
};

PathLayout LayOutPaths(const Circuit& circuit);

Point LeftOf(const Point& direction);
Point RightOf(const Point& direction);
// The yaw that points a car along a direction, as the waypoint file stores a spot's
// orientation: the game turns the car's body by it about y, and a car faces its body's
// -z, so the yaw is the opposite of the direction's heading above.
double YawOf(const Point& direction);

// Builds the circuit from the [circuit] and [pits] sections. Throws DescriptionError for
// a circuit that does not close or turns more than once round, an arc turning against the
// lap too tight for the ground out to the fence, sectors out of order, a grid or pit
// lane that does not fit the lap, or a grid without a place for each entry of the field
// or with more places than the game's grid.
Circuit BuildCircuit(const Description& description);

} // namespace contentgen
