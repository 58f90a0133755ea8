#include "Framework/Timer.h"

#include <time.h>

#include <algorithm>

int64_t ReadMonotonicCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kCounterFrequency + now.tv_nsec;
}

namespace tarn {

Timer::Timer() : start_(ReadMonotonicCounter()) {}

Timer::~Timer() = default;

void Timer::Update()
{
    // The clock is monotonic already; the loop keeps a measurement from ever going
    // negative even if it were not.
    int64_t now;
    do {
        now = ReadMonotonicCounter();
    } while (now < start_);
    elapsed_ = static_cast<double>(now - start_) / static_cast<double>(kCounterFrequency);
    start_ = now;
}

void Timer::Reset()
{
    Update();
    elapsed_ = 0.0;
}

float Timer::GetElapsed() const { return static_cast<float>(elapsed_); }

} // namespace tarn

void HiResTimer::Init(int mode)
{
    if (mode == 1) {
        const int64_t frequency = counter_.frequency();
        if (frequency > 0) {
            frequency_ = frequency;
            start_ = ReadCounter();
        }
    }
    mode_ = mode;
    lastLap_ = start_;
}

int64_t HiResTimer::ReadCounter()
{
    int64_t now;
    do {
        now = counter_.read();
    } while (now < lastReading_);
    lastReading_ = now;
    return now;
}

int HiResTimer::Reset()
{
    if (frequency_ == 0)
        return 0;
    return ResetAt(ReadCounter());
}

float HiResTimer::Seconds(int64_t ticks) const
{
    // In extended precision, rounded once at the end.
    return static_cast<float>(static_cast<long double>(ticks) / static_cast<long double>(frequency_));
}

float HiResTimer::Lap()
{
    // Without a frequency there is nothing to divide by: a timer whose Init failed reads 0.
    if (frequency_ == 0)
        return 0.0f;
    const int64_t now = ReadCounter();
    const float seconds = Seconds(now - lastLap_);
    lastLap_ = now;
    return seconds;
}

float HiResTimer::Elapsed()
{
    if (frequency_ == 0)
        return 0.0f;
    return ElapsedAt(ReadCounter());
}

float HiResTimer::ElapsedAt(int64_t reading) const
{
    if (frequency_ == 0)
        return 0.0f;
    return Seconds(reading - start_);
}

int HiResTimer::ResetAt(int64_t reading)
{
    if (frequency_ == 0)
        return 0;
    start_ = lastLap_ = reading;
    // The guard against a counter that steps back holds for the shared readings too.
    lastReading_ = std::max(lastReading_, reading);
    pauseMark_ = 0;
    return 0;
}

double HiResTimer::Now()
{
    return static_cast<double>(ReadCounter());
}

int HiResTimer::RawCounter(uint32_t& high, uint32_t& low) const
{
    if (frequency_ != 0) {
        const uint64_t count = static_cast<uint64_t>(counter_.read());
        high = static_cast<uint32_t>(count >> 32);
        low = static_cast<uint32_t>(count);
    }
    return 0;
}

void HiResTimer::Pause()
{
    if (frequency_ != 0 && pauseMark_ == 0)
        pauseMark_ = ReadCounter();
}

void HiResTimer::Resume()
{
    if (frequency_ != 0 && pauseMark_ != 0) {
        ReadCounter();
        pauseMark_ = 0;
    }
}
