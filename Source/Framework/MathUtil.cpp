/*
 * Holds numeric helpers that give a defined result where a plain cast or division would not. The
 * time splitters peel off the largest unit first and pass the remainder down. The solver works
 * directly in the caller's rows, and the precision code is kept per thread.
 */
#include "Framework/MathUtil.h"

#include <climits>
#include <cmath>
#include <utility>

namespace {

// Truncation toward zero that stays defined for any float: out-of-range values saturate
// and NaN gives 0.
int TruncateToInt(float value)
{
    // Only NaN differs from itself; casting it to int would be undefined.
    if (!(value == value))
        return 0;
    // The limit is 2^31, as INT_MAX itself has no exact float form.
    if (value >= 2147483648.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(value);
}

thread_local int tFpuPrecision = kFpuPrecisionDouble;

} // namespace

void SplitMinutesSeconds(float seconds, int& minutes, float& rest)
{
    minutes = TruncateToInt(seconds / 60.0f);
    // The rest keeps the sign of the input: -90 gives -1 minute and -30 seconds.
    rest = seconds - 60.0f * static_cast<float>(minutes);
}

void SplitHoursMinutesSeconds(float seconds, int& hours, int& minutes, float& rest)
{
    hours = TruncateToInt(seconds / 3600.0f);
    const float r = seconds - 3600.0f * static_cast<float>(hours);
    minutes = TruncateToInt(r / 60.0f);
    rest = r - 60.0f * static_cast<float>(minutes);
}

int SolveLinearSystem(double* const* rows, int n)
{
    if (!rows)
        return -1;
    for (int i = 0; i < n; ++i) {
        double* pivot = rows[i];
        if (pivot[i] == 0.0) {
            int j = i + 1;
            while (j < n && rows[j][i] == 0.0)
                ++j;
            if (j == n)
                return -1;
            // Columns before i are not read again, so the swap can start at i.
            for (int k = i; k <= n; ++k)
                std::swap(pivot[k], rows[j][k]);
        }
        const double p = pivot[i];
        if (p != 1.0) {
            const double inverse = 1.0 / p;
            // Column i is left unscaled because later steps treat it as 1: for 2x = 6 only the
            // right-hand side changes, to 3.
            for (int k = i + 1; k <= n; ++k)
                pivot[k] *= inverse;
        }
        // Clearing the rows above the pivot as well as below makes back substitution unnecessary.
        for (int j = 0; j < n; ++j) {
            double* row = rows[j];
            const double f = row[i];
            if (j == i || f == 0.0)
                continue;
            // A zero term changes nothing (for finite values), so there is no test for
            // one: the loop stays free of branches.
            for (int k = i + 1; k <= n; ++k)
                row[k] -= f * pivot[k];
        }
    }
    return 0;
}

int SetFpuPrecision(int code)
{
    const int previous = tFpuPrecision;
    if (previous != code)
        tFpuPrecision = code;
    return previous;
}

void LoadFpuPrecision(int code)
{
    tFpuPrecision = code;
}

int32_t SaturateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    if (value <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}
