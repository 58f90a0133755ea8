// The recovery of a computer car that has lost the ground: the synthetic car coasts off
// the edge of a small square of ground, and the 8 Hz recovery puts it back where it last
// stood on all its wheels before it has fallen far. With the player's "Crash Recovery"
// off, nothing catches it.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Trace.h"
#include "support/ProgramState.h"
#include "support/SimpleCar.h"

namespace {

using namespace tarn;

// The ground: a square from -20 to 20 m in x and z at height 0.
constexpr float kGroundHalf = 20.0f;

class RecoveryTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        HatTree::Reset();
        HDVehicle::Reset();
        slot_ = std::make_unique<Slot>();
        car().SetSlot(slot_.get(), 0);
        car().SetController(kControllerComputer, false);
        VehicleParams params;
        VehicleSetup setup;
        testing_support::MakeTestCar(root_.string(), params, setup);
        car().Reset();
        car().SetPasses(params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold));
        car().SetupSimpleModel(params, setup);
        ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), kGroundHalf));
        Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/log");
    }

    void TearDown() override
    {
        Trace::Reset();
        HatTree::Reset();
        slot_.reset();
        ProgramTest::TearDown();
    }

    Vehicle& car() { return slot_->GetVehicle(); }

    std::string ReadTrace()
    {
        Trace::Reset();
        std::ifstream in(UserDir() + "/log/trace.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Settles the car 10 m from the ground's far edge, then lets it coast towards it at
    // 15 m/s for the given time, the dynamics clock's 40 Hz steps and 8 Hz recovery.
    struct Run {
        float lowest = 1e9f;
        bool beyondTheEdge = false;
    };
    Run CoastOffTheEdge(float seconds)
    {
        car().SetPose(Vec3(0.0f, car().GetCentreOfGravityHeight(), 10.0f - kGroundHalf), Vec3());
        Run run;
        // A running engine leaves the brakes off: the car rolls on in neutral.
        car().StartEngine(true);
        Advance(1.0f, run);
        car().LaunchAtVelocity(Vec3(0.0f, 0.0f, -15.0f));
        car().ShiftGear(0);
        Advance(1.0f + seconds, run);
        return run;
    }

    // The dynamics clock's 40 Hz steps and the 8 Hz recovery up to the given time.
    void Advance(float until, Run& run)
    {
        while (car().GetStateTime() < until) {
            car().Step(car().GetStateTime() + 0.025f);
            if (++step_ % 5 == 0)
                car().UpdateRecovery(0.125f);
            run.lowest = std::min(run.lowest, car().GetPosition().y);
            run.beyondTheEdge = run.beyondTheEdge || car().GetPosition().z < -kGroundHalf;
        }
    }

    int step_ = 0;

    std::unique_ptr<Slot> slot_;
};

TEST_F(RecoveryTest, ACarThatCoastsOffTheGroundIsPutBackWhereItLastStood)
{
    const Run run = CoastOffTheEdge(5.0f);
    EXPECT_TRUE(run.beyondTheEdge);
    // Put back within a quarter of a second of leaving: never a metre below the ground.
    EXPECT_GT(run.lowest, -1.0f);
    const Vec3 p = car().GetPosition();
    EXPECT_LT(std::max(std::fabs(p.x), std::fabs(p.z)), kGroundHalf);
    EXPECT_LT(car().GetVelocity().Length(), 0.1f);
    for (int w = 0; w < 4; ++w)
        EXPECT_GE(car().GetWheel(w).deflection, 0.0f) << "wheel " << w << " off the ground";
    EXPECT_NE(ReadTrace().find("lost the ground"), std::string::npos);
}

// A car placed in the air over the ground (a start spot is given a little above it) is
// left to land there: neither put back where it stood before nor held in the air.
TEST_F(RecoveryTest, ACarPlacedAboveTheGroundLandsWhereItWasPlaced)
{
    car().SetPose(Vec3(0.0f, car().GetCentreOfGravityHeight(), 0.0f), Vec3());
    car().StartEngine(true);
    Run run;
    Advance(1.0f, run);
    car().PlaceAt(Vec3(8.0f, 1.5f, 8.0f), Vec3());
    car().LaunchAtVelocity(Vec3());
    Advance(3.0f, run);
    const Vec3 p = car().GetPosition();
    EXPECT_NEAR(p.x, 8.0f, 0.5f);
    EXPECT_NEAR(p.z, 8.0f, 0.5f);
    for (int w = 0; w < 4; ++w)
        EXPECT_GE(car().GetWheel(w).deflection, 0.0f) << "wheel " << w << " still in the air";
    EXPECT_EQ(ReadTrace().find("lost the ground"), std::string::npos);
}

TEST_F(RecoveryTest, WithoutCrashRecoveryTheCarFalls)
{
    gPlayerFile[pf::CrashRecovery].Set(false);
    const Run run = CoastOffTheEdge(3.0f);
    EXPECT_LT(run.lowest, -10.0f);
    EXPECT_EQ(ReadTrace().find("lost the ground"), std::string::npos);
}

// A car on its roof that has stopped is turned back onto its wheels after 5 s, facing
// where it faced; one still moving at 6 m/s is left however long it lies there.
TEST_F(RecoveryTest, ACarOnItsRoofIsTurnedUprightOnlyOnceItHasStopped)
{
    const float heading = 0.6f;
    for (const float speed : {6.0f, 0.0f}) {
        SCOPED_TRACE(speed);
        car().SetPose(Vec3(5.0f, 2.0f, 5.0f), Vec3(0.0f, heading, 3.14159265f));
        const float v[3] = {speed, 0.0f, 0.0f};
        for (int update = 0; update < 80; ++update) {
            car().SetVelocity(v);
            car().UpdateRecovery(0.125f);
        }
        const bool upright = car().GetOrientation().m[1][1] > 0.99f;
        EXPECT_EQ(upright, speed == 0.0f);
    }
    const Vec3 forward(car().GetOrientation().m[0][2], 0.0f, car().GetOrientation().m[2][2]);
    EXPECT_NEAR(std::atan2(forward.x, forward.z), heading, 1e-4f);
}

// After the start a car that stays within a metre of one place longer than the stuck
// limit is taken off the track (a track without waypoints has no edge to be beyond);
// moving on restarts the count.
TEST_F(RecoveryTest, AStuckCarIsStrandedOnceItHasStayedPutLongerThanTheLimit)
{
    gGame.SetRacePhase(kPhaseGreen);
    gDynMan.SetStuckLimit(2.0f);
    car().SetPose(Vec3(10.0f, car().GetCentreOfGravityHeight(), 10.0f), Vec3());
    car().UpdateRecovery(0.125f); // the anchor
    for (int update = 0; update < 12; ++update)
        car().UpdateRecovery(0.125f);
    EXPECT_NEAR(car().GetStuckTime(), 1.5f, 1e-5f);
    car().SetPose(car().GetPosition() + Vec3(1.5f, 0.0f, 0.0f), Vec3());
    car().UpdateRecovery(0.125f);
    EXPECT_EQ(car().GetStuckTime(), 0.0f);
    EXPECT_EQ(car().GetDamageState(), 0);
    for (int update = 0; update < 17; ++update)
        car().UpdateRecovery(0.125f);
    EXPECT_EQ(car().GetDamageState(), 2);
    EXPECT_EQ(slot_->GetRaceStatus().strandedCount, 1);
    gGame.SetRacePhase(0);
}

} // namespace
