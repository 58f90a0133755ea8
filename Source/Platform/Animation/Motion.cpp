// Motion tracks, motion instances and the motion system of an actor.
#include "Platform/Animation/Motion.h"

#include <algorithm>
#include <cstddef>

#include "Platform/Animation/Actor.h"

namespace plat::anim {

namespace {

// How many removed instances stay allocated before the oldest is freed.
constexpr size_t kRetiredKept = 64;

// The key pair around t: the index of the last key at or before t (clamped), and the
// fraction towards the next one.
template <typename Key>
size_t Locate(const std::vector<Key>& keys, float t, float* fraction)
{
    *fraction = 0.0f;
    // Needs at least one key, which both callers ensure by returning the pose first. Past these
    // two checks t lies after the first key, so the index of the upper bound is at least 1 and the
    // subtraction below cannot wrap.
    if (t <= keys.front().time)
        return 0;
    if (t >= keys.back().time)
        return keys.size() - 1;
    // The first key later than t, so among keys of equal time the last one counts. With keys at 0,
    // 1 and 3 and t = 2 this finds index 2, i becomes 1 and the fraction is (2 - 1) / 2 = 0.5.
    const auto next = std::upper_bound(keys.begin(), keys.end(), t,
                                       [](float time, const Key& key) { return time < key.time; });
    const size_t i = static_cast<size_t>(next - keys.begin()) - 1;
    // A NaN t fails every comparison and comes out here, at the last key.
    if (i + 1 >= keys.size())
        return keys.size() - 1;
    const float span = keys[i + 1].time - keys[i].time;
    if (span > 0.0f)
        *fraction = std::clamp((t - keys[i].time) / span, 0.0f, 1.0f);
    return i;
}

Vec3 SampleVec3(const std::vector<Vec3Key>& keys, const Vec3& pose, float t)
{
    if (keys.empty())
        return pose;
    float f;
    const size_t i = Locate(keys, t, &f);
    // A zero fraction means t is on a key or outside the span, so the key's value is returned as
    // it is, without reading a neighbour that may not exist.
    if (f <= 0.0f || i + 1 >= keys.size())
        return keys[i].value;
    return Lerp(keys[i].value, keys[i + 1].value, f);
}

} // namespace

bool SameNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        // Folds only A to Z, whatever the locale; bytes of non-ASCII letters must match exactly.
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
    }
    return true;
}

// ---- Motion parts and motions ----

Vec3 MotionPart::SamplePosition(float t) const { return SampleVec3(positionKeys, posePosition, t); }
Vec3 MotionPart::SampleScale(float t) const { return SampleVec3(scaleKeys, poseScale, t); }

Quat MotionPart::SampleRotation(float t) const
{
    if (rotationKeys.empty())
        return poseRotation;
    float f;
    const size_t i = Locate(rotationKeys, t, &f);
    if (f <= 0.0f || i + 1 >= rotationKeys.size())
        return rotationKeys[i].value;
    return Slerp(rotationKeys[i].value, rotationKeys[i + 1].value, f);
}

// Looks only at the last key of each track, which relies on the keys ascending by time. Starting
// from 0 means that negative key times never give a negative length.
float MotionPart::LastKeyTime() const
{
    float last = 0.0f;
    if (!positionKeys.empty())
        last = std::max(last, positionKeys.back().time);
    if (!rotationKeys.empty())
        last = std::max(last, rotationKeys.back().time);
    if (!scaleKeys.empty())
        last = std::max(last, scaleKeys.back().time);
    return last;
}

// Must be called once parts or keys have changed, because AddPart leaves maxTime as it was and
// playback loops on that stored length.
void Motion::UpdateMaxTime()
{
    maxTime = 0.0f;
    for (const auto& part : parts)
        maxTime = std::max(maxTime, part->LastKeyTime());
}

MotionPart* Motion::FindPart(const std::string& partName) const
{
    for (const auto& part : parts) {
        if (part->name == partName)
            return part.get();
    }
    return nullptr;
}

MotionPart* Motion::FindPartNoCase(const std::string& partName) const
{
    for (const auto& part : parts) {
        if (SameNoCase(part->name, partName))
            return part.get();
    }
    return nullptr;
}

// Takes ownership. The returned pointer stays valid when more parts are added, since the vector
// moves only the owning pointers and not the parts.
MotionPart* Motion::AddPart(std::unique_ptr<MotionPart> part)
{
    parts.push_back(std::move(part));
    return parts.back().get();
}

// ---- Motion instances ----

MotionInstance::MotionInstance(Motion* motion, const PlayBackInfo& info) : motion_(motion), info_(info) {}

void MotionInstance::SetCurrentTime(float t)
{
    const float length = GetMaxTime();
    // Written as a negated comparison so that NaN also becomes 0.
    if (!(t > 0.0f))
        t = 0.0f;
    currentTime_ = std::min(t, length);
}

// Leaves the play position alone, so a time set while the instance waited in the queue is kept.
// Without a blend-in time the weight is at its target at once.
void MotionInstance::Start()
{
    blendElapsed_ = 0.0f;
    blendingIn_ = info_.blendInTime > 0.0f;
    weight_ = blendingIn_ ? 0.0f : info_.targetWeight;
}

void MotionInstance::BeginStop(float fadeOut)
{
    stopping_ = true;
    blendingIn_ = false;
    // Fading from the present weight avoids a jump when the stop comes during the blend-in:
    // stopped at 0.4 with a fade of 0.5 s, the weight is 0.2 after 0.25 s.
    fadeFrom_ = weight_;
    fadeTime_ = fadeOut;
    fadeElapsed_ = 0.0f;
}

void MotionInstance::Advance(float dt)
{
    previousTime_ = currentTime_;
    loopsAdvanced_ = 0;
    const float length = GetMaxTime();
    // With numLoops 3 this holds once loopsDone_ is 2. It is read before the time moves, as the
    // loops below change the count.
    const bool lastLoop = info_.numLoops != -1 && loopsDone_ + 1 >= info_.numLoops;

    // A pause holds only the play position; the fades further down go on with dt.
    if (!paused_ && dt != 0.0f) {
        currentTime_ += dt * info_.playSpeed;
        // A motion without length cannot be wrapped, as subtracting 0 would never end the loop
        // below. A finite loop count ends here on the first step, while an endless one stays at
        // time 0.
        if (!(length > 0.0f)) {
            currentTime_ = 0.0f;
            if (info_.numLoops != -1) {
                loopsDone_ = std::max(info_.numLoops, 0);
                ended_ = true;
            }
        } else {
            // Whole lengths passed: each one is a loop done, until the last loop ends.
            while (currentTime_ >= length && !ended_) {
                // Length 2, two loops, time 1.5 and a step of 3 give 4.5: the first pass leaves
                // 2.5 with one loop done, the second finds no loop left, so the time stops at 2
                // and the instance ends.
                if (info_.numLoops == -1 || loopsDone_ + 1 < info_.numLoops) {
                    currentTime_ -= length;
                    ++loopsDone_;
                    ++loopsAdvanced_;
                } else {
                    loopsDone_ = std::max(info_.numLoops, 0);
                    currentTime_ = length;
                    ended_ = true;
                }
            }
            // Reached with a negative speed: the time wraps to the end, so -0.3 in a motion of
            // length 2 becomes 1.7.
            while (currentTime_ < 0.0f && !ended_) {
                if (info_.numLoops == -1 || loopsDone_ + 1 < info_.numLoops) {
                    currentTime_ += length;
                    ++loopsDone_;
                } else {
                    loopsDone_ = std::max(info_.numLoops, 0);
                    currentTime_ = 0.0f;
                    ended_ = true;
                }
            }
        }
    }

    // A stop overrides both the blend-in and the last loop's blend-out, hence the early return. A
    // fade time of 0 gives weight 0 and ends the instance in this step.
    if (stopping_) {
        fadeElapsed_ += dt;
        weight_ = fadeTime_ > 0.0f ? fadeFrom_ * std::max(0.0f, 1.0f - fadeElapsed_ / fadeTime_) : 0.0f;
        if (fadeElapsed_ >= fadeTime_)
            ended_ = true;
        return;
    }
    blendElapsed_ += dt;
    if (blendingIn_) {
        if (blendElapsed_ >= info_.blendInTime) {
            blendingIn_ = false;
            weight_ = info_.targetWeight;
        } else {
            // Target 0.8 and a blend-in of 0.4 s give 0.2 after 0.1 s.
            weight_ = info_.targetWeight * (blendElapsed_ / info_.blendInTime);
        }
    } else {
        weight_ = info_.targetWeight;
    }
    // The last loop blends out over its final blend-out time, so that it has faded away
    // when it ends.
    if (lastLoop && !paused_ && info_.playSpeed > 0.0f && info_.blendOutTime > 0.0f && length > 0.0f) {
        // Divided by the speed to get playing time: 0.2 left at speed 2 is 0.1 s, which with a
        // blend-out of 0.3 s gives a third of the target weight. Taking the minimum keeps a
        // blend-in that is still lower.
        const float remaining = (length - currentTime_) / info_.playSpeed;
        if (remaining < info_.blendOutTime)
            weight_ = std::min(weight_, info_.targetWeight * std::max(0.0f, remaining / info_.blendOutTime));
    }
}

// ---- The motion system ----

MotionSystem::~MotionSystem() = default;

MotionInstance* MotionSystem::PlayMotion(Motion* motion, const PlayBackInfo* info)
{
    if (!motion)
        return nullptr;
    const PlayBackInfo settings = info ? *info : PlayBackInfo{};
    auto instance = std::make_unique<MotionInstance>(motion, settings);
    if (actor_)
        instance->partNodes_ = actor_->MapParts(*motion);
    MotionInstance* handle = instance.get();
    bool busy = false;
    // Instances that are fading out do not hold a new motion back, but mixed ones do.
    for (const auto& other : playing_)
        busy = busy || !other->stopping_;
    if (!settings.playNow && busy)
        queue_.push_back(std::move(instance));
    else
        Activate(std::move(instance));
    return handle;
}

void MotionSystem::Activate(std::unique_ptr<MotionInstance> instance)
{
    // Runs before the new instance joins the list, so it cannot stop itself. Mixed instances
    // neither stop others nor are stopped here. With a blend-in time of 0 the old ones stay listed
    // until the next Update ends them.
    if (!instance->info_.mix) {
        for (auto& other : playing_) {
            if (!other->info_.mix && !other->stopping_)
                other->BeginStop(instance->info_.blendInTime);
        }
    }
    instance->Start();
    playing_.push_back(std::move(instance));
}

void MotionSystem::Retire(std::unique_ptr<MotionInstance> instance)
{
    instance->ended_ = true;
    retired_.push_back(std::move(instance));
    // A caller's handle can be read only until 64 later removals have pushed its instance out.
    while (retired_.size() > kRetiredKept)
        retired_.pop_front();
}

// The pointer is only compared until a match is found. The fade applies to playing instances; a
// queued one is removed at once whatever fadeOut is.
void MotionSystem::StopMotion(MotionInstance* instance, float fadeOut)
{
    for (size_t i = 0; i < playing_.size(); ++i) {
        if (playing_[i].get() != instance)
            continue;
        if (fadeOut > 0.0f) {
            playing_[i]->BeginStop(fadeOut);
        } else {
            // Moved out before the erase, which would otherwise destroy the instance instead of
            // retiring it.
            std::unique_ptr<MotionInstance> removed = std::move(playing_[i]);
            playing_.erase(playing_.begin() + static_cast<std::ptrdiff_t>(i));
            Retire(std::move(removed));
        }
        return;
    }
    for (size_t i = 0; i < queue_.size(); ++i) {
        if (queue_[i].get() == instance) {
            std::unique_ptr<MotionInstance> removed = std::move(queue_[i]);
            queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(i));
            Retire(std::move(removed));
            return;
        }
    }
}

// Removes without a fade and leaves the queue alone, so the next Update starts its first entry.
void MotionSystem::StopAllMotions()
{
    while (!playing_.empty()) {
        std::unique_ptr<MotionInstance> removed = std::move(playing_.back());
        playing_.pop_back();
        Retire(std::move(removed));
    }
}

void MotionSystem::StopMotionsOf(const Motion* motion)
{
    // The index moves on only when nothing was erased, since the erase shifts the next instance
    // into this place.
    for (size_t i = 0; i < playing_.size();) {
        if (playing_[i]->motion_ == motion) {
            std::unique_ptr<MotionInstance> removed = std::move(playing_[i]);
            playing_.erase(playing_.begin() + static_cast<std::ptrdiff_t>(i));
            Retire(std::move(removed));
        } else {
            ++i;
        }
    }
    for (size_t i = 0; i < queue_.size();) {
        if (queue_[i]->motion_ == motion) {
            std::unique_ptr<MotionInstance> removed = std::move(queue_[i]);
            queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(i));
            Retire(std::move(removed));
        } else {
            ++i;
        }
    }
}

void MotionSystem::ClearQueue()
{
    while (!queue_.empty()) {
        std::unique_ptr<MotionInstance> removed = std::move(queue_.front());
        queue_.pop_front();
        Retire(std::move(removed));
    }
}

// True for an instance that is still fading out, false for a queued or retired one.
bool MotionSystem::IsPlaying(const MotionInstance* instance) const
{
    if (!instance)
        return false;
    for (const auto& entry : playing_) {
        if (entry.get() == instance)
            return true;
    }
    return false;
}

void MotionSystem::Update(float dt)
{
    for (auto& instance : playing_)
        instance->Advance(dt);
    // Ended instances leave before the queue is looked at, so the next motion can start in the
    // same update.
    for (size_t i = 0; i < playing_.size();) {
        if (playing_[i]->ended_) {
            std::unique_ptr<MotionInstance> removed = std::move(playing_[i]);
            playing_.erase(playing_.begin() + static_cast<std::ptrdiff_t>(i));
            Retire(std::move(removed));
        } else {
            ++i;
        }
    }
    if (queue_.empty())
        return;
    for (const auto& instance : playing_) {
        if (!instance->stopping_)
            return;
    }
    // At most one entry starts per update, and its first Advance comes with the next one.
    std::unique_ptr<MotionInstance> next = std::move(queue_.front());
    queue_.pop_front();
    Activate(std::move(next));
}

} // namespace plat::anim
