// The lap's three sectors: the sector and fraction of a lap distance, each sector's first
// and last marshal, and where the pit lane begins.
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "App/Source/Pit/flagmarshal.h"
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
    void LoadTrack(float lap, float line1, float line2, const std::vector<float>& pitLane = {})
    {
        ASSERT_TRUE(synthetic_track::LoadIntoDatabase(synthetic_track::SquareLap(lap, line1, line2, pitLane)));
        ASSERT_FLOAT_EQ(AIDatabase::GetLapLength(), lap);
    }

    // The steward lists its marshals by lap distance: the indexes the sectors give are
    // places in that order.
    void PlaceMarshals(const std::vector<float>& distances)
    {
        marshals_.clear();
        for (float distance : distances) {
            marshals_.push_back(std::make_unique<FlagMarshal>());
            marshals_.back()->Place(distance);
        }
    }

    std::vector<std::unique_ptr<FlagMarshal>> marshals_;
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
    // Placed in any order, listed by distance: 0 at 500 m, 1 at 1000, 2 on the first
    // sector line, 3 at 1500, 4 at 2500 and 5 at 3000 m.
    PlaceMarshals({2500.0f, 500.0f, 1000.0f, 1500.0f, 1200.0f, 3000.0f});
    TrackSectors::Build();
    EXPECT_EQ(TrackSectors::GetFirstMarshal(1), 0);
    EXPECT_EQ(TrackSectors::GetLastMarshal(1), 2); // the one on the line counts here
    EXPECT_EQ(TrackSectors::GetFirstMarshal(2), 2); // and here
    EXPECT_EQ(TrackSectors::GetLastMarshal(2), 4);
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

namespace {

// The steward's marshals along a 1000 m lap with sector lines at 300 and 600 m.
class MarshalListTest : public TrackSectorsTest {
protected:
    void SetUp() override
    {
        TrackSectorsTest::SetUp();
        LoadTrack(1000.0f, 300.0f, 600.0f);
    }

    std::vector<float> ListedDistances() const
    {
        std::vector<float> listed;
        for (int i = 0; i < Steward::GetMarshalCount(); ++i)
            listed.push_back(Steward::GetMarshalAt(i)->GetLapDistance());
        return listed;
    }
};

TEST_F(MarshalListTest, MarshalsAreListedByLapDistanceAndLeaveWhenDestroyed)
{
    PlaceMarshals({500.0f, 100.0f, 900.0f, 500.0f});
    EXPECT_EQ(ListedDistances(), (std::vector<float>{100.0f, 500.0f, 500.0f, 900.0f}));
    EXPECT_EQ(Steward::GetMarshalAt(1), marshals_[0].get()); // ties keep the order they came in
    EXPECT_EQ(Steward::GetMarshalAt(2), marshals_[3].get());
    EXPECT_EQ(Steward::GetMarshalAt(4), nullptr);
    EXPECT_EQ(Steward::GetMarshalAt(-1), nullptr);

    // Registered twice by mistake, a marshal still leaves the list whole.
    Steward::AddMarshal(marshals_[2].get());
    marshals_[2].reset();
    EXPECT_EQ(ListedDistances(), (std::vector<float>{100.0f, 500.0f, 500.0f}));
    marshals_.clear();
    EXPECT_EQ(Steward::GetMarshalCount(), 0);
}

TEST_F(MarshalListTest, NeighboursWrapRoundTheLap)
{
    PlaceMarshals({100.0f, 500.0f, 900.0f});
    FlagMarshal* at100 = marshals_[0].get();
    FlagMarshal* at500 = marshals_[1].get();
    FlagMarshal* at900 = marshals_[2].get();
    const struct {
        float distance;
        FlagMarshal* before;
        FlagMarshal* after;
    } cases[] = {
        {50.0f, at900, at100}, {500.0f, at500, at900}, {950.0f, at900, at100}, {100.0f, at100, at500}};
    for (const auto& c : cases) {
        EXPECT_EQ(Steward::GetMarshalBefore(c.distance), c.before) << c.distance;
        EXPECT_EQ(Steward::GetMarshalAfter(c.distance), c.after) << c.distance;
    }
    EXPECT_EQ(Steward::GetFinishMarshal(), at100);
    at900->SetFlag(FlagMarshal::kYellow);
    at900->ApplyFlag();
    EXPECT_EQ(Steward::GetFlagBehind(50.0f), FlagMarshal::kYellow);
    EXPECT_EQ(Steward::GetFlagAhead(50.0f), FlagMarshal::kNoFlag);
    EXPECT_EQ(Steward::GetFlagAhead(600.0f), FlagMarshal::kYellow);

    PlaceMarshals({150.0f, 500.0f, 950.0f}); // the last one stands nearer the line
    EXPECT_EQ(Steward::GetFinishMarshal(), marshals_[2].get());

    PlaceMarshals({});
    EXPECT_EQ(Steward::GetMarshalBefore(500.0f), nullptr);
    EXPECT_EQ(Steward::GetMarshalAfter(500.0f), nullptr);
    EXPECT_EQ(Steward::GetFinishMarshal(), nullptr);
    EXPECT_EQ(Steward::GetFlagBehind(500.0f), 0);
    EXPECT_EQ(Steward::GetFlagAhead(500.0f), 0);
}

TEST_F(MarshalListTest, ASectorReportsItsStrongestFlag)
{
    // Sector 1 (0..300 m) has three marshals, sector 2 (300..600 m) one, sector 0 none.
    PlaceMarshals({50.0f, 150.0f, 250.0f, 450.0f});
    TrackSectors::Build();
    const struct {
        std::vector<int32_t> flags; // of the sector-1 marshals
        int32_t reported;
    } cases[] = {
        {{0, 0, 0}, 0}, {{2, 0, 8}, 8}, {{2, 3, 8}, 3}, {{0, 2, 0}, 2}, {{5, 0, 5}, 0},
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i < c.flags.size(); ++i) {
            marshals_[i]->SetFlag(c.flags[i]);
            marshals_[i]->ApplyFlag();
        }
        EXPECT_EQ(Steward::GetSectorFlag(1), c.reported) << c.flags[0] << c.flags[1] << c.flags[2];
    }
    marshals_[3]->SetFlag(FlagMarshal::kRed);
    marshals_[3]->ApplyFlag();
    EXPECT_EQ(Steward::GetSectorFlag(2), FlagMarshal::kRed);
    EXPECT_EQ(Steward::GetSectorFlag(0), 0);
    EXPECT_EQ(Steward::GetSectorFlag(3), 0);
    PlaceMarshals({});
    TrackSectors::Build();
    EXPECT_EQ(Steward::GetSectorFlag(1), 0);
}

} // namespace
