#include "Framework/Timer.h"

namespace tarn {

Timer::Timer() : start(Clock::now()) {}

Timer::~Timer() = default;

void Timer::Update()
{
    // The clock is monotonic already; the loop keeps a measurement from ever going
    // negative even if it were not.
    Clock::time_point now;
    do {
        now = Clock::now();
    } while (now < start);
    elapsed = std::chrono::duration<double>(now - start).count();
    start = now;
}

float Timer::GetElapsed() const { return static_cast<float>(elapsed); }

} // namespace tarn
