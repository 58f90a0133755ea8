// Keyframe animations: finding one on a geometry, posing its targets at a time, pausing,
// and freeing the scene's animation data.
#include "Engine/cubeAnimation.h"

#include <algorithm>

#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMath.h"

namespace tarn {

// Looks up animations on a geometry and poses them for a given time. SetAnimationTime hands over
// to Pose, which turns the time into a pair of key indices, blends those two keys in each target's
// track and writes the result into the target. Pose then sets a flag on the geometry's owner so
// that its transform is marked dirty. Pausing touches only flags and the timer, so the last pose
// stays in the targets.
cubeAnimation* cubeGeometry::FindAnimation(const char* animationName) const
{
    if (!animationName)
        return nullptr;
    for (const std::unique_ptr<cubeAnimation>& animation : animations)
        if (animation->data && animation->data->name == animationName)
            return animation.get();
    return nullptr;
}

void cubeGeometry::SetAnimationTime(cubeAnimation* animation, float t)
{
    if (animation)
        animation->Pose(this, t);
}

void cubeAnimation::Pose(cubeGeometry* geometry, float t)
{
    if (!data)
        return;
    const float duration = data->duration;
    const int32_t keyCount = data->keyCount;
    int32_t current = 0;
    int32_t next = 0;
    // Without a positive duration or keys, or before the start, the pose is the first
    // key's: nothing to divide by.
    if (duration > 0.0f && t >= 0.0f && keyCount > 0) {
        // With a duration of 2 and 5 keys, t = 1 gives 2.5, so keys 2 and 3 are blended. At t = 2
        // the result is 5, one past the end, and both indices fall back to 4.
        t = std::min(t, duration);
        current = static_cast<int32_t>(t / duration * static_cast<float>(keyCount));
        if (current < keyCount - 1)
            next = current + 1;
        else if (current >= keyCount)
            current = next = keyCount - 1;
        else
            next = current;
    } else {
        t = 0.0f;
    }
    currentKey = current;

    for (cubeAnimationTarget& target : targets) {
        // The size check also protects against a track index that this data does not have.
        if (target.track == kNoTrack || target.track >= data->tracks.size())
            continue;
        const std::vector<cubeAnimationKey>& keys = data->tracks[target.track].keys;
        if (keys.empty())
            continue;
        // A track may hold fewer keys than the animation steps through.
        const int32_t last = static_cast<int32_t>(keys.size()) - 1;
        const cubeAnimationKey& a = keys[static_cast<size_t>(std::min(current, last))];
        const cubeAnimationKey& b = keys[static_cast<size_t>(std::min(next, last))];
        // Equal times, as when both indices name the same key, give f = 0, so the first key's pose
        // is taken and nothing is divided by zero.
        const float f = b.time != a.time ? (t - a.time) / (b.time - a.time) : 0.0f;
        float q[4];
        cubeMath::Slerp(q, a.rotation, b.rotation, f);
        cubeMath::QuaternionToMatrix(q, target.rotation);
        for (int i = 0; i < 3; ++i)
            target.position[i] = a.position[i] + f * (b.position[i] - a.position[i]);
    }
    flags |= kAnimationPosed;
    if (geometry && geometry->owner)
        geometry->owner->flags |= kInstanceTransformDirty;
}

void cubeAnimation::Pause(cubeAnimation* animation)
{
    if (!animation)
        return;
    // The direction and looping bits go too, so whoever resumes has to set them again.
    animation->flags &= ~(kAnimationPlaying | kAnimationLooping | kAnimationForward | kAnimationPosed);
    animation->flags |= kAnimationPaused;
    animation->timer.Pause();
}

int cubeAnimationData::Free(cubeAnimationData* data)
{
    if (!data)
        return 0;
    // The keyframe bit wins if both are set. Only the contents are released; the data object
    // itself remains.
    if (data->kind & kAnimationKeyframes)
        data->tracks.clear();
    else if (data->kind & kAnimationRecords)
        data->records.clear();
    return 0;
}

} // namespace tarn
