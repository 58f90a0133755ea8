#pragma once
// Stopwatches over the system's monotonic clock.
#include <cstdint>

// The monotonic counter the stopwatches read, in ticks of kCounterFrequency per second.
int64_t ReadMonotonicCounter();
constexpr int64_t kCounterFrequency = 1000000000;
inline int64_t MonotonicCounterFrequency() { return kCounterFrequency; }

namespace tarn {

// Each Update measures the time since the previous Update (or since construction) and
// restarts the measurement there.
class Timer {
public:
    Timer();
    virtual ~Timer();

    void Update();
    // Starts measuring from now: the next Update measures from here, and GetElapsed
    // reads 0 until then.
    void Reset();
    // Seconds measured by the last Update; 0 before the first.
    float GetElapsed() const;

private:
    int64_t start_;
    double elapsed_ = 0.0;
};

} // namespace tarn

// The common stopwatch in seconds: laps, elapsed time since a start, and a pause mark.
// Pauses do not stop the clock: laps and elapsed time count paused time too. A timer
// reads nothing until Init has found a counter; its readings are 0 until then.
// Not thread-safe: each timer belongs to one thread.
class HiResTimer {
public:
    // Where the counter comes from: its ticks, and its frequency (0 when unusable).
    struct Counter {
        int64_t (*read)();
        int64_t (*frequency)();
    };

    constexpr HiResTimer() = default;
    constexpr explicit HiResTimer(const Counter& counter) : counter_(counter) {}

    // Mode 1 takes the counter's frequency and starts the clock; any mode is stored, and
    // the last lap is set to the start.
    void Init(int mode);
    // The counter, read again until it is not below this timer's last reading (a counter
    // that stepped back would give negative laps), then remembered.
    int64_t ReadCounter();
    // Starts the clock again and clears the pause mark; nothing before Init. Returns 0.
    int Reset();
    // Seconds since the previous lap (or the start); this lap becomes the previous one.
    float Lap();
    // Seconds since the start.
    float Elapsed();
    // Seconds from the start to a reading of this timer's counter that the caller took:
    // many timers on one counter can share a single reading (ReadCounter).
    float ElapsedAt(int64_t reading) const;
    // Starts the clock again at the caller's reading and clears the pause mark; nothing
    // before Init. Returns 0.
    int ResetAt(int64_t reading);
    // The guarded counter as a number.
    double Now();
    // The counter read once, unguarded, as its high and low 32 bits; the outputs are left
    // alone before Init. Returns 0.
    int RawCounter(uint32_t& high, uint32_t& low) const;
    void Pause();
    void Resume();

    bool IsPaused() const { return pauseMark_ != 0; }
    int64_t GetFrequency() const { return frequency_; }

private:
    float Seconds(int64_t ticks) const;

    Counter counter_ = {&ReadMonotonicCounter, &MonotonicCounterFrequency};
    int64_t frequency_ = 0;
    int64_t start_ = 0;
    int64_t lastLap_ = 0;
    int64_t pauseMark_ = 0;
    int64_t lastReading_ = 0;
    int32_t mode_ = 0;
};
