#pragma once
// The small vector, quaternion and matrix types of the animation module. Matrices follow
// the engine's convention: 4x4 floats stored row by row (element [r][c] at m[r * 4 + c])
// for row vectors, so a point p goes to p x M and row 3 holds the translation. A chain
// of transforms therefore reads left to right: local x parent world.
#include <cmath>

namespace plat::anim {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3& operator+=(const Vec3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    float Dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3 Cross(const Vec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    float Length() const { return std::sqrt(Dot(*this)); }
    // Unit length; a zero vector stays zero.
    Vec3 Normalized() const;
};

inline Vec3 Lerp(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * t; }

// A rotation as a quaternion (w the scalar part).
struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    float Dot(const Quat& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    // Unit length; a quaternion of zero length is the identity.
    Quat Normalized() const;
    Quat Conjugate() const { return {-x, -y, -z, w}; }
    // The rotation of angle radians about a unit axis.
    static Quat FromAxisAngle(const Vec3& axis, float angle);
};

// a then b: the rotation that applies a first and b after it (matching the matrices'
// left-to-right order).
Quat Then(const Quat& a, const Quat& b);
// Spherical interpolation along the shorter arc; nearly equal rotations are lerped.
Quat Slerp(const Quat& a, const Quat& b, float t);
// Normalised linear interpolation along the shorter arc (for blending poses).
Quat Nlerp(const Quat& a, const Quat& b, float t);
// v turned by q.
Vec3 Rotate(const Quat& q, const Vec3& v);

struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Mat4 Identity() { return {}; }
    static Mat4 Translation(const Vec3& t);
    static Mat4 Scale(const Vec3& s);
    static Mat4 Rotation(const Quat& q);

    // a x b: a applied first, then b.
    friend Mat4 operator*(const Mat4& a, const Mat4& b);
    // p x M with w = 1.
    Vec3 TransformPoint(const Vec3& p) const
    {
        return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
    }
    // v x M without the translation.
    Vec3 TransformVector(const Vec3& v) const
    {
        return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
                v.x * m[2] + v.y * m[6] + v.z * m[10]};
    }
    Vec3 GetTranslation() const { return {m[12], m[13], m[14]}; }
    void SetTranslation(const Vec3& t)
    {
        m[12] = t.x;
        m[13] = t.y;
        m[14] = t.z;
    }
    Vec3 Row(int r) const { return {m[r * 4], m[r * 4 + 1], m[r * 4 + 2]}; }
    void SetRow(int r, const Vec3& v)
    {
        m[r * 4] = v.x;
        m[r * 4 + 1] = v.y;
        m[r * 4 + 2] = v.z;
    }
    // The full inverse; a singular matrix gives the identity.
    Mat4 Inverse() const;
};

// The rotation part of a matrix without scale, as a quaternion (rows normalised first).
Quat RotationOf(const Mat4& matrix);

bool IsFinite(float v);

} // namespace plat::anim
