// The track's waypoint database: the waypoint-file reader, the per-session derived data
// and the position queries every car asks many times a second.
#include "App/Source/Race/aidatabase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Frame/game.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Framework/BlowFishFile.h"
#include "Framework/LineParser.h"
#include "Framework/Random.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// ReadSpotLine applies this limit on top of the table's own size, so a GridIndex at or above it is
// dropped even where startinggrid made the table larger.
constexpr int kGridFileSpots = 104;  // GridIndex values the file may fill
// Limits PitPos and PitOri only. GarPos and GarOri lines are accepted for any team below
// pitSpotCount.
constexpr int kPitFileSpots = 52;    // TeamIndex values the file may fill with pit spots
// Starting value for the minimum searches. It lies far beyond any real squared distance on a
// track, so the first candidate with a finite distance replaces it.
constexpr float kNearestStart = 1e37f;
// Summed segment length after which WalkAhead stops, even if the next waypoint would still be
// nearer.
constexpr float kWalkAheadReach = 200.0f;
// Slack added to the best outside distance in TrackNearestWaypoint when it decides whether a
// waypoint is near enough to be worth measuring.
constexpr float kOutsideSearchMargin = 30.0f;
// Factor on the squared height difference in the full search of TrackNearestWaypoint. A height
// difference of 3 adds 36, as much as 6 sideways, which keeps a road passing above or below from
// winning easily.
constexpr float kHeightWeight = 4.0f;
// The wetness blend must move by more than this from the value last applied before Update starts a
// new pass.
constexpr float kUpdateThreshold = 0.05f;
// Waypoints handled by one Update call. With 500 waypoints a phase takes 25 calls and the three
// phases 75.
constexpr int kUpdateSlice = 20;
// Upper bound on the lines DrawWaypointPath draws, so a chain that never returns to the first
// waypoint still ends.
constexpr int kDrawSteps = 12001;
// The session's share of a path segment's shade never falls below this, however wet.
constexpr float kLeastSessionShade = 0.3f;
// Used when the season race data has no "RollingStartDistFromSFLine".
constexpr float kRollingStartDistance = 200.0f;
// Least distance between two consecutive rolling-start places; a random amount is added to each
// gap.
constexpr float kRollingStartGap = 5.5f;

// All state of the database. The member initialisers double as the values for keys the file leaves
// out, since Init assigns a fresh Database before it loads. Load on its own does not restore the
// ratios, lengths and widths.
struct Database {
    float garageDepth = -1.0f;
    float grooveWidth = 6.0f;
    float wetGrooveWidth = 4.3125f;
    // The path numbers follow each other: pit lanes, grid places, pit spots, garages. The four
    // firsts are derived from the table sizes by UpdatePathIds, so they have to be recomputed
    // whenever a size changes.
    int firstPitLanePath = 1;
    int firstGridPath = 2;
    int firstPitSpotPath = 2 + AIDatabase::kMinStartingGrid;
    int firstGaragePath = 2 + AIDatabase::kMinStartingGrid + AIDatabase::kMinPitSpots;
    char fileName[AIDatabase::kFileNameSize] = {};
    float strengthAdjustment = 1.0f;
    // Computer strength scale: worstAdjust belongs to strength 70, midAdjust to 100 and bestAdjust
    // to 120. ComputeStrengthAdjustment interpolates between them.
    float worstAdjust = 0.5f;
    float midAdjust = 1.0f;
    float bestAdjust = 1.3f;
    // Without a value a computer car would lose all its grip through the performance
    // factor, so a file that gives none reads as 1.
    float qualRatio = 1.0f;
    float raceRatio = 1.0f;
    bool leftHandedPits = false;
    // Waypoints link to each other by raw pointers into this vector. Once FinishLoad has resolved
    // the links, adding or removing an element would leave them dangling.
    std::vector<Waypoint> waypoints;
    bool hasPitLaneBranch = false;
    float trackLength = 3.0f;
    float sector1Length = 1.0f;
    float sector2Length = 2.0f;
    // Negative means that no reference time is known; Post and AllocateWaypoints put it back to
    // -1.
    float referenceLapTime = -1.0f;
    float fuelUse = 0.0f;
    std::vector<AISpot> rollingStartSpots;
    std::vector<AISpot> gridSpots;
    std::vector<AISpot> pitSpots;
    // One flat table, ordered by place and then by box: the entry of a box is box + place *
    // pitSpotCount. With 30 pit spots, place 2 of box 4 is entry 64.
    std::vector<AISpot> garageSpots;
    Vec3 timeAttackPosition;
    Vec3 timeAttackOrientation;
    int pitLanes = 1;
    int startingGrid = AIDatabase::kMinStartingGrid;
    int pitSpotCount = AIDatabase::kMinPitSpots;
    int garageSpotCount = AIDatabase::kMinGarageSpots;
    // Progress of the pass that Update spreads over many calls: the phase (0 to 2), the wetness
    // fixed for the whole pass, and the next waypoint. An updateIndex of -1 means that no pass is
    // running.
    int updatePhase = 0;
    float updateWetness = 1.0f;
    int updateIndex = -1;
};

Database gDb;

int Count() { return static_cast<int>(gDb.waypoints.size()); }

// Valid only for null or a pointer into gDb.waypoints, because the index comes from pointer
// subtraction.
int AidatabaseIndexOf(const Waypoint* w) { return w ? static_cast<int>(w - gDb.waypoints.data()) : -1; }

// An unfilled spot is recognised by its all-zero position and orientation, so a real spot at the
// origin with zero angles counts as empty.
bool IsEmpty(const AISpot& s) { return s.position.IsZero() && s.orientation.IsZero(); }

// Height is left out, so the neighbour walk in TrackNearestWaypoint is not disturbed by a car that
// is airborne or on a slope.
float AidatabaseGroundDistanceSquared(const Vec3& a, const Vec3& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

float DistanceSquared(const Vec3& a, const Vec3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Whether the point lies ahead of the waypoint's line point along its direction, on the
// ground.
bool IsAhead(const Waypoint& w, const Vec3& p)
{
    // Sign of the dot product with the direction. A point level with the line point gives 0 and
    // does not count as ahead.
    return (p.x - w.linePoint.x) * w.unitDirection.x + (p.z - w.linePoint.z) * w.unitDirection.z > 0.0f;
}

// The point's offset from the waypoint's position along its perpendicular, on the ground.
float LateralOffset(const Waypoint& w, const Vec3& p)
{
    // Negative is the left side and positive the right, which is how LinkPitPaths picks leftRoom
    // or rightRoom.
    return (p.x - w.position.x) * w.perpendicular.x + (p.z - w.position.z) * w.perpendicular.z;
}

void UpdatePathIds()
{
    // With 1 pit lane, 30 grid places and 20 pit spots the grid paths start at 2, the pit-spot
    // paths at 32 and the garage paths at 52.
    gDb.firstPitLanePath = 1;
    gDb.firstGridPath = gDb.pitLanes + 1;
    gDb.firstPitSpotPath = gDb.firstGridPath + gDb.startingGrid;
    gDb.firstGaragePath = gDb.firstPitSpotPath + gDb.pitSpotCount;
}

// Assigns fresh empty spots, so anything already read into the tables is lost. The path numbers
// are renewed here as well, because both depend on the same sizes.
void AllocateSpots()
{
    gDb.rollingStartSpots.assign(static_cast<size_t>(gDb.startingGrid), AISpot{});
    gDb.gridSpots.assign(static_cast<size_t>(gDb.startingGrid), AISpot{});
    gDb.pitSpots.assign(static_cast<size_t>(gDb.pitSpotCount), AISpot{});
    gDb.garageSpots.assign(static_cast<size_t>(gDb.pitSpotCount) * static_cast<size_t>(gDb.garageSpotCount),
                           AISpot{});
    UpdatePathIds();
}

void FreeWaypoints()
{
    // Drivers, cars and the detailed model keep pointers into the waypoints between frames;
    // a restart of the next session would otherwise read the freed ones.
    gDynMan.ForgetWaypoints();
    gDb.waypoints.clear();
    gDb.waypoints.shrink_to_fit();
    // FinishLoad only ever sets this flag, so it has to be cleared together with the waypoints it
    // was found in.
    gDb.hasPitLaneBranch = false;
}

// ---- The file reader ----

// A table size from [Features]: raised to its minimum; a value above the ceiling is
// refused and the current size kept.
void ReadTableSize(LineParser& parser, const char* key, int minimum, int maximum, int& size)
{
    int value = 0;
    if (!parser.ReadInts(key, &value))
        return;
    if (value > maximum) {
        TRACE(1, "Waypoint file: %s=%d refused (at most %d)", key, value, maximum);
        return;
    }
    // Small and negative values end up at the minimum. With a minimum of 30, a file value of 12
    // gives 30 and 40 stays 40.
    size = std::max(value, minimum);
}

void ReadFeatureLine(LineParser& parser)
{
    int pitLanes = 0;
    if (parser.ReadInts("pitlanes", &pitLanes)) {
        if (pitLanes > AIDatabase::kMaxPitLanes)
            TRACE(1, "Waypoint file: pitlanes=%d refused (at most %d)", pitLanes, AIDatabase::kMaxPitLanes);
        else
            gDb.pitLanes = pitLanes;
    }
    ReadTableSize(parser, "startinggrid", AIDatabase::kMinStartingGrid, AIDatabase::kMaxStartingGrid,
                  gDb.startingGrid);
    ReadTableSize(parser, "pitspots", AIDatabase::kMinPitSpots, AIDatabase::kMaxPitSpots, gDb.pitSpotCount);
    ReadTableSize(parser, "garagespots", AIDatabase::kMinGarageSpots, AIDatabase::kMaxGarageSpots,
                  gDb.garageSpotCount);
}

// Leaves out untouched when the line does not hold the key, so a caller can pass the stored value
// directly and keep it.
bool ReadVector(LineParser& parser, const char* key, Vec3& out)
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (!parser.ReadFloats(key, &x, &y, &z))
        return false;
    out = Vec3(x, y, z);
    return true;
}

// The grid and rolling-start sections share their keys.
void ReadSpotLine(LineParser& parser, std::vector<AISpot>& spots, int& selected)
{
    // The selected place lives in ReadSection and carries over from line to line: a GridIndex line
    // chooses it, and the Pos and Ori lines after it fill that place. Until a GridIndex arrives,
    // place 0 is filled.
    parser.ReadInts("GridIndex", &selected);
    const bool inTable = selected >= 0 && selected < kGridFileSpots && selected < static_cast<int>(spots.size());
    Vec3 v;
    // The vector is read before the index is tested, so values for a place outside the table are
    // parsed and then dropped.
    if (ReadVector(parser, "Pos", v) && inTable)
        spots[static_cast<size_t>(selected)].position = v;
    if (ReadVector(parser, "Ori", v) && inTable)
        spots[static_cast<size_t>(selected)].orientation = v;
}

void ReadTimeAttackLine(LineParser& parser)
{
    ReadVector(parser, "Pos", gDb.timeAttackPosition);
    ReadVector(parser, "Ori", gDb.timeAttackOrientation);
}

void ReadPitLine(LineParser& parser, int& team)
{
    // As with GridIndex, the team stays selected for the lines that follow until another TeamIndex
    // replaces it.
    parser.ReadInts("TeamIndex", &team);
    const bool pitInTable = team >= 0 && team < kPitFileSpots && team < gDb.pitSpotCount;
    Vec3 v;
    if (ReadVector(parser, "PitPos", v) && pitInTable)
        gDb.pitSpots[static_cast<size_t>(team)].position = v;
    if (ReadVector(parser, "PitOri", v) && pitInTable)
        gDb.pitSpots[static_cast<size_t>(team)].orientation = v;

    // The two garage keys carry four numbers, the place within the garage first and then the
    // vector. The first pass handles GarPos, the second GarOri.
    for (int orientation = 0; orientation < 2; ++orientation) {
        float g = 0.0f, x = 0.0f, y = 0.0f, z = 0.0f;
        if (!parser.ReadFloats(orientation ? "GarOri" : "GarPos", &g, &x, &y, &z))
            continue;
        // The place is a number in the file; anything outside the table is ignored, a
        // NaN included (it fails both comparisons).
        if (!(g >= 0.0f && g < static_cast<float>(gDb.garageSpotCount)) || team < 0 || team >= gDb.pitSpotCount)
            continue;
        // The fraction of the place is cut off, so 1.7 means place 1. The range test before this
        // is what makes the conversion from float to size_t well defined.
        const size_t entry =
            static_cast<size_t>(team) + static_cast<size_t>(g) * static_cast<size_t>(gDb.pitSpotCount);
        (orientation ? gDb.garageSpots[entry].orientation : gDb.garageSpots[entry].position) = Vec3(x, y, z);
    }
}

enum class Section { kFeatures, kGrid, kTeleport, kTimeAttack, kPits, kNone };

// Finds the header anywhere in the line and depends on the parser's upper-casing: the names here
// must be written in capitals to match.
Section SectionOf(const char* line)
{
    // The parser upper-cases everything outside quotes.
    if (std::strstr(line, "[FEATURES]"))
        return Section::kFeatures;
    if (std::strstr(line, "[GRID]"))
        return Section::kGrid;
    if (std::strstr(line, "[TELEPORT]"))
        return Section::kTeleport;
    if (std::strstr(line, "[TIMEATTACK]"))
        return Section::kTimeAttack;
    if (std::strstr(line, "[PITS]"))
        return Section::kPits;
    return Section::kNone;
}

// Reads the next line into the parser and classifies it; false at the end of the file,
// which reads as a blank line.
bool NextLine(KovUtility::SmartFile& reader, LineParser& parser, int& kind)
{
    // The line is read straight into the parser's own buffer, so the parser's current line is
    // replaced on each call and a pointer from GetLine then shows the new text.
    char* buffer = parser.GetLineBuffer();
    if (!reader.ReadLine(buffer, LineParser::kLineSize)) {
        buffer[0] = '\0';
        kind = LineParser::kLineBlank;
        return false;
    }
    kind = parser.ClassifyLine();
    return true;
}

// Reads a section's lines up to its first blank line (or the end of the file).
void ReadSection(KovUtility::SmartFile& reader, LineParser& parser, Section section, int& kind)
{
    // The selections start at 0 for each section and do not survive into a later section of the
    // same kind.
    int selectedGrid = 0, selectedRolling = 0, team = 0;
    // The blank line is the only terminator besides the end of the file. A header that follows
    // without a blank line in between is read as a content line of the current section.
    while (NextLine(reader, parser, kind) && kind != LineParser::kLineBlank) {
        if (kind != LineParser::kLineContent)
            continue;
        switch (section) {
        case Section::kFeatures: ReadFeatureLine(parser); break;
        case Section::kGrid: ReadSpotLine(parser, gDb.gridSpots, selectedGrid); break;
        case Section::kTeleport: ReadSpotLine(parser, gDb.rollingStartSpots, selectedRolling); break;
        case Section::kTimeAttack: ReadTimeAttackLine(parser); break;
        case Section::kPits: ReadPitLine(parser, team); break;
        case Section::kNone: break;
        }
    }
    // The sizes are complete only when the section ends. Allocating empties the spot tables, so
    // [Features] has to come before [Grid], [Teleport] and [Pits] in the file for their spots to
    // survive.
    if (section == Section::kFeatures)
        AllocateSpots();
}

// The global keys; true when the line held one.
bool ReadGlobalKey(LineParser& parser, int& declaredCount, bool& counted, int& current)
{
    int value = 0;
    // This key starts the records anew: waypoints read so far are freed and filling begins again
    // at record 0. A negative count is taken as 0.
    if (parser.ReadInts("number_waypoints", &value)) {
        declaredCount = std::max(value, 0);
        counted = true;
        current = 0;
        FreeWaypoints();
        return true;
    }
    if (parser.ReadInts("LeftHandedPits", &value)) {
        gDb.leftHandedPits = value != 0;
        return true;
    }
    float f = 0.0f;
    if (parser.ReadFloats("GarageDepth", &gDb.garageDepth))
        return true;
    if (parser.ReadFloats("WorstAdjust", &f)) {
        // The file may raise the weak end of the strength scale above 0.5 but not lower it.
        // BestAdjust is limited the other way, to 1.3 at most.
        gDb.worstAdjust = std::max(f, 0.5f);
        return true;
    }
    if (parser.ReadFloats("MidAdjust", &gDb.midAdjust))
        return true;
    if (parser.ReadFloats("BestAdjust", &f)) {
        gDb.bestAdjust = std::min(f, 1.3f);
        return true;
    }
    struct FloatKey {
        const char* key;
        float* field;
    };
    const FloatKey keys[] = {
        {"QualRatio", &gDb.qualRatio},          {"RaceRatio", &gDb.raceRatio},
        {"lap_length", &gDb.trackLength},       {"sector_1_length", &gDb.sector1Length},
        {"sector_2_length", &gDb.sector2Length}, {"FuelUse", &gDb.fuelUse},
        {"GrooveWidth", &gDb.grooveWidth},      {"GrooveWidthWet", &gDb.wetGrooveWidth},
    };
    // Stops at the first key the line holds and stores the value in its field as it is, without a
    // range check.
    for (const FloatKey& k : keys)
        if (parser.ReadFloats(k.key, k.field))
            return true;
    return false;
}

// A waypoint key line: stored in the current record while it lies inside the declared
// count; records are made as their first key arrives, so a count the file only claims
// costs nothing. False when an extra record closes, which ends the reading.
bool ReadWaypointKey(LineParser& parser, int declaredCount, bool counted, int& current)
{
    // Keys before "number_waypoints" have no record to go to.
    if (!counted || std::strncmp(parser.GetLine(), "WP_", 3) != 0)
        return true;
    // Here current is the record being filled. It moves on only when ReadKey reports the record
    // closed, so all keys up to then go to the same waypoint.
    if (current < declaredCount) {
        // Growing the vector may move the records already read. That does no harm here, because
        // links are resolved from indices to pointers only in FinishLoad, after the last record.
        if (static_cast<int>(gDb.waypoints.size()) <= current)
            gDb.waypoints.emplace_back();
        if (gDb.waypoints[static_cast<size_t>(current)].ReadKey(parser) == Waypoint::kRecordClosed)
            ++current;
        return true;
    }
    // Past the declared count a throwaway waypoint takes the key, so nothing is stored; its only
    // use is to learn whether this line closes a record.
    Waypoint extra;
    return extra.ReadKey(parser) != Waypoint::kRecordClosed;
}

// After the lines: the pit spots' waypoints, the dummies of a file without records, the
// links and the directions.
void FinishLoad()
{
    for (AISpot& spot : gDb.pitSpots) {
        spot.waypoint = -1;
        if (!IsEmpty(spot))
            spot.waypoint = AidatabaseIndexOf(AIDatabase::FindNearestWaypoint(spot.position, 1));
    }

    if (gDb.waypoints.empty()) {
        // Two waypoints leading to each other, so code that follows next or previous finds a
        // closed ring instead of null. The second line point is moved along z to give the pair a
        // direction.
        gDb.waypoints.resize(2);
        gDb.waypoints[0].previousIndex = gDb.waypoints[0].nextIndex = 1;
        gDb.waypoints[1].previousIndex = gDb.waypoints[1].nextIndex = 0;
        gDb.waypoints[1].linePoint.z = 1.0f;
    }

    const int count = Count();
    // An index outside the records becomes -1 with a null pointer, so later code can test the
    // pointer alone and a file cannot link outside the vector.
    auto resolve = [&](int32_t& index) -> Waypoint* {
        if (index < 0 || index >= count) {
            index = -1;
            return nullptr;
        }
        return &gDb.waypoints[static_cast<size_t>(index)];
    };
    for (Waypoint& w : gDb.waypoints) {
        w.previous = resolve(w.previousIndex);
        w.next = resolve(w.nextIndex);
        w.branch = resolve(w.branchIndex);
        if (w.pathId == AIDatabase::kPitBranchPath)
            gDb.hasPitLaneBranch = true;
    }
    // A loop of its own, so that every link is in place before the first direction is computed.
    for (Waypoint& w : gDb.waypoints)
        w.ComputeDirection();
}

// ---- Restart helpers ----

// Pit-spot paths take the pit lane as their branch; pit lanes find their way back onto
// the track.
void LinkPitPaths()
{
    // Runs over the pit-spot and garage paths, whose numbers start at firstPitSpotPath. Each
    // waypoint branches to the nearest one of path 1, and its dryLine becomes its sideways offset
    // from that lane.
    for (Waypoint& w : gDb.waypoints) {
        if (w.pathId < gDb.firstPitSpotPath || w.pathId == AIDatabase::kPitBranchPath)
            continue;
        Waypoint* lane = AIDatabase::FindNearestWaypoint(w.position, 1);
        if (!lane)
            continue;
        w.branch = lane;
        w.dryLine = LateralOffset(*lane, w.position);
        w.branchIndex = AidatabaseIndexOf(lane);
    }
    // Waypoints of path 1 that already have a branch keep it, whether it came from the file or
    // from an earlier Restart.
    for (Waypoint& w : gDb.waypoints) {
        if (w.pathId != 1 || w.branch)
            continue;
        Waypoint* track = AIDatabase::FindNearestWaypoint(w.position, 0);
        const float l = track ? LateralOffset(*track, w.position) : 0.0f;
        // The link is made only where the lane point lies within the track's room on its own side.
        // An offset of -6 with a leftRoom of 7 links; an offset of 8 with a rightRoom of 7 does
        // not.
        if (track && (l < 0.0f ? -l <= track->leftRoom : l <= track->rightRoom)) {
            w.branch = track;
            w.branchIndex = AidatabaseIndexOf(track);
        } else {
            w.branch = nullptr;
            w.branchIndex = -1;
        }
    }
}

// Yaw, pitch and roll of a frame given by its forward and right unit vectors.
Vec3 AnglesOf(const Vec3& forward, const Vec3& right)
{
    // Up is rebuilt from the other two axes, so forward and right must be unit vectors at right
    // angles for the roll to be correct.
    Vec3 up;
    up.Cross(forward, right);
    const float yaw = std::atan2(forward.x, forward.z);
    // The clamp matters because rounding can push a unit vector's component slightly past 1, where
    // asin returns NaN. A forward vector that points upward gives a negative pitch.
    const float pitch = -std::asin(std::clamp(forward.y, -1.0f, 1.0f));
    const float roll = std::atan2(-right.y, up.y);
    // The angles are stored as pitch in x, yaw in y and roll in z. A forward vector along +z has
    // yaw 0, one along +x a quarter turn.
    return Vec3(pitch, yaw, roll);
}

// The fallback applies only when the lookup reports failure. A value that is present but does not
// start with a number reads as 0, as strtof defines it.
float SeasonRaceFloat(const char* key, float fallback)
{
    char buffer[AIDatabase::kFileNameSize];
    if (RaceSetup::GetSeasonRaceString(buffer, sizeof(buffer), key, nullptr) != 0)
        return fallback;
    return std::strtof(buffer, nullptr);
}

} // namespace

// ---- Life cycle ----

int AIDatabase::Init()
{
    // Returns 0 when the session can be raced and 1 when it cannot. The season race's file name
    // takes precedence over the one in the player's profile.
    TRACE(2, "Entered AIDatabase::Init()");
    Reset();

    // One character more than the field holds, so that a name too long for it shows.
    char name[kFileNameSize + 1] = {};
    if (RaceSetup::GetSeasonRaceString(name, sizeof(name), "AI Database File", nullptr) != 0)
        std::snprintf(name, sizeof(name), "%s", gPlayerFile[pf::AIDatabaseFile].Get());
    if (std::strlen(name) >= static_cast<size_t>(kFileNameSize)) {
        // A cut name would open another file.
        TRACE(1, "AI database file name too long: %.64s...", name);
        name[0] = '\0';
    }
    std::memcpy(gDb.fileName, name, sizeof(gDb.fileName));
    gDb.fileName[kFileNameSize - 1] = '\0';

    char found[cubeFileLocator::kPathSize];
    const char* refusal = nullptr;
    if (gDb.fileName[0] == '\0') {
        refusal = "no file is named";
    } else if (!GetFileLocator().Locate(1, gDb.fileName, found, nullptr)) {
        refusal = "the file cannot be found";
    } else {
        KovUtility::BlowFishFile file;
        if (file.OpenRead(found, true)) {
            Load(file);
            file.Close();
            if (!HasPath(0))
                refusal = "it holds no track waypoints";
            else if (!HasClosedTrackPath())
                refusal = "its track path does not come back to its start";
        } else {
            refusal = "the file cannot be read";
        }
    }
    // Has to follow Load, because the three points of the strength scale may come from the file.
    // After a refusal it works with whatever values are in place.
    gDb.strengthAdjustment = ComputeStrengthAdjustment(gPlayerFile[pf::AIDriverStrength].Get());
    if (!refusal)
        return 0;
    // Without a closed track path no car has a lap distance and the computer drivers no
    // line: the session is not raced, as when the track scene cannot be loaded.
    TRACE(1, "Error loading waypoint file %s: %s", gDb.fileName, refusal);
    return 1;
}

// Follows next from the first waypoint of path 0. A missing link fails, and so does a chain that
// falls into a ring without the first waypoint, once the steps are used up. With 5 waypoints in
// one lap the start comes round on the fifth step.
bool AIDatabase::HasClosedTrackPath()
{
    const Waypoint* first = nullptr;
    for (const Waypoint& w : gDb.waypoints)
        if (w.pathId == 0) {
            first = &w;
            break;
        }
    if (!first)
        return false;
    // A closed path visits each waypoint at most once before its start comes round again;
    // a waypoint that leads to itself is no lap.
    const Waypoint* at = first;
    for (int steps = Count(); steps > 0; --steps) {
        at = at->next;
        if (!at)
            return false;
        if (at == first)
            return steps < Count();
    }
    return false;
}

void AIDatabase::Load(KovUtility::SmartFile& reader)
{
    // The tables take the sizes currently held in gDb; a [Features] section allocates them again
    // with the file's sizes.
    FreeWaypoints();
    AllocateSpots();
    gDb.leftHandedPits = false;

    LineParser parser;
    int declaredCount = 0;
    bool counted = false;
    int current = 0;
    int kind = LineParser::kLineBlank;
    // One pass over the file. A header hands the reader to ReadSection until its blank line, other
    // content lines are tried as global keys first and then as waypoint keys, and a line without a
    // token or a surplus record ends the reading.
    while (NextLine(reader, parser, kind)) {
        if (kind == LineParser::kLineNoToken)
            break;
        const Section section = kind == LineParser::kLineContent ? SectionOf(parser.GetLine()) : Section::kNone;
        // ReadSection comes back with kind set to blank, so the test that follows skips the key
        // readers and the header line is not parsed as a key.
        if (section != Section::kNone)
            ReadSection(reader, parser, section, kind);
        if (kind != LineParser::kLineContent)
            continue;
        if (ReadGlobalKey(parser, declaredCount, counted, current))
            continue;
        if (!ReadWaypointKey(parser, declaredCount, counted, current))
            break;
    }
    FinishLoad();
}

// Computes the derived data for the session in one go, each step finishing for all waypoints
// before the next begins. Update later repeats only the wetness, derived-data and turn-distance
// steps, in the same order.
void AIDatabase::Restart()
{
    const float w = GetWetnessBlend();
    for (Waypoint& wp : gDb.waypoints)
        wp.SetWetness(w);
    for (Waypoint& wp : gDb.waypoints)
        if (wp.HasDerivedData(gDb.pitLanes))
            wp.ComputeDerived();
    for (Waypoint& wp : gDb.waypoints)
        wp.Smooth();
    for (Waypoint& wp : gDb.waypoints)
        wp.ComputeCurvature();
    for (Waypoint& wp : gDb.waypoints)
        wp.ComputeTurnDistances();
    ComputePathDistances();
    for (Waypoint& wp : gDb.waypoints)
        wp.BuildLateralCostTable(Count());
    // Records the wetness just applied as the reference for Update and drops a spread pass that
    // was still running.
    gDb.updateWetness = w;
    gDb.updateIndex = -1;
    gDb.updatePhase = 0;

    // With a hill-climb start the branches stay as the file gave them.
    if (!HillClimbStart::IsEnabled())
        LinkPitPaths();
    BuildRollingStartSpots();
}

// Spreads the recomputation after a change of wetness over many calls. While no pass runs, a call
// costs one comparison.
void AIDatabase::Update()
{
    const float w = GetWetnessBlend();
    if (gDb.updateIndex < 0) {
        // Measured against the last applied value, not the last call, so slow drying adds up: from
        // 1.0, a blend of 0.96 starts nothing and 0.94 starts a pass.
        if (std::fabs(w - gDb.updateWetness) <= kUpdateThreshold)
            return;
        // Held for the whole pass. Taking the live value instead would give waypoints at the two
        // ends of the track different wetness.
        gDb.updateWetness = w;
        gDb.updateIndex = 0;
        gDb.updatePhase = 0;
    }
    // The slice is cut at the end of the waypoints, so the last call of a phase may handle fewer
    // and a phase never runs over into the next within one call.
    const int end = std::min(Count(), gDb.updateIndex + kUpdateSlice);
    for (int i = gDb.updateIndex; i < end; ++i) {
        Waypoint& wp = gDb.waypoints[static_cast<size_t>(i)];
        switch (gDb.updatePhase) {
        case 0: wp.SetWetness(gDb.updateWetness); break;
        case 1:
            if (wp.HasDerivedData(gDb.pitLanes))
                wp.ComputeDerived();
            break;
        default: wp.ComputeTurnDistances(); break;
        }
    }
    gDb.updateIndex = end;
    if (end >= Count()) {
        gDb.updateIndex = 0;
        // After the third phase the pass is over and the next call compares the wetness again.
        // Changes that arrived during the pass are picked up then.
        if (++gDb.updatePhase > 2) {
            gDb.updatePhase = 0;
            gDb.updateIndex = -1;
        }
    }
}

bool AIDatabase::IsUpdating() { return gDb.updateIndex >= 0; }

// Empties the tables and waypoints but keeps the table sizes, the file name and the track values;
// Reset is what returns those to their defaults.
void AIDatabase::Post()
{
    TRACE(2, "Entered AIDatabase::Post()");
    gDb.rollingStartSpots.clear();
    gDb.gridSpots.clear();
    gDb.pitSpots.clear();
    gDb.garageSpots.clear();
    FreeWaypoints();
    gDb.referenceLapTime = -1.0f;
}

void AIDatabase::Reset()
{
    gDb = Database{};
    UpdatePathIds();
}

// ---- Waypoints ----

int AIDatabase::GetWaypointCount() { return Count(); }

Waypoint* AIDatabase::GetWaypoint(int index)
{
    // The range test makes -1 a usable "no waypoint" index, as GetPitSpot passes for a spot
    // without one.
    if (index < 0 || index >= Count())
        return nullptr;
    return &gDb.waypoints[static_cast<size_t>(index)];
}

// Replaces the waypoints by count unlinked records on the track path. The returned pointer
// addresses the vector's storage, so it is good only until the waypoints are freed or allocated
// again.
Waypoint* AIDatabase::AllocateWaypoints(int count)
{
    FreeWaypoints();
    gDb.waypoints.resize(count > 0 ? static_cast<size_t>(count) : 0);
    for (Waypoint& w : gDb.waypoints)
        w.pathId = 0;
    gDb.referenceLapTime = -1.0f;
    return gDb.waypoints.empty() ? nullptr : gDb.waypoints.data();
}

bool AIDatabase::HasPath(int pathId)
{
    for (const Waypoint& w : gDb.waypoints)
        if (w.pathId == pathId)
            return true;
    return false;
}

bool AIDatabase::HasPitLaneBranch() { return gDb.hasPitLaneBranch; }

// Full search by the distance in space to the line points; a pathId of -1 accepts any path. Null
// means that no waypoint has that path.
Waypoint* AIDatabase::FindNearestWaypoint(const Vec3& position, int pathId)
{
    Waypoint* nearest = nullptr;
    float best = kNearestStart;
    for (Waypoint& w : gDb.waypoints) {
        if (pathId != -1 && w.pathId != pathId)
            continue;
        const float d = DistanceSquared(w.linePoint, position);
        if (d < best) {
            best = d;
            nearest = &w;
        }
    }
    // The nearest waypoint may already lie behind the position. In that case its successor is
    // returned, so that the caller gets a waypoint still to be reached.
    if (nearest && nearest->next && IsAhead(*nearest, position))
        return nearest->next;
    return nearest;
}

// Cheap when previous is close: it walks along the links towards the position and accepts the
// result only if the position lies within that waypoint's bounds. Otherwise, or with no previous,
// it searches the track and pit-lane waypoints.
Waypoint* AIDatabase::TrackNearestWaypoint(const Vec3& position, Waypoint* previous)
{
    if (gDb.waypoints.empty())
        return nullptr;
    if (previous) {
        // Both walks together visit at most every waypoint once more than the count
        // allows, whatever the links.
        int steps = Count();
        Waypoint* at = previous;
        float distance = AidatabaseGroundDistanceSquared(at->position, position);
        // Walks forward while each next waypoint is nearer. The negated comparison also stops the
        // walk when a distance is NaN.
        while (at && steps-- > 0) {
            Waypoint* n = at->next;
            if (!n) {
                at = nullptr;
                break;
            }
            const float d = AidatabaseGroundDistanceSquared(n->position, position);
            if (!(d < distance))
                break;
            at = n;
            distance = d;
        }
        // Tries the other direction from where the forward walk ended. A missing link in either
        // walk sets at to null, which leads to the full search.
        while (at && steps-- > 0) {
            Waypoint* p = at->previous;
            if (!p) {
                at = nullptr;
                break;
            }
            const float d = AidatabaseGroundDistanceSquared(p->position, position);
            if (!(d < distance))
                break;
            at = p;
            distance = d;
        }
        if (at && at->GetOutsideDistance(position) < 0.0f)
            return at;
    }

    Waypoint* nearest = nullptr;
    Waypoint* leastOutside = nullptr;
    float nearestDistance = kNearestStart;
    float smallestOutside = kNearestStart;
    // Tracks two candidates in one pass: the nearest waypoint, and the one whose bounds the
    // position exceeds least. The second serves when the position is not within the nearest one's
    // bounds.
    for (Waypoint& w : gDb.waypoints) {
        if (w.pathId != 0 && w.pathId != 1)
            continue;
        const float dx = w.position.x - position.x;
        const float dy = w.position.y - position.y;
        const float dz = w.position.z - position.z;
        const float d = dx * dx + dz * dz + kHeightWeight * dy * dy;
        if (d < nearestDistance) {
            nearestDistance = d;
            nearest = &w;
        }
        // Only waypoints near enough to beat the best so far are measured.
        const float reach = smallestOutside + kOutsideSearchMargin;
        // At first reach squared overflows to infinity, so the first waypoint is measured. Once
        // the smallest outside distance is 5, only waypoints with a squared distance below 35 * 35
        // = 1225 are.
        if (d < reach * reach) {
            const float outside = w.GetOutsideDistance(position);
            if (outside < smallestOutside) {
                smallestOutside = outside;
                leastOutside = &w;
            }
        }
    }
    if (nearest && nearest->GetOutsideDistance(position) < 0.0f)
        return nearest;
    return leastOutside ? leastOutside : nearest;
}

// Follows a car along one given path. It starts from the waypoint of the last call and falls back
// to FindNearestWaypoint when there is no start, the start belongs to another path, or the links
// run out.
Waypoint* AIDatabase::TrackOnPath(const Vec3& position, Waypoint* start, int pathId, bool snapAhead)
{
    if (!start)
        return FindNearestWaypoint(position, pathId);
    // Covers a change of path, such as from track to pit lane: if the start's branch lies on the
    // wanted path the walk begins there and no full search is needed.
    if (start->pathId != pathId && start->branch && start->branch->pathId == pathId)
        start = start->branch;
    if (start->pathId != pathId)
        return FindNearestWaypoint(position, pathId);

    Waypoint* at = start;
    float distance = DistanceSquared(at->linePoint, position);
    int steps = Count();
    bool ranOff = false;
    while (steps-- > 0) {
        Waypoint* n = at->next;
        if (!n) {
            ranOff = true;
            break;
        }
        const float d = DistanceSquared(n->linePoint, position);
        // The walk never leaves the wanted path, even where the neighbouring waypoint of another
        // path would be nearer.
        if (n->pathId != pathId || !(d < distance))
            break;
        at = n;
        distance = d;
    }
    // Shares its step count with the forward walk, so both together stay within the number of
    // waypoints even if the links form an odd ring.
    while (!ranOff && steps-- > 0) {
        Waypoint* p = at->previous;
        if (!p) {
            ranOff = true;
            break;
        }
        const float d = DistanceSquared(p->linePoint, position);
        if (p->pathId != pathId || !(d < distance))
            break;
        at = p;
        distance = d;
    }
    if (ranOff)
        return FindNearestWaypoint(position, pathId);
    if (snapAhead && at->next && IsAhead(*at, position))
        return at->next;
    return at;
}

// Moves forward only, and stops as soon as the next line point is no nearer. Null comes back only
// for a null start.
Waypoint* AIDatabase::WalkAhead(const Vec3& position, Waypoint* start)
{
    if (!start)
        return nullptr;
    Waypoint* at = start;
    float distance = DistanceSquared(at->linePoint, position);
    float walked = 0.0f;
    for (int steps = Count(); steps > 0 && at->next && walked < kWalkAheadReach; --steps) {
        const float d = DistanceSquared(at->next->linePoint, position);
        if (!(d < distance))
            break;
        walked += at->segmentLength;
        at = at->next;
        distance = d;
    }
    return at;
}

// Lap distance of the nearest waypoint plus the position's offset along the chord from its
// previous to its next waypoint. With a waypoint at 100 and a position 5 further along, the result
// is 105. Without both neighbours it is 0.
float AIDatabase::GetLapDistanceAt(const Vec3& position)
{
    const Waypoint* w = TrackNearestWaypoint(position, nullptr);
    if (!w || !w->previous || !w->next)
        return 0.0f;
    Vec3 d;
    d.SetDifference(w->next->position, w->previous->position);
    float x = w->lapDistance;
    const float length = d.Length();
    if (length > 0.0f) {
        Vec3 offset;
        offset.SetDifference(position, w->position);
        x += Vec3::Dot(d, offset) / length;
    }
    // Brings the sum back into one lap. With a lap of 3000, 3004 becomes 4 and -3 becomes 2997.
    const float lap = gDb.trackLength;
    if (x > lap)
        x = std::min(lap, x - lap);
    else if (x < 0.0f)
        x = std::max(0.0f, x + lap);
    // A file may give lap distances that are no numbers.
    return x == x ? x : 0.0f;
}

// Compares the first two grid spots along the track's perpendicular. With the pole at -3 and the
// second place at 3 the answer is true. It is also true when there are fewer than two spots or the
// pole's nearest waypoint is not on the track path.
bool AIDatabase::IsPoleOnNegativeSide()
{
    if (gDb.gridSpots.size() < 2)
        return true;
    const AISpot& pole = gDb.gridSpots[0];
    const AISpot& second = gDb.gridSpots[1];
    const Waypoint* w = FindNearestWaypoint(pole.position, -1);
    if (!w || w->pathId != 0)
        return true;
    return !(Vec3::Dot(second.position, w->perpendicular) < Vec3::Dot(pole.position, w->perpendicular));
}

// ---- Spots ----

namespace {
// An index outside the table gives zero vectors, which HasSpot reports as no spot.
void CopySpot(const std::vector<AISpot>& table, int n, Vec3& position, Vec3& orientation)
{
    if (n < 0 || n >= static_cast<int>(table.size())) {
        position = orientation = Vec3();
        return;
    }
    position = table[static_cast<size_t>(n)].position;
    orientation = table[static_cast<size_t>(n)].orientation;
}
} // namespace

// A place the file left empty is extrapolated from the filled ones on its own side of the grid,
// where places are two apart. A place outside the table gets the pole's spot.
void AIDatabase::GetGridSpot(int place, Vec3& position, Vec3& orientation)
{
    const std::vector<AISpot>& grid = gDb.gridSpots;
    const int size = static_cast<int>(grid.size());
    if (place < 0 || place >= size) {
        CopySpot(grid, 0, position, orientation);
        return;
    }
    if (!IsEmpty(grid[static_cast<size_t>(place)])) {
        CopySpot(grid, place, position, orientation);
        return;
    }
    // Steps back by two to stay in the same column. For place 8 with 0 to 5 filled, m goes 6, then
    // 4.
    int m = place - 2;
    while (m >= 0 && IsEmpty(grid[static_cast<size_t>(m)]))
        m -= 2;
    // Two filled spots in the column are needed to know the spacing. Without them the pole's spot
    // is used.
    if (m < 2 || IsEmpty(grid[static_cast<size_t>(m - 2)])) {
        CopySpot(grid, 0, position, orientation);
        return;
    }
    const AISpot& last = grid[static_cast<size_t>(m)];
    const AISpot& before = grid[static_cast<size_t>(m - 2)];
    Vec3 step;
    step.SetDifference(last.position, before.position);
    // Continues the spacing of the last two filled spots. For place 8 with m at 4, the position is
    // spot 4 plus twice the step from spot 2 to spot 4.
    position = last.position + step * static_cast<float>((place - m) / 2);
    orientation = last.orientation;
}

void AIDatabase::GetRollingStartSpot(int place, Vec3& position, Vec3& orientation)
{
    CopySpot(gDb.rollingStartSpots, place, position, orientation);
}

void AIDatabase::GetTimeAttackSpot(Vec3& position, Vec3& orientation)
{
    position = gDb.timeAttackPosition;
    orientation = gDb.timeAttackOrientation;
}

void AIDatabase::GetPitSpot(int box, Vec3& position, Vec3& orientation, Waypoint** waypoint)
{
    CopySpot(gDb.pitSpots, box, position, orientation);
    // The waypoint is optional; a box outside the table yields null, as does a spot that was empty
    // when the file was loaded.
    if (waypoint)
        *waypoint = box >= 0 && box < static_cast<int>(gDb.pitSpots.size())
                        ? GetWaypoint(gDb.pitSpots[static_cast<size_t>(box)].waypoint)
                        : nullptr;
}

void AIDatabase::GetGarageSpot(int box, int place, Vec3& position, Vec3& orientation)
{
    // Box and place must be tested separately, because a wrong box can still give an index inside
    // the flat table. With 30 pit spots, box 32 at place 0 would read place 1 of box 2.
    if (box < 0 || box >= gDb.pitSpotCount || place < 0 || place >= gDb.garageSpotCount) {
        position = orientation = Vec3();
        return;
    }
    CopySpot(gDb.garageSpots, box + place * gDb.pitSpotCount, position, orientation);
}

bool AIDatabase::HasSpot(const Vec3& position, const Vec3& orientation)
{
    // Height alone does not make a spot: a position with only y set and a zero orientation counts
    // as missing.
    return position.x != 0.0f || position.z != 0.0f || !orientation.IsZero();
}

bool AIDatabase::HasPitSpot(int box)
{
    Vec3 position, orientation;
    GetPitSpot(box, position, orientation);
    return HasSpot(position, orientation);
}

bool AIDatabase::HasGarageSpot(int box, int place)
{
    Vec3 position, orientation;
    GetGarageSpot(box, place, position, orientation);
    return HasSpot(position, orientation);
}

// ---- Track values ----

float AIDatabase::GetLapLength() { return gDb.trackLength; }
void AIDatabase::SetLapLength(float length) { gDb.trackLength = length; }
float AIDatabase::GetSector1Length() { return gDb.sector1Length; }
float AIDatabase::GetSector2Length() { return gDb.sector2Length; }
float AIDatabase::GetReferenceLapTime() { return gDb.referenceLapTime; }
void AIDatabase::SetReferenceLapTime(float seconds) { gDb.referenceLapTime = seconds; }
float AIDatabase::GetGarageDepth() { return gDb.garageDepth; }
float AIDatabase::GetGrooveWidth() { return gDb.grooveWidth; }
float AIDatabase::GetWetGrooveWidth() { return gDb.wetGrooveWidth; }
float AIDatabase::GetStrengthAdjustment() { return gDb.strengthAdjustment; }
float AIDatabase::GetWorstAdjust() { return gDb.worstAdjust; }
float AIDatabase::GetMidAdjust() { return gDb.midAdjust; }
float AIDatabase::GetBestAdjust() { return gDb.bestAdjust; }
float AIDatabase::GetQualRatio() { return gDb.qualRatio; }
float AIDatabase::GetRaceRatio() { return gDb.raceRatio; }
float AIDatabase::GetFuelUse() { return gDb.fuelUse; }
bool AIDatabase::HasLeftHandedPits() { return gDb.leftHandedPits; }
int AIDatabase::GetPitLaneCount() { return gDb.pitLanes; }
int AIDatabase::GetStartingGridCount() { return gDb.startingGrid; }
int AIDatabase::GetPitSpotCount() { return gDb.pitSpotCount; }
int AIDatabase::GetGarageSpotCount() { return gDb.garageSpotCount; }
int AIDatabase::GetFirstGridPath() { return gDb.firstGridPath; }
int AIDatabase::GetFirstPitSpotPath() { return gDb.firstPitSpotPath; }
int AIDatabase::GetFirstGaragePath() { return gDb.firstGaragePath; }
const char* AIDatabase::GetFileName() { return gDb.fileName; }

// Two straight lines that meet at strength 100. With the defaults 0.5, 1.0 and 1.3, a strength of
// 85 gives 0.75, 100 gives 1.0 and 110 gives 1.15. Values below 70 or above 120 continue the lines
// without a limit.
float AIDatabase::ComputeStrengthAdjustment(int strength)
{
    const float s = static_cast<float>(strength);
    if (s > 100.0f) {
        const float x = (s - 100.0f) / 20.0f;
        return (1.0f - x) * gDb.midAdjust + x * gDb.bestAdjust;
    }
    const float x = (s - 70.0f) / 30.0f;
    return (1.0f - x) * gDb.worstAdjust + x * gDb.midAdjust;
}

float AIDatabase::GetWetnessBlend()
{
    // One minus the mean of the two wetness values: 1 on a dry track, lower as it gets wetter.
    // On-path 0.2 and off-path 0.6 give 0.6.
    return 1.0f - 0.5f * (Weather::GetOnPathWetness() + Weather::GetOffPathWetness());
}

// ---- Derived data ----

void AIDatabase::ComputePathDistances()
{
    const int count = Count();
    for (Waypoint& w : gDb.waypoints) {
        Waypoint* b = w.branch;
        if (!b)
            continue;
        // A branch into a pit-spot or garage path takes its distance from the pit lane beside it,
        // halfway between the nearest lane waypoint and the one before. If the lane waypoint has
        // no previous, its own distance is used.
        if (b->pathId >= gDb.firstPitSpotPath && b->pathId != kPitBranchPath) {
            const Waypoint* lane = FindNearestWaypoint(b->position, 1);
            if (lane) {
                const Waypoint* before = lane->previous ? lane->previous : lane;
                b->pathDistance = 0.5f * (lane->pathDistance + before->pathDistance);
            }
        } else if (b->pathId == 1 && w.pathId == 0) {
            // Pit-lane distance counts from where the lane leaves the track. With segment lengths
            // of 10 and 12 the first three waypoints get 0, 10 and 22.
            b->pathDistance = 0.0f;
            Waypoint* at = b;
            // Ends when the links leave path 1, come back to the lane's start or run out; the step
            // count covers a ring that does not contain the start.
            for (int steps = count; steps > 0 && at->next && at->next != b && at->next->pathId == 1; --steps) {
                at->next->pathDistance = at->pathDistance + at->segmentLength;
                at = at->next;
            }
        }
    }
}

void AIDatabase::BuildRollingStartSpots()
{
    const float lap = gDb.trackLength;
    // Lap distance of the first place. With a lap of 3000 and no value in the season data it is
    // 2800.
    const float target = lap - SeasonRaceFloat("RollingStartDistFromSFLine", kRollingStartDistance);
    Waypoint* base = nullptr;
    float best = 0.0f;
    // Picks the track waypoint whose lap distance is closest to the target; the test for a null
    // base lets the first candidate in without a starting value for best.
    for (Waypoint& w : gDb.waypoints) {
        if (w.pathId != 0)
            continue;
        const float d = std::fabs(w.lapDistance - target);
        if (!base || d < best) {
            base = &w;
            best = d;
        }
    }
    if (!base)
        return;

    // The first place takes the pole's side, and the side changes after every spot.
    bool negative = IsPoleOnNegativeSide();
    float back = 0.0f; // distance already walked back inside the segment before base
    int steps = Count();
    for (AISpot& spot : gDb.rollingStartSpots) {
        const float width = negative ? base->leftWidth : base->rightWidth;
        // At most 2 from the centre, and 2 short of the edge where the track is narrower: a width
        // of 5 gives 2.0, a width of 3 gives 1.0.
        float offset = std::min(2.0f, width - 2.0f);
        if (negative)
            offset = -offset;
        Vec3 position = base->position + base->perpendicular * offset;
        // The rest that does not fill a whole segment is laid off backwards along the segment
        // before base. For the first spot it is 0.
        if (base->previous)
            position = position - base->previous->unitDirection * back;
        spot.position = position;
        spot.orientation = AnglesOf(base->unitDirection, base->perpendicular);
        spot.waypoint = 0;

        back += kRollingStartGap + gRandomSource.NextUniform();
        // Moves base back until the rest fits into the segment before it: with a rest of 13 and a
        // segment of 10, base moves one waypoint back and 3 remain. The step count is shared by
        // all spots and ends the walk on a ring of zero-length segments.
        while (base->previous && back > base->previous->segmentLength && steps > 0) {
            back -= base->previous->segmentLength;
            base = base->previous;
            --steps;
        }
        negative = !negative;
    }
}

// Brightness of a path segment: its own colour value times a session factor from which the rain is
// subtracted. For session type 1 and rain 0.7 the factor 0.1 is raised to 0.3, so a colour value
// of 0.5 gives 0.15.
float AIDatabase::WaypointPathShade(float colourValue, int32_t sessionType, float weather)
{
    float session = 1.05f;
    switch (sessionType) {
    case 0:
    case 6: session = 1.25f; break;
    case 1: session = 0.8f; break;
    case 2: session = 0.9f; break;
    case 5: session = 1.2f; break;
    case 7: session = 1.35f; break;
    default: break;
    }
    const float term = std::max(kLeastSessionShade, session - std::clamp(weather, 0.0f, 1.0f));
    return std::min(1.0f, colourValue * term);
}

void AIDatabase::DrawWaypointPath()
{
    if (gDb.waypoints.empty())
        return;
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    const int32_t session = gGame.GetSessionType();
    const float weather = Weather::GetRain();
    const Waypoint* first = &gDb.waypoints[0];
    const Waypoint* at = first;
    // The walk goes on even without a device, so the check for an incomplete path works in that
    // case too.
    for (int step = 0; step < kDrawSteps; ++step) {
        if (!at->next)
            break;
        const float shade = WaypointPathShade(at->colourValue, session, weather);
        if (device && shade > 0.0f) {
            // The shade is at most 1, so the level fits in a byte. It is repeated in all three
            // colour channels under a full alpha: a shade of 0.5 gives level 128 and the colour
            // 0xFF808080.
            const uint32_t level = static_cast<uint32_t>(std::lround(shade * 255.0f));
            const float from[3] = {at->position.x, at->position.y, at->position.z};
            const float to[3] = {at->next->position.x, at->next->position.y, at->next->position.z};
            device->DrawLine(from, to, 0xFF000000u | level << 16 | level << 8 | level);
        }
        at = at->next;
        // Coming back to the first waypoint means the path is closed. Leaving the loop any other
        // way, by a missing link or by the step limit, reaches the trace line.
        if (at == first)
            return;
    }
    TRACE(1, "Incomplete waypoint path");
}

} // namespace tarn
