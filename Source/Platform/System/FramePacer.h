#pragma once
// The deadlines of a frame limiter. A limited frame is due one period after the frame
// before it was due, counted from the deadlines and not from when a sleep ended, so that
// the sleeps' lateness does not add up and the pace keeps its rate. A frame that comes
// after its deadline is not waited for, and the count starts again from it, so that the
// frames after a slow one do not rush to make up for it.
//
// The pacer only computes; the caller reads the clock and sleeps (SleepUntil).
#include <chrono>

namespace plat {

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    // When a display's swap waits for its vertical blank, that display sets the pace:
    // the limiter then runs this much faster than the display, so that it never cuts a
    // vertical blank short and only holds back swaps that return at once (a virtual
    // display's).
    static constexpr double kVerticalBlankMargin = 1.1;
    // A slower rate is taken as this one: no frame is held for more than a second.
    static constexpr double kSlowestRate = 1.0;

    // The rate to pace at for a limit (frames a second, 0 or less: none) and the
    // display's vertical-blank rate (0: its swaps do not wait for the display). A limit
    // below the display's rate is kept; otherwise the display paces.
    static double RateFor(double limit, double verticalBlankRate);

    // The time until which the frame finished at now is held, for a rate in frames a
    // second: now itself without a limit (a rate of 0 or less), for the first limited
    // frame, and for a frame past its deadline. The rate may change from frame to frame.
    Clock::time_point FrameDue(Clock::time_point now, double framesPerSecond);

private:
    Clock::time_point due_{};
    bool limited_ = false;
};

} // namespace plat
