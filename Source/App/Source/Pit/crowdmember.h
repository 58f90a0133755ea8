#pragma once
// A crowd member: a figure behind the barriers that turns to watch when cars pass close in
// front of it and goes back to idling when they have gone.
#include <string>
#include <vector>

#include "App/Source/Pit/animationobject.h"

namespace tarn {

class CrowdMember;

class CrowdMemberState : public AnimatedState {
public:
    explicit CrowdMemberState(CrowdMember& owner) : owner_(owner) {}

protected:
    CrowdMember& owner_;
};

class CrowdMemberIdle : public CrowdMemberState {
public:
    using CrowdMemberState::CrowdMemberState;
    // Starts the idle motion at a random point and speed, so that a crowd does not move
    // in step.
    void Enter(State* previous) override;
    void Update(float dt) override;
};

class CrowdMemberReacting : public CrowdMemberState {
public:
    using CrowdMemberState::CrowdMemberState;
    void Update(float dt) override;
};

class CrowdMember : public AnimationBiped {
public:
    // Motions by index: idle, reacting.
    static constexpr size_t kMotionCount = 2;
    // Cars farther than this (m) go unnoticed; the figure is drawn up to kDrawDistance.
    static constexpr float kNoticeDistance = 100.0f;
    static constexpr float kDrawDistance = 150.0f;
    static constexpr float kIdleBlendIn = 0.6f;

    CrowdMember();
    ~CrowdMember() override;

    bool Load(const char* actorFile, cubeInstance* instance, const std::vector<std::string>& motionFiles) override;
    void Restart() override;
    // How much the nearest cars lie in front of the crowd member: the largest cosine between
    // its facing and the direction from a car to it, over the cars within 100 m that have
    // not retired; 0 when there is none. Stops at the first car that reaches limit.
    float GetReactionLevel(float limit) const;

    float GetStartThreshold() const { return startThreshold_; }
    float GetStopThreshold() const { return stopThreshold_; }
    CrowdMemberIdle& GetIdle() { return idle_; }
    CrowdMemberReacting& GetReacting() { return reacting_; }

private:
    float startThreshold_ = 0.6f;
    float stopThreshold_ = 0.2f;
    CrowdMemberIdle idle_;
    CrowdMemberReacting reacting_;
};

} // namespace tarn
