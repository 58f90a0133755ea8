#pragma once
// Rotations as unit quaternions (w the scalar part), and their conversions to and from
// matrices, Euler angles and rotation vectors. Single precision, inline, on values.
#include <cmath>

#include "Framework/Matrix33.h"

struct Quaternion {
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}

    friend bool operator==(const Quaternion& a, const Quaternion& b)
    {
        return a.w == b.w && a.x == b.x && a.y == b.y && a.z == b.z;
    }
};

// Chooses the largest of w, x, y, z to divide by, so that no rotation loses precision.
inline Quaternion Matrix33ToQuaternion(const Matrix33& matrix)
{
    const auto& m = matrix.m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace + 1.0f > 0.0625f) {
        const float s = std::sqrt(trace + 1.0f);
        const float f = 0.5f / s;
        return Quaternion(s / 2.0f, (m[2][1] - m[1][2]) * f, (m[0][2] - m[2][0]) * f, (m[1][0] - m[0][1]) * f);
    }
    if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const float s = std::sqrt(m[0][0] + 1.0f - m[1][1] - m[2][2]);
        const float f = 0.5f / s;
        return Quaternion((m[2][1] - m[1][2]) * f, s / 2.0f, (m[1][0] + m[0][1]) * f, (m[2][0] + m[0][2]) * f);
    }
    if (m[1][1] > m[2][2]) {
        const float s = std::sqrt(m[1][1] + 1.0f - m[0][0] - m[2][2]);
        const float f = 0.5f / s;
        return Quaternion((m[0][2] - m[2][0]) * f, (m[1][0] + m[0][1]) * f, s / 2.0f, (m[2][1] + m[1][2]) * f);
    }
    const float s = std::sqrt(m[2][2] + 1.0f - m[0][0] - m[1][1]);
    const float f = 0.5f / s;
    return Quaternion((m[1][0] - m[0][1]) * f, (m[2][0] + m[0][2]) * f, (m[2][1] + m[1][2]) * f, s / 2.0f);
}

inline Matrix33 QuaternionToMatrix33(const Quaternion& q)
{
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return Matrix33(1.0f - 2.0f * yy - 2.0f * zz, 2.0f * xy - 2.0f * wz, 2.0f * xz + 2.0f * wy, //
                    2.0f * xy + 2.0f * wz, 1.0f - 2.0f * xx - 2.0f * zz, 2.0f * yz - 2.0f * wx, //
                    2.0f * xz - 2.0f * wy, 2.0f * yz + 2.0f * wx, 1.0f - 2.0f * xx - 2.0f * yy);
}

inline Vec3 QuaternionToEuler(const Quaternion& q)
{
    return QuaternionToMatrix33(q).GetEulerAngles();
}

// The quaternion of Ry(e.y)*Rx(e.x)*Rz(e.z), from the half angles.
inline Quaternion QuaternionFromEuler(const Vec3& e)
{
    const float sx = std::sin(e.x / 2.0f), cx = std::cos(e.x / 2.0f);
    const float sy = std::sin(e.y / 2.0f), cy = std::cos(e.y / 2.0f);
    const float sz = std::sin(e.z / 2.0f), cz = std::cos(e.z / 2.0f);
    return Quaternion(sx * sy * sz + cx * cy * cz, sx * cy * cz + cx * sy * sz, cz * cx * sy - sz * sx * cy,
                      sz * cx * cy - cz * sx * sy);
}

// The axis scaled by the angle; the zero vector for no rotation.
inline Vec3 QuaternionToRotationVector(const Quaternion& q)
{
    const float d = 1.0f - q.w * q.w;
    if (!(d > 0.0f))
        return Vec3();
    const float f = 2.0f * std::acos(q.w) / std::sqrt(d);
    return Vec3(q.x * f, q.y * f, q.z * f);
}

// Spherical interpolation from q0 (t = 0) to q1 (t = 1) along the shorter arc; nearly
// equal inputs are blended linearly. The result is not normalised.
inline Quaternion QuaternionSlerp(const Quaternion& q0, const Quaternion& q1, float t)
{
    float d = q0.w * q1.w + q0.x * q1.x + q0.y * q1.y + q0.z * q1.z;
    float sign = 1.0f;
    if (d < 0.0f) {
        d = -d;
        sign = -1.0f;
    }
    float a = 1.0f - t;
    float b = t;
    if (1.0f - d > 0.02f) {
        const float theta = std::acos(d);
        const float sinTheta = std::sin(theta);
        a = std::sin((1.0f - t) * theta) / sinTheta;
        b = std::sin(t * theta) / sinTheta;
    }
    b *= sign;
    return Quaternion(a * q0.w + b * q1.w, a * q0.x + b * q1.x, a * q0.y + b * q1.y, a * q0.z + b * q1.z);
}
