#pragma once
// The controllers that fit a crew member's authored motions to the actual car: the fuel
// man's nozzle onto the car's fuel cap (with two-bone arm IK following it), the objects a
// member carries, and the refuelling hose laid along a curve. Each runs in its actor's
// update after the motions were applied.
#include <cstdint>
#include <vector>

#include "Platform/Animation/Actor.h"

namespace tarn {

class PitCrew;
class PitCrewMember;
class FuelController;

// The two-bone arm solver of a fuel man: the kit's solution for the upper arm and forearm,
// with the hand turned about its own axis by what the fuel controller corrects.
class ModifiedTwoLinkIKSolver : public plat::anim::TwoLinkIKSolver {
public:
    ModifiedTwoLinkIKSolver(plat::anim::Actor* actor, int32_t start, int32_t mid, int32_t end)
        : TwoLinkIKSolver(actor, start, mid, end)
    {
    }
    void Update(float dt) override;
    plat::anim::Controller* Clone(plat::anim::Actor* other) const override;
    FuelController* fuel = nullptr;
};

class FuelController : public plat::anim::Controller {
public:
    static constexpr uint32_t kType = 0xBBBBBBBBu;
    enum State : int32_t { kOff = 0, kReaching = 1, kReleasing = 2, kHolding = 3 };

    FuelController(plat::anim::Actor* actor, PitCrewMember* member, int32_t nozzleNode)
        : Controller(actor), member(member), nozzle(nozzleNode)
    {
    }
    void Update(float dt) override;
    plat::anim::Controller* Clone(plat::anim::Actor* other) const override;
    uint32_t GetType() const override { return kType; }
    const char* GetTypeString() const override { return "FuelController"; }

    // How far the nozzle is taken from its animated place onto the cap: reaching eases in
    // over the motion, releasing eases out; holding is 1, off 0.
    void UpdateWeight();

    PitCrewMember* member;
    int32_t nozzle;
    int32_t state = kOff;
    plat::anim::MotionInstance* instance = nullptr;
    ModifiedTwoLinkIKSolver* arms[2] = {};
    float cap[3] = {};
    float capAngle = 0.0f;
    float weight = 0.0f;
    float angleCorrection = 0.0f;
};

class AttachController : public plat::anim::Controller {
public:
    static constexpr uint32_t kType = 0xCCCCCCCDu;
    AttachController(plat::anim::Actor* actor, PitCrewMember* carrier, plat::anim::Node* node)
        : Controller(actor), carrier(carrier), node(node)
    {
        SetEnabled(false);
    }
    void Update(float dt) override;
    plat::anim::Controller* Clone(plat::anim::Actor* other) const override;
    uint32_t GetType() const override { return kType; }
    const char* GetTypeString() const override { return "AttachController"; }
    void Attach(PitCrewMember* member);
    void Detach();

    PitCrewMember* carrier;
    plat::anim::Node* node;
    PitCrewMember* carried = nullptr;
};

class HoseController : public plat::anim::Controller {
public:
    static constexpr uint32_t kType = 0xCCCCCCCCu;
    // The shortest chain the curve can be laid along: the update divides by N - 3.
    static constexpr int kMinBones = 4;
    HoseController(plat::anim::Actor* actor, std::vector<int32_t> bones);
    void Update(float dt) override;
    plat::anim::Controller* Clone(plat::anim::Actor* other) const override;
    uint32_t GetType() const override { return kType; }
    const char* GetTypeString() const override { return "HoseController"; }
    // The hose end, in the crew root's space.
    void SetTarget(const float point[3]);

    std::vector<int32_t> bones; // "Bone01", "Bone02", ...
    plat::anim::Vec3 end;
};

// What a member's actor carries; the actor owns the controllers themselves.
struct PitCrewControllers {
    FuelController* fuel = nullptr;
    ModifiedTwoLinkIKSolver* arms[2] = {};
    AttachController* attach[3] = {};
    HoseController* hose = nullptr;
};

// Stretches the Bip01 position keys of a walk so that the root travels the axle distance
// during the interval [start, end]: mode 1 forward, 2 backward, 3 forward less 8 cm.
void StretchWalk(plat::anim::Motion& motion, int32_t mode, float axleDistance, float releaseA, float releaseB);

} // namespace tarn
