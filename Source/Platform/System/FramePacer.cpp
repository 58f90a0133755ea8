/*
 * Picks a frame rate from a limit and a display's rate, then turns a rate into deadlines that
 * build on the one before.
 */
#include "Platform/System/FramePacer.h"

#include <algorithm>
#include <cmath>

namespace plat {

double FramePacer::RateFor(double limit, double verticalBlankRate)
{
    const bool limited = limit > 0.0 && std::isfinite(limit);
    if (!(verticalBlankRate > 0.0) || !std::isfinite(verticalBlankRate))
        return limited ? limit : 0.0;
    // A limit of 60 on a 144 Hz display gives 60; a limit of 144 on a 60 Hz one gives 66.
    return limited && limit < verticalBlankRate ? limit : verticalBlankRate * kVerticalBlankMargin;
}

FramePacer::Clock::time_point FramePacer::FrameDue(Clock::time_point now, double framesPerSecond)
{
    if (!(framesPerSecond > 0.0) || !std::isfinite(framesPerSecond)) {
        limited_ = false;
        return now;
    }
    if (!limited_) {
        // Nothing is known of when this frame began: it starts the count.
        limited_ = true;
        due_ = now;
        return now;
    }
    const double period = 1.0 / std::max(framesPerSecond, kSlowestRate);
    due_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period));
    // Due at 30 ms but now at 45: the count restarts at 45, so at 100 a second the next is due at
    // 55.
    if (due_ < now)
        due_ = now;
    return due_;
}

} // namespace plat
