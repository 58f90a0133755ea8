#include "Framework/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
// Slack for the float conversion of the stored seconds.
constexpr double kSlack = 1e-4;
} // namespace

TEST(Timer, MeasuresFromConstructionThenFromEachUpdate)
{
    const auto beforeConstruction = Clock::now();
    tarn::Timer timer;
    EXPECT_EQ(timer.GetElapsed(), 0.0f);

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    timer.Update();
    const auto afterFirst = Clock::now();
    EXPECT_GE(timer.GetElapsed(), 0.030 - kSlack);
    EXPECT_LE(timer.GetElapsed(), Seconds(afterFirst - beforeConstruction) + kSlack);

    // The second update measures only from the first: it cannot exceed the time spent
    // between the two calls, however long the timer has been running.
    const auto beforeUpdates = Clock::now();
    timer.Update();
    timer.Update();
    const auto afterUpdates = Clock::now();
    EXPECT_GE(timer.GetElapsed(), 0.0f);
    EXPECT_LE(timer.GetElapsed(), Seconds(afterUpdates - beforeUpdates) + kSlack);
}

TEST(Timer, GetElapsedRepeatsTheLastMeasurement)
{
    tarn::Timer timer;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    timer.Update();
    const float measured = timer.GetElapsed();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(timer.GetElapsed(), measured);
}
