// The track's files: the race database (".gdb"), the waypoint file (".AIW") and the
// effects definition with the surfaces ("specialfx.tec").
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Content.h"
#include "assetwriter/ImageWriter.h"
#include "assetwriter/WaypointWriter.h"

namespace contentgen {

namespace {

// The configuration tree keeps at most 255 characters of a name or a value, and the race
// list at most 79 of the short track name.
constexpr size_t kConfigTextMax = 255;
constexpr size_t kShortNameMax = 79;
// A "MATERIALS" text stays below 256 characters.
constexpr size_t kMaterialsMax = 255;

// Narrows the circuit's doubles to the waypoint file's floats. It serves positions and direction
// vectors alike, so it must not add any offset.
assetwriter::WpPoint ToWp(const Point& p)
{
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// Moves a point of the line sideways along the vector RightOf gives: positive values go to that
// side, negative ones to the other. Only x and z change, so the spot keeps the height of the line,
// and its yaw is that of the line's direction. The grid places, pit spots and garage places all
// come from here.
assetwriter::WpSpot SpotAt(const LinePoint& line, double sideways)
{
    const Point right = RightOf(line.direction);
    Point at = line.position;
    at.x += right.x * sideways;
    at.z += right.z * sideways;
    return {ToWp(at), {0.0f, static_cast<float>(YawOf(line.direction)), 0.0f}};
}

// The format has to take exactly one double. snprintf cuts the result to 31 characters and the
// terminating zero, so a longer number would lose its end instead of overrunning the buffer.
std::string Number(double value, const char* format = "%.2f")
{
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

} // namespace

// The path ends in a slash, so callers append a file name or a subfolder directly.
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
    // Equals the number of places the box loop below pushes for each box, so the two have to
    // change together.
    file.garageSpots = 3;

    // The layout decides how many nodes each path gets and where they lie. Its entry and exit are
    // indexes of loop nodes, usable as links only because the loop's nodes are pushed first and
    // node i of the loop lands at index i.
    const PathLayout layout = LayOutPaths(circuit);
    const int count = layout.trackNodes;
    for (int i = 0; i < count; ++i) {
        const LinePoint p = circuit.At(layout.step * i);
        assetwriter::WpNode node;
        node.position = ToWp(p.position);
        node.perpendicular = ToWp(RightOf(p.direction));
        node.leftWidth = node.rightWidth = static_cast<float>(0.5 * circuit.width);
        node.lapDistance = static_cast<float>(layout.step * i);
        // Adding count before the modulo keeps the first node's link from going negative. With 100
        // nodes, node 0 has 99 before it and node 99 has 0 after it, which closes the loop.
        node.previous = (i + count - 1) % count;
        node.next = (i + 1) % count;
        file.nodes.push_back(node);
    }

    const Circuit& lane = layout.lane;
    // The lane's nodes follow the loop's directly, so lane node i has index first + i. Pushing any
    // other node in between would break the links below.
    const int first = count;
    for (int i = 0; i < layout.laneNodes; ++i) {
        const double along = layout.LaneAlong(i);
        const LinePoint p = lane.PitAt(along);
        assetwriter::WpNode node;
        node.position = ToWp(p.position);
        node.perpendicular = ToWp(RightOf(p.direction));
        node.leftWidth = node.rightWidth = static_cast<float>(0.5 * circuit.pitWidth);
        // Lap distance is counted along the whole lap, so it wraps where the lane passes the
        // finish line: a lane starting at 2900 of a 3000 lap has distance 150 at 250 along.
        node.lapDistance = static_cast<float>(std::fmod(layout.laneStart + along, circuit.lapLength));
        node.pathId = 1;
        // The lane's ends link to loop nodes instead of lane nodes: the first looks back to the
        // entry, the last leads on to the exit. The loop's own previous and next links stay as
        // they are.
        node.previous = i == 0 ? layout.entry : first + i - 1;
        node.next = i == layout.laneNodes - 1 ? layout.exit : first + i + 1;
        file.nodes.push_back(node);
    }
    // The entry node keeps its next link along the loop and gets the lane's first node as a second
    // way on. This is the one link from the loop into the lane.
    file.nodes[static_cast<size_t>(layout.entry)].branch = first;

    // The grid: two columns behind the finish line, pole on the left.
    for (int n = 0; n < circuit.gridPlaces; ++n) {
        // Places count backwards from the end of the lap. With a lap of 3000, a first distance of
        // 10 and a gap of 8, pole stands at 2990, the second place at 2982 and the third at 2974.
        const LinePoint p = circuit.At(circuit.lapLength - circuit.gridFirst - circuit.gridGap * n);
        file.grid.push_back(SpotAt(p, (n % 2 == 0 ? -0.25 : 0.25) * circuit.width));
    }
    // The boxes, centred on the lane's level part: the pit spot on the lane's outer half,
    // the garage places beyond the lane's edge.
    const double firstBox = 0.5 * (lane.PitLength() - circuit.pitBoxGap * circuit.pitBoxes);
    for (int n = 0; n < circuit.pitBoxes; ++n) {
        // Boxes stand half a gap in from the ends of their row, which keeps the row centred. A
        // lane of 200 with six boxes at a gap of 10 starts the row at 70 and puts the centres at
        // 75, 85 and so on to 125.
        const double along = firstBox + circuit.pitBoxGap * (n + 0.5);
        const LinePoint p = lane.PitAt(along);
        file.pits.push_back(SpotAt(p, 0.25 * circuit.pitWidth));
        // The three places lie 4, 7 and 10 beyond the lane's edge. With a pit width of 8 that
        // makes 8, 11 and 14 from the lane's centre line, all at the same distance along the lane
        // as the pit spot.
        std::vector<assetwriter::WpSpot> places;
        for (int g = 0; g < 3; ++g)
            places.push_back(SpotAt(p, 0.5 * circuit.pitWidth + 4.0 + 3.0 * g));
        // Pushed once for each pit spot, so garages and pits share the box number as their index.
        file.garages.push_back(places);
    }
    return file;
}

// Checks the surface list and returns it in the order the description gives. That order matters:
// SurfaceIndex counts in it and AddTrackFiles writes the feedback blocks in it.
std::vector<const Statement*> Surfaces(const Description& description)
{
    const std::vector<const Statement*> surfaces = description.Get("surfaces").All("surface");
    for (const char* role : kSurfaceRoles) {
        // Counting instead of searching catches both a missing kind, with 0, and one given twice,
        // with 2.
        int found = 0;
        for (const Statement* s : surfaces)
            found += s->Text(0) == role ? 1 : 0;
        if (found != 1)
            description.Fail(description.Get("surfaces").line,
                             std::string("[surfaces] needs one surface of the kind \"") + role + "\"");
    }
    // The loop above looks only for the known kinds and would pass over a surface of any other
    // kind, so each surface is checked against the list as well.
    for (const Statement* s : surfaces) {
        bool known = false;
        for (const char* role : kSurfaceRoles)
            known = known || s->Text(0) == role;
        if (!known)
            description.Fail(s->line, "unknown surface kind \"" + s->Text(0) + "\"");
    }
    return surfaces;
}

// Gives the position of a kind among the feedback blocks of the effects file, counted from 0, or
// -1 if no surface has it. Each call runs the checks of Surfaces again.
int SurfaceIndex(const Description& description, const std::string& role)
{
    const std::vector<const Statement*> surfaces = Surfaces(description);
    for (size_t i = 0; i < surfaces.size(); ++i)
        if (surfaces[i]->Text(0) == role)
            return static_cast<int>(i);
    return -1;
}

// ---- The effects ----
// Marks lie flat on the ground with their corners where the emitter puts them; smoke,
// dust and spray face the camera; all blend by their alpha.
#define MARK "PARTICLE=PLANE,DEFORMABLE VERTEX=NOSHADE,ALPHACHANNEL SRCBLEND=SRCALPHA DESTBLEND=INVSRCALPHA "
// These macros are string literals that the compiler joins to the text before them. An entry must
// therefore end in a space before the macro, or its last value would run into PARTICLE.
#define PUFF "PARTICLE=PLANE,STAMPS VERTEX=NOSHADE,ALPHACHANNEL SRCBLEND=SRCALPHA DESTBLEND=INVSRCALPHA "
// Differs from the other two in its destination blend: ONE keeps the whole background and adds the
// particle to it, so overlapping particles grow brighter instead of covering each other.
#define GLOW "PARTICLE=PLANE,DEFORMABLE VERTEX=NOSHADE,ALPHACHANNEL SRCBLEND=SRCALPHA DESTBLEND=ONE "

// What the wheels of each surface kind throw up.
const char* const kRoadReactions[] = {
    "REACTION=SKID MAX=2000 TEX=skidmark.tga " MARK,
    "REACTION=SOFTSKID MAX=1000 TEX=softskid.tga " MARK,
    "REACTION=WETSKID MAX=1000 DURATION=20 TEX=wetskid.tga " MARK,
    "REACTION=TIRESMOKE MAX=400 TEX=smoke.tga SCALE=(0.6,0.6,0.6) GROWTH=(1,1,1) " PUFF,
    "REACTION=SPRAY MAX=400 TEX=spray.tga ASDENVELOPE=(0.1,0.3,0.6) SCALE=(0.8,0.6,0.8) GROWTH=(1.5,1,1.5) "
    "GROWTHVEL=(0.05,0.03,0.05) OFFSETVEL=-0.3 " PUFF,
};
const char* const kLooseGroundReactions[] = {
    "REACTION=DUST MAX=300 TEX=dust.tga ASDENVELOPE=(0.3,0.5,1.5) SCALE=(0.8,0.8,0.8) GROWTH=(0.8,0.8,0.8) " PUFF,
};
// Reactions tied to no surface kind, written once under [LOOSE]. As with the tables above, each
// texture named here has to be among the pictures AddEffectTextures writes.
const char* const kLooseReactions[] = {
    "REACTION=GROOVE MAX=NUMWAYPOINTS TEX=groove.tga " MARK,
    "REACTION=SPARK MAX=300 DURATION=0.6 TEX=spark.tga SCALE=(0.05,0.05,0.05) " GLOW,
    "REACTION=RAIN MAX=1000 TEX=rain.tga SCALE=(0.02,0.02,0.02) " GLOW,
    "REACTION=WHITESMOKE MAX=200 TEX=smoke.tga ASDENVELOPE=(0.3,1,2) SCALE=(0.6,0.6,0.6) GROWTH=(0.6,0.6,0.6) " PUFF,
    "REACTION=BLACKSMOKE MAX=200 TEX=blacksmoke.tga ASDENVELOPE=(0.3,1,2) SCALE=(0.6,0.6,0.6) "
    "GROWTH=(0.6,0.6,0.6) " PUFF,
    "REACTION=FLAMES MAX=100 TEX=flame.tga ASDENVELOPE=(0.05,0.1,0.2) SCALE=(0.4,0.5,0.4) " PUFF,
    "REACTION=EXHAUST MAX=200 TEX=smoke.tga ASDENVELOPE=(0.1,0.3,0.8) SCALE=(0.15,0.15,0.15) "
    "GROWTH=(0.4,0.4,0.4) " PUFF,
    "REACTION=WALLSKID MAX=300 TEX=skidmark.tga " MARK,
    "REACTION=SHARDSMOKE MAX=100 TEX=dust.tga ASDENVELOPE=(0.1,0.5,1) SCALE=(0.6,0.6,0.6) GROWTH=(0.5,0.5,0.5) " PUFF,
    "REACTION=SHARDS1 MAX=200 DURATION=4 TEX=shard.tga SCALE=(0.08,0.08,0.08) " PUFF,
    "REACTION=SHARDS2 MAX=200 DURATION=4 TEX=shard.tga SCALE=(0.05,0.05,0.05) " PUFF,
};
#undef MARK
#undef PUFF
#undef GLOW

// Relative to the track folder. The search path in the effects file and the paths of the textures
// are both built from it, so they cannot drift apart.
const char* const kEffectsFolder = "Effects/";

const char* const kArcadeKeys[] = {
    "BackfireMultiplier", "DetachDamageMultiplier", "VertexDamageMultiplier", "WheelDamageMultiplier",
    "PhysicsDamageMultiplier", "DebrisMultiplier", "EngineWhiteSmokeStart", "EngineBlackSmokeStart",
    "EngineFlamesStart", "SkidSmokeMultiplier", "SkidmarksMultiplier", "SparksMultiplier"};

// Picks the reaction lines for one feedback block. A kind outside the four named here gets an
// empty list, and its block then holds only the surface's values.
std::vector<const char*> SurfaceReactions(const std::string& kind)
{
    if (kind == "road" || kind == "pit")
        return {std::begin(kRoadReactions), std::end(kRoadReactions)};
    if (kind == "verge" || kind == "grass")
        return {std::begin(kLooseGroundReactions), std::end(kLooseGroundReactions)};
    return {};
}

// A round soft blot of a colour: full in the middle, fading to nothing at the rim.
assetwriter::RgbaImage Blot(int size, uint8_t r, uint8_t g, uint8_t b, float peak)
{
    assetwriter::RgbaImage image(size, size);
    // The centre lies between texels when the size is even: at 32 it is 15.5, so columns 0 and 31
    // fall at -1 and 1 and the blot is symmetric. A size of 1 would make this 0 and divide by it
    // below.
    const float half = 0.5f * static_cast<float>(size - 1);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = (static_cast<float>(x) - half) / half;
            const float dy = (static_cast<float>(y) - half) / half;
            // The corners lie about 1.41 from the centre, so without the clamp their fade would be
            // negative and could not be turned into a byte. At size 32 the four middle texels
            // reach a fade of about 0.95, not quite 1.
            const float fade = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            image.Put(x, y, assetwriter::Rgba{r, g, b, static_cast<uint8_t>(std::lround(255.0f * peak * fade))});
        }
    return image;
}

// A flat mark: one colour, opaque but for soft side edges.
assetwriter::RgbaImage Mark(int size, uint8_t r, uint8_t g, uint8_t b, float peak)
{
    assetwriter::RgbaImage image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Distance in texels from the nearer side. Columns 0, 1 and 2 get a third, two thirds
            // and all of the peak, which at a peak of 1 is an alpha of 85, 170 and 255. Rows play
            // no part, so the top and bottom edges are not softened.
            const int edge = std::min(x, size - 1 - x);
            const float fade = std::min(1.0f, static_cast<float>(edge + 1) / 3.0f);
            image.Put(x, y, assetwriter::Rgba{r, g, b, static_cast<uint8_t>(std::lround(255.0f * peak * fade))});
        }
    return image;
}

// The windscreen's rain beads: four drops side by side, one a frame, each a clear round
// bead with a bright rim low on it and a glint high on it, as light through water shows.
assetwriter::RgbaImage RainDrops(int size)
{
    assetwriter::RgbaImage image(4 * size, size);
    const float half = 0.5f * static_cast<float>(size - 1);
    for (int frame = 0; frame < 4; ++frame) {
        // Each frame a bead of another size and squash.
        const float radius = 0.55f + 0.12f * static_cast<float>(frame);
        // The radii run 0.55, 0.67, 0.79 and 0.91 of the half size. Frames 1 and 3 get a squash of
        // 1.15, which stretches them vertically because dy is divided by it.
        const float squash = 1.0f + 0.15f * static_cast<float>(frame % 2);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Measured in units of the bead's own radius, so its edge lies at d = 1 in each
                // frame and the shading below needs no regard for size.
                const float dx = (static_cast<float>(x) - half) / (half * radius);
                const float dy = (static_cast<float>(y) - half) / (half * radius * squash);
                const float d = std::sqrt(dx * dx + dy * dy);
                assetwriter::Rgba texel{0, 0, 0, 0};
                if (d < 1.0f) {
                    // The first factor grows from 0 at d = 0.6 to 1 at the edge, the second
                    // favours the lower half. At d = 0.8 straight below the centre the rim is 0.5;
                    // straight above it, with dy = -0.8, it is 0.
                    const float rim = std::clamp((d - 0.6f) / 0.4f, 0.0f, 1.0f) * std::clamp(0.5f + dy, 0.0f, 1.0f);
                    // The glint is centred at -0.35, -0.4, up and to the left, and fades out over
                    // a quarter of the bead's radius.
                    const float gx = dx + 0.35f, gy = dy + 0.4f;
                    const float glint = std::clamp(1.0f - std::sqrt(gx * gx + gy * gy) / 0.25f, 0.0f, 1.0f);
                    const float light = std::clamp(0.55f + 0.35f * rim + glint, 0.0f, 1.0f);
                    // The last factor takes the outer 15 percent of the bead down to nothing, so
                    // its edge is not jagged: at d = 0.925 half the alpha is left. In the middle,
                    // clear of rim and glint, the alpha is 0.35, or 89 of 255.
                    const float alpha = std::clamp(0.35f + 0.45f * rim + glint, 0.0f, 1.0f) *
                                        std::clamp((1.0f - d) / 0.15f, 0.0f, 1.0f);
                    texel = assetwriter::Rgba{static_cast<uint8_t>(std::lround(215.0f * light)),
                                              static_cast<uint8_t>(std::lround(228.0f * light)),
                                              static_cast<uint8_t>(std::lround(240.0f * light)),
                                              static_cast<uint8_t>(std::lround(255.0f * alpha))};
                }
                image.Put(frame * size + x, y, texel);
            }
    }
    return image;
}

// Pictures of one size side by side, one a frame, as the windscreen's systems draw them.
assetwriter::RgbaImage Atlas(const std::vector<assetwriter::RgbaImage>& frames)
{
    // The first picture sets the size for all, so the list must not be empty and the pictures have
    // to be square and of equal size.
    const int size = frames.front().height;
    assetwriter::RgbaImage image(size * static_cast<int>(frames.size()), size);
    for (size_t f = 0; f < frames.size(); ++f)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const uint8_t* p = frames[f].At(x, y);
                image.Put(static_cast<int>(f) * size + x, y, assetwriter::Rgba{p[0], p[1], p[2], p[3]});
            }
    return image;
}

// A crack in the glass: thin bright lines running out from the point the stone hit.
assetwriter::RgbaImage Crack(int size, int rays, float turn)
{
    assetwriter::RgbaImage image(size, size);
    const float half = 0.5f * static_cast<float>(size - 1);
    for (int ray = 0; ray < rays; ++ray) {
        const float angle = turn + 6.2831853f * static_cast<float>(ray) / static_cast<float>(rays);
        // Uneven lengths without a random source, so each run gives the same picture. The
        // remainder runs 0, 2, 4, 1, 3 and repeats, giving rays of 0.6, 0.8, 1, 0.7 and 0.9 of the
        // half size.
        const float reach = half * (0.6f + 0.4f * static_cast<float>((ray * 7) % 5) / 4.0f);
        // Steps of half a texel leave no gaps in the line at any angle. The alpha falls along the
        // ray from 230 at the centre to about half of that at the tip.
        for (float t = 0.0f; t < reach; t += 0.5f) {
            const int x = static_cast<int>(std::lround(half + t * std::cos(angle)));
            const int y = static_cast<int>(std::lround(half + t * std::sin(angle)));
            if (x >= 0 && y >= 0 && x < size && y < size)
                image.Put(x, y, assetwriter::Rgba{235, 240, 245, static_cast<uint8_t>(std::lround(230.0f * (1.0f - 0.5f * t / reach)))});
        }
    }
    return image;
}

// The folder must end in a slash. The file names are the TEX names of the reaction tables, so
// renaming one means changing both places.
void AddEffectTextures(const std::string& folder, ContentFiles& files)
{
    files[folder + "skidmark.tga"] = assetwriter::TgaBytes(Mark(16, 18, 18, 18, 0.9f));
    files[folder + "softskid.tga"] = assetwriter::TgaBytes(Mark(16, 40, 38, 34, 0.6f));
    files[folder + "wetskid.tga"] = assetwriter::TgaBytes(Mark(16, 30, 32, 36, 0.5f));
    files[folder + "groove.tga"] = assetwriter::TgaBytes(Mark(16, 24, 24, 24, 0.35f));
    files[folder + "smoke.tga"] = assetwriter::TgaBytes(Blot(32, 235, 235, 235, 0.8f));
    files[folder + "blacksmoke.tga"] = assetwriter::TgaBytes(Blot(32, 25, 25, 25, 0.9f));
    files[folder + "dust.tga"] = assetwriter::TgaBytes(Blot(32, 160, 130, 90, 0.7f));
    files[folder + "spray.tga"] = assetwriter::TgaBytes(Blot(32, 220, 225, 230, 0.5f));
    files[folder + "spark.tga"] = assetwriter::TgaBytes(Blot(8, 255, 200, 90, 1.0f));
    files[folder + "rain.tga"] = assetwriter::TgaBytes(Mark(8, 200, 210, 225, 0.4f));
    files[folder + "flame.tga"] = assetwriter::TgaBytes(Blot(32, 255, 140, 30, 1.0f));
    files[folder + "shard.tga"] = assetwriter::TgaBytes(Mark(8, 200, 200, 200, 1.0f));
}

// Adds the race database, the waypoints and the effects file with its pictures to the file map,
// then the windscreen pictures and the sky's files. Database and waypoint file share the race's id
// as their name.
void AddTrackFiles(const Description& description, const Circuit& circuit, ContentFiles& files)
{
    const Section& race = description.Get("race");
    const std::string id = race.Get("id").Text(0);
    const std::string folder = TrackFolder(description);
    const int fieldSize = static_cast<int>(description.Get("field").All("entry").size());

    std::string gdb = id + "\n{\n";
    // Writes one line under the name the race database uses, while a failure reports the key as
    // the description spells it. A text of exactly the limit still passes.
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
    // A surface's values are read by position: kind, material prefixes, dry grip, wet grip, sound,
    // legal flag and sink.
    for (const Statement* s : Surfaces(description)) {
        if (s->Text(1).empty() || s->Text(1).size() > kMaterialsMax)
            description.Fail(s->line, "a surface's material prefixes must not be empty and stay below 256 characters");
        tec += "\n[FEEDBACK]\n";
        tec += "MATERIALS=\"" + s->Text(1) + "\"\n";
        tec += "DRY=" + Number(s->Number(2)) + "\n";
        tec += "WET=" + Number(s->Number(3)) + "\n";
        tec += "SOUND=" + s->Text(4) + "\n";
        tec += std::string("LEGAL=") + (s->Integer(5) ? "TRUE" : "FALSE") + "\n";
        // Three decimals, since a small depth such as 0.004 would be written as 0.00 with the
        // usual two.
        tec += "SINK=" + Number(s->Number(6), "%.3f") + "\n";
        for (const char* reaction : SurfaceReactions(s->Text(0)))
            tec += std::string(reaction) + "\n";
    }
    // The particle textures lie in a folder of their own beside the scene's archive.
    tec += "\n[LOOSE]\nSEARCHPATH=" + folder + kEffectsFolder + "\n";
    for (const char* reaction : kLooseReactions)
        tec += std::string(reaction) + "\n";
    tec += "\n[ARCADE_EFFECTS_MULTIPLIERS]\n";
    for (const char* key : kArcadeKeys)
        tec += std::string(key) + "=1.0\n";
    tec += ScreenSectionsText();
    tec += LensFlareSectionText();
    files[folder + "specialfx.tec"] = tec;
    AddEffectTextures(folder + kEffectsFolder, files);
    // The windscreen's pictures are looked for while the cars load, in the cars' common
    // folder; the track's effects folder is not searched then. The beads are asked for by
    // name without an extension.
    const std::string cars = "GameData/Teams/";
    files[cars + "SE_RAINDROP_00.dds"] = assetwriter::DdsBytes(RainDrops(32), assetwriter::DdsFormat::A8R8G8B8);
    // Dirt: three spots and, last, a bug; cracks: four stars of lines.
    files[cars + "screendirt.tga"] =
        assetwriter::TgaBytes(Atlas({Blot(32, 120, 100, 70, 0.8f), Blot(32, 100, 85, 60, 0.6f),
                                     Blot(32, 140, 120, 90, 0.9f), Blot(32, 40, 45, 20, 1.0f)}));
    files[cars + "screenspray.tga"] = assetwriter::TgaBytes(Blot(32, 205, 210, 215, 0.35f));
    // Different ray counts and starting angles keep the four frames from looking alike.
    files[cars + "screencrack.tga"] = assetwriter::TgaBytes(
        Atlas({Crack(32, 7, 0.1f), Crack(32, 5, 0.7f), Crack(32, 9, 1.3f), Crack(32, 6, 2.0f)}));
    AddSkyFiles(files);
}

} // namespace contentgen
