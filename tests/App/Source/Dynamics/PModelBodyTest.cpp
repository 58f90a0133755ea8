#include "App/Source/Dynamics/PModel/PModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using tarn::Matrix33d;
using tarn::PModel;
using tarn::Vec3d;

namespace {

void ExpectNear(const Vec3d& a, const Vec3d& b, double tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// A body with unequal moments, turned, moving and spinning.
void MakeTumbler(PModel::Body& body)
{
    body.Init("TUMBLER", 3.0, {0.5, 1.5, 2.5});
    body.position = {1.0, 2.0, -3.0};
    body.SetOrientation({0.3, -0.8, 1.9});
    body.velocity = {0.5, -0.2, 4.0};
    body.SetAngularVelocity({2.0, -7.0, 3.0});
}

// Every field of the body's state, compared bit for bit.
struct State {
    Vec3d position, velocity, angularVelocity, angularMomentum, force, torque;
    Matrix33d orientation, worldInverseInertia;

    explicit State(const PModel::Body& b)
        : position(b.position), velocity(b.velocity), angularVelocity(b.angularVelocity),
          angularMomentum(b.angularMomentum), force(b.force), torque(b.torque), orientation(b.orientation),
          worldInverseInertia(b.worldInverseInertia)
    {
    }
    bool operator==(const State& o) const
    {
        return position == o.position && velocity == o.velocity && angularVelocity == o.angularVelocity &&
               angularMomentum == o.angularMomentum && force == o.force && torque == o.torque &&
               orientation == o.orientation && worldInverseInertia == o.worldInverseInertia;
    }
};

} // namespace

TEST(PModelBody, StartsEmpty)
{
    PModel::Body body;
    EXPECT_STREQ(body.GetName(), "");
    EXPECT_EQ(body.mass, 0.0);
    EXPECT_EQ(body.inverseMass, 0.0);
    EXPECT_TRUE(body.orientation == Matrix33d());
    EXPECT_TRUE(body.worldInverseInertia == Matrix33d());
    EXPECT_EQ(body.GetJointAttachmentCount() + body.GetHingeAttachmentCount() + body.GetBarAttachmentCount(), 0);
    MakeTumbler(body);
    body.Reset();
    EXPECT_STREQ(body.GetName(), "");
    EXPECT_TRUE(body.position == Vec3d());
    EXPECT_TRUE(body.angularMomentum == Vec3d());
    EXPECT_TRUE(body.orientation == Matrix33d());
}

// The step fraction counts a change of force against |F0| + 128 m: half of that keeps the
// full step, more shortens it in proportion.
TEST(PModelBody, FinishStepFractionFollowsTheChangeOfForce)
{
    struct Case {
        const char* what;
        double force;   // in units of m newtons, along x
        double torque0; // the torque at the start, along z
        double torque;  // change, in units of the least moment, along y
        double fraction;
    };
    const Case cases[] = {
        {"no change", 0.0, 3.0, 0.0, 1.0},
        {"64 m N", 64.0, 3.0, 0.0, 1.0},
        {"128 m N", 128.0, 3.0, 0.0, 0.5},
        {"256 m N", 256.0, 3.0, 0.0, 0.25},
        {"torque of 256 least moments", 0.0, 0.0, 256.0, 0.25},
        {"force and torque: the smaller fraction", 128.0, 0.0, 512.0, 0.125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PModel::Body body;
        body.Init("B", 2.0, {0.8, 0.5, 0.9});
        body.torque = {0.0, 0.0, c.torque0};
        body.BeginStep(0.001);
        body.force = {c.force * body.mass, 0.0, 0.0};
        body.torque = {0.0, c.torque * 0.5, c.torque0};
        EXPECT_DOUBLE_EQ(body.FinishStep(0.002), c.fraction);
    }
}

TEST(PModelBody, RestoreStepAfterFinishStepGivesBackTheExactState)
{
    PModel::Body body;
    MakeTumbler(body);
    body.force = {1.0, -9.81 * 3.0, 0.5};
    body.torque = {0.2, 0.0, -1.0};
    const State before(body);

    body.BeginStep(0.00125);
    body.force = {40.0, 3.0, -2.0};
    body.torque = {-3.0, 5.0, 1.0};
    body.FinishStep(0.0025);
    EXPECT_FALSE(State(body) == before);
    body.RestoreStep();
    EXPECT_TRUE(State(body) == before);

    // The saved state survives the restore: a retry with a shorter step restores again.
    body.BeginStep(0.0005);
    body.FinishStep(0.001);
    body.RestoreStep();
    EXPECT_TRUE(State(body) == before);
}

// Midpoint: the position advances with the velocity at the middle of the step, so a
// constant force gives x0 + v0 t + a t^2 / 2.
TEST(PModelBody, MidpointStepIsExactForAConstantForce)
{
    PModel::Body body;
    body.Init("B", 4.0, {1.0, 1.0, 1.0});
    body.velocity = {1.0, 2.0, 0.0};
    const Vec3d f(8.0, -39.24, 2.0), a = f / 4.0;
    const double h = 0.0025;
    for (int i = 0; i < 400; ++i) {
        body.force = f;
        body.BeginStep(h / 2);
        body.force = f;
        EXPECT_EQ(body.FinishStep(h), 1.0);
    }
    const double t = 400 * h;
    ExpectNear(body.position, Vec3d(1.0, 2.0, 0.0) * t + a * (t * t / 2), 1e-12);
    ExpectNear(body.velocity, Vec3d(1.0, 2.0, 0.0) + a * t, 1e-12);
}

TEST(PModelBody, SetOrientationKeepsTheAngularMomentum)
{
    PModel::Body body;
    MakeTumbler(body);
    const Vec3d momentum = body.angularMomentum;
    const Vec3d spin = body.angularVelocity;
    body.SetOrientation({-0.5, 0.4, 0.1});
    EXPECT_TRUE(body.angularMomentum == momentum);
    EXPECT_GT((body.angularVelocity - spin).Length(), 0.1);
    ExpectNear(body.angularVelocity, body.worldInverseInertia.Transform(momentum), 0.0);
    // The world inverse inertia is R diag(1/I) R^T.
    Vec3d local = body.orientation.MultiplyTransposed(momentum);
    local = {local.x / 0.5, local.y / 1.5, local.z / 2.5};
    ExpectNear(body.angularVelocity, body.orientation.Transform(local), 1e-12);
}

TEST(PModelBody, ImpulsesChangeMomentum)
{
    PModel::Body body;
    MakeTumbler(body);
    const Vec3d v = body.velocity, momentum = body.angularMomentum;
    body.ApplyImpulse({3.0, 0.0, -6.0}, Vec3d());
    ExpectNear(body.velocity, v + Vec3d(1.0, 0.0, -2.0), 1e-15);
    EXPECT_TRUE(body.angularMomentum == momentum);

    // Off the centre: the arm c runs from the point of application to the centre.
    const Vec3d impulse(0.0, 3.0, 0.0), c(-1.0, 0.0, 0.0);
    body.ApplyImpulse(impulse, c);
    ExpectNear(body.angularMomentum, momentum + impulse.Cross(c), 1e-15);
    ExpectNear(body.angularVelocity, body.worldInverseInertia.Transform(body.angularMomentum), 0.0);
}

TEST(PModelBody, QueryContactGivesSpeedAndInverseEffectiveMass)
{
    PModel::Body body;
    MakeTumbler(body);
    const Vec3d n(0.0, 1.0, 0.0);
    double speed = 0, k = 0;
    Vec3d tangential;
    body.QueryContact(body.position, n, speed, k, &tangential);
    EXPECT_DOUBLE_EQ(speed, body.velocity.y);
    EXPECT_DOUBLE_EQ(k, body.inverseMass);
    ExpectNear(tangential, Vec3d(0.5, 0.0, 4.0), 1e-15);

    const Vec3d r(0.4, -0.3, 0.7);
    body.QueryContact(body.position + r, n, speed, k, nullptr);
    const Vec3d rn = r.Cross(n);
    EXPECT_NEAR(k, body.inverseMass + rn.Dot(body.worldInverseInertia.Transform(rn)), 1e-14);
    EXPECT_NEAR(speed, (body.velocity + body.angularVelocity.Cross(r)).Dot(n), 1e-14);

    // Spinning about n without moving: every point on the axis stands still along it.
    PModel::Body spinner;
    spinner.Init("S", 1.0, {1.0, 2.0, 3.0});
    spinner.SetAngularVelocity({0.0, 5.0, 0.0});
    spinner.QueryContact({0.0, 2.0, 0.0}, n, speed, k, &tangential);
    EXPECT_EQ(speed, 0.0);
    ExpectNear(tangential, Vec3d(), 0.0);
}

// Without forces the integrated angular momentum cannot change; the tumbling body's
// energy drifts only through the orientation update.
TEST(PModelBody, FreeSpinningBodyKeepsItsAngularMomentum)
{
    PModel::Body body;
    MakeTumbler(body);
    const Vec3d momentum = body.angularMomentum;
    const double energy = 0.5 * body.angularVelocity.Dot(momentum);
    double worstDrift = 0.0;
    for (int i = 0; i < 10000; ++i) {
        body.force = body.torque = Vec3d();
        body.BeginStep(0.00125);
        body.force = body.torque = Vec3d();
        body.FinishStep(0.0025);
        const double drift = std::fabs(0.5 * body.angularVelocity.Dot(body.angularMomentum) - energy) / energy;
        worstDrift = std::max(worstDrift, drift);
    }
    EXPECT_TRUE(body.angularMomentum == momentum);
    // The orientation stays a rotation.
    const Matrix33d& r = body.orientation;
    Matrix33d product;
    Matrix33d::Multiply(r, r.Transposed(), product);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(product[i][j], i == j ? 1.0 : 0.0, 1e-12);
    EXPECT_LT(worstDrift, 0.05);
    std::printf("tumbling body, 10000 steps of 2.5 ms: worst relative energy drift %.3g\n", worstDrift);
}
