#pragma once
// Motions and their playback. A motion is a set of parts, each named after the actor node
// it moves, with position, rotation and scale key tracks (linear; rotations by slerp) and
// a pose for tracks without keys. A motion system (one per actor) plays motion instances:
// each has its own time, speed, loop count and weight, blends in when it starts and out
// when it is stopped or reaches the end of its last loop, and leaves the list then.
// Motions started with "start at once" off wait in a queue behind what is playing.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Animation/AnimMath.h"

namespace plat::anim {

class Actor;

// Whether two node or part names are the same, ASCII letters in either case.
bool SameNoCase(const std::string& a, const std::string& b);

struct Vec3Key {
    float time = 0.0f;
    Vec3 value;
};

struct QuatKey {
    float time = 0.0f;
    Quat value;
};

class MotionPart {
public:
    std::string name;
    Vec3 posePosition;
    Quat poseRotation;
    Vec3 poseScale{1.0f, 1.0f, 1.0f};
    // Ascending by time.
    std::vector<Vec3Key> positionKeys;
    std::vector<QuatKey> rotationKeys;
    std::vector<Vec3Key> scaleKeys;

    // The track's value at time t: the pose without keys, the first or last key outside
    // the keys' span, linear (slerp for rotations) between two keys.
    Vec3 SamplePosition(float t) const;
    Quat SampleRotation(float t) const;
    Vec3 SampleScale(float t) const;
    // The largest time of the last keys of the three tracks (0 without keys).
    float LastKeyTime() const;
};

class Motion {
public:
    explicit Motion(std::string motionName = {}) : name(std::move(motionName)) {}
    virtual ~Motion() = default;

    const std::string& GetName() const { return name; }
    // The motion's length in seconds.
    float GetMaxTime() const { return maxTime; }
    // Length = the largest last-key time of all tracks of all parts.
    void UpdateMaxTime();
    int GetNumParts() const { return static_cast<int>(parts.size()); }
    MotionPart* GetPart(int n) const { return parts[static_cast<size_t>(n)].get(); }
    // The first part of exactly this name, or of this name without regard to ASCII case.
    MotionPart* FindPart(const std::string& partName) const;
    MotionPart* FindPartNoCase(const std::string& partName) const;
    MotionPart* AddPart(std::unique_ptr<MotionPart> part);

private:
    std::string name;
    std::vector<std::unique_ptr<MotionPart>> parts;
    float maxTime = 0.0f;
};

// The settings a motion is started with. A null record given to PlayMotion means these
// defaults.
struct PlayBackInfo {
    float blendInTime = 0.3f;
    float blendOutTime = 0.3f;
    float playSpeed = 1.0f;
    float targetWeight = 1.0f;
    int32_t numLoops = -1; // -1 plays for ever
    // Two values the module keeps with the instance for its caller; it gives them no
    // meaning of its own.
    int32_t userValue0 = 0;
    int32_t userValue1 = 0;
    int32_t priority = 6;
    bool mix = false;    // plays over the others instead of replacing them
    bool playNow = true; // off: waits in the queue until what plays has ended
    bool rootMotion = false;
};

class MotionInstance {
public:
    MotionInstance(Motion* motion, const PlayBackInfo& info);

    Motion* GetMotion() const { return motion_; }
    float GetMaxTime() const { return motion_->GetMaxTime(); }
    float GetCurrentTime() const { return currentTime_; }
    float GetPreviousTime() const { return previousTime_; }
    // Moves the play position (clamped to 0 .. length); the previous time stays until the
    // next update.
    void SetCurrentTime(float t);
    void SetPause(bool on) { paused_ = on; }
    bool IsPaused() const { return paused_; }
    float GetPlaySpeed() const { return info_.playSpeed; }
    void SetPlaySpeed(float speed) { info_.playSpeed = speed; }
    float GetWeight() const { return weight_; }
    float GetTargetWeight() const { return info_.targetWeight; }
    float GetBlendInTime() const { return info_.blendInTime; }
    float GetBlendOutTime() const { return info_.blendOutTime; }
    void SetBlendOutTime(float t) { info_.blendOutTime = t; }
    int32_t GetNumLoops() const { return info_.numLoops; }
    // -1 plays for ever; a limit at the loop under way ends the motion with that loop.
    void SetNumLoops(int32_t n) { info_.numLoops = n; }
    int32_t GetLoopsDone() const { return loopsDone_; }
    void SetLoopsDone(int32_t n) { loopsDone_ = n; }
    bool IsStopping() const { return stopping_; }
    // Still rising towards its target weight.
    bool IsBlendingIn() const { return blendingIn_; }
    bool HasEnded() const { return ended_; }
    bool IsMixing() const { return info_.mix; }
    bool HasRootMotion() const { return info_.rootMotion; }
    const PlayBackInfo& GetPlayBackInfo() const { return info_; }

private:
    friend class MotionSystem;
    friend class Actor;

    // Starts blending in from weight 0.
    void Start();
    // Advances time and weight by dt seconds; marks the instance ended when it has run
    // its loops or faded out.
    void Advance(float dt);
    void BeginStop(float fadeOut);

    Motion* motion_;
    PlayBackInfo info_;
    float currentTime_ = 0.0f;
    float previousTime_ = 0.0f;
    float weight_ = 0.0f;
    float fadeFrom_ = 0.0f;
    float fadeTime_ = 0.0f;
    float fadeElapsed_ = 0.0f;
    float blendElapsed_ = 0.0f;
    int32_t loopsDone_ = 0;
    int32_t loopsAdvanced_ = 0; // whole lengths passed in the last Advance (root motion)
    bool paused_ = false;
    bool stopping_ = false;
    bool blendingIn_ = true;
    bool ended_ = false;
    // Per part of the motion, the actor node it moves (-1 none).
    std::vector<int> partNodes_;
};

class MotionSystem {
public:
    explicit MotionSystem(Actor* actor) : actor_(actor) {}
    MotionSystem(const MotionSystem&) = delete;
    MotionSystem& operator=(const MotionSystem&) = delete;
    ~MotionSystem();

    // Starts the motion (or queues it when playNow is off and something plays) and
    // returns its instance, which the system owns; null for a null motion. A motion
    // started without mix stops the other unmixed instances, fading them over its
    // blend-in time.
    MotionInstance* PlayMotion(Motion* motion, const PlayBackInfo* info = nullptr);
    // Fades the instance out over fadeOut seconds; 0 removes it at once. An instance not
    // in the list is left alone.
    void StopMotion(MotionInstance* instance, float fadeOut);
    void StopAllMotions();
    // Removes at once every playing and queued instance of the motion (before the motion
    // is deleted).
    void StopMotionsOf(const Motion* motion);
    // Whether the instance is in the list of playing instances.
    bool IsPlaying(const MotionInstance* instance) const;
    int GetNumInstances() const { return static_cast<int>(playing_.size()); }
    MotionInstance* GetInstance(int n) const { return playing_[static_cast<size_t>(n)].get(); }

    // The queue behind the playing instances.
    int GetQueueLength() const { return static_cast<int>(queue_.size()); }
    MotionInstance* GetQueueEntry(int n) const { return queue_[static_cast<size_t>(n)].get(); }
    void ClearQueue();

    // Advances every instance, drops those that ended, starts the queue's first entry
    // when nothing plays at full any more.
    void Update(float dt);

private:
    void Activate(std::unique_ptr<MotionInstance> instance);
    // Keeps a removed instance for a while, so that a handle a caller still holds reads as
    // not playing instead of naming a newer instance made at the same address.
    void Retire(std::unique_ptr<MotionInstance> instance);

    Actor* actor_;
    std::vector<std::unique_ptr<MotionInstance>> playing_;
    std::deque<std::unique_ptr<MotionInstance>> queue_;
    std::deque<std::unique_ptr<MotionInstance>> retired_;
};

} // namespace plat::anim
