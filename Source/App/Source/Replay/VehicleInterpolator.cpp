// The interpolation and prediction of car states: the network feed (AddSnapshot) and
// sample (SampleNetwork), the replay feed (Bracket) and sample (SampleReplay), and the
// blend, the prediction and the driving-line velocity they are built from.
#include "App/Source/Replay/VehicleInterpolator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/waypoint.h"
#include "Framework/LittleEndian.h"
#include "Framework/MathUtil.h"
#include "Framework/Quaternion.h"
#include "Framework/Trace.h"
#include "Framework/Vec3.h"

namespace tarn {

namespace {

using SC = StateCodec;

constexpr int kFullStateType = 0;
constexpr int kInterpolatorBriefStateType = 7;
constexpr int kInterpolatorFirstLooseType = 1;
constexpr int kInterpolatorLastLooseType = 6;
constexpr size_t kInterpolatorTimeOffset = 8;
constexpr size_t kInterpolatorSessionOffset = 4;
constexpr uint32_t kSessionMask = 0xFu;

constexpr float kGravity = 9.81f;
// The time scale of the position's acceleration term.
constexpr float kAccelerationHorizon = 0.25f;
// How far ahead of now the network sample aims: as far as the last frame lay behind.
constexpr float kMinSampleLead = 0.001f;
constexpr float kMaxSampleLead = 0.5f;
// Keeps the deviation of a car at rest from dividing by zero.
constexpr float kDeviationFloor = 0.01f;
// The ground search under a sampled state.
constexpr double kInterpolatorGroundSearchRise = 4.0;


float EmptyAfterTime() { return std::bit_cast<float>(VehicleInterpolator::kEmptyAfterBits); }
float EmptyBeforeTime() { return std::bit_cast<float>(VehicleInterpolator::kEmptyBeforeBits); }

void VehicleInterpolatorSetTime(NetMessage& record, float time) { le::PutFloat(record.Bytes() + kInterpolatorTimeOffset, time); }

// A record zeroed, with the time word of an empty marker.
void Empty(NetMessage& record, float marker)
{
    std::memset(record.Bytes(), 0, NetMessage::kSize);
    VehicleInterpolatorSetTime(record, marker);
}

bool IsEmpty(const NetMessage& record, uint32_t markerBits)
{
    return le::GetUInt32(record.Bytes() + kInterpolatorTimeOffset) == markerBits;
}

Vec3 GetVec(const uint8_t* payload, int offset)
{
    return Vec3(le::GetFloat(payload + offset), le::GetFloat(payload + offset + 4), le::GetFloat(payload + offset + 8));
}

void PutVec(uint8_t* payload, int offset, const Vec3& v)
{
    le::PutFloat(payload + offset, v.x);
    le::PutFloat(payload + offset + 4, v.y);
    le::PutFloat(payload + offset + 8, v.z);
}

Vec3 Blend(const Vec3& a, float w, const Vec3& b, float u) { return a * w + b * u; }

// A blend or a step that overflowed single precision (finite inputs near its limit)
// keeps the fallback, so nothing infinite leaves here.
Vec3 FiniteOr(const Vec3& v, const Vec3& fallback) { return IsFinite(v) ? v : fallback; }

Vec3 Unit(Vec3 v)
{
    v.NormalizeSafe();
    return v;
}

// Whether a record may enter an interpolator: a car state (full or brief) of its length,
// or for replays also a loose-object state, whose time and pose floats are finite.
// Refusals are traced.
bool IsAcceptable(const NetMessage& record, bool looseObjects, const char* feed)
{
    const int type = record.GetType();
    const int length = record.GetPayloadLength();
    const bool full = type == kFullStateType && length == SC::kVehicleStateSize;
    const bool brief = !looseObjects && type == kInterpolatorBriefStateType && length == SC::kBriefStateSize;
    const bool loose = looseObjects && type >= kInterpolatorFirstLooseType && type <= kInterpolatorLastLooseType &&
                       length == SC::kLooseStateSize;
    const char* why = nullptr;
    if (record.GetFamily() != kFamilyVehicleState || !(full || brief || loose))
        why = "not a car state";
    else if (!std::isfinite(record.GetTime()))
        why = "time not finite";
    else if (full && (!IsFinite(GetVec(record.Payload(), SC::kPositionOffset)) ||
                      !IsFinite(GetVec(record.Payload(), SC::kAnglesOffset))))
        why = "position or angles not finite";
    if (!why)
        return true;
    TRACE(1, "%s: record of family %d type %d, %d bytes for slot %d refused: %s", feed, record.GetFamily(), type,
          length, record.GetSlot(), why);
    return false;
}

float Setting(const FieldId<PFData<float>>& field) { return gPlayerFile[field].Get(); }

// The waypoint to start the driving-line search from: the car's cached one, for a car slot.
Waypoint* CachedWaypoint(int slot)
{
    if (slot < 0 || slot >= Slot::kSlotCount)
        return nullptr;
    return gDynMan.GetSlot(slot).GetVehicle().GetNearestWaypoint();
}

Vec3 CatmullRom(const Vec3& p0, const Vec3& p1, const Vec3& v0, const Vec3& v1, float u)
{
    const float d = (p1 - p0).Length();
    if (!(d > 0.0f) || u == 0.0f)
        return p0;
    if (u == 1.0f)
        return p1;
    // A car at rest has no direction: its tangent point is its position.
    const Vec3 q0 = p0 - Unit(v0) * d;
    const Vec3 q3 = p1 + Unit(v1) * d;
    const float u2 = u * u;
    const float u3 = u2 * u;
    return 0.5f * ((-u + 2.0f * u2 - u3) * q0 + (2.0f - 5.0f * u2 + 3.0f * u3) * p0 +
                   (u + 4.0f * u2 - 3.0f * u3) * p1 + (u3 - u2) * q3);
}

// The prediction with the car whose cached waypoint starts the driving-line search.
bool PredictFor(float time, const NetMessage& source, NetMessage& output, int gravity, int slot)
{
    const float dt = std::clamp(time - source.GetTime(), -VehicleInterpolator::kMaxPredictionStep,
                                VehicleInterpolator::kMaxPredictionStep);
    const float k1 = VehicleInterpolator::SoftHorizon(dt, kAccelerationHorizon);
    const float k2 = VehicleInterpolator::SoftHorizon(dt, Setting(pf::PitchRollExtrapolation));
    const float k3 = VehicleInterpolator::SoftHorizon(dt, Setting(pf::YawRotateExtrapolation));

    // Header, session and sender words, status words, wheels and motion are the source's.
    if (&output != &source)
        output.Copy(source);
    VehicleInterpolatorSetTime(output, time);
    const uint8_t* in = source.Payload();
    uint8_t* out = output.Payload();

    const Vec3 position = GetVec(in, SC::kPositionOffset);
    const Vec3 v = SC::UnpackVelocity(in);
    Vec3 a = SC::UnpackAcceleration(in);
    a.y = -kGravity * static_cast<float>(gravity);
    const Vec3 p = position + dt * (v + a * (k1 / 2.0f));

    Vec3 predicted = p;
    if (Waypoint* w0 = AIDatabase::TrackNearestWaypoint(p, CachedWaypoint(slot))) {
        Vec3 c0;
        Vec3 c1;
        VehicleInterpolator::PathVelocityAt(w0, position, c0);
        VehicleInterpolator::PathVelocityAt(w0, p, c1);
        const Vec3 g = dt != 0.0f ? (c1 - c0) * (1.0f / dt) : Vec3();
        const float e = std::sqrt((v - c0).LengthSquared() / (v.LengthSquared() + kDeviationFloor));
        const float m = std::max(0.0f, Setting(pf::PathPrediction) - e);
        predicted = p + g * (0.5f * dt * (dt - k1) * m);
    }
    PutVec(out, SC::kPositionOffset, FiniteOr(FiniteOr(predicted, p), position));

    const Vec3 w = SC::UnpackAngularVelocity(in);
    Matrix33 orientation = Matrix33FromEuler(GetVec(in, SC::kAnglesOffset));
    orientation.RotateByVector(Vec3(w.x * k2, w.y * k3, w.z * k2));
    PutVec(out, SC::kAnglesOffset, orientation.GetEulerAngles());
    return true;
}

} // namespace

VehicleInterpolator::VehicleInterpolator() { Reset(); }

void VehicleInterpolator::Reset()
{
    lastTime_ = EmptyBeforeTime();
    lastSession_ = kNoSession;
    ClearBefore();
    ClearAfter();
}

void VehicleInterpolator::ClearBefore() { Empty(before_, EmptyBeforeTime()); }
void VehicleInterpolator::ClearAfter() { Empty(after_, EmptyAfterTime()); }
bool VehicleInterpolator::HasBefore() const { return !IsEmpty(before_, kEmptyBeforeBits); }
bool VehicleInterpolator::HasAfter() const { return !IsEmpty(after_, kEmptyAfterBits); }

bool VehicleInterpolator::AddSnapshot(const NetMessage& record, float)
{
    if (!IsAcceptable(record, false, "VehicleInterpolator::AddSnapshot"))
        return false;
    const float t = record.GetTime();
    const int32_t session = static_cast<int32_t>(le::GetUInt32(record.Bytes() + kInterpolatorSessionOffset) & kSessionMask);
    // A state up to kStaleWindow older than the newest one of the same session overtook
    // nothing: it is late. Older still, the sender's clock restarted.
    if (!(t > lastTime_) && !(lastTime_ - t > kStaleWindow) && HasAfter() && session == lastSession_)
        return false;
    lastTime_ = t;
    lastSession_ = session;

    if (record.GetType() == kFullStateType)
        after_.Copy(record);
    else if (HasAfter())
        SC::ExpandBriefState(record.Payload(), after_, t);
    else
        SC::BuildStateFromBrief(record.Payload(), after_, record.GetSlot(), t);

    const int slot = record.GetSlot();
    if (slot < Slot::kSlotCount)
        gDynMan.GetSlot(slot).GetVehicle().SetRemoteRideHeight(GetVec(after_.Payload(), SC::kPositionOffset));
    return true;
}

void VehicleInterpolator::Bracket(float time, const NetMessage& record)
{
    if (!IsAcceptable(record, true, "VehicleInterpolator::Bracket"))
        return;
    const float t = record.GetTime();
    if (t <= time && t > before_.GetTime())
        before_.Copy(record);
    else if (t > time && t < after_.GetTime())
        after_.Copy(record);
}

float VehicleInterpolator::SoftHorizon(float dt, float scale)
{
    const float magnitude = std::fabs(dt);
    if (scale > magnitude)
        return (2.0f - magnitude / scale) * dt / 2.0f;
    return std::copysign(scale / 2.0f, dt);
}

namespace {

// Where a blend of two full states puts the car: the clamped time, the share of after,
// and the position and angles, as Interpolate writes them.
struct BlendedPose {
    float t;
    float u;
    Vec3 position;
    Vec3 angles;
};

// The first half of a blend: the clamped time, the share of after and the position.
BlendedPose BlendPosition(float time, const NetMessage& before, const NetMessage& after)
{
    const float tb = before.GetTime();
    const float ta = after.GetTime();
    float t = time;
    if (t < tb)
        t = tb;
    else if (t > ta)
        t = ta;

    const uint8_t* b = before.Payload();
    const uint8_t* a = after.Payload();
    const Vec3 pb = GetVec(b, SC::kPositionOffset);
    const Vec3 pa = GetVec(a, SC::kPositionOffset);

    float u;
    const float span = ta - tb;
    const float dx = pa.x - pb.x;
    const float dz = pa.z - pb.z;
    const float distance = dx * dx + dz * dz;
    // Over a span of 0 any movement at all is a jump; 0 / 0 would decide nothing.
    const bool jump = span > 0.0f ? distance / span >= VehicleInterpolator::kJumpMeasure : distance > 0.0f;
    if (span > VehicleInterpolator::kMaxSpan)
        u = IsEmpty(before, VehicleInterpolator::kEmptyBeforeBits) ? 1.0f : 0.0f;
    else if (jump)
        u = 1.0f;
    else if (span == 0.0f)
        u = 0.0f;
    else
        u = std::clamp((t - tb) / span, 0.0f, 1.0f);
    const float w = 1.0f - u;

    BlendedPose pose{t, u, {}, {}};
    const Vec3 position = w > 0.0f && w < 1.0f ? CatmullRom(pb, pa, SC::UnpackVelocity(b), SC::UnpackVelocity(a), u)
                                               : Blend(pb, w, pa, u);
    pose.position = FiniteOr(position, u < 0.5f ? pb : pa);
    return pose;
}

// The second half: the angles at a share of after.
Vec3 BlendAngles(float u, const NetMessage& before, const NetMessage& after)
{
    const Vec3 eb = GetVec(before.Payload(), SC::kAnglesOffset);
    const Vec3 ea = GetVec(after.Payload(), SC::kAnglesOffset);
    // The ends keep their angles exactly instead of going through a rotation.
    if (u <= 0.0f || u >= 1.0f)
        return u <= 0.0f ? eb : ea;
    Quaternion q = QuaternionSlerp(QuaternionFromEuler(eb), QuaternionFromEuler(ea), u);
    // The linear blend of nearly equal rotations is a little short of unit length.
    const float n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    q = Quaternion(q.w / n, q.x / n, q.y / n, q.z / n);
    return QuaternionToEuler(q);
}

BlendedPose BlendPose(float time, const NetMessage& before, const NetMessage& after)
{
    BlendedPose pose = BlendPosition(time, before, after);
    pose.angles = BlendAngles(pose.u, before, after);
    return pose;
}

} // namespace

void VehicleInterpolator::InterpolatePose(float time, const NetMessage& before, const NetMessage& after,
                                          float position[3], float angles[3])
{
    const BlendedPose pose = BlendPose(time, before, after);
    position[0] = pose.position.x;
    position[1] = pose.position.y;
    position[2] = pose.position.z;
    angles[0] = pose.angles.x;
    angles[1] = pose.angles.y;
    angles[2] = pose.angles.z;
}

Vec3 VehicleInterpolator::InterpolatePosition(float time, const NetMessage& before, const NetMessage& after,
                                              float& share)
{
    const BlendedPose pose = BlendPosition(time, before, after);
    share = pose.u;
    return pose.position;
}

Vec3 VehicleInterpolator::InterpolateAngles(float share, const NetMessage& before, const NetMessage& after)
{
    return BlendAngles(share, before, after);
}

bool VehicleInterpolator::Interpolate(float time, const NetMessage& before, const NetMessage& after,
                                      NetMessage& output)
{
    const BlendedPose pose = BlendPose(time, before, after);
    const float tb = before.GetTime();
    const float ta = after.GetTime();
    const float t = pose.t;
    const float u = pose.u;
    const float w = 1.0f - u;
    const uint8_t* b = before.Payload();
    const uint8_t* a = after.Payload();

    output.Init(before.GetFamily(), before.GetType(), before.GetPayloadLength(), before.GetSlot(), t, kClassNormal);
    uint8_t* out = output.Payload();
    std::memset(out, 0, SC::kVehicleStateSize);
    PutVec(out, SC::kPositionOffset, pose.position);
    PutVec(out, SC::kAnglesOffset, pose.angles);

    const uint8_t* ends = u <= 0.0f ? b : a;
    if (u <= 0.0f || u >= 1.0f) {
        // Wheels, motion and acceleration of one end, bit for bit.
        std::memcpy(out + SC::kWheelsOffset, ends + SC::kWheelsOffset, SC::kPositionOffset - SC::kWheelsOffset);
    } else {
        for (int wheel = 0; wheel < 4; ++wheel) {
            float travelB, spinB, travelA, spinA;
            SC::UnpackWheel(b, wheel, travelB, spinB);
            SC::UnpackWheel(a, wheel, travelA, spinA);
            SC::PackWheel(out, wheel, travelB * w + travelA * u, spinB * w + spinA * u);
        }
        SC::PackVelocity(out, Blend(SC::UnpackVelocity(b), w, SC::UnpackVelocity(a), u));
        SC::PackAcceleration(out, Blend(SC::UnpackAcceleration(b), w, SC::UnpackAcceleration(a), u));
        SC::PackAngularVelocity(out, Blend(SC::UnpackAngularVelocity(b), w, SC::UnpackAngularVelocity(a), u));
    }

    // Status words: one end's, with the controls blended on the way and the engine speed
    // of the gear that is shown.
    std::memcpy(out, ends, SC::kWheelsOffset);
    if (u > 0.0f && u < 1.0f) {
        SC::PackSteering(out, SC::UnpackSteering(b) * w + SC::UnpackSteering(a) * u);
        SC::PackThrottle(out, SC::UnpackThrottle(b) * w + SC::UnpackThrottle(a) * u);
    }
    if (u > 0.0f) {
        const float speedB = SC::UnpackEngineSpeed(b);
        if (SC::UnpackGear(b) == SC::UnpackGear(a)) {
            if (u < 1.0f)
                SC::PackEngineSpeed(out, speedB * w + SC::UnpackEngineSpeed(a) * u);
        } else if (t < (tb + ta) / 2.0f) {
            SC::PackEngineSpeed(out, speedB);
        }
    }
    return true;
}

bool VehicleInterpolator::Predict(float time, const NetMessage& source, NetMessage& output, int gravity)
{
    return PredictFor(time, source, output, gravity, source.GetSlot());
}

bool VehicleInterpolator::PredictNoGravity(float time, const NetMessage& source, NetMessage& output)
{
    return Predict(time, source, output, 0);
}

bool VehicleInterpolator::SampleNetwork(float time, int slot, NetMessage& output, float clearance, bool clamp)
{
    // The replay feed may have left loose-object states here; only car states are shown.
    if (!HasAfter() || after_.GetType() != kFullStateType)
        return false;
    const float tb = before_.GetTime();
    if (HasBefore() && before_.GetType() == kFullStateType && tb < time) {
        // Aim as far ahead of now as the last shown state lay behind, and show the share
        // of the way there that the frame covers: a correction is spread over frames.
        const float lead = std::clamp(time - tb, kMinSampleLead, kMaxSampleLead);
        NetMessage scratch;
        PredictFor(time + lead, after_, scratch, 1, slot);
        Interpolate(time, before_, scratch, output);
    } else {
        PredictFor(time, after_, output, 1, slot);
    }
    before_.Copy(output);
    if (clamp) {
        const int previous = SetFpuPrecision(kFpuPrecisionDouble);
        ClampAboveGround(output, clearance);
        SetFpuPrecision(previous);
    }
    return true;
}

bool VehicleInterpolator::SampleReplay(float time, NetMessage& output, float clearance)
{
    // With one end missing the other stands for both.
    if (!HasBefore() && !HasAfter())
        return false;
    const NetMessage& before = HasBefore() ? before_ : after_;
    const NetMessage& after = HasAfter() ? after_ : before_;
    if (before.GetType() != after.GetType() && (before.GetType() == kFullStateType || after.GetType() == kFullStateType))
        return false;

    if (before.GetType() == kFullStateType) {
        Interpolate(time, before, after, output);
        ClampAboveGround(output, clearance);
        return true;
    }

    const float tb = before.GetTime();
    const float span = after.GetTime() - tb;
    // Held at the ends rather than carried past them; a span too small to divide by
    // would otherwise give an infinite weight.
    float u = span != 0.0f ? (time - tb) / span : 0.0f;
    u = std::isfinite(u) ? std::clamp(u, 0.0f, 1.0f) : 0.0f;
    const float w = 1.0f - u;

    output.Init(before.GetFamily(), before.GetType(), before.GetPayloadLength(), before.GetSlot(), time, kClassNormal);
    const uint8_t* b = before.Payload();
    const uint8_t* a = after.Payload();
    uint8_t* out = output.Payload();
    std::memset(out, 0, SC::kLooseStateSize);
    out[0] = b[0];
    out[1] = b[1];

    float pb[3], pa[3];
    SC::UnpackPosition(b + SC::kLoosePositionOffset, pb);
    SC::UnpackPosition(a + SC::kLoosePositionOffset, pa);
    const Vec3 position = Blend(Vec3(pb[0], pb[1], pb[2]), w, Vec3(pa[0], pa[1], pa[2]), u);
    const float packed[3] = {position.x, position.y, position.z};
    SC::PackPosition(packed, out + SC::kLoosePositionOffset);

    // Before's spin carried on in the object's own axes, and the rotation that would
    // still be missing at after's time spread over the span.
    const Matrix33 mb = QuaternionToMatrix33(SC::UnpackOrientation(b + SC::kLooseOrientationOffset));
    const Matrix33 ma = QuaternionToMatrix33(SC::UnpackOrientation(a + SC::kLooseOrientationOffset));
    const Vec3 spinB = SC::UnpackLooseSpin(b);
    const Vec3 bodySpin = mb.LocalOffset(Vec3(), spinB);
    Matrix33 carried = mb;
    carried.RotateByVector(bodySpin * span);
    Matrix33 difference;
    const Matrix33 carriedT(carried.m[0][0], carried.m[1][0], carried.m[2][0], carried.m[0][1], carried.m[1][1],
                            carried.m[2][1], carried.m[0][2], carried.m[1][2], carried.m[2][2]);
    difference.Multiply(carriedT, ma);
    Quaternion dq = Matrix33ToQuaternion(difference);
    if (dq.w < 0.0f)
        dq = Quaternion(-dq.w, -dq.x, -dq.y, -dq.z);
    const Vec3 correction = QuaternionToRotationVector(dq);
    Matrix33 orientation = mb;
    orientation.RotateByVector(bodySpin * (time - tb));
    orientation.RotateByVector(correction * u);
    SC::PackOrientation(Matrix33ToQuaternion(orientation), out + SC::kLooseOrientationOffset);

    SC::PackLooseVelocity(out, Blend(SC::UnpackLooseVelocity(b), w, SC::UnpackLooseVelocity(a), u));
    SC::PackLooseSpin(out, Blend(spinB, w, SC::UnpackLooseSpin(a), u));
    return true;
}

bool VehicleInterpolator::ClampAboveGround(NetMessage& record, float clearance)
{
    if (record.GetPayloadLength() < SC::kAnglesOffset)
        return false;
    uint8_t* p = record.Payload();
    const Vec3 position = GetVec(p, SC::kPositionOffset);
    HatQuery query;
    query.x = position.x;
    query.y = position.y;
    query.z = position.z;
    query.maxRise = kInterpolatorGroundSearchRise;
    query.bestDistance = HatQuery::kFarDistance;
    if (!HatTree::FindSurface(query))
        return false;
    const double lifted = query.height + static_cast<double>(clearance);
    if (!(lifted > static_cast<double>(position.y)))
        return false;
    le::PutFloat(p + SC::kPositionOffset + 4, static_cast<float>(lifted));
    return true;
}

void VehicleInterpolator::PathVelocityAt(const Waypoint* waypoint, const Vec3& position, Vec3& output)
{
    output = Vec3();
    if (!waypoint)
        return;
    // Links come from track files and may form any graph: each walk is bounded.
    const int limit = AIDatabase::GetWaypointCount();
    const auto along = [&position](const Waypoint* w) { return Vec3::Dot(w->unitDirection, position - w->position); };
    float d = along(waypoint);
    for (int steps = 0; d < 0.0f; ++steps) {
        waypoint = waypoint->previous;
        if (!waypoint || steps >= limit)
            return;
        d = along(waypoint);
    }
    for (int steps = 0; waypoint->segmentLength < d; ++steps) {
        waypoint = waypoint->next;
        if (!waypoint || steps >= limit)
            return;
        d = along(waypoint);
    }
    const float f = waypoint->segmentLength > 0.0f ? std::clamp(d / waypoint->segmentLength, 0.0f, 1.0f) : 0.0f;
    const Waypoint* next = waypoint->next;
    const Waypoint* previous = waypoint->previous;
    if (!next || !previous || !next->next)
        return;
    const Vec3 u0 = Unit(next->position - previous->position) * waypoint->cornerSpeedValue;
    const Vec3 u1 = Unit(next->next->position - waypoint->position) * next->cornerSpeedValue;
    output = u0 + (u1 - u0) * f;
    if (!IsFinite(output))
        output = Vec3();
}

} // namespace tarn
