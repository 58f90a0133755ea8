#pragma once
// A three-float vector: positions in metres, directions, Euler angles in radians.
// Every operation is inline single-precision arithmetic on values.
#include <cmath>

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
    float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(LengthSquared()); }

    // this = a + b
    void Add(const Vec3& a, const Vec3& b) { *this = Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
    // this = a - b
    void SetDifference(const Vec3& a, const Vec3& b) { *this = Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
    // this = v * s
    void Scale(const Vec3& v, float s) { *this = Vec3(v.x * s, v.y * s, v.z * s); }
    static float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // this = a x b (a or b may be this)
    void Cross(const Vec3& a, const Vec3& b)
    {
        *this = Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    }
    // Divides by the length; the zero vector is the caller's concern.
    void Normalize()
    {
        const float inverse = 1.0f / Length();
        x *= inverse;
        y *= inverse;
        z *= inverse;
    }
    // As Normalize, but leaves a vector without length unchanged.
    void NormalizeSafe()
    {
        if (LengthSquared() > 0.0f)
            Normalize();
    }

    friend Vec3 operator+(const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
    friend Vec3 operator-(const Vec3& a, const Vec3& b) { return Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
    friend Vec3 operator-(const Vec3& v) { return Vec3(-v.x, -v.y, -v.z); }
    friend Vec3 operator*(const Vec3& v, float s) { return Vec3(v.x * s, v.y * s, v.z * s); }
    friend Vec3 operator*(float s, const Vec3& v) { return Vec3(v.x * s, v.y * s, v.z * s); }
    friend bool operator==(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

inline bool IsFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
