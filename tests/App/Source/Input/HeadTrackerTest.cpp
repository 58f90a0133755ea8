// The head tracker over the head-tracking client's test back end: the start-up sequence
// and its failures, the pose's units, signs and limits, a stalled tracker, bad data, and
// the "not installed" back end, under which there is never a pose.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/plrfile.h"
#include "Platform/HeadTracking/HeadTracking.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;
namespace ht = plat::headtrack;

constexpr float kPi = 3.14159265358979f;

// The test back end keeps the calls made to it, the data record it serves and the steps it should
// refuse in one shared tracker object. Tests fill that object, drive HeadTracker through Init,
// GetPose and Shutdown, and then compare poses or call names.
class HeadTrackerTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ht::SelectBackend(ht::Backend::Test);
    }
    void TearDown() override
    {
        // Clears the shared tracker, so that refusals and data set by one test do not reach the
        // next.
        ht::Reset();
        ProgramTest::TearDown();
    }

    // The list goes on growing, so a test clears calls first when it wants only the names from one
    // later step.
    static std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const ht::Call& call : ht::GetTestTracker().calls)
            names.push_back(call.name);
        return names;
    }

    // A tracker running, with one data record queued.
    static void Tracking(const ht::Data& data)
    {
        // Init has to succeed first, since GetPose gives nothing while tracking is off. The single
        // record is then served again on every read, which is how a stalled tracker is imitated.
        ASSERT_TRUE(HeadTracker::Init(nullptr));
        ht::GetTestTracker().data = {data};
    }
};

TEST_F(HeadTrackerTest, InitRunsTheSequenceAndShutdownStopsIt)
{
    ASSERT_TRUE(HeadTracker::Init(nullptr));
    EXPECT_TRUE(HeadTracker::IsActive());
    EXPECT_EQ(Names(), (std::vector<std::string>{"locate", "register window", "register profile", "query version",
                                                 "request data", "start transmission"}));
    const std::vector<ht::Call>& calls = ht::GetTestTracker().calls;
    // Register profile and request data each carry a value to the client; these two checks pin
    // them.
    EXPECT_EQ(calls[2].value, 3903);
    EXPECT_EQ(calls[4].value, 119);
    ht::GetTestTracker().calls.clear();
    HeadTracker::Shutdown();
    EXPECT_EQ(Names(), (std::vector<std::string>{"stop transmission", "unregister window"}));
    EXPECT_FALSE(HeadTracker::IsActive());
}

TEST_F(HeadTrackerTest, AFailingStepEndsTheSequenceWithTrackingOff)
{
    const std::vector<std::string> sequence = {"locate", "register window", "register profile", "query version",
                                               "request data", "start transmission"};
    for (size_t failing = 0; failing < sequence.size(); ++failing) {
        SCOPED_TRACE(sequence[failing]);
        testing_support::ResetProgramState();
        ht::Reset();
        ht::SelectBackend(ht::Backend::Test);
        // Refuses exactly one step per pass, with every earlier step succeeding.
        ht::GetTestTracker().refusals[sequence[failing]] = ht::kMissing;
        // A valid record is waiting, so a missing pose below results from tracking being off and
        // not from a lack of data.
        ht::GetTestTracker().data = {ht::Data{0, 1, 0, 910.167f, 0, 0, 0, 0}};
        EXPECT_FALSE(HeadTracker::Init(nullptr));
        EXPECT_FALSE(HeadTracker::IsActive());
        // The refused step is itself recorded, hence the + 1, and nothing follows it, not even an
        // unregister call.
        EXPECT_EQ(Names(), std::vector<std::string>(sequence.begin(), sequence.begin() + failing + 1));
        float angles[3] = {7, 7, 7}, offsets[3] = {7, 7, 7};
        EXPECT_FALSE(HeadTracker::GetPose(angles, offsets));
        // The output arrays must stay untouched on failure; the 7 put in beforehand is still
        // there.
        EXPECT_EQ(angles[1], 7.0f);
    }
}

TEST_F(HeadTrackerTest, RawValuesBecomeRadiansAndFractionsWithinThePlayersLimits)
{
    struct Case {
        const char* what;
        ht::Data data;
        float angles[3];
        float offsets[3];
    };
    // Each record holds status, signature, pitch, yaw, roll, x, y and z. A raw 16383 means 180
    // degrees or a whole offset, so 910.167 is 10 degrees, or 0.174533 radians. Pitch and yaw
    // change sign, roll and the offsets keep theirs. An x of 8191 is 0.5 and is cut to the limit
    // of 0.05. A value that is not finite becomes 0 without spoiling the others.
    const Case cases[] = {
        {"yaw 180 degrees", {0, 1, 0, 16383.0f, 0, 0, 0, 0}, {0, -0.4f * kPi, 0}, {0, 0, 0}},
        {"pitch 10 degrees", {0, 2, 910.167f, 0, 0, 0, 0, 0}, {-0.174533f, 0, 0}, {0, 0, 0}},
        {"roll 180 degrees", {0, 3, 0, 0, 16383.0f, 0, 0, 0}, {0, 0, 0.075f * kPi}, {0, 0, 0}},
        {"x half way", {0, 4, 0, 0, 0, 8191.0f, 0, 0}, {0, 0, 0}, {0.05f, 0, 0}},
        {"small offsets", {0, 5, 0, 0, 0, -163.83f, 163.83f, -1638.3f}, {0, 0, 0}, {-0.01f, 0.01f, -0.1f}},
        {"lower limits", {0, 6, -16383.0f, -16383.0f, -16383.0f, -16383.0f, -16383.0f, -16383.0f},
         {0.05f * kPi, 0.4f * kPi, -0.075f * kPi}, {-0.05f, -0.05f, -0.25f}},
        {"not a number", {0, 7, NAN, NAN, INFINITY, NAN, 0, 16383.0f}, {0, 0, 0}, {0, 0, 0.25f}},
    };
    ASSERT_TRUE(HeadTracker::Init(nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case has its own signature, as the frames of a running tracker would.
        ht::GetTestTracker().data = {c.data};
        float angles[3] = {}, offsets[3] = {};
        ASSERT_TRUE(HeadTracker::GetPose(angles, offsets));
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(angles[k], c.angles[k], 1e-5f) << "angle " << k;
            EXPECT_NEAR(offsets[k], c.offsets[k], 1e-5f) << "offset " << k;
            EXPECT_TRUE(std::isfinite(angles[k]) && std::isfinite(offsets[k]));
        }
    }
    // The player's own limit counts.
    gPlayerFile[pf::TrackIRMoveRightLimit].Set(0.3f);
    // The same half-way x that was cut to 0.05 above now reaches 0.3, because the limit is read
    // from the player's file.
    ht::GetTestTracker().data = {ht::Data{0, 9, 0, 0, 0, 8191.0f, 0, 0}};
    float angles[3] = {}, offsets[3] = {};
    ASSERT_TRUE(HeadTracker::GetPose(angles, offsets));
    EXPECT_NEAR(offsets[0], 0.3f, 1e-6f);
}

TEST_F(HeadTrackerTest, AStalledTrackerReturnsTheViewToItsCentre)
{
    Tracking(ht::Data{0, 42, 910.167f, 0, 0, 0, 0, 0});
    float angles[3] = {}, offsets[3] = {};
    // The first read takes the new signature; thirty more with it still give the pose.
    for (int read = 0; read <= HeadTracker::kStalledReads; ++read) {
        ASSERT_TRUE(HeadTracker::GetPose(angles, offsets)) << read;
        EXPECT_NEAR(angles[0], -0.174533f, 1e-5f) << read;
    }
    // One read past the allowance still reports success, but with the angle at zero, so the caller
    // centres the view instead of keeping the stale pose.
    ASSERT_TRUE(HeadTracker::GetPose(angles, offsets));
    EXPECT_EQ(angles[0], 0.0f);
    // A new frame brings the pose back.
    ht::GetTestTracker().data = {ht::Data{0, 43, 910.167f, 0, 0, 0, 0, 0}};
    ASSERT_TRUE(HeadTracker::GetPose(angles, offsets));
    EXPECT_NEAR(angles[0], -0.174533f, 1e-5f);
}

TEST_F(HeadTrackerTest, BadStatusGivesNoPoseAndZerosGiveTheCentre)
{
    Tracking(ht::Data{1, 5, 910.167f, 0, 0, 0, 0, 0});
    float angles[3] = {7, 7, 7}, offsets[3] = {7, 7, 7};
    // A status other than 0 gives no pose and leaves the arrays as they were.
    EXPECT_FALSE(HeadTracker::GetPose(angles, offsets));
    EXPECT_EQ(angles[0], 7.0f);
    // All zeros with a good status is a real pose at the centre, unlike the failure above.
    ht::GetTestTracker().data = {ht::Data{0, 6, 0, 0, 0, 0, 0, 0}};
    ASSERT_TRUE(HeadTracker::GetPose(angles, offsets));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(angles[k], 0.0f);
        EXPECT_EQ(offsets[k], 0.0f);
    }
    // Here the read itself is refused after a successful start, which must also give no pose.
    ht::GetTestTracker().refusals["get data"] = ht::kMissing;
    EXPECT_FALSE(HeadTracker::GetPose(angles, offsets));
}

TEST_F(HeadTrackerTest, RecenterReachesTheClientWhileTracking)
{
    HeadTracker::Recenter();
    // The request is counted even before Init, yet no call goes to the client until tracking runs.
    EXPECT_EQ(HeadTracker::GetRecenterCount(), 1);
    EXPECT_TRUE(ht::GetTestTracker().calls.empty());
    ASSERT_TRUE(HeadTracker::Init(nullptr));
    ht::GetTestTracker().calls.clear();
    HeadTracker::Recenter();
    EXPECT_EQ(Names(), std::vector<std::string>{"recenter"});
}

TEST_F(HeadTrackerTest, NotInstalledThereIsNeverAPose)
{
    ht::SelectBackend(ht::Backend::NotInstalled);
    EXPECT_FALSE(HeadTracker::Init(nullptr));
    float angles[3] = {7, 7, 7}, offsets[3] = {7, 7, 7};
    EXPECT_FALSE(HeadTracker::GetPose(angles, offsets));
    EXPECT_EQ(offsets[2], 7.0f);
    // Neither call may depend on a successful Init, since there is no client to talk to.
    HeadTracker::Recenter();
    HeadTracker::Shutdown();
    EXPECT_EQ(ht::LocateClient(), ht::kMissing);
    // The back end answers before it would need the pointer, so null is acceptable here.
    EXPECT_EQ(ht::GetData(nullptr), ht::kMissing);
}

} // namespace
