#pragma once
// What a car asked of its sound set this frame: the channels with a request pending.
#include "App/Source/Sound/vehiclesound.h"

namespace testing_support {

// Whether one of the channels first..last (inclusive) has a pending request.
inline bool AnyRequested(const tarn::VehicleSoundSet& sounds, int first, int last)
{
    for (int c = first; c <= last; ++c)
        if (c >= 0 && c < tarn::VehicleSoundSet::kChannels && sounds.requests[c].pending)
            return true;
    return false;
}

// A shift's three-way pick: one of the three channels from first.
inline bool ShiftRequested(const tarn::VehicleSoundSet& sounds, int first) { return AnyRequested(sounds, first, first + 2); }

// Every request of the set forgotten, as after an update that played them.
inline void ClearRequests(tarn::VehicleSoundSet& sounds)
{
    for (tarn::VehicleSoundSet::Request& request : sounds.requests)
        request.pending = 0;
}

} // namespace testing_support
