#include "Platform/System/FramePacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

using plat::FramePacer;
using Clock = FramePacer::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// A clock of the test's own: frames take the time the test says, and a sleep ends when the
// test says, so that every deadline is known exactly.
class FakeFrames {
public:
    // A frame of that much work, then the pacer's deadline and a sleep that wakes
    // oversleep after it (at once for a deadline that has passed). The deadline.
    Clock::time_point Frame(Clock::duration work, double rate, Clock::duration oversleep = {})
    {
        now += work;
        const Clock::time_point due = pacer.FrameDue(now, rate);
        if (due > now)
            now = due + oversleep;
        return due;
    }

    FramePacer pacer;
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST(FramePacerTest, DeadlinesKeepTheirPaceWhateverTheSleepsOversleep)
{
    // A sleep that wakes 1.5 ms late, each frame: counted from the wake-ups, ten seconds
    // of frames would run 0.9 s long.
    FakeFrames frames;
    const Clock::time_point first = frames.Frame(milliseconds(2), 60.0);
    Clock::time_point last = first;
    for (int n = 1; n <= 600; ++n)
        last = frames.Frame(milliseconds(2), 60.0, microseconds(1500));
    EXPECT_NEAR(Seconds(last - first), 10.0, 1e-6);
}

TEST(FramePacerTest, ALateFrameIsNotHeldAndTheFramesAfterItDoNotRush)
{
    FakeFrames frames;
    frames.Frame(milliseconds(1), 60.0);
    frames.Frame(milliseconds(1), 60.0);

    // 40 ms of work: two deadlines have passed. The frame goes at once, never to a time
    // before it was finished.
    const Clock::time_point finished = frames.now + milliseconds(40);
    EXPECT_EQ(frames.Frame(milliseconds(40), 60.0), finished);
    EXPECT_EQ(frames.now, finished);

    // The next frames keep a whole period each from the late one: the two missed frames
    // are not made up by frames without a wait.
    for (int n = 1; n <= 3; ++n)
        EXPECT_NEAR(Seconds(frames.Frame(milliseconds(1), 60.0) - finished), n / 60.0, 1e-6) << "frame " << n;
}

TEST(FramePacerTest, WithoutALimitNothingWaitsAndALimitStartsAfresh)
{
    const double noLimits[] = {0.0, -30.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()};
    for (const double rate : noLimits) {
        FakeFrames frames;
        frames.Frame(milliseconds(1), 60.0);
        for (int n = 0; n < 3; ++n) {
            const Clock::time_point finished = frames.now + microseconds(500);
            EXPECT_EQ(frames.Frame(microseconds(500), rate), finished) << "rate " << rate;
        }
        // Back to a limit after a stretch without: the deadline of the last limited frame
        // is long gone and no guide to this one, which starts the count.
        const Clock::time_point finished = frames.now + milliseconds(1);
        EXPECT_EQ(frames.Frame(milliseconds(1), 60.0), finished) << "rate " << rate;
        EXPECT_NEAR(Seconds(frames.Frame(milliseconds(1), 60.0) - finished), 1 / 60.0, 1e-6) << "rate " << rate;
    }
}

TEST(FramePacerTest, TheRateMayChangeFromFrameToFrame)
{
    // From the menus' limit to a lower one, and to a rate so low that no frame is held
    // for more than a second.
    FakeFrames frames;
    const Clock::time_point first = frames.Frame(milliseconds(1), 60.0);
    const Clock::time_point second = frames.Frame(milliseconds(1), 30.0);
    EXPECT_NEAR(Seconds(second - first), 1 / 30.0, 1e-6);
    const Clock::time_point third = frames.Frame(milliseconds(1), 1e-9);
    EXPECT_NEAR(Seconds(third - second), 1.0, 1e-6);
}

TEST(FramePacerTest, TheDisplaysVerticalBlankPacesUnlessTheLimitIsBelowIt)
{
    const struct {
        double limit;
        double verticalBlank;
        double rate;
    } cases[] = {
        {60.0, 0.0, 60.0},  // no vertical blank: the limit
        {0.0, 0.0, 0.0},    // neither
        {60.0, 60.0, 66.0}, // the display's own pace, which the limiter must not cut short
        {0.0, 60.0, 66.0},  // a swap that returns at once still keeps to the display
        {144.0, 60.0, 66.0},
        {30.0, 60.0, 30.0}, // below the display: the limit
        {60.0, 144.0, 60.0},
        {60.0, std::numeric_limits<double>::quiet_NaN(), 60.0},
        {std::numeric_limits<double>::infinity(), 0.0, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(FramePacer::RateFor(c.limit, c.verticalBlank), c.rate, 1e-9)
            << "limit " << c.limit << ", vertical blank " << c.verticalBlank;
}

} // namespace
