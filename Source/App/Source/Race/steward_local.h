#pragma once
// What the steward's own files share and nothing outside them needs: the light states the
// phases set and the lines read, and the view of one line of the field-order queue.
#include <cstdint>

#include "App/Source/Race/steward.h"

namespace tarn {

// Light states. The start lights show how many of the five are on (0..5) and 6 when
// they went out; the pit-exit light blinks 4 while a car comes out.
constexpr int32_t kLightOff = 0;
constexpr int32_t kLightOpen = 1;
constexpr int32_t kLightClosed = 2;
constexpr int32_t kLightWarning = StewardLight::kWarningState;
constexpr int32_t kStartLightsOut = 6;

// One line of the field-order queue as the rules read it.
class FieldOrderList {
public:
    using Entry = FieldOrderQueue::Entry;
    FieldOrderList(const Entry* entries, int count) : entries_(entries), count_(count) {}
    // From the slot's own entry backwards, the first car that may be followed: eligible
    // and, for a network car, heard from within the last 3 s. -2 when there is none or
    // the slot is not in the line.
    int32_t FindCarAhead(int32_t slot) const;
    int IndexOf(int32_t slot) const;

private:
    const Entry* entries_;
    int count_;
};

} // namespace tarn
