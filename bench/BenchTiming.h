#pragma once
// What the benchmark programs share: a way to keep results alive past the optimiser, and
// the best time per iteration of several runs.
#include <algorithm>
#include <chrono>

namespace bench {

// Makes the value look used and changed to the optimiser.
template <class T>
inline void Keep(T& value)
{
    asm volatile("" : "+m"(value) : : "memory");
}

// Nanoseconds per iteration of body(iterations), the best of five runs.
template <class Body>
double NanosecondsPer(long iterations, Body body)
{
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        body(iterations);
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(stop - start).count() / static_cast<double>(iterations));
    }
    return best;
}

} // namespace bench
