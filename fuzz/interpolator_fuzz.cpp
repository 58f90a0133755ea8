// Arbitrary sequences of received and recorded car states through one car-state
// interpolator, sampled between them. Each step starts with an operation byte and a
// four-byte time:
//   0 a full state, 1 a brief state, 2 a loose-object state: 12 header bytes follow with
//     family, type and length set to the kind (the slot byte and session word as given),
//     then the payload;
//   3 a record exactly as given (a 12-byte header and 60 payload bytes);
//   4 the network sample, 5 the replay sample, 6 a reset, 7 the prediction and the blend
//     of the two held records at the time.
// Records go to the network feed when the time's lowest bit is clear, to the replay feed
// otherwise. Whatever the records, a sample at a finite time that reports success gives
// finite numbers: the feed refuses what is not finite.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "App/Source/Race/aidatabase.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/Replay/VehicleInterpolator.h"
#include "App/Source/World/waypoint.h"
#include "Framework/LittleEndian.h"
#include "Framework/Quaternion.h"
#include "fuzz_check.h"

namespace {

using namespace tarn;
using fuzz_check::Check;

constexpr size_t kHeader = NetMessage::kHeaderSize;
constexpr int kRawPayload = 60;

// A small closed driving line, so that predictions bend along waypoints.
void BuildLine()
{
    if (AIDatabase::GetWaypointCount() > 0)
        return;
    constexpr int kCount = 12;
    Waypoint* w = AIDatabase::AllocateWaypoints(kCount);
    for (int i = 0; i < kCount; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / kCount;
        w[i].position = Vec3(100.0f * std::cos(a), 0.0f, 100.0f * std::sin(a));
        w[i].cornerSpeedValue = 40.0f;
        w[i].previous = &w[(i + kCount - 1) % kCount];
        w[i].next = &w[(i + 1) % kCount];
    }
    for (int i = 0; i < kCount; ++i) {
        Vec3 d = w[i].next->position - w[i].position;
        w[i].segmentLength = d.Length();
        d.Normalize();
        w[i].unitDirection = d;
    }
}

void CheckFullState(const NetMessage& out)
{
    Check(std::isfinite(out.GetTime()));
    if (out.GetType() != 0)
        return;
    for (int offset = StateCodec::kPositionOffset; offset < StateCodec::kVehicleStateSize; offset += 4)
        Check(std::isfinite(le::GetFloat(out.Payload() + offset)));
}

void CheckLooseState(const NetMessage& out)
{
    Check(std::isfinite(out.GetTime()));
    float p[3];
    StateCodec::UnpackPosition(out.Payload() + 2, p);
    const Quaternion q = StateCodec::UnpackOrientation(out.Payload() + 10);
    Check(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BuildLine();
    VehicleInterpolator interpolator;
    const uint8_t* at = data;
    const uint8_t* end = data + size;
    while (end - at >= 5) {
        const int op = at[0] % 8;
        const float time = le::GetFloat(at + 1);
        const bool replay = (le::GetUInt32(at + 1) & 1u) != 0;
        at += 5;
        NetMessage record;
        bool haveRecord = false;
        if (op <= 3) {
            static const int kTypes[3] = {0, 7, 1};
            static const int kLengths[3] = {StateCodec::kVehicleStateSize, StateCodec::kBriefStateSize, 26};
            const int length = op == 3 ? kRawPayload : kLengths[op];
            const size_t need = kHeader + static_cast<size_t>(length);
            if (static_cast<size_t>(end - at) < need)
                break;
            std::memcpy(record.Bytes(), at, need);
            at += need;
            if (op < 3) {
                const uint32_t header = record.GetHeader();
                record.Init(kFamilyVehicleState, kTypes[op] + (op == 2 ? static_cast<int>(header % 6) : 0), length,
                            static_cast<int>(header & 0xFFu), time, static_cast<int>((header >> 27) & 3u));
                std::memcpy(record.Bytes() + 4, at - need + 4, 4); // the session word as given
                std::memcpy(record.Payload(), at - need + kHeader, static_cast<size_t>(length));
            }
            haveRecord = true;
        }
        if (haveRecord) {
            if (replay)
                interpolator.Bracket(time, record);
            else
                interpolator.AddSnapshot(record, time);
            continue;
        }
        if (!std::isfinite(time))
            continue;
        NetMessage out;
        switch (op) {
        case 4:
            if (interpolator.SampleNetwork(time, 3, out, 0.3f, replay))
                CheckFullState(out);
            break;
        case 5:
            if (interpolator.SampleReplay(time, out, 0.3f)) {
                if (out.GetType() == 0)
                    CheckFullState(out);
                else
                    CheckLooseState(out);
            }
            break;
        case 6:
            interpolator.Reset();
            break;
        default:
            if (interpolator.HasAfter() && interpolator.GetAfter().GetType() == 0) {
                VehicleInterpolator::Predict(time, interpolator.GetAfter(), out, 1);
                CheckFullState(out);
                if (interpolator.HasBefore() && interpolator.GetBefore().GetType() == 0) {
                    VehicleInterpolator::Interpolate(time, interpolator.GetBefore(), interpolator.GetAfter(), out);
                    CheckFullState(out);
                }
            }
            break;
        }
    }
    return 0;
}
