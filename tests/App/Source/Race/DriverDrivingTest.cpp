// The computer driver on the synthetic track with the synthetic car: path tracking, the
// speed plan, pedals, steering and recovery, traffic, the pit plan and the driving step.
// Where a value depends on the car, the expectation is read from the same car.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "Framework/ConfigTree.h"
#include "Framework/SmartFile.h"
#include "Net/netcomm.h"
#include "support/ProgramState.h"
#include "support/SimpleCar.h"
#include "support/SyntheticTrack.h"

using namespace tarn;

namespace {

constexpr float kPi = 3.14159265f;

class DriverDrivingTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        HatTree::Reset();
        HDVehicle::Reset();
        AIDatabase::Reset();
        ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 1000.0));
        track_ = synthetic_track::Build(options_);
        ASSERT_TRUE(synthetic_track::LoadIntoDatabase(track_));
        gGame.SetSessionType(kSessionRace1);
        for (int i : {kSelf, kOther}) {
            Vehicle& car = gDynMan.GetSlot(i).GetVehicle();
            car.SetController(kControllerComputer, false);
            VehicleParams params;
            VehicleSetup setup;
            testing_support::MakeTestCar(root_.string(), params, setup);
            car.SetupSimpleModel(params, setup);
            car.BuildPerformanceTables(false);
        }
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        car().BuildSpeedProfile();
        driver().LoadScript();
        driver().run.coldStartFactor = 1.0f;
        driver().script.steeringLock = 0.3f;
        Park(kOther, 400.0f, 0.0f, 0.0f); // out of the way, on the far straight
    }

    void TearDown() override
    {
        NetComm::SetMode(kNetOff);
        AIDatabase::Reset();
        HatTree::Reset();
        HDVehicle::Reset();
        ProgramTest::TearDown();
    }

    static constexpr int kSelf = 2;
    static constexpr int kOther = 3;
    static Slot& slot(int i = kSelf) { return gDynMan.GetSlot(i); }
    static Vehicle& car(int i = kSelf) { return slot(i).GetVehicle(); }
    static Driver& driver(int i = kSelf) { return slot(i).GetComputerDriver(); }

    // Puts a car on the track's centre line at a lap distance, facing along the track,
    // moving at a speed, a lateral offset to the right; its driver finds its path again.
    void Park(int i, float lapDistance, float speed, float offset)
    {
        const synthetic_track::LinePoint p = synthetic_track::CentreLineAt(options_, lapDistance);
        const Vec3 right(p.direction.z, 0.0f, -p.direction.x);
        const Vec3 at(p.position.x + right.x * offset, 0.0f, p.position.z + right.z * offset);
        car(i).PlaceAt(at, Vec3(0.0f, std::atan2(-p.direction.x, -p.direction.z), 0.0f));
        car(i).LaunchAtVelocity(Vec3(p.direction.x * speed, 0.0f, p.direction.z * speed));
        const float v[3] = {p.direction.x * speed, 0.0f, p.direction.z * speed};
        car(i).SetVelocity(v);
        Driver& d = driver(i);
        d.ClearPathList();
        d.RetrackPath();
        Track(i);
    }

    // One path update with the car's own heading, as the step does it.
    static void Track(int i = kSelf) { ASSERT_TRUE(driver(i).TrackPath()); }

    synthetic_track::Options options_;
    synthetic_track::Track track_;
};

// ---- Path tracking ----

TEST_F(DriverDrivingTest, AFarCarFindsItsWaypointAgainByAFullSearch)
{
    Park(kSelf, 100.0f, 10.0f, 0.0f);
    const Waypoint* before = driver().path[0];
    ASSERT_NE(before, nullptr);
    // 40 m on: within reach, the car walks on from where it was.
    for (float along : {140.0f, 230.0f}) {
        SCOPED_TRACE(along);
        const synthetic_track::LinePoint p = synthetic_track::CentreLineAt(options_, along);
        car().PlaceAt(p.position, car().GetAngles());
        Track();
        EXPECT_NEAR(driver().path[0]->lapDistance, along, 6.0f);
    }
}

TEST_F(DriverDrivingTest, CrossingTheLineCountsOnceAndTheLapDistanceRunsOn)
{
    const float length = AIDatabase::GetLapLength();
    Park(kSelf, length - 12.0f, 10.0f, 0.0f);
    EXPECT_EQ(driver().GetPassedStartLine(), 0);
    for (float along : {3.0f, 8.0f, 14.0f}) {
        const synthetic_track::LinePoint p = synthetic_track::CentreLineAt(options_, along);
        car().PlaceAt(p.position, car().GetAngles());
        Track();
    }
    EXPECT_EQ(driver().GetPassedStartLine(), 1);
    EXPECT_GT(driver().GetContinuousLapDistance(), length);
}

TEST_F(DriverDrivingTest, LookAheadLevelFollowsTheSpeedAndIsAtLeastOneOnThePitLane)
{
    const struct {
        float speed;
        int level;
    } cases[] = {{10.0f, 0}, {20.0f, 1}, {40.0f, 2}, {70.0f, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        Park(kSelf, 100.0f, c.speed, 0.0f);
        EXPECT_EQ(driver().GetLookAheadLevel(), c.level);
    }

    // On the pit lane, walking pace: level 1, and the ratio against the pit-lane limit.
    driver().SetPathMode(1);
    driver().ClearPathList();
    const Vec3 pit(track_.nodes[static_cast<size_t>(track_.trackNodes + 5)].position);
    car().PlaceAt(pit, Vec3(0.0f, -0.5f * kPi, 0.0f));
    const float v[3] = {2.0f, 0.0f, 0.0f};
    car().SetVelocity(v);
    driver().RetrackPath();
    ASSERT_EQ(driver().path[0]->pathId, 1);
    EXPECT_EQ(driver().GetLookAheadLevel(), 1);
    EXPECT_NEAR(driver().GetSpeedRatio(), std::min(2.0f / Steward::GetPitSpeedLimit(), 1.0f), 1e-5f);
}

// ---- Speed plan ----

TEST_F(DriverDrivingTest, AFreeRoadGivesFullThrottleOnTheLineAndLessOffIt)
{
    const struct {
        float speed;
        float offset;
        float throttle;
    } cases[] = {{8.0f, 0.0f, 1.0f}, {8.0f, 9.0f, 0.4f}, {27.0f, 9.0f, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        Park(kSelf, 5.0f, c.speed, c.offset);
        driver().SetPedals(0.0f, 0.0f);
        for (int step = 0; step < 40; ++step)
            driver().PlanSpeed();
        EXPECT_EQ(driver().GetBrake(), 0.0f);
        EXPECT_FLOAT_EQ(driver().GetThrottle(), c.throttle);
    }
}

TEST_F(DriverDrivingTest, TheBrakeRisesByAtMostATenthPerStep)
{
    // Fast, 45 m before the first bend: the plan needs the brake.
    Park(kSelf, 120.0f, 45.0f, 0.0f);
    driver().SetPedals(0.0f, 0.0f);
    for (int step = 1; step <= 6; ++step) {
        driver().PlanSpeed();
        EXPECT_LT(driver().GetLimitingSpeed(), 45.0f);
        EXPECT_FLOAT_EQ(driver().GetBrake(), std::min(car().GetBrakeLimit(), 0.1f * static_cast<float>(step)));
        EXPECT_FLOAT_EQ(driver().GetThrottle(), car().GetCruiseThrottle());
    }
}

TEST_F(DriverDrivingTest, EventWaypointsLimitTheSpeed)
{
    Park(kSelf, 60.0f, 29.0f, 0.0f);
    Waypoint* start = driver().ChooseNextWaypoint(driver().ChooseNextWaypoint(driver().path[0]));
    ASSERT_NE(start, nullptr);
    start->eventType = 1;
    start->eventValue = 39; // 39 / 1.3 = 30 m/s
    driver().PlanSpeed();
    EXPECT_FLOAT_EQ(driver().GetLimitingSpeed(), 9999.0f);
    Park(kSelf, 60.0f, 31.0f, 0.0f);
    driver().PlanSpeed();
    EXPECT_FLOAT_EQ(driver().GetLimitingSpeed(), 30.0f);

    // Further on, an event waypoint allows the pit-lane limit.
    start->eventType = 0;
    Waypoint* later = start;
    for (int i = 0; i < 4; ++i)
        later = later->next;
    later->eventType = 1;
    Park(kSelf, 60.0f, Steward::GetPitSpeedLimit() + 15.0f, 0.0f);
    driver().PlanSpeed();
    EXPECT_FLOAT_EQ(driver().GetLimitingSpeed(), Steward::GetPitSpeedLimit());
}

// The plan reads the same waypoints on every step; their cornering speeds are searched
// again only when the car or the waypoint is no longer what they were searched for, and
// then give what a first search gives.
TEST_F(DriverDrivingTest, CornerSpeedsAreSearchedAgainOnlyWhenTheCarOrTheWaypointChanged)
{
    // Fast, before the first bend: the plan reads the bend's waypoints.
    Park(kSelf, 120.0f, 45.0f, 0.0f);
    car().SetHandicapWeight(100.0f);
    car().BuildPerformanceTables(false);
    // The plan's steps read the same waypoints as its first.
    driver().PlanSpeed();
    const int64_t firstPlan = driver().GetCornerSpeedSearches();
    EXPECT_GT(firstPlan, 0);
    for (int step = 0; step < 5; ++step)
        driver().PlanSpeed();
    EXPECT_EQ(driver().GetCornerSpeedSearches(), firstPlan);

    std::vector<Waypoint*> ahead;
    for (Waypoint* w = driver().path[0]; w && ahead.size() < 40; w = w->next)
        ahead.push_back(w);
    const auto speeds = [&] {
        std::vector<float> v;
        for (const Waypoint* w : ahead)
            v.push_back(driver().GetCornerSpeed(*w));
        return v;
    };
    const std::vector<float> first = speeds();
    ASSERT_NE(std::adjacent_find(first.begin(), first.end(), std::not_equal_to<>()), first.end())
        << "the waypoints ahead include a bend";
    const auto searchedAgain = [&](const char* what, const std::vector<float>& expected) {
        SCOPED_TRACE(what);
        const int64_t before = driver().GetCornerSpeedSearches();
        EXPECT_EQ(speeds(), expected);
        return driver().GetCornerSpeedSearches() - before;
    };

    EXPECT_EQ(searchedAgain("again", first), 0);
    // Tables derived from the same inputs are not built again, and nothing is searched.
    car().BuildPerformanceTables(false);
    EXPECT_EQ(searchedAgain("same tables", first), 0);

    // Each change searches every speed again.
    const int64_t all = static_cast<int64_t>(ahead.size());
    car().SetHandicapWeight(400.0f);
    const std::vector<float> heavier = speeds();
    EXPECT_NE(heavier, first);
    car().SetHandicapWeight(100.0f);
    EXPECT_EQ(searchedAgain("mass back", first), all);
    // The speed profile's tables come and go: built twice, the same tables at the end.
    car().BuildSpeedProfile();
    EXPECT_EQ(searchedAgain("tables rebuilt", first), all);

    // A waypoint made a tight bend is searched again, and again once it is straight.
    const auto fastest = std::max_element(first.begin(), first.end());
    Waypoint& straight = *ahead[static_cast<size_t>(fastest - first.begin())];
    const float curvature = straight.lateralCurvature;
    straight.lateralCurvature = 0.1f;
    EXPECT_LT(driver().GetCornerSpeed(straight), *fastest);
    straight.lateralCurvature = curvature;
    EXPECT_EQ(searchedAgain("curvature back", first), 1);
}

// ---- Pedals ----

TEST_F(DriverDrivingTest, ASpeedCapLowersTheThrottleThenBrakes)
{
    Park(kSelf, 100.0f, 11.0f, 0.0f);
    driver().SetPedals(1.0f, 0.05f);
    driver().SetTargetSpeedCap(10.0f);
    driver().ControlPedals();
    EXPECT_FLOAT_EQ(driver().GetThrottle(), car().GetCruiseThrottle() * 0.5f);
    EXPECT_FLOAT_EQ(driver().GetBrake(), 0.05f);

    Park(kSelf, 100.0f, 13.0f, 0.0f);
    driver().SetPedals(1.0f, 0.0f);
    driver().SetTargetSpeedCap(10.0f);
    driver().ControlPedals();
    EXPECT_EQ(driver().GetThrottle(), 0.0f);
    EXPECT_GE(driver().GetBrake(), car().GetBrakeLimit() / 3.0f - 1e-6f);
}

TEST_F(DriverDrivingTest, ARaceColdStartWarmsTheDriverUpAndDown)
{
    Park(kSelf, 100.0f, 10.0f, 0.0f);
    Driver::RunState& run = driver().run;
    run.coldStartActive = 1;
    run.coldStartDuration = 10.0f;
    run.coldStartMinimum = 0.5f;
    const struct {
        float elapsed;
        float factor;
    } cases[] = {{5.0f, 0.75f}, {10.0f, 0.5f}, {15.0f, 0.75f}, {20.0f, 1.0f}, {30.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        run.coldStartTime = 100.0f;
        driver().SetStepTime(100.0f + c.elapsed);
        driver().SetTargetSpeedCap(999999.0f);
        driver().ControlPedals();
        EXPECT_FLOAT_EQ(driver().GetColdStartFactor(), c.factor);
    }
}

TEST_F(DriverDrivingTest, TractionControlCutsToTheNeutralThrottleWhateverItsResponse)
{
    Park(kSelf, 100.0f, 10.0f, 0.0f);
    driver().script.tcGripThreshold = 0.7f;
    driver().script.tcThrottleFract = 1.2f;
    car().GetWheel(kWheelRearLeft).slipScale = 0.35f;
    car().GetWheel(kWheelRearRight).slipScale = 0.35f;
    const float expected = std::min(car().GetZeroTorqueThrottle() * 1.2f, 1.0f);
    float indicators[2];
    for (int k = 0; k < 2; ++k) {
        driver().script.tcResponse = k == 0 ? 0.0f : 1.0f;
        driver().SetPedals(0.9f, 0.0f);
        driver().SetTargetSpeedCap(999999.0f);
        driver().ControlPedals();
        EXPECT_FLOAT_EQ(driver().GetThrottle(), expected);
        indicators[k] = driver().GetTractionIndicator();
    }
    EXPECT_NE(indicators[0], indicators[1]);
}

// ---- Steering and recovery ----

TEST_F(DriverDrivingTest, AngleDiffWrapsOnceIntoPlusMinusPi)
{
    const struct {
        float a, b, d;
    } cases[] = {{0.0f, 1.0f, 1.0f}, {3.0f, -3.0f, -6.0f + 2.0f * kPi}, {-3.0f, 3.0f, 6.0f - 2.0f * kPi},
                 {0.0f, 7.0f, 7.0f - 2.0f * kPi}, {0.0f, 10.0f, 10.0f - 2.0f * kPi}};
    for (const auto& c : cases)
        EXPECT_NEAR(Driver::AngleDiff(c.a, c.b), c.d, 1e-5f);
}

TEST_F(DriverDrivingTest, SteeringMovesATenthPerStepAtMost)
{
    // Far to the side of the line: the aim lies well to the left.
    Park(kSelf, 100.0f, 10.0f, 5.0f);
    driver().RunController();
    float last = driver().GetSteering();
    for (int step = 0; step < 15; ++step) {
        driver().SteerToLine();
        EXPECT_LE(std::fabs(driver().GetSteering() - last), 0.1f + 1e-6f);
        EXPECT_LE(std::fabs(driver().GetSteering()), 1.0f);
        last = driver().GetSteering();
    }
    EXPECT_LT(last, 0.0f);
}

TEST_F(DriverDrivingTest, ACarHeldStillReversesThenStopsThenDrivesOn)
{
    Park(kSelf, 102.0f, 0.0f, 0.0f);
    driver().run.drivingState = Driver::kDrive;
    driver().SetStuckCheck(4.0f);
    driver().SetStepTime(2.0f);
    driver().CheckStuck();
    EXPECT_EQ(driver().run.drivingState, Driver::kDrive);
    driver().SetStepTime(4.1f);
    driver().CheckStuck();
    EXPECT_EQ(driver().run.drivingState, Driver::kReversing);
    // Turned away from its waypoint, it reverses until the next check; having moved,
    // it then stops.
    Vec3 angles = car().GetAngles();
    angles.y += kPi;
    car().PlaceAt(car().GetPosition(), angles);
    Track();
    driver().SetStepTime(6.0f);
    driver().CheckStuck();
    EXPECT_EQ(driver().run.drivingState, Driver::kReversing);
    const Vec3 p = car().GetPosition();
    car().PlaceAt(Vec3(p.x - 2.0f, 0.0f, p.z), angles);
    driver().SetStepTime(8.2f);
    driver().CheckStuck();
    EXPECT_EQ(driver().run.drivingState, Driver::kStopping);

    // Pointing at its waypoint it stops reversing at once.
    driver().run.drivingState = Driver::kReversing;
    angles.y -= kPi;
    car().PlaceAt(p, angles);
    Track();
    driver().SetStepTime(8.3f);
    driver().CheckStuck();
    EXPECT_EQ(driver().run.drivingState, Driver::kStopping);
}

TEST_F(DriverDrivingTest, ACarSlidingFurtherThanHalfARadianFromItsHeadingCountsTowardsStuck)
{
    // The travel turned from the heading by each angle, either way: only beyond 0.5 rad
    // does a car at a high speed ratio count up, and close to that angle on both sides too.
    const struct {
        float angle;
        bool counts;
    } cases[] = {{0.0f, false},  {0.3f, false},  {0.44f, false},  {0.46f, false},
                 {0.49f, false}, {0.51f, true},  {0.55f, true},   {1.0f, true},
                 {2.0f, true},   {kPi, true},    {-0.49f, false}, {-0.51f, true}};
    // Full throttle at 30 m/s gives a high speed ratio, closed at walking pace a low one.
    driver().SetPedals(1.0f, 0.0f);
    Park(kSelf, 100.0f, 30.0f, 0.0f);
    ASSERT_GT(driver().GetSpeedRatio(), 0.5f);
    const Vec3 forward = car().GetVelocity() * (1.0f / 30.0f);
    driver().SetStepTime(0.0f);
    for (const bool fast : {true, false}) {
        if (!fast) {
            driver().SetPedals(0.0f, 0.0f);
            Park(kSelf, 100.0f, 3.0f, 0.0f);
            ASSERT_LE(driver().GetSpeedRatio(), 0.5f);
        }
        driver().SetStuckCheck(1000.0f);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.angle);
            for (const float speed : {0.5f, 30.0f}) {
                const float cs = std::cos(c.angle);
                const float sn = std::sin(c.angle);
                const float v[3] = {speed * (forward.x * cs - forward.z * sn), 0.0f,
                                    speed * (forward.x * sn + forward.z * cs)};
                car().SetVelocity(v);
                driver().run.drivingState = Driver::kDrive;
                const int32_t before = driver().GetStuckCounter();
                driver().CheckStuck();
                EXPECT_EQ(driver().GetStuckCounter(),
                          fast && c.counts ? before + 5 : std::max(before - 1, 0));
                // Driving straight on again winds the count down, short of the limit
                // that would make the car spin.
                const float ahead[3] = {speed * forward.x, 0.0f, speed * forward.z};
                car().SetVelocity(ahead);
                for (int step = 0; step < 10 && driver().GetStuckCounter() > 0; ++step)
                    driver().CheckStuck();
                ASSERT_EQ(driver().GetStuckCounter(), 0);
                ASSERT_EQ(driver().run.drivingState, Driver::kDrive);
            }
        }
    }
}

// ---- Traffic ----

TEST_F(DriverDrivingTest, ACarHeldOnTheGridIsNotStuckWhenItIsLetGo)
{
    // Put on its spot at 0 s, the car waits through the lights and goes at 9 s: its
    // first look for being stuck comes 4 s after it goes, not at the green light.
    Park(kSelf, 102.0f, 0.0f, 0.0f);
    gVidMan.ResetClock(0.0);
    driver().SetGoFlag(false);
    driver().ResetForStart();
    driver().run.drivingState = Driver::kDrive;
    gVidMan.ResetClock(9.0);
    driver().Go();
    driver().SetStepTime(9.1f);
    driver().CheckStuck();
    EXPECT_EQ(driver().run.drivingState, Driver::kDrive);
    // Still standing 4 s after going, it is stuck after all.
    driver().SetStepTime(13.1f);
    driver().CheckStuck();
    EXPECT_EQ(driver().run.drivingState, Driver::kReversing);
}

TEST_F(DriverDrivingTest, FarAndBehindCarsAreLeftOutAndAFreeRoadClampsThePreferredLine)
{
    Park(kSelf, 60.0f, 20.0f, 0.0f);
    Park(kOther, 60.0f - 6.0f, 20.0f, 0.0f); // 6 m behind: not scanned
    driver().ScanNearbyCars();
    EXPECT_EQ(driver().GetNearbyCar(0).other, nullptr);

    // 110 m ahead: scanned, but the traffic layer leaves it alone.
    Park(kOther, 170.0f, 20.0f, 0.0f);
    driver().ScanNearbyCars();
    EXPECT_EQ(driver().GetNearbyCar(0).other, &slot(kOther));
    driver().SetPreferredLineOffset(100.0f);
    driver().RunController();
    EXPECT_FLOAT_EQ(driver().GetTargetOffset(), driver().GetCorridorBound(1));
    driver().SetPreferredLineOffset(-100.0f);
    driver().RunController();
    EXPECT_FLOAT_EQ(driver().GetTargetOffset(), driver().GetCorridorBound(0));
}

TEST_F(DriverDrivingTest, CarsAtTheSameDistanceComeInTheOrderOfTheList)
{
    // Two cars ahead exactly as far away in different directions, in different cells of
    // the search: the one earlier in the vehicle list comes first, whichever the search
    // meets first, and a car further off comes after both.
    constexpr int kThird = 4;
    constexpr int kFourth = 5;
    for (int i : {kThird, kFourth}) {
        car(i).SetController(kControllerComputer, false);
        VehicleParams params;
        VehicleSetup setup;
        testing_support::MakeTestCar(root_.string(), params, setup);
        car(i).SetupSimpleModel(params, setup);
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        const Vec3 first(30.0f, 0.0f, 40.0f);
        const Vec3 second(-40.0f, 0.0f, 30.0f);
        car().SetPose(Vec3(), Vec3());
        car(kOther).SetPose(swapped ? second : first, Vec3());
        car(kThird).SetPose(swapped ? first : second, Vec3());
        car(kFourth).SetPose(Vec3(0.0f, 0.0f, 51.0f), Vec3());
        driver().ScanNearbyCars();
        EXPECT_EQ(driver().GetNearbyCar(0).other, &slot(kOther));
        EXPECT_EQ(driver().GetNearbyCar(1).other, &slot(kThird));
        EXPECT_EQ(driver().GetNearbyCar(2).other, &slot(kFourth));
        EXPECT_EQ(driver().GetNearbyCar(0).distanceSquared, 2500.0f);
        EXPECT_EQ(driver().GetNearbyCar(3).other, nullptr);
    }
}

TEST_F(DriverDrivingTest, AHumanCarAheadIsHandledFirst)
{
    Park(kSelf, 60.0f, 20.0f, 0.0f);
    Park(kOther, 80.0f, 20.0f, 0.0f);
    car(kOther).SetController(kControllerLocalPlayer, false);
    driver().ScanNearbyCars();
    driver().RunController();
    const Driver::NearbyCar& entry = driver().GetNearbyCar(0);
    ASSERT_EQ(entry.other, &slot(kOther));
    ASSERT_GE(entry.trackingIndex, 0);
    EXPECT_EQ(driver().GetTrackingRecord(entry.trackingIndex).holdTime, -1.0f);
}

TEST_F(DriverDrivingTest, StartHoldKeepsTheOffsetUntilThePathBends)
{
    Park(kSelf, 60.0f, 10.0f, 2.5f);
    driver().SetStartHoldMode(2);
    driver().SetPreferredLineOffset(0.0f);
    driver().RunController();
    EXPECT_EQ(driver().GetStartHoldMode(), 2);
    EXPECT_FLOAT_EQ(driver().GetTargetOffset(), driver().GetCurrentLateralOffset());

    // In the first bend: the segments turn by more than 0.05 rad.
    Park(kSelf, 190.0f, 10.0f, 2.5f);
    driver().RunController();
    EXPECT_EQ(driver().GetStartHoldMode(), 1);
}

// ---- Race behaviour ----

TEST_F(DriverDrivingTest, AStandingFormationBringsTheCarBackOntoItsGridSpot)
{
    // The first grid spot lies 12 m before the line, 2 m left of the centre.
    gGame.SetStartMode(kFormationStandingStart);
    gGame.SetRacePhase(kPhaseFormation);
    driver().GetRaceStatus().gridPosition = 1;
    driver().SetGoFlag(true);
    const float length = AIDatabase::GetLapLength();
    Vec3 spot, angles;
    AIDatabase::GetGridSpot(0, spot, angles);

    // Pulling away from its spot at the start of the lap, the car is not stopped.
    Park(kSelf, length - 10.0f, 3.0f, -2.0f);
    driver().SetTargetSpeedCap(999999.0f);
    driver().RaceBehaviour();
    EXPECT_TRUE(driver().IsGo());
    EXPECT_GT(driver().GetTargetSpeedCap(), 15.0f);

    // Coming round, 30 m short of the spot: 0.4 x 30 + 3.
    Park(kSelf, 300.0f, 20.0f, 0.0f);
    driver().RaceBehaviour();
    Park(kSelf, length - 42.0f, 15.0f, -2.0f);
    driver().SetTargetSpeedCap(999999.0f);
    driver().RaceBehaviour();
    EXPECT_NEAR(driver().GetTargetSpeedCap(), 15.0f, 0.2f);
    EXPECT_TRUE(driver().IsGo());

    // Past the spot, it stands on it without its go flag, its engine running.
    Park(kSelf, length - 11.0f, 2.0f, -2.0f);
    driver().RaceBehaviour();
    EXPECT_FALSE(driver().IsGo());
    EXPECT_NEAR(car().GetPosition().x, spot.x, 0.01f);
    EXPECT_NEAR(car().GetPosition().z, spot.z, 0.01f);
    EXPECT_FLOAT_EQ(car().GetVelocity().Length(), 0.0f);
}

TEST_F(DriverDrivingTest, ACarInItsGarageLeavesForTheReconnaissanceAfterItsOwnWait)
{
    gGame.SetRacePhase(kPhaseReconnaissance);
    Vec3 garage, angles;
    Steward::GetSlotGarageSpot(slot(), garage, angles);
    car().PlaceAt(garage, angles);
    car().StopStarter();
    ASSERT_TRUE(car().IsAtGarageSpot());
    driver().pitPlan.fuelPerLap = 2.0f;
    car().SetFuel(5.0f);
    driver().run.drivingState = Driver::kDrive;
    // Its wait: 20 start reactions, up to 5 s of its own and 1 s after the phase start.
    const float earliest = Steward::GetPhaseStart() + 20.0f * driver().GetStartReaction() + 1.0f;

    driver().SetStepTime(earliest - 0.1f);
    driver().RaceBehaviour();
    EXPECT_EQ(driver().run.drivingState, Driver::kDrive);
    EXPECT_FLOAT_EQ(car().GetFuel(), 5.0f);
    EXPECT_EQ(car().GetStarterTimer(), 0.0f);

    driver().SetStepTime(earliest + 5.1f);
    driver().RaceBehaviour();
    EXPECT_EQ(driver().run.drivingState, Driver::kGarageOther);
    EXPECT_FLOAT_EQ(car().GetFuel(), std::min(car().GetFuelCapacity(), 8.0f));
    EXPECT_GT(car().GetStarterTimer(), 0.0f);
    EXPECT_EQ(driver().run.pathMode, 1);

    // Another try comes no sooner than 10 s after this one.
    car().SetFuel(5.0f);
    driver().SetStepTime(earliest + 15.0f);
    driver().RaceBehaviour();
    EXPECT_FLOAT_EQ(car().GetFuel(), 5.0f);
    driver().SetStepTime(earliest + 15.2f);
    driver().RaceBehaviour();
    EXPECT_FLOAT_EQ(car().GetFuel(), std::min(car().GetFuelCapacity(), 8.0f));
}

// ---- Pit strategy ----

TEST_F(DriverDrivingTest, ARaceWithoutFuelWearOrWindowPlansNoStop)
{
    StewardSaveRecord record;
    record.raceLaps = 12;
    ASSERT_TRUE(Steward::RestoreState(record));
    gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeCurrent).Set(0);
    gPlayerFile.Mode(pf::TireWearMultiplier, kModeCurrent).Set(0);
    driver().PlanPitStrategy();
    EXPECT_EQ(driver().pitPlan.stintCount, 1);
    EXPECT_EQ(driver().pitPlan.stints[0].pitLap, 12);
    EXPECT_EQ(driver().pitPlan.stints[0].flags, 8);
    EXPECT_FLOAT_EQ(driver().pitPlan.startFuel, 1.0f);
}

TEST_F(DriverDrivingTest, StopsComeALapLaterOnValberg)
{
    WriteContentFile("GameData/Locations/Valberg/Valberg.TRK", "SceneFile=Valberg.scn\n");
    RaceSetup::LoadTrackList();
    ASSERT_EQ(RaceSetup::GetTrackCount(), 1);
    RaceSetup::SetTrackRaceId(0, "ValbergRace");
    RaceSetup::SetCurrentTrackIndex(0);
    StewardSaveRecord record;
    record.raceLaps = 400;
    ASSERT_TRUE(Steward::RestoreState(record));
    gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeCurrent).Set(1);
    // A race far longer than a tank: stops.
    driver().PlanPitStrategy();
    ASSERT_GT(driver().pitPlan.stintCount, 1);
    const int32_t elsewhere = driver().pitPlan.stints[0].pitLap;
    ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "test.gdb", nullptr);
    ConfigNode* race = gGameDatabase.AddNode("ValbergRace", "", "test.gdb", races);
    gGameDatabase.AddNode("TrackName", "valberg", "test.gdb", race);
    driver().PlanPitStrategy();
    EXPECT_EQ(driver().pitPlan.stints[0].pitLap, elsewhere + 1);
    EXPECT_EQ(driver().pitPlan.stints[driver().pitPlan.stintCount - 1].pitLap, 400);
}

TEST_F(DriverDrivingTest, RainCallsForWetTyres)
{
    driver().pitPlan.defaultCompound = 2;
    driver().SetWetnessFactor(1.0f);
    Weather::onPathWetness = 0.4f;
    EXPECT_EQ(driver().ChooseCompoundKind(), 6);
    Weather::onPathWetness = 0.0f;
    EXPECT_EQ(driver().ChooseCompoundKind(), 2);
    const struct {
        const char* name;
        int32_t kind;
    } names[] = {{"hard compound", 2}, {"Slick Compound", 2}, {"Medium Compound", 3}, {"Soft Compound", 4},
                 {"Intermediate Compound", 5}, {"WET COMPOUND", 6}, {"Monsoon Compound", 7}, {"Other", 1}};
    for (const auto& n : names)
        EXPECT_EQ(ClassifyCompound(n.name), n.kind) << n.name;
}

TEST_F(DriverDrivingTest, ACarOnItsLastRaceLapIsNeverCalledIn)
{
    StewardSaveRecord record;
    record.raceLaps = 10;
    ASSERT_TRUE(Steward::RestoreState(record));
    slot().GetRaceStatus().laps = 9;
    EXPECT_FALSE(slot().RequestPitStop());
    EXPECT_EQ(driver().run.pitRequest, 0);
    slot().GetRaceStatus().laps = 8;
    EXPECT_TRUE(slot().RequestPitStop());
    EXPECT_EQ(driver().run.pitRequest, 1);
    slot().CancelPitStopRequest();
    EXPECT_EQ(driver().run.pitRequest, 0);
}

// A stop is granted to a car still in the race; only a car that can drive there is
// sent down the pit lane by it.
TEST_F(DriverDrivingTest, APitStopIsGrantedByTheCarsCondition)
{
    StewardSaveRecord record;
    record.raceLaps = 10;
    ASSERT_TRUE(Steward::RestoreState(record));
    // In this order: a lost wheel stays lost.
    const struct {
        const char* what;
        bool retired;
        bool wheelLost;
        bool granted;
        int32_t pitRequest;
    } cases[] = {
        {"running", false, false, true, 1},
        {"retired", true, false, false, 0},
        {"a wheel lost", false, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        slot().GetRaceStatus().finishStatus = c.retired ? RaceStatus::kRetired : RaceStatus::kRunning;
        if (c.wheelLost)
            car().DetachPart(0);
        EXPECT_EQ(slot().RequestPitStop(), c.granted);
        EXPECT_EQ(driver().run.pitRequest, c.pitRequest);
        slot().CancelPitStopRequest();
    }
    slot().GetRaceStatus().finishStatus = RaceStatus::kRunning;
    // The lost wheel holds the car where it stands.
    driver().run.pitRequest = 0;
    Park(kSelf, 60.0f, 20.0f, 0.0f);
    driver().PlanSpeed();
    EXPECT_EQ(car().GetSpeed(), 0.0f);
    EXPECT_EQ(driver().GetBrake(), 1.0f);
    EXPECT_EQ(driver().GetThrottle(), 0.0f);
}

// The lap's pit check reads the tyres as the car has them: worn tread, a puncture, and
// the lock that keeps the tyres on.
TEST_F(DriverDrivingTest, TheLapsPitCheckCallsACarInForItsTyres)
{
    StewardSaveRecord record;
    record.raceLaps = 10;
    ASSERT_TRUE(Steward::RestoreState(record));
    driver().PlanPitStrategy();
    slot().GetRaceStatus().laps = 2;
    ASSERT_GT(driver().pitPlan.stints[driver().pitPlan.currentStint].pitLap, 2);
    const struct {
        const char* what;
        float tread;
        bool flat;
        bool locked;
        bool called;
    } cases[] = {
        {"fresh tyres", 1.0f, false, false, false},
        {"tread at 0.92", 0.92f, false, false, false},
        {"tread at 0.85", 0.85f, false, false, true},
        {"a puncture", 1.0f, true, false, true},
        {"a puncture, tyres locked", 1.0f, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int w = 0; w < 4; ++w) {
            car().GetWheel(w).gripLevel = c.tread;
            car().GetWheel(w).flat = false;
        }
        if (c.flat)
            car().GetWheel(3).flat = true;
        car().SetTyreChangeLock(c.locked);
        driver().run.pitRequest = 0;
        driver().DecideLapPitStop();
        EXPECT_EQ(car().GetPitAction().GetState() == PitStateRequested, c.called);
        slot().CancelPitStopRequest();
    }
    car().GetWheel(3).flat = false;
    car().SetTyreChangeLock(false);
}

// The fuel test reckons with what the car burns on this track, also where that is less
// than one unit a lap.
TEST_F(DriverDrivingTest, TheFuelTestUsesTheCarsRealConsumption)
{
    StewardSaveRecord record;
    record.raceLaps = 10;
    ASSERT_TRUE(Steward::RestoreState(record));
    gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeCurrent).Set(1);
    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(root_.string(), params, setup);
    car().SetupSimpleModel(params, setup);
    const float perUnitRate = car().GetFuelRate() * car().GetFuelEstimate();
    ASSERT_GT(perUnitRate, 0.0f);
    // The track's fuel use makes half a unit a lap.
    std::string text = synthetic_track::WriteWaypointFile(track_);
    const size_t at = text.find("lap_length=");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "FuelUse=" + std::to_string(0.5 / perUnitRate) + "\n");
    {
        KovUtility::SmartFile out;
        ASSERT_TRUE(out.OpenWrite("?|fuel_track.aiw", KovUtility::SmartFile::kPlain, true));
        ASSERT_TRUE(out.WriteString(text.c_str()));
        ASSERT_TRUE(out.Close());
        KovUtility::SmartFile in;
        ASSERT_TRUE(in.OpenRead("?|fuel_track.aiw", true));
        AIDatabase::Load(in);
        in.Close();
        AIDatabase::Restart();
    }
    ASSERT_NEAR(car().GetRangePerFuelUnit(AIDatabase::GetFuelUse()), 2.0f, 1e-3f);

    // Three laps to go from the line.
    slot().GetRaceStatus().laps = 7;
    slot().GetRaceStatus().lapDistance = 0.0f;
    const struct {
        float fuel;
        float margin;
        bool enough;
    } cases[] = {
        {2.0f, 0.1f, true},  // four laps' worth
        {1.6f, 0.1f, true},  // 3.2 laps
        {1.5f, 0.1f, false}, // three laps, less the margin
        {1.4f, 0.0f, false}, // 2.8 laps
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fuel);
        car().SetFuel(c.fuel);
        EXPECT_EQ(driver().HasFuelToFinish(c.margin), c.enough);
    }
    // Without fuel use in the game mode the fuel always lasts.
    gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeCurrent).Set(0);
    car().SetFuel(0.1f);
    EXPECT_TRUE(driver().HasFuelToFinish(0.1f));
}

TEST_F(DriverDrivingTest, OneLapQualifyingPlansOneRunOfTwoLaps)
{
    gGame.SetSessionType(kSessionQualify);
    gDriverOptions.oneLapQualifying = 1;
    driver().PlanPitStrategy();
    EXPECT_EQ(driver().pitPlan.stintCount, 1);
    EXPECT_EQ(driver().pitPlan.stints[0].pitLap, 2);
    EXPECT_EQ(driver().pitPlan.stints[0].flags, 8);
}

// ---- Driving step ----

TEST_F(DriverDrivingTest, ARemotePlayersCarIsTrackedOnlyOnTheHost)
{
    Park(kSelf, 60.0f, 10.0f, 0.0f);
    car().SetController(kControllerRemote, false);
    const Waypoint* before = driver().path[0];
    const synthetic_track::LinePoint p = synthetic_track::CentreLineAt(options_, 120.0f);
    car().PlaceAt(p.position, car().GetAngles());
    NetComm::SetMode(kNetClient);
    driver().Update();
    EXPECT_EQ(driver().path[0], before);
    NetComm::SetMode(kNetPlayerHost);
    driver().Update();
    EXPECT_NEAR(driver().path[0]->lapDistance, 120.0f, 6.0f);
}

TEST_F(DriverDrivingTest, RaceEventsAreReadByName)
{
    WriteContentFile("GameData/Locations/Testring/Testring.TRK", "SceneFile=Testring.scn\n");
    RaceSetup::LoadTrackList();
    RaceSetup::SetTrackRaceId(0, "Testring");
    RaceSetup::SetCurrentTrackIndex(0);
    slot().SetDriverName(0, "Ada Quick", false);
    ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "test.gdb", nullptr);
    ConfigNode* race = gGameDatabase.AddNode("Testring", "", "test.gdb", races);
    ConfigNode* events = gGameDatabase.AddNode("RaceEvents", "", "test.gdb", race);
    ConfigNode* mine = gGameDatabase.AddNode("Ada Quick", "", "test.gdb", events);
    const char* entries[][2] = {{"1", "Stall"}, {"2", "Stall - DNS"}, {"3", "Engine"}, {"4", "Oops"},
                                {"5", "Gearbox"}, {"6", "Brakes"}, {"7", "DNS"}};
    for (const auto& e : entries)
        gGameDatabase.AddNode(e[0], e[1], "test.gdb", mine);

    gDriverOptions.raceEvents = 1;
    driver().LoadRaceEvents();
    EXPECT_EQ(driver().raceEvents[0].lap, -1);

    gDriverOptions.raceEvents = 2;
    driver().LoadRaceEvents();
    const int32_t expected[5][2] = {{1, 4}, {2, 5}, {3, 0}, {-1, 6}, {5, 2}};
    for (int i = 0; i < Driver::kRaceEvents; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(driver().raceEvents[i].lap, expected[i][0]);
        EXPECT_EQ(driver().raceEvents[i].event, expected[i][1]);
    }

    // "Engine" on lap 3: the engine's failure comes within a window of 40 s.
    driver().Restart(true);
    slot().GetRaceStatus().laps = 3;
    slot().GetRaceStatus().lastLapTime = 20.0f;
    Park(kSelf, 60.0f, 10.0f, 0.0f);
    driver().SetGoFlag(true);
    driver().PostEvent(Driver::kEventPitCheck, 0);
    gVidMan.ResetClock(5.0);
    driver().Update();
    EXPECT_GE(car().GetFailureTimer(Driver::kRaceEventEngine), 5.0f);
    EXPECT_LT(car().GetFailureTimer(Driver::kRaceEventEngine), 45.0f);
}

TEST_F(DriverDrivingTest, TheLastCarCanNeverStartAMistake)
{
    for (int i = 0; i < 20; ++i)
        gDynMan.GetSlot(i).GetVehicle().SetController(kControllerComputer, false);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    ASSERT_EQ(gDynMan.GetActiveCount(), 20);
    Driver::SetMistakeCount(0);
    slot().GetRaceStatus().position = 20;
    car().StartEngine(true);
    car().SetFuel(10.0f);
    for (int review = 0; review < 500; ++review) {
        driver().Review();
        ASSERT_EQ(Driver::GetMistakeCount(), 0);
    }
}

TEST_F(DriverDrivingTest, ACarWhoseEngineDiesFarOffTheLineBrakesGently)
{
    Park(kSelf, 60.0f, 10.0f, 8.0f);
    driver().SetGoFlag(true);
    car().StopStarter();
    ASSERT_EQ(car().GetEngineDeadCode(), 2);
    driver().Update();
    EXPECT_FLOAT_EQ(car().GetBrake(), 0.21f);
    EXPECT_EQ(car().GetThrottle(), 0.0f);
}

} // namespace
