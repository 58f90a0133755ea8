#pragma once
// What the benchmark programs share: a way to keep results alive past the optimiser, the
// best time per iteration of several runs, and a scratch folder of the run's own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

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

// A new folder under the system's temporary folder, named after the benchmark; the
// program ends when none can be made, since every figure would then be meaningless.
inline std::string ScratchFolder(const char* benchName)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("vorante-bench-" + std::string(benchName) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

} // namespace bench
