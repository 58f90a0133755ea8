// Arbitrary 3- and 7-byte sound payloads through the unpackers into a car's sound set, as
// a replay or a peer hands them over. A channel outside the table is ignored; a request
// stored holds finite values.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "App/Source/Replay/StateCodec.h"
#include "App/Source/Sound/vehiclesound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tarn::VehicleSoundSet set;
    if (size >= tarn::VehicleSoundMessage::kSizeAt) {
        const tarn::VehicleSoundMessage at = tarn::VehicleSoundMessage::UnpackAt(data);
        set.PlaySampleAt(at.channel, at.mode, at.volume, at.pitch, at.point);
    }
    if (size >= tarn::VehicleSoundMessage::kSize) {
        const tarn::VehicleSoundMessage sample = tarn::VehicleSoundMessage::Unpack(data);
        set.PlaySample(sample.channel, sample.mode, sample.volume, sample.pitch);
        if (set.GetChannelVolume(sample.channel) != 0.0f &&
            (sample.channel < 0 || sample.channel >= tarn::VehicleSoundSet::kChannels))
            std::abort();
    }
    for (const tarn::VehicleSoundSet::Request& request : set.requests) {
        if (!std::isfinite(request.volume) || !std::isfinite(request.pitch) || request.priority < 0 ||
            request.priority > 3)
            std::abort();
        for (float p : request.point)
            if (!std::isfinite(p))
                std::abort();
    }
    set.Silence();
    return 0;
}
