#pragma once
// A synthetic track for the waypoint database: a closed loop on flat ground (a rounded
// rectangle whose corners alternate between two radii), a pit lane beside the start and
// finish straight, a starting grid behind the finish line and pit spots (with one garage
// place each) along the pit lane. It is kept in memory as plain records and written as a
// waypoint file, so that tests, benchmarks and the default-content tool share one track.
//
//   synthetic_track::Options options;           // about 1.1 km, a node every 5 m
//   synthetic_track::Track track = synthetic_track::Build(options);
//   std::string text = synthetic_track::WriteWaypointFile(track);
//   synthetic_track::LoadIntoDatabase(track);   // read and restarted, as at session start
//
// The loop runs anticlockwise seen from above (x to the right, z up the page): along +x on
// the start straight, so "right" of the path (the perpendicular) is -z there, and the pit
// lane lies on that side. Node 0 is on the finish line, in the middle of that straight.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "App/Source/Race/aidatabase.h"
#include "Framework/SmartFile.h"
#include "Framework/Vec3.h"
#include "assetwriter/WaypointWriter.h"

namespace synthetic_track {

struct Options {
    float width = 400.0f;       // the loop's extent along x
    float depth = 200.0f;       // the loop's extent along z
    float bigRadius = 50.0f;    // first and third corner
    float smallRadius = 20.0f;  // second and fourth corner
    float spacing = 5.0f;       // wanted distance between track nodes
    float halfWidth = 6.0f;     // track width to each side of the centre
    bool pitLane = true;
    float pitOffset = 15.0f;    // pit lane's distance to the right of the track centre
    float pitLength = 160.0f;   // pit lane's length along the straight, centred on the line
    int gridPlaces = 8;         // grid spots written (the file's table holds at least 104)
    int pitSpots = 4;           // pit boxes written, each with garage place 0
};

// One waypoint as the file stores it; links are indices, -1 for none.
struct Node {
    ::Vec3 position;
    ::Vec3 perpendicular; // unit, to the right of the path
    float lapDistance = 0.0f;
    int pathId = 0;           // 0 the track, 1 the pit lane
    int previous = -1;
    int next = -1;
    int branch = -1;
    float leftWidth = 0.0f;
    float rightWidth = 0.0f;
};

struct Spot {
    ::Vec3 position;
    ::Vec3 angles; // orientation: rotation about x, y (the heading), z
};

struct Track {
    std::vector<Node> nodes;    // the loop first (trackNodes of them), then the pit lane
    int trackNodes = 0;
    float lapLength = 0.0f;
    float sector1 = 0.0f;
    float sector2 = 0.0f;
    std::vector<Spot> grid;     // place n
    std::vector<Spot> pits;     // box n
    std::vector<Spot> garages;  // box n, place 0
};

// The centre line at lap distance s (0 <= s < lap length): point and unit direction.
struct LinePoint {
    ::Vec3 position;
    ::Vec3 direction;
};

namespace detail {

constexpr float kPi = 3.14159265358979f;

// The loop as nine pieces from the finish line: straights and quarter circles.
struct Piece {
    bool arc = false;
    ::Vec3 start;      // straight: first point; arc: centre
    ::Vec3 direction;  // straight only
    float radius = 0.0f;   // arc only
    float angle = 0.0f;    // arc: start angle in the x/z plane
    float length = 0.0f;
};

inline std::vector<Piece> Pieces(const Options& o)
{
    const float w = o.width, d = o.depth, a = o.bigRadius, b = o.smallRadius;
    const float x0 = 0.5f * (b + (w - a));
    auto straight = [](::Vec3 from, ::Vec3 dir, float length) {
        Piece p;
        p.start = from;
        p.direction = dir;
        p.length = length;
        return p;
    };
    auto arc = [](::Vec3 centre, float radius, float angle) {
        Piece p;
        p.arc = true;
        p.start = centre;
        p.radius = radius;
        p.angle = angle;
        p.length = radius * 0.5f * kPi;
        return p;
    };
    return {
        straight({x0, 0, 0}, {1, 0, 0}, w - a - x0),
        arc({w - a, 0, a}, a, -0.5f * kPi),
        straight({w, 0, a}, {0, 0, 1}, d - a - b),
        arc({w - b, 0, d - b}, b, 0.0f),
        straight({w - b, 0, d}, {-1, 0, 0}, w - a - b),
        arc({a, 0, d - a}, a, 0.5f * kPi),
        straight({0, 0, d - a}, {0, 0, -1}, d - a - b),
        arc({b, 0, b}, b, kPi),
        straight({b, 0, 0}, {1, 0, 0}, x0 - b),
    };
}

inline float Length(const std::vector<Piece>& pieces)
{
    float total = 0.0f;
    for (const Piece& p : pieces)
        total += p.length;
    return total;
}

inline LinePoint At(const std::vector<Piece>& pieces, float s)
{
    for (const Piece& p : pieces) {
        if (s > p.length) {
            s -= p.length;
            continue;
        }
        if (!p.arc)
            return {::Vec3(p.start.x + p.direction.x * s, 0, p.start.z + p.direction.z * s), p.direction};
        const float theta = p.angle + s / p.radius;
        return {::Vec3(p.start.x + p.radius * std::cos(theta), 0, p.start.z + p.radius * std::sin(theta)),
                ::Vec3(-std::sin(theta), 0, std::cos(theta))};
    }
    const Piece& last = pieces.back();
    return {::Vec3(last.start.x + last.direction.x * last.length, 0,
                       last.start.z + last.direction.z * last.length),
            last.direction};
}

inline ::Vec3 RightOf(const ::Vec3& direction) { return ::Vec3(direction.z, 0, -direction.x); }

// The yaw that points a car's forward axis (its -z) along the direction.
inline float Heading(const ::Vec3& direction) { return std::atan2(-direction.x, -direction.z); }

} // namespace detail

// The centre line of the loop the options describe.
inline LinePoint CentreLineAt(const Options& options, float lapDistance)
{
    return detail::At(detail::Pieces(options), lapDistance);
}

inline Track Build(const Options& options)
{
    const std::vector<detail::Piece> pieces = detail::Pieces(options);
    Track track;
    track.lapLength = detail::Length(pieces);
    track.sector1 = track.lapLength / 3.0f;
    track.sector2 = 2.0f * track.lapLength / 3.0f;

    const int count = std::max(3, static_cast<int>(std::lround(track.lapLength / options.spacing)));
    const float step = track.lapLength / static_cast<float>(count);
    for (int i = 0; i < count; ++i) {
        const LinePoint p = detail::At(pieces, step * static_cast<float>(i));
        Node node;
        node.position = p.position;
        node.perpendicular = detail::RightOf(p.direction);
        node.lapDistance = step * static_cast<float>(i);
        node.previous = (i + count - 1) % count;
        node.next = (i + 1) % count;
        node.leftWidth = node.rightWidth = options.halfWidth;
        track.nodes.push_back(node);
    }
    track.trackNodes = count;

    // The finish line is in the middle of the first straight, so the pit lane and the grid
    // lie on straight ground: the lane from -pitLength/2 to +pitLength/2 of lap distance.
    const float x0 = pieces.front().start.x;
    if (options.pitLane) {
        const int entry = (count - static_cast<int>(std::lround(0.5f * options.pitLength / step))) % count;
        const int exit = static_cast<int>(std::lround(0.5f * options.pitLength / step)) % count;
        const int first = static_cast<int>(track.nodes.size());
        const int pitNodes = std::max(2, static_cast<int>(std::lround(options.pitLength / options.spacing)) + 1);
        const float pitStep = options.pitLength / static_cast<float>(pitNodes - 1);
        for (int i = 0; i < pitNodes; ++i) {
            const float along = -0.5f * options.pitLength + pitStep * static_cast<float>(i);
            Node node;
            node.position = Vec3(x0 + along, 0, -options.pitOffset);
            node.perpendicular = Vec3(0, 0, -1);
            node.lapDistance = along < 0.0f ? along + track.lapLength : along;
            node.pathId = 1;
            node.previous = i == 0 ? entry : first + i - 1;
            node.next = i == pitNodes - 1 ? exit : first + i + 1;
            node.leftWidth = node.rightWidth = 3.0f;
            track.nodes.push_back(node);
        }
        track.nodes[static_cast<size_t>(entry)].branch = first;
    }

    const Vec3 straightAngles(0, detail::Heading(Vec3(1, 0, 0)), 0);
    for (int n = 0; n < options.gridPlaces; ++n) {
        const float back = 12.0f + 8.0f * static_cast<float>(n);
        const float side = n % 2 == 0 ? 2.0f : -2.0f; // pole on the left
        track.grid.push_back({Vec3(x0 - back, 0, side), straightAngles});
    }
    for (int n = 0; n < options.pitSpots; ++n) {
        const float along = -0.5f * options.pitLength + 20.0f + 12.0f * static_cast<float>(n);
        track.pits.push_back({Vec3(x0 + along, 0, -options.pitOffset - 4.0f), straightAngles});
        track.garages.push_back({Vec3(x0 + along, 0, -options.pitOffset - 12.0f), straightAngles});
    }
    return track;
}

// The waypoint file text of the track.
inline std::string WriteWaypointFile(const Track& track)
{
    const auto point = [](const ::Vec3& v) { return assetwriter::WpPoint{v.x, v.y, v.z}; };
    const auto spots = [&](const std::vector<Spot>& from) {
        std::vector<assetwriter::WpSpot> to;
        for (const Spot& s : from)
            to.push_back({point(s.position), point(s.angles)});
        return to;
    };
    assetwriter::WaypointFile file;
    file.grid = spots(track.grid);
    file.pits = spots(track.pits);
    for (const assetwriter::WpSpot& garage : spots(track.garages))
        file.garages.push_back({garage});
    file.lapLength = track.lapLength;
    file.sector1 = track.sector1;
    file.sector2 = track.sector2;
    for (const Node& n : track.nodes) {
        assetwriter::WpNode node;
        node.position = point(n.position);
        node.perpendicular = point(n.perpendicular);
        node.leftWidth = n.leftWidth;
        node.rightWidth = n.rightWidth;
        node.lapDistance = n.lapDistance;
        node.pathId = n.pathId;
        node.previous = n.previous;
        node.next = n.next;
        node.branch = n.branch;
        file.nodes.push_back(node);
    }
    return assetwriter::WaypointFileText(file);
}

// Reads the track's waypoint file into the waypoint database through an in-memory file
// and restarts the database; false when the in-memory file cannot be made.
inline bool LoadIntoDatabase(const Track& track)
{
    const char* name = "?|synthetic_track.aiw";
    KovUtility::SmartFile out;
    if (!out.OpenWrite(name, KovUtility::SmartFile::kPlain, true) ||
        !out.WriteString(WriteWaypointFile(track).c_str()) || !out.Close())
        return false;
    KovUtility::SmartFile in;
    if (!in.OpenRead(name, true))
        return false;
    tarn::AIDatabase::Load(in);
    in.Close();
    tarn::AIDatabase::Restart();
    return true;
}

// A lap of any length on a square of 1000 m sides: four track waypoints at its corners,
// a quarter of the lap apart, with its two sector lines, and after them the pit lane's
// waypoints at the lap distances given, on a short straight of their own.
inline Track SquareLap(float lap, float line1, float line2, const std::vector<float>& pitLane = {})
{
    Track track;
    const float corners[4][2] = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
    for (int i = 0; i < 4; ++i) {
        Node node;
        node.position = ::Vec3(corners[i][0], 0, corners[i][1]);
        node.perpendicular = ::Vec3(0, 0, -1);
        node.lapDistance = lap * static_cast<float>(i) / 4.0f;
        node.previous = (i + 3) % 4;
        node.next = (i + 1) % 4;
        node.leftWidth = node.rightWidth = 6.0f;
        track.nodes.push_back(node);
    }
    track.trackNodes = 4;
    for (size_t i = 0; i < pitLane.size(); ++i) {
        Node node;
        node.position = ::Vec3(10.0f * static_cast<float>(i), 0, -20);
        node.perpendicular = ::Vec3(0, 0, -1);
        node.lapDistance = pitLane[i];
        node.pathId = 1;
        node.previous = i == 0 ? -1 : static_cast<int>(track.nodes.size()) - 1;
        node.next = i + 1 == pitLane.size() ? -1 : static_cast<int>(track.nodes.size()) + 1;
        node.leftWidth = node.rightWidth = 3.0f;
        track.nodes.push_back(node);
    }
    track.lapLength = lap;
    track.sector1 = line1;
    track.sector2 = line2;
    return track;
}

} // namespace synthetic_track
