// Matrix and vector helpers in the engine's conventions: left-handed space, row vectors,
// translation in the fourth row.
#include "Platform/Graphics/GfxMath.h"

#include <cmath>
#include <cstring>

namespace plat::gfx {

void MatrixIdentity(float* out)
{
    for (int i = 0; i < 16; ++i)
        out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void MatrixMultiply(float* out, const float* a, const float* b)
{
    // Each row of the result needs only the same row of a, so out may be a; when out is
    // b the later rows still need all of b, which is then read from a copy.
    float copy[16];
    if (out == b) {
        std::memcpy(copy, b, sizeof copy);
        b = copy;
    }
    for (int r = 0; r < 4; ++r) {
        const float a0 = a[r * 4 + 0], a1 = a[r * 4 + 1], a2 = a[r * 4 + 2], a3 = a[r * 4 + 3];
        out[r * 4 + 0] = a0 * b[0] + a1 * b[4] + a2 * b[8] + a3 * b[12];
        out[r * 4 + 1] = a0 * b[1] + a1 * b[5] + a2 * b[9] + a3 * b[13];
        out[r * 4 + 2] = a0 * b[2] + a1 * b[6] + a2 * b[10] + a3 * b[14];
        out[r * 4 + 3] = a0 * b[3] + a1 * b[7] + a2 * b[11] + a3 * b[15];
    }
}

void MatrixRotationYawPitchRoll(float* out, float yaw, float pitch, float roll)
{
    const float sa = std::sin(pitch), ca = std::cos(pitch);
    const float sb = std::sin(yaw), cb = std::cos(yaw);
    const float sc = std::sin(roll), cc = std::cos(roll);
    out[0] = cb * cc + sa * sb * sc;
    out[1] = ca * sc;
    out[2] = sa * cb * sc - sb * cc;
    out[3] = 0.0f;
    out[4] = sa * sb * cc - cb * sc;
    out[5] = ca * cc;
    out[6] = sa * cb * cc + sb * sc;
    out[7] = 0.0f;
    out[8] = ca * sb;
    out[9] = -sa;
    out[10] = ca * cb;
    out[11] = 0.0f;
    out[12] = 0.0f;
    out[13] = 0.0f;
    out[14] = 0.0f;
    out[15] = 1.0f;
}

void MatrixPerspectiveFovLH(float* out, float fovY, float aspect, float zn, float zf)
{
    // The focal lengths: y spans -1..1 at the edges of the vertical field of view, x the
    // same scaled by the aspect ratio. Depth: z' = (z - zn) * zf / (zf - zn), divided by w = z.
    const float yScale = 1.0f / std::tan(fovY * 0.5f);
    const float xScale = yScale / aspect;
    const float q = zf / (zf - zn);
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = xScale;
    out[5] = yScale;
    out[10] = q;
    out[11] = 1.0f;
    out[14] = -zn * q;
}

void MatrixPerspectiveOffCenterLH(float* out, float left, float right, float bottom, float top, float zn,
                                  float zf)
{
    // x' = (2 zn x - (l + r) z) / (r - l), divided by w = z, maps l..r at z = zn to -1..1;
    // likewise for y; depth as in the centred projection.
    const float q = zf / (zf - zn);
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 2.0f * zn / (right - left);
    out[5] = 2.0f * zn / (top - bottom);
    out[8] = (left + right) / (left - right);
    out[9] = (top + bottom) / (bottom - top);
    out[10] = q;
    out[11] = 1.0f;
    out[14] = -zn * q;
}

void MatrixOrthoLH(float* out, float width, float height, float zn, float zf)
{
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 2.0f / width;
    out[5] = 2.0f / height;
    out[10] = 1.0f / (zf - zn);
    out[14] = zn / (zn - zf);
    out[15] = 1.0f;
}

void PlaneNormalize(float* out, const float* plane)
{
    const float a = plane[0], b = plane[1], c = plane[2], d = plane[3];
    const float length = std::sqrt(a * a + b * b + c * c);
    const float k = length > 0.0f ? 1.0f / length : 1.0f;
    out[0] = a * k;
    out[1] = b * k;
    out[2] = c * k;
    out[3] = d * k;
}

void MatrixReflect(float* out, const float* plane)
{
    // A point p goes to p - 2 (n.p + d) n with the unit normal n: the linear part is
    // I - 2 n n^T (symmetric) and the translation -2 d n.
    float p[4];
    PlaneNormalize(p, plane);
    const float a = p[0], b = p[1], c = p[2], d = p[3];
    out[0] = 1.0f - 2.0f * a * a;
    out[1] = -2.0f * a * b;
    out[2] = -2.0f * a * c;
    out[3] = 0.0f;
    out[4] = -2.0f * a * b;
    out[5] = 1.0f - 2.0f * b * b;
    out[6] = -2.0f * b * c;
    out[7] = 0.0f;
    out[8] = -2.0f * a * c;
    out[9] = -2.0f * b * c;
    out[10] = 1.0f - 2.0f * c * c;
    out[11] = 0.0f;
    out[12] = -2.0f * a * d;
    out[13] = -2.0f * b * d;
    out[14] = -2.0f * c * d;
    out[15] = 1.0f;
}

void PlaneTransform(float* out, const float* plane, const float* m)
{
    const float a = plane[0], b = plane[1], c = plane[2], d = plane[3];
    for (int i = 0; i < 4; ++i)
        out[i] = a * m[i] + b * m[4 + i] + c * m[8 + i] + d * m[12 + i];
}

void Vec3Hermite(float* out, const float* p1, const float* t1, const float* p2, const float* t2, float s)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float h1 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float h2 = s3 - 2.0f * s2 + s;
    const float h3 = -2.0f * s3 + 3.0f * s2;
    const float h4 = s3 - s2;
    float r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = h1 * p1[i] + h2 * t1[i] + h3 * p2[i] + h4 * t2[i];
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

void Vec3Normalize(float* out, const float* v)
{
    const float x = v[0], y = v[1], z = v[2];
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length > 0.0f) {
        const float k = 1.0f / length;
        out[0] = x * k;
        out[1] = y * k;
        out[2] = z * k;
    } else {
        out[0] = x;
        out[1] = y;
        out[2] = z;
    }
}

} // namespace plat::gfx
