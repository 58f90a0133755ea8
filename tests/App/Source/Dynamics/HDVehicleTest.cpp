// The player's detailed car: loading, bodies and placement, the adaptive step, wheels,
// tyres, brakes, the grip model and the plug-in records.
#include "HDVehicleFixture.h"
#include "App/Source/Dynamics/hdbody.h"
#include "App/Source/Dynamics/hdvehicle_local.h"
#include "App/Source/Dynamics/headphysics.h"
#include "App/Source/Presentation/weather.h"
#include "Engine/cubeInstance.h"
#include "support/ShownMessages.h"

// ---- Load ----

TEST_F(HDVehicleTest, HalfRateSetsTheStepGainsAndDampingFactors)
{
    // The gains follow the step: stiffness goes with one over its square (0.64 / 0.0025² = 102400,
    // 0.64 / 0.005² = 25600) and damping with one over the step (1.6 / 0.0025 = 640, 1.6 / 0.005 =
    // 320). Doubling the step therefore quarters one and halves the other, and a change to either
    // step length has to move both gains with it.
    struct Case {
        int halfRate;
        double step, stiffness, damping, front, rear;
    } cases[] = {{0, 0.0025, 102400.0, 640.0, 1.0, 1.0}, {1, 0.005, 25600.0, 320.0, 0.605, 0.73}};
    for (const Case& c : cases) {
        // The setting has to be in the profile before Load runs, since Load is what turns it into
        // the step length and gains. No slot is needed for this part of loading.
        gPlayerFile[pf::HalfRate].Set(c.halfRate);
        HDVehicle::Load(nullptr);
        const HDVehicle::Record& v = HDVehicle::Get();
        EXPECT_EQ(v.stepLength, c.step) << c.halfRate;
        EXPECT_EQ(PModel::stiffnessGain, c.stiffness);
        EXPECT_EQ(PModel::dampingGain, c.damping);
        EXPECT_EQ(v.dampingFactors[0], c.front);
        EXPECT_EQ(v.dampingFactors[1], c.rear);
        EXPECT_TRUE(MotionSeat::IsResetMarked());
    }
}

TEST_F(HDVehicleTest, WheelGeometryIsAlignedAndSpreadWhileTelemetryKeepsTheGraphicsValues)
{
    // With no track given (0.0) the half track is the mean of the two graphics distances: (0.80 +
    // 0.76) / 2 = 0.78. A given track wins over the graphics: 1.5 / 2 = 0.75, although the drawn
    // wheels would give 0.7.
    struct Case {
        float fl, fr;
        double frontTrack;
        double expected;
    } cases[] = {{0.80f, -0.76f, 0.0, 0.78}, {0.8f, -0.6f, 1.5, 0.75}};
    for (const Case& c : cases) {
        PrepareCar();
        params_.frontWheelTrack = c.frontTrack;
        Vehicle& vehicle = slot_->GetVehicle();
        vehicle.GetGraphics().wheelPositions[0][0] = c.fl;
        vehicle.GetGraphics().wheelPositions[1][0] = c.fr;
        // Moves the front left wheel 10 cm behind the front right one, so that the shared z of the
        // aligned front wheels and the left-hand wheelbase can be told apart from the raw values.
        vehicle.GetGraphics().wheelPositions[0][2] = -1.2f;
        cubeInstance tyre(nullptr);
        // The instance lives on this loop pass's stack while the vehicle belongs to the slot,
        // which outlives it. The pointer is therefore taken out again right after the load.
        vehicle.GetGraphics().wheels[0].tyre.instance = &tyre;
        LoadCar("AutoMatrix0.pm");
        vehicle.GetGraphics().wheels[0].tyre.instance = nullptr;
        // The drawn tyre stands at the car's wheel, not at the model's aligned one.
        EXPECT_EQ(tyre.local.position[0], c.fl);
        EXPECT_EQ(tyre.local.position[2], -1.2f);
        const HDVehicle::Record& v = HDVehicle::Get();
        EXPECT_NEAR(v.wheels[0].suspension.position.x, c.expected, 1e-8);
        EXPECT_NEAR(v.wheels[1].suspension.position.x, -c.expected, 1e-8);
        // The two front wheels were given at z = -1.2 and -1.3; the model has to stand them on one
        // line across the car.
        EXPECT_NEAR(v.wheels[0].suspension.position.z, v.wheels[1].suspension.position.z, 1e-12);
        // The record's track and wheelbase come from the graphics values, not from the aligned
        // wheels: 0.80 + 0.76 = 1.56 and 0.8 + 0.6 = 1.4, and from the left side 1.3 + 1.2 = 2.5,
        // where the right side would give 2.6.
        EXPECT_FLOAT_EQ(v.frontTrack, c.fl - c.fr);
        EXPECT_FLOAT_EQ(v.wheelbase, 2.5f);
    }
}

TEST_F(HDVehicleTest, CornerLoadsFollowTheWeightAndTheCentreOfGravityLandsOnTarget)
{
    PrepareCar();
    // Unequal shares on both axes, so that a swap of left and right or of front and rear changes
    // the result.
    FixSetting(setup_, kSettingWeightRight, 0.4);
    FixSetting(setup_, kSettingWeightRear, 0.6);
    LoadCar("AutoMatrix0.pm");
    const HDVehicle::Record& v = HDVehicle::Get();
    // Here a is the right-hand share and b the rear share. The four loads are 0.24, 0.16, 0.36 and
    // 0.24 of the weight w, which add up to the whole; the weight counts 1 kg on top of the base
    // mass.
    const double w = (v.baseMass + 1.0) * 9.81, a = 0.4, b = 0.6;
    const double expected[4] = {w * (1 - a) * (1 - b), w * a * (1 - b), w * b * (1 - a), w * a * b};
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(v.wheels[i].suspension.staticLoad, expected[i]) << i;

    // Weighted centre of the chassis (at base mass), wheels and spindles.
    double mass = v.baseMass;
    // The moment sum starts from the chassis at its base mass and then takes in each wheel and
    // spindle. The chassis has to be placed off the target by just enough to make up for those
    // eight bodies.
    Vec3d moment = v.chassis->position * v.baseMass;
    for (const HDWheel& wheel : v.wheels)
        for (const PModel::Body* body : {wheel.wheelBody, wheel.spindleBody}) {
            mass += body->mass;
            moment += body->position * body->mass;
        }
    const Vec3d centre = moment / mass;
    // Target position from the shares: x runs from the left wheels at 0.8 towards the right by 0.4
    // of the 1.6 m track, giving 0.16; z runs from the front axle at -1.3 back by 0.6 of the 2.6 m
    // wheelbase, giving 0.26.
    EXPECT_NEAR(centre.x, 0.8 - 0.4 * 1.6, 1e-9);
    EXPECT_NEAR(centre.y, params_.cgHeight, 1e-9);
    EXPECT_NEAR(centre.z, -1.3 + 0.6 * 2.6, 1e-9);
}

TEST_F(HDVehicleTest, UnknownTyreBrandIsTracedOnceAndTheCarRunsOnTheDefaultTyre)
{
    PrepareCar();
    // The name has to be in the parameters before the car loads, as the brand is looked up during
    // the load.
    std::strcpy(params_.tireBrandName, "NOSUCHBRAND");
    LoadCar("AutoMatrix0.pm");
    const std::string trace = ReadTrace();
    const std::string line = "*.hdc file references unknown tire compound \"NOSUCHBRAND\"";
    const size_t first = trace.find(line);
    ASSERT_NE(first, std::string::npos);
    // Four wheels are bound to the same unknown brand, yet the line may stand in the log once. The
    // second search starts one character on so that it can't find the first hit again.
    EXPECT_EQ(trace.find(line, first + 1), std::string::npos);
    for (const HDWheel& wheel : HDVehicle::Get().wheels) {
        // Both numbers belong to the default tyre, so they show that each wheel fell back to it
        // and was not left with zeros.
        EXPECT_EQ(wheel.rollingRadius, 0.325);
        EXPECT_EQ(wheel.verticalRate, 275000.0);
    }

    // Not while a session runs.
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log");
    gGame.SetState(kStateRunning);
    LoadCar("AutoMatrix0.pm");
    EXPECT_EQ(ReadTrace().find(line), std::string::npos);
}

TEST_F(HDVehicleTest, ACarTheModelCannotSimulateLoadsAndStandsStill)
{
    // The first car weighs less than its wheels and spindles, so nothing is left for the chassis;
    // the second has too little inertia left once the other parts are taken off; the third has no
    // layout and goes through the full Load. Each must end up not runnable instead of failing.
    struct Case {
        const char* what;
        double mass;
        double inertia;
        const char* layout;
        const char* trace; // expected, or null
    } cases[] = {
        {"wheels heavier than the car", 100.0, 1500.0, "AutoMatrix0.pm", nullptr},
        {"no inertia left", 1000.0, 10.0, "AutoMatrix0.pm", "Vehicle has zero or negative inertia in at least one direction"},
        {"no model file", 1000.0, 1500.0, nullptr, "did not load or has no chassis body"},
    };
    for (const Case& c : cases) {
        HDVehicle::Reset();
        PrepareCar();
        params_.mass = c.mass;
        params_.inertia[0] = c.inertia;
        Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log");
        if (c.layout) {
            LoadCar(c.layout);
        } else {
            // Without a layout the whole Load is called, which takes the slot itself.
            HDVehicle::Get().slot = slot_.get();
            HDVehicle::Load(slot_.get());
        }
        const HDVehicle::Record& v = HDVehicle::Get();
        EXPECT_FALSE(v.runnable) << c.what;
        // Picks out the light car of the first case: its base mass goes negative because the
        // bodies' masses are taken off the car's 100 kg.
        if (c.mass < 200.0) {
            EXPECT_LT(v.baseMass, 0.0);
        }
        if (c.trace) {
            EXPECT_NE(ReadTrace().find(c.trace), std::string::npos) << c.what;
        }

        // The third case has no chassis at all, so both the position taken here and the later
        // comparison are guarded against null.
        const Vec3d before = v.chassis ? v.chassis->position : Vec3d();
        const double position[3] = {5.0, 5.0, 5.0};
        const double angles[3] = {0.0, 0.0, 0.0};
        // Placing and stepping a car that isn't runnable must both leave it alone: the speed stays
        // 0 and the chassis keeps exactly the position it loaded at, not the 5, 5, 5 asked for.
        HDVehicle::PlaceAt(position, angles);
        HDVehicle::Step(1.0f);
        EXPECT_EQ(HDVehicle::GetSpeed(), 0.0f) << c.what;
        if (v.chassis) {
            EXPECT_TRUE(v.chassis->position == before) << c.what;
            EXPECT_TRUE(Finite(v.chassis->position));
        }
    }
}

// ---- Bodies and placement ----

TEST_F(HDVehicleTest, AModelFileTheLoaderRefusesLeavesNoBodies)
{
    const std::filesystem::path path = root_ / "massless.pm";
    // A wheel of no mass makes the loader refuse the file as a whole. The valid chassis body in
    // front of it must not survive either, which is why the body count is compared with 0.
    std::ofstream(path) << "[BODY]\nname=body\nmass=100\n\n[BODY]\nname=fl_wheel\nmass=0\n\n"
                           "[HINGE]\nposbody=fl_wheel\nnegbody=body\naxis=(1,0,0)\n";
    PrepareCar();
    HDVehicle::Get().slot = slot_.get();
    HDVehicle::BindParts(path.string().c_str());
    HDVehicle::LoadBody(setup_, params_);
    HDVehicle::LoadTiresAndAxles(setup_, params_);
    EXPECT_EQ(HDVehicle::GetModel().GetBodyCount(), 0);
    EXPECT_EQ(HDVehicle::Get().chassis, nullptr);
    EXPECT_FALSE(HDVehicle::Get().runnable);
    // Nothing is checked after this call: the test passes if a step with a null chassis and an
    // empty model returns.
    HDVehicle::Step(1.0f);
}

TEST_F(HDVehicleTest, RolesBindByNameWithoutRegardToCase)
{
    const std::filesystem::path path = root_ / "case.pm";
    // The bar names its bodies in another case than the body entries do, so the file's own
    // references are matched without case as well as the roles. Its positive end is on the wheel
    // and its negative end on the chassis.
    std::ofstream(path) << "[BODY]\nname=Body\nmass=100\n\n[BODY]\nname=FL_Wheel\nmass=10\n\n"
                           "[BODY]\nname=fuel_TANK\nmass=5\n\n[BAR]\nname=FL_STEERING\nposbody=fl_wheel\nnegbody=body\n"
                           "pos=(1,0,0)\nneg=(0.5,0.1,0)\n";
    HDVehicle::BindParts(path.string().c_str());
    const HDVehicle::Record& v = HDVehicle::Get();
    ASSERT_NE(v.chassis, nullptr);
    EXPECT_NE(v.wheels[0].wheelBody, nullptr);
    EXPECT_NE(v.fuelTankBody, nullptr);
    // The file has no front right wheel: its role stays null and the binding carries on with the
    // rest.
    EXPECT_EQ(v.wheels[1].wheelBody, nullptr);
    // The bar runs from x = 1 on the wheel to x = 0.5 on the chassis, so 0.5 tells which end was
    // taken.
    EXPECT_EQ(v.steeringPoints[0].x, 0.5); // the chassis side of the bar
}

TEST_F(HDVehicleTest, TheRearAxleCarriesBothRearWheelsAndNamesItsOneUnnamedBar)
{
    // In this layout the rear wheels have spindles of their own, so a rear wheel's carrier is its
    // spindle and no track bar is looked for.
    HDVehicle::BindParts(LayoutPath("AutoMatrix0.pm").c_str());
    EXPECT_EQ(HDVehicle::CarrierOf(2), HDVehicle::Get().wheels[2].spindleBody);
    EXPECT_EQ(HDVehicle::Get().trackBar, nullptr);

    HDVehicle::BindParts(LayoutPath("AutoMatrix1.pm").c_str());
    // The record is refilled by each BindParts, so pointers taken from an earlier binding must not
    // be used after the next one.
    const HDVehicle::Record& v = HDVehicle::Get();
    ASSERT_NE(v.rearAxleBody, nullptr);
    EXPECT_EQ(HDVehicle::CarrierOf(2), v.rearAxleBody);
    EXPECT_EQ(HDVehicle::CarrierOf(3), v.rearAxleBody);
    ASSERT_NE(v.trackBar, nullptr);
    // The bar had no name in the file. Binding gives it one, so that a search by name returns the
    // very same bar.
    EXPECT_EQ(HDVehicle::GetModel().FindBar("track_bar"), v.trackBar);

    // A second unnamed bar between chassis and axle: no track bar.
    std::ifstream in(LayoutPath("AutoMatrix1.pm"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With two unnamed bars between the same bodies the choice would be a guess, so neither is
    // named and the pointer goes back to null.
    text += "\n[BAR]\nposbody=rear_axle\nnegbody=body\npos=(0.3,0.3,1.3)\nneg=(0.1,0.35,0.9)\n";
    const std::filesystem::path twoBars = root_ / "twobars.pm";
    std::ofstream(twoBars) << text;
    HDVehicle::BindParts(twoBars.string().c_str());
    EXPECT_EQ(HDVehicle::Get().trackBar, nullptr);
    EXPECT_EQ(HDVehicle::GetModel().FindBar("track_bar"), nullptr);
}

TEST_F(HDVehicleTest, BodyUtilities)
{
    // A nose straight up or down: the pitch is minus the arc sine of m[1][2], here -90 degrees.
    // There yaw and roll turn about the same axis, so the roll is fixed at 0 instead of being
    // taken from vanishing elements.
    Matrix33d m;
    m[1][2] = 1.0;
    m[1][1] = 0.0;
    const Vec3d angles = EulerFromMatrix(m);
    EXPECT_EQ(angles.z, 0.0);
    EXPECT_DOUBLE_EQ(angles.x, -kPi / 2.0);

    // Each line is given as a point and a direction, and the result is how many lengths of the
    // first direction lie up to the crossing. Parallel lines, and a direction of no length, answer
    // with the largest float; in the last case the second line lies at z = 4, which gives 4.
    EXPECT_EQ(LineCrossingXZ(Vec3d(0, 0, 0), Vec3d(1, 0, 1), Vec3d(5, 0, 0), Vec3d(2, 0, 2)), 3.4028235e38f);
    EXPECT_EQ(LineCrossingXZ(Vec3d(0, 0, 0), Vec3d(0, 0, 1), Vec3d(0, 0, 0), Vec3d(0, 0, 0)), 3.4028235e38f);
    EXPECT_FLOAT_EQ(LineCrossingXZ(Vec3d(0, 0, 0), Vec3d(0, 0, 1), Vec3d(-1, 0, 4), Vec3d(1, 0, 0)), 4.0f);

    // A ball of radius 0.5 at height 0.4 over a ground triangle sinks 0.1 into it.
    SpherePair pair;
    // Both balls share one centre but not one radius. The bounding sphere matches the larger ball:
    // 0.5 squared is 0.25.
    pair.centre[0] = pair.centre[1] = pair.boundCentre = Vec3d(0.2, 0.4, 0.2);
    pair.radius[0] = 0.5;
    pair.radius[1] = 0.45;
    pair.boundRadiusSquared = 0.25;
    Vec3d out;
    // The depth returned is that of the second, smaller ball: 0.45 - 0.4 = 0.05, where the first
    // alone would give 0.1. The point beneath the centre, (0.2, 0.2), lies inside the triangle.
    EXPECT_NEAR(TriangleSphereContact(Vec3d(0, 0, 0), Vec3d(2, 0, 0), Vec3d(0, 0, 2), pair, true, out), 0.05, 1e-12);
    EXPECT_NEAR(out.y, 0.0, 1e-12);
    // Moving one ball away is enough to make the pair miss, although the first still reaches 0.1
    // into the ground.
    pair.centre[1] = Vec3d(5, 5, 5); // misses the second ball
    EXPECT_EQ(TriangleSphereContact(Vec3d(0, 0, 0), Vec3d(2, 0, 0), Vec3d(0, 0, 2), pair, false, out), 0.0);

    ContactRecord record;
    InitContactRecord(record, 1, 2, 3, 4, &record);
    // The starting distance is far larger than a real contact's, so the first contact measured is
    // always nearer.
    EXPECT_EQ(record.distance, 1e37);
    EXPECT_EQ(record.owner, &record);
}

TEST_F(HDVehicleTest, ADetachedWheelIsParkedAtTheOrigin)
{
    LoadFourCornerCarAt(2.0);
    HDVehicle::Record& v = HDVehicle::Get();
    // A moving wheel, so that the zero velocities below come from the detaching and not from a car
    // that stood still anyway.
    v.wheels[1].wheelBody->velocity = Vec3d(3, 0, 0);
    HDVehicle::DetachWheel(1);
    for (const PModel::Body* body : {v.wheels[1].wheelBody, v.wheels[1].spindleBody}) {
        EXPECT_TRUE(body->position == Vec3d());
        EXPECT_TRUE(body->velocity == Vec3d());
        EXPECT_TRUE(body->angularVelocity == Vec3d());
    }
    EXPECT_TRUE(v.wheels[1].suspensionBroken);
    // Compares in both directions: a bar with an end on the detached spindle is switched off, and
    // a bar elsewhere is still on. Otherwise the links would drag the parked bodies and the car
    // towards each other.
    for (int i = 0; i < HDVehicle::GetModel().GetBarCount(); ++i) {
        const PModel::Bar* bar = HDVehicle::GetModel().GetBar(i);
        const bool onSpindle = bar->posBody == v.wheels[1].spindleBody || bar->negBody == v.wheels[1].spindleBody;
        EXPECT_EQ((bar->flags & PModel::kSwitchedOff) != 0, onSpindle);
    }
}

TEST_F(HDVehicleTest, PlacementFreesTheAnchorsAndTheHold)
{
    // Placing a car has to clear what ties it to its old spot. A tyre anchor or a hold left behind
    // would pull the car back across the whole distance.
    LoadFourCornerCarAt(2.0);
    HDVehicle::Record& v = HDVehicle::Get();
    const float jacks[4] = {0.1f, 0.1f, 0.1f, 0.1f};
    HDVehicle::SetHoldPoints(jacks);
    EXPECT_TRUE(v.holdActive);
    for (HDWheel& wheel : v.wheels) {
        // Times that differ from the free mark, so that the freeing is seen. The saved anchor
        // matters as well, since a step that is undone would bring it back.
        wheel.anchor.time = 1.0;
        wheel.savedAnchor.time = 2.0;
    }
    const double position[3] = {10.0, 3.0, -4.0};
    const double angles[3] = {0.0, 0.5, 0.0};
    HDVehicle::PlaceAt(position, angles);
    EXPECT_FALSE(v.holdActive);
    for (const HDWheel& wheel : v.wheels) {
        // The lowest double as the time marks an anchor as free.
        EXPECT_EQ(wheel.anchor.time, -1.7976931348623157e308);
        EXPECT_EQ(wheel.savedAnchor.time, -1.7976931348623157e308);
    }
    // The car's origin is where it was put.
    const Vec3d origin = v.chassis->position + v.chassis->orientation.Transform(v.referenceOffset);
    // The chassis body stands at its centre of mass, so the car's origin is that position plus the
    // reference offset turned into the world. The yaw of 0.5 makes a missing turn show in x and z.
    EXPECT_NEAR(origin.x, 10.0, 1e-9);
    EXPECT_NEAR(origin.y, 3.0, 1e-9);
    EXPECT_NEAR(origin.z, -4.0, 1e-9);

    HDVehicle::SetHoldPoints(jacks);
    // Four heights of zero mean no jacks, which releases the hold rather than holding the car at
    // the ground.
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    HDVehicle::SetHoldPoints(none);
    EXPECT_FALSE(v.holdActive);
}

TEST_F(HDVehicleTest, ResetKeepsTheAidLevelsAndSetsTheRestValues)
{
    // The levels 1, 2, 3 and so on are all different from zero and from each other, so clearing
    // them or mixing them up would show. Fuel stands for the values that a reset does take back.
    HDVehicle::Record& v = HDVehicle::Get();
    for (int i = 0; i < HDVehicle::kDrivingAidCount; ++i)
        v.drivingAids[i] = i + 1;
    v.fuel = 50.0;
    HDVehicle::Reset();
    for (int i = 0; i < HDVehicle::kDrivingAidCount; ++i)
        EXPECT_EQ(v.drivingAids[i], i + 1);
    EXPECT_EQ(v.fuel, 0.0);
    EXPECT_EQ(v.oilTemperature, 293.16);
    EXPECT_EQ(v.waterTemperature, 293.16);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v.wheels[i].corner, i);
        EXPECT_EQ(v.wheels[i].discThickness, 0.028);
        EXPECT_EQ(v.wheels[i].discTemperature, 293.16);
        // The reset gives discs, tread, oil and water one common temperature, so a fresh car
        // starts with no heat flowing between its parts.
        EXPECT_EQ(v.wheels[i].treadTemperature[1], 293.16);
        EXPECT_EQ(v.wheels[i].pressure, 155.0);
    }
}

// ---- The step ----

TEST_F(HDVehicleTest, FreeFallTakesOneSubStepAndFallsByGravity)
{
    // At 50 m with no ground loaded, no contact shortens the step, so each call takes the whole
    // 2.5 ms in a single sub-step.
    LoadFourCornerCarAt(50.0);
    HDVehicle::Record& v = HDVehicle::Get();
    PModel& model = HDVehicle::GetModel();
    // The springs and links push the bodies against each other; the car as a whole
    // falls by gravity alone.
    for (float t : {1.0f, 1.0f}) { // the same time twice still advances the model
        // Momentum is compared instead of velocity because the springs move the bodies against
        // each other during the step. Inner forces cancel in the sum, which leaves -9.81 x 0.0025
        // x the total mass per step.
        const double before = VerticalMomentum(model);
        const int64_t passes = v.forcePassCount;
        // The time passed in sets the car's clock but not the length of the step: the second call
        // with 1.0 still moves the model by 2.5 ms.
        HDVehicle::Step(t);
        EXPECT_EQ(v.subStepCount, 1);
        // One sub-step costs two force passes, so a sub-step that was tried and undone would show
        // up as a higher count.
        EXPECT_EQ(v.forcePassCount - passes, 2);
        EXPECT_EQ(v.time, 1.0);
        EXPECT_NEAR(VerticalMomentum(model) - before, -9.81 * 0.0025 * v.totalMass, 1e-6);
    }
}

TEST_F(HDVehicleTest, AShortenedSubStepTakesTheFractionsLength)
{
    // The rules the table pins down: a fraction of 1 keeps the length, one from a half upwards
    // halves it, and a smaller one cuts to the fraction less a thousandth, here 0.0025 x 0.3 x
    // 0.999 = 0.00074925. Nothing goes below the floor of 2^-18 s.
    const double h = 0.0025;
    struct Case {
        double h, fraction;
        bool halfRate;
        double step, expected;
    } cases[] = {
        {h, 1.0, false, h, h},
        {h, 0.8, false, h, h / 2},
        {h, 0.3, false, h, h * 0.3 * 0.999},
        {h, 1e-9, false, h, 3.814697265625e-06},
        // With "Half Rate" a shortened sub-step's fraction counts against the whole step.
        {0.0025, 0.6, true, 0.005, 0.0025},
        {0.0025, 0.4, true, 0.005, 0.00125},
        {0.005, 0.6, true, 0.005, 0.0025},
    };
    // At half rate 0.6 of the 0.005 s step is 0.003 s, which covers a sub-step of 0.0025 s and so
    // leaves it whole. At 0.4 it is 0.002 s, or 0.8 of that sub-step, so the sub-step is halved to
    // 0.00125.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(HDVehicle::NextSubStepLength(c.h, c.step, c.fraction, c.halfRate), c.expected)
            << c.fraction << " " << c.halfRate;
}

TEST_F(HDVehicleTest, EverySubStepTriesTheRestOfTheStep)
{
    // A halved sub-step: the next one tries the whole rest.
    HDVehicle::SubStepPlan plan(0.0025);
    // Cutting the first sub-step to 0.00125 s leaves just as much. Advance then offers that rest
    // as one piece and returns false once it too is used up.
    plan.h = HDVehicle::NextSubStepLength(plan.h, plan.whole, 0.8, false);
    ASSERT_TRUE(plan.Advance());
    EXPECT_EQ(plan.h, 0.00125);
    EXPECT_FALSE(plan.Advance());

    // Every sub-step cut to the floor: 655 whole floors and the rest still end the step.
    HDVehicle::SubStepPlan floors(0.0025);
    // The count starts at one because a new plan already holds its first sub-step.
    int count = 1;
    for (;;) {
        // 0.0025 s divided by the floor is 655.36. After 655 whole floors the remaining 0.36 is
        // shorter than the floor, so it closes the step as number 656 and the loop is bound to
        // end.
        floors.h = HDVehicle::NextSubStepLength(floors.h, floors.whole, 1e-9, false);
        if (!floors.Advance())
            break;
        ++count;
    }
    EXPECT_EQ(count, 656);
}

TEST_F(HDVehicleTest, NoStepWhileTheMenuIsOpenInScaledTime)
{
    LoadFourCornerCarAt(50.0);
    const HDVehicle::Record& v = HDVehicle::Get();
    const PModel& model = HDVehicle::GetModel();
    const Vec3d before = v.chassis->position;
    // The time scale and the open menu are set together, and this pair is what stops the step.
    // Closing the menu alone is enough to let it run again, with the scale still at 0.5.
    gVidMan.SetTimeScaleValue(0.5);
    Options::SetMenuActive(true);
    HDVehicle::Step(3.0f);
    EXPECT_TRUE(v.chassis->position == before);
    // The clock must stand still together with the bodies, otherwise the car's time would run
    // ahead of its motion.
    EXPECT_NE(v.time, 3.0);
    Options::SetMenuActive(false);
    HDVehicle::Step(3.0f);
    EXPECT_EQ(v.time, 3.0);
    // Falling momentum shows that the model really moved, not just the clock.
    EXPECT_LT(VerticalMomentum(model), 0.0);
}

TEST_F(HDVehicleTest, WheelAnglesWrapKeepingTheirSign)
{
    LoadFourCornerCarAt(50.0);
    HDVehicle::Record& v = HDVehicle::Get();
    // One turn is taken off or added towards zero: 7 becomes about 0.717 and -7 about -0.717. The
    // car hangs in the air with its wheels at rest, so the step itself adds no angle.
    v.wheels[0].spinAngle = 7.0;
    v.wheels[1].spinAngle = -7.0;
    HDVehicle::Step(1.0f);
    EXPECT_DOUBLE_EQ(v.wheels[0].spinAngle, 7.0 - 2 * kPi);
    EXPECT_DOUBLE_EQ(v.wheels[1].spinAngle, -7.0 + 2 * kPi);
}

TEST_F(HDVehicleTest, WornDiscsAskForThePitCrewEveryStep)
{
    LoadFourCornerCarAt(50.0);
    HDVehicle::Record& v = HDVehicle::Get();
    for (HDWheel& wheel : v.wheels) {
        // With a minimum of 0 and a fresh thickness of 1, the thickness is directly the share of
        // the disc that is left.
        wheel.minThickness = 0.0;
        wheel.freshThickness = 1.0;
        wheel.discThickness = 0.33;
    }
    ASSERT_NE(v.slot, nullptr);
    PitAction& pit = v.slot->GetVehicle().GetPitAction();
    // The limit is strict: a share of exactly 0.33 asks for nothing, while 0.329 on a single wheel
    // is enough.
    HDVehicle::Step(1.0f);
    EXPECT_FALSE(pit.IsItemNeeded(HDVehicle::kPitItemBrakes));
    v.wheels[3].discThickness = 0.329;
    for (int k = 0; k < 2; ++k) {
        // The mark is cleared by hand before each step, so it can stand again only if the step
        // itself sets it every time.
        pit.SetItemNeeded(false, HDVehicle::kPitItemBrakes);
        HDVehicle::Step(1.0f);
        EXPECT_TRUE(pit.IsItemNeeded(HDVehicle::kPitItemBrakes)) << k;
    }
}

TEST_F(HDVehicleTest, EdgeGripFallsOffBeyondThreeMetres)
{
    // One percent of grip goes per metre beyond 3 m on either side: at 6 m 1 - 3 x 0.01 = 0.97.
    // The loss stops at 0.94, reached at 9 m, so -20 m gives the same.
    const struct {
        double lateral, expected;
    } cases[] = {{0.0, 1.0}, {3.0, 1.0}, {-3.0, 1.0}, {6.0, 0.97}, {9.0, 0.94}, {-20.0, 0.94}};
    for (const auto& c : cases)
        EXPECT_NEAR(HDVehicle::EdgeGripFactor(c.lateral), c.expected, 1e-15) << c.lateral;
}

TEST_F(HDVehicleTest, WithoutAWaypointTheWheelsTakeTheWetnessOfTheLine)
{
    LoadFourCornerCarAt(50.0);
    // Two different values, so that the result tells which of them was used. Without a waypoint
    // there is no lateral distance either, and so the edge grip stays at 1.
    Weather::onPathWetness = 0.3f;
    Weather::offPathWetness = 0.8f;
    HDVehicle::UpdateGroundContacts();
    for (const HDWheel& wheel : HDVehicle::Get().wheels) {
        EXPECT_EQ(wheel.wetness, 0.3f);
        EXPECT_EQ(wheel.edgeGrip, 1.0);
    }
}

TEST_F(HDVehicleTest, AnUndertrayPointOnTheSurfaceMakesNoContact)
{
    // The plane is loaded before the car is placed, so that the contact checks have ground to
    // find.
    ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 50.0));
    LoadFourCornerCarAt(5.0);
    HDVehicle::Record& v = HDVehicle::Get();
    // Puts all undertray points at one spot 0.5 m below the centre of mass. With the chassis at
    // 0.5 m they lie exactly on the surface; 0.5 has an exact binary form, so the height is a true
    // 0.
    for (int k = 0; k < HDVehicle::kUndertrayPoints; ++k)
        v.undertrayPoints[k] = v.undertrayRestPoints[k] = Vec3d(0.0, -0.5, 0.0);
    v.chassis->position = Vec3d(0.0, 0.5, 0.0);
    v.chassis->orientation.SetIdentity();
    // Contact forces are added to what the body already carries, so the forces are cleared for the
    // comparison with zero to mean anything.
    HDVehicle::GetModel().ClearForces();
    HDVehicle::UpdateGroundContacts();
    EXPECT_EQ(v.undertrayHeights[0], 0.0);
    EXPECT_FALSE(v.undertrayTouching);
    EXPECT_TRUE(v.chassis->force == Vec3d());

    // One centimetre lower, the points are under the surface and the push is upwards. No clearing
    // is needed here because the force was just shown to be zero.
    v.chassis->position.y = 0.49;
    HDVehicle::UpdateGroundContacts();
    EXPECT_TRUE(v.undertrayTouching);
    EXPECT_GT(v.chassis->force.y, 0.0);
}

TEST_F(HDVehicleTest, ATwistedSpindleIsPutBackOnItsMount)
{
    LoadFourCornerCarAt(5.0);
    HDVehicle::Record& v = HDVehicle::Get();
    PModel::Body& spindle = *v.wheels[0].spindleBody;
    // The mount point is kept in the chassis's axes and has to be taken into the world before it
    // can be compared with the spindle's position.
    const Vec3d mount = TransformPoint(v.chassis->orientation, v.chassis->position, v.wheels[0].suspension.mountPoint);
    const Matrix33d home = spindle.orientation;
    v.chassis->angularVelocity = Vec3d(0.1, 0.2, 0.3);
    // Values on either side of the 60 degree limit. At 59 degrees the spindle also keeps its 10 cm
    // offset, so the twist decides and the distance does not.
    for (double degrees : {59.0, 61.0}) {
        spindle.orientation = Matrix33d::Rotation(Vec3d(0, 1, 0), degrees * kPi / 180.0);
        spindle.position = mount + Vec3d(0.0, 0.1, 0.0);
        HDVehicle::ReseatWheels();
        const bool reseated = degrees > 60.0;
        EXPECT_EQ(spindle.position == mount, reseated) << degrees;
        if (reseated) {
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(spindle.orientation[r][c], home[r][c], 1e-12);
            // The spindle takes over the chassis's spin. If it kept its own, it would start to
            // twist again with the next step.
            EXPECT_TRUE(spindle.angularVelocity == v.chassis->angularVelocity);
        }
    }
}

TEST_F(HDVehicleTest, TheCarLandsOnItsTyresAndUndertray)
{
    ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 50.0));
    LoadFourCornerCarAt(0.5);
    const HDVehicle::Record& v = HDVehicle::Get();
    // These collect over the whole fall, since the undertray and the single tyres need not be in
    // contact in the last step.
    int mostSubSteps = 0;
    bool touched = false;
    bool tyreLoaded[4] = {};
    // 800 steps of 2.5 ms are two seconds: time for the fall from half a metre and for the
    // bouncing to die down.
    for (int k = 0; k < 800; ++k) {
        HDVehicle::Step(static_cast<float>(k + 1) * 0.0025f);
        mostSubSteps = std::max(mostSubSteps, static_cast<int>(v.subStepCount));
        touched = touched || v.undertrayTouching;
        for (int i = 0; i < 4; ++i)
            tyreLoaded[i] = tyreLoaded[i] || v.wheels[i].load > 0.0;
        for (int i = 0; i < HDVehicle::GetModel().GetBodyCount(); ++i) {
            const PModel::Body* body = HDVehicle::GetModel().GetBody(i);
            ASSERT_TRUE(Finite(body->position) && Finite(body->velocity)) << k;
        }
    }
    // The landing has to make the adaptive step cut at least one step into several sub-steps; if
    // it never did, the contacts would be stepped over at full length.
    EXPECT_GT(mostSubSteps, 1);
    EXPECT_TRUE(touched);
    for (bool loaded : tyreLoaded)
        EXPECT_TRUE(loaded);
    // The car has come to rest on its springs, tyres and undertray.
    EXPECT_LT(std::fabs(v.chassis->velocity.y), 0.05);
}

// The player's car rolls off the edge of a small square of ground. Its vehicle mirrors the
// detailed model each step; the 8 Hz recovery finds no tyre on the ground and puts the
// model back where it last stood on all four, at rest, before it has fallen a metre.
TEST_F(HDVehicleTest, ThePlayersCarThatRollsOffTheGroundIsPutBackOnIt)
{
    constexpr double kHalf = 10.0;
    ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), kHalf));
    LoadFourCornerCarAt(0.5);
    Vehicle& car = slot_->GetVehicle();
    // The recovery belongs to the vehicle, not to the detailed model, so the car needs its slot
    // and the local player as its controller.
    car.SetSlot(slot_.get(), 0);
    car.SetController(kControllerLocalPlayer, false);
    const HDVehicle::Record& v = HDVehicle::Get();

    // The tick runs on through both calls of the lambda, so the time given to the car never goes
    // back.
    int tick = 0;
    double lowest = 1e9;
    bool beyondTheEdge = false;
    const auto run = [&](double seconds) {
        for (const int end = tick + static_cast<int>(seconds * 400.0); tick < end;) {
            car.Step(static_cast<float>(++tick) * 0.0025f);
            // 50 ticks of 2.5 ms are 0.125 s, which is the 8 Hz of the recovery and the interval
            // handed to it.
            if (tick % 50 == 0)
                car.UpdateRecovery(0.125f);
            lowest = std::min(lowest, v.chassis->position.y);
            beyondTheEdge = beyondTheEdge || v.chassis->position.z < -kHalf;
        }
    };
    run(1.0); // settled on its tyres
    // 8 m/s towards -z, the car's front. The edge 10 m away is passed after about 1.25 s, well
    // within the four seconds that follow.
    const double rolling[3] = {0.0, 0.0, -8.0};
    HDVehicle::SetInitialMotion(rolling);
    run(4.0);

    // Without this the test could pass with a car that had stopped short of the edge and never
    // needed putting back.
    EXPECT_TRUE(beyondTheEdge);
    // A fall of one metre takes about 0.45 s, which leaves the recovery three of its checks to act
    // in.
    EXPECT_GT(lowest, -1.0);
    EXPECT_LT(std::max(std::fabs(v.chassis->position.x), std::fabs(v.chassis->position.z)), kHalf);
    EXPECT_LT(v.chassis->velocity.Length(), 0.5);
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(v.wheels[i].load, 0.0) << "wheel " << i << " off the ground";
    // The trace line shows that the recovery moved the car, and not some other effect such as a
    // tyre catching the edge.
    EXPECT_NE(ReadTrace().find("lost the ground"), std::string::npos);
}

TEST_F(HDVehicleTest, RestoreStateUndoesAHalfStepExactly)
{
    ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 50.0));
    // One centimetre up, close enough to the ground for contacts, and moving in several
    // directions, so that the saved forces are made of more than gravity.
    LoadFourCornerCarAt(0.01);
    HDVehicle::Record& v = HDVehicle::Get();
    PModel& model = HDVehicle::GetModel();
    v.chassis->velocity = Vec3d(1.0, -0.5, 3.0);
    for (HDWheel& wheel : v.wheels) {
        wheel.spinRate = -9.0;
        wheel.spinAngle = 1.0;
    }
    // The snapshot is taken after a force pass because the restored state includes the forces and
    // torques, not just positions and speeds.
    HDVehicle::ComputeForces();
    struct Snapshot {
        Vec3d position, velocity, angularVelocity, angularMomentum, force, torque;
        Matrix33d orientation;
    };
    std::vector<Snapshot> bodies;
    for (int i = 0; i < model.GetBodyCount(); ++i) {
        const PModel::Body* b = model.GetBody(i);
        bodies.push_back({b->position, b->velocity, b->angularVelocity, b->angularMomentum, b->force, b->torque,
                          b->orientation});
    }
    // Copies of the wheels, as the live ones are changed below.
    HDWheel wheels[4];
    std::copy(std::begin(v.wheels), std::end(v.wheels), wheels);

    HDVehicle::HalfStep(0.00125);
    for (HDWheel& wheel : v.wheels) { // what the drivetrain would have moved
        wheel.spinRate += 1.0;
        wheel.spinAngle += 0.1;
        wheel.anchor.time = 5.0;
    }
    // The second pass overwrites the forces with those of the moved car. RestoreState has to bring
    // back the ones from before the half step, or the next try would start with forces that belong
    // to another pose.
    HDVehicle::ComputeForces();
    HDVehicle::RestoreState();
    for (int i = 0; i < model.GetBodyCount(); ++i) {
        const PModel::Body* b = model.GetBody(i);
        // The comparisons are exact, without tolerance: the state has to be copied back, since
        // stepping backwards would leave rounding differences.
        EXPECT_TRUE(b->position == bodies[i].position) << i;
        EXPECT_TRUE(b->velocity == bodies[i].velocity) << i;
        EXPECT_TRUE(b->orientation == bodies[i].orientation) << i;
        EXPECT_TRUE(b->angularVelocity == bodies[i].angularVelocity) << i;
        EXPECT_TRUE(b->force == bodies[i].force) << i;
        EXPECT_TRUE(b->torque == bodies[i].torque) << i;
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v.wheels[i].spinRate, wheels[i].spinRate);
        EXPECT_EQ(v.wheels[i].spinAngle, wheels[i].spinAngle);
        EXPECT_EQ(v.wheels[i].anchor.time, wheels[i].anchor.time);
        EXPECT_TRUE(v.wheels[i].anchor.point == wheels[i].anchor.point);
    }
}

// A step that leaves the physics' range is undone: finite values that overflow within it
// (a contact force of 1e308), values that are not numbers, and a state broken between two
// steps, which is not kept to come back to. Each case breaks a car at rest on the ground
// and steps on: the car stays where it stood, still, and the trace tells of it once.
TEST_F(HDVehicleTest, AStepThatLeavesThePhysicsRangeIsUndoneAndTracedOnce)
{
    // Each change is made once, between two steps; the steps after it have to cope without help
    // from the test.
    struct Case {
        const char* what;
        std::function<void(HDVehicle::Record&)> breakCar;
    };
    const Case cases[] = {
        {"a contact force of 1e308", [](HDVehicle::Record& v) { v.externalForce = Vec3d(0.0, 1e308, 0.0); }},
        {"a contact torque that is not a number",
         [](HDVehicle::Record& v) { v.externalTorque = Vec3d(std::nan(""), 0.0, 0.0); }},
        {"a clutch shaft spinning at infinity", [](HDVehicle::Record& v) { v.clutchSpeed = HUGE_VAL; }},
    };
    ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 50.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HDVehicle::Reset();
        LoadFourCornerCarAt(0.5);
        HDVehicle::Record& v = HDVehicle::Get();
        int tick = 0;
        // Two seconds at rest, so that there is a sound state to go back to before the car is
        // broken.
        for (; tick < 800; ++tick)
            HDVehicle::Step(static_cast<float>(tick + 1) * 0.0025f);
        ASSERT_TRUE(HDVehicle::StateIsSound());
        const Vec3d rest = v.chassis->position;

        c.breakCar(v);
        // Forty steps, or 0.1 s, show that the car stays put and that the trace line isn't
        // repeated while the steps go on.
        for (const int end = tick + 40; tick < end; ++tick) {
            HDVehicle::Step(static_cast<float>(tick + 1) * 0.0025f);
            ASSERT_TRUE(HDVehicle::StateIsSound()) << tick;
            ASSERT_LT((v.chassis->position - rest).Length(), 0.001) << tick;
            ASSERT_LT(v.chassis->velocity.Length(), 0.1) << tick;
            EXPECT_TRUE(std::isfinite(v.engineSpeed) && std::isfinite(v.clutchSpeed)) << tick;
            // The clock goes on even when a step's motion was undone, so the car stays in time
            // with its caller. Both sides are compared as floats because Step takes a float.
            EXPECT_FLOAT_EQ(static_cast<float>(v.time), static_cast<float>(tick + 1) * 0.0025f);
        }
        const std::string trace = ReadTrace();
        size_t lines = 0;
        // Counts each appearance by searching on from one character past the last hit. Exactly one
        // is wanted: none would hide the failure and forty would flood the log.
        for (size_t at = trace.find("left the range of the physics"); at != std::string::npos;
             at = trace.find("left the range of the physics", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << trace;
        // The next case traces into a log of its own.
        std::filesystem::remove(std::filesystem::path(UserDir()) / "UserData/Log/trace.txt");
        Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log");
    }
}

// Where the car's state is sound: every body within the world and slower than the bound,
// every speed a number. A bound crossed is the step's overflow seen before it is infinite.
TEST_F(HDVehicleTest, TheSoundStateEndsAtTheWorldsEdgeAndTheSpeedBound)
{
    // The bounds themselves are outside the sound range: 0.99 of the distance or speed passes, and
    // the bound exactly does not. The changes touch different bodies and wheels, so that checking
    // the chassis alone would not be enough.
    struct Case {
        const char* what;
        std::function<void(HDVehicle::Record&)> change;
        bool sound;
    };
    const Case cases[] = {
        {"as loaded", [](HDVehicle::Record&) {}, true},
        {"within the world",
         [](HDVehicle::Record& v) { v.chassis->position.x = 0.99 * HDVehicle::kFarthestPosition; }, true},
        {"at the world's edge",
         [](HDVehicle::Record& v) { v.chassis->position.z = -HDVehicle::kFarthestPosition; }, false},
        {"below the speed bound",
         [](HDVehicle::Record& v) { v.wheels[3].spindleBody->velocity.y = 0.99 * HDVehicle::kFastestSpeed; }, true},
        {"at the speed bound",
         [](HDVehicle::Record& v) { v.wheels[3].spindleBody->velocity.y = HDVehicle::kFastestSpeed; }, false},
        {"a position not a number", [](HDVehicle::Record& v) { v.chassis->position.y = std::nan(""); }, false},
        {"an infinite spin", [](HDVehicle::Record& v) { v.wheels[2].spinRate = -HUGE_VAL; }, false},
        {"an engine speed not a number", [](HDVehicle::Record& v) { v.engineSpeed = std::nan(""); }, false},
        // Each finite, their sum not: beyond anything a car reaches.
        {"two angular momenta of 1e308",
         [](HDVehicle::Record& v) { v.chassis->angularMomentum = Vec3d(1e308, 1e308, 0.0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a fresh car, as nothing else takes back the value that the one
        // before it broke. No step is run, so the result is that of the check alone.
        HDVehicle::Reset();
        LoadFourCornerCarAt(0.5);
        c.change(HDVehicle::Get());
        EXPECT_EQ(HDVehicle::StateIsSound(), c.sound);
    }
}

// ---- Plug-in records ----

TEST_F(HDVehicleTest, MotionAndTelemetryRecordsHoldTheirFieldsAtTheirOffsets)
{
    LoadFourCornerCarAt(2.0);
    HDVehicle::Record& v = HDVehicle::Get();
    // The angles and position go through PlaceAt, so the record has to give them back from the
    // orientation matrix and the reference offset.
    const double angles[3] = {0.2, 0.7, -0.1};
    const double position[3] = {1.0, 2.0, 3.0};
    HDVehicle::PlaceAt(position, angles);
    v.chassis->velocity = Vec3d(4.0, 5.0, 6.0);
    // A force of one and minus two times the mass, so that the accelerations in the record come
    // out as 1 and -2.
    v.chassis->force = Vec3d(v.chassis->mass, 0.0, -2.0 * v.chassis->mass);
    v.wheels[2].spinRate = -30.0;
    v.throttle = 0.75;

    // Twelve floats: position from byte 0, angles from 12, velocity from 24 and acceleration from
    // 36, three each. Velocity is given in the world's axes: the 5 m/s upwards comes out unchanged
    // although the car is pitched and rolled.
    uint8_t motion[48];
    HDVehicle::BuildMotionRecord(motion);
    EXPECT_NEAR(FloatAt(motion, 0), 1.0f, 1e-5);
    EXPECT_NEAR(FloatAt(motion, 4), 2.0f, 1e-5);
    EXPECT_NEAR(FloatAt(motion, 8), 3.0f, 1e-5);
    EXPECT_FLOAT_EQ(FloatAt(motion, 12), static_cast<float>(-std::asin(v.chassis->orientation[1][2])));
    EXPECT_NEAR(FloatAt(motion, 12), 0.2f, 1e-6);
    EXPECT_NEAR(FloatAt(motion, 16), 0.7f, 1e-6);
    EXPECT_NEAR(FloatAt(motion, 20), -0.1f, 1e-6);
    EXPECT_EQ(FloatAt(motion, 28), 5.0f);
    EXPECT_FLOAT_EQ(FloatAt(motion, 36), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(motion, 44), -2.0f);

    uint8_t telemetry[428];
    HDVehicle::BuildTelemetryRecord(telemetry);
    // The telemetry record begins with the same 48 bytes as the motion record, so a change to one
    // layout has to be made in both.
    EXPECT_EQ(std::memcmp(telemetry, motion, 48), 0);
    EXPECT_EQ(FloatAt(telemetry, 340), 0.75f);
    // The model's forward spin is negative and the record's positive, so -30 is written as 30.
    EXPECT_EQ(FloatAt(telemetry, 356), 30.0f);
    EXPECT_EQ(IntAt(telemetry, 364), 0); // no ground under the wheel
    // The test leaves the buffer unset. A zero as the last byte of the two 128-byte fields at 60
    // and 188 has therefore been written by the builder.
    EXPECT_EQ(telemetry[60 + 127], 0);
    EXPECT_EQ(telemetry[188 + 127], 0);
    slot_->GetVehicle().GetDetailedModelShare().wheelContact[1] = 1;
    slot_->GetVehicle().GetDetailedModelShare().wheelAttached[3] = 0;
    slot_->GetVehicle().GetDetailedModelShare().bodyPartAttached[1] = 1;
    HDVehicle::BuildTelemetryRecord(telemetry);
    // One word holds three groups: bits 0 to 3 for the wheels in contact, 4 to 7 for the wheels
    // that are off, and from bit 8 on the body parts. Wheel 1, wheel 3 and part 1 give 2 + 128 +
    // 512 = 642. An attached wheel leaves its bit clear, unlike the other two groups.
    EXPECT_EQ(IntAt(telemetry, 396), (1 << 1) | (1 << 7) | (1 << 9));
    // The last 28 bytes carry nothing but are still cleared, so no stray memory reaches the
    // plug-in.
    for (int offset = 400; offset < 428; ++offset)
        EXPECT_EQ(telemetry[offset], 0) << offset;
}

TEST_F(HDVehicleTest, SurfaceKindsOfTheTerrainMaterials)
{
    // Two materials, 23 and 24, share a kind, and 26 and 27 are not in rising order, so the
    // mapping can't be replaced by a subtraction. A wheel without a material (-1) counts as kind
    // 0.
    const int expected[] = {0, 1, 1, 2, 4, 3, 5, 0};
    const int materials[] = {22, 23, 24, 25, 26, 27, 28, -1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(HDVehicle::SurfaceKindOf(materials[i]), expected[i]) << materials[i];
}

TEST_F(HDVehicleTest, ATyreWhoseFilesSetNoPressureRunsAtTheResetPressure)
{
    PrepareCar();
    // Wheel settings lie in blocks of kSettingWheelItems per wheel, so the bare item index is the
    // front left wheel and one block further on is the front right.
    FixSetting(setup_, kItemPressure, 0.0); // front left: nothing set
    FixSetting(setup_, static_cast<int>(kSettingWheelItems) + kItemPressure, 180.0); // front right
    LoadCar("AutoMatrix0.pm");
    const HDVehicle::Record& v = HDVehicle::Get();
    EXPECT_EQ(v.wheels[0].setPressure, HDVehicle::kPressureReset);
    EXPECT_EQ(v.wheels[1].setPressure, 180.0);
    // The vertical rate depends on the pressure; it has to be worked out after the fallback is in
    // place, or the tyre would be far too soft to carry the car.
    EXPECT_GT(v.wheels[0].verticalRate, 100000.0);
}

// ---- Tyres and brakes ----

class HDWheelTest : public HDVehicleTest {
protected:
    // Works on a copy of the first wheel with a bound tyre and a body of its own, so the tests can
    // set any field without a loaded car. The copy's body pointer has to be redirected, as it
    // would otherwise still name the record's.
    void SetUp() override
    {
        HDVehicleTest::SetUp();
        HDVehicle::BindTyre(0);
        wheel_ = HDVehicle::Get().wheels[0];
        body_.Init("WHEEL", 20.0, Vec3d(1.0, 0.8, 0.8));
        wheel_.wheelBody = &body_;
    }
    HDWheel wheel_;
    PModel::Body body_;
};

TEST_F(HDWheelTest, TreadWearsToTheWornLimitWithPitMessagesOnTheWay)
{
    // Steady temperatures and a wear of coefficient x 25 per 0.01 s step: a sliding load
    // of 5000 N at 1 m/s, no camber or pressure terms.
    wheel_.pressureHeatNormalizer = wheel_.camberHeatNormalizer = 0.0;
    wheel_.slidingHeatCoefficient = wheel_.rollingHeat = wheel_.treadExchangeRate = 0.0;
    wheel_.airCoolingBase = wheel_.airCoolingPerSpeed = 0.0;
    wheel_.deflection = 0.0;
    wheel_.load = 5000.0;
    wheel_.frictionLimit = 10000.0;
    wheel_.slidingSpeed = 1.0;
    wheel_.adhesion = 0.0;
    // Puts the optimum at the tread's present temperature, so that the temperature takes no part
    // in the wear.
    wheel_.inverseOptimumTemperature = 1.0 / wheel_.treadTemperature[1];
    // The tread runs from 1.0 for new down to 0.6875 for worn out, so 0.3125 of it is usable and
    // the messages go by the share of that part.
    const double usable = 0.3125;

    // A new tyre worn past the 70 % mark in one step: no message.
    wheel_.treadRemaining = 1.0;
    wheel_.wearCoefficient = 0.1 / 25.0;
    wheel_.UpdateTyre(0.01);
    // At 0.9 the usable share left is (0.9 - 0.6875) / 0.3125 = 0.68, already under the 70 % mark,
    // and still message 32 is not played.
    EXPECT_NEAR(wheel_.treadRemaining, 0.9, 1e-6);
    EXPECT_EQ(PitRadio::GetPlayCount(32), 0);

    const struct {
        double share;
        int message, other;
    } cases[] = {{0.71, 32, 33}, {0.41, 33, 32}};
    for (const auto& c : cases) {
        PitRadio::Reset();
        // Each update takes 0.02 of the usable tread: 0.71 goes to 0.69, 0.67 and 0.65, so the
        // mark is passed in the first of the three and the other two must not play the message
        // again. From 0.41 the first update passes the 40 % mark in the same way.
        wheel_.treadRemaining = 0.6875 + usable * c.share;
        wheel_.wearCoefficient = usable * 0.02 / 25.0;
        for (int k = 0; k < 3; ++k)
            wheel_.UpdateTyre(0.01);
        EXPECT_EQ(PitRadio::GetPlayCount(c.message), 1) << c.share;
        EXPECT_EQ(PitRadio::GetPlayCount(c.other), 0) << c.share;
    }

    wheel_.treadRemaining = 0.69;
    // A wear of 25 per update would take the tread far below zero. It stops exactly at the worn
    // limit and the tyre goes flat, and a further update leaves it there.
    wheel_.wearCoefficient = 1.0;
    wheel_.flat = 0;
    wheel_.UpdateTyre(0.01);
    EXPECT_EQ(wheel_.treadRemaining, 0.6875);
    EXPECT_TRUE(wheel_.IsFlat());
    wheel_.UpdateTyre(0.01);
    EXPECT_EQ(wheel_.treadRemaining, 0.6875);
}

TEST_F(HDWheelTest, CarcassTemperatureStaysInItsRangeAndTimeTrialHoldsIt)
{
    for (double heat : {1e9, -1e9}) {
        wheel_.carcassTemperature = 400.0;
        // Of the heat value only the sign is used: it picks a burning tread with a normal
        // exchange, or a tread at 0 K with a negative one.
        wheel_.treadExchangeRate = heat > 0 ? 1.0 : -1.0;
        for (double& t : wheel_.treadTemperature)
            t = heat > 0 ? 5000.0 : 0.0;
        // A whole second in one update, 400 times the usual step, so that the exchange overshoots
        // unless it is limited. The upper end of the range is twice the lower one: 2 x 273.16 =
        // 546.32.
        wheel_.UpdateTyre(1.0);
        EXPECT_GE(wheel_.carcassTemperature, 273.16);
        EXPECT_LE(wheel_.carcassTemperature, 546.32);
    }

    // In time trial the tyre is held at its reference temperature. Load, sliding and spin are all
    // set, so the equal temperatures can't come from an absence of heat.
    gPlayerFile.SelectGameMode(kModeTimeTrial);
    wheel_.treadExchangeRate = 0.005;
    wheel_.load = 4000.0;
    wheel_.deflection = 0.015;
    wheel_.slidingSpeed = 3.0;
    wheel_.spinRate = -60.0;
    for (int k = 0; k < 10; ++k)
        wheel_.UpdateTyre(0.0025);
    for (double t : wheel_.treadTemperature)
        EXPECT_EQ(t, wheel_.referenceTemperature);
    EXPECT_EQ(wheel_.carcassTemperature, wheel_.referenceTemperature);
}

// The heat comes in through the tread only: rolling by the spin and the deflection,
// sliding by the slipping patch (never more than its friction can dissipate), and the
// exchanges with the track, the air and the carcass only move it, never past the
// temperatures they exchange with, however fast the tyre's file makes them.
TEST_F(HDWheelTest, TreadHeatComesFromRollingAndSlidingAndTheExchangesNeverOvershoot)
{
    // Puts the tyre at one temperature with each source and exchange switched off. The blocks
    // below then turn on just what they measure, and each calls it first so that nothing is
    // carried over.
    auto still = [this](double tread) {
        for (double& t : wheel_.treadTemperature)
            t = tread;
        wheel_.carcassTemperature = 330.0;
        wheel_.pressureHeatNormalizer = wheel_.camberHeatNormalizer = 0.0; // even zones: 0.5 each
        wheel_.rollingHeat = wheel_.slidingHeatCoefficient = 0.0;
        wheel_.trackConduction = wheel_.airCoolingBase = wheel_.airCoolingPerSpeed = wheel_.treadExchangeRate = 0.0;
        wheel_.load = wheel_.deflection = wheel_.slidingSpeed = wheel_.spinRate = 0.0;
        wheel_.adhesion = 1.0;
        body_.velocity = Vec3d();
    };
    const double air = Weather::ambientTemperature + HDWheel::kCelsiusToKelvin;

    // Rolling: spin x coefficient x deflection, nothing once off the ground.
    still(330.0);
    wheel_.rollingHeat = 0.5;
    wheel_.spinRate = -100.0;
    wheel_.deflection = 0.01;
    wheel_.load = 3000.0;
    wheel_.UpdateTyre(0.1);
    // Spin 100 x coefficient 0.5 x deflection 0.01 is 0.5; the zone's half of that over 0.1 s adds
    // 0.025 K.
    EXPECT_NEAR(wheel_.treadTemperature[1], 330.0 + 0.1 * 0.5 * (100.0 * 0.5 * 0.01), 1e-9);
    still(330.0);
    wheel_.rollingHeat = 0.5;
    wheel_.spinRate = -100.0;
    // A negative deflection is a tyre clear of the ground. If its sign went into the product, the
    // tyre would be cooled by rolling in the air.
    wheel_.deflection = -0.01;
    wheel_.UpdateTyre(0.1);
    EXPECT_EQ(wheel_.treadTemperature[1], 330.0);

    // Sliding fast: at most the friction limit times the sliding speed.
    still(330.0);
    wheel_.slidingHeatCoefficient = 1e-4;
    wheel_.load = 3000.0;
    wheel_.deflection = 0.01;
    wheel_.slidingSpeed = 30.0;
    wheel_.adhesion = 0.0;
    wheel_.frictionLimit = 3600.0;
    wheel_.UpdateTyre(0.1);
    // The power is capped at 3600 N x 30 m/s; times the coefficient 1e-4 that is 10.8, and half of
    // it over 0.1 s gives 0.54 K. With adhesion at 0 the whole patch slips.
    EXPECT_NEAR(wheel_.treadTemperature[1], 330.0 + 0.1 * 0.5 * (3600.0 * 30.0 * 1e-4), 1e-9);

    // Absurd exchange rates and no heat: every zone ends between the track's, the air's
    // and the carcass's temperatures, and the carcass stays in its range.
    for (double rate : {1e6, 1.0, -5.0}) {
        // The tread starts at 500 K and the carcass at 330 K, so each exchange has a difference to
        // work on. A plain explicit step at a rate of 1e6 would throw the temperature far past its
        // partner, and the rate of -5 would drive the two apart.
        still(500.0);
        wheel_.deflection = 0.01;
        wheel_.trackConduction = wheel_.airCoolingBase = wheel_.treadExchangeRate = rate;
        for (int step = 0; step < 20; ++step) {
            wheel_.UpdateTyre(0.0025);
            for (double t : wheel_.treadTemperature) {
                ASSERT_TRUE(std::isfinite(t)) << rate;
                // The lower bound is the cooler of the air and 293.16 K, the upper one the tread's
                // own start, as no heat comes in. The 1e-9 allows for rounding.
                EXPECT_GE(t, std::min(air, 293.16) - 1e-9) << rate;
                EXPECT_LE(t, 500.0 + 1e-9) << rate;
            }
            EXPECT_GE(wheel_.carcassTemperature, 273.16);
            EXPECT_LE(wheel_.carcassTemperature, 546.32);
        }
    }

    // Nonsense inputs heat nothing.
    still(330.0);
    wheel_.load = 3000.0;
    wheel_.deflection = 0.01;
    wheel_.slidingHeatCoefficient = 1.0;
    // A comparison with a value that is not a number is false, so a plain cap lets it through. The
    // huge friction limit makes sure that the cap wouldn't hide it either.
    wheel_.slidingSpeed = std::nan("");
    wheel_.frictionLimit = 1e9;
    wheel_.UpdateTyre(0.1);
    for (double t : wheel_.treadTemperature)
        EXPECT_EQ(t, 330.0);
}

TEST_F(HDWheelTest, AFlatTyreDeflatesToAQuarterOfItsPressureAtMostTwentyKpa)
{
    for (double set : {60.0, 150.0}) {
        wheel_.flat = 0;
        wheel_.setPressure = set;
        wheel_.SetFlat(true);
        // With tread and carcass at the reference temperature, the pressure is not changed by
        // heat, and an update of zero length works it out without moving the temperatures.
        wheel_.carcassTemperature = wheel_.referenceTemperature;
        for (double& t : wheel_.treadTemperature)
            t = wheel_.referenceTemperature;
        wheel_.treadExchangeRate = 0.0;
        wheel_.airCoolingBase = wheel_.airCoolingPerSpeed = 0.0;
        wheel_.UpdateTyre(0.0);
        // A quarter of 60 is 15, which stands; a quarter of 150 is 37.5, which is cut to 20.
        EXPECT_NEAR(wheel_.pressure, std::min(0.25 * set, 20.0), 1e-9) << set;
    }
}

TEST_F(HDVehicleTest, AWornOutDiscStopsBrakingAndRetiresTheCarUntilServiced)
{
    PrepareCar();
    LoadCar("AutoMatrix0.pm");
    // Retirement is written to a race slot, so the test uses one from the global slot list and
    // makes it the local player's.
    gDynMan.GetSlot(3).GetVehicle().SetController(kControllerLocalPlayer, false);
    HDVehicle::Get().slot = &gDynMan.GetSlot(3);
    HDWheel& wheel = HDVehicle::Get().wheels[0];
    wheel.spinRate = -50.0;
    wheel.brakeHeatTorque = 1000.0;
    // Wears the 28 mm disc through in one update while the wheel spins against the braking torque.
    wheel.wearRate = 1.0;
    wheel.UpdateBrake(0.0025, nullptr);
    EXPECT_EQ(wheel.maxBrakeTorque, 0.0);
    EXPECT_EQ(gDynMan.GetSlot(3).GetRaceStatus().retirementReason, 5);

    // A reason already recorded stays.
    gDynMan.GetSlot(3).GetRaceStatus().retirementReason = 1;
    // Gives the disc its thickness back so that it wears out a second time; now a reason other
    // than the brakes' 5 is on record and must not be overwritten.
    wheel.discThickness = 0.03;
    wheel.UpdateBrake(0.0025, nullptr);
    EXPECT_EQ(gDynMan.GetSlot(3).GetRaceStatus().retirementReason, 1);

    gDynMan.GetSlot(3).GetRaceStatus().retirementReason = 5;
    HDVehicle::ServiceBrakes();
    // The service takes back the brakes' own reason for retiring along with the wear, so the car
    // can go on.
    EXPECT_EQ(gDynMan.GetSlot(3).GetRaceStatus().retirementReason, 0);
    EXPECT_EQ(wheel.discThickness, 0.028);
    EXPECT_EQ(wheel.maxBrakeTorque, wheel.freshMaxTorque);
    // The slot list is global and outlives the test, so its controller is put back.
    gDynMan.GetSlot(3).GetVehicle().SetController(kControllerNone, false);
}

TEST_F(HDVehicleTest, BendingNeverTurnsAWheelBeyondTenDegrees)
{
    LoadFourCornerCarAt(2.0);
    const HDWheel& wheel = HDVehicle::Get().wheels[3];
    // Alternates the last argument to bend the wheel in changing ways. Each of the two offsets is
    // held to 10 degrees (0.1745 rad) on its own.
    for (int k = 0; k < 50; ++k) {
        HDVehicle::BendWheel(3, 1.0, k % 2 == 0);
        EXPECT_LE(std::fabs(wheel.alignmentOffsets[0]), 0.17453292519943295);
        EXPECT_LE(std::fabs(wheel.alignmentOffsets[1]), 0.17453292519943295);
    }
    EXPECT_TRUE(HDVehicle::Get().slot->GetVehicle().GetPitAction().IsItemNeeded(HDVehicle::kPitItemSuspension));
    // The running total isn't held to that limit: 50 hits at full severity count 5 degrees each,
    // 250 degrees or about 4.36 rad, although the wheel itself never turns beyond ten.
    EXPECT_FLOAT_EQ(HDVehicle::GetMaxWheelBend(), static_cast<float>(50.0 * 5.0 * kPi / 180.0));
    // Reattaching clears the offsets, their switch and the running total together; a total left
    // behind would report a new wheel as bent.
    HDVehicle::ReattachWheel(3);
    EXPECT_EQ(wheel.alignmentOffsets[0], 0.0);
    EXPECT_FALSE(wheel.alignmentOffsetOn);
    EXPECT_EQ(HDVehicle::GetMaxWheelBend(), 0.0f);
}

TEST_F(HDVehicleTest, AMissingSlipCurveIsTracedAndNeverEvaluated)
{
    // A brand made up on the stack with a single compound. The record keeps a pointer to it, which
    // is why it is set back to null before the test ends.
    TireBrand brand;
    brand.compounds.emplace_back();
    std::strcpy(brand.compounds[0].wheels[0].latCurve, "NOSUCHCURVE");
    HDVehicle::Get().brand = &brand;
    HDVehicle::BindTyre(0);
    const HDWheel& wheel = HDVehicle::Get().wheels[0];
    EXPECT_NE(ReadTrace().find("Could not find one of tire slip curves NOSUCHCURVE//"), std::string::npos);
    ASSERT_NE(wheel.latCurve, nullptr);
    EXPECT_GT(wheel.latCurve->segmentCount, 0);
    EXPECT_NEAR(wheel.slopeFactor, 0.5, 1e-4);
    EXPECT_DOUBLE_EQ(wheel.latCurve->Evaluate(0.1, 0.1), 1.0);
    HDVehicle::Get().brand = nullptr;
}

// ---- Grip ----

class HDGripTest : public HDWheelTest {
protected:
    void SetUp() override
    {
        HDWheelTest::SetUp();
        // Round numbers for the contact sums: with a radius of 0.3 that doesn't grow with speed
        // and no damper, the load is simply 200000 N/m times the deflection.
        wheel_.rollingRadius = 0.3;
        wheel_.radiusGrowth = 0.0;
        wheel_.tubeRadius = 0.1;
        wheel_.verticalRate = 200000.0;
        wheel_.damper = 0.0;
        wheel_.gripFactor = 1.0;
    }
    // The hub at a height above the plane, the axle along x.
    void PlaceHub(double x, double height, double z)
    {
        body_.position = Vec3d(x, height, z);
        body_.orientation.SetIdentity();
    }
};

TEST_F(HDGripTest, AWheelInTheAirHasNoLoadAndAFreeAnchor)
{
    ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 50.0));
    wheel_.anchor.time = 1.0;
    // One centimetre above touching, with an anchor already set: the anchor has to be freed in the
    // air, or the tyre would be pulled back to its old spot on landing.
    PlaceHub(0.0, 0.31, 0.0);
    wheel_.UpdateGrip(2.0);
    EXPECT_EQ(wheel_.load, 0.0);
    EXPECT_TRUE(wheel_.anchor.IsFree());
    EXPECT_TRUE(body_.force == Vec3d());

    // One centimetre into the ground: 0.3 - 0.29 = 0.01, and 0.01 x 200000 N/m = 2000 N.
    PlaceHub(0.0, 0.29, 0.0);
    wheel_.UpdateGrip(2.0);
    EXPECT_NEAR(wheel_.deflection, 0.01, 1e-9);
    EXPECT_NEAR(wheel_.load, 2000.0, 1e-6);
}

TEST_F(HDGripTest, TheAnchorHoldsASlowTyreUntilItCreepsOrSlides)
{
    // The plane rises by 0.05 per metre along x. Each sideways move therefore goes with a matching
    // rise (0.01 x 0.05 = 0.0005), which keeps the deflection and so the friction limit the same.
    ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 50.0, 0.05));
    PlaceHub(0.0, 0.29, 0.0);
    wheel_.UpdateGrip(1.0);
    ASSERT_FALSE(wheel_.anchor.IsFree());
    const Vec3d anchored = wheel_.anchor.point;

    // 1 cm of creep sideways: the anchor pulls the tyre back within the friction limit
    // and keeps its time (the wheel does not spin).
    body_.position.x += 0.01;
    body_.position.y += 0.0005; // stays on the slope
    wheel_.UpdateGrip(1.1);
    EXPECT_EQ(wheel_.anchor.time, 1.0);
    EXPECT_TRUE(wheel_.anchor.point == anchored);
    // The slope alone pushes with about 2000 N x 0.05 = 100 N in each of the two calls, so more
    // than 500 N has to come from the anchor.
    EXPECT_LT(body_.force.x, -500.0);

    // 3.5 cm: it lets go and is set again where the tyre is.
    body_.force = Vec3d();
    // Adds to the first centimetre: 3.5 cm in all, still measured from the first anchor. The new
    // time shows that the anchor was set afresh.
    body_.position.x += 0.025;
    body_.position.y += 0.00125;
    wheel_.UpdateGrip(1.2);
    EXPECT_EQ(wheel_.anchor.time, 1.2);

    // Sliding at 5 m/s lets go too.
    body_.velocity = Vec3d(0.0, 0.0, 5.0);
    // The body hasn't moved since the last call, so here the speed alone makes the anchor let go.
    wheel_.UpdateGrip(1.3);
    EXPECT_EQ(wheel_.anchor.time, 1.3);
}

TEST_F(HDGripTest, FromTheSlipReferenceSpeedTheAnchorNeverActs)
{
    ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 50.0));
    for (bool halfRate : {false, true}) {
        // The speed at which slip takes over depends on the step rate: 14 m/s at full rate and
        // 17.5 at half rate. It is kept with its inverse, and both have to be set together.
        const double reference = halfRate ? 17.5 : 14.0;
        wheel_.camberFactorBase = reference;
        wheel_.inverseCamberFactorBase = 1.0 / reference;
        PlaceHub(0.0, 0.29, 0.0);
        body_.force = body_.torque = Vec3d();
        // Just above the reference, where the anchor's share has to be gone altogether and not
        // merely small.
        body_.velocity = Vec3d(0.0, 0.0, -reference - 1e-6);
        // Runs the same wheel twice on the same body state: once with an anchor 2 cm aside that
        // would pull hard if it acted, and once with it freed. The forces must then be equal to
        // the last bit.
        HDWheel held = wheel_;
        held.anchor.point = Vec3d(0.02, 0.0, 0.0);
        held.anchor.time = 0.0;
        // The body is moved out and back again rather than duplicated, and the wheel's own pointer
        // to body_ holds for the second run. Its force and torque are cleared again before that.
        PModel::Body heldBody = std::move(body_);
        held.wheelBody = &heldBody;
        held.UpdateGrip(1.0);
        const Vec3d heldForce = heldBody.force;
        body_ = std::move(heldBody);
        body_.force = body_.torque = Vec3d();
        wheel_.anchor.Free();
        wheel_.UpdateGrip(1.0);
        EXPECT_TRUE(body_.force == heldForce) << reference;
    }
}

TEST_F(HDGripTest, GripBlendsAndCamberThrust)
{
    // The four results fit half of one minus the size of the first argument when the flag is set,
    // and half of one plus it when not: 0.5 gives 0.25 and -0.5 gives 0.75. For 3.0 that would be
    // 2, and the share stops at 1.
    EXPECT_DOUBLE_EQ(HDWheel::TractiveShare(0.5, true), 0.25); // 75 % braking curve
    EXPECT_DOUBLE_EQ(HDWheel::TractiveShare(-0.5, false), 0.75);
    EXPECT_EQ(HDWheel::TractiveShare(1.0, true), 0.0);
    EXPECT_EQ(HDWheel::TractiveShare(3.0, false), 1.0);

    wheel_.optimumCamber = 0.05;
    // Scales the camber so that the optimum lands on a quarter turn, where the sine is 1. The
    // optimum thus takes the full 40 N: 100 - 40 = 60, the opposite camber gives 140, and half the
    // optimum gives 100 - 40 x sin(45°), about 71.7.
    wheel_.camberFactor = kPi / 2 / 0.05;
    wheel_.beyondOptimumFactor = kPi / (kPi / 2 - 0.05);
    EXPECT_DOUBLE_EQ(wheel_.CamberLateralForce(100.0, 40.0, 0.05), 60.0);
    EXPECT_DOUBLE_EQ(wheel_.CamberLateralForce(100.0, 40.0, -0.05), 140.0);
    EXPECT_NEAR(wheel_.CamberLateralForce(100.0, 40.0, 0.025), 100.0 - std::sin(kPi / 4) * 40.0, 1e-12);

    // The odd decimals are 1.01, 0.99 and 1.005 held as floats and widened. They are compared
    // exactly, so writing the factors as doubles would fail here. Sessions not singled out have a
    // factor of 1.
    const struct {
        int32_t session;
        double factor;
    } sessions[] = {{kSessionOpenPractice, 1.0099999904632568}, {kSessionQualify, 1.0099999904632568},
                    {kSessionPractice1, 0.9900000095367432},    {kSessionWarmup, 1.0049999952316284},
                    {kSessionPractice2, 1.0},                   {kSessionRace1, 1.0},
                    {kSessionRace2, 1.0},                       {kSessionQualify2, 1.0}};
    for (const auto& s : sessions)
        EXPECT_EQ(HDVehicle::SessionGripFactor(s.session), s.factor) << s.session;
}

TEST_F(HDGripTest, ALatticeOverAHoleAndAWheelOnItsSide)
{
    // Past the end of the plane the lattice points are holes: they never touch.
    ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 1.0));
    // Half a metre past the end of the plane, at a height that would be 1 cm into the ground if
    // there were any.
    PlaceHub(1.5, 0.29, 0.0);
    wheel_.UpdateGrip(1.0);
    EXPECT_EQ(wheel_.load, 0.0);
    EXPECT_TRUE(body_.force == Vec3d());
    PlaceHub(0.5, 0.29, 0.0);
    wheel_.UpdateGrip(1.0);
    EXPECT_GT(wheel_.load, 0.0);

    // On its side, the axle straight up: a finite frame that changes little with a small
    // tilt.
    double lateral[2];
    for (int k = 0; k < 2; ++k) {
        // The tread's tube has a radius of 0.1, so a hub at 0.08 presses the side wall 2 cm into
        // the ground.
        PlaceHub(0.0, 0.08, 0.0);
        // The usual frame comes from the cross product of axle and ground normal, which vanishes
        // when the two are parallel. The first pass is that very case and the second is off by
        // 1e-4 rad.
        body_.orientation = Matrix33d::Rotation(Vec3d(0, 0, 1), kPi / 2 + k * 1e-4);
        body_.velocity = Vec3d(0.3, 0.0, 0.2);
        body_.force = Vec3d();
        wheel_.anchor.Free();
        wheel_.UpdateGrip(1.0);
        ASSERT_GT(wheel_.load, 0.0);
        EXPECT_TRUE(std::isfinite(wheel_.roadCamber));
        EXPECT_TRUE(Finite(body_.force) && Finite(body_.torque));
        lateral[k] = wheel_.lateralForce;
    }
    // Allows one percent plus 1 N: a frame that flipped or swung round between the two poses would
    // change the side force by far more.
    EXPECT_NEAR(lateral[0], lateral[1], std::fabs(lateral[0]) * 0.01 + 1.0);
}

// ---- Suspension ----

TEST(SpringDamperTest, DamperBranchesMeetAtTheKneesAndStopsOnlyPushOrPull)
{
    ThirdSpringParams w;
    w.bumpTravel = 0.05;
    w.reboundTravel = -0.06;
    w.bumpStopSpring = 200000.0;
    w.bumpStopRisingSpring = 1e6;
    w.bumpStopDamper = 4000.0;
    w.bumpStopRisingDamper = 1e5;
    w.bumpStage2 = 0.08;
    w.reboundStage2 = -0.1;
    SpringDamper s;
    // Squared motion ratio 0.81; a static compression of 0.02 m.
    ASSERT_EQ(s.Set(0.81, 1.1, 0.9, w, 90000.0, 0.01, 2500.0, 6000.0, 3500.0, 9000.0, 0.015, 0.005), 1);
    // The rate is the spring's 90000 N/m times the factor 1.1.
    EXPECT_DOUBLE_EQ(s.springRate, 99000.0);
    // Where the stops begin is divided by 0.9, the root of the squared motion ratio: 0.06 / 0.9 =
    // 0.0667 in bump and -0.04 / 0.9 = -0.0444 in rebound.
    EXPECT_DOUBLE_EQ(s.bumpStopEngage, (0.02 + 0.05 - 0.01) / 0.9);
    EXPECT_DOUBLE_EQ(s.reboundStopEngage, (0.02 - 0.06) / 0.9);

    // At each knee the slow and fast lines give the same force.
    for (double knee : {s.bumpKnee, s.reboundKnee}) {
        // The fast line has its own slope plus an offset chosen so that it meets the slow line at
        // the knee. A step in the force there would make the spring chatter around that speed.
        const double slope = knee > 0.0 ? s.slowBump : s.slowRebound;
        EXPECT_DOUBLE_EQ(s.Force(0.0, knee), slope * knee) << knee;
        EXPECT_NEAR(s.Force(0.0, knee * (1.0 + 1e-12)), slope * knee, 1e-6) << knee;
    }

    // Deep in the bump stop while extending fast: the stop would pull, so it adds nothing.
    const double deep = s.bumpStopEngage + 0.03;
    const double plain = s.springRate * deep + (-2.0 * s.fastRebound + s.fastReboundOffset);
    EXPECT_DOUBLE_EQ(s.Force(deep, -2.0), plain);
    // At a standstill the same stop does push, so the force is above the bare spring's. This shows
    // that it was the speed and not the position that silenced it before.
    EXPECT_GT(s.Force(deep, 0.0), s.springRate * deep);
    // Deep in the rebound stop while compressing fast: the stop would push; nothing.
    const double out = s.reboundStopEngage - 0.03;
    EXPECT_DOUBLE_EQ(s.Force(out, 2.0), s.springRate * out + 2.0 * s.fastBump + s.fastBumpOffset);
    // Mirror image in rebound: at a standstill the stop pulls, which makes the force smaller than
    // the bare spring's.
    EXPECT_LT(s.Force(out, 0.0), s.springRate * out);

    SpringDamper none;
    // With neither springs nor dampers there is nothing to work out, and Set says so with 0.
    EXPECT_EQ(none.Set(1.0, 1.0, 1.0, ThirdSpringParams(), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0), 0);
    // A spring lying flat has no motion ratio: its stops never engage and stay finite.
    EXPECT_EQ(none.Set(0.0, 1.0, 1.0, w, 1000.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0), 1);
    EXPECT_TRUE(std::isfinite(none.bumpStopEngage) && std::isfinite(none.reboundStopEngage));
    EXPECT_DOUBLE_EQ(none.Force(0.5, 0.0), 500.0);
}

TEST_F(HDVehicleTest, ABrokenFrontCornerTakesTheFrontBarAndThirdSpringOffBothCorners)
{
    PrepareCar();
    LoadCarFile(WriteFiveLinkLayout());
    ASSERT_TRUE(HDVehicle::Get().runnable);
    HDVehicle::Record& v = HDVehicle::Get();
    // Both parts that join the two front corners are switched on, so that the broken corner has to
    // take each of them off.
    v.antiRollRates[0] = 60000.0;
    v.hasThirdSprings = 1;
    v.thirdSprings[0].springRate = 80000.0;
    // Give the corners different lengths so the bar has something to act on.
    v.wheels[0].suspension.restLength += 0.01;
    HDWheel::Suspension& fr = v.wheels[1].suspension;

    HDVehicle::ApplySuspensionForces();
    // The corner's own spring and damper force, without any share from the other side, is the
    // yardstick for both halves of the test.
    const double own = fr.spring.Force(fr.compression, fr.compressionSpeed);
    EXPECT_NE(fr.force, own); // both act while the axle is whole

    v.wheels[0].suspensionBroken = 1;
    // Forces add up from call to call, so they are cleared before the second run. The zero on the
    // broken corner's spindle depends on it.
    HDVehicle::GetModel().ClearForces();
    HDVehicle::ApplySuspensionForces();
    // Equal to the last bit, although the lengths still differ: no remainder of the bar or the
    // third spring may act on the whole side, as there is nothing left on the other to hold it.
    EXPECT_EQ(fr.force, fr.spring.Force(fr.compression, fr.compressionSpeed));
    EXPECT_EQ(v.wheels[0].suspension.force, 0.0);
    EXPECT_TRUE(v.wheels[0].spindleBody->force == Vec3d());
}

TEST_F(HDVehicleTest, TheSpringsCarryTheCarAndPushSpindlesAwayFromTheChassis)
{
    PrepareCar();
    LoadCarFile(WriteFiveLinkLayout());
    HDVehicle::Record& v = HDVehicle::Get();
    // Clears the forces so that the chassis's vertical force below is that of the suspension
    // alone.
    HDVehicle::GetModel().ClearForces();
    HDVehicle::ApplySuspensionForces();
    for (int i = 0; i < 4; ++i) {
        const HDWheel::Suspension& s = v.wheels[i].suspension;
        EXPECT_GT(s.force, 0.0) << i;
        EXPECT_NEAR(s.compression, s.restLength - s.length, 1e-12);
        // The spindle is pushed along the line away from the chassis end.
        EXPECT_GT(v.wheels[i].spindleBody->force.Dot(s.direction), 0.0) << i;
    }
    const double lift = v.chassis->force.y;
    // At rest the springs hold up what the corners' static loads give.
    double load = 0.0;
    for (const HDWheel& w : v.wheels)
        load += w.suspension.staticLoad;
    // The rest lengths have to be chosen so that the springs balance the static loads in the pose
    // as loaded; otherwise the car would jump or sag as soon as it starts. One percent allows for
    // the springs' lean.
    EXPECT_NEAR(lift, load, load * 0.01);
}

TEST_F(HDVehicleTest, CasterLeansTheFrontJointLine)
{
    // The caster of 0 keeps the joints upright above each other, and 0.12 moves the upper one back
    // by tan(0.12), about 0.12 m per metre of height between them.
    for (double caster : {0.0, 0.12}) {
        HDVehicle::Reset();
        PrepareCar();
        FixSetting(setup_, kSettingLeftCaster, caster);
        FixSetting(setup_, kSettingRightCaster, caster);
        LoadCarFile(WriteFiveLinkLayout());
        const HDVehicle::Record& v = HDVehicle::Get();
        for (int side = 0; side < 2; ++side) {
            Vec3d upper, lower;
            // Both points are taken on the spindle, so their line is the one the wheel steers
            // about.
            HDVehicle::GetBarPointWorld(side ? "fr_fore_upper" : "fl_fore_upper", v.wheels[side].spindleBody, upper);
            HDVehicle::GetBarPointWorld(side ? "fr_fore_lower" : "fl_fore_lower", v.wheels[side].spindleBody, lower);
            EXPECT_NEAR(upper.z - lower.z, std::tan(caster) * (upper.y - lower.y), 1e-12) << caster << " " << side;
        }
    }
}

TEST_F(HDVehicleTest, TheWedgeCountsFromItsStoredValue)
{
    PrepareCar();
    LoadCarFile(WriteFiveLinkLayout());
    HDVehicle::Record& v = HDVehicle::Get();
    // With a factor of 0.5 the setting of 0.02 lengthens the rest length by 0.01.
    v.wedgeFactor = 0.5;
    const double rest = v.wheels[2].suspension.restLength;
    const double otherRear = v.wheels[3].suspension.restLength;
    // ApplySetting counts its rows from kSettingFirstRow, so the setting's number has to be
    // shifted by it.
    HDVehicle::ApplySetting(kSettingWedge - kSettingFirstRow, 0.02);
    EXPECT_DOUBLE_EQ(v.wheels[2].suspension.restLength, rest + 0.01);
    // The same value again must not add up: the change is taken against the stored wedge, so 0.02
    // after 0.02 moves nothing.
    HDVehicle::SetWedge(0.02);
    EXPECT_DOUBLE_EQ(v.wheels[2].suspension.restLength, rest + 0.01);
    EXPECT_EQ(v.wheels[3].suspension.restLength, otherRear);
}

TEST_F(HDVehicleTest, TheTrackBarsChassisEndFollowsItsSetting)
{
    PrepareCar();
    LoadCar("AutoMatrix1.pm");
    HDVehicle::Record& v = HDVehicle::Get();
    ASSERT_NE(v.trackBar, nullptr);
    HDVehicle::ApplySetting(kSettingRightTrackBar - kSettingFirstRow, 0.04);
    PModel::Bar& bar = *v.trackBar;
    // Which end of the bar is on the chassis depends on how the layout file lists its bodies, so
    // the ends are picked by body and not by sign.
    PModel::BarAttachment* chassisEnd = bar.posBody == v.chassis ? bar.posAttachment : bar.negAttachment;
    PModel::BarAttachment* axleEnd = bar.posBody == v.chassis ? bar.negAttachment : bar.posAttachment;
    EXPECT_DOUBLE_EQ(chassisEnd->localPoint.y, 0.04 + v.trackBarBase);
    const Vec3d a = v.chassis->position + chassisEnd->worldOffset;
    const Vec3d b = v.rearAxleBody->position + v.rearAxleBody->orientation.Transform(axleEnd->localPoint);
    // The bar's length has to be measured again after its end has moved. With the old length the
    // bar would drag the axle sideways.
    EXPECT_NEAR(chassisEnd->length, (a - b).Length(), 1e-12);
}

TEST_F(HDVehicleTest, ASolidRearAxleSitsBetweenItsWheelsAsTheSettingsPlaceThem)
{
    PrepareCar();
    // The left rear wheel 4 cm lower than the right: the axle rolls to the line between them.
    FixSetting(setup_, 2 * kSettingWheelItems + kItemRideHeight, 0.04);
    FixSetting(setup_, kSettingLeftTrackBar, 0.03);
    LoadCar("AutoMatrix1.pm");
    HDVehicle::Record& v = HDVehicle::Get();
    ASSERT_NE(v.rearAxleBody, nullptr);
    const PModel::Body& axle = *v.rearAxleBody;
    const Vec3d& left = v.wheels[2].suspension.position;
    const Vec3d& right = v.wheels[3].suspension.position;
    // The layout's axle lies midway between its wheels, and so it stays.
    const Vec3d middle = (left + right) * 0.5;
    EXPECT_NEAR((axle.position - middle).Length(), 0.0, 1e-12);
    // Points from the right wheel to the left one, the car's +x, so it can be compared with the
    // axle's own x axis.
    const Vec3d across = (left - right) / (left - right).Length();
    // The first column of the orientation is the axle's x axis in the world.
    const Vec3d axis(axle.orientation[0][0], axle.orientation[1][0], axle.orientation[2][0]);
    EXPECT_NEAR(axis.Dot(across), 1.0, 1e-12);
    // The left wheel is 4 cm lower over a track of about 1.6 m, which gives a slope near -0.025.
    EXPECT_LT(across.y, -0.01);
    // The pivot joint still joins the axle to the chassis.
    const PModel::Joint* pivot = nullptr;
    for (int i = 0; i < HDVehicle::GetModel().GetJointCount(); ++i) {
        const PModel::Joint* joint = HDVehicle::GetModel().GetJoint(i);
        if (joint->posBody == &axle && joint->negBody == v.chassis)
            pivot = joint;
    }
    ASSERT_NE(pivot, nullptr);
    // Both ends of the joint, taken into the world, must meet. Moving the axle without its joint
    // points would leave a gap that the solver closes with a jerk.
    const Vec3d onAxle = axle.position + axle.orientation.Transform(pivot->posAttachment->localPoint);
    const Vec3d onChassis = v.chassis->position + v.chassis->orientation.Transform(pivot->negAttachment->localPoint);
    EXPECT_NEAR((onAxle - onChassis).Length(), 0.0, 1e-9);
    // The axle's end of the track bar is raised by the left setting (the layout has it at 0.35
    // in the world, 0.03 above the axle's centre).
    PModel::Bar& bar = *v.trackBar;
    const PModel::BarAttachment* axleEnd = bar.posBody == &axle ? bar.posAttachment : bar.negAttachment;
    // 0.03 from the layout plus 0.03 from the setting, in the axle's own axes.
    EXPECT_NEAR(axleEnd->localPoint.y, 0.03 + 0.03, 1e-9);
}

TEST_F(HDVehicleTest, SteeringLockAndRackTravelComeFromTheRig)
{
    PrepareCar();
    ModificationRange& lock = setup_.GetSetting(kSettingSteeringLock);
    // The chosen lock is 0.2 + 1 x 0.1 = 0.3. Five steps count from 0, so the largest is 0.2 + 4 x
    // 0.1 = 0.6.
    lock.base = 0.2;
    lock.step = 0.1;
    lock.stepCount = 5;
    lock.chosenStep = 1;
    LoadCarFile(WriteFiveLinkLayout());
    const HDVehicle::Record& v = HDVehicle::Get();
    EXPECT_DOUBLE_EQ(v.steerLock, 0.3);
    EXPECT_DOUBLE_EQ(v.maxSteerLock, 0.6);
    EXPECT_DOUBLE_EQ(v.steerLockRatio, 0.3 / 0.6);
    // Half the largest lock, with its sign turned.
    EXPECT_DOUBLE_EQ(v.halfNegativeMaxLock, -0.3);
    for (int side = 0; side < 2; ++side) {
        Vec3d rack;
        HDVehicle::GetBarPointWorld(side ? "fr_steering" : "fl_steering", v.wheels[side].spindleBody, rack);
        // The rest position is kept across the chassis in its own axes, so it stays valid wherever
        // the car stands.
        EXPECT_DOUBLE_EQ(v.rackRestX[side], v.chassis->orientation.MultiplyTransposed(rack - v.chassis->position).x);
        // The rack end sits 0.15 m behind the joint line: the travel is that arm times sin(lock).
        EXPECT_NEAR(std::fabs(v.rackTravel[side]), 0.15 * std::sin(0.6), 0.02) << side;
    }
    // Mirrored corners whose rack ends both trail the joints travel alike.
    EXPECT_NEAR(v.rackTravel[0], v.rackTravel[1], 1e-12);
}

TEST_F(HDVehicleTest, AMissingBarAndAFrontCornerThatIsNotFiveLinkAreTraced)
{
    PrepareCar();
    LoadCarFile(WriteFiveLinkLayout(true));
    // Starts away from zero, so that the zero after the failed search is seen to be written.
    Vec3d point(1.0, 2.0, 3.0);
    HDVehicle::GetBarPointWorld("no_such_bar", HDVehicle::Get().chassis, point);
    EXPECT_TRUE(point == Vec3d());
    const std::string trace = ReadTrace();
    EXPECT_NE(trace.find("Sorry, only support independent 5-link front suspensions right now"), std::string::npos);
    EXPECT_NE(trace.find("Could not find suspension bar no_such_bar"), std::string::npos);
}

// ---- Fuel, ballast and brake bias ----

TEST_F(HDVehicleTest, LowFuelSputtersAndTheGaugeFalls)
{
    // Starts the shared random source that the sputter draws on; it is put back at the end so that
    // later tests don't see it started.
    gRandomSource.Init();
    HDVehicle::Record& v = HDVehicle::Get();
    v.ignition = 1;
    v.fuel = 0.5;
    double lowest = 1.0, highest = 0.0;
    for (int k = 0; k < 400; ++k) {
        // Moves the car's clock by 17.5 ms each time, so the samples cover seven seconds and the
        // flow is seen to change with time.
        v.time = k * 0.0025 * 7;
        const double f = HDVehicle::GetFuelFlowFactor();
        lowest = std::min(lowest, f);
        highest = std::max(highest, f);
    }
    // A sputtering engine keeps between 0.6 and 1 of its flow: it stumbles but isn't starved until
    // the tank is empty.
    EXPECT_GE(lowest, 0.6);
    EXPECT_LE(highest, 1.0);
    EXPECT_LT(lowest, highest);

    // 0.9 in the tank still flows fully, so the sputter at 0.5 starts somewhere below that. An
    // empty tank and an ignition that is off each stop the flow, the latter even with 30 left.
    struct Case {
        double fuel;
        uint8_t ignition;
        double flow;
    } flows[] = {{0.0, 1, 0.0}, {0.9, 1, 1.0}, {0.5, 0, 0.0}, {30.0, 0, 0.0}};
    for (const Case& c : flows) {
        v.fuel = c.fuel;
        v.ignition = c.ignition;
        EXPECT_EQ(HDVehicle::GetFuelFlowFactor(), c.flow) << c.fuel << " " << int(c.ignition);
    }
    for (double fuel : {4.4, 60.0}) {
        v.fuel = fuel;
        EXPECT_EQ(HDVehicle::GetFuelPressure(), 58.5f);
    }
    v.fuel = 0.0;
    EXPECT_EQ(HDVehicle::GetFuelPressure(), 0.0f);
    // Between empty and full pressure the gauge flickers: at 2.0 it stays from 0.4 to 0.5 of 58.5,
    // that is 23.4 to 29.25. The small margin is for float rounding.
    v.fuel = 2.0;
    for (int k = 0; k < 50; ++k) {
        v.time = k * 0.1;
        const float p = HDVehicle::GetFuelPressure();
        EXPECT_GE(p, 58.5f * 0.4f - 1e-4f);
        EXPECT_LE(p, 58.5f * 0.5f + 1e-4f);
    }
    gRandomSource.Reset();
}

TEST_F(HDVehicleTest, TheFuelTankSpringPullsTheTankToItsAnchor)
{
    PrepareCar();
    // The tank's anchor lies 0.1 below the chassis's centre and the tank is put at 0.2, which
    // stretches the spring by 0.1 m.
    params_.fuelTankPos[1] = -0.1;
    LoadCarFile(WriteFiveLinkLayout());
    HDVehicle::Record& v = HDVehicle::Get();
    PModel::Body tank;
    tank.Init("fuel_tank", 20.0, Vec3d(1.0, 1.0, 1.0));
    tank.position = v.chassis->position + Vec3d(0.0, -0.2, 0.0);
    v.fuelTankBody = &tank;
    HDVehicle::GetModel().ClearForces();
    // The chassis's force is read before the call so that just the spring's share is compared. It
    // has to be equal and opposite to the tank's, or the pair would lift the car by itself.
    const Vec3d chassisForce = v.chassis->force;
    HDVehicle::ApplyFuelTankSpring();
    // 0.1 m below its anchor: k = 20 x 560 N/m per kg pulls it up by 1120 N.
    EXPECT_NEAR(tank.force.y, 1120.0, 1e-9);
    EXPECT_NEAR(v.chassis->force.y - chassisForce.y, -1120.0, 1e-9);
    // The tank is on the test's stack, so the record must not keep pointing to it.
    v.fuelTankBody = nullptr;
}

TEST_F(HDVehicleTest, HandicapWeightAndBrakeBiasShowTheirMessages)
{
    Dictionary::Reset();
    gPlayerFile[pf::MeasurementUnits].Set(1);
    HDVehicle::Record& v = HDVehicle::Get();
    v.baseMass = 1000.0;
    // Leaves one message to be shown, which the first call uses up.
    v.handicapMessageCount = 1;
    HDVehicle::SetHandicapWeight(50.0f);
    // In these units the weight is shown in pounds: 50 x 2.2046 is 110 when rounded, while the
    // total mass stays in kilograms.
    EXPECT_EQ(testing_support::NewestMessageText(), "HANDICAP WEIGHT: 110 lbs");
    EXPECT_EQ(v.totalMass, 1050.0);
    // The same weight again, with the counter spent: no new message.
    const float posted = testing_support::NewestMessage()->postTime;
    // The unchanged time of posting shows that the old message was left alone and not replaced by
    // an equal one.
    HDVehicle::SetHandicapWeight(50.0f);
    EXPECT_EQ(testing_support::ShownMessageCount(), 1);
    EXPECT_EQ(testing_support::NewestMessage()->postTime, posted);
    gPlayerFile[pf::MeasurementUnits].Set(0);
    HDVehicle::SetHandicapWeight(25.0f);
    // The new weight takes the place of the old one, whose label it starts with.
    EXPECT_EQ(testing_support::NewestMessageText(), "HANDICAP WEIGHT: 25 kg");
    EXPECT_EQ(testing_support::ShownMessageCount(), 1);

    v.brakeBiasAdjustable = 1;
    // The bias is the rear share, shown second: index 2 is 0.45 + 2 x 0.05 = 0.55 and reads
    // 45.0:55.0.
    v.brakeBiasBase = 0.45;
    v.brakeBiasStep = 0.05;
    v.brakeBiasCount = 5;
    v.brakeBiasIndex = 1;
    HDVehicle::StepBrakeBias(1);
    EXPECT_EQ(v.brakeBiasIndex, 2);
    EXPECT_EQ(testing_support::NewestMessageText(), "BRAKE BIAS 45.0:55.0");
    v.brakeBiasIndex = 0;
    HDVehicle::StepBrakeBias(-1);
    // At either end the index stays put, yet the message is still shown, which tells the driver
    // where the bias stands.
    EXPECT_EQ(v.brakeBiasIndex, 0);
    // The messages were cleared before the new bias was posted.
    EXPECT_EQ(testing_support::ShownMessageCount(), 1);
    EXPECT_EQ(testing_support::NewestMessageText(), "BRAKE BIAS 55.0:45.0");
    v.brakeBiasIndex = 4;
    HDVehicle::StepBrakeBias(1);
    EXPECT_EQ(v.brakeBiasIndex, 4);
    // The control's range from 0 to 1 covers the indices 0 to 4, so its middle is index 2.
    HDVehicle::SetBrakeBiasFromControl(0.5);
    EXPECT_EQ(v.brakeBiasIndex, 2);
    EXPECT_DOUBLE_EQ(v.brakeBias, 0.55);
    v.brakeBiasAdjustable = 0;
    HDVehicle::StepBrakeBias(1);
    EXPECT_EQ(v.brakeBiasIndex, 2);
}

TEST_F(HDVehicleTest, DrivingAidsFollowTheProfileWithinTheModesLimits)
{
    HDVehicle::Record& v = HDVehicle::Get();
    gPlayerFile[pf::ShiftMode].Set(3);
    gPlayerFile[pf::AutoClutch].Set(0);
    // Clears the copied mark so that the first refresh takes the levels from the profile. The mark
    // survives a reset, so it might still be set from before.
    v.aidsCopied = 0;
    HDVehicle::RefreshDrivingAids();
    // The first time every allowed level is copied; aids 3 and 4 come from their settings.
    EXPECT_EQ(v.drivingAids[3], 3);
    EXPECT_EQ(v.drivingAids[4], 0);
    for (int aid : {0, 1, 2, 5, 8})
        EXPECT_EQ(v.drivingAids[aid], gPlayerFile.GetDrivingAid(aid)) << aid;

    // Afterwards the levels are only limited.
    v.drivingAids[0] = 0;
    HDVehicle::RefreshDrivingAids();
    EXPECT_EQ(v.drivingAids[0], 0);

    // The mode forbids stability control: the level goes.
    gPlayerFile.activeAids.stabilityControl = 0;
    v.drivingAids[2] = 2;
    HDVehicle::LoadDrivingAids();
    EXPECT_EQ(v.drivingAids[2], 0);
    EXPECT_EQ(v.drivingAids[4], 1); // the automatic gearbox brings the automatic clutch
    EXPECT_EQ(v.shiftAssist, 3);

    // A reset keeps the levels and the copied mark.
    HDVehicle::Reset();
    EXPECT_EQ(v.drivingAids[3], 3);
    EXPECT_EQ(v.aidsCopied, 1);
    // Reset keeps the levels and the mark, so the test clears them itself; otherwise the next one
    // would start with them.
    v.aidsCopied = 0;
    for (int& aid : v.drivingAids)
        aid = 0;
}

// ---- Aero damage ----

TEST_F(HDVehicleTest, ImpactsRaiseAeroValuesWithinTheirLimitsAndRepairsRestoreThem)
{
    HDVehicle::Record& v = HDVehicle::Get();
    // Init sets the undamaged value along with the present one, and it is that value the repairs
    // go back to.
    v.frontWingLift.Init(-1.0);
    v.frontWingDrag.Init(0.5);
    v.radiatorLift.Init(0.1);
    v.radiatorDrag.Init(0.3);
    v.diffuserBase.Init(-0.8);
    v.rearWingLift.Init(-2.0);
    v.rearWingDrag.Init(0.7);

    // Twenty full impacts are far more than the limits allow, so the values must stop at their
    // largest increases: 0.25 on the lift and 0.2 on the drag.
    for (int k = 0; k < 20; ++k)
        HDVehicle::DamageFront(1.0f);
    EXPECT_DOUBLE_EQ(v.frontWingLift.value, -1.0 + 0.25);
    EXPECT_DOUBLE_EQ(v.frontWingDrag.value, 0.5 + 0.2);
    EXPECT_FLOAT_EQ(HDVehicle::GetRadiatorDamage(), 0.45f);
    HDVehicle::RepairFrontWing();
    EXPECT_EQ(v.frontWingLift.value, -1.0);
    EXPECT_EQ(v.frontWingDrag.value, 0.5);
    HDVehicle::RepairRadiatorAndDiffuser();
    EXPECT_EQ(HDVehicle::GetRadiatorDamage(), 0.0f);

    // A side impact splits between radiator and diffuser by the shared random value.
    gRandomSource.Init();
    // Reads the value that the impact will use, so the split can be foretold instead of just
    // bounded.
    const float r = gRandomSource.UniformAt(0);
    HDVehicle::DamageSide(0.1f);
    // Turns the raised values back into shares of their full ranges, 0.18 for the radiator's drag
    // and 0.37 for the diffuser. The two shares together make up the impact of 0.1, r of it on the
    // radiator.
    const double radiatorShare = (v.radiatorDrag.value - 0.3) / 0.18;
    const double diffuserShare = (v.diffuserBase.value + 0.8) / 0.37;
    EXPECT_NEAR(radiatorShare, r * 0.1, 1e-7);
    EXPECT_NEAR(radiatorShare + diffuserShare, 0.1, 1e-7);
    gRandomSource.Reset();

    HDVehicle::DamageRear(0.4f);
    // An impact of 0.4 raises the rear wing's lift by a tenth of its 0.23 range, to -1.977.
    EXPECT_NEAR(v.rearWingLift.value, -2.0 + 0.23 * 0.1, 1e-7);
    HDVehicle::RepairAll();
    for (const DamageableValue* d : {&v.frontWingLift, &v.frontWingDrag, &v.radiatorLift, &v.radiatorDrag,
                                     &v.diffuserBase, &v.rearWingLift, &v.rearWingDrag})
        EXPECT_EQ(d->value, d->undamaged);
}

TEST_F(HDVehicleTest, StoppingTheStarterSwitchesTheIgnitionOff)
{
    HDVehicle::Record& v = HDVehicle::Get();
    v.ignition = 1;
    HDVehicle::StopStarter();
    EXPECT_EQ(v.ignition, 0);
    // A second stop must leave the ignition off; a plain toggle would switch it on again.
    HDVehicle::StopStarter();
    EXPECT_EQ(v.ignition, 0);
    EXPECT_FALSE(MotionSeat::PostEngineStop());
}

// ---- The driver's head ----

// The four-corner car with a free "driver_head" body, whose head physics file the test
// writes: the head rests at the eye point on its springs, or on none.
class HDHeadTest : public HDVehicleTest {
protected:
    // Has to agree with the mass written into both the layout and the head physics file below.
    static constexpr double kHeadMass = 5.0;

    void LoadCarWithHead(double height)
    {
        std::ifstream in(LayoutPath("AutoMatrix0.pm"));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The body is added without a bar, hinge or joint, so nothing but the head physics ties it
        // to the car.
        text += "\n[BODY]\nname=driver_head\nmass=5.0\ninertia=(0.03,0.03,0.03)\npos=(0.35,0.9,0.1)\n";
        const std::filesystem::path layout = root_ / "withhead.pm";
        std::ofstream(layout) << text;
        LoadFourCornerCarAt(height, {}, layout.string());
        ASSERT_NE(HDVehicle::Get().headBody, nullptr);
        gPlayerFile[pf::HeadPhysics].Set(1.0f);
    }

    // The head rested at the eye point, held by five well damped springs of no length from
    // above, the sides, the front and the back (12000 N/m across), or by none.
    void SetUpHead(bool withSprings)
    {
        // The limits of 1 m and 90 degrees are wide enough not to take part, so the head's motion
        // is that of the springs alone.
        std::string text = "HeadMass=5\nHeadInertia=(0.03,0.03,0.03)\nMinPos=(-1,-1,-1)\nMaxPos=(1,1,1)\n"
                           "MinOri=(-90,-90,-90)\nMaxOri=(90,90,90)\n";
        // Springs of no length pull with their rate times the whole distance, in whatever
        // direction it lies. The five therefore add up to 4000 + 4 x 2000 = 12000 N/m along x, not
        // just the two that point that way.
        if (withSprings)
            text += "Spring=NORMAL\nSpringHead=(0,0.1,0)\nSpringBody=(0,0.4,0)\nSpringParams=(4000,150)\n"
                    "Spring=NORMAL\nSpringHead=(0.1,0,0)\nSpringBody=(0.4,0,0)\nSpringParams=(2000,100)\n"
                    "Spring=NORMAL\nSpringHead=(-0.1,0,0)\nSpringBody=(-0.4,0,0)\nSpringParams=(2000,100)\n"
                    "Spring=NORMAL\nSpringHead=(0,0,0.1)\nSpringBody=(0,0,0.4)\nSpringParams=(2000,100)\n"
                    "Spring=NORMAL\nSpringHead=(0,0,-0.1)\nSpringBody=(0,0,-0.4)\nSpringParams=(2000,100)\n";
        const std::filesystem::path file = root_ / (withSprings ? "sprung.hph" : "loose.hph");
        std::ofstream(file) << text;
        HDVehicle::SetupHead(file.string().c_str(), Vec3d(0.35, 0.55, -0.4));
    }

    // The head's offset from its rest position, in the chassis's axes.
    static Vec3d HeadOffset()
    {
        Vec3d offset, angles;
        HDVehicle::GetHead().GetOffset(*HDVehicle::Get().chassis, offset, angles, false);
        return offset;
    }

    // The head moved from its rest position by a distance along the chassis's own x axis,
    // standing still.
    static void NudgeHead(double x)
    {
        HDVehicle::Record& v = HDVehicle::Get();
        v.headBody->position += v.chassis->orientation.Transform(Vec3d(x, 0.0, 0.0));
        // Takes the chassis's velocity so that the dampers have no relative speed to act on and
        // the force comes from the offset alone.
        v.headBody->velocity = v.chassis->velocity;
    }
};

// The whole force pass, with the car in the air so that nothing but the model acts on it:
// the head's springs push the head alone, and at its rest pose they carry its weight.
TEST_F(HDHeadTest, TheForcePassPushesTheHeadAloneAndItsSpringsCarryItsWeight)
{
    LoadCarWithHead(50.0);
    HDVehicle::Record& v = HDVehicle::Get();
    PModel& model = HDVehicle::GetModel();
    const double weight = kHeadMass * HDVehicle::kGravity;

    SetUpHead(true);
    HDVehicle::ComputeForces();
    // Spring pull and weight, about 49 N, cancel to within one percent at the rest pose, so the
    // head doesn't drop when the car starts.
    EXPECT_LT(v.headBody->force.Length(), 0.01 * weight);
    EXPECT_LT(v.headBody->torque.Length(), 1e-3);

    struct Pass {
        std::vector<Vec3d> forces, torques;
        Vec3d headForce;
    };
    // Sets the head up anew and runs one force pass without a step. The car's own state is the
    // same for both calls, which allows the exact comparison below.
    const auto run = [&](bool withSprings) {
        SetUpHead(withSprings);
        NudgeHead(0.02);
        HDVehicle::ComputeForces();
        Pass pass;
        for (int i = 0; i < model.GetBodyCount(); ++i) {
            pass.forces.push_back(model.GetBody(i)->force);
            pass.torques.push_back(model.GetBody(i)->torque);
        }
        // Taken into the chassis's axes, because the head was moved along the chassis's x.
        pass.headForce = v.chassis->orientation.MultiplyTransposed(v.headBody->force);
        return pass;
    };
    const Pass sprung = run(true);
    const Pass loose = run(false);
    for (int i = 0; i < model.GetBodyCount(); ++i) {
        if (model.GetBody(i) == v.headBody)
            continue;
        SCOPED_TRACE(model.GetBody(i)->name);
        // Exactly equal forces with and without springs mean that the springs don't push back on
        // the chassis or on another body.
        EXPECT_TRUE(sprung.forces[static_cast<size_t>(i)] == loose.forces[static_cast<size_t>(i)]);
        EXPECT_TRUE(sprung.torques[static_cast<size_t>(i)] == loose.torques[static_cast<size_t>(i)]);
    }
    // Without springs the head has its weight alone; with them, 2 cm aside, the springs of
    // no length pull it back by 12000 N/m and still carry the weight.
    EXPECT_NEAR(loose.headForce.Length(), weight, 1e-9);
    EXPECT_NEAR(sprung.headForce.x, -12000.0 * 0.02, 0.01 * weight);
    EXPECT_NEAR(sprung.headForce.y, 0.0, 0.01 * weight);
    EXPECT_NEAR(sprung.headForce.z, 0.0, 0.01 * weight);
}

// The real steps of the car standing on the ground: the springs bring a head pushed aside
// back to its rest pose, while a head without springs falls out of the car.
TEST_F(HDHeadTest, TheStepsHoldTheHeadOnItsSprings)
{
    ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 50.0));
    LoadCarWithHead(0.05);
    HDVehicle::Record& v = HDVehicle::Get();
    int tick = 0;
    const auto run = [&](double seconds) {
        // Time comes from the running tick, so the three runs follow each other without a jump.
        for (const int end = tick + static_cast<int>(seconds * 400.0); tick < end;)
            HDVehicle::Step(static_cast<float>(++tick) * 0.0025f);
    };
    run(1.0); // standing on its tyres
    ASSERT_LT(v.chassis->velocity.Length(), 0.05);

    SetUpHead(true);
    NudgeHead(0.02);
    // Half a second is enough for the damped springs to bring 2 cm down to less than 2 mm, and the
    // speed check makes sure the head isn't just passing through.
    run(0.5);
    EXPECT_LT(HeadOffset().Length(), 0.002);
    EXPECT_LT((v.headBody->velocity - v.chassis->velocity).Length(), 0.02);

    SetUpHead(false);
    run(0.5);
    // A free fall of 0.5 s covers about 1.2 m, so being more than half a metre down shows that
    // nothing holds the head.
    EXPECT_LT(HeadOffset().y, -0.5);
}
