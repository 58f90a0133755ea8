// Arbitrary payloads as the weather state and sky texture records of a peer or a replay.
// Neither may crash; a sky texture name is taken only when it names a sky texture of the
// local shared folder, so no received text may reach the stored names otherwise.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "App/Source/Presentation/weather.h"
#include "App/Source/Replay/NetMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using tarn::NetMessage;
    using tarn::Weather;
    Weather::Reset();
    NetMessage message;
    const int length = static_cast<int>(size < static_cast<size_t>(NetMessage::kMaxPayload) ? size : NetMessage::kMaxPayload);
    if (!message.Init(tarn::kFamilyVehicleEvent, 5, length, NetMessage::kNoSlot, 0.0f, tarn::kClassGuaranteed))
        return 0;
    if (length > 0)
        std::memcpy(message.Payload(), data, static_cast<size_t>(length));
    Weather::ReceiveSkyTextures(message);
    for (const std::string& name : Weather::skyNames)
        if (!name.empty())
            std::abort(); // no sky folder exists here, so nothing may be taken
    if (length >= Weather::kPackedStateSize) {
        Weather::ReceiveState(message);
        if (!(Weather::rain >= 0.0f && Weather::rain <= 1.0f) || !(Weather::cloud >= 0.0f && Weather::cloud <= 1.0f))
            std::abort();
    }
    return 0;
}
