// The circuit's geometry. Heights change linearly along each piece.
#include "Circuit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace contentgen {

namespace {

// Turns the description's straights and arcs into a closed centre line and finds the world
// position of a lap or pit lane distance. BuildCircuit chains the pieces end to start and checks
// that they close, then reads the sectors, grid and pit lane, whose limits depend on the finished
// lap length. Circuit::At walks those pieces, and PitAt shifts its result sideways by
// PitSideOffset. LayOutPaths needs a built circuit and moves the pit lane's ends onto evenly
// spaced nodes. Building and later lookups share PieceAt, so both follow the same curve.
constexpr double kPi = 3.14159265358979323846;

// The game's starting grid has 104 places; it ignores the track's places past them.
constexpr int kMostGridPlaces = 104;

// How closely the last piece must meet the first for the line to count as closed.
constexpr double kClosureMetres = 0.05;
// About 0.057 degrees, measured from the nearest whole number of turns.
constexpr double kClosureRadians = 0.001;

// The result has unit length, so callers can multiply it by metres directly.
Point Direction(double heading) { return {std::sin(heading), 0.0, -std::cos(heading)}; }

std::string Metres(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f m", value);
    return text;
}

} // namespace

Point LeftOf(const Point& d) { return {-d.z, 0.0, d.x}; }
Point RightOf(const Point& d) { return {d.z, 0.0, -d.x}; }
// For heading h this is atan2(-sin h, cos h), which is -h within half a turn either way: heading
// 90 degrees gives -90.
double YawOf(const Point& d) { return std::atan2(-d.x, -d.z); }

// A point of one piece at a distance from its start (0 to its length).
static LinePoint PieceAt(const Circuit::Piece& p, double s)
{
    // Divides by the length, so a piece must be longer than 0; BuildCircuit rejects any other.
    const double height = p.start.y + p.rise * (s / p.length);
    const Point d0 = Direction(p.startHeading);
    if (!p.arc)
        return {{p.start.x + d0.x * s, height, p.start.z + d0.z * s}, d0};
    const double sign = p.turn > 0.0 ? 1.0 : -1.0;
    const Point left0 = LeftOf(d0);
    // The centre lies one radius to the left for a left turn, else to the right. From the origin
    // at heading 0, a left arc of radius 100 has its centre at x = 100 and after 90 degrees ends
    // at x = 100, z = -100.
    const Point centre{p.start.x + sign * left0.x * p.radius, 0.0, p.start.z + sign * left0.z * p.radius};
    const Point d = Direction(p.startHeading + sign * s / p.radius);
    const Point left = LeftOf(d);
    return {{centre.x - sign * left.x * p.radius, height, centre.z - sign * left.z * p.radius}, d};
}

LinePoint Circuit::At(double s) const
{
    // fmod keeps the sign of its input, so a negative distance needs a lap added: -30 on a lap of
    // 4000 becomes 3970.
    s = std::fmod(s, lapLength);
    if (s < 0.0)
        s += lapLength;
    for (const Piece& p : pieces) {
        // A distance exactly on a joint belongs to the end of the earlier piece. The last piece is
        // never skipped, so a remainder that rounding leaves beyond it is clamped to its end.
        if (s > p.length && &p != &pieces.back()) {
            s -= p.length;
            continue;
        }
        return PieceAt(p, std::min(s, p.length));
    }
    return {};
}

double Circuit::PitSideOffset(double along) const
{
    const double fromEnd = std::min(along, PitLength() - along);
    if (fromEnd >= pitRamp)
        return pitOffset;
    // Eases from 0 to 1 with no slope at either end, so the lane leaves and joins without a kink.
    // With an offset of 12 and a ramp of 40, 10 m along gives t = 0.25 and 1.875 m. Distances
    // outside the lane give 0.
    const double t = std::max(0.0, fromEnd / pitRamp);
    return pitOffset * t * t * (3.0 - 2.0 * t);
}

LinePoint Circuit::PitAt(double along) const
{
    // The sum may pass the finish, where At wraps it: with a lap of 4000 and an entry of 300, 350
    // along is lap distance 50. Height and direction stay the road's, even on the ramps.
    LinePoint p = At(lapLength - pitEntry + along);
    const Point right = RightOf(p.direction);
    const double side = PitSideOffset(along);
    p.position.x += right.x * side;
    p.position.z += right.z * side;
    return p;
}

PathLayout LayOutPaths(const Circuit& circuit)
{
    PathLayout layout;
    layout.trackNodes = std::max(3, static_cast<int>(std::lround(circuit.lapLength / circuit.spacing)));
    const int count = layout.trackNodes;
    // The spacing is only a target; the step is stretched to divide the lap evenly. A lap of 1003
    // with spacing 10 gets 100 nodes 10.03 apart.
    layout.step = circuit.lapLength / count;
    layout.entry = (count - static_cast<int>(std::lround(circuit.pitEntry / layout.step))) % count;
    layout.exit = static_cast<int>(std::lround(circuit.pitExit / layout.step)) % count;
    layout.laneStart = layout.entry == 0 ? 0.0 : layout.step * layout.entry;
    layout.laneLength = circuit.lapLength + layout.step * layout.exit - layout.laneStart;
    // One more node than intervals, and at least two, because LaneAlong divides by laneNodes - 1.
    layout.laneNodes = std::max(2, static_cast<int>(std::lround(layout.laneLength / circuit.spacing)) + 1);
    layout.lane = circuit;
    // The copy's entry and exit are replaced by the node distances, so its PitLength equals
    // laneLength and its PitAt meets the loop at the nodes.
    layout.lane.pitEntry = circuit.lapLength - layout.laneStart;
    layout.lane.pitExit = layout.step * layout.exit;
    return layout;
}

Circuit BuildCircuit(const Description& description)
{
    const Section& c = description.Get("circuit");
    Circuit circuit;
    const auto positive = [&](const Statement& s, size_t index) {
        const double value = s.Number(index);
        // Written as a negated comparison so that NaN is refused too.
        if (!(value > 0.0))
            description.Fail(s.line, "\"" + s.key + "\" must be above 0");
        return value;
    };
    circuit.width = positive(c.Get("width"), 0);
    circuit.verge = positive(c.Get("verge"), 0);
    circuit.grass = positive(c.Get("grass"), 0);
    circuit.wallHeight = positive(c.Get("wall"), 0);
    circuit.runoff = positive(c.Get("fence"), 0);
    circuit.fenceHeight = positive(c.Get("fence"), 1);
    circuit.spacing = positive(c.Get("spacing"), 0);

    const Statement& start = c.Get("start");
    Point at{start.Number(0), start.Number(1), start.Number(2)};
    const double firstHeading = start.Number(3) * kPi / 180.0;
    // Summed without wrapping, because the count of whole turns is taken from it below.
    double heading = firstHeading;
    int lastLine = start.line;
    for (const Statement& s : c.statements) {
        if (s.key != "straight" && s.key != "arc")
            continue;
        Circuit::Piece piece;
        piece.start = at;
        piece.startHeading = heading;
        if (s.key == "straight") {
            piece.length = positive(s, 0);
            piece.rise = s.Number(1);
        } else {
            piece.arc = true;
            piece.radius = positive(s, 0);
            piece.turn = s.Number(1) * kPi / 180.0;
            if (piece.turn == 0.0 || std::fabs(piece.turn) >= 2.0 * kPi)
                description.Fail(s.line, "an arc turns by more than 0 and less than 360 degrees");
            // At or below this radius the inner wall would reach the arc's centre. Width 12, verge
            // 1 and grass 8 demand more than 15.
            if (piece.radius <= 0.5 * circuit.width + circuit.verge + circuit.grass)
                description.Fail(s.line, "an arc's radius must be more than half the road's width with a verge and "
                                         "the grass");
            // Radius times angle in radians: 100 m through 90 degrees is 157.08 m.
            piece.length = piece.radius * std::fabs(piece.turn);
            piece.rise = s.Number(2);
        }
        circuit.pieces.push_back(piece);
        circuit.lapLength += piece.length;
        // Walk to the piece's end as At does, so that the lap and the closure agree.
        at = PieceAt(piece, piece.length).position;
        at.y = piece.start.y + piece.rise;
        heading += piece.turn;
        lastLine = s.line;
    }
    if (circuit.pieces.empty())
        description.Fail(c.line, "[circuit] needs straights and arcs");
    // Level distance only; the height is compared separately.
    const double gap = std::hypot(at.x - start.Number(0), at.z - start.Number(2));
    const double twists = (heading - firstHeading) / (2.0 * kPi);
    // Zero whole turns also fails, so a figure of eight is refused even when its ends meet.
    if (gap > kClosureMetres || std::fabs(at.y - start.Number(1)) > kClosureMetres ||
        std::fabs(twists - std::round(twists)) * 2.0 * kPi > kClosureRadians || std::round(twists) == 0.0)
        description.Fail(lastLine, "the centre line does not close: it ends " + Metres(gap) + " from its start, " +
                                       Metres(at.y - start.Number(1)) + " above it, turned " +
                                       std::to_string((heading - firstHeading) * 180.0 / kPi) + " degrees");
    // A lap that turns twice round crosses itself; one that turns once has an infield.
    if (std::fabs(std::round(twists)) != 1.0)
        description.Fail(lastLine, "the centre line must turn once round, not " +
                                       std::to_string(static_cast<int>(std::round(twists))) + " times");
    circuit.turns = twists > 0.0 ? 1 : -1;
    // On an arc that turns against the lap the ground out to the fence lies on its inside.
    for (const Statement& s : c.statements)
        if (s.key == "arc" && (s.Number(1) > 0.0) != (circuit.turns > 0) && s.Number(0) <= circuit.FenceOffset())
            description.Fail(s.line, "an arc that turns against the lap needs a radius beyond the fence, " +
                                         Metres(circuit.FenceOffset()) + " from the centre line");

    const Statement& s1 = c.Get("sector1");
    const Statement& s2 = c.Get("sector2");
    circuit.sector1 = s1.Number(0);
    circuit.sector2 = s2.Number(0);
    // Can only be checked once all pieces are summed into lapLength.
    if (!(circuit.sector1 > 0.0 && circuit.sector1 < circuit.sector2 && circuit.sector2 < circuit.lapLength))
        description.Fail(s2.line, "the sectors must lie in order inside the lap of " + Metres(circuit.lapLength));

    const Statement& grid = c.Get("grid");
    circuit.gridPlaces = grid.Integer(0);
    circuit.gridFirst = positive(grid, 1);
    circuit.gridGap = positive(grid, 2);
    // With 20 places, the first at 10 and a gap of 8, the grid takes 170 m and the lap must be at
    // least 340.
    if (circuit.gridPlaces < 1 || circuit.gridFirst + circuit.gridGap * circuit.gridPlaces > 0.5 * circuit.lapLength)
        description.Fail(grid.line, "the grid must hold at least one place and fit in half the lap");
    if (circuit.gridPlaces > kMostGridPlaces)
        description.Fail(grid.line, "the game's grid holds at most " + std::to_string(kMostGridPlaces) + " places");
    // A car without a place of the track's own stands where the game carries its column
    // on in a straight line from the last two places, which leaves a grid that follows the
    // road round a bend: off the road, in the grass or a wall, where it may never start.
    const size_t entries = description.Get("field").All("entry").size();
    // The check for at least one place must come first: a negative count would turn into a huge
    // unsigned number here and pass.
    if (static_cast<size_t>(circuit.gridPlaces) < entries)
        description.Fail(grid.line, "the grid needs a place for each of the " + std::to_string(entries) + " entries");

    const Section& p = description.Get("pits");
    circuit.pitOffset = positive(p.Get("offset"), 0);
    circuit.pitWidth = positive(p.Get("width"), 0);
    circuit.pitEntry = positive(p.Get("entry"), 0);
    circuit.pitExit = positive(p.Get("exit"), 0);
    circuit.pitRamp = positive(p.Get("ramp"), 0);
    const Statement& boxes = p.Get("boxes");
    circuit.pitBoxes = boxes.Integer(0);
    circuit.pitBoxGap = positive(boxes, 1);
    // Half of each width keeps the two edges from overlapping; widths 12 and 6 need an offset of
    // at least 9.
    if (circuit.pitOffset < 0.5 * (circuit.width + circuit.pitWidth))
        description.Fail(p.Get("offset").line, "the pit lane must lie beside the road, not on it");
    if (circuit.PitLength() >= 0.5 * circuit.lapLength || 2.0 * circuit.pitRamp >= circuit.PitLength())
        description.Fail(p.Get("ramp").line, "the pit lane must be shorter than half the lap and longer than its ramps");
    // Boxes need the stretch at full offset. A lane of 350 with ramps of 40 leaves 270, just
    // enough for 30 boxes 9 apart.
    if (circuit.pitBoxes < 1 || circuit.pitBoxes * circuit.pitBoxGap > circuit.PitLength() - 2.0 * circuit.pitRamp)
        description.Fail(boxes.line, "the pit boxes must fit between the pit lane's ramps");
    return circuit;
}

} // namespace contentgen
