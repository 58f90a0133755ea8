#pragma once
// A 3x3 single-precision rotation matrix, row by row (m[r][c]). Vectors are columns: the
// matrix maps v to M*v, and the columns of an orientation are the body's X, Y and Z axes
// in world coordinates.
//
// Euler angles are the angles about X, Y and Z of the orientation Ry(y)*Rx(x)*Rz(z).
#include <cmath>
#include <numbers>

#include "Framework/Vec3.h"

struct Matrix33 {
    float m[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

    constexpr Matrix33() = default;
    constexpr Matrix33(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22)
        : m{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}}
    {
    }

    Vec3 Transform(const Vec3& v) const
    {
        return Vec3(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                    m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
    }
    // A point given in the body's axes, in world coordinates: origin + M*local.
    Vec3 TransformPoint(const Vec3& origin, const Vec3& local) const { return origin + Transform(local); }
    // A world point in the body's axes: transpose(M)*(point - origin).
    Vec3 LocalOffset(const Vec3& origin, const Vec3& point) const
    {
        const Vec3 d = point - origin;
        return Vec3(m[0][0] * d.x + m[1][0] * d.y + m[2][0] * d.z, m[0][1] * d.x + m[1][1] * d.y + m[2][1] * d.z,
                    m[0][2] * d.x + m[1][2] * d.y + m[2][2] * d.z);
    }

    // this = a*b (either may be this).
    void Multiply(const Matrix33& a, const Matrix33& b)
    {
        Matrix33 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        *this = r;
    }

    // The Euler angles of the orientation. At a pitch of +-90 degrees the roll about Z is
    // folded into y and z is 0. An m12 that rounding has pushed past +-1 counts as +-1,
    // rather than giving no angle at all.
    Vec3 GetEulerAngles() const
    {
        const float s = m[1][2];
        if (s >= 1.0f || s <= -1.0f) {
            const float x = s > 0.0f ? -std::numbers::pi_v<float> / 2.0f : std::numbers::pi_v<float> / 2.0f;
            return Vec3(x, std::atan2(-m[2][0], m[0][0]), 0.0f);
        }
        return Vec3(-std::asin(s), std::atan2(m[0][2], m[2][2]), std::atan2(m[1][0], m[1][1]));
    }

    // M = M*Rx(angle), M*Ry(angle), M*Rz(angle); the new Euler angles go to euler.
    void RotateLocalX(float angle, Vec3& euler)
    {
        const float c = std::cos(angle), s = std::sin(angle);
        for (auto& row : m) {
            const float a = row[1], b = row[2];
            row[1] = a * c + b * s;
            row[2] = b * c - a * s;
        }
        euler = GetEulerAngles();
    }
    void RotateLocalY(float angle, Vec3& euler)
    {
        const float c = std::cos(angle), s = std::sin(angle);
        for (auto& row : m) {
            const float a = row[0], b = row[2];
            row[0] = a * c - b * s;
            row[2] = a * s + b * c;
        }
        euler = GetEulerAngles();
    }
    void RotateLocalZ(float angle, Vec3& euler)
    {
        const float c = std::cos(angle), s = std::sin(angle);
        for (auto& row : m) {
            const float a = row[0], b = row[1];
            row[0] = a * c + b * s;
            row[1] = b * c - a * s;
        }
        euler = GetEulerAngles();
    }

    // M = M*R, R the rotation about v by |v| radians; the zero vector changes nothing.
    // Each row r becomes Q*r, Q the rotation by |v| about -v, which is the transpose of R.
    // A vector whose squared length underflows (below about 1e-23) turns by an angle that
    // rounds to none: it changes nothing either, where dividing by its length of 0 would
    // fill M with NaN.
    void RotateByVector(const Vec3& v)
    {
        const float angle = v.Length();
        if (angle == 0.0f)
            return;
        const float nx = -v.x / angle, ny = -v.y / angle, nz = -v.z / angle;
        const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
        const Matrix33 q(c + nx * nx * t, nx * ny * t - nz * s, nx * nz * t + ny * s, nx * ny * t + nz * s, c + ny * ny * t,
                         ny * nz * t - nx * s, nx * nz * t - ny * s, ny * nz * t + nx * s, c + nz * nz * t);
        for (auto& row : m) {
            const Vec3 r = q.Transform(Vec3(row[0], row[1], row[2]));
            row[0] = r.x;
            row[1] = r.y;
            row[2] = r.z;
        }
    }

    friend bool operator==(const Matrix33& a, const Matrix33& b)
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (a.m[i][j] != b.m[i][j])
                    return false;
        return true;
    }
};

// Ry(e.y)*Rx(e.x)*Rz(e.z).
inline Matrix33 Matrix33FromEuler(const Vec3& e)
{
    const float sx = std::sin(e.x), cx = std::cos(e.x);
    const float sy = std::sin(e.y), cy = std::cos(e.y);
    const float sz = std::sin(e.z), cz = std::cos(e.z);
    return Matrix33(sx * sy * sz + cy * cz, sx * sy * cz - cy * sz, cx * sy, cx * sz, cx * cz, -sx, sx * cy * sz - sy * cz,
                    sy * sz + sx * cy * cz, cx * cy);
}

// Ry(a)*Rz(b).
inline Matrix33 Matrix33FromTwoAngles(float a, float b)
{
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    return Matrix33(ca * cb, -ca * sb, sa, sb, cb, 0.0f, -sa * cb, sa * sb, ca);
}

// The Euler angles of the frame whose Y axis is B and whose X axis is at right angles to
// both A and B. False, with out untouched, when out is null, A or B is zero, or A and B
// are exactly parallel.
inline bool EulerFromDirections(const Vec3& a, const Vec3& b, Vec3* out)
{
    if (!out || a.IsZero() || b.IsZero())
        return false;
    Vec3 na = -a;
    na.Normalize();
    Vec3 nb = b;
    nb.Normalize();
    if (nb == -na || nb == na)
        return false;
    Vec3 x;
    x.Cross(nb, na);
    x.Normalize();
    Vec3 z;
    z.Cross(x, nb);
    *out = Matrix33(x.x, nb.x, z.x, x.y, nb.y, z.y, x.z, nb.z, z.z).GetEulerAngles();
    return true;
}
