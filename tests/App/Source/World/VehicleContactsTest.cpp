// The cars' contacts: what the search makes of the hits of a car's collision points (the
// engine's segment tests are the engine's; here the hits are set on the points as the
// engine leaves them), the impulses and how simultaneous contacts share them, the sounds,
// sparks and messages of an impact, and the static-scenery test that keeps the walls away
// from cars in the middle of the track.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/World/contact.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/searchgrid.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Framework/Random.h"
#include "Net/netcomm.h"
#include "SceneFixture.h"
#include "support/EffectReactions.h"
#include "support/ProgramState.h"
#include "support/SentMessages.h"
#include "support/SimpleCar.h"
#include "support/SoundRequests.h"

using namespace tarn;
using testing_support::AddBoxInstance;

namespace {

constexpr float kTolerance = 1e-4f;

void ExpectNear(const Vec3& a, const Vec3& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

Vec3 Unit(Vec3 v)
{
    v.Normalize();
    return v;
}

// Two synthetic cars (slots 0 and 1) on their own instances, driven by the computer,
// standing level with the ground 0.5 m below the body origin, not yet touching.
class VehicleContactsTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ContactList::Reset();
        AIDatabase::Reset();
        SpecialFX::Reset();
        NetComm::ResetInterpolators();
        gRandomSource.InitFromSeed(7);
        surface_.soundKinds[2] = 40;
        material_.terrainMaterial = &surface_;
        AddCar(0, Vec3(0.0f, 0.5f, 0.0f));
        AddCar(1, Vec3(20.0f, 0.5f, 0.0f));
    }

    void TearDown() override
    {
        for (int s = 0; s < 2; ++s) {
            Vehicle& car = gDynMan.GetSlot(s).GetVehicle();
            car.GetGraphics().root = nullptr; // the scene owns the instances
            car.SetController(kControllerNone, false);
            gDynMan.GetSlot(s).SetSafetyCarFlag(false);
        }
        material_.terrainMaterial = nullptr;
        LooseObjectManager::Release();
        SearchGrid::Destroy();
        gVidMan.SetTrackScene(nullptr);
        ContactList::Reset();
        AIDatabase::Reset();
        SpecialFX::Reset();
        NetComm::ResetInterpolators();
        ProgramTest::TearDown();
    }

    void AddCar(int s, const Vec3& position)
    {
        Vehicle& car = gDynMan.GetSlot(s).GetVehicle();
        car.SetController(kControllerComputer, false);
        car.GetGraphics().root = AddBoxInstance(scene_, s == 0 ? "CAR0" : "CAR1", true, true, 0.0f, 0.0f, 0.0f);
        VehicleParams params;
        VehicleSetup setup;
        testing_support::MakeTestCar(root_.string(), params, setup);
        testing_support::SetThirteenFeelers(params);
        car.SetPasses(params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold));
        car.SetupSimpleModel(params, setup);
        car.SetBoundingBox(Vec3(-1.0f, -0.5f, -2.5f), Vec3(1.0f, 1.2f, 2.5f));
        for (int w = 0; w < 4; ++w)
            car.GetWheel(w).deflection = 0.01f; // on the ground
        Place(car, position);
        LooseObjectManager::ActivateVehicle(s);
    }

    static void Place(Vehicle& car, const Vec3& position)
    {
        car.SetPose(position, Vec3());
        car.UpdateGraphicsPose();
        car.UpdateMarker();
    }

    static Vehicle& Car(int s) { return gDynMan.GetSlot(s).GetVehicle(); }

    // Collision point i of the car hit target at the world point with the normal, as the
    // engine's segment test leaves it.
    void Hit(Vehicle& car, int i, cubeInstance* target, const Vec3& normal, const Vec3& at)
    {
        cubeCollisionPoint& point = car.GetGraphics().root->collision->points[static_cast<size_t>(i)];
        point.flags = kPointHit;
        point.hit = cubeCollisionHit{};
        point.hit.target = target;
        point.hit.material = &material_;
        point.hit.value = 77;
        const float n[3] = {normal.x, normal.y, normal.z};
        const float p[3] = {at.x, at.y, at.z};
        std::copy(n, n + 3, point.hit.normal);
        std::copy(p, p + 3, point.hit.point);
    }

    // A wall in front of collision point i, the car's own point depth into it, facing -x.
    void HitWall(Vehicle& car, int i, float depth)
    {
        const Vec3 at = car.GetOrientation().TransformPoint(car.GetPosition(), car.GetBodyPoint(i));
        Hit(car, i, wall_, Vec3(-1.0f, 0.0f, 0.0f), at - Vec3(depth, 0.0f, 0.0f));
    }

    // The component of the contact's impulse along its normal, and across it.
    static void ImpulseParts(const Contact& c, float& along, float& across)
    {
        const Vec3 vector = c.impulseDirection * c.impulse;
        along = Vec3::Dot(vector, c.normal);
        across = (vector - c.normal * along).Length();
    }

    cubeScene scene_;
    cubeInstance* wall_ = AddBoxInstance(scene_, "WALL", false, true, 50.0f, 0.0f, 50.0f);
    TerrainMaterial surface_;
    cubeMaterial material_;
};

// ---- The contact list ----

TEST_F(VehicleContactsTest, TheListHolds32ContactsAndTheNextOnesOverwriteTheOverflowRecord)
{
    for (int i = 0; i < ContactList::kCapacity + 1; ++i)
        ContactList::Add().hitValue = i;
    EXPECT_EQ(ContactList::GetCount(), ContactList::kCapacity);
    EXPECT_EQ(ContactList::Get(ContactList::kCapacity - 1).hitValue, ContactList::kCapacity - 1);
    EXPECT_EQ(ContactList::GetOverflow().hitValue, ContactList::kCapacity);
    ContactList::Clear();
    EXPECT_EQ(ContactList::GetCount(), 0);
}

// ---- Speeds and masses at a point ----

TEST_F(VehicleContactsTest, TheInverseEffectiveMassIsOneOverTheMassAtTheOriginAndGrowsWithTheLever)
{
    Vehicle& car = Car(0);
    EXPECT_FLOAT_EQ(car.GetInverseEffectiveMass(Vec3(), Vec3(1.0f, 0.0f, 0.0f)), car.GetInverseMass());
    // 1 m out along x and pushed along z, the car also turns about y.
    EXPECT_NEAR(car.GetInverseEffectiveMass(Vec3(1.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f)),
                car.GetInverseMass() + car.GetInverseInertia().y, 1e-7f);
}

TEST_F(VehicleContactsTest, AQueryOnATouchingWheelAddsItsRollingTreadOnlyWhileTheWheelTouches)
{
    Vehicle& car = Car(0);
    const SimpleWheel& wheel = car.GetWheel(2);
    car.GetWheel(2).spinSpeed = 10.0f;
    // Half a radius below the wheel's centre, with the normal upwards: the tread's speed
    // there is along the car, -omega x offset.y in z.
    const Vec3 below = wheel.localPosition - Vec3(0.0f, 0.5f * wheel.radius, 0.0f);
    const Vec3 at = car.GetOrientation().TransformPoint(car.GetPosition(), below);
    float vn = 0.0f, k = 0.0f;
    Vec3 vt;
    car.QueryContact(at, Vec3(0.0f, 1.0f, 0.0f), vn, k, &vt);
    EXPECT_NEAR(vn, 0.0f, kTolerance);
    ExpectNear(vt, Vec3(0.0f, 0.0f, -10.0f * 0.5f * wheel.radius), kTolerance, "rolling tread");

    car.GetWheel(2).deflection = -0.2f; // in the air
    car.QueryContact(at, Vec3(0.0f, 1.0f, 0.0f), vn, k, &vt);
    ExpectNear(vt, Vec3(), kTolerance, "wheel in the air");
}

// ---- Impulses on the car ----

TEST_F(VehicleContactsTest, AnImpulseThroughTheCentreOnlyPushesAndOneOffTheCentreAlsoTurns)
{
    Vehicle& car = Car(0);
    const float m = 1.0f / car.GetInverseMass();
    Contact contact;
    contact.impulse = m; // 1 m/s worth
    contact.impulseDirection = Vec3(1.0f, 0.0f, 0.0f);
    contact.normal = contact.impulseDirection;
    contact.point = car.GetPosition();
    car.ApplyImpact(contact, true);
    ExpectNear(car.GetVelocity(), Vec3(1.0f, 0.0f, 0.0f), kTolerance, "through the centre");
    ExpectNear(car.GetAngularVelocity(), Vec3(), kTolerance, "through the centre");

    // 1 m ahead of the centre: (r x J) scaled by the inverse inertia, about y only.
    contact.point = car.GetPosition() + Vec3(0.0f, 0.0f, 1.0f);
    car.ApplyImpact(contact, true);
    ExpectNear(car.GetVelocity(), Vec3(2.0f, 0.0f, 0.0f), kTolerance, "off the centre");
    ExpectNear(car.GetAngularVelocity(), Vec3(0.0f, m * car.GetInverseInertia().y, 0.0f), 1e-5f, "off the centre");
}

TEST_F(VehicleContactsTest, ThePlayersCarPassesTheImpulseToItsDetailedModelAndARemoteCarToTheNetwork)
{
    HDVehicle::ClearExternalForces();
    Vehicle& car = Car(0);
    Contact contact;
    contact.impulse = 100.0f;
    contact.impulseDirection = Vec3(0.0f, 0.0f, 1.0f);
    contact.point = Vec3(1.0f, 0.5f, 0.0f);

    car.SetController(kControllerLocalPlayer, false);
    double force0[3], torque0[3];
    HWInput::GetPendingJolt(force0, torque0);
    car.ApplyImpact(contact, true);
    // 40 times the impulse: the force that gives it over one 40 Hz step, about the
    // chassis origin (no detailed model is loaded here).
    const HDVehicle::Record& model = HDVehicle::Get();
    EXPECT_DOUBLE_EQ(model.externalForce.z, 4000.0);
    const Vec3d torque = Vec3d(1.0, 0.5, 0.0).Cross(Vec3d(0.0, 0.0, 4000.0));
    EXPECT_NEAR(model.externalTorque.x, torque.x, 1e-6);
    EXPECT_NEAR(model.externalTorque.y, torque.y, 1e-6);
    double force[3], moment[3];
    HWInput::GetPendingJolt(force, moment);
    EXPECT_DOUBLE_EQ(force[2] - force0[2], 4000.0);
    EXPECT_NEAR(moment[1] - torque0[1], torque.y, 1e-6);

    // Only the player's own car shakes the wheel: a computer's knock passes no jolt.
    car.SetController(kControllerComputer, false);
    car.ApplyImpact(contact, true);
    double after[3], afterMoment[3];
    HWInput::GetPendingJolt(after, afterMoment);
    EXPECT_DOUBLE_EQ(after[2], force[2]);
    EXPECT_DOUBLE_EQ(afterMoment[1], moment[1]);

    car.SetController(kControllerRemote, false);
    car.ApplyImpact(contact, true);
    float change[3];
    NetComm::GetRemoteVelocityChange(0, change);
    EXPECT_NEAR(change[2], 100.0f * car.GetInverseMass(), 1e-6f);
    HDVehicle::ClearExternalForces();
}

// ---- The search ----

TEST_F(VehicleContactsTest, AWallHitGivesASceneryContactThatStopsTheApproachAndNothingWhenSeparating)
{
    struct Case {
        float speedX;
        bool approaching;
    } cases[] = {{5.0f, true}, {-5.0f, false}};
    for (const Case& c : cases) {
        ContactList::Clear();
        Vehicle& car = Car(0);
        car.LaunchAtVelocity(Vec3(c.speedX, 0.0f, 0.0f));
        HitWall(car, 5, 0.4f);
        car.CollectContacts();
        ASSERT_EQ(ContactList::GetCount(), 1) << c.speedX;
        const Contact& contact = ContactList::Get(0);
        EXPECT_EQ(contact.pointIndex, 5);
        EXPECT_EQ(contact.kind, kContactKindScenery);
        EXPECT_EQ(contact.GetMaterial(), &material_);
        EXPECT_EQ(contact.hitValue, 77);
        EXPECT_NEAR(contact.depth, 0.4f, kTolerance);
        const Vec3 pointWorld = car.GetPosition() + car.GetBodyPoint(5);
        ExpectNear(contact.point, pointWorld - Vec3(0.2f, 0.0f, 0.0f), kTolerance, "midpoint");
        if (c.approaching) {
            // The car's own inverse mass at the point: exactly enough to stop it there.
            const Vec3 r = car.GetBodyPoint(5) - Vec3(0.2f, 0.0f, 0.0f);
            const float k = car.GetInverseEffectiveMass(r, Vec3(-1.0f, 0.0f, 0.0f));
            EXPECT_NEAR(contact.impulse, 5.0f / k, 0.5f);
            ExpectNear(contact.impulseDirection, Vec3(-1.0f, 0.0f, 0.0f), kTolerance, "direction");
        } else {
            EXPECT_EQ(contact.impulse, 0.0f);
            ExpectNear(contact.impulseDirection, Vec3(), 0.0f, "direction");
        }
        // The hit is used up.
        EXPECT_EQ(car.GetGraphics().root->GetCollisionHit(5, nullptr), 0);
    }
}

TEST_F(VehicleContactsTest, AScrapingWallRaisesTheScrapeOnlyAboveItsLevel)
{
    Vehicle& car = Car(0);
    // Into the wall at 1 m/s while sliding along it at 20 m/s: the slide is limited to
    // 1 m/s by the approach, and the scrape is |v_t| / 128 + j / 2048 - 0.1.
    car.LaunchAtVelocity(Vec3(1.0f, 0.0f, -20.0f));
    struct Case {
        bool scraping;
        float before;
        bool raised;
    } cases[] = {{true, 0.0f, true}, {false, 0.0f, false}, {true, 0.95f, false}};
    for (const Case& c : cases) {
        ContactList::Clear();
        surface_.scraping = c.scraping;
        car.GetSounds().scrapeLevel = c.before;
        HitWall(car, 1, 0.1f);
        car.CollectContacts();
        ASSERT_EQ(ContactList::GetCount(), 1);
        float along = 0.0f, across = 0.0f;
        ImpulseParts(ContactList::Get(0), along, across);
        const float expected = 1.0f / 128.0f + along / 2048.0f - 0.1f;
        if (c.raised) {
            EXPECT_NEAR(car.GetSounds().scrapeLevel, expected, 1e-4f);
            EXPECT_NEAR(car.GetSounds().scrapePitch, 1.0f / 256.0f + 0.875f, 1e-5f);
        } else {
            EXPECT_EQ(car.GetSounds().scrapeLevel, c.before);
        }
    }
    surface_.scraping = false;
}

TEST_F(VehicleContactsTest, CarContactsBendTheNormalTowardsTheOtherCarAndRubWheelsHarder)
{
    Vehicle& a = Car(0);
    Vehicle& b = Car(1);
    // b on a's left, its wheel 0 0.3 m from a's wheel 1 (two 0.3 m tyres touch), or a
    // car's length further ahead.
    const Vec3 wheelGap = a.GetWheel(1).localPosition - b.GetWheel(0).localPosition - Vec3(0.3f, 0.0f, 0.0f);
    struct Case {
        Vec3 offset;
        float friction;
    } cases[] = {{wheelGap, 0.35f}, {wheelGap - Vec3(0.0f, 0.0f, 5.0f), 0.25f}};
    for (const Case& c : cases) {
        ContactList::Clear();
        Place(b, a.GetPosition() + c.offset);
        b.LaunchAtVelocity(Vec3());
        const Vec3 n0(1.0f, 0.0f, 0.0f);
        const Vec3 between = a.GetPosition() - b.GetPosition();
        const Vec3 bent = Unit(n0 + between * (6.0f / between.Length()));
        // a closes in at 1 m/s along the bent normal and slides across it at 20 m/s.
        Vec3 across;
        across.Cross(bent, Vec3(0.0f, 1.0f, 0.0f));
        a.LaunchAtVelocity(bent * -1.0f + Unit(across) * 20.0f);
        const Vec3 at = a.GetOrientation().TransformPoint(a.GetPosition(), a.GetBodyPoint(1));
        Hit(a, 1, b.GetGraphics().root, n0, at);
        a.CollectContacts();
        ASSERT_EQ(ContactList::GetCount(), 1);
        const Contact& contact = ContactList::Get(0);
        EXPECT_EQ(contact.kind, kKindVehicle);
        EXPECT_EQ(contact.GetEntry(), LooseObjectManager::GetVehicleEntry(1));
        ExpectNear(contact.normal, bent, kTolerance, "bent normal");
        float along = 0.0f, sideways = 0.0f;
        ImpulseParts(contact, along, sideways);
        ASSERT_GT(along, 0.0f);
        // The slide is cut to 1 m/s, so the friction's share of the impulse is its factor.
        EXPECT_NEAR(sideways / along, c.friction, 1e-3f) << c.friction;
    }
}

TEST_F(VehicleContactsTest, ACarInItsGarageTakesNoShareOfTheImpulseAndDoesNotMove)
{
    Vehicle& a = Car(0);
    Vehicle& b = Car(1);
    Place(b, a.GetPosition() + Vec3(2.1f, 0.0f, 0.0f));
    a.LaunchAtVelocity(Vec3(3.0f, 0.0f, 0.0f));
    b.LaunchAtVelocity(Vec3());
    const Vec3 at = a.GetOrientation().TransformPoint(a.GetPosition(), a.GetBodyPoint(5));
    const Vec3 hitPoint = at - Vec3(0.05f, 0.0f, 0.0f);
    const Vec3 n(-1.0f, 0.0f, 0.0f);

    struct Case {
        int32_t pitLaneState;
    } cases[] = {{0}, {3}};
    float impulses[2] = {};
    for (int i = 0; i < 2; ++i) {
        ContactList::Clear();
        b.SetPitLaneState(cases[i].pitLaneState);
        Hit(a, 5, b.GetGraphics().root, n, hitPoint);
        a.CollectContacts();
        ASSERT_EQ(ContactList::GetCount(), 1);
        impulses[i] = ContactList::Get(0).impulse;
    }
    // In the garage the other car counts as immovable: a alone stops itself.
    const Contact& contact = ContactList::Get(0);
    float va = 0.0f, ka = 0.0f, vb = 0.0f, kb = 0.0f;
    a.QueryContact(contact.point, contact.normal, va, ka);
    b.QueryContact(contact.point, contact.normal, vb, kb);
    EXPECT_NEAR(impulses[0], -(va - vb) / (ka + kb), 1.0f);
    EXPECT_NEAR(impulses[1], -(va - vb) / ka, 1.0f);

    // The response then leaves b as it was; out of its garage b takes its share.
    a.RespondToContact(ContactList::Get(0));
    ExpectNear(b.GetVelocity(), Vec3(), 0.0f, "garage car");
    b.SetPitLaneState(0);
    a.RespondToContact(ContactList::Get(0));
    EXPECT_GT(b.GetVelocity().x, 0.1f);
}

TEST_F(VehicleContactsTest, SimultaneousContactsPushNoHarderThanTheStrongest)
{
    Vehicle& car = Car(0);
    // Two wall hits along the same normal 0.02 and 0.03 m deep: both depths are scaled
    // by 0.03 / 0.05, so together they move the car 0.03 m out.
    car.LaunchAtVelocity(Vec3());
    HitWall(car, 1, 0.02f);
    HitWall(car, 3, 0.03f);
    const Vec3 before = car.GetPosition();
    car.UpdateContacts();
    EXPECT_NEAR(before.x - car.GetPosition().x, 0.03f, 1e-5f);

    // Two equal approaching hits change the velocity as much as one of them alone.
    float speeds[2] = {};
    for (int hits = 1; hits <= 2; ++hits) {
        Place(car, before);
        car.LaunchAtVelocity(Vec3(2.0f, 0.0f, 0.0f));
        HitWall(car, 5, 0.01f);
        if (hits == 2)
            HitWall(car, 4, 0.01f); // mirrored: the same lever about the normal
        car.UpdateContacts();
        speeds[hits - 1] = car.GetVelocity().x;
    }
    EXPECT_LT(speeds[0], 2.0f);
    EXPECT_NEAR(speeds[1], speeds[0], 0.05f);
}

// ---- The response's sounds, sparks and messages ----

TEST_F(VehicleContactsTest, ACarContactOf3000PlaysLevelTwoMovedByTheTwoRandomDraws)
{
    Vehicle& a = Car(0);
    Vehicle& b = Car(1);
    Contact contact;
    contact.kind = kKindVehicle;
    contact.other = LooseObjectManager::GetVehicleEntry(1);
    contact.impulse = 3000.0f;
    contact.impulseDirection = Vec3(-1.0f, 0.0f, 0.0f);
    contact.normal = contact.impulseDirection;
    contact.point = a.GetPosition() + Vec3(1.0f, 0.3f, 0.0f);
    LooseObjectManager::GetVehicleEntry(1)->kind = kKindVehicle;
    LooseObjectManager::GetVehicleEntry(1)->object = &b;

    bool seen[2][2] = {};
    for (int draw = 0; draw < 256 && !(seen[0][0] && seen[0][1] && seen[1][0] && seen[1][1]); ++draw) {
        RandomSource peek = gRandomSource;
        const bool up = peek.NextSigned() > 0.0f;
        const bool down = peek.NextSigned() > 0.0f;
        testing_support::ClearRequests(a.GetSounds());
        a.RespondToContact(contact);
        const int expected = 53 + (up ? 1 : 0) - (down ? 5 : 0);
        EXPECT_TRUE(a.GetSounds().requests[expected].pending) << expected;
        seen[up][down] = true;
        gRandomSource.NextSigned(); // another pair next time
    }
    EXPECT_TRUE(seen[0][0] && seen[0][1] && seen[1][0] && seen[1][1]);
}

TEST_F(VehicleContactsTest, AnAudibleImpactPlaysAtItsPointAndTellsReplaysAndPeers)
{
    Vehicle& car = Car(0);
    Contact contact;
    contact.kind = kContactKindScenery;
    contact.other = &material_;
    contact.pointIndex = 0;
    contact.impulseDirection = Vec3(-1.0f, 0.0f, 0.0f);
    contact.normal = contact.impulseDirection;
    contact.point = car.GetPosition() + Vec3(0.9f, 0.3f, -2.0f);
    surface_.scraping = true;

    struct Case {
        float impulse;
        int32_t channel; // the surface's, before its level and random steps
    } cases[] = {{900.0f, 40},   // below 1000: no strength
                 {3000.0f, 40},  // h = 0.5
                 {9000.0f, 40},  // h = 2, heard at 1
                 {9000.0f, 72},  // 72 + 3 steps: past the table unless the draw takes 5 off
                 {9000.0f, 78}}; // past it whatever the draws
    for (const Case& c : cases) {
        surface_.soundKinds[2] = c.channel;
        contact.impulse = c.impulse;
        OutgoingMessages().Clear();
        testing_support::ClearRequests(car.GetSounds());
        const float h = (c.impulse - 1000.0f) / 4000.0f;
        RandomSource peek = gRandomSource;
        int expected = c.channel + std::clamp(static_cast<int>(std::lround(3.0f * h)), 0, 3);
        expected += peek.NextSigned() > 0.0f ? 1 : 0;
        if (peek.NextSigned() > 0.0f)
            expected += expected >= 51 ? -5 : 5;
        const bool heard = h > 0.01f && expected <= 72;
        car.RespondToContact(contact);
        const std::vector<NetMessage> sounds = testing_support::OutgoingOf(kFamilySoundEvent, 1);
        // A scraping surface at one of the first four points posts the scrape, heard or not.
        const std::vector<NetMessage> scrapes = testing_support::OutgoingOf(kFamilyVehicleEvent, 9);
        ASSERT_EQ(scrapes.size(), 1u);
        ASSERT_EQ(scrapes[0].GetPayloadLength(), 28);
        float position[3];
        StateCodec::UnpackPosition(scrapes[0].Payload(), position);
        EXPECT_NEAR(position[0], contact.point.x, 0.05f);
        EXPECT_NEAR(position[2], contact.point.z, 0.05f);
        EXPECT_EQ(static_cast<int8_t>(scrapes[0].Payload()[8]), -127);
        EXPECT_EQ(scrapes[0].Payload()[11], static_cast<uint8_t>(std::lround(std::clamp(h, 0.0f, 1.0f) * 255.0f)));
        if (!heard) {
            EXPECT_FALSE(testing_support::AnyRequested(car.GetSounds(), 0, 72)) << c.impulse << " " << c.channel;
            EXPECT_TRUE(sounds.empty());
            continue;
        }
        const VehicleSoundSet::Request& sample = car.GetSounds().requests[expected];
        ASSERT_TRUE(sample.pending) << expected;
        EXPECT_TRUE(sample.positional);
        EXPECT_FLOAT_EQ(sample.volume, car.GetSounds().volumeRatio * std::min(h, 1.0f));
        EXPECT_FLOAT_EQ(sample.pitch, 1.0f);
        EXPECT_NEAR(sample.point[0], 0.9f, kTolerance);
        EXPECT_NEAR(sample.point[2], -2.0f, kTolerance);
        ASSERT_EQ(sounds.size(), 1u);
        const VehicleSoundMessage sent = VehicleSoundMessage::UnpackAt(sounds[0].Payload());
        EXPECT_EQ(sent.channel, expected);
        EXPECT_NEAR(sent.point[0], 0.9f, 0.01f);
        EXPECT_NEAR(sent.point[2], -2.0f, 0.01f);
    }
    surface_.scraping = false;
}

TEST_F(VehicleContactsTest, SparksFlyFromACarContactOnlyWithTheOptionOnInARaceThatIsShown)
{
    Vehicle& a = Car(0);
    LooseObjectManager::GetVehicleEntry(1)->kind = kKindVehicle;
    LooseObjectManager::GetVehicleEntry(1)->object = &Car(1);
    Contact contact;
    contact.kind = kKindVehicle;
    contact.other = LooseObjectManager::GetVehicleEntry(1);
    contact.impulse = 3000.0f;
    contact.impulseDirection = Vec3(-1.0f, 0.0f, 0.0f);
    contact.normal = contact.impulseDirection;
    contact.point = a.GetPosition();
    testing_support::EffectReactions effects;
    Reaction& shards = effects.Add(kReactionShards1, 256);
    for (bool on : {false, true}) {
        gPlayerFile[pf::VehicleSparks].Set(on);
        const int before = shards.activeCount;
        a.RespondToContact(contact);
        EXPECT_EQ(shards.activeCount > before, on) << on;
    }
    // A race run for its results alone makes none, the option on.
    gGame.SetResultsOnly(true);
    const int before = shards.activeCount;
    a.RespondToContact(contact);
    gGame.SetResultsOnly(false);
    EXPECT_EQ(shards.activeCount, before);
}

TEST_F(VehicleContactsTest, ACarBeyondTheReachOfTheCollisionPointsIsNotRunAgainstThem)
{
    Vehicle& a = Car(0);
    CollisionEntry* other = LooseObjectManager::GetVehicleEntry(1);
    other->kind = kKindVehicle;
    other->object = &Car(1);
    cubeCollisionObject& collision = *a.GetGraphics().root->collision;
    // The segments are set afresh for every target the test runs against, so a mark left
    // in them shows whether it ran.
    constexpr float kMark = 1234.0f;
    const struct {
        float distance;
        bool run;
    } cases[] = {{20.0f, false}, {2.0f, true}, {-2.0f, true}, {-20.0f, false}};
    for (const auto& c : cases) {
        Place(Car(1), a.GetPosition() + Vec3(c.distance, 0.0f, 0.0f));
        for (cubeCollisionPoint& point : collision.points)
            point.localA[0] = kMark;
        other->ContactWithVehicle(&a);
        EXPECT_EQ(collision.points[0].localA[0] != kMark, c.run) << c.distance;
        // The other car is a target for this meeting only, reached or not.
        EXPECT_FALSE(Car(1).GetGraphics().root->IsActiveCollisionTarget(0)) << c.distance;
    }
}

// ---- Loose objects ----

TEST_F(VehicleContactsTest, AConeInsideTheCarsBoxIsPushedOutThroughTheNearerSideAndHeardAsSound56)
{
    Vehicle& car = Car(0);
    cubeInstance* cone = AddBoxInstance(scene_, "CONE1", true, true, 0.8f, 1.0f, 0.0f, 0.2f);
    gVidMan.SetTrackScene(&scene_);
    SearchGrid::Build();
    LooseObjectManager::Build();
    LooseObjectManager::ActivateVehicle(0);
    LooseObjectManager::ActivateVehicle(1);
    CollisionEntry* entry = LooseObjectManager::GetKindEntry(kKindCone, 0);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->GetInstance(), cone);
    // The cone's one collision point at its centre, 0.8 m right of and 0.5 m above the
    // car's origin: 0.2 m from the box's right side, 2.5 m from its front and back.
    LooseObject* object = entry->Loose();
    object->collisionPointCount = 1;
    std::fill(object->collisionPoints[0], object->collisionPoints[0] + 3, 0.0f);

    car.LaunchAtVelocity(Vec3(2.0f, 0.0f, 0.0f));
    car.SetStateTime(12.5f);
    car.ContactWithLooseObject(*entry, cone, &object->body);
    ASSERT_EQ(ContactList::GetCount(), 1);
    const Contact contact = ContactList::Get(0);
    EXPECT_EQ(contact.pointIndex, -1);
    EXPECT_EQ(contact.kind, kKindCone);
    EXPECT_EQ(contact.GetEntry(), entry);
    const Vec3 p(0.8f, 0.5f, 0.0f);
    const Vec3 inward = p * (-(car.GetContactRadius() - p.Length()) / p.Length());
    const Vec3 push = (inward + Vec3(0.2f, 0.0f, 0.0f)) * 0.1f;
    EXPECT_NEAR(contact.depth, push.Length(), kTolerance);
    ExpectNear(contact.normal, Unit(push), kTolerance, "normal");
    ExpectNear(contact.point, car.GetPosition() + Vec3(0.6f, 0.5f, 0.0f), kTolerance, "point");
    ExpectNear(contact.hitPoint, contact.point, 0.0f, "hit point");
    EXPECT_GT(contact.impulse, 0.0f);

    // The response: the cone is woken with the impulse at the car's state time, and the
    // car hears it on channel 56.
    testing_support::ClearRequests(car.GetSounds());
    car.RespondToContact(contact);
    EXPECT_NE(entry->activeIndex, CollisionEntry::kNotActive);
    EXPECT_FLOAT_EQ(object->lastStepTime, 12.5f);
    const VehicleSoundSet::Request& hit = car.GetSounds().requests[56];
    ASSERT_TRUE(hit.pending);
    EXPECT_FLOAT_EQ(hit.volume, car.GetSounds().volumeRatio * std::min(1.0f, contact.impulse));
    // Nowhere inside the box, nothing.
    ContactList::Clear();
    const Vec3 start = car.GetPosition();
    Place(car, start + Vec3(-5.0f, 0.0f, 0.0f));
    car.ContactWithLooseObject(*entry, cone, &object->body);
    EXPECT_EQ(ContactList::GetCount(), 0);

    // The whole step finds the cone through the grid, and its second pass moves the car
    // and the cone apart along the normal.
    LooseObjectManager::ResetAll();
    object->collisionPointCount = 1;
    std::fill(object->collisionPoints[0], object->collisionPoints[0] + 3, 0.0f);
    Place(car, start);
    car.LaunchAtVelocity(Vec3());
    const Vec3 coneBefore = object->GetBodyPosition();
    car.UpdateContacts();
    const Vec3 carMoved = car.GetPosition() - start;
    const Vec3 coneMoved = object->GetBodyPosition() - coneBefore;
    EXPECT_GT(Vec3::Dot(carMoved, contact.normal), 0.0f);
    EXPECT_LT(Vec3::Dot(coneMoved, contact.normal), 0.0f);
}

// ---- Who touches whom ----

TEST_F(VehicleContactsTest, CarsIgnoreEachOtherInThePitLaneAndUntilClearOfOtherCarsAfterwards)
{
    Vehicle& a = Car(0);
    Place(Car(1), a.GetPosition() + Vec3(3.0f, 0.0f, 0.0f));
    a.SetInPitLane(true);
    a.UpdateContacts();
    EXPECT_TRUE(a.IsCarContactIgnored());

    // Out of the pit lane with another car 3 m away: still ignored, and its hits on that
    // car give no impulse.
    a.SetInPitLane(false);
    a.LaunchAtVelocity(Vec3(3.0f, 0.0f, 0.0f));
    const Vec3 at = a.GetOrientation().TransformPoint(a.GetPosition(), a.GetBodyPoint(5));
    Hit(a, 5, Car(1).GetGraphics().root, Vec3(-1.0f, 0.0f, 0.0f), at);
    a.UpdateContacts();
    EXPECT_TRUE(a.IsCarContactIgnored());
    EXPECT_FLOAT_EQ(a.GetVelocity().x, 3.0f);
    ExpectNear(Car(1).GetVelocity(), Vec3(), 0.0f, "the other car");

    Place(Car(1), a.GetPosition() + Vec3(6.0f, 0.0f, 0.0f));
    a.UpdateContacts();
    EXPECT_FALSE(a.IsCarContactIgnored());
}

// ---- The static-scenery test ----

class StaticTestTest : public VehicleContactsTest {
protected:
    void SetUp() override
    {
        VehicleContactsTest::SetUp();
        // A straight along +z, 6 m drivable to each side, a waypoint every 20 m.
        Waypoint* w = AIDatabase::AllocateWaypoints(5);
        for (int i = 0; i < 5; ++i) {
            w[i].position = Vec3(0.0f, 0.0f, -40.0f + 20.0f * static_cast<float>(i));
            w[i].unitDirection = Vec3(0.0f, 0.0f, 1.0f);
            w[i].perpendicular = Vec3(-1.0f, 0.0f, 0.0f);
            w[i].leftDrivableWidth = w[i].rightDrivableWidth = 6.0f;
            w[i].previous = i > 0 ? &w[i - 1] : nullptr;
            w[i].next = i < 4 ? &w[i + 1] : nullptr;
        }
    }
};

TEST_F(StaticTestTest, OnlyCarsNearAnEdgeOrTiltedOrMovingAreTestedExceptThePlayersWhichAlwaysIs)
{
    Vehicle& car = Car(0);
    struct Case {
        float x;
        Vec3 angles;
        bool tested;
    } cases[] = {
        {0.0f, Vec3(), false},                // the middle of the track, level
        {-4.5f, Vec3(), false},               // its side 0.6 m inside the drivable edge
        {-5.2f, Vec3(), true},                // its side 0.1 m from the edge
        {5.2f, Vec3(), true},                 // the same at the other edge
        {0.0f, Vec3(0.0f, 0.0f, 0.9f), true}, // rolled over by 50 degrees
    };
    for (const Case& c : cases) {
        car.SetPose(Vec3(c.x, 0.5f, 1.0f), c.angles);
        car.UpdateMarker();
        EXPECT_EQ(car.NeedsStaticContacts(), c.tested) << c.x;
        // Parked: no new test until it moves 3 cm.
        car.SetPose(Vec3(c.x + 0.01f, 0.5f, 1.0f), c.angles);
        EXPECT_FALSE(car.NeedsStaticContacts()) << c.x;
        car.SetPose(Vec3(c.x, 0.5f, 1.05f), c.angles);
        EXPECT_EQ(car.NeedsStaticContacts(), c.tested) << c.x;
    }
    car.SetController(kControllerLocalPlayer, false);
    car.SetPose(Vec3(0.0f, 0.5f, 1.05f), Vec3());
    EXPECT_TRUE(car.NeedsStaticContacts());
    EXPECT_TRUE(car.NeedsStaticContacts());
}

} // namespace
