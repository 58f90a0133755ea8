#pragma once
// Where a replay shows a car against where the car was: its position and angles in two
// full car states, judged by what the recorder did with the state of that moment. A state
// it kept is shown as it was, up to the file's time step; one its thinning dropped is
// shown within the drop test's tolerance at quality 3, measured against the anchors the
// replay interpolates between; between the moments it sampled, within a bound of the
// tests' own, widened at speed to the drop tolerance and the car's curvature.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Replay/StateCodec.h"
#include "Framework/LittleEndian.h"
#include "Framework/Vec3.h"

namespace testing_support {

enum class RecordedMoment { kKept = 0, kDropped = 1, kNeverSampled = 2 };

// Half the step in which a car state's time is kept in the file.
constexpr float kReplayHalfTimeStep = 0.0000835f;
// The tests' own bound between the moments the recorder sampled.
constexpr float kReplayUnsampledBound = 0.05f;

struct ReplayPose {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float angles[3] = {0.0f, 0.0f, 0.0f};

    explicit ReplayPose(const tarn::NetMessage& state)
    {
        for (int i = 0; i < 3; ++i) {
            position[i] = tarn::le::GetFloat(state.Payload() + tarn::StateCodec::kPositionOffset + 4 * i);
            angles[i] = tarn::le::GetFloat(state.Payload() + tarn::StateCodec::kAnglesOffset + 4 * i);
        }
    }
};

inline float AngleBetween(float a, float b)
{
    constexpr float kTwoPi = 6.28318530717958647692f;
    const float d = std::fmod(std::fabs(a - b), kTwoPi);
    return d > kTwoPi / 2.0f ? kTwoPi - d : d;
}

inline float Magnitude(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The largest distance on one axis between the shown car and where it was; a failure text
// for each axis or angle beyond its bound is added to failures. `displaced` is how far the
// car was moved between the anchors beyond what its own velocity carried it (a push apart
// from another car, a move to its garage): no sample shows where that happened, so a moment
// the recorder never sampled may miss the car by that much more.
inline float ComparePoses(RecordedMoment moment, const tarn::NetMessage& shown, const tarn::NetMessage& was,
                          const tarn::NetMessage& before, const tarn::NetMessage& after, std::string& failures,
                          float displaced = 0.0f)
{
    using tarn::StateCodec;
    // The drop test at quality 3: a fixed tolerance across and (counted twice) up, or a
    // share of the anchors' separation on that axis from 2 m up to 7.5 m; angles within a
    // share of their change between the anchors, and at least twice the fixed tolerance.
    constexpr float kDropAcross = 0.01f, kDropFactor = 0.008f, kMinSeparation = 2.0f, kMaxSeparation = 7.5f;
    constexpr float kDropAngleFactor = 0.0225f, kDropMinAngle = 2.0f * 3.14159265f / 192.0f;
    // Float rounding of positions some hundreds of metres out and of interpolated angles.
    constexpr float kRounding = 1e-3f;
    // What a car's curving path between two sampled moments adds to the interpolation's
    // error beyond the drop tolerance.
    constexpr float kCurvature = 0.01f;
    // More than a car's grip or brakes give it (3 g): it was knocked.
    constexpr float kContactAcceleration = 30.0f;

    const ReplayPose a(shown), b(was), from(before), to(after);
    const float drift = Magnitude(StateCodec::UnpackVelocity(was.Payload())) * kReplayHalfTimeStep + kRounding;
    const float turn = Magnitude(StateCodec::UnpackAngularVelocity(was.Payload())) * kReplayHalfTimeStep + kRounding;
    const float span = after.GetTime() - before.GetTime();
    const Vec3 v0 = StateCodec::UnpackVelocity(before.Payload()), v1 = StateCodec::UnpackVelocity(after.Payload());
    const float change = Magnitude(Vec3(v1.x - v0.x, v1.y - v0.y, v1.z - v0.z));
    const float knock = span > 0.0f && change > kContactAcceleration * span ? change * span / 4.0f : 0.0f;
    float largest = 0.0f;
    std::ostringstream out;
    for (int axis = 0; axis < 3; ++axis) {
        const float error = std::fabs(a.position[axis] - b.position[axis]);
        const float angleError = AngleBetween(a.angles[axis], b.angles[axis]);
        largest = std::max(largest, error);
        const float separation = std::fabs(to.position[axis] - from.position[axis]);
        float tolerance = axis == 1 ? kDropAcross / 2.0f : kDropAcross;
        if (separation >= kMinSeparation)
            tolerance = std::max(tolerance, kDropFactor * std::min(separation, kMaxSeparation));
        float bound = drift, angleBound = turn;
        if (moment == RecordedMoment::kDropped) {
            bound += tolerance;
            angleBound +=
                std::max(kDropAngleFactor * AngleBetween(from.angles[axis], to.angles[axis]), kDropMinAngle);
        } else if (moment == RecordedMoment::kNeverSampled) {
            // The states the thinning dropped around this moment may stand off the
            // interpolated path by the drop tolerance, which at speed exceeds the bound,
            // and between them the car's own curvature adds a little more. A knock from
            // another car between two samples changes the velocity at a moment no
            // sample shows; the smooth path through the anchors may then miss the car by
            // up to a quarter of that change over their span.
            bound = std::max(kReplayUnsampledBound, tolerance + kCurvature + drift) + knock + displaced;
            angleBound = -1.0f; // not judged
        }
        if (error > bound)
            out << "axis " << axis << " off by " << error << " m (bound " << bound << ")\n";
        if (angleBound >= 0.0f && angleError > angleBound)
            out << "angle " << axis << " off by " << angleError << " rad (bound " << angleBound << ")\n";
    }
    failures += out.str();
    return largest;
}

// Which of the first cars the recorder sampled at the given time, in the step just run:
// their states are in its ring with that time (thinning drops only older ones).
inline std::vector<bool> SampledStates(const tarn::Replay& recorder, float time, int cars)
{
    std::vector<bool> sampled(static_cast<size_t>(cars), false);
    for (const tarn::FrameBucket& bucket : recorder.GetRing())
        for (const tarn::ReplayEvent* event : bucket.events[0])
            if (event && event->GetFamily() == tarn::kFamilyVehicleState && event->GetType() == 0 &&
                event->GetSlot() < cars && std::fabs(event->GetTime() - time) < 1e-4f)
                sampled[static_cast<size_t>(event->GetSlot())] = true;
    return sampled;
}

} // namespace testing_support
