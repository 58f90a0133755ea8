#pragma once
// Writes waypoint files (".AIW"): a [Features] section, the [GRID] spots, the [PITS] spots
// with their garage places, the lap and sector lengths, then "number_waypoints" and one
// record per waypoint ("wp_pos", "wp_perp", "wp_width", "wp_dwidth", "wp_path",
// "wp_score", "wp_branchID", "wp_galpha", "wp_ptrs"). Links are indices, -1 for none.
#include <string>
#include <vector>

namespace assetwriter {

struct WpPoint {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct WpNode {
    WpPoint position;
    WpPoint perpendicular; // unit, to the right of the path
    float leftWidth = 0.0f;
    float rightWidth = 0.0f;
    float dryLine = 0.0f; // lateral offsets of the racing line
    float wetLine = 0.0f;
    float lapDistance = 0.0f;
    int pathId = 0; // 0 the track, 1 the pit lane
    int previous = -1;
    int next = -1;
    int branch = -1;
};

struct WpSpot {
    WpPoint position;
    WpPoint angles; // rotation about x, y (the heading), z
};

struct WaypointFile {
    int pitLanes = 1;
    int garageSpots = 3;
    std::vector<WpSpot> grid;    // place n
    std::vector<WpSpot> pits;    // box n
    std::vector<std::vector<WpSpot>> garages; // box n, place g
    float lapLength = 0.0f;
    float sector1 = 0.0f;
    float sector2 = 0.0f;
    std::vector<WpNode> nodes;
};

// The file's text.
std::string WaypointFileText(const WaypointFile& file);

} // namespace assetwriter
