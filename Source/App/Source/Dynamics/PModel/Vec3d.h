#pragma once
// Double-precision vectors and rotations of the multibody model and its rigid bodies.
// Everything here runs several times per sub-step, so it is inline and allocation-free.
// The formulas keep the order of operations they are written in: results are compared
// to the last digit between the generic and the generated constraint solvers, and
// between a finished step and a restored one.
#include <cmath>

#include "Framework/Vec3.h"

namespace tarn {

struct Vec3d {
    double x = 0.0, y = 0.0, z = 0.0;

    constexpr Vec3d() = default;
    constexpr Vec3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    Vec3d operator+(const Vec3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3d operator-(const Vec3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3d operator-() const { return {-x, -y, -z}; }
    Vec3d operator*(double s) const { return {x * s, y * s, z * s}; }
    Vec3d operator/(double s) const { return {x / s, y / s, z / s}; }
    Vec3d& operator+=(const Vec3d& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vec3d& operator-=(const Vec3d& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    bool operator==(const Vec3d& o) const { return x == o.x && y == o.y && z == o.z; }

    double Dot(const Vec3d& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3d Cross(const Vec3d& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double LengthSquared() const { return x * x + y * y + z * z; }
    double Length() const { return std::sqrt(LengthSquared()); }
    // Unit length in place; a vector whose squared length is not above 0 is left as it is,
    // so callers may normalise a direction that can vanish.
    void NormalizeSafe()
    {
        const double s = x * x + y * y + z * z;
        if (s > 0.0) {
            const double f = 1.0 / std::sqrt(s);
            x *= f;
            y *= f;
            z *= f;
        }
    }
};

inline Vec3d operator*(double s, const Vec3d& v) { return v * s; }

// Row-major 3x3 matrix. As an orientation it maps body coordinates to world coordinates
// (world = R local + position), so its columns are the body's axes in the world.
struct Matrix33d {
    double m[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

    double* operator[](int row) { return m[row]; }
    const double* operator[](int row) const { return m[row]; }
    bool operator==(const Matrix33d& o) const
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (m[i][j] != o.m[i][j])
                    return false;
        return true;
    }

    void SetIdentity() { *this = Matrix33d{}; }

    // R v
    Vec3d Transform(const Vec3d& v) const
    {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    // R^T v: with the matrix stored row by row, m0 v.x + m3 v.y + m6 v.z and so on.
    Vec3d MultiplyTransposed(const Vec3d& v) const
    {
        return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
    }
    Matrix33d Transposed() const
    {
        Matrix33d t;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                t.m[i][j] = m[j][i];
        return t;
    }

    // R = Ry(y) Rx(x) Rz(z): x is pitch, y is yaw, z is roll.
    static Matrix33d FromEuler(double x, double y, double z)
    {
        const double sx = std::sin(x), cx = std::cos(x);
        const double sy = std::sin(y), cy = std::cos(y);
        const double sz = std::sin(z), cz = std::cos(z);
        Matrix33d r;
        r.m[0][0] = cz * cy + sy * sx * sz;
        r.m[0][1] = cz * sy * sx - cy * sz;
        r.m[0][2] = sy * cx;
        r.m[1][0] = sz * cx;
        r.m[1][1] = cz * cx;
        r.m[1][2] = -sx;
        r.m[2][0] = sx * cy * sz - cz * sy;
        r.m[2][1] = sy * sz + cz * cy * sx;
        r.m[2][2] = cy * cx;
        return r;
    }
    static Matrix33d FromEuler(const Vec3d& angles) { return FromEuler(angles.x, angles.y, angles.z); }

    // out = a b; out may be a or b.
    static void Multiply(const Matrix33d& a, const Matrix33d& b, Matrix33d& out)
    {
        Matrix33d r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        out = r;
    }

    // Rot(n, t): the turn by t radians about the unit vector n (Rodrigues).
    static Matrix33d Rotation(const Vec3d& n, double t)
    {
        const double c = std::cos(t), s = std::sin(t), k = 1.0 - c;
        Matrix33d r;
        r.m[0][0] = c + k * n.x * n.x;
        r.m[0][1] = k * n.x * n.y - s * n.z;
        r.m[0][2] = k * n.x * n.z + s * n.y;
        r.m[1][0] = k * n.y * n.x + s * n.z;
        r.m[1][1] = c + k * n.y * n.y;
        r.m[1][2] = k * n.y * n.z - s * n.x;
        r.m[2][0] = k * n.z * n.x - s * n.y;
        r.m[2][1] = k * n.z * n.y + s * n.x;
        r.m[2][2] = c + k * n.z * n.z;
        return r;
    }

    // R = Rot(v/|v|, |v|) R: a turn about the world vector v by its length in radians.
    void RotateWorld(const Vec3d& v)
    {
        const double lengthSquared = v.LengthSquared();
        if (!(lengthSquared > 0.0))
            return;
        const double length = std::sqrt(lengthSquared);
        Multiply(Rotation(v / length, length), *this, *this);
    }

    // R = R Rot(v/|v|, |v|): a turn about the body-frame vector v. The Euler angles of
    // the result are written when asked, also when v is zero and R stays as it was.
    void RotateLocal(const Vec3d& v, Vec3d* anglesOut)
    {
        const double lengthSquared = v.LengthSquared();
        if (lengthSquared > 0.0) {
            const double length = std::sqrt(lengthSquared);
            Multiply(*this, Rotation(v / length, length), *this);
        }
        if (anglesOut)
            *anglesOut = GetEulerAngles();
    }

    // R = R Rx(angle): a turn about the body's own x axis.
    void RotateLocalX(double angle, Vec3d* anglesOut)
    {
        const double c = std::cos(angle), s = std::sin(angle);
        for (int i = 0; i < 3; ++i) {
            const double a = m[i][1], b = m[i][2];
            m[i][1] = a * c + b * s;
            m[i][2] = b * c - a * s;
        }
        if (anglesOut)
            *anglesOut = GetEulerAngles();
    }

    // The Euler angles (x, y, z) that FromEuler turns back into this matrix. A product of
    // rotations can carry R[1][2] an ulp past 1; it is clamped so that asin stays finite
    // and that case takes the straight-up branch.
    Vec3d GetEulerAngles() const
    {
        double s = m[1][2];
        if (s >= 1.0 || s <= -1.0) {
            s = s >= 1.0 ? 1.0 : -1.0;
            return {-std::asin(s), std::atan2(-m[2][0], m[0][0]), 0.0};
        }
        return {-std::asin(s), std::atan2(m[0][2], m[2][2]), std::atan2(m[1][0], m[1][1])};
    }
};

// The single-precision vectors of the rest of the program and back.
inline Vec3d ToVec3d(const Vec3& v) { return Vec3d(v.x, v.y, v.z); }
inline Vec3 ToVec3(const Vec3d& v)
{
    return Vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

inline bool IsFinite(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// (u, w, a) becomes a right-handed orthonormal frame around the direction of axis. A zero
// axis gives undefined vectors; callers pass a direction.
inline void MakePerpendicularBasis(const Vec3d& axis, Vec3d& unitAxis, Vec3d& u, Vec3d& w)
{
    const Vec3d a = axis / axis.Length();
    const Vec3d k = std::fabs(a.x) < 0.7 ? Vec3d(1.0, 0.0, 0.0) : Vec3d(0.0, 1.0, 0.0);
    const Vec3d uu = a.Cross(k);
    u = uu / uu.Length();
    const Vec3d ww = a.Cross(u);
    w = ww / ww.Length();
    unitAxis = a;
}

// The rotation vector that turns the unit vector a into the unit vector b (zero when they
// are parallel). The cosine is clamped to [-1, 1] so that rounding never makes acos NaN.
inline void RotationVectorBetween(const Vec3d& a, const Vec3d& b, Vec3d& out)
{
    const Vec3d c = a.Cross(b);
    if (c.x == 0.0 && c.y == 0.0 && c.z == 0.0) {
        out = Vec3d();
        return;
    }
    double cosine = a.Dot(b);
    if (cosine > 1.0)
        cosine = 1.0;
    else if (cosine < -1.0)
        cosine = -1.0;
    const double t = std::acos(cosine);
    out = c * (t / c.Length());
}

} // namespace tarn
