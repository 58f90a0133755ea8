/*
 * Checks vectors, 3x3 matrices, quaternions and numeric helpers against results worked out in
 * another way. Matrices are compared with products of elementary rotations written out here,
 * quaternions with the matrices they convert to, and the linear solver with a solution chosen
 * beforehand. Rounded results get a tolerance, while inputs that must change nothing are compared
 * exactly. Degenerate inputs, such as zero vectors, parallel directions and singular systems, have
 * checks of their own.
 */
#include "Framework/MathUtil.h"
#include "Framework/Matrix33.h"
#include "Framework/Quaternion.h"
#include "Framework/Vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Elements are given row by row and vectors are columns, with angles in radians: Rx of a quarter
// turn takes Y to Z.
Matrix33 Rx(float a) { return Matrix33(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)); }
Matrix33 Ry(float a) { return Matrix33(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)); }
Matrix33 Rz(float a) { return Matrix33(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1); }

// Multiply stores the product in the object it is called on; this wrapper lets products be nested.
Matrix33 Product(const Matrix33& a, const Matrix33& b)
{
    Matrix33 r;
    r.Multiply(a, b);
    return r;
}

void ExpectNear(const Matrix33& a, const Matrix33& b, float tolerance = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "m" << i << j;
}

void ExpectNear(const Vec3& a, const Vec3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Equal as rotations: q and -q are the same one.
void ExpectSameRotation(const Quaternion& a, const Quaternion& b, float tolerance = 1e-5f)
{
    // A negative dot product means that the two lie on opposite sides, so b is negated before
    // comparing. For (1,0,0,0) and (-1,0,0,0) it is -1, and they count as equal.
    const float sign = (a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.w, sign * b.w, tolerance);
    EXPECT_NEAR(a.x, sign * b.x, tolerance);
    EXPECT_NEAR(a.y, sign * b.y, tolerance);
    EXPECT_NEAR(a.z, sign * b.z, tolerance);
}

// For a turn of 3.1 about one axis the trace is 1 + 2 cos(3.1), about -0.998. Different Euler
// angles can describe one orientation, so the loops over this table compare matrices and
// rotations, not angles.
const Vec3 kOrientations[] = {
    {0.3f, -1.2f, 0.7f}, {0.0f, 0.0f, 0.0f}, {-0.5f, 2.5f, -2.9f}, {1.4f, 0.2f, 3.0f},
    // Near half turns about one axis, where the trace is close to -1.
    {3.1f, 0.0f, 0.0f}, {0.0f, 3.1f, 0.0f}, {0.0f, 0.0f, 3.1f},
};

} // namespace

TEST(Vec3, ArithmeticNormalisingAndCrossProducts)
{
    Vec3 v(3, 4, 12);
    EXPECT_EQ(v.LengthSquared(), 169.0f);
    EXPECT_EQ(v.Length(), 13.0f);
    v.Normalize();
    EXPECT_NEAR(v.Length(), 1.0f, 1e-6f);

    Vec3 zero;
    // A zero vector has no direction; NormalizeSafe leaves it zero where dividing by the length
    // would give NaN.
    zero.NormalizeSafe();
    EXPECT_TRUE(zero.IsZero());

    Vec3 a(1, 0, 0);
    // The destination is also an operand, so no component may be overwritten while it is still
    // needed. The difference and the scaling below reuse r in the same way.
    a.Cross(a, Vec3(0, 1, 0));
    EXPECT_EQ(a, Vec3(0, 0, 1));
    EXPECT_EQ(Vec3::Dot(Vec3(1, 2, 3), Vec3(4, -5, 6)), 12.0f);

    Vec3 r;
    r.Add(Vec3(1, 2, 3), Vec3(1, 1, 1));
    r.SetDifference(r, Vec3(0, 1, 2));
    r.Scale(r, 2.0f);
    EXPECT_EQ(r, Vec3(4, 4, 4));
}

TEST(Matrix33, FromEulerIsRyRxRzAndGivesItsAnglesBack)
{
    for (const Vec3& e : kOrientations) {
        SCOPED_TRACE(testing::Message() << e.x << ", " << e.y << ", " << e.z);
        const Matrix33 m = Matrix33FromEuler(e);
        // With column vectors the factor on the right acts first: Z, then X, then Y.
        ExpectNear(m, Product(Product(Ry(e.y), Rx(e.x)), Rz(e.z)));
    }
    ExpectNear(Matrix33FromEuler(Vec3(0.3f, -1.2f, 0.7f)).GetEulerAngles(), Vec3(0.3f, -1.2f, 0.7f));
    ExpectNear(Matrix33FromTwoAngles(0.4f, -0.9f), Product(Ry(0.4f), Rz(-0.9f)));
}

TEST(Matrix33, EulerAnglesAtAPitchOfNinetyDegrees)
{
    // In Ry Rx Rz the element m[1][2] is -sin(x), so -1 means x = pi/2. There the Y and Z turns
    // act about the same axis and cannot be told apart, so z is reported as 0 and y takes the
    // whole turn. The first column then holds cos(y) = 0.6 and -sin(y) = -0.8.
    Matrix33 m(0.6f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, -0.8f, 0.0f, 0.0f);
    Vec3 e = m.GetEulerAngles();
    EXPECT_FLOAT_EQ(e.x, kPi / 2);
    EXPECT_FLOAT_EQ(e.y, std::atan2(0.8f, 0.6f));
    EXPECT_EQ(e.z, 0.0f);

    // Rounding can push the element just past -1; the angle stays defined.
    m.m[1][2] = -1.0000001f;
    e = m.GetEulerAngles();
    EXPECT_FLOAT_EQ(e.x, kPi / 2);
    EXPECT_FALSE(std::isnan(e.y));
}

TEST(Matrix33, TransformsPointsBetweenWorldAndBody)
{
    const Matrix33 m = Matrix33FromEuler(Vec3(0.3f, -1.2f, 0.7f));
    const Vec3 origin(10, -2, 5);
    const Vec3 local(1, 2, 3);
    const Vec3 world = m.TransformPoint(origin, local);
    ExpectNear(world, origin + m.Transform(local));
    // LocalOffset undoes TransformPoint: it takes the origin off and turns the rest back into body
    // axes.
    ExpectNear(m.LocalOffset(origin, world), local);
}

TEST(Matrix33, LocalRotationsMultiplyOnTheRight)
{
    const Matrix33 start = Matrix33FromEuler(Vec3(0.3f, -1.2f, 0.7f));
    // Pairs each rotating method with the elementary matrix it has to match.
    const struct {
        void (Matrix33::*rotate)(float, Vec3&);
        Matrix33 (*elementary)(float);
    } axes[] = {{&Matrix33::RotateLocalX, &Rx}, {&Matrix33::RotateLocalY, &Ry}, {&Matrix33::RotateLocalZ, &Rz}};
    for (const auto& axis : axes) {
        Matrix33 m = start;
        // The rotation also hands out the new Euler angles, which have to rebuild the turned
        // matrix.
        Vec3 euler;
        (m.*axis.rotate)(0.25f, euler);
        ExpectNear(m, Product(start, axis.elementary(0.25f)));
        ExpectNear(Matrix33FromEuler(euler), m);
    }
}

TEST(Matrix33, RotateByVectorTurnsAboutTheVectorByItsLength)
{
    const Matrix33 start = Matrix33FromEuler(Vec3(0.3f, -1.2f, 0.7f));
    Matrix33 m = start;
    m.RotateByVector(Vec3(0, 0, kPi / 2));
    ExpectNear(m, Product(start, Rz(kPi / 2)));

    // About a slanted axis, against the same rotation built from its quaternion.
    const Vec3 v(0.3f, -0.4f, 1.2f);
    m = start;
    m.RotateByVector(v);
    Vec3 axis = v;
    axis.Normalize();
    // v has length 1.3, which is the angle in radians; a quaternion holds the cosine and sine of
    // half of it, 0.65.
    const float half = v.Length() / 2;
    const Quaternion q(std::cos(half), axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half));
    ExpectNear(m, Product(start, QuaternionToMatrix33(q)));

    m = start;
    // A zero vector has no axis, so the matrix has to stay exactly as it was.
    m.RotateByVector(Vec3());
    EXPECT_EQ(m, start);
}

// A turn so small that the square of its length is below the smallest float: a car coming
// to rest leaves such a residue of angular velocity, and one step turns by a fraction of it.
TEST(Matrix33, RotateByVectorOfAnUnderflowingLengthChangesNothing)
{
    const Matrix33 start = Matrix33FromEuler(Vec3(0.3f, -1.2f, 0.7f));
    // The square of 1e-23 is 1e-46, which rounds to 0 as a float. The length is then 0 although
    // the vector is not, and dividing by it to get the axis would spoil the matrix.
    const Vec3 tiny[] = {
        Vec3(0.0f, -1e-23f, 0.0f),
        Vec3(1e-30f, -1e-30f, 1e-30f),
        Vec3(std::numeric_limits<float>::denorm_min(), 0.0f, 0.0f),
    };
    for (const Vec3& v : tiny) {
        SCOPED_TRACE(testing::Message() << v.x << ", " << v.y << ", " << v.z);
        // Makes sure that the vector really is such a case before the rotation is tried.
        ASSERT_EQ(v.Length(), 0.0f);
        Matrix33 m = start;
        m.RotateByVector(v);
        EXPECT_EQ(m, start);
    }
}

TEST(Quaternion, FromMatricesInEveryBranch)
{
    EXPECT_EQ(Matrix33ToQuaternion(Matrix33()), Quaternion(1, 0, 0, 0));
    // A half turn about X has trace -1 and takes the m00 branch.
    EXPECT_EQ(Matrix33ToQuaternion(Matrix33(1, 0, 0, 0, -1, 0, 0, 0, -1)), Quaternion(0, 1, 0, 0));
    // Half turns about Y and Z have their 1 at m11 and m22 and give a w of 0 with only y or only z
    // set.
    EXPECT_EQ(Matrix33ToQuaternion(Matrix33(-1, 0, 0, 0, 1, 0, 0, 0, -1)), Quaternion(0, 0, 1, 0));
    EXPECT_EQ(Matrix33ToQuaternion(Matrix33(-1, 0, 0, 0, -1, 0, 0, 0, 1)), Quaternion(0, 0, 0, 1));

    for (const Vec3& e : kOrientations) {
        SCOPED_TRACE(testing::Message() << e.x << ", " << e.y << ", " << e.z);
        const Matrix33 m = Matrix33FromEuler(e);
        const Quaternion q = Matrix33ToQuaternion(m);
        ExpectNear(QuaternionToMatrix33(q), m);
        // Compared up to sign, since the two ways of building the quaternion may end at q or at
        // -q.
        ExpectSameRotation(QuaternionFromEuler(e), q);
        ExpectNear(Matrix33FromEuler(QuaternionToEuler(q)), m);
    }
}

TEST(Quaternion, RotationVectors)
{
    // No turn has no axis, and the answer is the zero vector.
    EXPECT_TRUE(QuaternionToRotationVector(Quaternion(1, 0, 0, 0)).IsZero());
    // The quaternion holds half the angle, so 0.6 comes back as a vector of length 1.2 along Y.
    const float half = 0.6f;
    ExpectNear(QuaternionToRotationVector(Quaternion(std::cos(half), 0, std::sin(half), 0)), Vec3(0, 1.2f, 0));
}

TEST(Quaternion, SlerpFollowsTheShorterArc)
{
    const Quaternion q0 = QuaternionFromEuler(Vec3(0.3f, -1.2f, 0.7f));
    const Quaternion q1 = QuaternionFromEuler(Vec3(-0.2f, 0.4f, 1.9f));
    ExpectSameRotation(QuaternionSlerp(q0, q1, 0.0f), q0, 1e-6f);
    const Quaternion end = QuaternionSlerp(q0, q1, 1.0f);
    // Compared with its sign, unlike the start: q1 itself has to be reached, not its negation.
    EXPECT_NEAR(end.w, q1.w, 1e-6f);
    EXPECT_NEAR(end.z, q1.z, 1e-6f);

    // Given the far representation of the same end, it arrives at its negation.
    const Quaternion far(-q1.w, -q1.x, -q1.y, -q1.z);
    const Quaternion farEnd = QuaternionSlerp(q0, far, 1.0f);
    EXPECT_NEAR(farEnd.w, q1.w, 1e-6f);
    EXPECT_NEAR(farEnd.x, q1.x, 1e-6f);

    // Half way between no turn and a quarter turn about Z is an eighth turn.
    const Quaternion quarter(std::cos(kPi / 4), 0, 0, std::sin(kPi / 4));
    // An eighth turn is pi/4, so its quaternion holds the cosine and sine of pi/8.
    ExpectSameRotation(QuaternionSlerp(Quaternion(), quarter, 0.5f), Quaternion(std::cos(kPi / 8), 0, 0, std::sin(kPi / 8)));

    // Nearly equal inputs blend linearly.
    const Quaternion near(0.99995f, 0.01f, 0, 0);
    const Quaternion mid = QuaternionSlerp(Quaternion(), near, 0.5f);
    // The blend is not brought back to length one: w is the plain mean of 1 and 0.99995, and x is
    // 0.005.
    EXPECT_FLOAT_EQ(mid.w, 0.5f + 0.5f * near.w);
    EXPECT_FLOAT_EQ(mid.x, 0.5f * near.x);
}

TEST(Quaternion, EulerFromDirectionsBuildsTheFrameAroundB)
{
    const Vec3 a(0.2f, -0.1f, 1.0f);
    const Vec3 b(0.1f, 1.0f, 0.3f);
    Vec3 e;
    ASSERT_TRUE(EulerFromDirections(a, b, &e));
    const Matrix33 m = Matrix33FromEuler(e);
    Vec3 nb = b;
    nb.Normalize();
    // The second column of the matrix is b at length one, and the first column is perpendicular to
    // a.
    ExpectNear(Vec3(m.m[0][1], m.m[1][1], m.m[2][1]), nb);
    EXPECT_NEAR(Vec3::Dot(Vec3(m.m[0][0], m.m[1][0], m.m[2][0]), a), 0.0f, 1e-5f);

    const Vec3 untouched(9, 9, 9);
    // With a zero vector, or with two directions along one line, there is no plane to build the
    // frame from. The call then fails and leaves the output as it was.
    const struct {
        Vec3 a, b;
    } degenerate[] = {{Vec3(), b}, {a, Vec3()}, {a, a}, {a, -a}, {Vec3(0, 2, 0), Vec3(0, -5, 0)}};
    for (const auto& d : degenerate) {
        e = untouched;
        EXPECT_FALSE(EulerFromDirections(d.a, d.b, &e));
        EXPECT_EQ(e, untouched);
    }
    EXPECT_FALSE(EulerFromDirections(a, b, nullptr));
}

TEST(MathUtil, SplitsTimes)
{
    // Minutes are cut towards zero and the rest keeps the sign: -90 gives -1 and -30, not -2 and
    // 30.
    const struct {
        float seconds;
        int minutes;
        float rest;
    } cases[] = {{125.5f, 2, 5.5f}, {-90.0f, -1, -30.0f}, {59.25f, 0, 59.25f}};
    for (const auto& c : cases) {
        int minutes = 0;
        float rest = 0;
        SplitMinutesSeconds(c.seconds, minutes, rest);
        EXPECT_EQ(minutes, c.minutes) << c.seconds;
        EXPECT_EQ(rest, c.rest) << c.seconds;
    }
    int hours = 0, minutes = 0;
    float rest = 0;
    // 3725.5 is 3600 + 2 * 60 + 5.5.
    SplitHoursMinutesSeconds(3725.5f, hours, minutes, rest);
    EXPECT_EQ(hours, 1);
    EXPECT_EQ(minutes, 2);
    EXPECT_EQ(rest, 5.5f);
    // Times no clock can reach stay defined.
    SplitMinutesSeconds(NAN, minutes, rest);
    EXPECT_EQ(minutes, 0);
    // The hours would be far beyond int and stop at its largest value.
    SplitHoursMinutesSeconds(1e30f, hours, minutes, rest);
    EXPECT_EQ(hours, INT_MAX);
}

namespace {

// n equations with the right-hand side in column n, and the rows array the solver takes.
template <int N>
struct System {
    double a[N][N + 1] = {};
    // These point into this object's own a, so a copied System would still refer to the rows of
    // the one it was copied from.
    double* rows[N];
    System()
    {
        for (int i = 0; i < N; ++i)
            rows[i] = a[i];
    }
    // Gives 0 when the system is solved, with the solution in column N of a, and -1 when it is
    // singular.
    int Solve() { return SolveLinearSystem(rows, N); }
};

} // namespace

TEST(MathUtil, SolvesASixBySixSystem)
{
    // The solution is chosen first and the right-hand side computed from it, so the exact answer
    // is known.
    const double x[6] = {1.5, -2.0, 0.25, 3.0, -0.75, 10.0};
    System<6> s;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j)
            s.a[i][j] = std::sin(1.0 + i * 7.0 + j * 3.0) * 4.0 + (i == j ? 9.0 : 0.0);
        for (int j = 0; j < 6; ++j)
            s.a[i][6] += s.a[i][j] * x[j];
    }
    // A zero first pivot: the first later row with a value in the column is swapped in.
    s.a[0][6] -= s.a[0][0] * x[0];
    // The share of this coefficient was taken off the right-hand side just before, so x still
    // solves the system.
    s.a[0][0] = 0.0;

    ASSERT_EQ(s.Solve(), 0);
    // Read through a and not through rows, so x[i] has to end up in stored row i even after the
    // swap.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(s.a[i][6], x[i], 1e-9 * std::fabs(x[i])) << i;
}

TEST(MathUtil, ReportsASingularSystem)
{
    System<3> zeroColumn;
    // The first column offers no pivot, so the first step already fails.
    const double zc[3][4] = {{0, 1, 2, 3}, {0, 4, 5, 6}, {0, 7, 8, 10}};
    System<3> dependent;
    // The second row is twice the first and vanishes when the first is subtracted, which leaves 0
    // as the last pivot. The right-hand sides agree, so there are endless solutions, and this is
    // reported as singular too.
    const double dep[3][4] = {{1, 2, 3, 1}, {2, 4, 6, 2}, {1, 0, 1, 5}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) {
            zeroColumn.a[i][j] = zc[i][j];
            dependent.a[i][j] = dep[i][j];
        }
    EXPECT_EQ(zeroColumn.Solve(), -1);
    EXPECT_EQ(dependent.Solve(), -1);
}

TEST(MathUtil, ThePrecisionSwitchRecordsAndRestores)
{
    // SetFpuPrecision returns the setting it replaces. The one found here is unknown, so it is
    // only kept, to be put back at the end for the tests that follow.
    const int outer = SetFpuPrecision(kFpuPrecisionDouble);
    EXPECT_EQ(SetFpuPrecision(kFpuPrecisionSingle), kFpuPrecisionDouble);
    EXPECT_EQ(SetFpuPrecision(kFpuPrecisionSingle), kFpuPrecisionSingle);
    // LoadFpuPrecision sets the precision as well, which the value returned by the next call
    // shows.
    LoadFpuPrecision(kFpuPrecisionExtended);
    EXPECT_EQ(SetFpuPrecision(kFpuPrecisionDouble), kFpuPrecisionExtended);
    LoadFpuPrecision(outer);
}
