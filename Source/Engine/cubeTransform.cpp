// The pose record: Euler angles in the two rotation orders, position, scale and the
// affine inverse.
#include "Engine/cubeTransform.h"

#include <cmath>

#include "Engine/cubeMath.h"
#include "Platform/Graphics/GfxMath.h"

namespace tarn {

namespace {

// 2 pi as the float the angles are reduced by.
constexpr float kTwoPi = 6.2831855f;

} // namespace

// Only the matrix is reset: position, angles, scale and a pending scale stay, so a later setter
// rebuilds its part from those fields.
void cubeTransform::SetIdentity()
{
    plat::gfx::MatrixIdentity(matrix);
    flags |= kValid;
}

void cubeTransform::SetPosition(float x, float y, float z)
{
    position[0] = x;
    position[1] = y;
    position[2] = z;
    RebuildTranslation();
}

void cubeTransform::SetAngles(float a, float b, float c)
{
    // The remainder keeps the sign: 7.0 becomes about 0.717 and -7.0 about -0.717.
    angles[0] = std::fmod(a, kTwoPi);
    angles[1] = std::fmod(b, kTwoPi);
    angles[2] = std::fmod(c, kTwoPi);
    RebuildRotation();
    // This must follow RebuildRotation, since the view translation is computed from the new
    // rotation rows.
    if (rotationMode == kViewMode)
        RebuildTranslation();
}

void cubeTransform::GetPosition(float* x, float* y, float* z) const
{
    if (x)
        *x = position[0];
    if (y)
        *y = position[1];
    if (z)
        *z = position[2];
}

void cubeTransform::GetAngles(float* a, float* b, float* c) const
{
    if (a)
        *a = angles[0];
    if (b)
        *b = angles[1];
    if (c)
        *c = angles[2];
}

void cubeTransform::SetScale(float x, float y, float z)
{
    scale[0] = x;
    scale[1] = y;
    scale[2] = z;
    flags |= kScalePending;
}

void cubeTransform::ApplyScale()
{
    if (!(flags & kScalePending))
        return;
    // Scaling whole rows stretches along the object's own axes, before rotation; row 3 is left
    // alone. The product is made in place, so scales 2 and then 3, each applied with no SetAngles
    // between, give 6.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            matrix[row * 4 + col] *= scale[row];
    flags &= ~kScalePending;
}

void cubeTransform::Invert() { cubeMath::InvertAffine(this, this); }

void cubeTransform::RebuildRotation()
{
    const float a = angles[0], b = angles[1], c = angles[2];
    // Ry(b) x Rx(a) x Rz(c) multiplied out. Row 3 is not written here.
    if (rotationMode == kViewMode) {
        const float sa = std::sin(a), ca = std::cos(a);
        const float sb = std::sin(b), cb = std::cos(b);
        const float sc = std::sin(c), cc = std::cos(c);
        float* m = matrix;
        m[0] = cb * cc - sa * sb * sc;
        m[1] = cb * sc + sa * sb * cc;
        m[2] = -ca * sb;
        m[3] = 0.0f;
        m[4] = -ca * sc;
        m[5] = ca * cc;
        m[6] = sa;
        m[7] = 0.0f;
        m[8] = sa * cb * sc + sb * cc;
        m[9] = sb * sc - sa * cb * cc;
        m[10] = ca * cb;
        m[11] = 0.0f;
        return;
    }
    // The yaw-pitch-roll helper writes a whole matrix; the translation row is not the
    // rotation's to change.
    const float t0 = matrix[12], t1 = matrix[13], t2 = matrix[14], t3 = matrix[15];
    // Yaw comes first in the argument list, hence b before a.
    plat::gfx::MatrixRotationYawPitchRoll(matrix, b, a, c);
    matrix[12] = t0;
    matrix[13] = t1;
    matrix[14] = t2;
    matrix[15] = t3;
}

void cubeTransform::RebuildTranslation()
{
    if (rotationMode == kViewMode) {
        // Position times rotation: with b a quarter turn and a = c = 0, row 2 is (1, 0, 0), so
        // position (0, 0, 5) gives translation (5, 0, 0).
        cubeMath::RotateVector(position, &matrix[12], matrix);
    } else {
        matrix[12] = position[0];
        matrix[13] = position[1];
        matrix[14] = position[2];
    }
    matrix[15] = 1.0f;
}

} // namespace tarn
