// The projection, rotation, plane and curve helpers in the engine's conventions: each
// checked by where it takes points, not by restating its elements.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "Platform/Graphics/GfxMath.h"

using namespace plat::gfx;

namespace {

constexpr float kPi = 3.14159265f;

struct Vec4 {
    float x, y, z, w;
};

// (x, y, z, 1) x m.
Vec4 Apply(const float* m, float x, float y, float z)
{
    return {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
            x * m[2] + y * m[6] + z * m[10] + m[14], x * m[3] + y * m[7] + z * m[11] + m[15]};
}

// The projected point after the division by w.
Vec4 Project(const float* m, float x, float y, float z)
{
    const Vec4 h = Apply(m, x, y, z);
    return {h.x / h.w, h.y / h.w, h.z / h.w, 1.0f};
}

void ExpectPoint(const Vec4& p, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
    EXPECT_NEAR(p.z, z, tolerance);
}

// The elementary left-handed rotations for row vectors.
void RotationX(float* m, float a)
{
    MatrixIdentity(m);
    m[5] = std::cos(a);
    m[6] = std::sin(a);
    m[9] = -std::sin(a);
    m[10] = std::cos(a);
}

void RotationY(float* m, float a)
{
    MatrixIdentity(m);
    m[0] = std::cos(a);
    m[2] = -std::sin(a);
    m[8] = std::sin(a);
    m[10] = std::cos(a);
}

void RotationZ(float* m, float a)
{
    MatrixIdentity(m);
    m[0] = std::cos(a);
    m[1] = std::sin(a);
    m[4] = -std::sin(a);
    m[5] = std::cos(a);
}

} // namespace

TEST(GfxMath, PerspectiveMapsTheFrustumEdgesToTheUnitBox)
{
    // 90 degrees vertically, aspect 2: at depth z the frustum spans y = +-z and x = +-2z.
    float m[16];
    MatrixPerspectiveFovLH(m, kPi / 2, 2.0f, 1.0f, 100.0f);
    ExpectPoint(Project(m, 0.0f, 0.0f, 1.0f), 0.0f, 0.0f, 0.0f);
    ExpectPoint(Project(m, 0.0f, 0.0f, 100.0f), 0.0f, 0.0f, 1.0f);
    ExpectPoint(Project(m, 20.0f, 10.0f, 10.0f), 1.0f, 1.0f, (10.0f - 1.0f) * 100.0f / (99.0f * 10.0f));
    ExpectPoint(Project(m, -20.0f, -10.0f, 10.0f), -1.0f, -1.0f, (10.0f - 1.0f) * 100.0f / (99.0f * 10.0f));
    // w is the view-space depth (left-handed: +z looks ahead).
    EXPECT_FLOAT_EQ(Apply(m, 3.0f, 4.0f, 7.0f).w, 7.0f);
}

TEST(GfxMath, OffCentrePerspectiveMapsItsNearRectangleToTheUnitSquare)
{
    float m[16];
    MatrixPerspectiveOffCenterLH(m, 100.0f, 500.0f, 50.0f, 350.0f, 2.0f, 50.0f);
    ExpectPoint(Project(m, 100.0f, 50.0f, 2.0f), -1.0f, -1.0f, 0.0f, 1e-4f);
    ExpectPoint(Project(m, 500.0f, 350.0f, 2.0f), 1.0f, 1.0f, 0.0f, 1e-4f);
    // The same rectangle scaled to the far plane lands on the same corners at depth 1.
    ExpectPoint(Project(m, 2500.0f, 1250.0f, 50.0f), -1.0f, -1.0f, 1.0f, 1e-4f);
    ExpectPoint(Project(m, 300.0f, 200.0f, 2.0f), 0.0f, 0.0f, 0.0f, 1e-4f);
}

TEST(GfxMath, CentredOffCentrePerspectiveEqualsTheFieldOfViewOne)
{
    float fov[16], offCentre[16];
    MatrixPerspectiveFovLH(fov, kPi / 2, 1.0f, 1.0f, 10.0f);
    MatrixPerspectiveOffCenterLH(offCentre, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 10.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(fov[i], offCentre[i], 1e-6f) << "element " << i;
}

TEST(GfxMath, OrthographicMapsTheBoxToTheUnitBox)
{
    float m[16];
    MatrixOrthoLH(m, 14.0f, 14.0f, 0.5f, 100.0f);
    ExpectPoint(Apply(m, 7.0f, -7.0f, 0.5f), 1.0f, -1.0f, 0.0f);
    ExpectPoint(Apply(m, -7.0f, 7.0f, 100.0f), -1.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(Apply(m, 1.0f, 2.0f, 30.0f).w, 1.0f);
}

TEST(GfxMath, YawPitchRollIsRollThenPitchThenYaw)
{
    const float yaw = 0.7f, pitch = -0.4f, roll = 1.9f;
    float rz[16], rx[16], ry[16], expected[16], m[16];
    RotationZ(rz, roll);
    RotationX(rx, pitch);
    RotationY(ry, yaw);
    MatrixMultiply(expected, rz, rx);
    MatrixMultiply(expected, expected, ry);
    MatrixRotationYawPitchRoll(m, yaw, pitch, roll);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-6f) << "element " << i;

    // Yaw alone turns +z (ahead) towards +x (right) in a left-handed space.
    MatrixRotationYawPitchRoll(m, kPi / 2, 0.0f, 0.0f);
    ExpectPoint(Apply(m, 0.0f, 0.0f, 1.0f), 1.0f, 0.0f, 0.0f);
    // Pitch alone turns +z towards -y (nose down for a positive angle).
    MatrixRotationYawPitchRoll(m, 0.0f, kPi / 2, 0.0f);
    ExpectPoint(Apply(m, 0.0f, 0.0f, 1.0f), 0.0f, -1.0f, 0.0f);
}

TEST(GfxMath, MultiplyMayWriteOverEitherFactor)
{
    float a[16], b[16], expected[16];
    for (int i = 0; i < 16; ++i) {
        a[i] = static_cast<float>(i + 1);
        b[i] = static_cast<float>((i * 7) % 5 - 2);
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[r * 4 + k] * b[k * 4 + c];
            expected[r * 4 + c] = sum;
        }
    float intoA[16], intoB[16];
    std::copy(a, a + 16, intoA);
    std::copy(b, b + 16, intoB);
    MatrixMultiply(intoA, intoA, b);
    MatrixMultiply(intoB, a, intoB);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(intoA[i], expected[i]) << "element " << i;
        EXPECT_EQ(intoB[i], expected[i]) << "element " << i;
    }
}

TEST(GfxMath, ReflectionMirrorsPointsAcrossThePlane)
{
    // y = 2, given unnormalised: (0, 2, 0, -4).
    const float plane[4] = {0.0f, 2.0f, 0.0f, -4.0f};
    float m[16];
    MatrixReflect(m, plane);
    ExpectPoint(Apply(m, 1.0f, 5.0f, 3.0f), 1.0f, -1.0f, 3.0f);
    ExpectPoint(Apply(m, -4.0f, 2.0f, 9.0f), -4.0f, 2.0f, 9.0f);

    // A slanted plane through the origin, x = z: (1, 0, 0) and (0, 0, 1) swap.
    const float slanted[4] = {1.0f, 0.0f, -1.0f, 0.0f};
    MatrixReflect(m, slanted);
    ExpectPoint(Apply(m, 1.0f, 0.0f, 0.0f), 0.0f, 0.0f, 1.0f);

    // A plane with no normal reflects nothing.
    const float none[4] = {0.0f, 0.0f, 0.0f, 3.0f};
    MatrixReflect(m, none);
    ExpectPoint(Apply(m, 1.0f, 2.0f, 3.0f), 1.0f, 2.0f, 3.0f);
}

TEST(GfxMath, PlaneTransformByTheInverseTransposeMovesThePlaneWithTheSpace)
{
    // The plane y = 1 moved up by 3 is y = 4. The inverse transpose of a translation by t
    // has -t in its fourth column.
    const float plane[4] = {0.0f, 1.0f, 0.0f, -1.0f};
    float inverseTranspose[16];
    MatrixIdentity(inverseTranspose);
    inverseTranspose[7] = -3.0f;
    float out[4];
    PlaneTransform(out, plane, inverseTranspose);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    EXPECT_FLOAT_EQ(out[2], 0.0f);
    EXPECT_FLOAT_EQ(out[3], -4.0f);

    // Turned by a quarter about z (x to y), the plane x = 2 becomes y = 2; a rotation is
    // its own inverse transpose.
    const float xPlane[4] = {1.0f, 0.0f, 0.0f, -2.0f};
    float rz[16];
    RotationZ(rz, kPi / 2);
    PlaneTransform(out, xPlane, rz);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out[1], 1.0f, 1e-6f);
    EXPECT_NEAR(out[3], -2.0f, 1e-6f);
}

TEST(GfxMath, HermiteStartsAndEndsOnItsPointsAlongItsTangents)
{
    const float p1[3] = {0.0f, 0.0f, 0.0f}, t1[3] = {3.0f, 0.0f, 0.0f};
    const float p2[3] = {1.0f, 2.0f, 0.0f}, t2[3] = {0.0f, 3.0f, 0.0f};
    float out[3];
    Vec3Hermite(out, p1, t1, p2, t2, 0.0f);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    Vec3Hermite(out, p1, t1, p2, t2, 1.0f);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], 2.0f);
    // Midway: (p1 + p2) / 2 + (t1 - t2) / 8.
    Vec3Hermite(out, p1, t1, p2, t2, 0.5f);
    EXPECT_FLOAT_EQ(out[0], 0.5f + 3.0f / 8.0f);
    EXPECT_FLOAT_EQ(out[1], 1.0f - 3.0f / 8.0f);
    // The slope at the start is t1.
    const float h = 1e-3f;
    Vec3Hermite(out, p1, t1, p2, t2, h);
    EXPECT_NEAR(out[0] / h, 3.0f, 1e-2f);
    EXPECT_NEAR(out[1] / h, 0.0f, 1e-2f);
}

TEST(GfxMath, NormalizeGivesUnitLengthAndKeepsZero)
{
    float v[3] = {3.0f, 0.0f, -4.0f};
    Vec3Normalize(v, v);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[2], -0.8f);
    float zero[3] = {0.0f, 0.0f, 0.0f};
    Vec3Normalize(zero, zero);
    EXPECT_EQ(zero[0], 0.0f);
    EXPECT_EQ(zero[1], 0.0f);
    EXPECT_EQ(zero[2], 0.0f);
}
