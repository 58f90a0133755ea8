#pragma once
// The two controllers the driver animation adds to the cockpit driver's actor beside the
// animation module's two-link solvers. Like every controller they run in the order of the
// actor's list, after the motions, while enabled.
#include <cstdint>

#include "Platform/Animation/Actor.h"

namespace tarn {

// Moves the goal of the gear-shift arm's solver between where the shift motion puts the
// hand and the gear lever, by the shift motion's weight. It stands before its solver in
// the list, so the hand it reads is the motion's own.
class ShiftController : public plat::anim::Controller {
public:
    static constexpr uint32_t kType = 0x99999999u;

    // shiftInstanceLink points at the driver animation's field holding the current
    // cockpit shift instance, read anew every update (it may be null or name an instance
    // that has ended).
    ShiftController(plat::anim::Actor* actor, plat::anim::Node* elbow, plat::anim::MotionInstance** shiftInstanceLink,
                    plat::anim::TwoLinkIKSolver* shiftSolver);

    void Update(float dt) override;
    // The same lever target, solver, elbow and link; nothing is looked up in other.
    plat::anim::Controller* Clone(plat::anim::Actor* other) const override;
    uint32_t GetType() const override { return kType; }
    const char* GetTypeString() const override { return "ShiftController"; }

    // The point the hand is pulled to, in the actor's space.
    plat::anim::Vec3 leverTarget;
    plat::anim::TwoLinkIKSolver* solver;
    plat::anim::Node* elbowNode;
    plat::anim::MotionInstance** shiftInstance;
};

// Tilts a foot about its own y axis by the press of its pedal (radians). It follows the
// leg solvers in the list, so the foot is tilted where the legs have put it.
class FootController : public plat::anim::Controller {
public:
    static constexpr uint32_t kType = 0xAAAAAAAAu;

    FootController(plat::anim::Actor* actor, plat::anim::Node* foot, const float* pressLink);

    void Update(float dt) override;
    // A controller on other whose foot is other's node of the same id (or none), sharing
    // the press link.
    plat::anim::Controller* Clone(plat::anim::Actor* other) const override;
    uint32_t GetType() const override { return kType; }
    const char* GetTypeString() const override { return "FootController"; }

    plat::anim::Node* footNode;
    const float* press;
};

} // namespace tarn
