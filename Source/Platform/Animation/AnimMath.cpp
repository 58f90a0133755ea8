// The animation module's vector, quaternion and matrix arithmetic (row vectors).
#include "Platform/Animation/AnimMath.h"

#include <cmath>

namespace plat::anim {

namespace {

// The Hamilton product a b: b applied first, then a.
Quat Multiply(const Quat& a, const Quat& b)
{
    // The vector part is a.w * b.xyz + b.w * a.xyz + a.xyz cross b.xyz, and w is the product of
    // the scalars minus the dot of the vector parts. The cross product makes the order of the
    // operands matter.
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

} // namespace

bool IsFinite(float v) { return std::isfinite(v); }

Vec3 Vec3::Normalized() const
{
    const float length = Length();
    // Written as a negated test so that a NaN length is caught along with zero; both give the zero
    // vector instead of a division that spreads NaN.
    if (!(length > 0.0f))
        return {};
    return *this * (1.0f / length);
}

Quat Quat::Normalized() const
{
    const float length = std::sqrt(Dot(*this));
    // Catches zero, NaN and a squared length that overflowed to infinity. The empty braces give
    // the identity, since w defaults to 1.
    if (!(length > 0.0f) || !std::isfinite(length))
        return {};
    const float f = 1.0f / length;
    return {x * f, y * f, z * f, w * f};
}

Quat Quat::FromAxisAngle(const Vec3& axis, float angle)
{
    const Vec3 a = axis.Normalized();
    // A quaternion holds half the angle: 90 degrees about z gives s = sin 45 = 0.7071 and the
    // result (0, 0, 0.7071, 0.7071).
    const float s = std::sin(angle * 0.5f);
    return {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5f)};
}

// The operands are swapped because Multiply applies its second one first.
Quat Then(const Quat& a, const Quat& b) { return Multiply(b, a); }

Quat Slerp(const Quat& a, const Quat& b, float t)
{
    Quat to = b;
    float cosine = a.Dot(b);
    // q and -q are the same rotation, so a negative cosine means b lies on the far side. Negating
    // it takes the shorter arc, and the cosine must change sign with it or acos would still give
    // the long angle.
    if (cosine < 0.0f) {
        cosine = -cosine;
        to = {-b.x, -b.y, -b.z, -b.w};
    }
    float fa = 1.0f - t;
    float fb = t;
    // Below this limit the angle is more than about 1.8 degrees. Closer than that, sin(angle)
    // nears zero and makes a poor divisor, and rounding can push the cosine above 1, where acos
    // gives NaN; the linear weights set above are then kept.
    if (cosine < 0.9995f) {
        const float angle = std::acos(cosine);
        const float s = std::sin(angle);
        // With 60 degrees between the quaternions and t = 0.5, both weights are sin 30 / sin 60 =
        // 0.577. They add up to more than 1, which keeps the result on the unit sphere.
        fa = std::sin((1.0f - t) * angle) / s;
        fb = std::sin(t * angle) / s;
    }
    return Quat{a.x * fa + to.x * fb, a.y * fa + to.y * fb, a.z * fa + to.z * fb, a.w * fa + to.w * fb}.Normalized();
}

Quat Nlerp(const Quat& a, const Quat& b, float t)
{
    // Flipping the weight of b does the same as negating b itself. A dot product of exactly 0
    // keeps the plus sign.
    const float sign = a.Dot(b) < 0.0f ? -1.0f : 1.0f;
    const float fa = 1.0f - t;
    const float fb = t * sign;
    // The straight line between two unit quaternions passes inside the sphere: halfway between
    // perpendicular ones the length is 0.707, so the sum has to be scaled back to 1.
    return Quat{a.x * fa + b.x * fb, a.y * fa + b.y * fb, a.z * fa + b.z * fb, a.w * fa + b.w * fb}.Normalized();
}

// Builds a whole matrix for each call; to turn many vectors by one rotation, build Mat4::Rotation
// once and reuse it.
Vec3 Rotate(const Quat& q, const Vec3& v) { return Mat4::Rotation(q).TransformVector(v); }

Mat4 Mat4::Translation(const Vec3& t)
{
    Mat4 r;
    r.SetTranslation(t);
    return r;
}

Mat4 Mat4::Scale(const Vec3& s)
{
    Mat4 r;
    r.m[0] = s.x;
    r.m[5] = s.y;
    r.m[10] = s.z;
    return r;
}

// Expects a unit quaternion and does not normalise it; another length would bring scale and skew
// into the rows. Row 3 and the last column keep their identity values.
Mat4 Mat4::Rotation(const Quat& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Mat4 r;
    r.m[0] = 1.0f - 2.0f * (y * y + z * z);
    // For 90 degrees about z, z = w = 0.7071, so m[0] = 1 - 2 * 0.5 = 0 and m[1] = 2 * 0.5 = 1:
    // row 0 becomes (0, 1, 0), and the x axis turns to y.
    r.m[1] = 2.0f * (x * y + w * z);
    r.m[2] = 2.0f * (x * z - w * y);
    r.m[4] = 2.0f * (x * y - w * z);
    r.m[5] = 1.0f - 2.0f * (x * x + z * z);
    r.m[6] = 2.0f * (y * z + w * x);
    r.m[8] = 2.0f * (x * z + w * y);
    r.m[9] = 2.0f * (y * z - w * x);
    r.m[10] = 1.0f - 2.0f * (x * x + y * y);
    return r;
}

Mat4 operator*(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            r.m[row * 4 + col] = a.m[row * 4] * b.m[col] + a.m[row * 4 + 1] * b.m[4 + col] +
                                 a.m[row * 4 + 2] * b.m[8 + col] + a.m[row * 4 + 3] * b.m[12 + col];
        }
    }
    return r;
}

Mat4 Mat4::Inverse() const
{
    // Cofactor expansion of the general 4x4 inverse.
    const float* a = m;
    float inv[16];
    // Each entry is a signed 3x3 minor already placed at its transposed position, so only the
    // division by the determinant is left. The entries are filled column by column.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands along the first row of the matrix, reusing the four cofactors that form the first
    // column of inv.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0.0f || !std::isfinite(det))
        return {};
    Mat4 r;
    const float f = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        r.m[i] = inv[i] * f;
    return r;
}

Quat RotationOf(const Mat4& matrix)
{
    // Column-convention elements c[i][j] are the transposed rows.
    const Vec3 r0 = matrix.Row(0).Normalized();
    const Vec3 r1 = matrix.Row(1).Normalized();
    const Vec3 r2 = matrix.Row(2).Normalized();
    // The rows are unit length by now, so scale has dropped out of the elements. They are renamed
    // as transposed because the formulas below are written for column vectors.
    const float c00 = r0.x, c01 = r1.x, c02 = r2.x;
    const float c10 = r0.y, c11 = r1.y, c12 = r2.y;
    const float c20 = r0.z, c21 = r1.z, c22 = r2.z;
    const float trace = c00 + c11 + c22;
    Quat q;
    // The trace of a rotation is 4w² - 1, and s below equals 4w. A positive trace therefore keeps
    // the divisor above 2; otherwise the largest diagonal element picks the component to divide
    // by.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        // For 90 degrees about z the trace is 1 and s = 2.828, so z = (1 + 1) / 2.828 = 0.7071 and
        // w = 0.25 * 2.828 = 0.7071.
        q = {(c21 - c12) / s, (c02 - c20) / s, (c10 - c01) / s, 0.25f * s};
    } else if (c00 > c11 && c00 > c22) {
        // Here s is 4|x|. A half turn about x has the diagonal (1, -1, -1): the trace is -1, s = 4
        // and x = 1, where the first branch would have divided by zero.
        const float s = std::sqrt(1.0f + c00 - c11 - c22) * 2.0f;
        q = {0.25f * s, (c01 + c10) / s, (c02 + c20) / s, (c21 - c12) / s};
    } else if (c11 > c22) {
        const float s = std::sqrt(1.0f + c11 - c00 - c22) * 2.0f;
        q = {(c01 + c10) / s, 0.25f * s, (c12 + c21) / s, (c02 - c20) / s};
    } else {
        const float s = std::sqrt(1.0f + c22 - c00 - c11) * 2.0f;
        q = {(c02 + c20) / s, (c12 + c21) / s, 0.25f * s, (c10 - c01) / s};
    }
    return q.Normalized();
}

} // namespace plat::anim
