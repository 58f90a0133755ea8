#pragma once
// Turns car states that arrive late, out of order and at irregular times into a state for
// any moment: it interpolates between two states, predicts forward from the newest one
// along the track's driving line, and blends each frame's output with the one before, so
// that a correction shows as a smooth path rather than a jump. The network layer keeps one
// per slot for the cars of other nodes; the replay keeps its own per car.
//
// Every record held and produced is a family-1 NetMessage: a full state (type 0, 52 bytes)
// or, for loose objects in replays, their 26-byte state. The records fed in come from
// other machines and from replay files, so a record that is not a car state or whose time,
// position or angles are not finite is refused, and no NaN or infinity leaves here for
// finite input.
#include <cstdint>

#include "App/Source/Replay/NetMessage.h"
#include "Framework/Vec3.h"

namespace tarn {

struct Waypoint;

class VehicleInterpolator {
public:
    // The time words of the empty markers: exactly these float bit patterns, compared for
    // equality.
    static constexpr uint32_t kEmptyAfterBits = 0x7e967699u;  // +1e38
    static constexpr uint32_t kEmptyBeforeBits = 0xfe967699u; // -1e38
    static constexpr int32_t kNoSession = 9;
    // A state older than the last accepted one by more than this came from a restarted
    // clock and is taken; one older by less is stale.
    static constexpr float kStaleWindow = 5.0f;
    // Predictions reach at most this far from their source, either way.
    static constexpr float kMaxPredictionStep = 1.25f;
    // A span longer than this is not interpolated across.
    static constexpr float kMaxSpan = 5.0f;
    // Horizontal squared distance over span at which two states count as a jump (a
    // teleport: back to the pits, a reset onto the track) rather than motion.
    static constexpr float kJumpMeasure = 14981.384765625f;

    VehicleInterpolator();

    // Back to empty: no state received, before and after empty.
    void Reset();
    void ClearBefore();
    void ClearAfter();
    bool HasBefore() const;
    bool HasAfter() const;

    // The network feed: takes a received full or brief state into after unless it is
    // stale. True when the record was accepted. The session clock is the receiving
    // node's time of arrival.
    bool AddSnapshot(const NetMessage& record, float sessionClock);
    // The replay feed: a recorded state at or before the playback time that is later than
    // before replaces before; otherwise one after the playback time that is earlier than
    // after replaces after.
    void Bracket(float time, const NetMessage& record);

    // The blend of two full states for a time (clamped into their span). Returns true.
    static bool Interpolate(float time, const NetMessage& before, const NetMessage& after, NetMessage& output);
    // Only the position and angles Interpolate gives, for callers that read no more.
    static void InterpolatePose(float time, const NetMessage& before, const NetMessage& after, float position[3],
                                float angles[3]);
    // The same pose in two halves, for a caller that may stop at the position: the position
    // and the share of after it stands at, then the angles at that share.
    static Vec3 InterpolatePosition(float time, const NetMessage& before, const NetMessage& after, float& share);
    static Vec3 InterpolateAngles(float share, const NetMessage& before, const NetMessage& after);
    // The source moved on to the time (at most kMaxPredictionStep either way) along its
    // motion and the driving line; gravity is 0 or 1. Returns true.
    static bool Predict(float time, const NetMessage& source, NetMessage& output, int gravity);
    static bool PredictNoGravity(float time, const NetMessage& source, NetMessage& output);

    // The shown state of a received car for a time, kept as before for the next frame.
    // False, with the output untouched, while nothing has been received.
    bool SampleNetwork(float time, int slot, NetMessage& output, float clearance, bool clamp);
    // The recorded state of a replayed car or loose object for a time, from before and
    // after. False when either is missing.
    bool SampleReplay(float time, NetMessage& output, float clearance);

    // Lifts a full state whose position lies below the ground to ground height plus the
    // clearance; true when it did. Over no surface nothing changes.
    static bool ClampAboveGround(NetMessage& record, float clearance);
    // The driving line's velocity at a position, from a waypoint near it; the zero vector
    // off the ends of the chain or without one.
    static void PathVelocityAt(const Waypoint* waypoint, const Vec3& position, Vec3& output);
    // The soft horizon of a prediction dt ahead with time scale T: the integral of a weight
    // falling from 1 to 0 over T, so that it grows with dt and levels off at T / 2.
    static float SoftHorizon(float dt, float scale);

    float GetLastTime() const { return lastTime_; }
    int32_t GetLastSession() const { return lastSession_; }
    const NetMessage& GetBefore() const { return before_; }
    const NetMessage& GetAfter() const { return after_; }

private:
    float lastTime_ = 0.0f;
    int32_t lastSession_ = kNoSession;
    NetMessage after_;
    NetMessage before_;
};

} // namespace tarn
