// The lap's three sectors: the sector and fraction of a lap distance, each sector's first
// and last marshal, and where the pit lane begins.
#include <cmath>
#include <limits>
#include <vector>

#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Race/tracksectors.h"
#include "support/ProgramState.h"
#include "support/SyntheticTrack.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

class TrackSectorsTest : public ProgramTest {
protected:
    // A 4000 m lap with its sector lines at 1200 and 2600 m: four track waypoints on a
    // square, and after them the pit lane's waypoints at the lap distances given.
    void LoadTrack(float lap, float line1, float line2, const std::vector<float>& pitLane = {})
    {
        synthetic_track::Track track;
        const float corners[4][2] = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
        for (int i = 0; i < 4; ++i) {
            synthetic_track::Node node;
            node.position = Vec3(corners[i][0], 0, corners[i][1]);
            node.perpendicular = Vec3(0, 0, -1);
            node.lapDistance = lap * static_cast<float>(i) / 4.0f;
            node.previous = (i + 3) % 4;
            node.next = (i + 1) % 4;
            node.leftWidth = node.rightWidth = 6.0f;
            track.nodes.push_back(node);
        }
        track.trackNodes = 4;
        for (size_t i = 0; i < pitLane.size(); ++i) {
            synthetic_track::Node node;
            node.position = Vec3(10.0f * static_cast<float>(i), 0, -20);
            node.perpendicular = Vec3(0, 0, -1);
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
        ASSERT_TRUE(synthetic_track::LoadIntoDatabase(track));
        ASSERT_FLOAT_EQ(AIDatabase::GetLapLength(), lap);
    }

    static void PlaceMarshals(const std::vector<float>& distances)
    {
        Steward::SetPostCount(static_cast<int32_t>(distances.size()));
        for (size_t i = 0; i < distances.size(); ++i)
            Steward::SetPostDistance(static_cast<int>(i), distances[i]);
    }
};

TEST_F(TrackSectorsTest, EachLapDistanceLiesInItsSectorWithItsFraction)
{
    LoadTrack(4000.0f, 1200.0f, 2600.0f);
    TrackSectors::Build();
    struct Case {
        float distance;
        int sector;
        float fraction;
    };
    const Case cases[] = {
        {2600.0f, 2, 1.0f},   // a sector line belongs to the sector it ends
        {1200.0f, 1, 1.0f},
        {0.0f, 1, 0.0f},
        {4000.0f, 0, 1.0f},   // the end of the lap is the end of sector 0
        {-40.0f, 0, 1360.0f / 1400.0f}, // behind the line: 3960 m
        {1900.0f, 2, 0.5f},
        {3300.0f, 0, 0.5f},
        {600.0f, 1, 0.5f},
        {4600.0f, 1, 0.5f},   // one lap on
        {8000.0f, 0, 1.0f},   // two laps on stays at the end of the lap
        {-8000.0f, 1, 0.0f},  // two laps behind is the line itself
        {-3400.0f, 1, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_EQ(TrackSectors::GetSectorAt(c.distance), c.sector);
        int sector = -1;
        EXPECT_NEAR(TrackSectors::GetSectorFraction(c.distance, &sector), c.fraction, 1e-5f);
        EXPECT_EQ(sector, c.sector);
    }
}

TEST_F(TrackSectorsTest, DistancesThatCannotBeTakenRoundTheLapCountAsItsStart)
{
    // Taken round lap by lap, none of these would ever end: no lap length, no number, and
    // a distance so far out that adding a lap leaves it where it is.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    LoadTrack(4000.0f, 1200.0f, 2600.0f);
    TrackSectors::Build();
    for (const float distance : {nan, inf, -inf}) {
        int sector = -1;
        EXPECT_EQ(TrackSectors::GetSectorAt(distance), 1);
        EXPECT_EQ(TrackSectors::GetSectorFraction(distance, &sector), 0.0f);
        EXPECT_EQ(sector, 1);
    }
    // Far beyond the lap it is still some distance inside it.
    for (const float distance : {1e30f, -1e30f, 3.4e38f}) {
        int sector = -1;
        const float fraction = TrackSectors::GetSectorFraction(distance, &sector);
        EXPECT_GE(fraction, 0.0f) << distance;
        EXPECT_LE(fraction, 1.0f) << distance;
        EXPECT_EQ(sector, TrackSectors::GetSectorAt(distance)) << distance;
    }

    // Without a waypoint database the lap has no length.
    AIDatabase::Reset();
    LoadTrack(0.0f, 0.0f, 0.0f);
    TrackSectors::Build();
    for (const float distance : {0.0f, 500.0f, -10.0f, 1e30f, nan}) {
        int sector = -1;
        EXPECT_EQ(TrackSectors::GetSectorAt(distance), 1) << distance;
        EXPECT_EQ(TrackSectors::GetSectorFraction(distance, &sector), 0.0f) << distance;
        EXPECT_EQ(sector, 1) << distance;
    }
}

TEST_F(TrackSectorsTest, ASectorOfNoLengthIsNeverCovered)
{
    struct Case {
        float line1, line2, distance;
        int sector;
    };
    const Case cases[] = {
        {0.0f, 2000.0f, 0.0f, 1},       // a sector line on the finish line
        {1500.0f, 1500.0f, 1500.0f, 1}, // both lines together: sector 2 is empty
        {1200.0f, 4000.0f, 4000.0f, 2}, // the second line at the end of the lap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        LoadTrack(4000.0f, c.line1, c.line2);
        TrackSectors::Build();
        int sector = -1;
        const float fraction = TrackSectors::GetSectorFraction(c.distance, &sector);
        EXPECT_EQ(sector, c.sector);
        EXPECT_TRUE(std::isfinite(fraction));
        EXPECT_GE(fraction, 0.0f);
        EXPECT_LE(fraction, 1.0f);
    }
    LoadTrack(4000.0f, 0.0f, 2000.0f);
    TrackSectors::Build();
    int sector = -1;
    EXPECT_EQ(TrackSectors::GetSectorFraction(0.0f, &sector), 0.0f);
}

TEST_F(TrackSectorsTest, EachSectorKeepsItsNearestAndFarthestMarshal)
{
    LoadTrack(4000.0f, 1200.0f, 2600.0f);
    // In list order: 0 at 2500 m, 1 at 500, 2 at 1000, 3 at 1500, 4 on the first sector
    // line, 5 at 3000 m.
    PlaceMarshals({2500.0f, 500.0f, 1000.0f, 1500.0f, 1200.0f, 3000.0f});
    TrackSectors::Build();
    EXPECT_EQ(TrackSectors::GetFirstMarshal(1), 1);
    EXPECT_EQ(TrackSectors::GetLastMarshal(1), 4); // the one on the line counts here
    EXPECT_EQ(TrackSectors::GetFirstMarshal(2), 4); // and here
    EXPECT_EQ(TrackSectors::GetLastMarshal(2), 0);
    EXPECT_EQ(TrackSectors::GetFirstMarshal(0), 5);
    EXPECT_EQ(TrackSectors::GetLastMarshal(0), 5);

    // A sector without a marshal keeps none, at both ends.
    PlaceMarshals({500.0f, 1000.0f});
    TrackSectors::Build();
    EXPECT_EQ(TrackSectors::GetFirstMarshal(1), 0);
    EXPECT_EQ(TrackSectors::GetLastMarshal(1), 1);
    for (const int sector : {0, 2}) {
        EXPECT_EQ(TrackSectors::GetFirstMarshal(sector), -1) << sector;
        EXPECT_EQ(TrackSectors::GetLastMarshal(sector), -1) << sector;
    }
    // Sectors that do not exist have none either.
    for (const int sector : {-1, 3, 1000}) {
        EXPECT_EQ(TrackSectors::GetFirstMarshal(sector), -1) << sector;
        EXPECT_EQ(TrackSectors::GetLastMarshal(sector), -1) << sector;
    }
}

TEST_F(TrackSectorsTest, ThePitLaneBeginsAtItsFirstWaypointInTheDatabase)
{
    LoadTrack(4000.0f, 1200.0f, 2600.0f, {3850.0f, 3700.0f, 100.0f});
    TrackSectors::Build();
    EXPECT_FLOAT_EQ(TrackSectors::GetPitEntryDistance(), 3850.0f);

    LoadTrack(4000.0f, 1200.0f, 2600.0f);
    TrackSectors::Build();
    EXPECT_EQ(TrackSectors::GetPitEntryDistance(), 0.0f);
}

} // namespace
