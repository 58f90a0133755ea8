// Where the cameras aim from on a car: the view point, the driver's eye with the seat
// adjustment, and the in-car mirror plane with the mirror view it gives.
#include <cmath>
#include <numbers>

#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Matrix33.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The mirror's degrees turn into radians with this factor, not pi / 180.
constexpr double kMirrorDegree = 0.017454329878091812;

Vec3 V(const float v[3]) { return Vec3(v[0], v[1], v[2]); }

void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The angle at eye between the directions to a and b.
float AngleAt(const Vec3& eye, const Vec3& a, const Vec3& b)
{
    Vec3 u = a - eye;
    Vec3 w = b - eye;
    u.Normalize();
    w.Normalize();
    return std::acos(std::clamp(Vec3::Dot(u, w), -1.0f, 1.0f));
}

class CockpitEyeTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        Car().SetController(kControllerLocalPlayer, false);
        // Turned a quarter left about y, with the reference point above the physics
        // position.
        const float position[3] = {10.0f, 1.0f, -20.0f};
        const float angles[3] = {0.0f, kPi / 2.0f, 0.0f};
        const Matrix33 m = Matrix33FromEuler(Vec3(angles[0], angles[1], angles[2]));
        float orientation[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                orientation[i][j] = m.m[i][j];
        car().refOffset[1] = 0.25f;
        car().SetPose(position, angles, orientation);
        rotation_ = m;
    }

    static Vehicle& Car() { return gDynMan.GetSlot(0).GetVehicle(); }
    static VehGraphics& car() { return Car().GetGraphics(); }
    // A point of the car's frame in the world.
    Vec3 World(const Vec3& local) const { return rotation_.TransformPoint(V(car().worldRefPoint), local); }

    // A driver sitting behind and below a mirror ahead of him: eye at the back, the head
    // point in front and a little up, so that the plane between them faces the eye.
    static void SeatDriver()
    {
        car().eyeBase[0] = 0.1f;
        car().eyeBase[1] = 0.9f;
        car().eyeBase[2] = 0.2f;
        car().headPoint[0] = 0.0f;
        car().headPoint[1] = 1.1f;
        car().headPoint[2] = -0.6f;
    }

    Matrix33 rotation_;
};

TEST_F(CockpitEyeTest, TheViewPointIsTheReferencePointPlusTheTurnedOffset)
{
    car().viewPointOffset[0] = 1.0f;
    car().viewPointOffset[1] = 0.5f;
    float point[3];
    const float* angles = car().GetViewPoint(point);
    ExpectNear(V(point), World(Vec3(1.0f, 0.5f, 0.0f)));
    // Turned a quarter: the car's x axis points along -z of the world.
    ExpectNear(V(point), Vec3(10.0f, 1.75f, -21.0f));
    ExpectNear(V(angles), Vec3(0.0f, kPi / 2.0f, 0.0f));
}

TEST_F(CockpitEyeTest, TheEyeAddsTheSeatAdjustmentAndTheExtraOffset)
{
    car().eyeBase[1] = 0.9f;
    car().eyeOffset[0] = 0.05f;
    gPlayerFile[pf::SeatAdjustmentUp].Set(0.1f);
    gPlayerFile[pf::SeatAdjustmentAft].Set(-0.2f);
    static const float kExtra[3] = {0.01f, 0.02f, 0.03f};
    const struct {
        const float* extra;
        Vec3 local;
    } cases[] = {
        {nullptr, Vec3(0.05f, 1.0f, -0.2f)},
        {kExtra, Vec3(0.06f, 1.02f, -0.17f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra ? "with extra" : "without");
        float position[3];
        float angles[3];
        car().GetCockpitViewPoint(position, angles, c.extra);
        ExpectNear(V(position), World(c.local));
        ExpectNear(V(angles), Vec3(0.0f, kPi / 2.0f, 0.0f));
    }

    // The eye's own rotation turns the view in the car's frame: a tilt about the car's x
    // axis shows as pitch.
    car().eyeRotation[0] = 0.2f;
    float position[3];
    float angles[3];
    car().GetCockpitViewPoint(position, angles, nullptr);
    EXPECT_NEAR(angles[1], kPi / 2.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(angles[0]), 0.2f, 1e-5f);
}

TEST_F(CockpitEyeTest, WithoutAMovingMirrorTheMirrorLooksFromTheHeadPoint)
{
    SeatDriver();
    car().viewMode = 1;
    gPlayerFile[pf::RearviewWidth].Set(70.0f);
    gPlayerFile[pf::RearviewHeight].Set(15.0f);
    const float head[3] = {0.0f, 0.0f, 0.0f};
    car().SetupMirrorPlane(head);
    ASSERT_FALSE(V(car().mirrorNormal).IsZero());

    // Off by the setting, and for any car but the local player's in the cockpit view.
    const struct {
        const char* what;
        int moving;
        int viewMode;
        int32_t controller;
    } cases[] = {
        {"setting 0", 0, 1, kControllerLocalPlayer},
        {"outside view", 3, 0, kControllerLocalPlayer},
        {"computer car", 3, 1, kControllerComputer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gPlayerFile[pf::MovingRearview].Set(c.moving);
        car().viewMode = c.viewMode;
        Car().SetController(c.controller, false);
        float position[3];
        float angles[3];
        float fovH = 0.0f;
        float fovV = 0.0f;
        car().GetRearViewPoint(position, angles, &fovH, &fovV);
        ExpectNear(V(position), World(V(car().headPoint)));
        ExpectNear(V(angles), V(car().angles));
        EXPECT_FLOAT_EQ(fovH, static_cast<float>(70.0 * kMirrorDegree));
        EXPECT_FLOAT_EQ(fovV, static_cast<float>(15.0 * kMirrorDegree));
    }
}

TEST_F(CockpitEyeTest, TheMirrorPlaneLiesBetweenEyeAndHeadWithSymmetricCorners)
{
    SeatDriver();
    gPlayerFile[pf::RearviewWidth].Set(70.0f);
    gPlayerFile[pf::RearviewHeight].Set(20.0f);
    const float headOffset[3] = {0.02f, 0.0f, 0.05f};
    car().SetupMirrorPlane(headOffset);

    const Vec3 eye = V(car().eyeBase) + V(headOffset);
    const Vec3 head = V(car().headPoint);
    const Vec3 n = V(car().mirrorNormal);
    Vec3 d = eye - head;
    d.Normalize();
    ExpectNear(n, d);
    const Vec3 centre = V(car().mirrorPoint);
    EXPECT_FLOAT_EQ(centre.x, head.x);
    EXPECT_FLOAT_EQ(centre.y, head.y);
    // On the plane through the middle of eye and head point.
    EXPECT_NEAR(Vec3::Dot(n, centre - (eye + head) * 0.5f), 0.0f, 1e-5f);

    const struct {
        const char* what;
        const float* first;
        const float* second;
        float degrees;
    } corners[] = {
        {"horizontal", car().mirrorCornerH1, car().mirrorCornerH2, 70.0f},
        {"vertical", car().mirrorCornerV1, car().mirrorCornerV2, 20.0f},
    };
    for (const auto& c : corners) {
        SCOPED_TRACE(c.what);
        ExpectNear((V(c.first) + V(c.second)) * 0.5f, centre);
        // In the plane, and spanning the mirror's angle as seen from the eye.
        EXPECT_NEAR(Vec3::Dot(n, V(c.first) - centre), 0.0f, 1e-5f);
        EXPECT_NEAR(AngleAt(eye, V(c.first), V(c.second)), c.degrees * kMirrorDegree, 1e-3f);
    }
    // The horizontal corners lie level, the vertical ones one above the other.
    EXPECT_NEAR(car().mirrorCornerH1[1], centre.y, 1e-6f);
    EXPECT_GT(std::fabs(car().mirrorCornerV1[1] - centre.y), 0.01f);
}

TEST_F(CockpitEyeTest, AnEyeStraightAboveTheHeadPointKeepsThePreviousPlane)
{
    SeatDriver();
    const float none[3] = {0.0f, 0.0f, 0.0f};
    car().SetupMirrorPlane(none);
    const Vec3 normal = V(car().mirrorNormal);
    const Vec3 centre = V(car().mirrorPoint);
    const Vec3 corner = V(car().mirrorCornerH1);

    const struct {
        const char* what;
        float offset[3];
    } cases[] = {
        {"straight above", {-0.1f, 0.5f, -0.8f}},
        {"at the head point", {-0.1f, 0.2f, -0.8f}},
        {"not a number", {std::nanf(""), 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        car().SetupMirrorPlane(c.offset);
        EXPECT_TRUE(V(car().mirrorNormal) == normal);
        EXPECT_TRUE(V(car().mirrorPoint) == centre);
        EXPECT_TRUE(V(car().mirrorCornerH1) == corner);
    }
}

TEST_F(CockpitEyeTest, AMovingMirrorLooksFromTheReflectedEye)
{
    SeatDriver();
    car().viewMode = 1;
    gPlayerFile[pf::RearviewWidth].Set(60.0f);
    gPlayerFile[pf::RearviewHeight].Set(20.0f);
    const float none[3] = {0.0f, 0.0f, 0.0f};
    car().SetupMirrorPlane(none);
    // The driver moves his head after the plane was set up: the mirror view follows.
    car().eyeOffset[0] = 0.1f;
    const Vec3 eye = V(car().eyeOffset) + V(car().eyeBase);
    const Vec3 n = V(car().mirrorNormal);
    const Vec3 centre = V(car().mirrorPoint);
    const Vec3 virtualEye = eye - n * (2.0f * Vec3::Dot(n, eye - centre));

    const struct {
        int moving;
        bool position;
        bool fov;
    } cases[] = {{1, true, false}, {2, false, true}, {3, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moving);
        gPlayerFile[pf::MovingRearview].Set(c.moving);
        float position[3];
        float angles[3];
        float fovH = 0.0f;
        float fovV = 0.0f;
        car().GetRearViewPoint(position, angles, &fovH, &fovV);
        ExpectNear(V(position), World(c.position ? virtualEye : V(car().headPoint)));
        if (c.fov) {
            EXPECT_NEAR(fovH, AngleAt(virtualEye, V(car().mirrorCornerH1), V(car().mirrorCornerH2)), 1e-5f);
            EXPECT_NEAR(fovV, AngleAt(virtualEye, V(car().mirrorCornerV1), V(car().mirrorCornerV2)), 1e-5f);
            // From the moved eye the mirror spans another angle than the configured one.
            EXPECT_GT(std::fabs(fovH - static_cast<float>(60.0 * kMirrorDegree)), 1e-3f);
            // The view looks from the virtual eye through the mirror's centre.
            Vec3 forward = rotation_.Transform(centre - virtualEye);
            forward.Normalize();
            const Matrix33 view = Matrix33FromEuler(V(angles));
            ExpectNear(Vec3(view.m[0][2], view.m[1][2], view.m[2][2]), forward, 1e-4f);
        } else {
            EXPECT_FLOAT_EQ(fovH, static_cast<float>(60.0 * kMirrorDegree));
            ExpectNear(V(angles), V(car().angles));
        }
    }
}

} // namespace
