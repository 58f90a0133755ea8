// Arbitrary bytes as a received brief car state and the full state it brings up to date:
// the first 14 bytes are the brief state, the next 52 (zero where the input is shorter)
// the previous full state's payload. Expanded onto that state, and built alone, it must
// give a full state whose velocity, position and angles are finite numbers whenever the
// previous state's were; the fields a brief state does not carry stay as they were.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "Framework/LittleEndian.h"
#include "Framework/Vec3.h"
#include "fuzz_check.h"

namespace {

using namespace tarn;
using fuzz_check::Check;
using fuzz_check::FiniteFloats;

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void CheckExpanded(const NetMessage& record, bool anglesWereFinite)
{
    const uint8_t* payload = record.Payload();
    Check(record.GetTime() == 7.5f);
    Check(FiniteFloats(payload + StateCodec::kPositionOffset, 3));
    if (anglesWereFinite)
        Check(FiniteFloats(payload + StateCodec::kAnglesOffset, 3));
    Check(Finite(StateCodec::UnpackVelocity(payload)));
    Check(StateCodec::UnpackAngularVelocity(payload).IsZero() && StateCodec::UnpackAcceleration(payload).IsZero());
    Check(std::isfinite(StateCodec::UnpackEngineSpeed(payload)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < StateCodec::kBriefStateSize)
        return 0;
    const std::vector<uint8_t> brief = fuzz_check::Copy(data, StateCodec::kBriefStateSize);
    NetMessage record;
    record.Init(kFamilyVehicleState, 0, StateCodec::kVehicleStateSize, 4, 1.0f, kClassNormal);
    const size_t rest = std::min<size_t>(size - StateCodec::kBriefStateSize, StateCodec::kVehicleStateSize);
    std::memcpy(record.Payload(), data + StateCodec::kBriefStateSize, rest);
    NetMessage before;
    before.Copy(record);

    StateCodec::ExpandBriefState(brief.data(), record, 7.5f);
    CheckExpanded(record, FiniteFloats(before.Payload() + StateCodec::kAnglesOffset, 3));
    // What the brief state does not carry: the wheels, the status words but for the
    // throttle and engine speed bits.
    constexpr uint32_t kBriefBits = (0x1fu << 12) | (0xfffu << 18);
    Check((le::GetUInt32(record.Payload()) & ~kBriefBits) == (le::GetUInt32(before.Payload()) & ~kBriefBits));
    Check(std::memcmp(record.Payload() + 4, before.Payload() + 4, 12) == 0);

    NetMessage built;
    StateCodec::BuildStateFromBrief(brief.data(), built, 9, 7.5f);
    Check(built.GetFamily() == kFamilyVehicleState && built.GetType() == 0 &&
          built.GetPayloadLength() == StateCodec::kVehicleStateSize && built.GetSlot() == 9);
    CheckExpanded(built, true);
    return 0;
}
