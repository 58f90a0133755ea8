/*
 * Switches each spectator between an idle and a reacting motion according to how squarely a nearby
 * car lies in front of it. Load binds the mesh, gives each state its motion and draws two random
 * thresholds; after that the active state's Update asks the owner for its reaction level and sets
 * the other state when its threshold is met. The start threshold lies above the stop threshold, so
 * a level between them changes nothing.
 */
#include "App/Source/Pit/crowdmember.h"

#include <algorithm>
#include <cmath>

#include "App/Source/Pit/animationactor.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Framework/Random.h"
#include "Platform/Animation/Motion.h"

namespace tarn {

namespace {

// Each threshold lies this far either side of its middle, at random.
constexpr float kThresholdSpread = 0.15f;
// With the spread, starting falls within 0.45 to 0.75 and stopping within 0.05 to 0.35. The ranges
// must not overlap, or a figure could flip state on every update; the stop value must stay above
// 0, the level when no car is near.
constexpr float kStartMiddle = 0.6f;
constexpr float kStopMiddle = 0.2f;
constexpr float kSpeedSpread = 0.1f;

} // namespace

void CrowdMemberIdle::Enter(State* previous)
{
    // The base call must come first, as it starts the motion whose time and speed are changed
    // below.
    AnimatedState::Enter(previous);
    if (!GetActor() || !GetMotion())
        return;
    plat::anim::MotionInstance* playing = GetActor()->GetCurrentMotion();
    if (!playing)
        return;
    playing->SetCurrentTime(playing->GetMaxTime() * gRandomSource.NextUniform());
    playing->SetPlaySpeed(1.0f + kSpeedSpread * gRandomSource.NextSigned());
}

void CrowdMemberIdle::Update(float dt)
{
    (void)dt;
    const float start = owner_.GetStartThreshold();
    if (owner_.GetReactionLevel(start) >= start)
        owner_.SetState(&owner_.GetReacting());
}

void CrowdMemberReacting::Update(float dt)
{
    (void)dt;
    const float stop = owner_.GetStopThreshold();
    if (owner_.GetReactionLevel(stop) <= stop)
        owner_.SetState(&owner_.GetIdle());
}

// The states keep a reference to this object, which stays valid because state machines cannot be
// copied.
CrowdMember::CrowdMember() : idle_(*this), reacting_(*this) {}

// Runs before the member states are destroyed, so the actor is gone by the time they release their
// motions.
CrowdMember::~CrowdMember() { ReleaseActor(); }

bool CrowdMember::Load(const char* actorFile, cubeInstance* instance, const std::vector<std::string>& motionFiles)
{
    if (!HasMotions(motionFiles, kMotionCount, actorFile))
        return false;
    if (!AnimationBiped::Load(actorFile, instance, motionFiles))
        return false;
    instance_->flags |= kInstanceReflective;
    // The first level of detail (the geometries that share the first one's switch
    // distances) is drawn from 0 to kDrawDistance.
    if (const cubeGeometry* first = instance_->geometries.GetAt(0)) {
        // Copied because the loop rewrites the first geometry too; comparing with its live fields
        // would miss the others.
        const float in = first->lodIn;
        const float out = first->lodOut;
        for (int g = 0; g < instance_->geometries.GetCount(); ++g) {
            cubeGeometry* geometry = instance_->geometries.GetAt(g);
            if (geometry->lodIn == in && geometry->lodOut == out) {
                geometry->lodIn = 0.0f;
                geometry->lodOut = kDrawDistance;
            }
        }
    }
    if (!idle_.SetMotion(actor_, motionFiles[0].c_str(), true) ||
        !reacting_.SetMotion(actor_, motionFiles[1].c_str(), false))
        return false;
    // Must precede SetState, which starts the idle motion with these settings; they exist because
    // SetMotion was asked for own ones.
    idle_.GetSettings()->blendInTime = kIdleBlendIn;
    startThreshold_ = kStartMiddle + kThresholdSpread * gRandomSource.NextSigned();
    stopThreshold_ = kStopMiddle + kThresholdSpread * gRandomSource.NextSigned();
    SetState(&idle_);
    return true;
}

void CrowdMember::Restart() { SetState(&idle_); }

float CrowdMember::GetReactionLevel(float limit) const
{
    const Vec3 p = GetPosition();
    const float yaw = GetYaw();
    const float s = std::sin(yaw);
    const float c = std::cos(yaw);
    float level = 0.0f;
    for (int i = 0; i < DynMan::kSlotRecords; ++i) {
        const Slot& slot = gDynMan.GetSlot(i);
        if (!slot.IsActive() || slot.GetRaceStatus().finishStatus == RaceStatus::kRetired)
            continue;
        Vec3 v = p - slot.GetVehicle().GetPosition();
        const float squared = v.LengthSquared();
        // Also skips a car at exactly the same place, which has no direction to normalise.
        if (squared > kNoticeDistance * kNoticeDistance || !(squared > 0.0f))
            continue;
        v = v * (1.0f / std::sqrt(squared));
        // At yaw 0 a car at offset (30,0,-40) gives v = (-0.6,0,0.8) and level 0.8, enough for any
        // start threshold. Cars behind give negative values, which never lower the level below 0.
        level = std::max(level, s * v.x + c * v.z);
        if (level >= limit)
            return level;
    }
    return level;
}

} // namespace tarn
