#pragma once
// A car's precomputed performance curve: one value per step of its argument (a load in
// newtons, or a path curvature), read by linear interpolation. The computer drivers read
// these curves for every point of their path, so a read is a multiply, a floor and one
// interpolation.
#include <cmath>

namespace tarn {

struct PerformanceTable {
    static constexpr int kEntries = 255;

    float scale = 1.0f; // entries per unit of the argument: entry i stands for i / scale
    float values[kEntries] = {};

    // Where an argument falls among the entries. Tables of one scale share it, so that
    // two of them read at one argument find it once.
    struct Place {
        int index = 0;
        float fraction = 0.0f;
        bool beforeFirst = true;
    };

    // Below entry 0 the value of entry 0; past the last entry the line through the last
    // two continues. An argument that is not a number or infinite reads entry 0, so a
    // broken input never indexes outside the entries.
    Place PlaceOf(float x) const
    {
        const float a = x * scale;
        if (!std::isfinite(a) || a < 0.0f)
            return Place{};
        float whole = std::floor(a);
        if (whole > static_cast<float>(kEntries - 2))
            whole = static_cast<float>(kEntries - 2);
        return Place{static_cast<int>(whole), a - whole, false};
    }
    float ValueAt(const Place& place) const
    {
        if (place.beforeFirst)
            return values[0];
        const int i = place.index;
        return values[i] + (values[i + 1] - values[i]) * place.fraction;
    }
    float Lookup(float x) const { return ValueAt(PlaceOf(x)); }
};

} // namespace tarn
