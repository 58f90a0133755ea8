// What impacts cost a car, and a computer car's wear and failures: wings, body parts and
// wheels torn off by hits near them, the engine failure of a hard hit, the 1 Hz fuel,
// wear and failures, the 8 Hz brakes, the stuck test and turning a car upright, and the
// saved car record read back. The synthetic car carries its pieces as child instances
// of its root; the damage values are set on it directly, and the shared random tables
// are left at zero so that every draw is 0 (a random value of 1 always passes, 0 never).
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/contact.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Framework/LittleEndian.h"
#include "Framework/Random.h"
#include "SceneFixture.h"
#include "support/ProgramState.h"
#include "support/SentMessages.h"
#include "support/SimpleCar.h"

using namespace tarn;
using testing_support::AddBoxInstance;

namespace {

// Each test starts from an undamaged car in slot 0 whose damage thresholds are out of reach, then
// lowers just the ones it is about. A piece that comes off in a test therefore comes off through
// the values set there.
class VehicleDamageTest : public testing_support::ProgramTest {
protected:
    // The order matters. The root is made before the pieces that are attached to it, and the
    // damage values are written after SetupSimpleModel, so nothing the setup leaves in them can
    // decide a test.
    void SetUp() override
    {
        ProgramTest::SetUp();
        AIDatabase::Reset();
        gRandomSource.Reset(); // every draw 0
        // The percentage is set to full for the mode now current. A test that switches the mode
        // has to set it again.
        gPlayerFile.OfCurrentMode(pf::DamageMultiplier).Set(100);
        gPlayerFile.Working(pf::FailureRate).Set(static_cast<MechFailureRate>(1));
        Vehicle& car = Car();
        car.SetController(kControllerComputer, false);
        VehGraphics& g = car.GetGraphics();
        g.root = AddBoxInstance(scene_, "CAR0", true, false, 0.0f, 0.0f, 0.0f);
        Piece(g.frontWing, "FWING", 0.0f, 0.3f, -2.0f);
        Piece(g.rearWing, "RWING", 0.0f, 0.8f, 2.0f);
        // The temporary name string lives until the call returns, so Piece may use the pointer
        // only during the call.
        for (int i = 0; i < VehGraphics::kBodyPartCount; ++i)
            Piece(g.bodyParts[i], ("DEBRIS" + std::to_string(i)).c_str(), 0.0f, 0.5f, 0.0f);
        const char* tyres[4] = {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"};
        for (int w = 0; w < 4; ++w)
            Piece(g.wheels[w].tyre, tyres[w], 0.0f, 0.0f, 0.0f);
        VehicleParams params;
        VehicleSetup setup;
        testing_support::MakeTestCar(root_.string(), params, setup);
        car.SetPasses(params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold));
        car.SetupSimpleModel(params, setup);
        car.SetPose(Vec3(0.0f, 0.5f, 0.0f), Vec3());
        // Nothing comes off unless a test says so.
        VehicleDamageParams& d = car.GetDamageData();
        // The reach of a hit is radiusAdd + radiusMult x e, held to radiusMax. With these values
        // it is 1 m whatever the size of the impact.
        d.radiusAdd = 1.0f;
        d.radiusMult = 0.0f;
        d.radiusMax = 100.0f;
        d.engine = 1e9f;
        d.aeroMin = 1e9f;
        d.frontWingDetach = d.rearWingDetach = 1e9f;
        d.wheelBend = d.wheelDetach = 1e9f;
        d.tireCutDull[0] = d.tireCutSharp[0] = 1e9f;
        for (int i = 0; i < VehicleDamageParams::kPartCount; ++i)
            d.partDetach[i] = 1e9f;
    }

    // The car belongs to the global slot and outlives the fixture, while scene_ dies with it. Its
    // graphics are released here, while the scene holding their instances still exists, and the
    // phase is put back for the next test.
    void TearDown() override
    {
        Vehicle& car = Car();
        car.GetGraphics().Release();
        car.SetController(kControllerNone, false);
        gGame.SetRacePhase(0);
        AIDatabase::Reset();
        ProgramTest::TearDown();
    }

    // Makes a small box, hangs it under the car's root and lets the record capture it. The root
    // must exist already, and the instance is stored before Capture because that call works on the
    // record.
    void Piece(PartRecord& record, const char* name, float x, float y, float z)
    {
        cubeInstance* child = AddBoxInstance(scene_, name, true, false, x, y, z, 0.2f);
        Car().GetGraphics().root->AttachChild(child);
        record.instance = child;
        record.Capture(true, false, 0);
    }

    static Vehicle& Car() { return gDynMan.GetSlot(0).GetVehicle(); }

    // An impact of size e at a body-frame point.
    void Hit(const Vec3& local, float e, int kind = kKindVehicle)
    {
        Vehicle& car = Car();
        Contact contact;
        contact.kind = kind;
        contact.impulse = e;
        // The point is given in the car's frame and turned into the world here, so tests can aim
        // at a wing or wheel whatever the pose. The normal and the impulse direction stay along
        // world +x.
        contact.point = car.GetOrientation().TransformPoint(car.GetPosition(), local);
        contact.normal = Vec3(1.0f, 0.0f, 0.0f);
        contact.impulseDirection = Vec3(1.0f, 0.0f, 0.0f);
        // The impulse goes in twice, as a vector and as contact.impulse. Both carry the same e, so
        // a test's result cannot depend on which of them a check reads.
        car.ApplyCollisionDamage(contact.point, contact.impulseDirection * e, contact);
    }

    // Owns the instances made for the car, so it must outlive their use, which TearDown ends.
    cubeScene scene_;
};

TEST_F(VehicleDamageTest, TheDamageRadiusIsCappedAndAPartOutsideItNeverComesOff)
{
    VehicleDamageParams& d = Car().GetDamageData();
    d.radiusAdd = 0.5f;
    d.radiusMult = 0.001f;
    d.radiusMax = 1.5f;
    // A zero threshold and a random value of 1 would let go of the wing at the slightest impact.
    // Distance is then the one thing that can keep it on.
    d.frontWingDetach = 0.0f;
    d.frontWingRandom = 1.0f;
    // The hits are placed around the position in the damage data, not around the box made in
    // SetUp, because the distance is measured from there.
    const Vec3 wing(d.frontWingPos[0], d.frontWingPos[1], d.frontWingPos[2]);
    // e = 5000 would give a radius of 5.5 m; the cap keeps it to 1.5 m, and the wing is
    // 2 m from the hit in z.
    Hit(wing + Vec3(0.0f, 0.0f, 2.0f), 5000.0f);
    EXPECT_TRUE(Car().GetGraphics().IsFrontWingOn());
    // Within the radius, (1 - q / R^2) x e must still beat the threshold.
    d.frontWingDetach = 5000.0f * (1.0f - 1.0f / 2.25f) + 1.0f;
    Hit(wing + Vec3(0.0f, 0.0f, 1.0f), 5000.0f);
    EXPECT_TRUE(Car().GetGraphics().IsFrontWingOn());
    // Here q, the squared distance, is 1 and R^2 is 2.25, so the hit counts as 5000 x 0.5556,
    // about 2777.8. A threshold one above that held the wing, and taking 2 off puts it one below.
    d.frontWingDetach -= 2.0f;
    Hit(wing + Vec3(0.0f, 0.0f, 1.0f), 5000.0f);
    EXPECT_FALSE(Car().GetGraphics().IsFrontWingOn());
}

TEST_F(VehicleDamageTest, ALostFrontWingNeedsItsPitItemAndLeavesTheBareDownforce)
{
    Vehicle& car = Car();
    VehicleDamageParams& d = car.GetDamageData();
    // The hit is at the wing itself, so its full 1000 counts against this 10. Strength is settled
    // and the random value alone decides.
    d.frontWingDetach = 10.0f;
    d.frontWingRandom = 0.0f; // the draw of 0 is not below 0
    const Vec3 wing(d.frontWingPos[0], d.frontWingPos[1], d.frontWingPos[2]);
    Hit(wing, 1000.0f);
    EXPECT_TRUE(car.GetGraphics().IsFrontWingOn());
    d.frontWingRandom = 0.5f;
    // The same impact now succeeds, because the draw of 0 is below 0.5.
    Hit(wing, 1000.0f);
    EXPECT_FALSE(car.GetGraphics().IsFrontWingOn());
    // The rear wing's threshold is still 1e9, so losing one wing must not take the other with it.
    EXPECT_TRUE(car.GetGraphics().IsRearWingOn());
    EXPECT_TRUE(car.GetPitAction().IsItemNeeded(6));
    EXPECT_GE(car.GetDamageState(), 1);
    // The downforce is the bare body's: what the saved record keeps of it.
    uint8_t record[Vehicle::kSnapshotSize];
    // The record is written after the loss, and the coefficient in use is compared with the one
    // stored at offset 948. They are equal just when the car has fallen back to that stored value.
    car.WriteSnapshot(record);
    EXPECT_EQ(car.GetDownforceCoefficient(), le::GetFloat(record + 948));
    // The wing is out of the car's tree, far below the track.
    const cubeInstance* instance = car.GetGraphics().frontWing.instance;
    EXPECT_EQ(instance->parent, nullptr);
    float p[3];
    instance->GetPosition(&p[0], &p[1], &p[2]);
    EXPECT_LT(p[1], -1e38f);
}

TEST_F(VehicleDamageTest, NoDamageAtAZeroPercentageForAnInvulnerablePlayerOrOnTheFormationLap)
{
    Vehicle& car = Car();
    VehicleDamageParams& d = car.GetDamageData();
    // With every threshold here at 0 and every random value at 1, any damage let through would
    // show. Each case must therefore be stopped before the thresholds are looked at.
    d.frontWingDetach = 0.0f;
    d.frontWingRandom = 1.0f;
    d.wheelBend = 0.0f;
    d.wheelDetach = 0.0f;
    d.wheelRandom = 1.0f;
    const Vec3 wing(d.frontWingPos[0], d.frontWingPos[1], d.frontWingPos[2]);
    struct Case {
        const char* what;
        int32_t percentage;
        int32_t phase;
    };
    // The first case has no percentage and an ordinary phase, the other two a full percentage and
    // a lap that is exempt, so each condition has to work alone. The car is not repaired between
    // cases, so damage from one would also fail those after it.
    for (const Case& c : {Case{"percentage 0", 0, 0}, Case{"reconnaissance lap", 100, kPhaseReconnaissance},
                          Case{"formation lap", 100, kPhaseFormation}}) {
        gPlayerFile.OfCurrentMode(pf::DamageMultiplier).Set(c.percentage);
        gGame.SetRacePhase(c.phase);
        Hit(wing, 1e6f);
        EXPECT_TRUE(car.GetGraphics().IsFrontWingOn()) << c.what;
        EXPECT_TRUE(car.GetGraphics().wheels[0].tyre.attached) << c.what;
        EXPECT_EQ(car.GetDamageState(), 0) << c.what;
    }
}

TEST_F(VehicleDamageTest, AnImpactEqualToTheEngineValueLeavesTheEngineAndAStrongerOneArmsItsFailure)
{
    Vehicle& car = Car();
    // The comparison is strict: 500 against 500 leaves the timer alone, and 500.5 arms it.
    car.GetDamageData().engine = 500.0f;
    car.SetFailureTimer(0, 100.0f);
    // This point is far outside the 1 m reach of a hit, which shows that the engine check goes by
    // the strength of the impact and not by its distance.
    Hit(Vec3(0.0f, 0.0f, 10.0f), 500.0f);
    EXPECT_EQ(car.GetFailureTimer(0), 100.0f);
    Hit(Vec3(0.0f, 0.0f, 10.0f), 500.5f);
    // This is FLT_MIN, the smallest normal positive float. The failure is not carried out by the
    // impact: the timer is left just above zero, for the next wear update to run down.
    EXPECT_EQ(car.GetFailureTimer(0), 1.1754944e-38f);
}

TEST_F(VehicleDamageTest, ALostDrivenWheelFailsTheEngineAndRetiresTheCarWithAnAccident)
{
    Vehicle& car = Car();
    VehicleDamageParams& d = car.GetDamageData();
    d.wheelBend = 0.0f;
    d.wheelDetach = 10.0f;
    d.wheelRandom = 1.0f;
    d.radiusAdd = 0.5f; // one wheel at a time
    struct Case {
        int wheel;
        bool driven; // the test car drives its rear wheels
    };
    // The undriven front wheel goes first. Its loss must leave the engine's timer alone, which
    // could not be seen once the rear wheel had armed it.
    for (const Case& c : {Case{0, false}, Case{3, true}}) {
        // The timer is wound up again for each case, so what is read afterwards comes from this
        // wheel alone.
        car.SetFailureTimer(0, 100.0f);
        // At the wheel's own position nothing is lost to distance, so 1000 counts in full against
        // the detach value of 10.
        Hit(car.GetWheel(c.wheel).localPosition, 1000.0f);
        EXPECT_FALSE(car.GetGraphics().wheels[c.wheel].tyre.attached) << c.wheel;
        EXPECT_EQ(car.GetFailureTimer(0) == 1.1754944e-38f, c.driven) << c.wheel;
    }
    // Read after both losses, so this does not say which of the two wheels brought the car to
    // state 2.
    EXPECT_EQ(car.GetDamageState(), 2);
    EXPECT_EQ(gDynMan.GetSlot(0).GetRaceStatus().retirementReason, 6);
    // A later failure does not overwrite the reason.
    car.SetRetirementReason(9);
    EXPECT_EQ(gDynMan.GetSlot(0).GetRaceStatus().retirementReason, 6);
}

TEST_F(VehicleDamageTest, InArcadeModeDamageAccumulatesUpToTheEngineValueAndWheelsStayOn)
{
    // The mode is switched before the percentage is set, because OfCurrentMode picks the field by
    // the mode in force. The 100 from SetUp was stored under the earlier one.
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeArcade));
    // Without this mode the rest would test the ordinary damage rules, so the test stops here if
    // the switch did not take.
    ASSERT_TRUE(gGame.IsMode10OrNetFlagged());
    gPlayerFile.OfCurrentMode(pf::DamageMultiplier).Set(100);
    Vehicle& car = Car();
    VehicleDamageParams& d = car.GetDamageData();
    d.engine = 1000.0f;
    // Bend and detach values of 0 and a hit on the wheel itself would take it off under the
    // ordinary rules, so a wheel still on is the mode's doing.
    d.wheelBend = d.wheelDetach = 0.0f;
    d.wheelRandom = 1.0f;
    Hit(car.GetWheel(0).localPosition, 600.0f);
    EXPECT_FLOAT_EQ(car.GetAccumulatedDamage(), 600.0f);
    Hit(car.GetWheel(0).localPosition, 600.0f);
    // 600 + 600 would be 1200; the sum is held to the engine value of 1000.
    EXPECT_FLOAT_EQ(car.GetAccumulatedDamage(), 1000.0f);
    for (int w = 0; w < 4; ++w)
        EXPECT_TRUE(car.GetGraphics().wheels[w].tyre.attached) << w;
}

TEST_F(VehicleDamageTest, WithVertexDamageAnAeroImpactPostsOneFourteenByteRecord)
{
    gPlayerFile[pf::VertexDamage].Set(true);
    Vehicle& car = Car();
    // The impact of 200 has to exceed this for the bodywork to be touched at all; SetUp left it at
    // 1e9.
    car.GetDamageData().aeroMin = 100.0f;
    car.GetDamageData().aeroDiv = 0.001f;
    car.SetStateTime(12.5f);
    // Clears the pool so that the count below covers this one hit.
    OutgoingMessages().Clear();
    // Half of each extent in size: 1 / 2, 0.75 / 1.5 and -1.75 / 3.5. Scaled by 127 that is 63.5,
    // which rounds away from zero to 64 or -64.
    Hit(Vec3(1.0f, 0.75f, -1.75f), 200.0f);
    const std::vector<NetMessage> sent = testing_support::OutgoingOf(kFamilyVehicleEvent, 7);
    ASSERT_EQ(sent.size(), 1u);
    // The length is asserted first because the reads below index the payload up to its last byte.
    ASSERT_EQ(sent[0].GetPayloadLength(), 14);
    const uint8_t* p = sent[0].Payload();
    // The point over (2, 1.5, 3.5): (0.5, 0.5, -0.5) x 127.
    EXPECT_EQ(static_cast<int8_t>(p[0]), 64);
    EXPECT_EQ(static_cast<int8_t>(p[1]), 64);
    EXPECT_EQ(static_cast<int8_t>(p[2]), -64);
    EXPECT_EQ(static_cast<int8_t>(p[3]), 127); // the impulse x the reach, held to 1
    // The state time set above travels as a float in bytes 6 to 9, so a receiver can tell when the
    // impact happened.
    EXPECT_FLOAT_EQ(le::GetFloat(p + 6), 12.5f);
    // The normal and the impulse direction of the hit are both +x, and a unit component packs to
    // 127.
    EXPECT_EQ(static_cast<int8_t>(p[10]), 127);
    EXPECT_EQ(p[13], 0);
    EXPECT_TRUE(car.GetPitAction().IsItemNeeded(5));
}

TEST_F(VehicleDamageTest, TheCarIsDentedOnceByItsOwnRecordWithTheForceTheOtherNodesGet)
{
    gPlayerFile[pf::VertexDamage].Set(true);
    Vehicle& car = Car();
    car.GetDamageData().aeroMin = 100.0f;
    car.GetDamageData().aeroDiv = 0.001f;
    car.SetStateTime(12.5f);
    VehGraphics& g = car.GetGraphics();
    // The damage sets must be loaded before the hit, or there would be nothing to hold the dent.
    g.LoadDamage(DamageFileSettings{});
    // Guards the indexing of the first set below.
    ASSERT_GT(g.damageSetCount, 0);
    OutgoingMessages().Clear();
    Hit(Vec3(1.0f, 0.75f, -1.75f), 200.0f);
    // Nothing before the frame's drain hands the record back.
    EXPECT_EQ(g.damageSets[0].eventCount, 0);
    // The hit only posts a record, and the dent is made when the drain hands it back. The car thus
    // goes through the same path as a receiver, and an immediate dent as well would make the count
    // 2.
    OutgoingMessages().Drain();
    ASSERT_EQ(g.damageSets[0].eventCount, 1);
    const DamageSet::Event& dent = g.damageSets[0].events[0];
    EXPECT_FLOAT_EQ(dent.time, 12.5f);
    EXPECT_FLOAT_EQ(dent.force[0], 1.0f); // 200 x the reach, held to 1 as packed
    EXPECT_FLOAT_EQ(dent.force[1], 0.0f);
    EXPECT_FLOAT_EQ(dent.force[2], 0.0f);
}

// ---- 1 Hz: fuel, mass, wear and failures ----

class WearTest : public VehicleDamageTest {
protected:
    // Failures are held back until the start, so the race is put under green after the base
    // set-up. The base TearDown returns the phase to 0.
    void SetUp() override
    {
        VehicleDamageTest::SetUp();
        gGame.SetRacePhase(kPhaseGreen);
    }
};

TEST_F(WearTest, TheLastFuelRunsOutAsFuelAndTheMassFollowsTheTank)
{
    Vehicle& car = Car();
    car.SetFuel(0.3f);
    // The speed is chosen from the fuel rate so that one second at full throttle asks for 0.5,
    // more than the 0.3 left. The tank must stop at exactly 0 and not go negative.
    car.SetEngineSpeed(0.5f / car.GetFuelRate());
    car.SetControls(1.0f, 0.0f, 0.0f);
    car.UpdateWearAndFailures(1.0f);
    EXPECT_EQ(car.GetFuel(), 0.0f);
    EXPECT_EQ(gDynMan.GetSlot(0).GetRaceStatus().retirementReason, 9);
    EXPECT_STREQ(RaceStatus::GetRetirementReasonName(9), "Fuel");
    // With the tank empty the fuel term drops out, so the mass has followed the fuel within the
    // same update.
    EXPECT_FLOAT_EQ(car.GetMass(), car.GetHandicapWeight() + car.GetBaseMass());
}

TEST_F(WearTest, TyresWearNoLowerThanTheFloor)
{
    Vehicle& car = Car();
    gPlayerFile.OfCurrentMode(pf::TireWearMultiplier).Set(100);
    const float v[3] = {0.0f, 0.0f, -20.0f};
    car.SetVelocity(v);
    for (int w = 0; w < 4; ++w) {
        // Full wear rate at the static load and 20 m/s is far more wear than one second should
        // allow, so the result is the floor and not a point on the way down.
        car.GetWheel(w).wearRate = 1.0f;
        car.GetWheel(w).normalForce = car.GetWheel(w).staticLoad;
        car.GetWheel(w).slipScale = 0.0f;
    }
    car.UpdateWearAndFailures(1.0f);
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(car.GetWheel(w).gripLevel, 0.6875f) << w;
}

// The tables a refresh derives for a car as it left the garage are the load's own, bit
// for bit, and the refresh leaves the engine's kept torque (which the drivers' throttle
// reads between model steps) at the engine's speed; between refreshes the tables stay
// put, and the next one follows the lighter tank.
TEST_F(WearTest, TheRefreshRederivesTheTablesFromTheCarAsItNowIs)
{
    Vehicle& car = Car();
    // Placeholder
    car.BuildPerformanceTables(false); // as loading the car does
    car.SetEngineSpeed(300.0f);
    car.SetControls(0.0f, 0.0f, 0.0f);
    // Computes the torque kept for this speed with the throttle shut. The value read next is what
    // the refresh must leave behind, although deriving the tables may run the engine through other
    // speeds.
    car.UpdateEngineAndBrakes();
    const float zeroTorque = car.GetZeroTorqueThrottle();
    ASSERT_GT(zeroTorque, 0.0f);
    // Both lambdas return copies, so the values taken before the refresh stay as they were when
    // the car's own are rewritten.
    const auto tables = [&car] {
        return std::vector<PerformanceTable>{car.GetBrakingGripTable(), car.GetLeftLoadGripTable(),
                                             car.GetRightLoadGripTable(), car.GetTractionGripTable(),
                                             car.GetCorneringSpeedTable()};
    };
    const auto scalars = [&car] {
        return std::vector<float>{car.GetMaxBrakeDeceleration(), car.GetMeanDrivenRadius(), car.GetEffectiveDrag(),
                                  car.GetMaxSpecificPower()};
    };
    const std::vector<PerformanceTable> loaded = tables();
    const std::vector<float> loadedScalars = scalars();

    // The clock is fixed because the refresh goes by elapsed time. This update is the reference
    // from which the 5.5 s below are counted.
    gVidMan.ResetClock(0.0);
    car.UpdateWearAndFailures(1.0f); // the first update refreshes
    const std::vector<PerformanceTable> refreshed = tables();
    for (size_t t = 0; t < loaded.size(); ++t)
        EXPECT_EQ(std::memcmp(&loaded[t], &refreshed[t], sizeof(PerformanceTable)), 0) << "table " << t;
    EXPECT_EQ(scalars(), loadedScalars);
    EXPECT_EQ(car.GetZeroTorqueThrottle(), zeroTorque);

    // Half the tank gone: nothing moves until 5.5 s have passed.
    car.SetFuel(car.GetFuel() / 2.0f);
    // At 5 s the tank is already lighter but the old value must still stand; at 6 s the interval
    // has passed and the next update picks up the new mass.
    gVidMan.ResetClock(5.0);
    car.UpdateWearAndFailures(1.0f);
    EXPECT_EQ(car.GetMaxBrakeDeceleration(), loadedScalars[0]);
    gVidMan.ResetClock(6.0);
    car.UpdateWearAndFailures(1.0f);
    // The deceleration goes as 1 / mass, so the old value is scaled by old mass over new: going
    // from 600 to 550 would raise it by 600 / 550, about 1.09. Twice the present fuel is the fuel
    // at the first refresh, which holds as long as the updates since have burned none.
    const float lighter = loadedScalars[0] * (car.GetBaseMass() + car.GetHandicapWeight() + 2.0f * car.GetFuel() * Vehicle::kFuelDensity) /
                          car.GetMass();
    EXPECT_FLOAT_EQ(car.GetMaxBrakeDeceleration(), lighter);
}

TEST_F(WearTest, AnEngineFailureWaitsForRevsThenTheFinalOneCutsTheTorqueAndDisablesTheCar)
{
    Vehicle& car = Car();
    // Half a second left and an update of one second: the timer expires within the call and is
    // held at 0 instead of going to -0.5.
    car.SetFailureTimer(0, 0.5f);
    // A quarter of the top speed is too slow for the failure to strike. It stays pending at 0,
    // with no reason recorded yet.
    car.SetEngineSpeed(0.25f * car.GetMaxEngineSpeed());
    car.UpdateWearAndFailures(1.0f);
    EXPECT_EQ(car.GetFailureTimer(0), 0.0f);
    EXPECT_EQ(gDynMan.GetSlot(0).GetRaceStatus().retirementReason, 0);
    // With an override already marked, the failure is the final one.
    car.SetEffectOverride(0, 0.0f);
    // At three quarters of the top speed the pending failure strikes, with no new arming needed.
    car.SetEngineSpeed(0.75f * car.GetMaxEngineSpeed());
    car.UpdateWearAndFailures(1.0f);
    for (int32_t e = 0; e < car.GetTorqueTable().GetCount(); ++e)
        EXPECT_EQ(car.GetTorqueTable()[e].extra, 0.0f) << e;
    EXPECT_EQ(car.GetDamageState(), 2);
    EXPECT_EQ(gDynMan.GetSlot(0).GetRaceStatus().retirementReason, 1);
    EXPECT_FLOAT_EQ(car.GetEffectOverrides()[0], 1.0f); // 1 - 0.3 x a draw of 0
}

TEST_F(WearTest, AFirstEngineFailureOnlyLosesATenthOfThePower)
{
    Vehicle& car = Car();
    // The values are kept from before the failure, since the update scales the table in place.
    std::vector<float> before;
    for (int32_t e = 0; e < car.GetTorqueTable().GetCount(); ++e)
        before.push_back(car.GetTorqueTable()[e].extra);
    car.SetFailureTimer(0, 0.5f);
    car.SetEngineSpeed(0.75f * car.GetMaxEngineSpeed());
    car.UpdateWearAndFailures(1.0f); // F = 0 < 0.3: re-armed at F x 1000 = 0 s
    for (int32_t e = 0; e < car.GetTorqueTable().GetCount(); ++e)
        EXPECT_FLOAT_EQ(car.GetTorqueTable()[e].extra, before[static_cast<size_t>(e)] * 0.9f) << e;
    // No override was marked beforehand, so this failure is a partial one and the car keeps
    // running, unlike in the test above.
    EXPECT_EQ(car.GetDamageState(), 0);
}

TEST_F(WearTest, BrakeGearboxAndSuspensionFailuresEachGiveTheirReason)
{
    struct Case {
        int timer;
        int32_t reason;
    };
    for (const Case& c : {Case{1, 5}, Case{2, 2}, Case{3, 4}}) {
        Vehicle& car = Car();
        // The first reason given to a car sticks, so it is cleared here or the later cases would
        // read the first one's.
        gDynMan.GetSlot(0).GetRaceStatus().retirementReason = 0;
        // All four timers are put out of reach, then one is set to expire, so the reason can come
        // from that failure alone.
        for (int i = 0; i < 4; ++i)
            car.SetFailureTimer(i, FLT_MAX);
        car.SetFailureTimer(c.timer, 0.5f);
        // The car is moving, braking and revving, so whichever condition a failure waits for is
        // met in each case.
        const float v[3] = {0.0f, 0.0f, -20.0f};
        car.SetVelocity(v);
        car.SetControls(0.0f, 0.0f, 1.0f);
        car.SetEngineSpeed(0.75f * car.GetMaxEngineSpeed());
        // The share of wheel 0 serves as the starting value for all four wheels below, which
        // relies on them being equal at this point.
        float share = car.GetWheel(0).suspensionShare;
        car.UpdateWearAndFailures(1.0f);
        EXPECT_EQ(gDynMan.GetSlot(0).GetRaceStatus().retirementReason, c.reason) << c.timer;
        if (c.timer == 3) {
            float grown = 0.0f;
            for (int w = 0; w < 4; ++w)
                grown += car.GetWheel(w).suspensionShare - share;
            // Only the total growth is checked, so it does not matter which wheel the failure
            // picks.
            EXPECT_NEAR(grown, 0.05f, 1e-6f);
        }
    }
}

TEST_F(WearTest, FailuresWaitForTheStart)
{
    gGame.SetRacePhase(kPhaseFormation);
    Vehicle& car = Car();
    // The timer would run out within this update under green. Here it must not even count down, so
    // the value is compared exactly.
    car.SetFailureTimer(1, 0.5f);
    car.UpdateWearAndFailures(1.0f);
    EXPECT_EQ(car.GetFailureTimer(1), 0.5f);
}

TEST_F(WearTest, WithTimescaledFailuresOnlyDamageArmsTheEngineFailure)
{
    // The rate is set before SetupFailures, which chooses the timers by it. With this rate the
    // engine's timer starts at FLT_MAX and never runs out by itself.
    gPlayerFile.Working(pf::FailureRate).Set(static_cast<MechFailureRate>(2));
    Vehicle& car = Car();
    car.SetupFailures(VehicleParams());
    EXPECT_EQ(car.GetFailureTimer(0), FLT_MAX);
    car.TriggerEngineFailure();
    // A mark in any one of the overrides makes the next failure final; the earlier test used index
    // 0, this one index 2.
    car.SetEffectOverride(2, 0.0f);
    car.SetEngineSpeed(0.75f * car.GetMaxEngineSpeed());
    car.UpdateWearAndFailures(1.0f);
    EXPECT_EQ(car.GetDamageState(), 2);
}

TEST_F(WearTest, ABrakeDiscGlowsFromWellAbove773K)
{
    Vehicle& car = Car();
    gPlayerFile[pf::AIDiskGlowMultiplier].Set(1.0f);
    Weather::ambientTemperature = 600.0f; // the discs stay where they are set
    // The glow begins at 773.16 and reaches 0.5 at 100 K above it, so the front pair is half lit
    // and the rear pair, exactly at the start, is dark.
    car.GetWheel(0).brakeTemperature = 873.16f;
    car.GetWheel(1).brakeTemperature = 873.16f;
    car.GetWheel(2).brakeTemperature = 773.16f;
    car.GetWheel(3).brakeTemperature = 773.16f;
    // A step of zero time gives the discs no chance to heat or cool, so the glow is worked out
    // from the temperatures set above.
    car.UpdateBrakeTemperatures(0.0f);
    EXPECT_NEAR(car.GetGraphics().wheels[0].glowLevel, 0.5f, 1e-5f);
    EXPECT_EQ(car.GetGraphics().wheels[2].glowLevel, 0.0f);
    // The temperature is static and would carry over into later tests.
    Weather::ambientTemperature = 20.0f;
}

// ---- The saved car record ----

TEST_F(VehicleDamageTest, ASavedCarRecordComesBackWholeAndABrokenOneChangesNothing)
{
    Vehicle& car = Car();
    // The values are chosen to differ from those of a newly set up car, so a field that is not
    // restored shows up below.
    car.SetFuel(42.0f);
    car.SetDamageState(1);
    car.SetFailureTimer(2, 77.0f);
    car.SetEffectOverride(1, 0.25f);
    car.GetWheel(1).gripLevel = 0.8f;
    car.GetWheel(2).flat = true;
    car.GetWheel(3).brakeTemperature = 500.0f;
    car.GetDamageData().engine = 1234.0f;
    car.SetPose(Vec3(3.0f, 0.5f, -7.0f), Vec3(0.0f, 0.5f, 0.0f));
    const float v[3] = {1.0f, 0.0f, -9.0f};
    car.SetVelocity(v);
    uint8_t saved[Vehicle::kSnapshotSize];
    car.WriteSnapshot(saved);

    // A fresh car of the same definition.
    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(root_.string(), params, setup);
    // Clears the car and sets it up again from the same definition, so that what comes back can
    // only come from the record.
    car.Reset();
    car.SetupSimpleModel(params, setup);
    car.SetPose(Vec3(), Vec3());

    std::vector<uint8_t> bad(saved, saved + sizeof saved);
    struct Broken {
        const char* what;
        size_t size;
        int offset;
        int32_t value;
    };
    const float nan = std::nanf("");
    // The bits are copied unchanged, because the loop writes each fault as a 32-bit integer and a
    // conversion from float would not keep the NaN.
    int32_t nanBits = 0;
    std::memcpy(&nanBits, &nan, 4);
    // One fault of each kind: a record one byte short, two integers out of range and a float that
    // is not a number. An offset of -1 leaves the bytes alone, so the first case fails on its size
    // only.
    for (const Broken& b : {Broken{"short", 1187, -1, 0}, Broken{"compound 99", 1188, 1116, 99},
                            Broken{"damage state 3", 1188, 944, 3}, Broken{"NaN in the pose", 1188, 1124, nanBits}}) {
        // Each case starts from a new copy, so faults do not add up.
        std::vector<uint8_t> record(saved, saved + sizeof saved);
        if (b.offset >= 0)
            le::PutInt32(record.data() + b.offset, b.value);
        EXPECT_FALSE(car.RestoreSnapshot(record.data(), b.size)) << b.what;
        // The fuel is the first field and is good in each of these records. A reader that stored
        // fields before checking the whole record would give itself away here.
        EXPECT_NE(car.GetFuel(), 42.0f) << b.what;
        EXPECT_EQ(car.GetDamageState(), 0) << b.what;
    }

    ASSERT_TRUE(car.RestoreSnapshot(saved, sizeof saved));
    EXPECT_EQ(car.GetFuel(), 42.0f);
    EXPECT_EQ(car.GetDamageState(), 1);
    EXPECT_EQ(car.GetFailureTimer(2), 77.0f);
    EXPECT_EQ(car.GetEffectOverrides()[1], 0.25f);
    EXPECT_EQ(car.GetWheel(1).gripLevel, 0.8f);
    EXPECT_TRUE(car.GetWheel(2).flat);
    EXPECT_EQ(car.GetWheel(3).brakeTemperature, 500.0f);
    EXPECT_EQ(car.GetDamageData().engine, 1234.0f);
    // The pose is compared with a tolerance because the angles and position may pass through the
    // orientation; the plain fields above must be exact.
    EXPECT_NEAR(car.GetPosition().x, 3.0f, 1e-4f);
    EXPECT_NEAR(car.GetPosition().z, -7.0f, 1e-4f);
    EXPECT_NEAR(car.GetAngles().y, 0.5f, 1e-5f);
    EXPECT_EQ(car.GetVelocity().z, -9.0f);
    uint8_t again[Vehicle::kSnapshotSize];
    car.WriteSnapshot(again);
    // Writing the record again and comparing all its bytes also covers the fields that have no
    // check of their own.
    EXPECT_EQ(std::memcmp(saved, again, sizeof saved), 0);
}

TEST_F(VehicleDamageTest, SetForwardSpeedMovesAlongTheNegativeThirdColumn)
{
    Vehicle& car = Car();
    // A yaw of 0.7 puts part of the speed in x and part in z, so a wrong sign or a row taken for a
    // column would show.
    car.SetPose(car.GetPosition(), Vec3(0.0f, 0.7f, 0.0f));
    car.SetForwardSpeed(10.0f);
    const Matrix33& m = car.GetOrientation();
    EXPECT_NEAR(car.GetVelocity().x, -10.0f * m.m[0][2], 1e-5f);
    EXPECT_NEAR(car.GetVelocity().y, -10.0f * m.m[1][2], 1e-5f);
    EXPECT_NEAR(car.GetVelocity().z, -10.0f * m.m[2][2], 1e-5f);
}

} // namespace
