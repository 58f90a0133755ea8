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

TEST(Timer, ResetDiscardsTheMeasurementAndRestartsFromNow)
{
    tarn::Timer timer;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    timer.Update();
    ASSERT_GT(timer.GetElapsed(), 0.0f);

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto beforeReset = Clock::now();
    timer.Reset();
    EXPECT_EQ(timer.GetElapsed(), 0.0f);

    // The 30 ms slept before the reset are not in the next measurement.
    timer.Update();
    const auto afterUpdate = Clock::now();
    EXPECT_GT(timer.GetElapsed(), 0.0f);
    EXPECT_LE(timer.GetElapsed(), Seconds(afterUpdate - beforeReset) + kSlack);
}

namespace {

// A counter the test scripts: each read takes the next value (the last one repeats).
int64_t gScript[16];
int gScriptLength = 0;
int gScriptReads = 0;
int64_t gScriptFrequency = 1000;

int64_t ReadScript()
{
    const int index = gScriptReads < gScriptLength ? gScriptReads : gScriptLength - 1;
    ++gScriptReads;
    return gScript[index];
}
int64_t ScriptFrequency() { return gScriptFrequency; }

HiResTimer ScriptedTimer(std::initializer_list<int64_t> values, int64_t frequency = 1000)
{
    gScriptLength = 0;
    for (int64_t v : values)
        gScript[gScriptLength++] = v;
    gScriptReads = 0;
    gScriptFrequency = frequency;
    return HiResTimer(HiResTimer::Counter{&ReadScript, &ScriptFrequency});
}

} // namespace

TEST(HiResTimer, ACounterThatStepsBackIsReadAgainUntilItHasCaughtUp)
{
    HiResTimer timer = ScriptedTimer({100, 90, 95, 100, 130});
    timer.Init(1);
    EXPECT_EQ(gScriptReads, 1);
    EXPECT_EQ(timer.ReadCounter(), 100);
    EXPECT_EQ(gScriptReads, 4);
    EXPECT_EQ(timer.ReadCounter(), 130);
}

TEST(HiResTimer, LapsAndElapsedTimeCountPausesToo)
{
    HiResTimer timer = ScriptedTimer({1000, 1250, 1300, 1400, 1500, 1600, 2000});
    timer.Init(1);
    EXPECT_FLOAT_EQ(timer.Lap(), 0.25f);
    EXPECT_FLOAT_EQ(timer.Lap(), 0.05f);
    timer.Pause();
    EXPECT_TRUE(timer.IsPaused());
    timer.Resume();
    EXPECT_FALSE(timer.IsPaused());
    EXPECT_FLOAT_EQ(timer.Lap(), 0.3f);
    EXPECT_FLOAT_EQ(timer.Elapsed(), 1.0f);

    timer.Reset();
    EXPECT_FLOAT_EQ(timer.Elapsed(), 0.0f);
}

// Timers on one counter share a reading that one of them took: measuring and restarting
// against it read nothing, and a shared reading behind the timer's last one still keeps
// its own readings from stepping back.
TEST(HiResTimer, ASharedReadingMeasuresAndRestartsWithoutAReadOfItsOwn)
{
    HiResTimer timer = ScriptedTimer({1000, 1100, 1200});
    timer.Init(1);
    const int readsAfterInit = gScriptReads;
    EXPECT_FLOAT_EQ(timer.ElapsedAt(1750), 0.75f);
    EXPECT_EQ(timer.ResetAt(1750), 0);
    EXPECT_FLOAT_EQ(timer.ElapsedAt(1750), 0.0f);
    EXPECT_FLOAT_EQ(timer.ElapsedAt(2250), 0.5f);
    EXPECT_EQ(gScriptReads, readsAfterInit);
    // The timer's own counter goes on with 1100 and then 1800: the value behind the
    // shared 1750 is read past, and the time is measured from the shared restart.
    gScript[gScriptLength - 1] = 1800;
    EXPECT_EQ(timer.ReadCounter(), 1800);
    EXPECT_FLOAT_EQ(timer.Elapsed(), 0.05f);

    // Without a frequency neither does anything.
    HiResTimer idle = ScriptedTimer({500}, 0);
    idle.Init(1);
    EXPECT_EQ(idle.ResetAt(900), 0);
    EXPECT_EQ(idle.ElapsedAt(900), 0.0f);
}

TEST(HiResTimer, WithoutAFrequencyNothingIsMeasured)
{
    HiResTimer timer = ScriptedTimer({500, 600}, 0);
    timer.Init(1);
    EXPECT_EQ(timer.GetFrequency(), 0);
    EXPECT_EQ(timer.Reset(), 0);
    EXPECT_EQ(timer.Lap(), 0.0f);
    EXPECT_EQ(timer.Elapsed(), 0.0f);
    timer.Pause();
    EXPECT_FALSE(timer.IsPaused());
    uint32_t high = 7, low = 9;
    timer.RawCounter(high, low);
    EXPECT_EQ(high, 7u);
    EXPECT_EQ(low, 9u);
}

TEST(HiResTimer, RunsOnTheMonotonicClock)
{
    HiResTimer timer;
    timer.Init(1);
    EXPECT_EQ(timer.GetFrequency(), kCounterFrequency);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const float first = timer.Lap();
    EXPECT_GE(first, 0.005f);
    const float second = timer.Lap();
    EXPECT_GE(second, 0.0f);
    EXPECT_LT(second, first);
    EXPECT_GE(timer.Elapsed(), first + second);

    uint32_t high = 0, low = 0;
    timer.RawCounter(high, low);
    EXPECT_NE((static_cast<uint64_t>(high) << 32) | low, 0u);
}
