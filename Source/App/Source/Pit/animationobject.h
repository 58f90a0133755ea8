#pragma once
// Animated objects that stand in the scene: a small state machine whose states play
// motions on one AnimationActor, bound to the engine instance that shows the character.
// The list loader creates them by type name, the animation manager updates and restarts
// them, and the characters (flag marshals, the pit marshal, spectators) define their
// states on top of AnimationBiped. The placement operations put an object on the ground
// and turn it towards or along the nearest stretch of the racing line.
#include <memory>
#include <string>
#include <vector>

#include "Framework/Vec3.h"

namespace plat::anim {
class Motion;
class MotionInstance;
class Node;
struct PlayBackInfo;
} // namespace plat::anim

namespace tarn {

class AnimationActor;
class cubeInstance;
struct HatTriangle;

class State;

class StateMachine {
public:
    StateMachine() = default;
    virtual ~StateMachine() = default;
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    // Exits the current state (told the new one), enters the new one (told the old one,
    // null at first) and makes it current; the current state set again is left and
    // entered again.
    void SetState(State* newState);
    State* GetState() const { return current_; }
    virtual void Update(float dt);

private:
    State* current_ = nullptr;
};

class State {
public:
    State() = default;
    virtual ~State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    virtual void Enter(State* previous) { (void)previous; }
    virtual void Update(float dt) { (void)dt; }
    virtual void Exit(State* next) { (void)next; }
};

// A state that starts one motion when it is entered.
class AnimatedState : public State {
public:
    // How long the motion that plays fades out while the state's motion blends in.
    static constexpr float kFadeOut = 0.3f;

    AnimatedState();
    ~AnimatedState() override;

    // Releases the motion held so far and loads the named one for the actor; false with
    // a trace line when it does not load. With ownSettings the state keeps a playback
    // record of its own that the owner may change.
    bool SetMotion(AnimationActor* actor, const char* motionName, bool ownSettings);
    void Enter(State* previous) override;

    AnimationActor* GetActor() const { return actor_; }
    plat::anim::Motion* GetMotion() const { return motion_; }
    plat::anim::PlayBackInfo* GetSettings() const { return settings_.get(); }

private:
    AnimationActor* actor_ = nullptr;
    plat::anim::Motion* motion_ = nullptr;
    std::unique_ptr<plat::anim::PlayBackInfo> settings_;
};

// A plain animated object: shows its actor's skinned mesh through its instance.
class AnimationObject : public StateMachine {
public:
    AnimationObject() = default;
    ~AnimationObject() override;

    // Loads the actor and links it to the instance; false (with a trace line) when
    // either fails. The plain object plays no motion and ignores the list.
    virtual bool Load(const char* actorFile, cubeInstance* instance, const std::vector<std::string>& motionFiles);
    virtual void Restart() {}
    // Puts the instance at the position, turned by yaw about the vertical; nothing
    // without an instance.
    virtual void SetTransform(const Vec3& position, float yaw);

    // Hidden objects neither draw nor advance their actor.
    void SetHidden(bool hidden);
    bool IsHidden() const { return hidden_ != 0; }
    void SetTextureFrame(int frame);
    // Zero without an instance.
    Vec3 GetPosition() const;
    float GetYaw() const;
    // The position with its height moved so that the lowest point of the mesh stands on
    // the ground under it; unchanged where there is no ground.
    Vec3 SnapToGround(const Vec3& position);
    void PlaceOnGround(const Vec3& position, float yaw);
    // Turns the object to face the racing line, or to look along it, with a little
    // random spread; nothing without a nearby waypoint that leads somewhere.
    void FaceTrackTowards();
    void FaceTrackAlong();
    // On the negative side of the nearest racing-line waypoint; true without one.
    bool IsLeftOfTrack() const;

    AnimationActor* GetActor() const { return actor_; }
    cubeInstance* GetInstance() const { return instance_; }

protected:
    // Releases the actor through the manager (characters do this before their states
    // go, so that no state outlives the actor it plays on).
    void ReleaseActor();

    uint8_t hidden_ = 0;
    AnimationActor* actor_ = nullptr;
    cubeInstance* instance_ = nullptr;
    const HatTriangle* groundCache_ = nullptr;
};

// An object with a skeleton rooted at "Bip01".
class AnimationBiped : public AnimationObject {
public:
    bool Load(const char* actorFile, cubeInstance* instance, const std::vector<std::string>& motionFiles) override;
    // Keeps x and z and sets the height at which the ground under the root node meets
    // the bottom of the mesh.
    void KeepRootOnGround();

    plat::anim::Node* GetRootNode() const { return root_; }

protected:
    // Whether the motion list holds the count of motions the character takes by index;
    // a trace line when it does not (the character then refuses the load).
    static bool HasMotions(const std::vector<std::string>& motionFiles, size_t count, const char* actorFile);

    plat::anim::Node* root_ = nullptr;
};

} // namespace tarn
