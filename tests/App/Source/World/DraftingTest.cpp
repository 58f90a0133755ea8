/*
 * Checks the table of wake strengths that gDynMan builds and the air velocity that UpdateDrafting
 * gives the cars from it. The fixture builds the table with its defaults before each test. A test
 * then places cars, calls Field to put them on the active list, and runs UpdateDrafting; a car
 * added later needs Field again. Expected values come from TableAt or from geometry worked out in
 * the test.
 */
#include <cmath>
#include <limits>

#include "App/Source/World/dynman.h"
#include "Framework/ConfigTree.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

class DraftingTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        gDynMan.BuildDraftTable();
    }

    // A computer car at (x, 0, z) driving along +x at the speed.
    Vehicle& Car(int slot, float x, float z, float speed, int32_t controller = kControllerComputer)
    {
        Vehicle& car = gDynMan.GetSlot(slot).GetVehicle();
        car.SetController(controller, false);
        car.SetPose(Vec3(x, 0.0f, z), Vec3());
        const float v[3] = {speed, 0.0f, 0.0f};
        car.SetVelocity(v);
        car.SetAcceleration(Vec3());
        return car;
    }

    static void Field() { gDynMan.SetActiveCount(gDynMan.RebuildVehicleList()); }

    // The table's value at (t, c), as the evaluation interpolates it.
    static float TableAt(float t, float c)
    {
        // Interpolates along the rows first, then between the two columns. For t = 49.64 and c = 0
        // the result is row 49 plus 0.64 of the step to row 50. Row r0 + 1 and column c0 + 1 are
        // read even when the fraction is zero, so both must exist.
        const int r0 = static_cast<int>(t), c0 = static_cast<int>(c);
        const float ft = t - r0, fc = c - c0;
        const auto at = [](int r, int col) { return gDynMan.GetDraftTable(r, col); };
        const float left = at(r0, c0) + (at(r0 + 1, c0) - at(r0, c0)) * ft;
        const float right = at(r0, c0 + 1) + (at(r0 + 1, c0 + 1) - at(r0, c0 + 1)) * ft;
        return left + (right - left) * fc;
    }
};

TEST_F(DraftingTest, TheDefaultTableRisesToTheLeaderFallsBehindAndFlowsBackAtTheSides)
{
    // Row 25 lies just short of the peak at 25.0025, so it has 0.195 * 0.9999 squared, or 0.19496.
    EXPECT_NEAR(gDynMan.GetDraftTable(25, 0), 0.195f * (25.0f / 25.0025f) * (25.0f / 25.0025f), 1e-6f);
    EXPECT_NEAR(gDynMan.GetDraftTable(25, 0), 0.19496f, 1e-5f);
    for (int c = 0; c < DynMan::kDraftColumns; ++c) {
        EXPECT_EQ(gDynMan.GetDraftTable(0, c), 0.0f) << c;
        EXPECT_EQ(gDynMan.GetDraftTable(136, c), 0.0f) << c;
    }
    for (int r = 0; r < DynMan::kDraftRows; ++r)
        EXPECT_EQ(gDynMan.GetDraftTable(r, 15), 0.0f) << r;
    // Row 62: a wake of w = 5.133 columns, the counter-flow beside it, then still air.
    EXPECT_GT(gDynMan.GetDraftTable(62, 5), 0.0f);
    // The wake ends at 62 / 15 + 1 = 5.133, so column 6 is the first outside it. Column 11 is the
    // first past 5.133 + 5 = 10.133, where the counter-flow ends.
    EXPECT_LT(gDynMan.GetDraftTable(62, 6), 0.0f);
    EXPECT_EQ(gDynMan.GetDraftTable(62, 11), 0.0f);
}

TEST_F(DraftingTest, TheGameDatabaseChangesTheKeysItGivesAndKeepsTheRest)
{
    ConfigNode* section = gGameDatabase.AddNode("Drafting", "", nullptr, nullptr);
    gGameDatabase.AddNode("BaseDropoff", "0.39", nullptr, section);
    gGameDatabase.AddNode("FollowingExponent", "not a number", nullptr, section);
    // SetUp has already built the table with the defaults, so the new keys show only after this
    // rebuild. 0.39 is twice 0.195, which doubles the value in row 25; the text that is no number
    // leaves its exponent at 2.
    gDynMan.BuildDraftTable();
    EXPECT_FLOAT_EQ(gDynMan.GetDraftingParams().baseDropoff, 0.39f);
    EXPECT_EQ(gDynMan.GetDraftingParams().leadingExponent, 2.0f);
    EXPECT_EQ(gDynMan.GetDraftingParams().followingExponent, 2.0f);
    EXPECT_NEAR(gDynMan.GetDraftTable(25, 0), 2.0f * 0.19496f, 2e-5f);
}

TEST_F(DraftingTest, AFollowerStraightBehindFeelsTheWakeAlongTheLeadersPath)
{
    Vehicle& leader = Car(0, 0.0f, 0.0f, 40.0f);
    // Ten metres behind is 10 * 137 / 55.6 = 24.64 rows past the leader's row, 25.0025. The other
    // way round the leader sits at row 25.0025 - 24.64 = 0.36 of the follower's table, so only
    // just inside it.
    Vehicle& follower = Car(1, -10.0f, 0.0f, 40.0f);
    Field();
    gDynMan.UpdateDrafting();
    const float t = 10.0f * 137.0f / 55.6f + 25.0025f;
    EXPECT_NEAR(t, 49.64f, 0.01f);
    const float e = TableAt(t, 0.0f);
    const Vec3 wake = follower.GetWakeAirVelocity();
    EXPECT_NEAR(wake.x, e * 40.0f, 1e-3f);
    EXPECT_NEAR(wake.z, 0.0f, 1e-3f);
    EXPECT_EQ(wake.y, 0.0f);
    // The leader, just ahead of the follower, gets a small share from its leading rows.
    EXPECT_GT(leader.GetWakeAirVelocity().x, 0.0f);
}

TEST_F(DraftingTest, ACarBesideTheWakeGetsNothing)
{
    const float v = 40.0f;
    const float w = 25.0025f / 15.0f + 1.0f; // the wake's columns at the leader's row
    // For v = 40 this is 5.218 * 7.667 / 16 + 0.2, about 2.7 m to the side: 0.2 m past the
    // counter-flow's edge.
    const float beyond = 0.825f * std::sqrt(v) * (w + 5.0f) / 16.0f + 0.2f;
    Car(0, 0.0f, 0.0f, v);
    Vehicle& beside = Car(1, 0.0f, beyond, 0.0f);
    Field();
    // A value left from before, so the zero expected below must have been written by
    // UpdateDrafting.
    beside.SetWakeAirVelocity(Vec3(1.0f, 1.0f, 1.0f));
    gDynMan.UpdateDrafting();
    EXPECT_EQ(beside.GetWakeAirVelocity(), Vec3());
}

TEST_F(DraftingTest, OverlappingWakesAddLessThanTheirSum)
{
    Car(0, 0.0f, 0.0f, 40.0f);
    Vehicle& follower = Car(2, -10.0f, 0.0f, 0.0f);
    Field();
    gDynMan.UpdateDrafting();
    const float single = follower.GetWakeAirVelocity().x;
    ASSERT_GT(single, 0.0f);
    Car(1, 0.0f, 0.0f, 40.0f); // a second leader giving the same share
    Field();
    gDynMan.UpdateDrafting();
    // Equal shares s join as the root of s * s + s * s, which is 1.414 s and not 2 s. It also
    // shows that a second update replaces the first result.
    EXPECT_NEAR(follower.GetWakeAirVelocity().x, single * std::sqrt(2.0f), 1e-4f);
}

TEST_F(DraftingTest, GhostsAndBrokenCarsNeitherCastNorFeelWakes)
{
    Car(0, 0.0f, 0.0f, 40.0f, kControllerGhost);
    Vehicle& follower = Car(1, -10.0f, 0.0f, 40.0f);
    // This ghost is 5 m behind the other one but 5 m ahead of the follower, within reach of the
    // follower's leading rows, so its zero tests the feeling side too.
    Vehicle& ghostBehind = Car(2, -5.0f, 0.0f, 40.0f, kControllerGhost);
    Field();
    gDynMan.UpdateDrafting();
    EXPECT_EQ(follower.GetWakeAirVelocity(), Vec3());
    EXPECT_EQ(ghostBehind.GetWakeAirVelocity(), Vec3());

    // A car whose velocity is not finite: no wake from it, none on it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Car(0, 0.0f, 0.0f, nan);
    Car(2, -5.0f, 0.0f, 40.0f);
    Vehicle& broken = gDynMan.GetSlot(0).GetVehicle();
    broken.SetWakeAirVelocity(Vec3(1.0f, 0.0f, 0.0f));
    Field();
    gDynMan.UpdateDrafting();
    EXPECT_EQ(broken.GetWakeAirVelocity(), Vec3());
    EXPECT_TRUE(std::isfinite(follower.GetWakeAirVelocity().x));
    EXPECT_GT(follower.GetWakeAirVelocity().x, 0.0f); // from the sound car ahead of it
}

} // namespace
