// Nanoseconds per Matrix33 multiply, quaternion slerp and 6x6 Gauss-Jordan solve, each
// beside a plain loop that does the same arithmetic on bare arrays, so that later physics
// work knows both the cost of the math and how far it is from the floor.
//
// Every result feeds the next step or passes through Keep, so the compiler cannot drop
// the work; each figure is the best of several runs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "BenchSupport.h"
#include "Framework/MathUtil.h"
#include "Framework/Matrix33.h"
#include "Framework/Quaternion.h"

namespace {

using bench::Keep;
using bench::NanosecondsPer;

// The ratio is the library's time over the plain loop's: 1.00 means equal, and 12 ns against 8 ns
// prints 1.50.
void Report(const char* name, double ns, double referenceNs)
{
    std::printf("%-28s %8.2f ns/op   plain loop %8.2f ns/op   ratio %5.2f\n", name, ns, referenceNs, ns / referenceNs);
}

// --- Matrix multiply -------------------------------------------------------------------

void MultiplyMatrices(long n)
{
    Matrix33 m = Matrix33FromEuler(Vec3(0.3f, -1.2f, 0.7f));
    Matrix33 step = Matrix33FromEuler(Vec3(1e-3f, 2e-3f, -1e-3f));
    Keep(step);
    for (long i = 0; i < n; ++i) {
        // m is the left factor and the destination at once, so each product waits for the one
        // before, and the call relies on Multiply coping with an output that overlaps its input.
        m.Multiply(m, step);
        Keep(m);
    }
}

void MultiplyPlain(long n)
{
    float m[9], step[9];
    const Matrix33 a = Matrix33FromEuler(Vec3(0.3f, -1.2f, 0.7f));
    const Matrix33 b = Matrix33FromEuler(Vec3(1e-3f, 2e-3f, -1e-3f));
    std::memcpy(m, a.m, sizeof m);
    std::memcpy(step, b.m, sizeof step);
    Keep(step);
    for (long i = 0; i < n; ++i) {
        // The product is built in r because writing straight into m would change values the rest
        // of the row still reads. Element (row, col) lies at row * 3 + col, so r[5] is m[3] *
        // step[2] + m[4] * step[5] + m[5] * step[8].
        float r[9];
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                r[row * 3 + col] = m[row * 3] * step[col] + m[row * 3 + 1] * step[3 + col] + m[row * 3 + 2] * step[6 + col];
        std::memcpy(m, r, sizeof m);
        Keep(m);
    }
}

// --- Slerp -----------------------------------------------------------------------------

void SlerpQuaternions(long n)
{
    Quaternion q0 = QuaternionFromEuler(Vec3(0.3f, -1.2f, 0.7f));
    Quaternion q1 = QuaternionFromEuler(Vec3(-0.2f, 0.4f, 1.9f));
    float t = 0.0f;
    for (long i = 0; i < n; ++i) {
        // Neither input changes in the loop; passing both through Keep each round stops the
        // compiler from working out their angle once and reusing it.
        Keep(q0);
        Keep(q1);
        Quaternion r = QuaternionSlerp(q0, q1, t);
        Keep(r);
        t = t < 1.0f ? t + 1e-6f : 0.0f;
    }
}

void SlerpPlain(long n)
{
    const Quaternion a = QuaternionFromEuler(Vec3(0.3f, -1.2f, 0.7f));
    const Quaternion b = QuaternionFromEuler(Vec3(-0.2f, 0.4f, 1.9f));
    float q0[4] = {a.w, a.x, a.y, a.z};
    float q1[4] = {b.w, b.x, b.y, b.z};
    float t = 0.0f;
    for (long i = 0; i < n; ++i) {
        Keep(q0);
        Keep(q1);
        float d = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
        // q and -q are the same rotation, so a negative dot product flips the second quaternion to
        // take the shorter arc: d = -0.6 becomes 0.6, and wb takes the minus sign below.
        const float sign = d < 0.0f ? -1.0f : 1.0f;
        d *= sign;
        float wa = 1.0f - t, wb = t;
        // Nearly equal inputs keep the linear weights, since the divisor sin(theta) would approach
        // zero; a d rounded above 1 stays away from acos too. With d = 0.6 and t = 0.5, s is 0.8
        // and both weights are 0.559.
        if (1.0f - d > 0.02f) {
            const float theta = std::acos(d);
            const float s = std::sin(theta);
            wa = std::sin((1.0f - t) * theta) / s;
            wb = std::sin(t * theta) / s;
        }
        wb *= sign;
        float r[4];
        for (int k = 0; k < 4; ++k)
            r[k] = wa * q0[k] + wb * q1[k];
        Keep(r);
        t = t < 1.0f ? t + 1e-6f : 0.0f;
    }
}

// --- 6x6 solve -------------------------------------------------------------------------

struct System6 {
    // Each row holds six coefficients, then the right-hand side in column 6.
    double a[6][7];
};

System6 MakeSystem()
{
    System6 s{};
    for (int i = 0; i < 6; ++i) {
        // The sine term stays within 4 of zero, so the added 9 starts the diagonal between 5 and
        // 13; SolvePlain divides by the diagonal without searching for another pivot.
        for (int j = 0; j < 6; ++j)
            s.a[i][j] = std::sin(1.0 + i * 7.0 + j * 3.0) * 4.0 + (i == j ? 9.0 : 0.0);
        s.a[i][6] = i + 1.0;
    }
    return s;
}

void SolveSystems(long n)
{
    System6 source = MakeSystem();
    System6 work;
    double* rows[6];
    for (int i = 0; i < 6; ++i)
        rows[i] = work.a[i];
    for (long i = 0; i < n; ++i) {
        Keep(source);
        // The assignment refills work in place, so the pointers in rows stay valid. Its cost is
        // timed, as is that of the memcpy in SolvePlain.
        work = source;
        const int result = SolveLinearSystem(rows, 6);
        Keep(work);
        if (result != 0)
            std::abort();
    }
}

// Gauss-Jordan without the zero-pivot search, on a bare array.
void SolvePlain(long n)
{
    System6 source = MakeSystem();
    for (long iteration = 0; iteration < n; ++iteration) {
        Keep(source);
        double a[6][7];
        std::memcpy(a, source.a, sizeof a);
        for (int i = 0; i < 6; ++i) {
            const double inverse = 1.0 / a[i][i];
            for (int k = i + 1; k < 7; ++k)
                a[i][k] *= inverse;
            // Eliminating above and below the pivot leaves the solution in column 6 with no back
            // substitution. Column i itself is left as it is, since no later step reads it.
            for (int j = 0; j < 6; ++j) {
                if (j == i)
                    continue;
                const double f = a[j][i];
                for (int k = i + 1; k < 7; ++k)
                    a[j][k] -= f * a[i][k];
            }
        }
        Keep(a);
    }
}

} // namespace

int main()
{
    Report("Matrix33::Multiply", NanosecondsPer(20'000'000, MultiplyMatrices), NanosecondsPer(20'000'000, MultiplyPlain));
    Report("QuaternionSlerp", NanosecondsPer(5'000'000, SlerpQuaternions), NanosecondsPer(5'000'000, SlerpPlain));
    Report("SolveLinearSystem 6x6", NanosecondsPer(2'000'000, SolveSystems), NanosecondsPer(2'000'000, SolvePlain));
    return 0;
}
