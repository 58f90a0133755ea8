// Arbitrary bytes as a received car state in its wire form: the bytes are the whole
// record, header and payload, as they arrive. Decompressed, a 40-byte state must give a
// full state whose position and angles are finite numbers; any other record must come
// out as it went in. The full state then compressed and decompressed again must keep its
// finite position within a quantum.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "Framework/LittleEndian.h"
#include "fuzz_check.h"

using namespace tarn;
using fuzz_check::Check;
using fuzz_check::FiniteFloats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NetMessage record;
    if (size > 0)
        std::memcpy(record.Bytes(), data, size < NetMessage::kSize ? size : NetMessage::kSize);
    const bool wire = record.GetFamily() == kFamilyVehicleState && record.GetType() == 0 &&
                      record.GetPayloadLength() == StateCodec::kWireStateSize;
    NetMessage before;
    std::memcpy(before.Bytes(), record.Bytes(), NetMessage::kSize);

    StateCodec::DecompressVehicleState(record);
    if (!wire) {
        Check(std::memcmp(before.Bytes(), record.Bytes(), NetMessage::kSize) == 0);
        return 0;
    }
    Check(record.GetPayloadLength() == StateCodec::kVehicleStateSize);
    Check(record.GetTime() == before.GetTime() || record.GetTime() != record.GetTime());
    Check(record.GetSender() == before.GetSender() && record.GetSlot() == before.GetSlot());
    Check(std::memcmp(before.Payload(), record.Payload(), 28) == 0);
    const uint8_t* payload = record.Payload();
    Check(FiniteFloats(payload + StateCodec::kPositionOffset, 6));

    NetMessage again;
    again.Copy(record);
    StateCodec::CompressVehicleState(again);
    Check(again.GetPayloadLength() == StateCodec::kWireStateSize);
    StateCodec::DecompressVehicleState(again);
    const uint8_t* back = again.Payload();
    Check(FiniteFloats(back + StateCodec::kPositionOffset, 6));
    for (int i = 0; i < 3; ++i) {
        const float a = le::GetFloat(payload + StateCodec::kPositionOffset + 4 * i);
        const float b = le::GetFloat(back + StateCodec::kPositionOffset + 4 * i);
        // A position already on the grid packs to itself, but for each field's lowest
        // value (-32768 m across, -4096 m up): it lies past the packer's symmetric limit,
        // which holds it one step in.
        const float step = i == 1 ? 1.0f / 128.0f : 1.0f / 64.0f;
        const float lowest = i == 1 ? -4096.0f : -32768.0f;
        Check(a == b || (a == lowest && b == lowest + step));
    }
    return 0;
}
