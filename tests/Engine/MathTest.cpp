// The engine's math: the two Euler orders and their inverse relation, the affine inverse
// and products, vectors, projections and frustum tests, quaternions, the eigenvector
// solver, the recorded precision word and the colour products of lighting.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Platform/Graphics/GfxMath.h"

using namespace tarn;

namespace {

// A quarter turn built from this float is slightly off, so its cosine comes out near zero rather
// than exactly zero. That is why rotated vectors are compared with a tolerance.
constexpr float kPi = 3.14159265f;

// Elements are indexed as row * 4 + column, so the translation sits at 12 to 14. A tolerance of 0
// demands exact ones and zeros. EXPECT rather than ASSERT lets one run report every wrong element.
void ExpectIdentity(const float* m, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m[r * 4 + c], r == c ? 1.0f : 0.0f, tolerance) << "element [" << r << "][" << c << "]";
}

// Reads three floats only, so the fourth element of a plane or colour needs its own check. The
// default tolerance is absolute and suits values of about one; larger translations need a wider
// one.
void ExpectVec(const float* v, float x, float y, float z, float tolerance = 1e-6f)
{
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}

// The position goes to SetPosition and a, b, c go to SetAngles in that order, in radians.
struct Pose {
    float x, y, z, a, b, c;
};

const Pose kPoses[] = {
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {10.0f, -3.0f, 250.0f, 0.0f, 1.2f, 0.0f},
    {-1.5f, 2.0f, 7.0f, 0.3f, -2.1f, 0.9f},
    {1000.0f, 50.0f, -4000.0f, -1.4f, 5.9f, -3.0f},
    {0.25f, 0.5f, 0.75f, 7.0f, -8.0f, 12.0f}, // angles beyond 2 pi
};

// Six planes of the box -1..1 on every axis, inside where n.p + d <= 0.
const float kUnitBoxPlanes[6][4] = {
    {-1.0f, 0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f, -1.0f}, {0.0f, -1.0f, 0.0f, -1.0f},
    {0.0f, 1.0f, 0.0f, -1.0f},  {0.0f, 0.0f, -1.0f, -1.0f}, {0.0f, 0.0f, 1.0f, -1.0f},
};

} // namespace

// ---- Transforms ---------------------------------------------------------------------

TEST(MathTransform, ObjectYawTurnsAheadToTheRight)
{
    cubeTransform t;
    // The directions expected below hold for this rotation order only, so the test stops here if a
    // default transform starts in another mode.
    ASSERT_EQ(t.rotationMode, 2);
    t.SetAngles(0.0f, kPi / 2, 0.0f);
    const float ahead[3] = {0.0f, 0.0f, 1.0f};
    float out[3];
    cubeMath::TransformPoint(ahead, out, &t);
    ExpectVec(out, 1.0f, 0.0f, 0.0f);
}

TEST(MathTransform, ObjectRotationIsRollThenPitchThenYaw)
{
    // A point on +x, rolled a quarter about z, lands on +y; pitching that a quarter about
    // x takes +y to +z; the quarter yaw then takes +z to +x.
    cubeTransform t;
    t.SetAngles(kPi / 2, kPi / 2, kPi / 2);
    const float right[3] = {1.0f, 0.0f, 0.0f};
    float out[3];
    cubeMath::RotateVector(right, out, &t);
    ExpectVec(out, 1.0f, 0.0f, 0.0f);

    // Without the yaw the point stops at +z. This case is needed because +x, the result above, is
    // also where an unrotated point would be. Pitching before rolling would give +y instead.
    t.SetAngles(kPi / 2, 0.0f, kPi / 2);
    cubeMath::RotateVector(right, out, &t);
    ExpectVec(out, 0.0f, 0.0f, 1.0f);
}

// An object rolls, pitches, yaws and then moves, so undoing it means moving back first and then
// undoing yaw, pitch and roll in that order. Negated values alone are not enough: the view mode
// must also reverse the Euler order and rotate its translation.
TEST(MathTransform, ViewPoseWithNegatedPositionAndAnglesInvertsTheObjectPose)
{
    for (const Pose& p : kPoses) {
        SCOPED_TRACE(testing::Message() << "pose " << p.x << " " << p.y << " " << p.z << " / " << p.a << " " << p.b
                                        << " " << p.c);
        cubeTransform object;
        object.SetPosition(p.x, p.y, p.z);
        object.SetAngles(p.a, p.b, p.c);

        // A view may be given its angles before or after its position: the translation
        // follows the rotation either way.
        cubeTransform viewAnglesLast(cubeTransform::kViewMode);
        viewAnglesLast.SetPosition(-p.x, -p.y, -p.z);
        viewAnglesLast.SetAngles(-p.a, -p.b, -p.c);
        cubeTransform viewAnglesFirst(cubeTransform::kViewMode);
        viewAnglesFirst.SetAngles(-p.a, -p.b, -p.c);
        viewAnglesFirst.SetPosition(-p.x, -p.y, -p.z);

        // Float precision relative to the size of the translation.
        const float tolerance = 1e-6f * (1.0f + std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z));
        // Both orders are multiplied: in one the object's translation passes through the view's
        // rotation, in the other the view's passes through the object's. The tolerance grows with
        // the pose: 1e-6 at the origin, about 0.005 for the one at (1000, 50, -4000).
        for (const cubeTransform* view : {&viewAnglesLast, &viewAnglesFirst}) {
            cubeMatrixRecord product;
            cubeMath::Multiply(&product, &object, view);
            ExpectIdentity(product.matrix, tolerance);
            cubeMath::Multiply(&product, view, &object);
            ExpectIdentity(product.matrix, tolerance);
        }
    }
}

// The reduction behaves like fmod, keeping the sign of the input: -1 stays -1 and does not become
// 5.28, while -13 loses two whole turns and becomes about -0.434.
TEST(MathTransform, AnglesAreReducedModuloTwoPiKeepingTheirSign)
{
    struct Case {
        float given, stored;
    };
    const float twoPi = 6.2831855f;
    const Case cases[] = {
        {1.0f, 1.0f},         {-1.0f, -1.0f},
        {7.0f, 7.0f - twoPi}, {-7.0f, -(7.0f - twoPi)},
        {twoPi, 0.0f},        {-13.0f, -(13.0f - 2 * twoPi)},
        {0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.given);
        cubeTransform t;
        t.SetAngles(c.given, c.given, c.given);
        // 99 lies outside the reduced range, so an output that is left unwritten fails the checks.
        float a = 99.0f, b = 99.0f, cc = 99.0f;
        t.GetAngles(&a, &b, &cc);
        EXPECT_NEAR(a, c.stored, 1e-5f);
        // Exact equality: the three angles must go through the same reduction.
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, cc);
        // signbit also tells -0 from +0, so a full positive turn has to come back as a positive
        // zero. The strict bound below keeps 2 pi itself out of the stored range.
        EXPECT_EQ(std::signbit(a), std::signbit(c.stored));
        EXPECT_LT(std::fabs(a), twoPi);
    }
    // Each output is optional.
    cubeTransform t;
    t.SetAngles(0.1f, 0.2f, 0.3f);
    float b = 0.0f;
    t.GetAngles(nullptr, &b, nullptr);
    EXPECT_FLOAT_EQ(b, 0.2f);
}

TEST(MathTransform, PositionIsTheTranslationOfAnObjectAndIsRotatedForAView)
{
    cubeTransform object;
    object.SetAngles(0.0f, kPi / 2, 0.0f);
    object.SetPosition(1.0f, 2.0f, 3.0f);
    // The translation is the fourth row, elements 12 to 14, because points are row vectors
    // multiplied from the left.
    ExpectVec(&object.matrix[12], 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(object.matrix[15], 1.0f);

    cubeTransform view(cubeTransform::kViewMode);
    view.SetAngles(0.0f, kPi / 2, 0.0f);
    view.SetPosition(1.0f, 2.0f, 3.0f);
    // (1, 2, 3) x the view's quarter yaw (rows (0,0,-1), (0,1,0), (1,0,0)).
    ExpectVec(&view.matrix[12], 3.0f, 2.0f, -1.0f);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    // GetPosition returns the values that were set, not the matrix row, which by now holds (3, 2,
    // -1). Code that needs a view's rotated translation has to read the matrix.
    view.GetPosition(&x, &y, &z);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.0f);
    EXPECT_EQ(z, 3.0f);
}

TEST(MathTransform, ScaleWaitsUntilApplied)
{
    cubeTransform t;
    t.SetAngles(0.4f, 0.0f, 0.0f);
    // This copy is the reference for two checks: SetScale must leave every matrix bit alone, and
    // ApplyScale must give these values times the factors.
    cubeTransform unscaled = t;
    t.SetScale(2.0f, 3.0f, 4.0f);
    EXPECT_TRUE(t.flags & cubeTransform::kScalePending);
    EXPECT_EQ(std::memcmp(t.matrix, unscaled.matrix, sizeof t.matrix), 0);

    t.ApplyScale();
    EXPECT_FALSE(t.flags & cubeTransform::kScalePending);
    const float factor[3] = {2.0f, 3.0f, 4.0f};
    // Each factor multiplies a whole row. With row vectors this scales along the object's own axes
    // before the rotation; multiplying columns would stretch the already rotated result.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(t.matrix[r * 4 + c], unscaled.matrix[r * 4 + c] * factor[r]);

    // Applied once only.
    cubeTransform once = t;
    // A second call must find the pending flag cleared and do nothing. Otherwise the factors would
    // build up, and the first row would end at 4 times its length instead of 2.
    t.ApplyScale();
    EXPECT_EQ(std::memcmp(t.matrix, once.matrix, sizeof t.matrix), 0);
}

TEST(MathTransform, AffineInverseUndoesThePose)
{
    cubeTransform t;
    t.SetAngles(0.3f, -2.1f, 0.9f);
    t.SetPosition(-1.5f, 2.0f, 7.0f);

    cubeMatrixRecord inverse;
    cubeMath::InvertAffine(&inverse, &t);
    cubeMatrixRecord product;
    cubeMath::Multiply(&product, &t, &inverse);
    ExpectIdentity(product.matrix, 1e-5f);

    // The bare-matrix form is compared bit for bit, so both forms need the same arithmetic in the
    // same order. A change to one that only alters rounding breaks this check.
    float bare[16];
    cubeMath::InvertAffineToMatrix(&t, bare);
    EXPECT_EQ(std::memcmp(bare, inverse.matrix, sizeof bare), 0);

    // In place.
    cubeTransform inverted = t;
    // Source and destination are the same matrix here, so no element may be overwritten while it
    // is still needed.
    inverted.Invert();
    EXPECT_EQ(std::memcmp(inverted.matrix, inverse.matrix, sizeof bare), 0);

    // A product with a bare matrix is the same product.
    float withBare[16];
    cubeMath::MultiplyRecordMatrix(&t, inverse.matrix, withBare);
    EXPECT_EQ(std::memcmp(withBare, product.matrix, sizeof withBare), 0);

    // The inverse of a rotation is its transpose.
    float transposed[16];
    // The 3x3 part is compared exactly, so the inverse may not differ from the transpose even by
    // rounding.
    cubeMath::Transpose(&t, transposed);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(transposed[r * 4 + c], inverse.matrix[r * 4 + c]);
    // The transpose is no inverse for a pose that has a position: the translation moves into the
    // fourth column, so element 3 receives the -1.5 from element 12.
    EXPECT_EQ(transposed[3 * 4 + 0], t.matrix[0 * 4 + 3]);
    EXPECT_EQ(transposed[0 * 4 + 3], t.matrix[3 * 4 + 0]);
}

TEST(MathTransform, SetIdentityResetsTheMatrixAndMarksIt)
{
    cubeTransform t;
    // Cleared first so that the valid mark checked at the end cannot be a leftover from the
    // constructor.
    t.flags = 0;
    t.SetAngles(1.0f, 2.0f, 3.0f);
    t.SetPosition(4.0f, 5.0f, 6.0f);
    t.SetIdentity();
    ExpectIdentity(t.matrix, 0.0f);
    EXPECT_TRUE(t.flags & cubeMatrixRecord::kValid);
}

// ---- Vectors, planes and projections ---------------------------------------------------

TEST(MathVectors, PointsTakeTheTranslationAndVectorsDoNot)
{
    cubeTransform t;
    t.SetAngles(0.0f, kPi / 2, 0.0f);
    t.SetPosition(10.0f, 20.0f, 30.0f);
    float v[3] = {0.0f, 0.0f, 2.0f};
    float out[3];
    cubeMath::TransformPoint(v, out, t.matrix);
    // The yaw turns (0, 0, 2) into (2, 0, 0) and the translation is added. Neighbouring floats
    // near 30 are about 2e-6 apart, more than the default tolerance, so a wider one is passed.
    ExpectVec(out, 12.0f, 20.0f, 30.0f, 1e-5f);
    // Input and output are the same array, so all three components must be read before the first
    // is written.
    cubeMath::RotateVector(v, v, t.matrix); // in place
    ExpectVec(v, 2.0f, 0.0f, 0.0f);
}

TEST(MathVectors, NormalizeLengthCrossAndDistance)
{
    float v[3] = {3.0f, 0.0f, 4.0f};
    EXPECT_FLOAT_EQ(cubeMath::Length(v), 5.0f);
    cubeMath::Normalize(v);
    ExpectVec(v, 0.6f, 0.0f, 0.8f);

    float zero[3] = {0.0f, 0.0f, 0.0f};
    // Dividing by a zero length would give NaN. A zero vector must come back unchanged, so callers
    // still have to expect a result that is not of unit length.
    cubeMath::Normalize(zero);
    EXPECT_EQ(zero[0], 0.0f);
    EXPECT_EQ(zero[1], 0.0f);
    EXPECT_EQ(zero[2], 0.0f);
    EXPECT_FALSE(std::isnan(zero[0]));

    const float x[3] = {1.0f, 0.0f, 0.0f}, y[3] = {0.0f, 1.0f, 0.0f};
    float z[3];
    cubeMath::Cross(x, y, z);
    ExpectVec(z, 0.0f, 0.0f, 1.0f);
    float a[3] = {0.0f, 1.0f, 0.0f};
    // Writing straight into the output would fail here: the y component becomes 0 before z = a.x *
    // b.y - a.y * b.x is computed, which would turn -1 into 0.
    cubeMath::Cross(a, x, a); // in place: y x x = -z
    ExpectVec(a, 0.0f, 0.0f, -1.0f);

    const float p[3] = {1.0f, 2.0f, 3.0f}, q[3] = {4.0f, -2.0f, 3.0f};
    // The difference is (-3, 4, 0), so the result is 9 + 16 = 25, with no square root taken.
    // Compare it with squared radii.
    EXPECT_FLOAT_EQ(cubeMath::DistanceSquared(p, q), 25.0f);
}

TEST(MathVectors, ReflectMatrixAppliesTheBaseFirst)
{
    cubeMath math;
    const float mirror[4] = {0.0f, 1.0f, 0.0f, 0.0f}; // y = 0
    float out[16];
    // A null base stands for the identity, leaving the mirror alone.
    math.ReflectMatrix(nullptr, mirror, out);
    const float p[3] = {1.0f, 2.0f, 3.0f};
    float r[3];
    cubeMath::TransformPoint(p, r, out);
    ExpectVec(r, 1.0f, -2.0f, 3.0f);

    // Lift by 5, then mirror: y = 2 goes to 7, then to -7.
    cubeTransform lift;
    lift.SetPosition(0.0f, 5.0f, 0.0f);
    // The other order would take y = 2 to -2 and then to 3, so -7 settles that the base comes
    // first.
    math.ReflectMatrix(lift.matrix, mirror, out);
    cubeMath::TransformPoint(p, r, out);
    ExpectVec(r, 1.0f, -7.0f, 3.0f);
}

TEST(MathVectors, HermiteAndPlaneTransformFollowTheHelpers)
{
    const float p1[3] = {0.0f, 0.0f, 0.0f}, t1[3] = {1.0f, 0.0f, 0.0f};
    const float p2[3] = {2.0f, 0.0f, 0.0f}, t2[3] = {1.0f, 0.0f, 0.0f};
    float out[3];
    // At 0.5 the end points weigh 1/2 each and the tangents 1/8 and -1/8. The equal tangents
    // cancel, which leaves the midpoint of 0 and 2.
    cubeMath::Hermite(out, p1, t1, p2, t2, 0.5f);
    ExpectVec(out, 1.0f, 0.0f, 0.0f);

    const float plane[4] = {0.0f, 0.0f, 1.0f, -2.0f};
    cubeTransform turn;
    turn.SetAngles(0.0f, kPi / 2, 0.0f); // a rotation: its own inverse transpose
    float moved[4];
    // The plane z = 2 becomes x = 2. Its distance term stays at -2 because the matrix has no
    // translation.
    cubeMath::TransformPlane(moved, plane, turn.matrix);
    ExpectVec(moved, 1.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(moved[3], -2.0f);
}

TEST(MathVectors, ProjectionsOfAView)
{
    float out[16];
    cubeMath::OrthoProjection(out);
    float expected[16];
    // The comparison is bit for bit, so the 14 by 14 extent and the 0.5 to 100 depth range must
    // match exactly.
    plat::gfx::MatrixOrthoLH(expected, 14.0f, 14.0f, 0.5f, 100.0f);
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);

    // A centred viewport: the aspect is the ratio of the angles, not of their tangents.
    cubeProjectionParams view;
    view.horizontalFov = 1.6f;
    view.verticalFov = 0.8f;
    view.nearClip = 1.0f;
    view.farClip = 500.0f;
    view.left = 0;
    view.top = 0;
    view.width = 800;
    view.height = 600;
    // The centre (400, 300) is half of 800 by 600 from a zero corner, so the viewport counts as
    // centred. The expected aspect is 1.6 / 0.8 = 2; the tangents of the half angles would give
    // about 2.44 and the pixel size 1.33.
    view.centreX = 400;
    view.centreY = 300;
    cubeMath::PerspectiveProjection(view, out);
    plat::gfx::MatrixPerspectiveFovLH(expected, 0.8f, 2.0f, 1.0f, 500.0f);
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);

    view.mirrored = true;
    cubeMath::PerspectiveProjection(view, out);
    // Mirroring flips only the horizontal scale, so the image swaps left and right while the
    // vertical scale is unchanged. It also reverses the winding of triangles on screen.
    EXPECT_EQ(out[0], -expected[0]);
    EXPECT_EQ(out[5], expected[5]);

    // Off centre: the frustum over the viewport's pixels.
    view.mirrored = false;
    // Moving the centre away from 400 is all it takes to switch to the off-centre projection; the
    // sizes, angles and clip distances stay as they were.
    view.centreX = 100;
    cubeMath::PerspectiveProjection(view, out);
    plat::gfx::MatrixPerspectiveOffCenterLH(expected, 0.0f, 800.0f, 0.0f, 600.0f, 1.0f, 500.0f);
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);
}

TEST(MathVectors, SphereAgainstSixPlanes)
{
    struct Case {
        float x, y, z, radius;
        bool in, partial;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0.5f, true, false},  // well inside
        {0.9f, 0.0f, 0.0f, 0.5f, true, true},   // reaches across x = 1
        {1.4f, 0.0f, 0.0f, 0.5f, true, true},   // centre outside, still reaching in
        {1.6f, 0.0f, 0.0f, 0.5f, false, false}, // beyond by more than the radius
        {0.0f, -3.0f, 0.0f, 0.5f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "centre " << c.x << " " << c.y << " " << c.z);
        const float centre[3] = {c.x, c.y, c.z};
        // Starts as the opposite of the expected value, so the function has to write it in every
        // case, including those where it returns false.
        bool partial = !c.partial;
        // A sphere is rejected once its centre lies beyond a plane by more than the radius. At x =
        // 1.4 the distance is 0.4, within 0.5, so it is kept as partial; at 1.6 it is 0.6 and is
        // rejected.
        EXPECT_EQ(cubeMath::SphereInPlanes(kUnitBoxPlanes, centre, c.radius, &partial), c.in);
        EXPECT_EQ(partial, c.partial);
        EXPECT_EQ(cubeMath::SphereInPlanes(kUnitBoxPlanes, centre, c.radius, nullptr), c.in);
    }
}

TEST(MathVectors, BoxAgainstSixPlanes)
{
    // Corners of the box lo..hi on every axis, the first one at lo.
    auto corners = [](float lo, float hi, float (*out)[3]) {
        // Bits 0, 1 and 2 of the index choose x, y and z, so corner 5 is (hi, lo, hi). Corner 0
        // must stay at lo, because the straddling cases below depend on which corner comes first.
        for (int i = 0; i < 8; ++i) {
            out[i][0] = (i & 1) ? hi : lo;
            out[i][1] = (i & 2) ? hi : lo;
            out[i][2] = (i & 4) ? hi : lo;
        }
    };
    float box[8][3];
    bool partial = true;

    corners(-0.5f, 0.5f, box);
    EXPECT_TRUE(cubeMath::BoxInPlanes(kUnitBoxPlanes, box, &partial));
    EXPECT_FALSE(partial);

    // Straddling x = 1 with the first corner inside: seen as whole (the test looks at the
    // first corner only).
    corners(0.5f, 1.5f, box);
    EXPECT_TRUE(cubeMath::BoxInPlanes(kUnitBoxPlanes, box, &partial));
    EXPECT_FALSE(partial);

    // Straddling x = -1 with the first corner outside: partial.
    corners(-1.5f, -0.5f, box);
    EXPECT_TRUE(cubeMath::BoxInPlanes(kUnitBoxPlanes, box, &partial));
    EXPECT_TRUE(partial);

    // Every corner lies beyond x = 1, so a single plane is enough to reject the box. The partial
    // flag is not checked after a rejection, and a caller may pass null for it.
    corners(2.0f, 3.0f, box);
    EXPECT_FALSE(cubeMath::BoxInPlanes(kUnitBoxPlanes, box, &partial));
    EXPECT_FALSE(cubeMath::BoxInPlanes(kUnitBoxPlanes, box, nullptr));
}

// ---- Quaternions ---------------------------------------------------------------------

TEST(MathQuaternion, MatrixRowsAndTheUntouchedFourthRow)
{
    const float half = 0.35f; // a turn of 0.7 about y
    // The order is x, y, z, w, with w holding the cosine of half the turn.
    const float q[4] = {0.0f, std::sin(half), 0.0f, std::cos(half)};
    float m[16];
    for (float& v : m)
        v = 42.0f;
    cubeMath::QuaternionToMatrix(q, m);
    // The turn runs opposite to SetAngles: here a positive angle about y takes +z towards -x,
    // while a positive yaw takes it towards +x. Mixing the two needs a change of sign.
    ExpectVec(&m[0], std::cos(0.7f), 0.0f, std::sin(0.7f));
    ExpectVec(&m[4], 0.0f, 1.0f, 0.0f);
    ExpectVec(&m[8], -std::sin(0.7f), 0.0f, std::cos(0.7f));
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_EQ(m[7], 0.0f);
    EXPECT_EQ(m[11], 0.0f);
    // Only the first three rows are written, so the caller must fill the fourth, for example with
    // a translation, before using the matrix as a whole.
    for (int i = 12; i < 16; ++i)
        EXPECT_EQ(m[i], 42.0f);

    const float unit[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    cubeMath::QuaternionToMatrix(unit, m);
    ExpectVec(&m[0], 1.0f, 0.0f, 0.0f, 0.0f);
    ExpectVec(&m[4], 0.0f, 1.0f, 0.0f, 0.0f);
    ExpectVec(&m[8], 0.0f, 0.0f, 1.0f, 0.0f);
}

// A quaternion and its negative describe the same rotation. Their dot product here is -1, so the
// second has to be negated before blending; otherwise the halfway blend would cancel to zero. The
// result keeps the sign of the first.
TEST(MathQuaternion, SlerpOfOppositeSignsIsTheFirstRotation)
{
    const float q1[4] = {0.1f, -0.5f, 0.3f, 0.8062258f};
    const float q2[4] = {-q1[0], -q1[1], -q1[2], -q1[3]};
    for (float t : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "t " << t);
        float out[4];
        cubeMath::Slerp(out, q1, q2, t);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i], q1[i], 1e-6f);
    }
}

TEST(MathQuaternion, SlerpFollowsTheArcAndBlendsNearRotationsLinearly)
{
    // From no turn to a quarter turn about y: halfway is an eighth turn, of unit length.
    const float q1[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float q2[4] = {0.0f, std::sin(kPi / 4), 0.0f, std::cos(kPi / 4)};
    float out[4];
    // The cosine between the two is about 0.707, far enough apart for the arc. It gives (0.383,
    // 0.924) for y and w, where a linear blend would give (0.354, 0.854), which is shorter than
    // one.
    cubeMath::Slerp(out, q1, q2, 0.5f);
    EXPECT_NEAR(out[1], std::sin(kPi / 8), 1e-6f);
    EXPECT_NEAR(out[3], std::cos(kPi / 8), 1e-6f);
    cubeMath::Slerp(out, q1, q2, 0.0f);
    EXPECT_NEAR(out[3], 1.0f, 1e-6f);
    cubeMath::Slerp(out, q1, q2, 1.0f);
    EXPECT_NEAR(out[1], q2[1], 1e-6f);
    EXPECT_NEAR(out[3], q2[3], 1e-6f);

    // Within 0.02 of each other (1 - cos): the plain linear blend, not renormalised.
    const float near[4] = {0.0f, std::sin(0.05f), 0.0f, std::cos(0.05f)};
    float blend[4] = {q1[0], q1[1], q1[2], q1[3]};
    // Here 1 - cos(0.05) is about 0.00125, under the 0.02 limit. The result is slightly shorter
    // than one, so repeated blending needs its own normalising.
    cubeMath::Slerp(blend, blend, near, 0.5f); // in place
    EXPECT_FLOAT_EQ(blend[1], 0.5f * near[1]);
    EXPECT_FLOAT_EQ(blend[3], 0.5f + 0.5f * near[3]);
}

// ---- Eigenvectors ----------------------------------------------------------------------

TEST(MathEigen, DiagonalMatrixIsDoneInTheFirstSweep)
{
    const double a[3][3] = {{3.0, 0.0, 0.0}, {0.0, -1.0, 0.0}, {0.0, 0.0, 2.5}};
    double values[3];
    double vectors[3][3];
    // The return value counts sweeps, and a matrix that is already diagonal still counts as one.
    // Values keep the order of the diagonal, 3, -1, 2.5; they are not sorted.
    EXPECT_EQ(cubeMath::EigenVectors(a, values, vectors), 1);
    EXPECT_EQ(values[0], 3.0);
    EXPECT_EQ(values[1], -1.0);
    EXPECT_EQ(values[2], 2.5);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(vectors[r][c], r == c ? 1.0 : 0.0);
}

TEST(MathEigen, SymmetricMatricesGiveOrthonormalEigenvectors)
{
    // The second matrix has eigenvalues 1, 3, 3 and the last 2, -1, -1. A repeated value leaves
    // its vectors free to turn within a plane, so the checks below test properties and compare
    // with no fixed vectors.
    const double matrices[][3][3] = {
        {{4.0, 1.0, 2.0}, {1.0, 3.0, 0.0}, {2.0, 0.0, 5.0}},
        {{2.0, 1.0, 0.0}, {1.0, 2.0, 0.0}, {0.0, 0.0, 3.0}},      // a repeated eigenvalue
        {{1e-3, 2e-4, 0.0}, {2e-4, 5e-4, 1e-4}, {0.0, 1e-4, 2e-3}}, // a covariance-sized one
        {{0.0, 1.0, 1.0}, {1.0, 0.0, 1.0}, {1.0, 1.0, 0.0}},
    };
    for (const auto& a : matrices) {
        SCOPED_TRACE(testing::Message() << "matrix starting " << a[0][0] << " " << a[0][1] << " " << a[0][2]);
        double values[3];
        double v[3][3];
        const int sweeps = cubeMath::EigenVectors(a, values, v);
        EXPECT_GT(sweeps, 0);
        // The largest element sets the tolerance, so the small matrix is held to about 2e-15
        // instead of passing on its size alone.
        double scale = 0.0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                scale = std::fmax(scale, std::fabs(a[r][c]));
        for (int j = 0; j < 3; ++j) {
            // A v = lambda v, column j.
            for (int r = 0; r < 3; ++r) {
                const double av = a[r][0] * v[0][j] + a[r][1] * v[1][j] + a[r][2] * v[2][j];
                EXPECT_NEAR(av, values[j] * v[r][j], 1e-12 * scale) << "column " << j << " row " << r;
            }
            // Columns must have unit length and be perpendicular to each other, also where
            // eigenvalues repeat. The tolerance is not scaled because unit vectors do not depend
            // on the size of the matrix.
            for (int k = 0; k < 3; ++k) {
                const double dot = v[0][j] * v[0][k] + v[1][j] * v[1][k] + v[2][j] * v[2][k];
                EXPECT_NEAR(dot, j == k ? 1.0 : 0.0, 1e-12);
            }
        }
        // The eigenvalues must add up to the trace, 4 + 3 + 5 = 12 for the first matrix, which
        // catches a value that is lost or returned twice.
        EXPECT_NEAR(values[0] + values[1] + values[2], a[0][0] + a[1][1] + a[2][2], 1e-12 * scale);
    }
}

// ---- Precision word and memory ---------------------------------------------------------

TEST(MathPrecision, ModesReplaceOnlyThePrecisionBits)
{
    cubeMath math;
    EXPECT_EQ(math.flags, 1u);
    EXPECT_EQ(math.savedPrecision, 0x300);
    ExpectIdentity(math.identity, 0.0f);
    EXPECT_EQ(math.GetControlWord(), 0x037F);

    // 1 and 2 are mode numbers: 2 selects 0x200 and 1 selects 0x300. Other arguments are masked
    // with 0x300 and used as bits, so 0x000 clears the field and leaves 0x007F.
    math.SetFPUPrecision(2);
    EXPECT_EQ(math.GetControlWord(), 0x027F);
    math.SetFPUPrecision(1);
    EXPECT_EQ(math.GetControlWord(), 0x037F);
    math.SetFPUPrecision(0x000);
    EXPECT_EQ(math.GetControlWord(), 0x007F);
    math.SetFPUPrecision(0xFFFF); // only bits 8 and 9 are taken
    EXPECT_EQ(math.GetControlWord(), 0x037F);
}

TEST(MathPrecision, IndicesAreCopiedWithTheirOffset)
{
    // The fourth index lies past the count. Had it been copied, 65535 + 100 would have wrapped to
    // 99 in 16 bits instead of leaving the 0.
    const uint16_t source[4] = {0, 1, 2, 65535};
    uint16_t merged[4] = {};
    cubeMath::OffsetIndices(merged, source, 3, 100);
    EXPECT_EQ(merged[0], 100);
    EXPECT_EQ(merged[1], 101);
    EXPECT_EQ(merged[2], 102);
    EXPECT_EQ(merged[3], 0); // n bounds the copy

    char bytes[6] = "abcde";
    // The ranges overlap by two bytes, so the copy must behave like memmove. A plain forward byte
    // loop would spread the first letter and give "aaaae".
    cubeMath::CopyBytes(bytes + 1, bytes, 3);
    EXPECT_STREQ(bytes, "aabce");
    // Null pointers are accepted when the count is zero.
    cubeMath::CopyBytes(nullptr, nullptr, 0);
}

// ---- Colour products -------------------------------------------------------------------

class MathColor : public ::testing::Test {
protected:
    // Light colours are indexed from 0 and material colours by kind from 1. Multiplied by their
    // intensities, the light's colours become (0.1, 0.2, 0.3) and (0.8, 0.4, 0.2), the values used
    // throughout the tests below.
    void SetUp() override
    {
        // Kind 1 (0.2, 0.4, 0.6) at intensity 0.5, kind 2 (1, 0.5, 0.25) at intensity 0.8.
        light.color[0] = {0.2f, 0.4f, 0.6f, 0.5f};
        light.color[1] = {1.0f, 0.5f, 0.25f, 0.8f};
        material.flags = 0;
        material.Color(1) = {0.5f, 0.5f, 0.5f, 1.0f, 1.0f};   // ambient
        material.Color(2) = {0.4f, 0.2f, 1.0f, 0.75f, 1.0f};  // diffuse
        material.Color(3) = {0.5f, 1.0f, 0.25f, 1.0f, 1.0f};  // specular
        material.Color(4) = {0.1f, 0.2f, 0.3f, 1.0f, 1.0f};   // emissive
        scene.ambientColor[0] = 0.3f;
        scene.ambientColor[1] = 0.6f;
        scene.ambientColor[2] = 0.9f;
    }

    cubeLight light;
    cubeMaterial material;
    cubeScene scene;
    // No product yields -1, so a channel still holding it was not written. The fixture is built
    // anew for each test, so changed flags and colours do not carry over.
    float out[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
};

TEST_F(MathColor, ShadowColorWithoutSceneOrLightIsHalfGrey)
{
    cubeMath::ShadowColor(nullptr, nullptr, out);
    // The fourth value is a weighted brightness whose weights 0.3, 0.59 and 0.11 add up to 1, so
    // an even grey gives the same grey there.
    for (float v : out)
        EXPECT_NEAR(v, 0.5f, 1e-6f);
}

TEST_F(MathColor, ShadowColorTakesTheLightsColoursAndTheScenesFactors)
{
    // A = (0.1, 0.2, 0.3), B = (0.8, 0.4, 0.2): 1 - (B - A).
    cubeMath::ShadowColor(nullptr, &light, out);
    // The blue channel is 1 - (0.2 - 0.3) = 1.1: shadow colours are not capped at 1, unlike the
    // ambient product.
    ExpectVec(out, 0.3f, 0.8f, 1.1f);
    EXPECT_NEAR(out[3], 0.3f * 0.3f + 0.59f * 0.8f + 0.11f * 1.1f, 1e-6f);

    // The scene's ambient replaces A; s = 0.5, k = 2: 1 - 0.5 (B - 2 ambient).
    scene.shadowFactorS = 0.5f;
    // k scales the ambient colour and s the whole difference, so the result is (0.9, 1.4, 1.8).
    scene.shadowFactorK = 2.0f;
    cubeMath::ShadowColor(&scene, &light, out);
    ExpectVec(out, 1.0f - 0.5f * (0.8f - 0.6f), 1.0f - 0.5f * (0.4f - 1.2f), 1.0f - 0.5f * (0.2f - 1.8f));

    // A scene without a light: B stays white.
    scene.shadowFactorS = 1.0f;
    scene.shadowFactorK = 1.0f;
    cubeMath::ShadowColor(&scene, nullptr, out);
    // With white for B and both factors at 1, the formula 1 - (1 - ambient) returns the scene's
    // ambient colour itself.
    ExpectVec(out, 0.3f, 0.6f, 0.9f);
}

TEST_F(MathColor, AmbientProductAndItsDefaults)
{
    // Nothing given: white, alpha 1.
    cubeMath::MaterialLightColor(nullptr, nullptr, nullptr, out);
    ExpectVec(out, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(out[3], 1.0f);

    // I1 x L1 x M1 + M4 with L1 = kind-1 colour x I1 = (0.1, 0.2, 0.3); alpha the diffuse alpha.
    cubeMath::MaterialLightColor(nullptr, &light, &material, out);
    // The intensity counts twice, once inside L1 and once as I1. Red is 0.5 * 0.1 * 0.5 + 0.1 =
    // 0.125.
    ExpectVec(out, 0.5f * 0.1f * 0.5f + 0.1f, 0.5f * 0.2f * 0.5f + 0.2f, 0.5f * 0.3f * 0.5f + 0.3f);
    EXPECT_EQ(out[3], 0.75f);

    // The scene's ambient colour replaces L1; the light's intensity still counts.
    cubeMath::MaterialLightColor(&scene, &light, &material, out);
    ExpectVec(out, 0.5f * 0.3f * 0.5f + 0.1f, 0.5f * 0.6f * 0.5f + 0.2f, 0.5f * 0.9f * 0.5f + 0.3f);

    // Without a light: L1 = I1 = 1. Channels are capped at 1.
    material.Color(4) = {0.8f, 0.0f, 0.0f, 1.0f, 1.0f};
    cubeMath::MaterialLightColor(nullptr, nullptr, &material, out);
    // Red would be 0.5 + 0.8 = 1.3 and is cut to 1; the other channels have no emissive part and
    // stay at 0.5.
    ExpectVec(out, 1.0f, 0.5f, 0.5f);
}

TEST_F(MathColor, AmbientProductFlagsScaleByTheDiffuseIntensity)
{
    material.flags = cubeMaterial::kAmbientByDiffuseIntensity;
    cubeMath::MaterialLightColor(nullptr, &light, &material, out);
    // The factor is the intensity of the light's second colour, 0.8, and it touches the ambient
    // term only: red is 0.025 * 0.8 + 0.1 = 0.12. The emissive flag below scales the other term
    // instead, giving 0.025 + 0.08 = 0.105.
    ExpectVec(out, 0.5f * 0.1f * 0.5f * 0.8f + 0.1f, 0.5f * 0.2f * 0.5f * 0.8f + 0.2f,
              0.5f * 0.3f * 0.5f * 0.8f + 0.3f);

    material.flags = cubeMaterial::kEmissiveByDiffuseIntensity;
    cubeMath::MaterialLightColor(nullptr, &light, &material, out);
    ExpectVec(out, 0.5f * 0.1f * 0.5f + 0.1f * 0.8f, 0.5f * 0.2f * 0.5f + 0.2f * 0.8f,
              0.5f * 0.3f * 0.5f + 0.3f * 0.8f);
}

TEST_F(MathColor, DiffuseProduct)
{
    // I2 x L2 x M2 with L2 = (0.8, 0.4, 0.2); alpha 0.
    cubeMath::MaterialLightColor2(&light, &material, out);
    ExpectVec(out, 0.8f * 0.8f * 0.4f, 0.8f * 0.4f * 0.2f, 0.8f * 0.2f * 1.0f);
    EXPECT_EQ(out[3], 0.0f);

    material.flags = cubeMaterial::kDiffuseByDiffuseIntensity;
    cubeMath::MaterialLightColor2(&light, &material, out);
    // With the flag the intensity enters a third time, after L2 and I2, so red drops from 0.256 to
    // 0.2048.
    ExpectVec(out, 0.8f * 0.8f * 0.4f * 0.8f, 0.8f * 0.4f * 0.2f * 0.8f, 0.8f * 0.2f * 1.0f * 0.8f);

    // Without a light: L2 = I2 = 1; without a material: black.
    cubeMath::MaterialLightColor2(nullptr, &material, out);
    ExpectVec(out, 0.4f, 0.2f, 1.0f);
    cubeMath::MaterialLightColor2(&light, nullptr, out);
    ExpectVec(out, 0.0f, 0.0f, 0.0f);
}

TEST_F(MathColor, SpecularProduct)
{
    // L2 x M3.
    cubeMath::MaterialLightColor3(&light, &material, out);
    // Unlike the diffuse product there is no separate intensity factor; it enters only through L2,
    // giving (0.4, 0.4, 0.05). The flag below adds it once more, giving (0.32, 0.32, 0.04).
    ExpectVec(out, 0.8f * 0.5f, 0.4f * 1.0f, 0.2f * 0.25f);
    EXPECT_EQ(out[3], -1.0f); // three channels only

    material.flags = cubeMaterial::kSpecularByDiffuseIntensity;
    cubeMath::MaterialLightColor3(&light, &material, out);
    ExpectVec(out, 0.8f * 0.5f * 0.8f, 0.4f * 1.0f * 0.8f, 0.2f * 0.25f * 0.8f);

    cubeMath::MaterialLightColor3(&light, nullptr, out);
    ExpectVec(out, 0.0f, 0.0f, 0.0f);
}
