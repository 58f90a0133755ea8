/*
 * Checks the vector and matrix routines on their own, with no model file or fixture. Single turns
 * built by Rotation are the reference for FromEuler, which then serves as the reference for the
 * angle extraction and the turning methods. Orientations are compared as matrices and seldom as
 * angles, because different angles can describe the same orientation. Matrices act on column
 * vectors, so in a product the right-hand factor turns first.
 */
#include "App/Source/Dynamics/PModel/Vec3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using tarn::Matrix33d;
using tarn::Vec3d;

namespace {

constexpr double kPi = std::numbers::pi;

// The tolerance applies to each component, not to the length of the difference. A tolerance of 0
// demands equal values.
void ExpectNear(const Vec3d& a, const Vec3d& b, double tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

void ExpectNear(const Matrix33d& a, const Matrix33d& b, double tolerance)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(a[i][j], b[i][j], tolerance) << "entry " << i << "," << j;
}

// Returns the result by value so that products can be nested; Multiply itself writes into its
// third argument.
Matrix33d Product(const Matrix33d& a, const Matrix33d& b)
{
    Matrix33d out;
    Matrix33d::Multiply(a, b, out);
    return out;
}

// Angles (x pitch, y yaw, z roll) that cover every quadrant and both signs.
const Vec3d kAngles[] = {
    {0.0, 0.0, 0.0}, {0.3, 0.0, 0.0}, {0.0, -1.2, 0.0}, {0.0, 0.0, 2.5},
    {0.4, 1.1, -0.7}, {-1.3, 2.9, 0.2}, {1.0, -2.0, 3.0}, {-0.2, -0.4, -2.8},
};

} // namespace

TEST(Matrix33d, FromEulerOfZeroIsTheIdentity) { EXPECT_TRUE(Matrix33d::FromEuler(0.0, 0.0, 0.0) == Matrix33d()); }

TEST(Matrix33d, FromEulerQuarterYawMapsBodyZToWorldX)
{
    const Matrix33d r = Matrix33d::FromEuler(0.0, kPi / 2, 0.0);
    // The tolerance is needed because the cosine of the double nearest to a quarter turn is about
    // 6e-17, not 0.
    ExpectNear(r.Transform({0.0, 0.0, 1.0}), {1.0, 0.0, 0.0}, 1e-15);
    ExpectNear(r.Transform({1.0, 0.0, 0.0}), {0.0, 0.0, -1.0}, 1e-15);
    ExpectNear(r.Transform({0.0, 1.0, 0.0}), {0.0, 1.0, 0.0}, 1e-15);
}

// FromEuler is Ry(y) Rx(x) Rz(z); a wrong sign or a swapped factor in one of its nine
// terms shows against the product of the single turns.
TEST(Matrix33d, FromEulerIsYawTimesPitchTimesRoll)
{
    for (const Vec3d& a : kAngles) {
        const Matrix33d expected =
            Product(Product(Matrix33d::Rotation({0, 1, 0}, a.y), Matrix33d::Rotation({1, 0, 0}, a.x)),
                    Matrix33d::Rotation({0, 0, 1}, a.z));
        ExpectNear(Matrix33d::FromEuler(a), expected, 1e-14);
    }
}

TEST(Matrix33d, EulerAnglesRoundTrip)
{
    for (const Vec3d& a : kAngles) {
        const Matrix33d r = Matrix33d::FromEuler(a);
        ExpectNear(Matrix33d::FromEuler(r.GetEulerAngles()), r, 1e-14);
    }
    // Straight up or down: the roll folds into the yaw and comes back as 0.
    for (const double pitch : {kPi / 2, -kPi / 2}) {
        // At this pitch yaw and roll turn about the same vertical line, so only their combination
        // can be recovered. With yaw 0.7 and roll 0.3 the yaw comes back as 0.7 - 0.3 = 0.4 when
        // pointing one way and 0.7 + 0.3 = 1.0 the other.
        const Matrix33d r = Matrix33d::FromEuler(pitch, 0.7, 0.3);
        const Vec3d angles = r.GetEulerAngles();
        EXPECT_TRUE(std::isfinite(angles.x) && std::isfinite(angles.y));
        EXPECT_EQ(angles.z, 0.0);
        ExpectNear(Matrix33d::FromEuler(angles), r, 1e-12);
    }
    // Rounding can carry the sine an ulp past 1: the angles stay finite.
    Matrix33d r = Matrix33d::FromEuler(kPi / 2, 0.0, 0.0);
    // This entry is minus the sine of the pitch. Past 1 an unclamped arcsine would give NaN.
    r[1][2] = -std::nextafter(1.0, 2.0);
    const Vec3d angles = r.GetEulerAngles();
    EXPECT_DOUBLE_EQ(angles.x, kPi / 2);
    EXPECT_TRUE(std::isfinite(angles.y));
}

TEST(Matrix33d, TurnsAboutWorldAndBodyAxes)
{
    const Matrix33d start = Matrix33d::FromEuler(0.4, 1.1, -0.7);
    const Vec3d v(0.3, -0.5, 0.9);

    Matrix33d world = start;
    world.RotateWorld(v);
    // The vector's direction is the axis and its length the angle, here about 1.07 rad. A world
    // turn multiplies from the left.
    ExpectNear(world, Product(Matrix33d::Rotation(v / v.Length(), v.Length()), start), 1e-14);

    // A turn about a world vector is the turn about the same vector in the body frame.
    Matrix33d local = start;
    // Values that no result here would have, so angles left unwritten fail the check below.
    Vec3d angles(9, 9, 9);
    local.RotateLocal(start.MultiplyTransposed(v), &angles);
    ExpectNear(local, world, 1e-14);
    ExpectNear(Matrix33d::FromEuler(angles), local, 1e-14);

    Matrix33d aboutX = start;
    aboutX.RotateLocalX(0.6, nullptr);
    Matrix33d expected = start;
    expected.RotateLocal({0.6, 0.0, 0.0}, nullptr);
    ExpectNear(aboutX, expected, 1e-15);
}

TEST(Matrix33d, ZeroTurnLeavesTheMatrixButStillGivesItsAngles)
{
    const Matrix33d start = Matrix33d::FromEuler(-1.3, 2.9, 0.2);
    Matrix33d r = start;
    // A zero vector has no axis, and dividing by its length would fill the matrix with NaN.
    r.RotateWorld(Vec3d());
    EXPECT_TRUE(r == start);
    Vec3d angles(9, 9, 9);
    r.RotateLocal(Vec3d(), &angles);
    EXPECT_TRUE(r == start);
    ExpectNear(angles, start.GetEulerAngles(), 0.0);
}

TEST(Vec3d, PerpendicularBasisIsRightHandedAndOrthonormal)
{
    // Axes on both sides of the |a.x| < 0.7 switch of the helper vector, of any length.
    const Vec3d axes[] = {{1, 0, 0}, {0, 2, 0}, {0, 0, -3}, {0.69, 0.72, 0.1}, {0.71, -0.7, 0.0}, {-5, 1, 1}};
    for (const Vec3d& axis : axes) {
        Vec3d a, u, w;
        // The inputs straddle the switch after normalising too: 0.69 becomes about 0.688 and 0.71
        // about 0.712.
        tarn::MakePerpendicularBasis(axis, a, u, w);
        ExpectNear(a, axis / axis.Length(), 1e-15);
        EXPECT_NEAR(u.Length(), 1.0, 1e-15);
        EXPECT_NEAR(w.Length(), 1.0, 1e-15);
        EXPECT_NEAR(u.Dot(a), 0.0, 1e-15);
        EXPECT_NEAR(w.Dot(a), 0.0, 1e-15);
        EXPECT_NEAR(u.Dot(w), 0.0, 1e-15);
        // Swapping u and w would pass the checks above but give -a here.
        ExpectNear(u.Cross(w), a, 1e-15);
    }
}

TEST(Vec3d, RotationVectorBetweenTurnsOneDirectionIntoTheOther)
{
    const Vec3d pairs[][2] = {
        {{1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0.6, 0, 0.8}}, {{0.6, 0.8, 0}, {-0.6, -0.8 + 1e-9, 0}}};
    for (const auto& pair : pairs) {
        const Vec3d a = pair[0] / pair[0].Length(), b = pair[1] / pair[1].Length();
        Vec3d v;
        tarn::RotationVectorBetween(a, b, v);
        // The third pair is almost opposite. Its cross product is only about 6e-10 long, so the
        // axis is poorly determined and the tolerance has to be wider.
        ExpectNear(Matrix33d::Rotation(v / v.Length(), v.Length()).Transform(a), b, 1e-8);
    }
    // Equal directions must overwrite the old value with zero, as there is no axis to normalise.
    Vec3d v(1, 1, 1);
    tarn::RotationVectorBetween({0, 1, 0}, {0, 1, 0}, v);
    EXPECT_TRUE(v == Vec3d());
}

TEST(Vec3dRoutines, NormalizeSafeAndMultiplyTransposed)
{
    struct NormCase {
        Vec3d in;
        Vec3d out;
    };
    const NormCase norms[] = {
        {{3.0, 0.0, 4.0}, {0.6, 0.0, 0.8}},
        {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
        {{0.0, -2.0, 0.0}, {0.0, -1.0, 0.0}},
    };
    for (const NormCase& c : norms) {
        Vec3d v = c.in;
        // A zero vector must stay zero instead of becoming NaN.
        v.NormalizeSafe();
        EXPECT_NEAR(v.x, c.out.x, 1e-15);
        EXPECT_NEAR(v.y, c.out.y, 1e-15);
        EXPECT_NEAR(v.z, c.out.z, 1e-15);
    }

    Matrix33d m;
    EXPECT_EQ(m.MultiplyTransposed({1.5, -2.0, 7.0}), Vec3d(1.5, -2.0, 7.0));
    double value = 1.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = value++;
    // With 1 to 9 filled in row by row, the transposed product picks out the first row. The plain
    // product would give the first column, (1,4,7).
    EXPECT_EQ(m.MultiplyTransposed({1.0, 0.0, 0.0}), Vec3d(1.0, 2.0, 3.0));
    EXPECT_EQ(m.MultiplyTransposed({0.0, 1.0, 0.0}), Vec3d(4.0, 5.0, 6.0));
}
