// The track's files: the race database (".gdb"), the waypoint file (".AIW") and the
// effects definition with the surfaces ("specialfx.tec").
#include <cmath>
#include <cstdio>

#include "Content.h"
#include "assetwriter/WaypointWriter.h"

namespace contentgen {

namespace {

// The configuration tree keeps at most 255 characters of a name or a value, and the race
// list at most 79 of the short track name.
constexpr size_t kConfigTextMax = 255;
constexpr size_t kShortNameMax = 79;
// A "MATERIALS" text stays below 256 characters.
constexpr size_t kMaterialsMax = 255;

assetwriter::WpPoint ToWp(const Point& p)
{
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

assetwriter::WpSpot SpotAt(const LinePoint& line, double sideways)
{
    const Point right = RightOf(line.direction);
    Point at = line.position;
    at.x += right.x * sideways;
    at.z += right.z * sideways;
    return {ToWp(at), {0.0f, static_cast<float>(YawOf(line.direction)), 0.0f}};
}

std::string Number(double value, const char* format = "%.2f")
{
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

} // namespace

std::string TrackFolder(const Description& description)
{
    return "GameData/Locations/" + description.Get("race").Get("folder").Text(0) + "/";
}

// Waypoints: path 0 is the closed loop of the centre line, path 1 the pit lane, whose
// first and last waypoints lie on the centre line and link into the loop.
assetwriter::WaypointFile MakeWaypoints(const Circuit& circuit)
{
    assetwriter::WaypointFile file;
    file.lapLength = static_cast<float>(circuit.lapLength);
    file.sector1 = static_cast<float>(circuit.sector1);
    file.sector2 = static_cast<float>(circuit.sector2);
    file.garageSpots = 3;

    const PathLayout layout = LayOutPaths(circuit);
    const int count = layout.trackNodes;
    for (int i = 0; i < count; ++i) {
        const LinePoint p = circuit.At(layout.step * i);
        assetwriter::WpNode node;
        node.position = ToWp(p.position);
        node.perpendicular = ToWp(RightOf(p.direction));
        node.leftWidth = node.rightWidth = static_cast<float>(0.5 * circuit.width);
        node.lapDistance = static_cast<float>(layout.step * i);
        node.previous = (i + count - 1) % count;
        node.next = (i + 1) % count;
        file.nodes.push_back(node);
    }

    const Circuit& lane = layout.lane;
    const int first = count;
    for (int i = 0; i < layout.laneNodes; ++i) {
        const double along = layout.LaneAlong(i);
        const LinePoint p = lane.PitAt(along);
        assetwriter::WpNode node;
        node.position = ToWp(p.position);
        node.perpendicular = ToWp(RightOf(p.direction));
        node.leftWidth = node.rightWidth = static_cast<float>(0.5 * circuit.pitWidth);
        node.lapDistance = static_cast<float>(std::fmod(layout.laneStart + along, circuit.lapLength));
        node.pathId = 1;
        node.previous = i == 0 ? layout.entry : first + i - 1;
        node.next = i == layout.laneNodes - 1 ? layout.exit : first + i + 1;
        file.nodes.push_back(node);
    }
    file.nodes[static_cast<size_t>(layout.entry)].branch = first;

    // The grid: two columns behind the finish line, pole on the left.
    for (int n = 0; n < circuit.gridPlaces; ++n) {
        const LinePoint p = circuit.At(circuit.lapLength - circuit.gridFirst - circuit.gridGap * n);
        file.grid.push_back(SpotAt(p, (n % 2 == 0 ? -0.25 : 0.25) * circuit.width));
    }
    // The boxes, centred on the lane's level part: the pit spot on the lane's outer half,
    // the garage places beyond the lane's edge.
    const double firstBox = 0.5 * (lane.PitLength() - circuit.pitBoxGap * circuit.pitBoxes);
    for (int n = 0; n < circuit.pitBoxes; ++n) {
        const double along = firstBox + circuit.pitBoxGap * (n + 0.5);
        const LinePoint p = lane.PitAt(along);
        file.pits.push_back(SpotAt(p, 0.25 * circuit.pitWidth));
        std::vector<assetwriter::WpSpot> places;
        for (int g = 0; g < 3; ++g)
            places.push_back(SpotAt(p, 0.5 * circuit.pitWidth + 4.0 + 3.0 * g));
        file.garages.push_back(places);
    }
    return file;
}

std::vector<const Statement*> Surfaces(const Description& description)
{
    const std::vector<const Statement*> surfaces = description.Get("surfaces").All("surface");
    for (const char* role : kSurfaceRoles) {
        int found = 0;
        for (const Statement* s : surfaces)
            found += s->Text(0) == role ? 1 : 0;
        if (found != 1)
            description.Fail(description.Get("surfaces").line,
                             std::string("[surfaces] needs one surface of the kind \"") + role + "\"");
    }
    for (const Statement* s : surfaces) {
        bool known = false;
        for (const char* role : kSurfaceRoles)
            known = known || s->Text(0) == role;
        if (!known)
            description.Fail(s->line, "unknown surface kind \"" + s->Text(0) + "\"");
    }
    return surfaces;
}

int SurfaceIndex(const Description& description, const std::string& role)
{
    const std::vector<const Statement*> surfaces = Surfaces(description);
    for (size_t i = 0; i < surfaces.size(); ++i)
        if (surfaces[i]->Text(0) == role)
            return static_cast<int>(i);
    return -1;
}

void AddTrackFiles(const Description& description, const Circuit& circuit, ContentFiles& files)
{
    const Section& race = description.Get("race");
    const std::string id = race.Get("id").Text(0);
    const std::string folder = TrackFolder(description);
    const int fieldSize = static_cast<int>(description.Get("field").All("entry").size());

    std::string gdb = id + "\n{\n";
    const auto key = [&](const char* name, const Statement& s, size_t limit = kConfigTextMax) {
        if (s.Text(0).size() > limit)
            description.Fail(s.line, "\"" + s.key + "\" is longer than " + std::to_string(limit) + " characters");
        gdb += std::string("  ") + name + " = " + s.Text(0) + "\n";
    };
    key("EventName", race.Get("event"));
    key("TrackName", race.Get("track"));
    key("TrackNameShort", race.Get("short"), kShortNameMax);
    key("VenueName", race.Get("venue"));
    key("RaceLaps", race.Get("laps"));
    gdb += "  Max Vehicles = " + std::to_string(fieldSize) + "\n";
    key("Practice1Duration", race.Get("practice1"));
    gdb += "}\n";
    files[folder + id + ".gdb"] = gdb;

    files[folder + id + ".AIW"] = assetwriter::WaypointFileText(MakeWaypoints(circuit));

    std::string tec = "[TERRAIN_DIFFICULTY_SETTINGS]\nDryGripMultiplier=1.0\nWetGripMultiplier=1.0\n"
                      "ResistanceMultiplier=1.0\n";
    for (const Statement* s : Surfaces(description)) {
        if (s->Text(1).empty() || s->Text(1).size() > kMaterialsMax)
            description.Fail(s->line, "a surface's material prefixes must not be empty and stay below 256 characters");
        tec += "\n[FEEDBACK]\n";
        tec += "MATERIALS=\"" + s->Text(1) + "\"\n";
        tec += "DRY=" + Number(s->Number(2)) + "\n";
        tec += "WET=" + Number(s->Number(3)) + "\n";
        tec += "SOUND=" + s->Text(4) + "\n";
        tec += std::string("LEGAL=") + (s->Integer(5) ? "TRUE" : "FALSE") + "\n";
        tec += "SINK=" + Number(s->Number(6), "%.3f") + "\n";
    }
    files[folder + "specialfx.tec"] = tec;
}

} // namespace contentgen
