// The detailed car's drivetrain, engine and gearbox, controls and aids, aerodynamics, and
// the whole car driving on a synthetic ground.
#include <limits>

#include "App/Source/Dynamics/hdbody.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/vehicle.h"
#include "HDVehicleFixture.h"
#include "App/Source/Render/vidman.h"
#include "support/ShownMessages.h"
#include "support/SoundRequests.h"
#include "support/SyntheticTrack.h"

namespace {

constexpr double kDt = 0.0025;

ControlState& Control(int control) { return HWInput::GetControl(control); }

void SetAnalog(int control, float value)
{
    ControlState& c = Control(control);
    c.kind = ControlState::kAnalog;
    c.analogValue = value;
}

// The pedals and the steering as the player's controller gives them.
void SetInputs(float throttle, float brake, float steering = 0.0f, float clutch = 0.0f)
{
    SetAnalog(pf::kCtlAccelerate, throttle);
    SetAnalog(pf::kCtlBrake, brake);
    SetAnalog(pf::kCtlSteerLeft, steering < 0.0f ? -steering : 0.0f);
    SetAnalog(pf::kCtlSteerRight, steering > 0.0f ? steering : 0.0f);
    SetAnalog(pf::kCtlClutchIn, clutch);
}

void BindStarterKey(int key)
{
    ControlState& c = Control(pf::kCtlStarter);
    c.kind = ControlState::kKey;
    c.key = key;
}

bool AllFinite(const HDVehicle::Record& v)
{
    if (!std::isfinite(v.engineSpeed) || !std::isfinite(v.clutchSpeed) || !std::isfinite(v.throttle) ||
        !std::isfinite(v.clutch) || !std::isfinite(v.brake) || !std::isfinite(v.steering))
        return false;
    for (const HDWheel& w : v.wheels)
        if (!std::isfinite(w.spinRate) || !std::isfinite(w.spinAngle) || !std::isfinite(w.brakeCapacity))
            return false;
    const PModel& model = HDVehicle::GetModel();
    for (int i = 0; i < model.GetBodyCount(); ++i) {
        const PModel::Body* b = model.GetBody(i);
        if (!Finite(b->position) || !Finite(b->velocity) || !Finite(b->angularVelocity) || !Finite(b->force) ||
            !Finite(b->torque))
            return false;
    }
    return true;
}

} // namespace

class HDDrivetrainTest : public HDVehicleTest {
protected:
    // The test car with a clutch, a baulking gearbox and a limited-slip differential,
    // placed at height (its origin).
    void LoadDrivingCar(double height)
    {
        const std::string layout = WriteFiveLinkLayout();
        LoadFourCornerCarAt(height, [this] {
            params_.clutchTorque = 400.0;
            params_.baulkTorque = 300.0;
            params_.clutchFriction = 2.0;
            params_.idleThrottle = 0.05;
            params_.upshiftDelay = 0.05;
            params_.downshiftDelay = 0.05;
            params_.upshiftClutchTime = 0.1;
            params_.downshiftClutchTime = 0.1;
            params_.clutchEngageRate = 2.0;
            params_.fuelConsumption = 0.0;
            FixSetting(setup_, kSettingBrakePressure, 1.0);
            FixSetting(setup_, kSettingDiffPump, 50.0);
            FixSetting(setup_, kSettingDiffPreload, 20.0);
        }, layout);
        HDVehicle::Record& v = HDVehicle::Get();
        v.fuel = 50.0;
        v.engineLife = 1e9;
    }

    // In the air with nothing turning: the drivetrain alone.
    void AtRestInTheAir()
    {
        LoadDrivingCar(50.0);
        HDVehicle::Record& v = HDVehicle::Get();
        for (HDWheel& w : v.wheels) {
            w.spinRate = 0.0;
            w.brakeCapacity = 0.0;
        }
        v.engineSpeed = v.clutchSpeed = 0.0;
        v.throttle = 0.0;
        v.clutch = 0.0;
        v.time = 100.0; // long after any shift of the load
    }

    // Steps the whole car for seconds, calling script each tick first.
    void Drive(double seconds, const std::function<void(double)>& script = {})
    {
        const int ticks = static_cast<int>(seconds / kDt + 0.5);
        for (int i = 0; i < ticks; ++i) {
            clock_ += kDt;
            if (script)
                script(clock_);
            HDVehicle::Step(static_cast<float>(clock_));
            ASSERT_TRUE(AllFinite(HDVehicle::Get())) << "at " << clock_;
        }
    }

    // The car on a flat plane, settled, engine running, ready to drive.
    void OnTheGround()
    {
        ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 2000.0));
        LoadDrivingCar(0.05);
        HDVehicle::Record& v = HDVehicle::Get();
        v.controlsEnabled = 1;
        v.ignition = 1;
        v.engineSpeed = v.clutchSpeed = 0.0;
        SetInputs(0.0f, 0.0f);
        HDVehicle::StartEngine(true);
        clock_ = 100.0;
        v.time = clock_;
    }

    double ForwardSpeed() const
    {
        const PModel::Body& c = *HDVehicle::Get().chassis;
        return -(c.velocity.Dot(Vec3d(c.orientation[0][2], c.orientation[1][2], c.orientation[2][2])));
    }

    double clock_ = 0.0;
};

// ---- Drivetrain ----

TEST_F(HDDrivetrainTest, ACarAtRestWithItsBrakesOnKeepsEverySpinExactlyZero)
{
    ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 50.0));
    LoadDrivingCar(0.05);
    HDVehicle::Record& v = HDVehicle::Get();
    v.holdState = 1; // a fresh load holds the brakes until a gear engages
    for (int i = 0; i < 800; ++i) {
        HDVehicle::Step(static_cast<float>((i + 1) * kDt));
        for (const HDWheel& w : v.wheels)
            ASSERT_EQ(w.spinRate, 0.0) << i;
    }
    EXPECT_EQ(v.brake, 1.0);
    EXPECT_LT(v.chassis->velocity.Length(), 0.01);
}

TEST_F(HDDrivetrainTest, ALockedWheelTurnsOnlyWhenTheRoadTorqueExceedsTheBrake)
{
    struct Case {
        double roadTorque;
        bool turns;
    } cases[] = {{900.0, false}, {-900.0, false}, {1100.0, true}, {-1100.0, true}};
    for (const Case& c : cases) {
        AtRestInTheAir();
        HDVehicle::Record& v = HDVehicle::Get();
        HDWheel& wheel = v.wheels[0]; // a front wheel: no drive
        wheel.brakeCapacity = 1000.0;
        const Matrix33d& o = wheel.wheelBody->orientation;
        wheel.wheelBody->torque = Vec3d(o[0][0], o[1][0], o[2][0]) * c.roadTorque;
        HDVehicle::Integrate(kDt);
        EXPECT_EQ(wheel.spinRate != 0.0, c.turns) << c.roadTorque;
        if (c.turns) {
            EXPECT_NEAR(wheel.spinRate, (c.roadTorque - (c.roadTorque > 0 ? 1000.0 : -1000.0)) * wheel.inverseSpinInertia * kDt,
                        1e-9);
        }
    }
}

TEST_F(HDDrivetrainTest, ReleasingTheClutchAtIdleSlipsUntilEngineAndShaftMeetExactly)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    v.gear = v.selectedGear = 1;
    v.engineSpeed = 100.0;
    v.clutch = 0.0; // released at once
    bool met = false;
    for (int i = 0; i < 400 && !met; ++i) {
        const double before = v.engineSpeed - v.clutchSpeed;
        ASSERT_GT(before, 0.0) << i;
        HDVehicle::Integrate(kDt);
        met = v.engineSpeed == v.clutchSpeed;
    }
    ASSERT_TRUE(met);
    // The engine stays with the shaft and the shaft with the wheels from then on.
    HDVehicle::Integrate(kDt);
    EXPECT_EQ(v.engineSpeed, v.clutchSpeed);
    const double spins[4] = {v.wheels[0].spinRate, v.wheels[1].spinRate, v.wheels[2].spinRate, v.wheels[3].spinRate};
    EXPECT_EQ(v.clutchSpeed, HDVehicle::ImpliedShaftSpeed(v.gearRatios[1] * -0.5, spins));
    EXPECT_LT(v.wheels[2].spinRate, 0.0); // forward
}

TEST_F(HDDrivetrainTest, InNeutralTheClutchShaftFeelsThirtyPercentOfItsDrag)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    v.clutch = 1.0; // no clutch torque
    v.clutchSpeed = 50.0;
    HDVehicle::Integrate(kDt);
    EXPECT_NEAR(v.clutchSpeed, 50.0 - kDt * v.clutchInverseInertia * 0.3 * v.inputShaftDrag, 1e-12);
}

TEST_F(HDDrivetrainTest, EngineTorqueIsContinuousThroughZeroSpeed)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    v.clutch = 1.0;
    v.throttle = 0.6;
    auto torqueAt = [&](double speed) {
        v.engineSpeed = speed;
        HDVehicle::Integrate(kDt);
        return v.engineTorque;
    };
    const double eps = 1e-9;
    EXPECT_NEAR(torqueAt(2.0), torqueAt(2.0 + eps), 1e-6);
    EXPECT_NEAR(torqueAt(-2.0), torqueAt(-2.0 - eps), 1e-6);
    // Linear in between, from -L(2, 0) to L(2, throttle).
    const double low = torqueAt(-2.0), high = torqueAt(2.0);
    EXPECT_NEAR(torqueAt(0.0), 0.6 * v.torqueTable[0].extra, 1e-5);
    EXPECT_NEAR(low, -v.torqueTable.Evaluate(2.0f, 0.0f), 1e-5);
    EXPECT_NEAR(high, v.torqueTable.Evaluate(2.0f, 0.6f), 1e-5);
}

TEST_F(HDDrivetrainTest, TheLimitedSlipTorqueClosesTheGapWithinHalfAStepWithoutReversingIt)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    v.diffPreload = 1e6; // far more than the gap needs
    v.clutch = 1.0;
    v.wheels[2].spinRate = -10.0;
    v.wheels[3].spinRate = 0.0;
    // Brakes that hold nothing let both wheels turn freely.
    HDVehicle::Integrate(kDt);
    // Over the half step the gap exactly closes; the whole step carries it as far again.
    EXPECT_NEAR(v.wheels[2].spinRate - v.wheels[3].spinRate, 10.0, 1e-6);
    v.diffPreload = 0.0;
    v.diffPump = 1.0;
    v.wheels[2].spinRate = -10.0;
    v.wheels[3].spinRate = 0.0;
    HDVehicle::Integrate(kDt);
    const double gap = v.wheels[2].spinRate - v.wheels[3].spinRate;
    EXPECT_LT(gap, 0.0);
    EXPECT_GT(gap, -10.0);
}

TEST_F(HDDrivetrainTest, ADegenerateDrivetrainStaysFinite)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    v.engineInverseInertia = 0.0;
    v.clutchInverseInertia = 0.0;
    v.gear = v.selectedGear = 1;
    v.engineSpeed = v.clutchSpeed = 0.0; // the clutch sticks: a singular system
    v.throttle = 1.0;
    for (HDWheel& w : v.wheels)
        w.inverseSpinInertia = 0.0;
    for (int i = 0; i < 10; ++i)
        HDVehicle::Integrate(kDt);
    EXPECT_TRUE(AllFinite(v));
}

TEST_F(HDDrivetrainTest, TheRollbackRestoresTheIntegratorsStateExactly)
{
    OnTheGround();
    HDVehicle::Record& v = HDVehicle::Get();
    v.gear = v.selectedGear = 1;
    v.holdState = 0;
    SetInputs(1.0f, 0.0f);
    Drive(1.0);
    const double engine = v.engineSpeed, clutch = v.clutchSpeed;
    double spins[4], angles[4];
    for (int k = 0; k < 4; ++k) {
        spins[k] = v.wheels[k].spinRate;
        angles[k] = v.wheels[k].spinAngle;
    }
    ASSERT_NE(spins[2], 0.0);
    HDVehicle::ComputeForces();
    HDVehicle::HalfStep(kDt * 0.5);
    EXPECT_NE(v.wheels[2].spinRate, spins[2]);
    HDVehicle::RestoreState();
    EXPECT_EQ(v.engineSpeed, engine);
    EXPECT_EQ(v.clutchSpeed, clutch);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(v.wheels[k].spinRate, spins[k]);
        EXPECT_EQ(v.wheels[k].spinAngle, angles[k]);
    }
}

TEST_F(HDDrivetrainTest, TheTorqueTableReadsItsEndEntriesOutsideItsRange)
{
    AtRestInTheAir();
    TorqueTable& table = HDVehicle::Get().torqueTable;
    const int n = table.GetCount();
    ASSERT_GE(n, 2);
    // Below 0 the first segment continues, at and past the top the last one.
    const float first = table.Lookup(0.0f, 1.0f), second = table.Lookup(32.0f, 1.0f);
    EXPECT_FLOAT_EQ(table.Lookup(-32.0f, 1.0f), 2.0f * first - second);
    const float top = static_cast<float>(n - 1) * 32.0f;
    const float last = table.Lookup(top, 1.0f), before = table.Lookup(top - 32.0f, 1.0f);
    EXPECT_FLOAT_EQ(table.Lookup(top + 32.0f, 1.0f), 2.0f * last - before);
}

// ---- Engine and gearbox ----

TEST_F(HDDrivetrainTest, GearRequestsSetDirectionDelayAndSound)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    VehicleSoundSet& sounds = slot_->GetVehicle().GetSounds();
    struct Case {
        int from, to, kind;
        int direction, shiftKind;
        bool up;
    } cases[] = {
        {0, -1, 0, 1, 3, true},   // reverse from neutral is an upshift
        {0, 1, 4, 1, 6, true},
        {2, 1, 0, -1, 2, false},
        {2, 0, 4, 0, 5, false},
        {1, 2, 1, 1, 0, true},    // other kinds leave the shift kind
    };
    for (const Case& c : cases) {
        v.gear = v.selectedGear = c.from;
        v.shiftKind = 0;
        testing_support::ClearRequests(sounds);
        HDVehicle::RequestGear(c.to, c.kind);
        EXPECT_EQ(v.shiftDirection, c.direction) << c.from << "->" << c.to;
        EXPECT_EQ(v.selectedGear, c.to);
        EXPECT_EQ(v.gear, 0);
        EXPECT_EQ(v.shiftKind, c.shiftKind);
        EXPECT_EQ(v.shiftTimer, c.up ? v.upshiftDelay : v.downshiftDelay);
        EXPECT_EQ(testing_support::ShiftRequested(sounds, VehicleSoundSet::kChannelShiftUp1), c.up);
        EXPECT_EQ(testing_support::ShiftRequested(sounds, VehicleSoundSet::kChannelShiftDown1), !c.up);
    }
    // Gears the box does not have are refused; the selected one is not asked again.
    v.gear = v.selectedGear = 1;
    v.shiftDirection = 0;
    for (int gear : {-2, 4, 1, 1000})
        HDVehicle::RequestGear(gear, 0);
    EXPECT_EQ(v.selectedGear, 1);
    EXPECT_EQ(v.gear, 1);
    EXPECT_EQ(v.shiftDirection, 0);
}

TEST_F(HDDrivetrainTest, AStalledEngineDropsToNeutralAndRestartsAfterTheStarterTime)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    BindStarterKey(89);
    v.ignition = 1;
    v.gear = v.selectedGear = 2;
    v.engineSpeed = 0.0;
    VehicleSoundSet& sounds = slot_->GetVehicle().GetSounds();
    HDVehicle::UpdateGearbox(0, 0);
    EXPECT_EQ(v.selectedGear, 0);
    EXPECT_EQ(v.gear, 0);
    // The shared tables are zero here: random x range + base + extra = base + extra.
    const double expected = v.starterBase + v.starterLead;
    EXPECT_NEAR(v.starterTimer + kDt, expected, 1e-6);
    int steps = 1;
    while (v.engineSpeed < v.stallSpeed && steps < 10000) {
        HDVehicle::UpdateGearbox(0, 0);
        ++steps;
    }
    EXPECT_NEAR(steps * kDt, expected, 2 * kDt);
    EXPECT_EQ(v.engineSpeed, v.stallSpeed);
    EXPECT_TRUE(sounds.requests[VehicleSoundSet::kChannelStarter].pending);

    // Without the starter on key 89 nothing restarts.
    AtRestInTheAir();
    BindStarterKey(90);
    HDVehicle::Get().ignition = 1;
    HDVehicle::UpdateGearbox(0, 0);
    EXPECT_EQ(HDVehicle::Get().starterTimer, 0.0f);
}

TEST_F(HDDrivetrainTest, TheRevLimiterCutsForItsReloadAndSoundsOncePerCut)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    VehicleSoundSet& sounds = slot_->GetVehicle().GetSounds();
    v.ignition = 1;
    v.engineSpeed = v.revLimitSpeed;
    // The limiter's sound needs the session clock past its last one.
    gVidMan.ResetClock(10.0);
    for (int i = 0; i < 5; ++i) {
        v.throttle = 1.0;
        HDVehicle::UpdateGearbox(0, 0);
        EXPECT_EQ(v.throttle, 0.0);
        EXPECT_EQ(testing_support::AnyRequested(sounds, 69, 71), i == 0) << i;
        testing_support::ClearRequests(sounds);
    }
    v.engineSpeed = v.revLimitSpeed - 10.0;
    int cutSteps = 0;
    for (int i = 0; i < 40; ++i) {
        v.throttle = 1.0;
        HDVehicle::UpdateGearbox(0, 0);
        cutSteps += v.throttle == 0.0 ? 1 : 0;
    }
    EXPECT_NEAR(cutSteps, 12, 1); // 0.03 s of 2.5 ms steps
    EXPECT_FALSE(testing_support::AnyRequested(sounds, 69, 71));
    v.engineSpeed = v.revLimitSpeed;
    gVidMan.ResetClock(11.0);
    HDVehicle::UpdateGearbox(0, 0);
    EXPECT_TRUE(testing_support::AnyRequested(sounds, 69, 71));
}

TEST_F(HDDrivetrainTest, ThePitLimiterLetsNoThrottleThroughAtTheLimitAndChecksEveryTenthSecond)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    v.ignition = 1;
    v.engineSpeed = 500.0;
    v.gear = v.selectedGear = 2;
    HDVehicle::SetPitLimiter(true, true);
    const double limit = Steward::GetPitSpeedLimit();
    PModel& model = HDVehicle::GetModel();
    auto setSpeed = [&](double s) {
        for (int i = 0; i < model.GetBodyCount(); ++i)
            model.GetBody(i)->velocity = Vec3d(0.0, 0.0, -s);
    };
    setSpeed(limit);
    v.throttle = 1.0;
    HDVehicle::UpdateGearbox(0, 0);
    EXPECT_EQ(v.throttle, 0.0);
    EXPECT_EQ(v.throttleCutIndicator, 1.0);
    // Below the limit again, the throttle comes back at the next check, 0.1 s later.
    setSpeed(limit - 1.0);
    int cut = 0;
    for (int i = 0; i < 80; ++i) {
        v.throttle = 1.0;
        HDVehicle::UpdateGearbox(0, 0);
        cut += v.throttle == 0.0 ? 1 : 0;
    }
    EXPECT_NEAR(cut, 40, 1);
    // Switching is quiet when asked, and audible otherwise on a car with a limiter.
    VehicleSoundSet& sounds = slot_->GetVehicle().GetSounds();
    testing_support::ClearRequests(sounds);
    HDVehicle::SetPitLimiter(false, true);
    EXPECT_FALSE(testing_support::AnyRequested(sounds, 0, 72));
    HDVehicle::SetPitLimiter(true, false);
    EXPECT_TRUE(sounds.requests[59].pending);
    testing_support::ClearRequests(sounds);
    HDVehicle::SetPitLimiter(true, false);
    EXPECT_FALSE(testing_support::AnyRequested(sounds, 0, 72));
}

TEST_F(HDDrivetrainTest, AKilledEngineFailsAtOnceWithoutSmokeOnALowDraw)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    PitRadio::ScheduleDamage(4); // an aero report pending: the engine's report replaces it
    HDVehicle::KillEngine();
    EXPECT_EQ(v.engineLife, HDVehicle::kEngineToldToFail);
    EXPECT_EQ(PitRadio::GetTimers().aeroDamage, PitRadio::kDisarmed);
    EXPECT_NE(PitRadio::GetTimers().damageReport, PitRadio::kDisarmed);
    HDVehicle::UpdateEngine(); // the shared tables read 0: at or below 0.3
    EXPECT_LE(v.engineLife, 0.0);
    for (double e : v.failureEffects)
        EXPECT_EQ(e, 0.0);
    EXPECT_EQ(v.roughness, 0.0);
    for (int i = 0; i < v.torqueTable.GetCount(); ++i)
        EXPECT_EQ(v.torqueTable[i].extra, 0.0f);
    EXPECT_EQ(slot_->GetRaceStatus().retirementReason, 1);
}

TEST_F(HDDrivetrainTest, ASmokingEngineClearsAfterFifteenSecondsOfStanding)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    v.engineLife = 0.0;
    for (double& e : v.failureEffects)
        e = 1.0;
    const int steps = static_cast<int>(15.4 / kDt);
    for (int i = 0; i < steps - 2; ++i)
        HDVehicle::UpdateEngine();
    EXPECT_EQ(v.failureEffects[0], 0.5); // halved at 10.1 s
    EXPECT_EQ(v.failureEffects[2], 0.0);
    for (int i = 0; i < 4; ++i)
        HDVehicle::UpdateEngine();
    for (double e : v.failureEffects)
        EXPECT_EQ(e, 0.0);
}

TEST_F(HDDrivetrainTest, RunningOutOfFuelRecordsItsReasonOnlyWhenNoneIsRecorded)
{
    for (int earlier : {0, 6}) {
        AtRestInTheAir();
        HDVehicle::Record& v = HDVehicle::Get();
        slot_->GetRaceStatus().retirementReason = earlier;
        v.fuelUse = 1.0;
        v.fuel = 1e-6;
        v.engineSpeed = 100.0;
        v.throttle = 1.0;
        HDVehicle::UpdateEngine();
        EXPECT_EQ(v.fuel, 0.0);
        EXPECT_EQ(slot_->GetRaceStatus().retirementReason, earlier ? earlier : 9);
        EXPECT_EQ(v.fuelTankBody ? v.fuelTankBody->mass : 1.0, 1.0);
    }
}

TEST_F(HDDrivetrainTest, InitialMotionAtRestDropsToNeutralWithTheEngineAtStall)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    // As a load leaves the car: ignition off, a gear in, and here a start cranking.
    ASSERT_EQ(v.ignition, 0);
    v.gear = v.selectedGear = 2;
    v.starterTimer = 1.0f;
    const double still[3] = {0.0, 0.0, 0.0};
    HDVehicle::SetInitialMotion(still);
    EXPECT_EQ(v.selectedGear, 0);
    EXPECT_EQ(v.engineSpeed, v.stallSpeed);
    EXPECT_EQ(v.clutchSpeed, v.stallSpeed);
    // The engine runs, so it is switched on and the start is over.
    EXPECT_EQ(v.ignition, 1);
    EXPECT_EQ(v.starterTimer, 0.0f);
    // Rolling forward at 20 m/s: the lowest gear that keeps the engine low enough, the
    // engine turned by the wheels and switched on.
    v.ignition = 0;
    const double moving[3] = {0.0, 0.0, -20.0};
    HDVehicle::SetInitialMotion(moving);
    EXPECT_EQ(v.ignition, 1);
    EXPECT_GT(v.selectedGear, 0);
    EXPECT_LT(v.wheels[0].spinRate, 0.0);
    EXPECT_NEAR(v.engineSpeed, 20.0 / v.wheels[2].rollingRadius * v.gearRatios[v.selectedGear], 1e-9);
    // A wheel without a radius gets no spin rather than an infinite one.
    for (HDWheel& w : v.wheels)
        w.rollingRadius = 0.0;
    HDVehicle::SetInitialMotion(moving);
    EXPECT_TRUE(AllFinite(v));
}

// A car given its motion at rest keeps idling on the ground: its ignition lets the fuel
// through, the idle control holds it above stall and the starter never needs to turn.
TEST_F(HDDrivetrainTest, ACarGivenItsMotionAtRestKeepsIdling)
{
    ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 2000.0));
    LoadDrivingCar(0.05);
    HDVehicle::Record& v = HDVehicle::Get();
    v.controlsEnabled = 1;
    v.engineSpeed = v.clutchSpeed = 0.0;
    // Enough idle throttle to hold this engine's friction at idle, which the driving car's
    // light foot does not.
    v.idleThrottle = 0.3;
    SetInputs(0.0f, 0.0f);
    clock_ = 100.0;
    v.time = clock_;
    const double still[3] = {0.0, 0.0, 0.0};
    HDVehicle::SetInitialMotion(still);
    Drive(5.0, [&](double) { EXPECT_EQ(v.starterTimer, 0.0f); });
    EXPECT_EQ(v.ignition, 1);
    EXPECT_GE(v.engineSpeed, v.stallSpeed);
    EXPECT_EQ(v.gear, 0);
}

TEST_F(HDDrivetrainTest, ABadIdleRangeGivesFiniteThrottleAndClutch)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    v.idleSpeed = v.stallSpeed = 100.0;
    v.drivingAids[4] = 1;
    v.controlsEnabled = 1;
    v.gear = v.selectedGear = 1;
    v.holdState = 0;
    for (double speed : {50.0, 100.0, 100.0 + 1e-9, 150.0}) {
        v.engineSpeed = speed;
        HDVehicle::UpdateControls();
        EXPECT_TRUE(std::isfinite(v.throttle)) << speed;
        EXPECT_TRUE(std::isfinite(v.clutch)) << speed;
    }
}

// ---- Controls ----

TEST_F(HDDrivetrainTest, WithAMenuOpenTheCarGetsNoThrottleFullBrakeAndNoGears)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    v.controlsEnabled = 1;
    v.holdState = 0;
    SetInputs(1.0f, 0.0f, 0.5f);
    Control(pf::kCtlShiftUp).digitalValue = 1;
    Options::SetMenuActive(true);
    HDVehicle::UpdateControls();
    Options::SetMenuActive(false);
    EXPECT_EQ(v.controlsEnabled, 0);
    EXPECT_EQ(v.steering, 0.0);
    EXPECT_EQ(v.rawThrottle, 0.0);
    EXPECT_EQ(v.brake, 1.0);
    EXPECT_EQ(v.selectedGear, 0);
}

TEST_F(HDDrivetrainTest, HoldingShiftUpGivesOneUpshiftAndPressingAgainTheNext)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    v.controlsEnabled = 1;
    SetInputs(0.0f, 0.0f);
    Control(pf::kCtlShiftUp).digitalValue = 1;
    for (int i = 0; i < 100; ++i)
        HDVehicle::UpdateControls();
    EXPECT_EQ(v.selectedGear, 1);
    Control(pf::kCtlShiftUp).digitalValue = 0;
    HDVehicle::UpdateControls();
    Control(pf::kCtlShiftUp).digitalValue = 1;
    HDVehicle::UpdateControls();
    EXPECT_EQ(v.selectedGear, 2);
    Control(pf::kCtlShiftUp).digitalValue = 0;
}

TEST_F(HDDrivetrainTest, AfterALoadTheBrakeIsHeldUntilAGearEngages)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    ASSERT_EQ(v.holdState, 1);
    v.controlsEnabled = 1;
    SetInputs(0.0f, 0.0f);
    HDVehicle::UpdateControls();
    EXPECT_EQ(v.brake, 1.0);
    v.gear = v.selectedGear = 1;
    HDVehicle::UpdateControls();
    EXPECT_EQ(v.holdState, 0);
    EXPECT_EQ(v.brake, 0.0);
}

TEST_F(HDDrivetrainTest, SteerRatioSpeedAndSpeedSensitiveSteering)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    v.controlsEnabled = 1;
    v.holdState = 0;
    PModel& model = HDVehicle::GetModel();
    auto controlsAt = [&](double speed) {
        for (int i = 0; i < model.GetBodyCount(); ++i)
            model.GetBody(i)->velocity = Vec3d(0.0, 0.0, -speed);
        HDVehicle::UpdateControls();
    };
    gPlayerFile[pf::SteerRatioSpeed].Set(10.0f);
    struct LockCase {
        double speed, lock;
    } locks[] = {{0.0, v.maxSteerLock}, {5.0, 0.5 * (v.maxSteerLock + v.steerLock)}, {10.0, v.steerLock}, {30.0, v.steerLock}};
    for (const LockCase& c : locks) {
        controlsAt(c.speed);
        EXPECT_NEAR(v.steerLockRatio, c.lock / v.maxSteerLock, 1e-9) << c.speed;
    }
    gPlayerFile[pf::SteerRatioSpeed].Set(0.0f);
    v.speedSensitiveSteering = 0.95 * 0.1;
    SetInputs(0.0f, 0.0f, 1.0f);
    struct SteerCase {
        double speed, factor;
    } steers[] = {{64.0, 0.905}, {80.0, 0.905}, {32.0, 0.9525}, {0.0, 1.0}};
    for (const SteerCase& c : steers) {
        controlsAt(c.speed);
        EXPECT_NEAR(v.steering, c.factor, 1e-9) << c.speed;
    }
}

TEST_F(HDDrivetrainTest, AutoReverseSelectsReverseAndBackAfterAboutASecond)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    v.controlsEnabled = 1;
    v.drivingAids[3] = 3;
    v.drivingAids[4] = 1;
    gPlayerFile[pf::AutoReverse].Set(1);
    SetInputs(0.0f, 1.0f);
    int steps = 0;
    while (v.selectedGear != -1 && steps < 1000) {
        HDVehicle::UpdateControls();
        ++steps;
    }
    EXPECT_NEAR(steps * kDt, 1.0, 0.01);
    v.gear = -1;
    v.shiftDirection = 0;
    // In reverse the pedals swap: the brake pedal drives, the throttle pedal brakes.
    SetInputs(0.0f, 0.7f);
    HDVehicle::UpdateControls();
    EXPECT_EQ(v.rawThrottle, 0.7f * 1.0);
    SetInputs(1.0f, 0.0f);
    steps = 0;
    while (v.selectedGear != 0 && steps < 1000) {
        HDVehicle::UpdateControls();
        ++steps;
    }
    EXPECT_NEAR(steps * kDt, 1.0, 0.01);
}

TEST_F(HDDrivetrainTest, TractionControlStandsAsideOnTheLaunchSurfaceAtLowSpeed)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    v.controlsEnabled = 1;
    v.holdState = 0;
    v.gear = v.selectedGear = 1;
    v.engineSpeed = 300.0;
    v.drivingAids[0] = 2;
    for (HDWheel& w : v.wheels)
        w.adhesion = 0.0;
    SetInputs(1.0f, 0.0f);
    HDVehicle::UpdateControls();
    EXPECT_GT(v.throttleCut, 0.0);
    SpecialFX::materials.resize(28);
    HatTriangle triangle{};
    triangle.material = &SpecialFX::materials[27];
    v.wheels[3].groundTriangle = &triangle;
    HDVehicle::UpdateControls();
    EXPECT_EQ(v.throttleCut, 0.0);
    v.wheels[3].groundTriangle = nullptr;
    SpecialFX::materials.clear();
}

TEST_F(HDDrivetrainTest, AntiLockAndStabilityControlAtTheirLevels)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    v.controlsEnabled = 1;
    v.holdState = 0;
    v.brakePressure = 0.5;
    v.brakeBias = 0.5;
    v.abs4Wheel = 0;
    for (HDWheel& w : v.wheels) {
        w.adhesion = 1.0;
        w.maxBrakeTorque = 1000.0;
        w.brakeHeatThreshold = 0.0;
    }
    SetInputs(0.0f, 1.0f);
    for (int level : {1, 2}) {
        v.drivingAids[1] = level;
        HDVehicle::UpdateControls();
        const double raise = 0.2 * v.absLevel[level - 1];
        for (const HDWheel& w : v.wheels)
            EXPECT_NEAR(w.brakeCapacity, 0.25 * (1.0 + raise) * 1000.0, 1e-9) << level;
    }
    // Stability control brakes one side against a slide.
    v.drivingAids[1] = 0;
    v.brakePressure = 1.0;
    PModel& model = HDVehicle::GetModel();
    struct Case {
        int level;
        double W;
    } cases[] = {{1, 0.15}, {2, 0.3}};
    for (const Case& c : cases) {
        v.drivingAids[2] = c.level;
        for (int i = 0; i < model.GetBodyCount(); ++i)
            model.GetBody(i)->velocity = Vec3d(-10.0, 0.0, -10.0); // sliding at 45 degrees
        HDVehicle::UpdateControls();
        EXPECT_NEAR(v.wheels[1].brakeCapacity - v.wheels[0].brakeCapacity, 2.0 * c.W * 1000.0, 1e-6) << c.level;
    }
}

TEST_F(HDDrivetrainTest, AutomaticUpshiftsWaitForGrip)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    v.controlsEnabled = 1;
    v.holdState = 0;
    v.drivingAids[3] = 3;
    v.gear = v.selectedGear = 1;
    v.engineSpeed = v.clutchSpeed = v.upshiftSpeed + 10.0;
    SetInputs(1.0f, 0.0f);
    for (double adhesion : {0.63, 0.5}) {
        for (HDWheel& w : v.wheels)
            w.adhesion = adhesion;
        HDVehicle::UpdateControls();
        EXPECT_EQ(v.selectedGear, 1) << adhesion;
    }
    for (HDWheel& w : v.wheels)
        w.adhesion = 0.64;
    HDVehicle::UpdateControls();
    EXPECT_EQ(v.selectedGear, 2);
}

// ---- Aerodynamics ----

TEST_F(HDDrivetrainTest, YawMultiplierPeaksAndReturnsToOne)
{
    HDVehicle::AeroYaw yaw;
    yaw.Set(0.0, 0.2, 1.5);
    EXPECT_NEAR(yaw.Multiplier(0.0, -10.0), 1.0, 1e-12);
    EXPECT_NEAR(yaw.Multiplier(std::tan(0.2) * 10.0, -10.0), 1.5, 1e-9);
    EXPECT_NEAR(yaw.Multiplier(std::tan(0.4) * 10.0, -10.0), 1.0, 1e-9);
    yaw.Set(0.5, 0.2, 1.0);
    EXPECT_NEAR(yaw.Multiplier(10.0, 0.0), 0.5, 1e-12); // all from the side
}

TEST_F(HDDrivetrainTest, BackwardsTheDiffuserAndFendersGiveNoForceAndThePushFadesBy8MetresASecond)
{
    LoadFourCornerCarAt(50.0, [this] {
        params_.diffuser.present = true;
        params_.diffuser.base[0] = -2.0;
        params_.fenders[0].present = true;
        params_.fenders[0].drag[0] = 0.5;
        params_.fenders[0].lift[0] = -1.0;
    });
    HDVehicle::Record& v = HDVehicle::Get();
    PModel& model = HDVehicle::GetModel();
    auto forceAt = [&](double vz) {
        for (int i = 0; i < model.GetBodyCount(); ++i)
            model.GetBody(i)->velocity = Vec3d(0.0, 0.0, vz);
        model.ClearForces();
        HDVehicle::ApplyAeroForces();
        return v.chassis->force;
    };
    EXPECT_TRUE(forceAt(20.0) == Vec3d());
    const Vec3d forward = forceAt(-20.0);
    EXPECT_LT(forward.y, 0.0); // downforce
    EXPECT_GT(forward.z, 0.0); // drag

    v.pushFlag = 1;
    gPlayerFile[pf::PitcrewPush].Set(true);
    v.throttle = 1.0;
    struct Case {
        double speed, push;
    } cases[] = {{0.0, 750.0}, {4.0, 375.0}, {8.0, 0.0}};
    for (const Case& c : cases) {
        for (int i = 0; i < model.GetBodyCount(); ++i)
            model.GetBody(i)->velocity = Vec3d(0.0, 0.0, -c.speed);
        model.ClearForces();
        HDVehicle::ApplyLowSpeedPush();
        EXPECT_NEAR(-v.chassis->force.z, c.push, 1e-9) << c.speed;
    }
    v.drivingSchoolState = 3;
    model.ClearForces();
    HDVehicle::ApplyLowSpeedPush();
    EXPECT_EQ(v.chassis->force.z, 0.0);
}

TEST_F(HDDrivetrainTest, WingSettingsAndDamageChangeTheWingsForces)
{
    LoadFourCornerCarAt(50.0, [this] {
        params_.frontWing.present = true;
        params_.frontWing.lift[0] = -1.0;
        params_.frontWing.lift[1] = -0.1;
        params_.frontWing.drag[0] = 0.2;
        params_.frontWing.drag[2] = 0.01;
    });
    HDVehicle::Record& v = HDVehicle::Get();
    HDVehicle::ApplySetting(kSettingFrontWing - kSettingFirstRow, 3.0);
    EXPECT_DOUBLE_EQ(v.aero.frontWingLift, -1.0 - 0.3);
    EXPECT_DOUBLE_EQ(v.aero.frontWingDrag, 0.2 + 0.09);
    for (int i = 0; i < 10; ++i)
        HDVehicle::DamageFront(1.0f);
    EXPECT_DOUBLE_EQ(v.aero.frontWingLift, -1.0 + 0.25 - 0.3);
    EXPECT_DOUBLE_EQ(v.aero.frontWingDrag, 0.2 + 0.2 + 0.09);
    HDVehicle::RepairFrontWing();
    EXPECT_DOUBLE_EQ(v.aero.frontWingLift, -1.3);
}

// ---- The whole car ----

TEST_F(HDDrivetrainTest, TheCarSettlesAndStaysAtRestUnderTheLoadHold)
{
    OnTheGround();
    const HDVehicle::Record& v = HDVehicle::Get();
    Drive(2.0);
    for (const HDWheel& w : v.wheels)
        EXPECT_EQ(w.spinRate, 0.0);
    EXPECT_LT(v.chassis->velocity.Length(), 0.01);
    for (const HDWheel& w : v.wheels)
        EXPECT_GT(w.load, 0.0);
}

TEST_F(HDDrivetrainTest, InFirstGearAtFullThrottleItDrivesForwardAndTheAutomaticBoxShiftsUp)
{
    OnTheGround();
    HDVehicle::Record& v = HDVehicle::Get();
    v.drivingAids[0] = 0;
    v.drivingAids[3] = 3;
    v.drivingAids[4] = 1;
    Drive(0.5);
    // The test car has far more torque than its plain tyres take: a light foot.
    SetInputs(0.3f, 0.0f);
    int highest = 0;
    Drive(30.0, [&](double) { highest = std::max(highest, v.gear); });
    EXPECT_GT(ForwardSpeed(), 5.0);
    EXPECT_EQ(highest, v.forwardGears);

    // In neutral it coasts and slows.
    v.drivingAids[3] = 0;
    SetInputs(0.0f, 0.0f);
    HDVehicle::RequestGear(0, 1);
    const double before = ForwardSpeed();
    Drive(3.0);
    EXPECT_LT(ForwardSpeed(), before);
    EXPECT_GT(ForwardSpeed(), 0.0);
}

TEST_F(HDDrivetrainTest, SteeringLeftAndRightTurnsTheSymmetricCarByMirroredAmounts)
{
    double yaw[2];
    for (int side = 0; side < 2; ++side) {
        OnTheGround();
        HDVehicle::Record& v = HDVehicle::Get();
        v.drivingAids[4] = 1;
        HDVehicle::RequestGear(1, 0);
        SetInputs(0.3f, 0.0f);
        Drive(3.0);
        SetInputs(0.3f, 0.0f, side == 0 ? -0.5f : 0.5f);
        Drive(1.0);
        yaw[side] = EulerFromMatrix(v.chassis->orientation).y;
    }
    EXPECT_GT(std::fabs(yaw[0]), 0.01);
    // The engine's reaction on the chassis is the one thing that is not mirrored: it rolls
    // the car onto one side, so the turn towards that side differs by about a tenth.
    EXPECT_NEAR(yaw[0], -yaw[1], 0.15 * std::fabs(yaw[0]));
}

TEST_F(HDDrivetrainTest, SixtySecondsOfScriptedDrivingOverAKerbStayFinite)
{
    OnTheGround();
    HDVehicle::Record& v = HDVehicle::Get();
    v.drivingAids[3] = 3;
    v.drivingAids[4] = 1;
    v.drivingAids[1] = 1;
    v.drivingAids[0] = 1;
    // A kerb: the ground's material bumps.
    SpecialFX::materials[0].bumpAmplitude = 0.01f;
    SpecialFX::materials[0].bumpWaveNumber = 6.0f;
    Drive(60.0, [](double t) {
        const double phase = std::fmod(t, 12.0);
        const float throttle = phase < 7.0 ? 1.0f : 0.0f;
        const float brake = phase >= 8.0 && phase < 10.0 ? 0.8f : 0.0f;
        SetInputs(throttle, brake, static_cast<float>(0.6 * std::sin(t * 0.7)));
    });
    EXPECT_TRUE(AllFinite(v));
}

// ---- The run-time vehicle's calls ----

TEST_F(HDDrivetrainTest, TheRunTimeVehicleReachesTheDetailedModel)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    Slot& slot = gDynMan.GetSlot(0);
    slot.SetId(0);
    gDynMan.SetPlayerVehicle(0);
    v.slot = &slot;
    Vehicle& vehicle = slot.GetVehicle();
    vehicle.SetController(kControllerLocalPlayer, false);
    const int posts = testing_support::ShownMessageCount();
    vehicle.SetHandicapWeight(50.0f);
    EXPECT_GT(testing_support::ShownMessageCount(), posts);
    vehicle.LaunchAtVelocity(Vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(v.engineSpeed, v.stallSpeed);
    vehicle.SetJackHeights(0.1f, 0.1f, 0.1f, 0.1f);
    EXPECT_EQ(v.holdActive, 1);
    VehicleSoundSet& sounds = vehicle.GetSounds();
    testing_support::ClearRequests(sounds);
    vehicle.SetPitLimiter(true);
    EXPECT_TRUE(HDVehicle::GetPitLimiter());
    EXPECT_FALSE(testing_support::AnyRequested(sounds, 0, 72));
    v.ignition = 1;
    vehicle.StopStarter();
    EXPECT_EQ(v.ignition, 0);
    const double lift = v.frontWingLift.value;
    vehicle.DamageAeroFront(1.0f);
    EXPECT_GT(v.frontWingLift.value, lift);
}

TEST_F(HDDrivetrainTest, LeavingTheStopPhasesLeavesTheCrewToItsOwnPhases)
{
    AtRestInTheAir();
    slot_->SetId(3);
    // The crew follows the car's pit states, not the detailed model's phases.
    PitCrew crew;
    crew.Show(false, false);
    crew.phase = 4;
    PitAction& pit = gDynMan.GetSlot(3).GetVehicle().GetPitAction();
    pit.SetCrews(&crew, nullptr);
    for (const auto& c : {std::pair{5, 7}, std::pair{6, 9}, std::pair{4, 5}}) {
        HDVehicle::SetPitPhase(c.first);
        HDVehicle::SetPitPhase(c.second);
        EXPECT_EQ(HDVehicle::Get().pitPhase, c.second);
        EXPECT_TRUE(crew.IsOnDuty());
        EXPECT_EQ(crew.phase, 4);
    }
    pit.SetCrews(nullptr, nullptr);
    HDVehicle::SetPitPhase(5);
    HDVehicle::SetPitPhase(2); // no crew: nothing to tell
}

TEST_F(HDDrivetrainTest, SpinRecoveryTurnsAStoppedCarBackAlongThePath)
{
    AtRestInTheAir();
    HDVehicle::Record& v = HDVehicle::Get();
    v.controlsEnabled = 1;
    v.holdState = 0;
    // A straight path along world +x through the car, 10 m wide each side.
    Waypoint* w = AIDatabase::AllocateWaypoints(2);
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 2; ++i) {
        w[i].position = Vec3(static_cast<float>(-5.0 + 10.0 * i), static_cast<float>(v.chassis->position.y), 0.0f);
        w[i].perpendicular = Vec3(0.0f, 0.0f, 1.0f);
        w[i].unitDirection = Vec3(1.0f, 0.0f, 0.0f);
        w[i].leftWidth = w[i].rightWidth = 10.0f;
        w[i].segmentLength = 10.0f;
    }
    w[0].next = &w[1];
    w[1].previous = &w[0];
    v.drivingAids[9] = 1;
    SetInputs(0.0f, 0.0f);
    // The car faces -z: a quarter turn from the path's direction.
    HDVehicle::UpdateControls();
    EXPECT_NEAR(std::fabs(v.assistTorque.y), 19000.0, 1e-6);
    // A turn about +y takes -z towards -x: the path runs along +x, so the turn is negative.
    EXPECT_LT(v.assistTorque.y, 0.0);
    // Moving: no help.
    PModel& model = HDVehicle::GetModel();
    for (int i = 0; i < model.GetBodyCount(); ++i)
        model.GetBody(i)->velocity = Vec3d(0.0, 0.0, -5.0);
    HDVehicle::UpdateControls();
    EXPECT_TRUE(v.assistTorque == Vec3d());
}

// ---- The pit box ----

// A race on the synthetic track's pit lane: the car's box 0 lies 4 m to the right of the
// lane, its crew waits with its mark on the box's line, and the lane's waypoints along the
// boxes carry the lane value that the pit-lane control follows.
class HDPitBoxTest : public HDDrivetrainTest {
protected:
    void SetUp() override
    {
        HDDrivetrainTest::SetUp();
        OnTheGround();
        synthetic_track::Track track = synthetic_track::Build({});
        // The boxes face along the lane (+x): a car facing (x, z) has the yaw atan2(-x, -z).
        for (synthetic_track::Spot& pit : track.pits)
            pit.angles = Vec3(0.0f, static_cast<float>(-kPi / 2.0), 0.0f);
        ASSERT_TRUE(synthetic_track::LoadIntoDatabase(track));
        for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i) {
            Waypoint* w = AIDatabase::GetWaypoint(i);
            w->pitLaneValues[0] = w->pathId == 1 ? 10.0f : 0.0f;
            w->brakingSpeed = 20.0f; // the speed profile of the brake help
        }
        spot_ = track.pits[0].position;
        gGame.SetSessionType(6);
        slot_->SetId(0);
        slot_->AssignPitBox();
        ASSERT_EQ(slot_->GetPitBox(), 0);
        Steward::SetSlotGarageSpot(0, track.garages[0].position, track.garages[0].angles);
        slot_->GetVehicle().SetInPitLane(true);
        crew_.ready = true;
        crew_.stopPoint[0] = spot_.x - 1.0f;
        crew_.stopPoint[1] = 0.0f;
        crew_.stopPoint[2] = spot_.z;
        gDynMan.GetSlot(0).GetVehicle().GetPitAction().SetCrews(&crew_, nullptr);

        HDVehicle::Record& v = HDVehicle::Get();
        v.pitPhase = 2;
        std::fill(std::begin(v.drivingAids), std::end(v.drivingAids), 0);
        v.drivingAids[HDVehicle::kAidClutch] = 1;
        // The test car's discs would wear through in the minutes of creeping.
        for (HDWheel& wheel : v.wheels)
            wheel.wearRate = 0.0;
        // On the lane 10 m before the box, facing along it.
        const double position[3] = {spot_.x - 10.0, 0.05, -15.0};
        const double angles[3] = {0.0, -kPi / 2.0, 0.0};
        HDVehicle::PlaceAt(position, angles);
    }
    void TearDown() override
    {
        gDynMan.GetSlot(0).GetVehicle().GetPitAction().SetCrews(nullptr, nullptr);
        HDDrivetrainTest::TearDown();
    }

    // Creeps along at about 2 m/s in first gear until the phase is reached.
    bool CreepUntilPhase(int phase, double seconds)
    {
        HDVehicle::Record& v = HDVehicle::Get();
        for (double t = 0.0; t < seconds; t += kDt) {
            if (v.pitPhase == phase)
                return true;
            SetInputs(ForwardSpeed() < 2.0 ? 0.3f : 0.0f, 0.0f);
            Drive(kDt);
        }
        return v.pitPhase == phase;
    }

    // The cubic Hermite point, and the sum of its ten chords, with unit tangents.
    static Vec3d Hermite(const Vec3d& p1, const Vec3d& t1, const Vec3d& p2, const Vec3d& t2, double s)
    {
        const double s2 = s * s, s3 = s2 * s;
        return p1 * (2 * s3 - 3 * s2 + 1) + t1 * (s3 - 2 * s2 + s) + p2 * (-2 * s3 + 3 * s2) + t2 * (s3 - s2);
    }
    static double TenChords(const Vec3d& p1, const Vec3d& t1, const Vec3d& p2, const Vec3d& t2)
    {
        double sum = 0.0;
        for (int k = 1; k <= 10; ++k)
            sum += (Hermite(p1, t1, p2, t2, k / 10.0) - Hermite(p1, t1, p2, t2, (k - 1) / 10.0)).Length();
        return sum;
    }

    Vec3 spot_;
    PitCrew crew_;
};

TEST_F(HDPitBoxTest, TheCarIsLedIntoItsBoxAndOutToTheLane)
{
    HDVehicle::Record& v = HDVehicle::Get();
    const Vec3d start(v.chassis->position.x, 0.0, v.chassis->position.z);
    HDVehicle::RequestGear(1, HDVehicle::kRequestManual);
    Drive(kDt);
    ASSERT_EQ(v.pitPhase, 3);
    // From the chassis along its heading to 0.7 m short of the crew's mark, along the box.
    const Vec3d forward(1.0, 0.0, 0.0);
    const Vec3d end(crew_.stopPoint[0] - 0.7, 0.0, crew_.stopPoint[2]);
    const PitCurve& entry = v.entryCurve;
    const double length = TenChords(start, forward, end, forward);
    EXPECT_NEAR(entry.length, length, 1e-3);
    EXPECT_NEAR(entry.start[0], start.x, 1e-3);
    EXPECT_NEAR(entry.end[0], end.x, 1e-4);
    EXPECT_NEAR(entry.end[2], end.z, 1e-4);
    EXPECT_NEAR(entry.startTangent[0], length, 1e-3);
    EXPECT_NEAR(entry.endTangent[0], length, 1e-3);

    // Driven on: the car follows the curve into the box and stands there.
    ASSERT_TRUE(CreepUntilPhase(8, 20.0));
    Drive(1.5);
    HDVehicle::UpdateControls();
    EXPECT_EQ(v.selectedGear, 0);
    EXPECT_EQ(v.brake, 1.0);
    // No throttle but the engine's own idle control.
    EXPECT_LE(v.throttle, v.idleThrottle);
    EXPECT_EQ(v.steering, 0.0);
    EXPECT_NEAR(v.chassis->position.z, spot_.z, 0.3);
    EXPECT_NEAR(v.chassis->position.x, spot_.x, 1.0);
    EXPECT_LT(std::fabs(ForwardSpeed()), 0.05);

    // Released: the exit curve takes it back to the lane, and the manoeuvre is over.
    HDVehicle::SetPitPhase(9);
    Drive(kDt);
    EXPECT_EQ(v.pitPhase, 10);
    const PitCurve& exit = v.exitCurve;
    EXPECT_NEAR(exit.end[2], -15.0, 1e-3);
    HDVehicle::RequestGear(1, HDVehicle::kRequestManual);
    ASSERT_TRUE(CreepUntilPhase(1, 20.0));
    EXPECT_NEAR(v.chassis->position.z, -15.0, 0.5);
    const Matrix33d& o = v.chassis->orientation;
    EXPECT_NEAR(std::atan2(-o[0][2], -o[2][2]), kPi / 2.0, 0.1);
}

TEST_F(HDPitBoxTest, AutopitDrivesDownTheLaneAndBrakesPastTheBox)
{
    HDVehicle::Record& v = HDVehicle::Get();
    v.drivingAids[HDVehicle::kAidAutopit] = 1;
    v.controlsEnabled = 1;
    v.holdState = 0;
    PitAction& pit = slot_->GetVehicle().GetPitAction();
    struct Case {
        bool inLane;
        int state;
        uint8_t flag;
        bool active;
    } cases[] = {{true, 2, 0, true}, {true, 4, 0, false}, {true, 4, 1, true}, {false, 2, 0, false}};
    for (const Case& c : cases) {
        slot_->GetVehicle().SetInPitLane(c.inLane);
        pit.SetStateDirectly(c.state);
        pit.laneFlags[1] = c.flag;
        EXPECT_EQ(HDVehicle::UpdateAutopit(), c.active) << c.state;
    }
    pit.laneFlags[1] = 0;
    slot_->GetVehicle().SetInPitLane(true);
    pit.SetStateDirectly(3);
    SetInputs(0.0f, 1.0f);

    // Up the lane the drive gives full throttle, with the pit limiter on.
    const double far[3] = {spot_.x - 19.0, 0.05, -15.0};
    const double angles[3] = {0.0, -kPi / 2.0, 0.0};
    HDVehicle::PlaceAt(far, angles);
    HDVehicle::UpdateControls();
    EXPECT_EQ(v.autopitActive, 1);
    EXPECT_TRUE(HDVehicle::GetPitLimiter());
    EXPECT_EQ(v.brake, 0.0);
    // Full throttle, as much as the traction control (forced on) lets through.
    EXPECT_NEAR(v.throttle + v.throttleCut, 1.0, 1e-12);
    // Past the box it stops.
    const double past[3] = {spot_.x + 3.0, 0.05, -15.0};
    HDVehicle::PlaceAt(past, angles);
    HDVehicle::UpdateControls();
    EXPECT_EQ(v.brake, 1.0);
    EXPECT_LE(v.throttle, v.idleThrottle);
    // Entering the lane in reverse drops the box to neutral at once.
    pit.SetStateDirectly(2);
    v.gear = v.selectedGear = -1;
    HDVehicle::UpdateControls();
    EXPECT_EQ(v.selectedGear, 0);
    EXPECT_EQ(v.shiftKind, HDVehicle::kShiftKindAutoDown);
}

// ---- Path helps ----

class HDPathHelpTest : public HDDrivetrainTest {
protected:
    // A straight path along -z, 5 m to the car's +x side, and the car rolling forward
    // (along -z) at speed.
    void SetUp() override
    {
        HDDrivetrainTest::SetUp();
        AtRestInTheAir();
        HDVehicle::Record& v = HDVehicle::Get();
        v.controlsEnabled = 1;
        v.holdState = 0;
        std::fill(std::begin(v.drivingAids), std::end(v.drivingAids), 0);
        constexpr int kCount = 40;
        Waypoint* w = AIDatabase::AllocateWaypoints(kCount);
        ASSERT_NE(w, nullptr);
        for (int i = 0; i < kCount; ++i) {
            const Vec3 at(5.0f, static_cast<float>(v.chassis->position.y), 20.0f - 5.0f * static_cast<float>(i));
            w[i].position = w[i].linePoint = at;
            w[i].perpendicular = Vec3(-1.0f, 0.0f, 0.0f);
            w[i].unitDirection = Vec3(0.0f, 0.0f, -1.0f);
            w[i].leftWidth = w[i].rightWidth = 6.0f;
            w[i].segmentLength = 5.0f;
            w[i].brakingSpeed = 12.0f;
            w[i].next = i + 1 < kCount ? &w[i + 1] : nullptr;
            w[i].previous = i > 0 ? &w[i - 1] : nullptr;
        }
        PModel& model = HDVehicle::GetModel();
        for (int i = 0; i < model.GetBodyCount(); ++i)
            model.GetBody(i)->velocity = Vec3d(0.0, 0.0, -10.0);
        SetInputs(0.5f, 0.0f);
    }
};

TEST_F(HDPathHelpTest, FullSteeringHelpSteersTowardsThePath)
{
    HDVehicle::Record& v = HDVehicle::Get();
    v.drivingAids[HDVehicle::kAidSteering] = 3;
    HDVehicle::UpdateControls();
    // Positive steering turns the car towards +x, where the path lies.
    EXPECT_GT(v.steering, 0.0);
    EXPECT_LE(v.steering, 1.0);
    // Backwards the help steers the other way.
    PModel& model = HDVehicle::GetModel();
    for (int i = 0; i < model.GetBodyCount(); ++i)
        model.GetBody(i)->velocity = Vec3d(0.0, 0.0, 10.0);
    HDVehicle::UpdateControls();
    EXPECT_LT(v.steering, 0.0);
}

TEST_F(HDPathHelpTest, BrakeHelpBrakesTowardsThePathsSpeed)
{
    HDVehicle::Record& v = HDVehicle::Get();
    v.drivingAids[HDVehicle::kAidBraking] = 1;
    // 10 m/s against 12: W = (10 - 12) / 3 + 1 = 1/3; level 1 meets the pedal half way.
    HDVehicle::UpdateControls();
    EXPECT_NEAR(v.rawBrake, 0.0, 1e-12);
    EXPECT_NEAR(v.brake, 1.0 / 6.0, 1e-9);
    // Level 2 takes W and lifts the throttle; above the speed it brakes fully.
    v.drivingAids[HDVehicle::kAidBraking] = 2;
    HDVehicle::UpdateControls();
    EXPECT_NEAR(v.brake, 1.0 / 3.0, 1e-9);
    EXPECT_LE(v.throttle, v.idleThrottle);
    for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i)
        AIDatabase::GetWaypoint(i)->brakingSpeed = 8.0f;
    HDVehicle::UpdateControls();
    EXPECT_EQ(v.brake, 1.0);
    // The brakes are kept from overheating.
    v.wheels[0].discTemperature = 1200.0;
    HDVehicle::UpdateControls();
    EXPECT_LE(v.wheels[0].discTemperature, 873.16);
}

TEST_F(HDPathHelpTest, TheSteeringHelpsGripIsUndoneEachStepBeforeItIsGiven)
{
    HDVehicle::Record& v = HDVehicle::Get();
    gPlayerFile[pf::SteeringHelpFunctionality].Set(1);
    struct Case {
        int level;
        double front, rear, resistance;
    } cases[] = {{1, 1.0399, 1.0469, 700.0}, {2, 1.0898, 1.1106, 1477.0}, {0, 1.0, 1.0, 0.0}};
    for (const Case& c : cases) {
        v.drivingAids[HDVehicle::kAidSteering] = c.level;
        HDVehicle::UpdateControls();
        for (int i = 0; i < 4; ++i) {
            const HDWheel& w = v.wheels[i];
            const double grip = i < 2 ? c.front : c.rear;
            EXPECT_DOUBLE_EQ(w.dryLatGrip, w.referenceDryLatGrip * grip) << c.level;
            EXPECT_DOUBLE_EQ(w.dryLongGrip, w.referenceDryLongGrip * grip) << c.level;
            EXPECT_DOUBLE_EQ(w.rollingResistance, w.referenceRollingResistance + c.resistance) << c.level;
        }
    }
}
