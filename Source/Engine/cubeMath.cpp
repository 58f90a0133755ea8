// The engine math object: matrix products, quaternions, the eigenvector solver, the
// frustum tests and the colour products of lighting.
#include "Engine/cubeMath.h"

#include <cstring>

#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Platform/Graphics/GfxMath.h"

namespace tarn {

namespace {

// The mask selects bits 8 and 9 of the control word, the only bits SetFPUPrecision replaces; the
// rest of the word passes through it unchanged.
constexpr uint16_t kPrecisionBits = 0x300;
constexpr uint16_t kDoublePrecision = 0x200;

// The fixed orthographic projection.
constexpr float kOrthoSize = 14.0f;
constexpr float kOrthoNear = 0.5f;
constexpr float kOrthoFar = 100.0f;

// Below this distance between two quaternions (1 - cos of the angle) the sine ratio of
// the spherical blend loses its precision, and a linear blend is as good.
constexpr float kSlerpLinearLimit = 0.02f;

constexpr int kJacobiMaxSweeps = 50;

// A light's colour of kind n (1..3) as the products see it: the colour times its
// intensity.
void LightColor(const cubeLight& light, int kind, float* rgb)
{
    // Kinds count from 1 while the array counts from 0, so a kind of 0 would index in front of the
    // array. Callers here pass 1 or 2.
    const cubeLightColor& c = light.color[kind - 1];
    rgb[0] = c.red * c.intensity;
    rgb[1] = c.green * c.intensity;
    rgb[2] = c.blue * c.intensity;
}

float LightIntensity(const cubeLight& light, int kind) { return light.color[kind - 1].intensity; }

void MaterialColor(const cubeMaterial& material, int kind, float* rgb)
{
    const cubeMaterialColor& c = material.Color(kind);
    rgb[0] = c.red;
    rgb[1] = c.green;
    rgb[2] = c.blue;
}

// One Jacobi rotation of the pair (a[i][j], a[k][l]).
inline void JacobiRotate(double a[3][3], int i, int j, int k, int l, double s, double tau)
{
    // Both old values are taken first because each new element depends on both. With tau = s / (1
    // + c), the product s * tau equals 1 - c, so the first line is c * g - s * h written as a
    // small correction to g, which loses less to rounding.
    const double g = a[i][j];
    const double h = a[k][l];
    a[i][j] = g - s * (h + g * tau);
    a[k][l] = h + s * (g - h * tau);
}

} // namespace

cubeMath::cubeMath() { cubeErrorTrack::ClearError(); }

// ---- Transform records ------------------------------------------------------------

void cubeMath::InvertAffine(cubeMatrixRecord* out, const cubeMatrixRecord* in)
{
    InvertAffineToMatrix(in, out->matrix);
}

void cubeMath::InvertAffineToMatrix(const cubeMatrixRecord* in, float* out)
{
    // The result is an inverse only when the upper 3x3 part is a pure rotation, since nothing here
    // divides by a scale. With an identity rotation and a translation of (1, 2, 3) the output
    // translation is (-1, -2, -3).
    const float* m = in->matrix;
    // Read everything first: out may be in's own matrix.
    const float r00 = m[0], r01 = m[1], r02 = m[2];
    const float r10 = m[4], r11 = m[5], r12 = m[6];
    const float r20 = m[8], r21 = m[9], r22 = m[10];
    const float tx = m[12], ty = m[13], tz = m[14];
    // The inverse rotation is the transpose: out[r][c] = in[c][r].
    out[0] = r00;
    out[1] = r10;
    out[2] = r20;
    out[3] = 0.0f;
    out[4] = r01;
    out[5] = r11;
    out[6] = r21;
    out[7] = 0.0f;
    out[8] = r02;
    out[9] = r12;
    out[10] = r22;
    out[11] = 0.0f;
    // -(t x transposed rotation): each component is t dotted with a row of the rotation.
    out[12] = -(tx * r00 + ty * r01 + tz * r02);
    out[13] = -(tx * r10 + ty * r11 + tz * r12);
    out[14] = -(tx * r20 + ty * r21 + tz * r22);
    out[15] = 1.0f;
}

void cubeMath::Multiply(cubeMatrixRecord* out, const cubeMatrixRecord* a, const cubeMatrixRecord* b)
{
    plat::gfx::MatrixMultiply(out->matrix, a->matrix, b->matrix);
}

void cubeMath::MultiplyRecordMatrix(const cubeMatrixRecord* a, const float* b, float* out)
{
    plat::gfx::MatrixMultiply(out, a->matrix, b);
}

void cubeMath::Transpose(const cubeMatrixRecord* in, float* out)
{
    const float* m = in->matrix;
    // In place, a plain copy would overwrite elements before they were read, so pairs are swapped
    // across the diagonal instead. Starting c at r + 1 visits each pair once; a full loop would
    // swap every pair back again. Only an exact match of the two pointers is recognised, not
    // arrays that partly overlap.
    if (out == m) {
        for (int r = 0; r < 4; ++r)
            for (int c = r + 1; c < 4; ++c) {
                const float t = out[r * 4 + c];
                out[r * 4 + c] = out[c * 4 + r];
                out[c * 4 + r] = t;
            }
        return;
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = m[c * 4 + r];
}

// ---- Points, vectors, planes and projections --------------------------------------

void cubeMath::Hermite(float* out, const float* p1, const float* t1, const float* p2, const float* t2, float s)
{
    plat::gfx::Vec3Hermite(out, p1, t1, p2, t2, s);
}

void cubeMath::TransformPlane(float* out, const float* plane, const float* m)
{
    plat::gfx::PlaneTransform(out, plane, m);
}

void cubeMath::ReflectMatrix(const float* base, const float* plane, float* out) const
{
    float reflection[16];
    plat::gfx::MatrixReflect(reflection, plane);
    // With row vectors the left factor acts first, so a point goes through base and is then
    // reflected. The identity is a member array, which is why this method needs an object while
    // its neighbours are static.
    plat::gfx::MatrixMultiply(out, base ? base : identity, reflection);
}

void cubeMath::OrthoProjection(float* out) { plat::gfx::MatrixOrthoLH(out, kOrthoSize, kOrthoSize, kOrthoNear, kOrthoFar); }

void cubeMath::PerspectiveProjection(const cubeProjectionParams& view, float* out)
{
    // The halves are integer divisions, so an odd width rounds down: left 0 and width 641 count as
    // centred at centreX 320. A centre that is off by a single pixel takes the other branch.
    const bool centred = view.centreX == view.left + view.width / 2 && view.centreY == view.top + view.height / 2;
    if (centred) {
        // The aspect is the quotient of the two angles, not of their tangents or of the viewport's
        // sides. The default angles 1.5708897 and 1.3090748 give 1.2.
        plat::gfx::MatrixPerspectiveFovLH(out, view.verticalFov, view.horizontalFov / view.verticalFov,
                                          view.nearClip, view.farClip);
    } else {
        const float left = static_cast<float>(view.left);
        const float bottom = static_cast<float>(view.top);
        plat::gfx::MatrixPerspectiveOffCenterLH(out, left, left + static_cast<float>(view.width), bottom,
                                                bottom + static_cast<float>(view.height), view.nearClip,
                                                view.farClip);
    }
    // Element 0 is the factor applied to view x, so its sign turns the picture left to right. This
    // stands after both branches so that either kind of projection can be mirrored.
    if (view.mirrored)
        out[0] = -out[0];
}

bool cubeMath::SphereInPlanes(const float (*planes)[4], const float* centre, float radius, bool* partial)
{
    bool crossing = false;
    for (int i = 0; i < 6; ++i) {
        const float* p = planes[i];
        // This is a distance in world units only when the plane's normal has length 1; the
        // comparison with the radius depends on that. For radius 2, a distance of 3 is outside, 1
        // is crossing and -2 is wholly inside this plane.
        const float distance = p[0] * centre[0] + p[1] * centre[1] + p[2] * centre[2] + p[3];
        if (distance > radius) {
            // The flag is written on this exit too, so a caller never reads a leftover value, and
            // a crossing found at an earlier plane does not survive a rejection by a later one.
            if (partial)
                *partial = false;
            return false;
        }
        if (distance > -radius)
            crossing = true;
    }
    if (partial)
        *partial = crossing;
    return true;
}

bool cubeMath::BoxInPlanes(const float (*planes)[4], const float (*corners)[3], bool* partial)
{
    bool crossing = false;
    for (int i = 0; i < 6; ++i) {
        const float* p = planes[i];
        // This holds the index of the first corner found on the inner side of the plane, or -1
        // while there is none. The search stops at the first hit, since one inner corner is enough
        // to keep the plane from rejecting the box.
        int inside = -1;
        for (int k = 0; k < 8; ++k) {
            const float* c = corners[k];
            if (p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3] < 0.0f) {
                inside = k;
                break;
            }
        }
        if (inside < 0) {
            if (partial)
                *partial = false;
            // One plane with all eight corners beyond it settles the answer. The test is
            // conservative the other way: a box outside the frustum near an edge, but beyond no
            // single plane entirely, still returns true.
            return false;
        }
        if (inside > 0)
            crossing = true;
    }
    if (partial)
        *partial = crossing;
    return true;
}

// ---- Quaternions --------------------------------------------------------------------

void cubeMath::QuaternionToMatrix(const float* q, float* out)
{
    // The formulas need a unit quaternion; nothing here normalises it, and another length gives a
    // matrix that is not a rotation. (0, 0, 0.7071, 0.7071) gives the rows (0, -1, 0), (1, 0, 0)
    // and (0, 0, 1).
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    out[0] = 1.0f - 2.0f * (y * y + z * z);
    out[1] = 2.0f * (x * y - z * w);
    out[2] = 2.0f * (x * z + y * w);
    out[3] = 0.0f;
    out[4] = 2.0f * (x * y + z * w);
    out[5] = 1.0f - 2.0f * (x * x + z * z);
    out[6] = 2.0f * (y * z - x * w);
    out[7] = 0.0f;
    out[8] = 2.0f * (x * z - y * w);
    out[9] = 2.0f * (y * z + x * w);
    out[10] = 1.0f - 2.0f * (x * x + y * y);
    out[11] = 0.0f;
}

void cubeMath::Slerp(float* out, const float* q1, const float* q2, float t)
{
    // The second quaternion is copied because it may be negated below, and the caller's array must
    // not change sign.
    float b[4] = {q2[0], q2[1], q2[2], q2[3]};
    float d = q1[0] * b[0] + q1[1] * b[1] + q1[2] * b[2] + q1[3] * b[3];
    // q and -q are the same rotation: take the one on the shorter arc.
    if (d < 0.0f) {
        d = -d;
        for (float& v : b)
            v = -v;
    }
    float k1 = 1.0f - t;
    float k2 = t;
    // The limit 0.02 corresponds to an angle of about 0.2 radians between the quaternions. The
    // branch also keeps acos away from a dot product that rounding has pushed slightly above 1,
    // and keeps the divisor sinTheta away from zero.
    if (1.0f - d > kSlerpLinearLimit) {
        const float theta = std::acos(d);
        const float sinTheta = std::sin(theta);
        // For d = 0.5 theta is 1.0472, and at t = 0.5 both weights are 0.5 / 0.8660 = 0.5774. They
        // add up to more than 1, which is what keeps the blend of two unit quaternions at unit
        // length.
        k1 = std::sin((1.0f - t) * theta) / sinTheta;
        k2 = std::sin(t * theta) / sinTheta;
    }
    const float a[4] = {q1[0], q1[1], q1[2], q1[3]};
    for (int i = 0; i < 4; ++i)
        out[i] = k1 * a[i] + k2 * b[i];
}

// ---- Eigenvectors -------------------------------------------------------------------

int cubeMath::EigenVectors(const double input[3][3], double values[3], double vectors[3][3])
{
    // Only the upper triangle is read; the rotations use it as working space.
    double a[3][3];
    std::memcpy(a, input, sizeof a);
    double b[3];  // the diagonal at the start of the sweep
    double z[3];  // what the sweep's rotations have moved onto the diagonal
    for (int p = 0; p < 3; ++p) {
        for (int q = 0; q < 3; ++q)
            vectors[p][q] = p == q ? 1.0 : 0.0;
        // The vectors start as the identity and collect every rotation applied to a, so their
        // columns end as the eigenvectors. The eigenvalues come out in whatever order the
        // rotations leave them; nothing sorts them.
        b[p] = values[p] = a[p][p];
        z[p] = 0.0;
    }

    for (int sweep = 1; sweep <= kJacobiMaxSweeps; ++sweep) {
        double sum = 0.0;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q)
                sum += std::fabs(a[p][q]);
        // An exact comparison with zero works because elements are set to 0.0 outright, both when
        // rotated and when dropped. An already diagonal matrix returns 1 with its own diagonal and
        // the identity.
        if (sum == 0.0)
            return sweep;
        // The first sweeps leave small elements for later: the large ones go first.
        const double threshold = sweep < 4 ? 0.2 * sum / 9.0 : 0.0;

        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                // The factor 100 makes the tests below strict: an element counts as negligible
                // only when even a hundred times its size vanishes in the rounding of the value it
                // is added to.
                const double g = 100.0 * std::fabs(a[p][q]);
                // Late in the solve, an element too small to move either diagonal element
                // is dropped instead of rotated.
                if (sweep > 4 && std::fabs(values[p]) + g == std::fabs(values[p]) &&
                    std::fabs(values[q]) + g == std::fabs(values[q])) {
                    a[p][q] = 0.0;
                    continue;
                }
                // With sum 4.5 the first three sweeps skip elements up to 0.1. The threshold is
                // never negative, so an element of exactly zero is skipped as well, and the
                // division by a[p][q] below has a non-zero divisor.
                if (!(std::fabs(a[p][q]) > threshold))
                    continue;
                double h = values[q] - values[p];
                double t;
                // When h dwarfs the element, theta would be huge and its square could overflow, so
                // the tangent is taken as its limit, a[p][q] / h. A zero h cannot get here,
                // because g is above zero.
                if (std::fabs(h) + g == std::fabs(h)) {
                    t = a[p][q] / h;
                } else {
                    const double theta = 0.5 * h / a[p][q];
                    // This is the smaller root of t * t + 2 * theta * t - 1 = 0, which keeps the
                    // rotation within 45 degrees. For equal diagonal values of 2 and an element of
                    // 1, theta is 0 and t is 1, and the diagonal becomes 1 and 3.
                    t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
                    if (theta < 0.0)
                        t = -t;
                }
                const double c = 1.0 / std::sqrt(1.0 + t * t);
                const double s = t * c;
                const double tau = s / (1.0 + c);
                h = t * a[p][q];
                z[p] -= h;
                z[q] += h;
                values[p] -= h;
                values[q] += h;
                a[p][q] = 0.0;
                // The three loops reach the elements sharing a row or column with the pair while
                // staying in the upper triangle. In a 3x3 matrix just one element is left for each
                // pair: for p = 0 and q = 2 it is j = 1, in the second loop.
                for (int j = 0; j < p; ++j)
                    JacobiRotate(a, j, p, j, q, s, tau);
                for (int j = p + 1; j < q; ++j)
                    JacobiRotate(a, p, j, j, q, s, tau);
                for (int j = q + 1; j < 3; ++j)
                    JacobiRotate(a, p, j, q, j, s, tau);
                for (int j = 0; j < 3; ++j)
                    JacobiRotate(vectors, j, p, j, q, s, tau);
            }
        }
        // Restart the diagonal from the sum of the sweep's moves, which keeps rounding
        // from piling up.
        for (int p = 0; p < 3; ++p) {
            b[p] += z[p];
            values[p] = b[p];
            z[p] = 0.0;
        }
    }
    // The zero test runs only at the start of a sweep, so a matrix that becomes diagonal during
    // the last sweep is still reported as -1.
    return -1;
}

// ---- Precision and memory -----------------------------------------------------------

void cubeMath::SetFPUPrecision(int mode)
{
    uint16_t precision;
    if (mode == 1)
        precision = savedPrecision;
    else if (mode == 2)
        precision = kDoublePrecision;
    else
        precision = static_cast<uint16_t>(mode);
    // Bits of a passed value outside the mask are dropped. From the initial 0x037F, mode 2 gives
    // 0x027F, and mode 1 then brings back 0x037F while savedPrecision is 0x300.
    controlWord_ = static_cast<uint16_t>((controlWord_ & ~kPrecisionBits) | (precision & kPrecisionBits));
}

void cubeMath::CopyBytes(void* destination, const void* source, size_t n)
{
    // The guard matters because memmove requires valid pointers even for zero bytes. Overlapping
    // ranges are allowed.
    if (n > 0)
        std::memmove(destination, source, n);
}

void cubeMath::OffsetIndices(uint16_t* destination, const uint16_t* source, size_t n, int offset)
{
    // Copying upwards works in place. A destination that starts inside the source range would
    // overwrite indices not yet read. The cast wraps: 65535 with offset 2 becomes 1.
    for (size_t i = 0; i < n; ++i)
        destination[i] = static_cast<uint16_t>(source[i] + offset);
}

// ---- Colour products ----------------------------------------------------------------

void cubeMath::ShadowColor(const cubeScene* scene, const cubeLight* light, float* out)
{
    float a[3] = {0.5f, 0.5f, 0.5f};
    float b[3] = {1.0f, 1.0f, 1.0f};
    if (light) {
        LightColor(*light, 1, a);
        LightColor(*light, 2, b);
    }
    float s = 1.0f;
    float k = 1.0f;
    // A scene's ambient colour displaces the light's kind-1 colour completely, while b still comes
    // from the light.
    if (scene) {
        a[0] = scene->ambientColor[0];
        a[1] = scene->ambientColor[1];
        a[2] = scene->ambientColor[2];
        s = scene->shadowFactorS;
        k = scene->shadowFactorK;
    }
    // The result is not clamped, so strong lights can push a channel below 0. Without light and
    // scene each channel is 1 - (1 - 0.5) = 0.5, and so is the luminance.
    for (int i = 0; i < 3; ++i)
        out[i] = 1.0f - s * (b[i] - k * a[i]);
    out[3] = 0.3f * out[0] + 0.59f * out[1] + 0.11f * out[2];
}

void cubeMath::MaterialLightColor(const cubeScene* scene, const cubeLight* light, const cubeMaterial* material,
                                  float* out)
{
    float l1[3] = {1.0f, 1.0f, 1.0f};
    float i1 = 1.0f;
    float i2 = 1.0f;
    if (light) {
        LightColor(*light, 1, l1);
        i1 = LightIntensity(*light, 1);
        i2 = LightIntensity(*light, 2);
    }
    // Only the colour is replaced; i1 stays the light's, so its intensity still scales the scene's
    // ambient colour.
    if (scene) {
        l1[0] = scene->ambientColor[0];
        l1[1] = scene->ambientColor[1];
        l1[2] = scene->ambientColor[2];
    }
    // Without a material the product is the plain light colour: white for m1, nothing added by m4,
    // and an alpha of 1.
    float m1[3] = {1.0f, 1.0f, 1.0f};
    float m4[3] = {0.0f, 0.0f, 0.0f};
    float alpha = 1.0f;
    if (material) {
        MaterialColor(*material, 1, m1);
        MaterialColor(*material, 4, m4);
        alpha = material->Color(2).alpha;
        const float k1 = (material->flags & cubeMaterial::kAmbientByDiffuseIntensity) ? i2 : 1.0f;
        const float k4 = (material->flags & cubeMaterial::kEmissiveByDiffuseIntensity) ? i2 : 1.0f;
        for (int i = 0; i < 3; ++i) {
            m1[i] *= k1;
            m4[i] *= k4;
        }
    }
    // Only the upper end is clamped. With i1 0.5, l1 0.5, m1 0.8 and m4 0.3 the channel is 0.2 +
    // 0.3 = 0.5.
    for (int i = 0; i < 3; ++i)
        out[i] = std::fmin(1.0f, i1 * l1[i] * m1[i] + m4[i]);
    out[3] = alpha;
}

void cubeMath::MaterialLightColor2(const cubeLight* light, const cubeMaterial* material, float* out)
{
    float l2[3] = {1.0f, 1.0f, 1.0f};
    float i2 = 1.0f;
    if (light) {
        LightColor(*light, 2, l2);
        i2 = LightIntensity(*light, 2);
    }
    // A missing material gives black here, unlike the white kind-1 default of MaterialLightColor.
    float m2[3] = {0.0f, 0.0f, 0.0f};
    if (material) {
        MaterialColor(*material, 2, m2);
        if (material->flags & cubeMaterial::kDiffuseByDiffuseIntensity)
            for (float& v : m2)
                v *= i2;
    }
    // l2 already contains the intensity, so i2 enters twice, and a third time when the material's
    // flag is set. Nothing limits the result to 1.
    for (int i = 0; i < 3; ++i)
        out[i] = i2 * l2[i] * m2[i];
    out[3] = 0.0f;
}

void cubeMath::MaterialLightColor3(const cubeLight* light, const cubeMaterial* material, float* out)
{
    // Without a light there is no specular colour to give.
    if (!light || !material) {
        // Only three floats are written on either path; a fourth element in the caller's array
        // keeps its value.
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    float l2[3];
    LightColor(*light, 2, l2);
    float m3[3];
    MaterialColor(*material, 3, m3);
    const float k3 = (material->flags & cubeMaterial::kSpecularByDiffuseIntensity) ? LightIntensity(*light, 2) : 1.0f;
    for (int i = 0; i < 3; ++i)
        out[i] = l2[i] * m3[i] * k3;
}

} // namespace tarn
