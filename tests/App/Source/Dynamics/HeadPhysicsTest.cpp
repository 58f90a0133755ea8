// The driver's head on its springs: the head physics file, the spring forces, the settle
// that makes the rest pose the zero offset, and the offset the cockpit camera reads.
#include <cmath>
#include <string>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Dynamics/headphysics.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "support/ProgramState.h"
#include "support/TestFiles.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

// Fixture with a chassis and a head body owned by the test and a head record joined to them by
// Load and by the chassis argument of each call. The vehicle record and the player settings are
// global, so SetUp puts both into a known state before a test touches them.
class HeadPhysicsTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        HDVehicle::Reset();
        chassis_.Init("CHASSIS", 1000.0, Vec3d(800.0, 1000.0, 300.0));
        chassis_.position = Vec3d(10.0, 1.0, -4.0);
        head_.Init("DRIVER_HEAD", 5.0, Vec3d(0.03, 0.03, 0.03));
        // The chassis is not turned here, so the rest offset can be added in world axes; a test
        // that turns the chassis has to transform it first.
        head_.position = chassis_.position + rest_;
        // With both settings at 1 the camera offset comes out unscaled; a test of scaling lowers
        // them itself.
        gPlayerFile[pf::HeadPhysics].Set(1.0f);
        gPlayerFile[pf::HeadRotation].Set(1.0f);
    }

    void TearDown() override
    {
        physics_.Clear();
        HDVehicle::Reset();
        ProgramTest::TearDown();
    }

    // Each call overwrites the same head.hph, so only the text written last can be loaded. Callers
    // use c_str() on the returned temporary, which lives until the end of the full expression.
    std::string Write(const std::string& text)
    {
        const std::string path = (root_ / "head.hph").string();
        testing_support::WriteWholeFile(path, text);
        return path;
    }

    // Hooks the record to head_ and rest_; a second Load in the same test replaces the springs of
    // the first.
    void Load(const std::string& text, const Vec3d& angles = Vec3d())
    {
        physics_.Load(&head_, Write(text).c_str(), rest_, angles);
    }

    // A stiff, well damped head on four normal springs from above and the sides.
    static std::string DampedHead()
    {
        // The side springs come in opposed pairs: each has its ends 0.3 apart at the rest pose, so
        // 2000 * 0.3 = 600 N from one side meets 600 N from the other. The top spring has no
        // partner for its 4000 * 0.3 = 1200 N, so the head balances away from the rest pose and
        // Settle has something to correct.
        return "HeadMass=5\nHeadInertia=(0.03,0.03,0.03)\n"
               "MinPos=(-0.05,-0.05,-0.05)\nMaxPos=(0.05,0.05,0.05)\nMinOri=(-5,-5,-5)\nMaxOri=(5,5,5)\n"
               "Spring=NORMAL\nSpringHead=(0,0.1,0)\nSpringBody=(0,0.4,0)\nSpringParams=(4000,150)\n"
               "Spring=NORMAL\nSpringHead=(0.1,0,0)\nSpringBody=(0.4,0,0)\nSpringParams=(2000,100)\n"
               "Spring=NORMAL\nSpringHead=(-0.1,0,0)\nSpringBody=(-0.4,0,0)\nSpringParams=(2000,100)\n"
               "Spring=NORMAL\nSpringHead=(0,0,0.1)\nSpringBody=(0,0,0.4)\nSpringParams=(2000,100)\n"
               "Spring=NORMAL\nSpringHead=(0,0,-0.1)\nSpringBody=(0,0,-0.4)\nSpringParams=(2000,100)\n";
    }

    // Head position relative to the chassis. Spring body points are stored from the chassis too,
    // which is why tests add rest_ to the values in the file.
    Vec3d rest_{0.3, 0.8, 0.2};
    PModel::Body chassis_;
    PModel::Body head_;
    HeadPhysics physics_;
};

TEST_F(HeadPhysicsTest, TheFileIsReadInAnyCaseAndItsSpringKeysFollowTheLastSpring)
{
    Load("headmass=4.5\nHEADINERTIA=(0.02,0.03,0.04)\nminori=(10,-20,30)\nMaxOri=(10,20,30)\n"
         "MinPos=(-0.1,-0.2,-0.3)\n"
         "SpringParams=(999,9)\n" // before any spring: ignored
         "Spring=SLIDING\nSpringDir=(1,0,0)\nSpringCollLen=0.02\nSpringParams=(500,20)\n"
         "Spring=OTHER\n" // starts none: the keys below still belong to the sliding spring
         "SpringHead=(0,0.1,0)\n"
         "Spring=FreeDamping\nSpringBody=(0,0.5,0)\n");
    EXPECT_EQ(head_.mass, 4.5);
    EXPECT_EQ(head_.inverseMass, 1.0 / 4.5);
    EXPECT_EQ(head_.inertia.z, 0.04);
    EXPECT_EQ(physics_.minOri.x, 0.17453292519943295);
    EXPECT_EQ(physics_.maxOri.y, 20.0 * 0.017453292519943295);
    EXPECT_EQ(physics_.minPos.z, -0.3);
    // Three springs are named after the stray SpringParams, but OTHER starts none, so two remain.
    ASSERT_EQ(physics_.GetSpringCount(), 2);
    const HeadSpring& sliding = physics_.GetSpring(0);
    EXPECT_EQ(sliding.kind, HeadSpring::kSliding);
    EXPECT_EQ(sliding.direction.x, 1.0);
    EXPECT_EQ(sliding.collisionLength, 0.02);
    // 500 and not 999: the parameters given before the first spring were dropped, not kept for the
    // next one.
    EXPECT_EQ(sliding.stiffness, 500.0);
    EXPECT_EQ(sliding.damping, 20.0);
    // This key stood below Spring=OTHER and still reached the sliding spring.
    EXPECT_EQ(sliding.headPoint.y, 0.1);
    const HeadSpring& free = physics_.GetSpring(1);
    EXPECT_EQ(free.kind, HeadSpring::kFreeDamping);
    EXPECT_EQ(free.direction.y, 1.0); // a new spring points up
    EXPECT_DOUBLE_EQ(free.bodyPoint.y, rest_.y + 0.5);

    // The body point is given from the rest pose, turned with the rest angles.
    Load("Spring=NORMAL\nSpringBody=(0,0.5,0)\n", Vec3d(0.0, 0.0, 0.5));
    // Without the turn the point would be (0.3, 1.3, 0.2).
    const Vec3d turned = rest_ + Matrix33d::FromEuler(0.0, 0.0, 0.5).Transform(Vec3d(0.0, 0.5, 0.0));
    EXPECT_DOUBLE_EQ(physics_.GetSpring(0).bodyPoint.x, turned.x);
    EXPECT_DOUBLE_EQ(physics_.GetSpring(0).bodyPoint.y, turned.y);
}

TEST_F(HeadPhysicsTest, OutsideInputIsHeldToSaneValues)
{
    // Values that are not finite are refused and the key keeps its value.
    Load("HeadMass=5\nHeadMass=1e999\nMinPos=(0,-1e999,0)\nSpring=NORMAL\nSpringParams=(1e999,1)\n");
    // 1e999 is beyond the range of a double and reads as infinity, so the 5 from the line before
    // stays.
    EXPECT_EQ(head_.mass, 5.0);
    EXPECT_EQ(physics_.minPos.y, 0.0);
    EXPECT_EQ(physics_.GetSpring(0).stiffness, 0.0);

    // At most 256 springs; the keys of a refused one go nowhere.
    std::string many;
    // Each spring carries its own index as stiffness, which shows later which of them was stored.
    for (int i = 0; i < 300; ++i)
        many += "Spring=NORMAL\nSpringParams=(" + std::to_string(i) + ",0)\n";
    Load("HeadMass=5\nHeadInertia=(1,1,1)\n" + many);
    ASSERT_EQ(physics_.GetSpringCount(), HeadPhysics::kMaxSprings);
    // If the keys of a refused spring fell through to the last stored one, this would read 299.
    EXPECT_EQ(physics_.GetSpring(255).stiffness, 255.0);

    // A head without mass or inertia is not simulated: no forces, no settle, no offset.
    head_.position = chassis_.position + rest_ + Vec3d(0.0, 0.1, 0.0);
    for (const char* text : {"HeadMass=0\nSpring=NORMAL\nSpringParams=(100,1)\n",
                             "HeadInertia=(0.1,0,0.1)\nSpring=NORMAL\nSpringParams=(100,1)\n"}) {
        SCOPED_TRACE(text);
        Load(text);
        EXPECT_FALSE(physics_.IsSimulated());
        head_.force = Vec3d();
        physics_.ApplySprings(chassis_);
        EXPECT_EQ(head_.force.Length(), 0.0);
        EXPECT_FALSE(physics_.Settle(chassis_));
        Vec3d offset, angles;
        physics_.GetOffset(chassis_, offset, angles, false);
        // The head sits 0.1 above its rest pose and the limits are off, so the zero comes from the
        // head not being simulated, not from its position or from clamping.
        EXPECT_EQ(offset.Length(), 0.0);
    }
}

TEST_F(HeadPhysicsTest, WithoutAHeadOrAFileTheRecordStaysEmpty)
{
    physics_.Load(nullptr, Write(DampedHead()).c_str(), rest_, Vec3d());
    EXPECT_EQ(physics_.GetSpringCount(), 0);
    // The file gives 0.05 here; without a head not even the limits are taken from it.
    EXPECT_EQ(physics_.maxPos.x, 0.0);
    Vec3d offset, angles;
    physics_.GetOffset(chassis_, offset, angles, true);
    EXPECT_EQ(offset.Length(), 0.0);

    physics_.Load(&head_, (root_ / "missing.hph").string().c_str(), rest_, Vec3d());
    EXPECT_EQ(physics_.GetSpringCount(), 0);
    EXPECT_EQ(physics_.maxOri.z, 0.0);
}

TEST_F(HeadPhysicsTest, SpringsPushTheHeadAloneAndRespectTheirCollisionLength)
{
    // The head beside its spring's chassis end, which is at the rest position.
    const struct Case {
        // The expected force is stiffness times the distance between the spring ends, towards the
        // chassis end: 100 * 0.1 = 10 N. The sliding row counts only the 0.05 along its direction,
        // giving 5 N. The collision length is a threshold and is not subtracted: at 0.05 the force
        // is still 10 N, not 5.
        const char* name;
        const char* spring;
        Vec3d headOffset;
        Vec3d force;
    } cases[] = {
        {"normal", "Spring=NORMAL\nSpringParams=(100,0)\n", Vec3d(0.1, 0.0, 0.0), Vec3d(-10.0, 0.0, 0.0)},
        // A sliding spring pushes along its chassis direction only, also with the head aside.
        {"sliding", "Spring=SLIDING\nSpringDir=(0,1,0)\nSpringParams=(100,0)\n", Vec3d(0.1, -0.05, 0.0),
         Vec3d(0.0, 5.0, 0.0)},
        {"within the collision length", "Spring=NORMAL\nSpringCollLen=0.2\nSpringParams=(100,0)\n",
         Vec3d(0.1, 0.0, 0.0), Vec3d()},
        {"reaching the collision length", "Spring=NORMAL\nSpringCollLen=0.05\nSpringParams=(100,0)\n",
         Vec3d(0.1, 0.0, 0.0), Vec3d(-10.0, 0.0, 0.0)},
        // A normal spring past its length never pulls: its damping against the push cancels.
        {"pulling past the length", "Spring=NORMAL\nSpringCollLen=0.05\nSpringParams=(100,2000)\n",
         Vec3d(0.1, 0.0, 0.0), Vec3d()},
        {"free damping past its length", "Spring=FREEDAMPING\nSpringCollLen=0.05\nSpringParams=(100,0)\n",
         Vec3d(-0.1, 0.0, 0.0), Vec3d(10.0, 0.0, 0.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SpringBody comes last so that it belongs to the spring of the case, and zero puts the
        // chassis end at the rest position.
        Load(std::string("HeadMass=5\nHeadInertia=(0.03,0.03,0.03)\n") + c.spring + "SpringBody=(0,0,0)\n");
        // The velocity below is picked by the name of the row, so renaming "pulling past the
        // length" would drop it. At 1 m/s the damping of 2000 gives 2000 N against a push of 10 N;
        // the sum would be a pull and is cut to zero.
        head_.position = chassis_.position + rest_ + c.headOffset;
        // The "pulling" case: the head moves towards its chassis end fast.
        head_.velocity = std::string(c.name) == "pulling past the length" ? Vec3d(-1.0, 0.0, 0.0) : Vec3d();
        head_.force = head_.torque = Vec3d();
        chassis_.force = chassis_.torque = Vec3d();
        physics_.ApplySprings(chassis_);
        EXPECT_NEAR(head_.force.x, c.force.x, 1e-9);
        EXPECT_NEAR(head_.force.y, c.force.y, 1e-9);
        EXPECT_NEAR(head_.force.z, c.force.z, 1e-9);
        // The chassis gets no reaction force or torque from the head springs.
        EXPECT_EQ(chassis_.force.Length(), 0.0);
        EXPECT_EQ(chassis_.torque.Length(), 0.0);
    }
}

TEST_F(HeadPhysicsTest, ASettledHeadRestsAtZeroOffset)
{
    Load(DampedHead());
    ASSERT_TRUE(physics_.IsSimulated());
    ASSERT_TRUE(physics_.Settle(chassis_));
    // Back at its rest pose...
    EXPECT_NEAR((head_.position - (chassis_.position + rest_)).Length(), 0.0, 1e-12);
    EXPECT_NEAR(head_.orientation.GetEulerAngles().Length(), 0.0, 1e-12);
    // ...and settling again under the moved springs it stays there: the rebase is nil.
    Vec3d before[5];
    for (int i = 0; i < 5; ++i)
        before[i] = physics_.GetSpring(i).bodyPoint;
    // The first settle shifted the body points so that the balance lies at the rest pose; a second
    // one should therefore find nothing left to shift.
    ASSERT_TRUE(physics_.Settle(chassis_));
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR((physics_.GetSpring(i).bodyPoint - before[i]).Length(), 0.0, 1e-6) << i;
    // The springs were moved by where the head came to rest.
    EXPECT_GT(std::fabs(physics_.GetSpring(0).bodyPoint.y - (rest_.y + 0.4)), 0.01);
}

TEST_F(HeadPhysicsTest, AHeadThatNeverRestsKeepsItsSprings)
{
    // Undamped: it swings for ever.
    Load("HeadMass=5\nHeadInertia=(0.03,0.03,0.03)\nSpring=NORMAL\nSpringHead=(0,0.1,0)\n"
         "SpringBody=(0,0.4,0)\nSpringParams=(4000,0)\n");
    const Vec3d before = physics_.GetSpring(0).bodyPoint;
    // Without damping the swing loses no energy, so no resting place is found and the body points
    // must stay as loaded.
    EXPECT_FALSE(physics_.Settle(chassis_));
    EXPECT_EQ(physics_.GetSpring(0).bodyPoint.y, before.y);
}

TEST_F(HeadPhysicsTest, SpringsThatThrowTheHeadOutOfRangeLeaveItStill)
{
    Load("HeadMass=5\nHeadInertia=(0.03,0.03,0.03)\nMaxPos=(1,1,1)\nSpring=NORMAL\nSpringHead=(0,0.1,0)\n"
         "SpringBody=(0,0.4,0)\nSpringParams=(1e300,1e300)\n");
    // 1e300 is finite, so it passes the check that refuses 1e999, but the motion it causes runs
    // out of range. The failed settle then puts the head back at its rest pose and switches the
    // simulation off.
    EXPECT_FALSE(physics_.Settle(chassis_));
    EXPECT_FALSE(physics_.IsSimulated());
    EXPECT_NEAR((head_.position - (chassis_.position + rest_)).Length(), 0.0, 1e-12);
    head_.force = Vec3d();
    physics_.ApplySprings(chassis_);
    EXPECT_EQ(head_.force.Length(), 0.0);
    Vec3d offset, angles;
    physics_.GetOffset(chassis_, offset, angles, true);
    EXPECT_EQ(offset.Length(), 0.0);
}

TEST_F(HeadPhysicsTest, TheCameraOffsetIsScaledAndLimited)
{
    Load(DampedHead());
    // x lies within the limit of 0.05 while y exceeds it, and the 0.2 rad set next is about 11.5
    // degrees against a limit of 5.
    head_.position = chassis_.position + rest_ + Vec3d(0.02, -0.08, 0.0);
    head_.SetOrientation(Vec3d(0.0, 0.2, 0.0));
    Vec3d offset, angles;
    physics_.GetOffset(chassis_, offset, angles, false);
    EXPECT_NEAR(offset.x, 0.02, 1e-12);
    EXPECT_NEAR(offset.y, -0.08, 1e-12);
    EXPECT_NEAR(angles.y, 0.2, 1e-12);
    // With limiting on, y is cut from -0.08 to -0.05 and the angle from 0.2 to about 0.087 rad.
    physics_.GetOffset(chassis_, offset, angles, true);
    EXPECT_NEAR(offset.y, -0.05, 1e-12);
    EXPECT_NEAR(angles.y, 5.0 * HeadPhysics::kDegreesToRadians, 1e-12);

    gPlayerFile[pf::HeadRotation].Set(0.5f);
    gPlayerFile[pf::HeadPhysics].Set(0.5f);
    physics_.GetOffset(chassis_, offset, angles, false);
    EXPECT_NEAR(offset.x, 0.01, 1e-9);
    // Angles are scaled by both settings, 0.2 * 0.5 * 0.5 = 0.05, whereas the position above takes
    // HeadPhysics alone, 0.02 * 0.5 = 0.01.
    EXPECT_NEAR(angles.y, 0.05, 1e-9);

    gPlayerFile[pf::HeadPhysics].Set(0.0f);
    physics_.GetOffset(chassis_, offset, angles, false);
    EXPECT_EQ(offset.Length(), 0.0);
    // HeadRotation is still 0.5 here; HeadPhysics at zero switches off the angles as well.
    EXPECT_EQ(angles.Length(), 0.0);
}

TEST_F(HeadPhysicsTest, TheCarsHeadRestsAtItsEyePointAndTheGraphicsStartAtZero)
{
    HDVehicle::Record& v = HDVehicle::Get();
    // A turned chassis makes a missing transform show up in the expected position and in the
    // head's orientation.
    chassis_.SetOrientation(Vec3d(0.0, 0.4, 0.0));
    v.chassis = &chassis_;
    v.headBody = &head_;
    v.referenceOffset = Vec3d(0.0, -0.3, -2.0);
    Slot& slot = gDynMan.GetSlot(0);
    v.slot = &slot;
    // Starts nonzero so that the check below can see SetupHead clear it.
    slot.GetVehicle().GetGraphics().headOffset[1] = 0.3f;
    const Vec3d eye(0.35, 0.9, 1.1);
    HDVehicle::SetupHead(Write(DampedHead()).c_str(), eye);
    // The eye point is taken from the reference offset: (0, -0.3, -2) + (0.35, 0.9, 1.1) = (0.35,
    // 0.6, -0.9), then turned with the chassis.
    const Vec3d expected = chassis_.position + chassis_.orientation.Transform(v.referenceOffset + eye);
    EXPECT_NEAR((head_.position - expected).Length(), 0.0, 1e-9);
    EXPECT_NEAR(head_.orientation.GetEulerAngles().y, 0.4, 1e-9);
    EXPECT_EQ(HDVehicle::GetHead().GetSpringCount(), 5);
    EXPECT_EQ(slot.GetVehicle().GetGraphics().headOffset[1], 0.0f);
    Vec3 offset, angles;
    HDVehicle::GetHeadOffset(offset, angles);
    EXPECT_NEAR(offset.Length(), 0.0f, 1e-6f);
    // The record is global and outlives the fixture's bodies, so its pointers to them are dropped
    // here.
    v.chassis = nullptr;
    v.headBody = nullptr;
    v.slot = nullptr;
}

} // namespace
