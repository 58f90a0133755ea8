// The state machine, the animated state, and the objects' loading and placement.
#include "App/Source/Pit/animationobject.h"

#include <cfloat>
#include <cmath>

#include "App/Source/Pit/animationactor.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/World/hattree.h"
#include "Engine/cubeInstance.h"
#include "Framework/Matrix33.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"
#include "Platform/Animation/Actor.h"
#include "Platform/Animation/Motion.h"

namespace tarn {

namespace {

constexpr float kPi = 3.14159265358979f;
// The ground query looks this far up for a surface, and accepts any height difference.
constexpr double kGroundSearchRise = 1e6;

// The racing line's unit direction at w towards its next waypoint; false when w leads
// nowhere (no next waypoint, or one at the same place).
bool DirectionAt(const Waypoint& w, Vec3& direction)
{
    if (!w.next)
        return false;
    const Vec3 d = w.next->position - w.position;
    const float length = d.Length();
    // The negated comparison also rejects a NaN length, and direction stays untouched on every
    // failure.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    direction = d * (1.0f / length);
    return true;
}

// Which side of the waypoint's line p lies on: the side vector's dot product with the
// offset, positive on the right.
float SideOf(const Waypoint& w, const Vec3& p) { return Vec3::Dot(w.perpendicular, p - w.position); }

} // namespace

// ---- StateMachine ----

void StateMachine::SetState(State* newState)
{
    // current_ changes last, so GetState() still gives the old state while Exit and Enter run. A
    // SetState made from inside either of them would be overwritten here.
    State* previous = current_;
    if (previous)
        previous->Exit(newState);
    if (newState)
        newState->Enter(previous);
    current_ = newState;
}

void StateMachine::Update(float dt)
{
    // A state may switch the machine from within its own Update, as the crowd states do; the new
    // state then gets its first Update on the next call.
    if (current_)
        current_->Update(dt);
}

// ---- AnimatedState ----

AnimatedState::AnimatedState() = default;

AnimatedState::~AnimatedState()
{
    // The motion belongs to this state alone, as LoadMotion adds a new one on each successful
    // call. ReleaseMotion stops it on the actors the manager still holds before freeing it.
    if (motion_)
        AnimationManager::ReleaseMotion(motion_);
}

bool AnimatedState::SetMotion(AnimationActor* actor, const char* motionName, bool ownSettings)
{
    if (motion_)
        AnimationManager::ReleaseMotion(motion_);
    actor_ = actor;
    motion_ = AnimationManager::LoadMotion(motionName);
    // After a failed load motion_ is null, so entering the state leaves the actor as it is.
    if (!motion_) {
        TRACE(2, "Failed to load %s", motionName ? motionName : "");
        return false;
    }
    if (ownSettings)
        settings_ = std::make_unique<plat::anim::PlayBackInfo>();
    return true;
}

void AnimatedState::Enter(State* previous)
{
    (void)previous;
    if (!actor_ || !motion_)
        return;
    // The stop is requested before the new motion starts, so that it is meant for the old one.
    // Without own settings PlayMotion receives null.
    actor_->StopMotion(kFadeOut);
    actor_->PlayMotion(motion_, settings_.get());
}

// ---- AnimationObject ----

AnimationObject::~AnimationObject() { ReleaseActor(); }

void AnimationObject::ReleaseActor()
{
    // The manager nulls actor_ through the reference, so the base destructor's call does nothing
    // once a derived class has released the actor.
    if (actor_)
        AnimationManager::ReleaseActor(actor_);
}

bool AnimationObject::Load(const char* actorFile, cubeInstance* instance, const std::vector<std::string>& motionFiles)
{
    (void)motionFiles;
    // A null name becomes an empty one, which the manager refuses, so it fails the same way as a
    // missing file.
    const char* name = actorFile ? actorFile : "";
    actor_ = AnimationManager::LoadActor(name, false);
    if (!actor_) {
        TRACE(2, "Failed to load %s", name);
        return false;
    }
    if (!instance || !actor_->ConnectToInstance(instance)) {
        TRACE(2, "Failed to connect %s with YMK mesh", name);
        // Returns the object to having no actor; instance_ is set only once the link holds, so the
        // placement methods stay without effect after a failure.
        ReleaseActor();
        return false;
    }
    instance_ = instance;
    return true;
}

void AnimationObject::SetTransform(const Vec3& position, float yaw)
{
    if (instance_)
        instance_->SetPose(position.x, position.y, position.z, 0.0f, yaw, 0.0f);
}

void AnimationObject::SetHidden(bool hidden)
{
    if (instance_)
        instance_->SetVisibility(hidden ? 0 : 1, hidden ? 0 : 1, 1);
    if (actor_)
        actor_->updateEnabled = hidden ? 0 : 1;
    hidden_ = hidden ? 1 : 0;
}

void AnimationObject::SetTextureFrame(int frame)
{
    if (instance_)
        instance_->SetTextureFrame(frame, nullptr, 0);
}

Vec3 AnimationObject::GetPosition() const
{
    if (!instance_)
        return Vec3();
    float p[3];
    instance_->GetPose(p, nullptr);
    return Vec3(p[0], p[1], p[2]);
}

float AnimationObject::GetYaw() const
{
    if (!instance_)
        return 0.0f;
    float angles[3];
    instance_->GetPose(nullptr, angles);
    return angles[1];
}

Vec3 AnimationObject::SnapToGround(const Vec3& position)
{
    HatQuery query;
    query.x = position.x;
    query.y = position.y;
    query.z = position.z;
    query.maxRise = kGroundSearchRise;
    query.bestDistance = HatQuery::kFarDistance;
    query.triangle = groundCache_;
    const HatTriangle* found = HatTree::FindSurfaceQuick(query);
    // The result replaces the cached triangle even when it is null, so a miss leaves the next
    // query without one.
    groundCache_ = found;
    if (!found)
        return position;
    float lowest = 0.0f;
    if (instance_) {
        float min[3], max[3];
        GetInstanceBounds(instance_, min, max);
        // An instance without vertices keeps the start values: its origin is its bottom.
        if (min[1] <= max[1])
            lowest = min[1];
    }
    // With ground at 2.0 and a mesh reaching 0.9 below its origin, lowest is -0.9 and the origin
    // goes to 2.9.
    return Vec3(position.x, static_cast<float>(query.height) - lowest, position.z);
}

void AnimationObject::PlaceOnGround(const Vec3& position, float yaw) { SetTransform(SnapToGround(position), yaw); }

void AnimationObject::FaceTrackTowards()
{
    const Vec3 p = GetPosition();
    const Waypoint* w = AIDatabase::FindNearestWaypoint(p, 0);
    Vec3 d;
    if (!w || !DirectionAt(*w, d))
        return;
    // Right of the line the direction is reversed, which adds half a turn so that both sides face
    // inwards. For a line along +z the yaw before the random part is -1.57 on the left and +1.57
    // on the right.
    if (SideOf(*w, p) > 0.0f)
        d = d * -1.0f;
    const float r = gRandomSource.NextSigned();
    SetTransform(p, r - std::atan2(d.z, d.x));
}

void AnimationObject::FaceTrackAlong()
{
    const Vec3 p = GetPosition();
    const Waypoint* w = AIDatabase::FindNearestWaypoint(p, 0);
    if (!w)
        return;
    Vec3 d;
    if (!DirectionAt(*w, d)) {
        // Keeps place and yaw, but SetTransform writes zero for the other two angles.
        SetTransform(p, GetYaw());
        return;
    }
    float quarterTurn = kPi / 2.0f;
    // The reversed direction and the opposite quarter turn cancel out to a whole turn or nothing,
    // so both sides look the same way along the line. For a line along +z the yaw is -1.57 + 1.57
    // = 0 on the left and 1.57 - 1.57 = 0 on the right.
    if (SideOf(*w, p) > 0.0f) {
        d = d * -1.0f;
        quarterTurn = -kPi / 2.0f;
    }
    const float r = gRandomSource.NextSigned();
    SetTransform(p, 0.05f * r - std::atan2(d.z, d.x) + quarterTurn);
}

bool AnimationObject::IsLeftOfTrack() const
{
    const Vec3 p = GetPosition();
    const Waypoint* w = AIDatabase::FindNearestWaypoint(p, 0);
    if (!w)
        return true;
    // A point exactly on the line gives false.
    return SideOf(*w, p) < 0.0f;
}

// ---- AnimationBiped ----

bool AnimationBiped::Load(const char* actorFile, cubeInstance* instance, const std::vector<std::string>& motionFiles)
{
    if (!AnimationObject::Load(actorFile, instance, motionFiles))
        return false;
    // The node belongs to the actor and must not be used after the actor is released. It may be
    // null, which KeepRootOnGround allows for.
    root_ = actor_->FindNode("Bip01");
    return true;
}

bool AnimationBiped::HasMotions(const std::vector<std::string>& motionFiles, size_t count, const char* actorFile)
{
    // Extra motions are accepted; only a shortage would make the character's indexing run past the
    // end.
    if (motionFiles.size() >= count)
        return true;
    TRACE(2, "%s needs %zu motions, its motion list has %zu", actorFile ? actorFile : "", count, motionFiles.size());
    return false;
}

void AnimationBiped::KeepRootOnGround()
{
    const Vec3 p = GetPosition();
    const float yaw = GetYaw();
    Vec3 root;
    if (root_) {
        const float* m = root_->worldMatrix.m;
        // Elements 12 to 14 hold the root's offset within the figure; turning it by yaw gives the
        // offset in the scene. A figure at (10,0,5) with yaw 0 and root offset (2,1,0) is measured
        // against the ground at x 12, z 5, yet stays at x 10, z 5.
        root = Matrix33FromEuler(Vec3(0.0f, yaw, 0.0f)).Transform(Vec3(m[12], m[13], m[14]));
    }
    const Vec3 ground = SnapToGround(p + root);
    SetTransform(Vec3(p.x, ground.y, p.z), yaw);
}

} // namespace tarn
