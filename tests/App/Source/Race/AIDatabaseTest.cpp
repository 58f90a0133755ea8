// The waypoint database: reading waypoint files (hostile ones included), the spot tables,
// the strength adjustment, the position queries on a synthetic track, the rolling-start
// spots, the incremental wetness update and the file choice at Init.
#include <chrono>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"
#include "Engine/cubeEngine.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"
#include "support/SyntheticTrack.h"

using namespace tarn;

namespace {

// One waypoint record of a hand-written file.
std::string Record(float x, float z, int previous, int next, int branch = -1, int path = 0, float lap = 0.0f,
                   float colourValue = 0.0f)
{
    // The fixed text and the eight numbers together stay far below 512 characters, and snprintf
    // would cut an overlong record rather than overrun the buffer.
    char text[512];
    std::snprintf(text, sizeof(text),
                  "wp_pos=(%g,0,%g)\nwp_perp=(0,0,-1)\nwp_width=(6,6,6,6)\nwp_dwidth=(7,7,2,2)\n"
                  "wp_score=(0,%g)\nwp_branchID=(%d)\nwp_galpha=(%g)\nwp_ptrs=(%d,%d,%d)\n",
                  x, z, lap, path, colourValue, previous, next, branch);
    return text;
}

// Helpers to fill the static database. LoadText goes straight to Load and so skips the closed-path
// check of Init, which lets tests build graphs that a session would refuse, such as an open path.
// StartTrace has to run before the call whose trace lines a test wants to read.
class AIDatabaseTest : public testing_support::ProgramTest {
protected:
    // Loads the text as a waypoint file through an in-memory reader.
    static void LoadText(const std::string& text)
    {
        KovUtility::SmartFile out;
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(out.OpenWrite("?|test.aiw", KovUtility::SmartFile::kPlain, true));
        out.WriteString(text.c_str());
        out.Close();
        KovUtility::SmartFile in;
        ASSERT_TRUE(in.OpenRead("?|test.aiw", true));
        AIDatabase::Load(in);
        in.Close();
    }

    // Uses EXPECT rather than ASSERT because a function that returns a value cannot contain a
    // fatal assertion. The returned track holds the generator's own figures, against which the
    // tests compare the database's answers.
    synthetic_track::Track LoadSyntheticTrack(const synthetic_track::Options& options = {})
    {
        synthetic_track::Track track = synthetic_track::Build(options);
        EXPECT_TRUE(synthetic_track::LoadIntoDatabase(track));
        return track;
    }

    std::string StartTrace()
    {
        const std::string folder = UserDir() + "/log";
        std::filesystem::create_directories(folder);
        Trace::SetLevelFromCommandLine("trace=2", folder);
        return folder + "/trace.txt";
    }

    // A file that cannot be opened reads as an empty string, so a missing trace shows up as a
    // failed search in the test.
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(AIDatabaseTest, SyntheticTrackLoadsWithItsPathsAndSpots)
{
    const synthetic_track::Track track = LoadSyntheticTrack();
    ASSERT_EQ(AIDatabase::GetWaypointCount(), static_cast<int>(track.nodes.size()));
    EXPECT_FLOAT_EQ(AIDatabase::GetLapLength(), track.lapLength);
    EXPECT_NEAR(AIDatabase::GetSector2Length(), track.sector2, 1e-3f);
    EXPECT_TRUE(AIDatabase::HasPath(0));
    EXPECT_TRUE(AIDatabase::HasPath(1));
    EXPECT_FALSE(AIDatabase::HasPath(200));
    EXPECT_FALSE(AIDatabase::HasPitLaneBranch());
    // The expectation follows the number of boxes the generator wrote, so a box beyond it must
    // answer no to every query, and a written box must have garage place 0 but not place 1.
    for (int box = 0; box < 6; ++box) {
        SCOPED_TRACE(box);
        const bool written = box < static_cast<int>(track.pits.size());
        EXPECT_EQ(AIDatabase::HasPitSpot(box), written);
        EXPECT_EQ(AIDatabase::HasGarageSpot(box, 0), written);
        EXPECT_FALSE(AIDatabase::HasGarageSpot(box, 1));
        Vec3 position, orientation;
        // Cleared for each box, so a lane left over from the box before cannot pass for an answer.
        Waypoint* lane = nullptr;
        AIDatabase::GetPitSpot(box, position, orientation, &lane);
        EXPECT_EQ(lane != nullptr && lane->pathId == 1, written);
    }
    // The queries answer "nothing" outside the tables.
    EXPECT_FALSE(AIDatabase::HasPitSpot(-1));
    EXPECT_FALSE(AIDatabase::HasGarageSpot(0, 99));
    EXPECT_EQ(AIDatabase::GetWaypoint(-1), nullptr);
    EXPECT_EQ(AIDatabase::GetWaypoint(AIDatabase::GetWaypointCount()), nullptr);
    // The pole sits left of the line (the generator's grid), so on the negative side.
    EXPECT_TRUE(AIDatabase::IsPoleOnNegativeSide());
}

TEST_F(AIDatabaseTest, PositionQueriesFollowTheLapOfTheSyntheticTrack)
{
    const synthetic_track::Options options;
    const synthetic_track::Track track = LoadSyntheticTrack(options);
    const float lap = track.lapLength;
    Waypoint* previous = nullptr;
    for (float s = 1.0f; s < lap; s += 7.3f) {
        SCOPED_TRACE(s);
        const synthetic_track::LinePoint p = synthetic_track::CentreLineAt(options, s);
        // A little to the left of the centre, off the pit lane.
        const Vec3 at = p.position + Vec3(-p.direction.z, 0.0f, p.direction.x) * 1.5f;
        const float d = AIDatabase::GetLapDistanceAt(at);
        // Straight pieces are exact; the chords of the bends cut a little short.
        const float error = std::fabs(d - s);
        // The lap distance wraps at the line, so the shorter way round counts. With a place 0.2 m
        // before the line and an answer of 0.1 m, error is the lap less 0.3 m, while lap - error
        // gives the true 0.3 m.
        EXPECT_LT(std::min(error, lap - error), 0.6f);

        Waypoint* fresh = AIDatabase::TrackNearestWaypoint(at, nullptr);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->pathId, 0);
        // The search that starts from the last answer must agree with the one that starts from
        // nothing. In the first round previous is still null and both calls are the same; after
        // that the hint lies about 7 m back.
        Waypoint* tracked = AIDatabase::TrackNearestWaypoint(at, previous);
        EXPECT_EQ(tracked, fresh);
        previous = tracked;
    }
    // Anywhere at all, the lap distance stays on the lap.
    const Vec3 far[] = {Vec3(-5000.0f, 30.0f, 9000.0f), Vec3(1e30f, 0.0f, -1e30f), Vec3(NAN, 0.0f, 0.0f)};
    // The square of 1e30 overflows a float to infinity, and comparisons with NaN are false, so a
    // search for the smallest distance may find no candidate at all. A NaN answer would fail both
    // checks below.
    for (const Vec3& p : far) {
        const float d = AIDatabase::GetLapDistanceAt(p);
        EXPECT_GE(d, 0.0f);
        EXPECT_LE(d, lap);
    }
}

TEST_F(AIDatabaseTest, PathWalksStayOnTheirPath)
{
    const synthetic_track::Track track = LoadSyntheticTrack();
    // The generator puts the track's nodes first and the pit lane's after them, so the number of
    // track nodes is also the index of the first pit waypoint.
    const int firstPit = track.trackNodes;
    Waypoint* lane = AIDatabase::GetWaypoint(firstPit + 10);
    ASSERT_NE(lane, nullptr);
    // From the track waypoint that branches into the lane, the walk follows the lane.
    Waypoint* entry = AIDatabase::GetWaypoint(track.nodes[static_cast<size_t>(firstPit)].previous);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(AIDatabase::TrackOnPath(lane->linePoint, entry, 1, false), lane);
    // Without a starting waypoint the path number alone has to lead to the lane.
    EXPECT_EQ(AIDatabase::TrackOnPath(lane->linePoint, nullptr, 1, false), lane);
    // The pit lane's distances count from its entry.
    EXPECT_FLOAT_EQ(AIDatabase::GetWaypoint(firstPit)->pathDistance, 0.0f);
    EXPECT_NEAR(lane->pathDistance, 10.0f * 5.0f, 0.01f);

    // WalkAhead stops 200 m on, however far away the target is.
    Waypoint* start = AIDatabase::GetWaypoint(0);
    Waypoint* reached = AIDatabase::WalkAhead(Vec3(1e6f, 0.0f, 0.0f), start);
    ASSERT_NE(reached, nullptr);
    // The walk answers with a waypoint, not a point between two, so it may end a little past 200
    // m. Waypoint 0 is the start, which lets the lap distance be read as the distance walked.
    EXPECT_GE(reached->lapDistance, 200.0f);
    EXPECT_LE(reached->lapDistance, 210.0f);
}

TEST_F(AIDatabaseTest, FeatureCountsAreRaisedToTheirMinimumAndCappedAgainstHostileFiles)
{
    struct Case {
        const char* features;
        int grid, pits, garages, lanes;
    };
    // A count below the minimum is raised to it: a grid of 20 becomes 104. The second row sits
    // exactly on the caps and is kept. One more than a cap falls back to the minimum, not to the
    // cap, so 4097 pit spots become 52. The last row has no pitlanes key and gets the minimum of
    // 1.
    const Case cases[] = {
        {"startinggrid=20\npitspots=60\ngaragespots=5\npitlanes=2\n", 104, 60, 5, 2},
        {"startinggrid=4096\npitspots=4096\ngaragespots=16\npitlanes=64\n", 4096, 4096, 16, 64},
        {"startinggrid=4097\npitspots=4097\ngaragespots=17\npitlanes=65\n", 104, 52, 3, 1},
        {"startinggrid=-7\npitspots=0\ngaragespots=-1\n", 104, 52, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features);
        // Reset first, so that no case rests on the counts left by the one before.
        AIDatabase::Reset();
        LoadText(std::string("[Features]\n") + c.features + "\n");
        EXPECT_EQ(AIDatabase::GetStartingGridCount(), c.grid);
        EXPECT_EQ(AIDatabase::GetPitSpotCount(), c.pits);
        EXPECT_EQ(AIDatabase::GetGarageSpotCount(), c.garages);
        EXPECT_EQ(AIDatabase::GetPitLaneCount(), c.lanes);
        // Path numbers are handed out in blocks: 0 for the track, then the pit lanes, the grid
        // places, the pit spots and the garages. For the first row, with 2 lanes, 104 places and
        // 60 pit spots, the blocks start at 3, 107 and 167.
        EXPECT_EQ(AIDatabase::GetFirstGridPath(), c.lanes + 1);
        EXPECT_EQ(AIDatabase::GetFirstPitSpotPath(), c.lanes + 1 + c.grid);
        EXPECT_EQ(AIDatabase::GetFirstGaragePath(), c.lanes + 1 + c.grid + c.pits);
    }
}

TEST_F(AIDatabaseTest, OnlyTheFileableSpotsAreFilled)
{
    // The declared counts are larger than what the file may fill: grid spots are taken up to index
    // 103 and boxes up to 51, even with 200 places and 60 boxes declared. The first number of
    // GarPos and GarOri is the garage place, and the other three are the vector.
    LoadText("[Features]\npitspots=60\nstartinggrid=200\n\n"
             "[GRID]\nGridIndex=103\nPos=(1,0,1)\nGridIndex=104\nPos=(2,0,2)\nGridIndex=-1\nPos=(3,0,3)\n\n"
             "[PITS]\nTeamIndex=51\nPitPos=(5,0,5)\nTeamIndex=55\nPitPos=(6,0,6)\n"
             "TeamIndex=2\nGarPos=(2,7,0,7)\nGarOri=(2,0,1,0)\nGarPos=(3,8,0,8)\nGarPos=(-1,9,0,9)\n"
             "TeamIndex=60\nGarPos=(0,9,0,9)\nTeamIndex=-4\nGarPos=(0,9,0,9)\n\n");
    Vec3 position, orientation;
    AIDatabase::GetGridSpot(103, position, orientation);
    // Still the value given for index 103, so the Pos lines after the refused indexes 104 and -1
    // did not overwrite the last accepted spot.
    EXPECT_FLOAT_EQ(position.x, 1.0f);
    EXPECT_TRUE(AIDatabase::HasPitSpot(51));
    EXPECT_FALSE(AIDatabase::HasPitSpot(55));
    EXPECT_TRUE(AIDatabase::HasGarageSpot(2, 2));
    AIDatabase::GetGarageSpot(2, 2, position, orientation);
    EXPECT_FLOAT_EQ(position.x, 7.0f);
    EXPECT_FLOAT_EQ(orientation.y, 1.0f);
    // Looks at every box and place, so that a refused entry cannot have landed on a neighbour. In
    // a flat table of three places a box, place 3 of box 2 would be place 0 of box 3.
    for (int box = 0; box < 60; ++box)
        for (int place = 0; place < 3; ++place)
            EXPECT_EQ(AIDatabase::HasGarageSpot(box, place), box == 2 && place == 2) << box << " " << place;
}

TEST_F(AIDatabaseTest, AdjustsAreClampedAndBlendedByStrength)
{
    // Both values lie outside their limits: 0.3 is raised to 0.5 and 1.5 is lowered to 1.3.
    LoadText("WorstAdjust=0.3\nBestAdjust=1.5\n");
    EXPECT_FLOAT_EQ(AIDatabase::GetWorstAdjust(), 0.5f);
    EXPECT_FLOAT_EQ(AIDatabase::GetBestAdjust(), 1.3f);
    // No ratio in the file: the computer cars keep their grip.
    EXPECT_FLOAT_EQ(AIDatabase::GetQualRatio(), 1.0f);
    EXPECT_FLOAT_EQ(AIDatabase::GetRaceRatio(), 1.0f);

    AIDatabase::Reset();
    // The blend has two straight pieces that meet at strength 100 with 1.0. Below it the value
    // falls by 0.5 over 30 points, so 85 gives 1 - 15 x 0.5 / 30 = 0.75. Above it the value rises
    // by 0.3 over 20 points, so 115 gives 1 + 15 x 0.015 = 1.225.
    const struct {
        int strength;
        float expected;
    } cases[] = {{115, 1.225f}, {85, 0.75f}, {70, 0.5f}, {100, 1.0f}, {120, 1.3f}};
    for (const auto& c : cases)
        EXPECT_NEAR(AIDatabase::ComputeStrengthAdjustment(c.strength), c.expected, 1e-6f) << c.strength;

    // LeftHandedPits=3 has to read as true, so the switch is not limited to the value 1.
    LoadText("QualRatio=0.8\nRaceRatio=0.9\nLeftHandedPits=3\nGarageDepth=4.5\nFuelUse=2.5\n"
             "GrooveWidth=7\nGrooveWidthWet=5\nMidAdjust=1.1\n");
    EXPECT_FLOAT_EQ(AIDatabase::GetQualRatio(), 0.8f);
    EXPECT_FLOAT_EQ(AIDatabase::GetRaceRatio(), 0.9f);
    EXPECT_TRUE(AIDatabase::HasLeftHandedPits());
    EXPECT_FLOAT_EQ(AIDatabase::GetGarageDepth(), 4.5f);
    EXPECT_FLOAT_EQ(AIDatabase::GetFuelUse(), 2.5f);
    EXPECT_FLOAT_EQ(AIDatabase::GetGrooveWidth(), 7.0f);
    EXPECT_FLOAT_EQ(AIDatabase::GetWetGrooveWidth(), 5.0f);
    EXPECT_FLOAT_EQ(AIDatabase::GetMidAdjust(), 1.1f);
}

TEST_F(AIDatabaseTest, MissingGridPlacesAreExtrapolatedFromTheirColumn)
{
    LoadText("[GRID]\n"
             "GridIndex=0\nPos=(0,0,0)\nOri=(0,0.1,0)\n"
             "GridIndex=1\nPos=(4,0,-8)\nOri=(0,0.2,0)\n"
             "GridIndex=2\nPos=(1,0,-16)\nOri=(0,0.3,0)\n"
             "GridIndex=3\nPos=(5,0,-24)\nOri=(0,0.4,0)\n\n");
    struct Case {
        int place;
        Vec3 position;
        float yaw;
    };
    // Even and odd places form two columns, and a missing place continues the column of its own
    // parity. The position moves on by the column's step, but the yaw is taken over unchanged from
    // the column's last spot: 0.3 for even places and 0.4 for odd ones.
    const Case cases[] = {
        {4, Vec3(2, 0, -32), 0.3f},  // spot 2 + (spot 2 - spot 0)
        {5, Vec3(6, 0, -40), 0.4f},  // spot 3 + (spot 3 - spot 1)
        {6, Vec3(3, 0, -48), 0.3f},  // spot 2 + 2 x (spot 2 - spot 0)
        {2, Vec3(1, 0, -16), 0.3f},  // a spot of the file is itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        Vec3 position, orientation;
        AIDatabase::GetGridSpot(c.place, position, orientation);
        EXPECT_FLOAT_EQ(position.x, c.position.x);
        EXPECT_FLOAT_EQ(position.z, c.position.z);
        EXPECT_FLOAT_EQ(orientation.y, c.yaw);
    }

    // One spot in each column gives no step to continue with, so each of these places falls back
    // on spot 0, the odd ones and the two outside the grid included. Places 2 and 3 were filled by
    // the load above, so the answers also show that a new load clears the old spots.
    LoadText("[GRID]\nGridIndex=0\nPos=(1,0,2)\nOri=(0,0.1,0)\nGridIndex=1\nPos=(4,0,-8)\n\n");
    for (int place : {2, 3, 7, 103, 104, -1}) {
        Vec3 position, orientation;
        AIDatabase::GetGridSpot(place, position, orientation);
        EXPECT_FLOAT_EQ(position.x, 1.0f) << place;
        EXPECT_FLOAT_EQ(position.z, 2.0f) << place;
        EXPECT_FLOAT_EQ(orientation.y, 0.1f) << place;
    }
}

TEST_F(AIDatabaseTest, AFileWithoutRecordsGetsTwoDummies)
{
    LoadText("lap_length=500\n");
    ASSERT_EQ(AIDatabase::GetWaypointCount(), 2);
    Waypoint* a = AIDatabase::GetWaypoint(0);
    Waypoint* b = AIDatabase::GetWaypoint(1);
    // The dummies form a ring of two, 1 m apart, so code that follows next or previous from either
    // one meets no null link.
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(a->previous, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(b->previous, a);
    EXPECT_EQ(a->branch, nullptr);
    EXPECT_FLOAT_EQ(b->linePoint.z, 1.0f);
    EXPECT_FLOAT_EQ(a->linePoint.z, 0.0f);
    AIDatabase::Restart();
    // The lap length of the file survives Restart; it is not replaced by a length measured round
    // the two dummies.
    EXPECT_FLOAT_EQ(AIDatabase::GetLapLength(), 500.0f);
}

TEST_F(AIDatabaseTest, RecordsAreTakenOnlyInsideTheDeclaredCount)
{
    struct Case {
        const char* name;
        std::string text;
        int count;
    };
    // The expected 2 of the negative count is the pair of dummies, not the record that follows it.
    // In the huge count, the table must grow with the records read, since room for two billion
    // waypoints could not sensibly be reserved up front.
    const Case cases[] = {
        {"keys before the count are ignored", Record(1, 1, -1, -1) + "number_waypoints=1\n" + Record(2, 2, -1, -1), 1},
        {"a huge count allocates what is read",
         "number_waypoints=2000000000\n" + Record(0, 0, 2, 1) + Record(0, 5, 0, 2) + Record(0, 10, 1, 0), 3},
        {"a negative count counts as none", "number_waypoints=-5\n" + Record(0, 0, -1, -1), 2},
        {"records beyond the count are dropped",
         "number_waypoints=2\n" + Record(0, 0, 1, 1) + Record(0, 5, 0, 0) + Record(0, 10, 0, 0) + "lap_length=9\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadText(c.text);
        EXPECT_EQ(AIDatabase::GetWaypointCount(), c.count);
        // Restart works on the links of whatever was kept, including records whose neighbours are
        // missing.
        AIDatabase::Restart();
    }
    // The first case kept the record after the count, not the one before it.
    LoadText(cases[0].text);
    EXPECT_FLOAT_EQ(AIDatabase::GetWaypoint(0)->position.x, 2.0f);
}

TEST_F(AIDatabaseTest, ExtraRecordsStillLetThePitSpotsFindTheirLane)
{
    // Three waypoints are declared and four follow. The spot at (10,0,-4) comes before any
    // waypoint in the file, so its lane can only be found once the records are in; the nearest of
    // path 1 is the third record, 1 m away.
    const std::string text = "[PITS]\nTeamIndex=0\nPitPos=(10,0,-4)\n\nnumber_waypoints=3\n" + Record(0, 0, 2, 1) +
                             Record(50, 0, 0, 2) + Record(10, -3, -1, -1, -1, 1) + Record(0, 9, 0, 0, -1, 1);
    LoadText(text);
    ASSERT_EQ(AIDatabase::GetWaypointCount(), 3);
    Vec3 position, orientation;
    Waypoint* lane = nullptr;
    AIDatabase::GetPitSpot(0, position, orientation, &lane);
    EXPECT_EQ(lane, AIDatabase::GetWaypoint(2));
    // Compares pointers, so the links must lead into the same table that GetWaypoint answers from.
    EXPECT_EQ(AIDatabase::GetWaypoint(0)->previous, AIDatabase::GetWaypoint(2));
}

TEST_F(AIDatabaseTest, LinksOutsideTheTableBecomeNone)
{
    // With two waypoints only the indexes 0 and 1 are valid, so the next link 2 is just one too
    // far. A refused link has to become -1 in the index and null in the pointer alike. The second
    // record branches to itself, which is inside the table and is kept.
    LoadText("number_waypoints=2\n" + Record(0, 0, -1, 2, 7) + Record(0, 5, -9, 0, 1));
    const Waypoint* a = AIDatabase::GetWaypoint(0);
    const Waypoint* b = AIDatabase::GetWaypoint(1);
    EXPECT_EQ(a->previous, nullptr);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(a->branch, nullptr);
    EXPECT_EQ(a->nextIndex, -1);
    EXPECT_EQ(a->branchIndex, -1);
    EXPECT_EQ(b->previous, nullptr);
    EXPECT_EQ(b->previousIndex, -1);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(b->branch, b);
}

TEST_F(AIDatabaseTest, ZeroLengthLinkCyclesLoadRestartAndAnswerInBoundedTime)
{
    // Every record on one spot, each linked to the next in a ring and branching into the
    // next pit-lane record: a graph that loops without moving.
    std::string text = "[Features]\nstartinggrid=4096\n\n[GRID]\nGridIndex=0\nPos=(0,0,0.5)\nGridIndex=1\n"
                       "Pos=(0,0,-0.5)\n\n[PITS]\nTeamIndex=0\nPitPos=(1,0,1)\n\nnumber_waypoints=40\n";
    // Adding 39 before the modulo steps one back without a negative operand: for record 0 it gives
    // 39.
    for (int i = 0; i < 40; ++i)
        text += Record(0, 0, (i + 39) % 40, (i + 1) % 40, (i + 2) % 40, i % 2, 0.0f);
    const auto start = std::chrono::steady_clock::now();
    LoadText(text);
    AIDatabase::Restart();
    for (int frame = 0; frame < 10; ++frame)
        AIDatabase::Update();
    AIDatabase::TrackNearestWaypoint(Vec3(3, 0, 3), AIDatabase::GetWaypoint(5));
    AIDatabase::TrackOnPath(Vec3(3, 0, 3), AIDatabase::GetWaypoint(5), 1, true);
    // Every link has length zero, so the 200 m at which this walk normally stops are never
    // covered. It has to end on something other than distance.
    AIDatabase::WalkAhead(Vec3(3, 0, 3), AIDatabase::GetWaypoint(5));
    AIDatabase::GetLapDistanceAt(Vec3(3, 0, 3));
    AIDatabase::DrawWaypointPath();
    // The limit is generous because it is there to catch walks that grow out of hand, not to
    // measure speed. A walk that never ended would hang the test before this line.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(AIDatabase::GetWaypointCount(), 40);
}

TEST_F(AIDatabaseTest, RollingStartPlacesAlternateSidesBehindTheLine)
{
    // A start straight long enough for the first 25 places 200 m before the line.
    synthetic_track::Options options;
    options.width = 800.0f;
    const synthetic_track::Track track = LoadSyntheticTrack(options);
    Vec3 previousPosition, orientation, position;
    ASSERT_EQ(AIDatabase::GetStartingGridCount(), 104);
    for (int n = 0; n < 25; ++n) {
        SCOPED_TRACE(n);
        AIDatabase::GetRollingStartSpot(n, position, orientation);
        ASSERT_TRUE(AIDatabase::HasSpot(position, orientation));
        EXPECT_NEAR(orientation.y, std::atan2(1.0f, 0.0f), 1e-4f); // along +x
        // The waypoint beside the place: its lateral offset is min(2, 6 - 2) = 2, to the
        // left (negative) for the pole.
        const Waypoint* w = AIDatabase::FindNearestWaypoint(position, 0);
        ASSERT_NE(w, nullptr);
        // The dot product with the perpendicular gives the signed side offset from the waypoint:
        // negative is left, positive is right.
        const float lateral = Vec3::Dot(position - w->position, w->perpendicular);
        EXPECT_NEAR(lateral, n % 2 == 0 ? -2.0f : 2.0f, 0.15f);
        if (n > 0) {
            // The straight distance between neighbours along the path, without the side step.
            Vec3 step = position - previousPosition;
            const float across = Vec3::Dot(step, w->perpendicular);
            // Takes the sideways part out of the step by Pythagoras. Neighbours stand on opposite
            // sides, 4 m apart across the path, so a step of squared length 52 leaves sqrt(52 -
            // 16) = 6 m along it. The max keeps rounding from putting a negative number under the
            // root.
            const float gap = std::sqrt(std::max(0.0f, step.LengthSquared() - across * across));
            EXPECT_GE(gap, 5.4f);
            EXPECT_LE(gap, 6.6f);
        }
        previousPosition = position;
    }
    // The first place stands 200 m before the line.
    AIDatabase::GetRollingStartSpot(0, position, orientation);
    EXPECT_NEAR(AIDatabase::GetLapDistanceAt(position), track.lapLength - 200.0f, 3.0f);
}

TEST_F(AIDatabaseTest, PoleSideIsNegativeWithoutWaypoints)
{
    EXPECT_TRUE(AIDatabase::IsPoleOnNegativeSide());
    // The two grid places lie on opposite sides, yet they must not decide anything while there is
    // no real track to measure them against.
    LoadText("[GRID]\nGridIndex=0\nPos=(0,0,-2)\nGridIndex=1\nPos=(0,0,2)\n\n");
    EXPECT_TRUE(AIDatabase::IsPoleOnNegativeSide()); // only the dummies: not on the track
}

TEST_F(AIDatabaseTest, WetnessChangesAreCarriedTwentyWaypointsAFrame)
{
    LoadSyntheticTrack();
    const int count = AIDatabase::GetWaypointCount();
    for (int i = 0; i < count; ++i) {
        Waypoint* w = AIDatabase::GetWaypoint(i);
        // Opposite values for the two lines let lateralInUse tell which of them a waypoint
        // currently follows: 1 for dry, -1 for wet.
        w->dryLine = 1.0f;
        w->wetLine = -1.0f;
    }
    AIDatabase::Restart();
    ASSERT_FLOAT_EQ(AIDatabase::GetWaypoint(0)->lateralInUse, 1.0f);

    // A small change starts nothing.
    Weather::onPathWetness = Weather::offPathWetness = 0.04f;
    AIDatabase::Update();
    EXPECT_FALSE(AIDatabase::IsUpdating());
    EXPECT_FLOAT_EQ(AIDatabase::GetWaypoint(0)->lateralInUse, 1.0f);

    Weather::onPathWetness = Weather::offPathWetness = 1.0f;
    AIDatabase::Update();
    EXPECT_TRUE(AIDatabase::IsUpdating());
    // One call has handled exactly the waypoints 0 to 19; number 20 waits for the next frame and
    // still has the dry line.
    EXPECT_FLOAT_EQ(AIDatabase::GetWaypoint(19)->lateralInUse, -1.0f);
    EXPECT_FLOAT_EQ(AIDatabase::GetWaypoint(20)->lateralInUse, 1.0f);
    // Rounds up, because a last group of fewer than 20 still costs a frame: 41 waypoints need (41
    // + 19) / 20 = 3.
    const int framesPerPhase = (count + 19) / 20;
    int frames = 1;
    // The count starts at 1 for the Update already made above. The upper bound ends the loop if
    // the update never finishes, so that the check below fails instead of the test hanging.
    while (AIDatabase::IsUpdating() && frames < 10 * framesPerPhase) {
        AIDatabase::Update();
        ++frames;
    }
    // The work runs in three phases over all waypoints, and each phase begins on a frame of its
    // own; sharing a frame between two phases would give a smaller number.
    EXPECT_EQ(frames, 3 * framesPerPhase);
    for (int i = 0; i < count; ++i)
        EXPECT_FLOAT_EQ(AIDatabase::GetWaypoint(i)->lateralInUse, -1.0f) << i;
    // Idle again at the new wetness.
    AIDatabase::Update();
    EXPECT_FALSE(AIDatabase::IsUpdating());
}

TEST_F(AIDatabaseTest, InitPrefersTheSeasonRaceFileAndRefusesOverlongNames)
{
    const std::string trace = StartTrace();
    const std::string folder = ContentDir() + "/GameData/Locations/Alpha/";
    WriteContentFile("GameData/Locations/Alpha/Alpha.TRK", "SceneFile=x.scn\n");
    WriteContentFile("GameData/Locations/Alpha/Alpha.AIW", "number_waypoints=3\n" + Record(0, 0, 2, 1) +
                                                               Record(0, 5, 0, 2) + Record(0, 10, 1, 0));
    WriteContentFile("GameData/Locations/Alpha/Season.AIW", "number_waypoints=1\n" + Record(0, 0, 0, 0));
    // The profile gets the full path, whereas WriteContentFile takes names relative to the content
    // folder.
    gPlayerFile[pf::AIDatabaseFile].Set((folder + "Alpha.AIW").c_str());

    // Without a season race, the track's own file.
    AIDatabase::Init();
    EXPECT_EQ(AIDatabase::GetWaypointCount(), 3);
    EXPECT_NE(ReadFile(trace).find("Entered AIDatabase::Init()"), std::string::npos);

    // Names the season file in the game database, reloads the track list and selects the only
    // track. The new choice takes effect at the next Init.
    auto setSeasonFile = [&](const std::string& name) {
        WriteContentFile("GameData/Locations/Alpha/Alpha.gdb", "Alpha\n{\nAI Database File = " + name + "\n}\n");
        ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
        RaceSetup::SetCurrentTrackIndex(0);
    };
    setSeasonFile(folder + "Season.AIW");
    // The result is not checked here, because a lone waypoint that leads to itself is no closed
    // track path and is refused. Its record stays loaded all the same, and the count of 1 against
    // 3 tells which file was read.
    AIDatabase::Init();
    EXPECT_EQ(AIDatabase::GetWaypointCount(), 1);
    EXPECT_EQ(AIDatabase::GetFileName(), folder + "Season.AIW");
}

// A session needs a track path that closes; a file that gives none is refused with a trace
// line that names it and says why.
TEST_F(AIDatabaseTest, InitRefusesAFileWithoutAClosedTrackPathAndNamesIt)
{
    struct Case {
        const char* name;
        std::string text; // empty: no file is written
        int result;
        const char* reason;
    };
    // The empty file holds a line break because an empty text means that no file is written. In
    // the loop that leaves the start behind, the links run 0, 1, 2, 1, 2 and so on, so a check
    // that only looks for a null link would accept it.
    const Case cases[] = {
        {"a closed track path", "number_waypoints=3\n" + Record(0, 0, 2, 1) + Record(0, 5, 0, 2) + Record(0, 10, 1, 0), 0,
         nullptr},
        {"no file", "", 1, "the file cannot be found"},
        {"an empty file", "\n", 1, "it holds no track waypoints"},
        {"only pit-lane waypoints", "number_waypoints=2\n" + Record(0, 0, 1, 1, -1, 1) + Record(0, 5, 0, 0, -1, 1), 1,
         "it holds no track waypoints"},
        {"a waypoint leading to itself", "number_waypoints=1\n" + Record(0, 0, 0, 0), 1,
         "its track path does not come back to its start"},
        {"a loop that leaves the start behind",
         "number_waypoints=3\n" + Record(0, 0, 2, 1) + Record(0, 5, 0, 2) + Record(0, 10, 1, 1), 1,
         "its track path does not come back to its start"},
        {"an open end", "number_waypoints=3\n" + Record(0, 0, -1, 1) + Record(0, 5, 0, 2) + Record(0, 10, 1, -1), 1,
         "its track path does not come back to its start"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string trace = StartTrace();
        // Each case has a file name of its own, so the case without a file cannot pick up the one
        // written before it.
        const std::string name = "GameData/Locations/Alpha/Case" + std::to_string(n++) + ".AIW";
        if (!c.text.empty())
            WriteContentFile(name, c.text);
        const std::string path = ContentDir() + "/" + name;
        gPlayerFile[pf::AIDatabaseFile].Set(path.c_str());
        EXPECT_EQ(AIDatabase::Init(), c.result);
        // Closed before reading, so that the whole log is in the file.
        Trace::Close();
        const std::string log = ReadFile(trace);
        if (c.reason) {
            EXPECT_NE(log.find("Error loading waypoint file " + path + ": " + c.reason), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("Error loading waypoint file"), std::string::npos) << log;
        }
        // Removed so that the messages of this case cannot be found in the log of the next.
        std::filesystem::remove(trace);
    }
}

TEST_F(AIDatabaseTest, AFileNameLongerThanItsFieldIsRefusedNotCut)
{
    // The game database keeps shorter values than the field, so the long name comes with
    // the track; its first 255 characters name a file that exists.
    const std::string trace = StartTrace();
    const std::string folder = ContentDir() + "/";
    // Keeps the subtraction below well above zero; size_t would wrap round if the folder were
    // longer than 255 characters.
    ASSERT_LT(folder.size(), 200u);
    const std::string cut = folder + std::string(255 - folder.size(), 'x');
    WriteContentFile(cut.substr(ContentDir().size() + 1), "number_waypoints=1\n" + Record(0, 0, 0, 0));
    gPlayerFile[pf::AIDatabaseFile].Set((cut + "yyyy").c_str());
    // 255 characters and the four added ones: the profile field holds the whole name, so it is the
    // database that must refuse it.
    ASSERT_EQ(std::strlen(gPlayerFile[pf::AIDatabaseFile].Get()), 259u);
    AIDatabase::Init();
    // If the name had been cut to 255 characters, the file written above would have been read and
    // the count would be 1.
    EXPECT_EQ(AIDatabase::GetWaypointCount(), 0);
    EXPECT_STREQ(AIDatabase::GetFileName(), "");
    EXPECT_NE(ReadFile(trace).find("AI database file name too long"), std::string::npos);
}

TEST_F(AIDatabaseTest, AnUnopenableFileLoadsNothingAndKeepsTheDefaults)
{
    gPlayerFile[pf::AIDatabaseFile].Set("GameData/Locations/Nowhere/Nowhere.AIW");
    AIDatabase::Init();
    // A file that cannot be opened leaves the table empty, unlike a readable file without records,
    // which gets two dummies. The calls below therefore run with no waypoint at all and must cope
    // with that.
    EXPECT_EQ(AIDatabase::GetWaypointCount(), 0);
    EXPECT_FLOAT_EQ(AIDatabase::GetLapLength(), 3.0f);
    EXPECT_FLOAT_EQ(AIDatabase::GetSector1Length(), 1.0f);
    EXPECT_FLOAT_EQ(AIDatabase::GetSector2Length(), 2.0f);
    EXPECT_FLOAT_EQ(AIDatabase::GetReferenceLapTime(), -1.0f);
    EXPECT_EQ(AIDatabase::TrackNearestWaypoint(Vec3(), nullptr), nullptr);
    EXPECT_EQ(AIDatabase::FindNearestWaypoint(Vec3(), -1), nullptr);
    EXPECT_FLOAT_EQ(AIDatabase::GetLapDistanceAt(Vec3(1, 2, 3)), 0.0f);
    AIDatabase::Restart();
    AIDatabase::Update();
    AIDatabase::Post();
    EXPECT_EQ(AIDatabase::GetWaypointCount(), 0);
}

TEST_F(AIDatabaseTest, DrawingAnOpenPathReportsItIncomplete)
{
    const std::string trace = StartTrace();
    LoadText("number_waypoints=3\n" + Record(0, 0, -1, 1) + Record(0, 5, 0, 2) + Record(0, 10, 1, -1));
    AIDatabase::DrawWaypointPath();
    EXPECT_NE(ReadFile(trace).find("Incomplete waypoint path"), std::string::npos);

    LoadSyntheticTrack();
    // Marks the end of the log so far, so the search below sees only what the second drawing adds
    // and not the message of the first.
    const size_t before = ReadFile(trace).size();
    AIDatabase::DrawWaypointPath();
    EXPECT_EQ(ReadFile(trace).find("Incomplete waypoint path", before), std::string::npos);
}

TEST_F(AIDatabaseTest, PathShadeFollowsSessionAndWeather)
{
    struct Case {
        float colourValue;
        int32_t session;
        float weather;
        float shade;
    };
    // The shade is the colour value times a session term less the weather. The floor of 0.3
    // applies to the term, not to the product: 0.5 x 0.3 gives 0.15. The cap of 1 applies to the
    // product: in the first row the term is 1.15 and is used in full.
    const Case cases[] = {
        {0.5f, 7, 0.2f, 0.575f}, // 0.5 x (1.35 - 0.2)
        {0.5f, 1, 0.7f, 0.15f},  // the session term held at 0.3
        {1.0f, 0, 0.0f, 1.0f},   // 1.25 capped
        {1.0f, 6, 2.0f, 0.3f},   // the weather clamped to 1, the term held at 0.3
        {0.5f, 2, -1.0f, 0.45f}, // the weather clamped to 0
        {0.5f, 5, 0.0f, 0.6f},
        {0.5f, 3, 0.0f, 0.525f}, // every other session: 1.05
        {0.0f, 7, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AIDatabase::WaypointPathShade(c.colourValue, c.session, c.weather), c.shade, 1e-5f)
            << "session " << c.session << " weather " << c.weather;
}

TEST_F(AIDatabaseTest, ClosedPathDrawsOneLinePerVisibleSegment)
{
    auto* device = testing_support::RecordingDevice::StartEngine();
    ASSERT_NE(device, nullptr);
    std::string text = "number_waypoints=40\n";
    // Forty waypoints 10 m apart along x, closed into a ring. Number 5 has colour value 0, which
    // leaves 39 of the 40 segments to draw.
    for (int i = 0; i < 40; ++i)
        text += Record(10.0f * float(i), 0, (i + 39) % 40, (i + 1) % 40, -1, 0, 0.0f, i == 5 ? 0.0f : 1.0f);
    LoadText(text);
    // Session type 0 has the term 1.25, so a colour value of 1 reaches full shade.
    gGame.SetSessionType(0);
    AIDatabase::DrawWaypointPath();
    const auto lines = device->CallsOf("DrawLine");
    EXPECT_EQ(lines.size(), 39u) << "the segment of the waypoint with no colour value is not drawn";
    ASSERT_FALSE(device->worldLines.empty());
    EXPECT_EQ(device->worldLines[0].colours[0], 0xFFFFFFFFu) << "full shade is white";
    EXPECT_FLOAT_EQ(device->worldLines[0].x1, 10.0f);
    EXPECT_FLOAT_EQ(device->worldLines.back().x0, 390.0f);
    EXPECT_FLOAT_EQ(device->worldLines.back().x1, 0.0f) << "the last segment closes the loop";
    tarn::cubeEngine::Reset();
}

} // namespace
