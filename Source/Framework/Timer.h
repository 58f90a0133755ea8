#pragma once
// A stopwatch over the monotonic clock. Each Update measures the time since the
// previous Update (or since construction) and restarts the measurement there.
#include <chrono>

namespace tarn {

class Timer {
public:
    Timer();
    virtual ~Timer();

    void Update();
    // Seconds measured by the last Update; 0 before the first.
    float GetElapsed() const;

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start;
    double elapsed = 0.0;
};

} // namespace tarn
