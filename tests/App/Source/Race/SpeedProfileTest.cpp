#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "Framework/SmartFile.h"
#include "support/ProgramState.h"
#include "support/SimpleCar.h"
#include "support/SyntheticTrack.h"

using namespace tarn;

namespace {

const Vec3 kLevel(0.0f, -9.81f, 0.0f);

// The synthetic car on the synthetic track (its pit lane included), the track loaded into
// the database by hand and restarted as at a session start.
class SpeedProfileTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        AIDatabase::Reset();
        HatTree::Reset();
        HDVehicle::Reset();
        car().SetController(kControllerComputer, false);
        VehicleParams params;
        VehicleSetup setup;
        testing_support::MakeTestCar(root_.string(), params, setup);
        car().SetupSimpleModel(params, setup);
        car().BuildPerformanceTables(false); // as loading the car does
        track_ = synthetic_track::Build(options_);
    }

    void TearDown() override
    {
        AIDatabase::Reset();
        HatTree::Reset();
        HDVehicle::Reset();
        ProgramTest::TearDown();
    }

    Vehicle& car() { return gDynMan.GetSlot(3).GetVehicle(); }

    // Loads the track's waypoint file, its nodes on a ground rising by slopeZ per metre
    // of z when given, and restarts as a session start does.
    void LoadTrack(float slopeZ = 0.0f)
    {
        synthetic_track::Track track = track_;
        for (synthetic_track::Node& n : track.nodes)
            n.position.y = slopeZ * n.position.z;
        KovUtility::SmartFile out;
        ASSERT_TRUE(out.OpenWrite("?|profile.aiw", KovUtility::SmartFile::kPlain, true));
        out.WriteString(synthetic_track::WriteWaypointFile(track).c_str());
        out.Close();
        KovUtility::SmartFile in;
        ASSERT_TRUE(in.OpenRead("?|profile.aiw", true));
        AIDatabase::Load(in);
        in.Close();
        ASSERT_EQ(AIDatabase::GetWaypointCount(), static_cast<int>(track.nodes.size()));
        AIDatabase::Restart();
    }

    Waypoint& Node(int i) { return *AIDatabase::GetWaypoint(i); }

    // The first track node (in lap order) of the slow corner whose centre lies nearest to
    // (x, z): the entry of the tight bend.
    int SlowCornerEntry(float x, float z)
    {
        int best = -1;
        for (int i = 0; i < track_.trackNodes; ++i) {
            const Vec3& p = Node(i).position;
            if (std::hypot(p.x - x, p.z - z) < options_.smallRadius + 1.0f && std::fabs(Node(i).lateralCurvature) > 0.03f) {
                best = i;
                break;
            }
        }
        return best;
    }

    synthetic_track::Options options_;
    synthetic_track::Track track_;
};

TEST_F(SpeedProfileTest, SpeedsStayUnderEachCornerSpeedAndFallIntoASlowCornerAndRiseAfter)
{
    LoadTrack();
    car().BuildSpeedProfile();

    // The corner speeds as the profile asked them: the planning tables, level ground.
    car().BuildPerformanceTables(true);
    for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i) {
        SCOPED_TRACE(i);
        const Waypoint& w = Node(i);
        const float corner = car().GetMaxCorneringSpeed(0.0f, kLevel, w.lateralCurvature, 16.0f);
        // The profile planned on a line up to 5 cm off this one, which bends the tight
        // 5 m chords by a little more.
        EXPECT_LE(w.brakingSpeed, corner * 1.03f);
        EXPECT_LE(w.cornerSpeedValue, w.brakingSpeed);
        EXPECT_GT(w.cornerSpeedValue, 0.0f);
    }

    const float w = options_.width, d = options_.depth, b = options_.smallRadius;
    const int entry = SlowCornerEntry(w - b, d - b);
    ASSERT_GT(entry, 8);
    // Braking: falling towards the bend, never harder than the car can brake.
    EXPECT_GT(Node(entry - 8).brakingSpeed, Node(entry - 4).brakingSpeed);
    EXPECT_GT(Node(entry - 4).brakingSpeed, Node(entry).brakingSpeed);
    for (int i = entry - 20; i < entry; ++i) {
        SCOPED_TRACE(i);
        const float v0 = Node(i).brakingSpeed;
        const float v1 = Node(i + 1).brakingSpeed;
        const float distance = (Node(i + 1).position - Node(i).position).Length();
        const float deceleration = (v0 * v0 - v1 * v1) / (2.0f * distance);
        EXPECT_GT(deceleration, 0.0f);
        EXPECT_LE(deceleration, 1.05f * car().GetMaxDeceleration(v0, 0.0f, kLevel, 0.0f));
    }
    // Accelerating out of it over the following straight.
    const int exit = entry + static_cast<int>(0.5f * 3.14159f * b / 5.0f) + 2;
    EXPECT_LT(Node(exit).cornerSpeedValue, Node(exit + 4).cornerSpeedValue);
    EXPECT_LT(Node(exit + 4).cornerSpeedValue, Node(exit + 8).cornerSpeedValue);
    EXPECT_LT(Node(exit + 8).cornerSpeedValue, Node(exit + 8).brakingSpeed);
    car().BuildPerformanceTables(false);
}

TEST_F(SpeedProfileTest, TimesGrowFromTheFinishLineAndTheLongestIsTheReferenceLap)
{
    LoadTrack();
    EXPECT_EQ(AIDatabase::GetReferenceLapTime(), -1.0f);
    car().BuildSpeedProfile();

    const int n = track_.trackNodes;
    EXPECT_EQ(Node(0).lapDistance, 0.0f);
    EXPECT_EQ(Node(0).cumulativeTime, 0.0f);
    float largest = 0.0f;
    float slowest = 1e9f;
    float fastest = 0.0f;
    for (int i = 1; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(Node(i).cumulativeTime, Node(i - 1).cumulativeTime);
        largest = std::max(largest, Node(i).cumulativeTime);
        slowest = std::min(slowest, Node(i).cornerSpeedValue);
        fastest = std::max(fastest, Node(i).cornerSpeedValue);
    }
    EXPECT_EQ(AIDatabase::GetReferenceLapTime(), largest);
    EXPECT_EQ(largest, Node(n - 1).cumulativeTime);
    EXPECT_GT(largest, track_.lapLength / fastest);
    EXPECT_LT(largest, track_.lapLength / slowest);

    // The pit lane is timed on from the track node it leaves.
    const Waypoint& pitEntry = Node(n);
    ASSERT_EQ(pitEntry.pathId, 1);
    EXPECT_GT(Node(n + 5).cumulativeTime, pitEntry.cumulativeTime);
}

TEST_F(SpeedProfileTest, TheCarsEstimatesAnswerAsBeforeAndTheLineComesBack)
{
    LoadTrack();
    struct Answers {
        float corner, brake, accelerate;
        bool operator==(const Answers&) const = default;
    };
    const auto ask = [this] {
        const Vec3 slope(0.3f, -9.7f, 0.8f);
        return Answers{car().GetMaxCorneringSpeed(0.001f, slope, 0.025f, 16.0f),
                       car().GetMaxDeceleration(35.0f, 0.0f, kLevel, 0.01f),
                       car().GetMaxAcceleration(20.0f, 0.0f, kLevel, 0.01f)};
    };
    const Answers before = ask();
    const Vec3 line = Node(17).linePoint;
    const float curvature = Node(40).lateralCurvature;

    car().BuildSpeedProfile();
    const Answers after = ask();
    EXPECT_EQ(after.corner, before.corner);
    EXPECT_EQ(after.brake, before.brake);
    EXPECT_EQ(after.accelerate, before.accelerate);
    EXPECT_EQ(Node(17).linePoint, line);
    EXPECT_EQ(Node(40).lateralCurvature, curvature);
    EXPECT_EQ(Node(40).gravity, kLevel);
}

TEST_F(SpeedProfileTest, FlatGroundPlansAsNoGroundAndASlopeShiftsTheBraking)
{
    LoadTrack();
    const auto profile = [this] {
        car().BuildSpeedProfile();
        std::vector<float> speeds;
        for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i)
            speeds.push_back(Node(i).brakingSpeed);
        return speeds;
    };
    const std::vector<float> none = profile();

    const double half = 450.0;
    ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), half));
    EXPECT_EQ(profile(), none);

    // Rising 10 % towards +z: the straight into the second tight bend climbs, the one into
    // the fourth falls. Braking uphill is stronger, so the speed 40 m before the bend is
    // higher than on the level; downhill it is lower.
    HatTree::Reset();
    ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), half, 0.0, 0.1));
    LoadTrack(0.1f);
    const std::vector<float> sloped = profile();
    const float w = options_.width, d = options_.depth, b = options_.smallRadius;
    const int uphill = SlowCornerEntry(w - b, d - b);
    const int downhill = SlowCornerEntry(b, b);
    ASSERT_GT(uphill, 8);
    ASSERT_GT(downhill, 8);
    const auto drop = [](const std::vector<float>& v, int entry) {
        return v[static_cast<size_t>(entry - 8)] * v[static_cast<size_t>(entry - 8)] -
               v[static_cast<size_t>(entry)] * v[static_cast<size_t>(entry)];
    };
    EXPECT_GT(drop(sloped, uphill), drop(none, uphill) * 1.03f);
    EXPECT_LT(drop(sloped, downhill), drop(none, downhill) * 0.97f);
}

TEST_F(SpeedProfileTest, LinkCyclesWithoutLengthEndAndAnEmptyDatabaseIsLeftAlone)
{
    car().BuildSpeedProfile(); // nothing loaded
    EXPECT_EQ(AIDatabase::GetReferenceLapTime(), -1.0f);

    Waypoint* w = AIDatabase::AllocateWaypoints(3);
    for (int i = 0; i < 3; ++i) {
        w[i].previous = &w[(i + 2) % 3];
        w[i].next = &w[(i + 1) % 3];
        w[i].lapDistance = static_cast<float>(i);
    }
    AIDatabase::Restart();
    car().BuildSpeedProfile();
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(w[i].brakingSpeed, 0.0f);
        EXPECT_GE(w[i].cumulativeTime, 0.0f);
    }
}

} // namespace
