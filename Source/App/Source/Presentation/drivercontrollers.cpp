// The shift and foot controllers of the cockpit driver.
#include "App/Source/Presentation/drivercontrollers.h"

#include <cmath>

namespace tarn {

namespace anim = plat::anim;

ShiftController::ShiftController(anim::Actor* actor, anim::Node* elbow, anim::MotionInstance** shiftInstanceLink,
                                 anim::TwoLinkIKSolver* shiftSolver)
    : anim::Controller(actor), solver(shiftSolver), elbowNode(elbow), shiftInstance(shiftInstanceLink)
{
}

void ShiftController::Update(float)
{
    // While the solver is disabled nothing is written, so it keeps its last goal and bend
    // direction.
    if (!solver || !solver->IsEnabled())
        return;
    if (elbowNode)
        solver->SetBendDirection(-elbowNode->worldMatrix.Row(0));
    anim::Actor* actor = GetActor();
    anim::Node* hand = actor ? actor->GetNode(solver->GetEndNode()) : nullptr;
    const anim::Vec3 h = hand ? hand->worldMatrix.GetTranslation() : anim::Vec3{};
    anim::MotionInstance* instance = shiftInstance ? *shiftInstance : nullptr;
    // IsPlaying is asked before the weight is read, since the link may still name an instance that
    // has ended. A weight of 0.25 puts the goal a quarter of the way from the hand to the lever.
    if (actor && instance && actor->GetMotionSystem().IsPlaying(instance)) {
        const float w = instance->GetWeight();
        solver->SetGoal(leverTarget * w + h * (1.0f - w));
    } else {
        solver->SetGoal(h);
    }
}

anim::Controller* ShiftController::Clone(anim::Actor* other) const
{
    auto* copy = new ShiftController(other, elbowNode, shiftInstance, solver);
    // The constructor does not take the lever target, so it is carried over separately.
    copy->leverTarget = leverTarget;
    return copy;
}

FootController::FootController(anim::Actor* actor, anim::Node* foot, const float* pressLink)
    : anim::Controller(actor), footNode(foot), press(pressLink)
{
}

void FootController::Update(float)
{
    anim::Actor* actor = GetActor();
    if (!actor || !footNode || !press || footNode->index < 0)
        return;
    const float a = *press;
    const float c = std::cos(a);
    const float s = std::sin(a);
    anim::Mat4 r;
    const float rows[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        r.m[i] = rows[i];
    // With the rotation on the left the foot turns in its own frame; the other order would swing
    // it about the actor's origin. A press of 0 gives the identity.
    actor->SetWorldMatrix(footNode->index, r * footNode->worldMatrix);
}

anim::Controller* FootController::Clone(anim::Actor* other) const
{
    // The node must come from the other actor, or the clone would tilt by the wrong skeleton.
    // Without one, Update returns early.
    anim::Node* foot = other && footNode ? other->GetNode(footNode->index) : nullptr;
    return new FootController(other, foot, press);
}

} // namespace tarn
