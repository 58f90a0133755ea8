/*
 * Poses pit crew members and what they handle. StretchWalk rescales a walk motion in advance,
 * while the controllers adjust node matrices at each update. FuelController blends a nozzle node
 * from its animated place onto the fuel cap, switches the arm solvers on or off and leaves an
 * angle correction that ModifiedTwoLinkIKSolver reads to turn the hand, so the fuel controller has
 * to update first for both to agree within a frame. AttachController moves a carried member, or
 * the root of a carried hose, with a carrier's node. HoseController then bends the remaining bones
 * along a curve from that root to a fixed end.
 */
#include "App/Source/Pit/pitcrewcontrollers.h"

#include <algorithm>
#include <cmath>

#include "App/Source/Pit/animationactor.h"
#include "App/Source/Pit/pitcrew.h"
#include "Platform/Animation/Motion.h"

namespace tarn {

namespace anim = plat::anim;

namespace {

// Cubic curve that meets p0 at s = 0 and p1 at s = 1, leaving along t0 and arriving along t1. At s
// = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125.
anim::Vec3 Hermite(const anim::Vec3& p0, const anim::Vec3& t0, const anim::Vec3& p1, const anim::Vec3& t1, float s)
{
    const float s2 = s * s, s3 = s2 * s;
    return p0 * (2 * s3 - 3 * s2 + 1) + t0 * (s3 - 2 * s2 + s) + p1 * (-2 * s3 + 3 * s2) + t1 * (s3 - s2);
}

// A world matrix whose first axis points along `along`, its second built from `up`
// (orthonormalised), at `at`.
anim::Mat4 FrameAlong(const anim::Vec3& along, const anim::Vec3& up, const anim::Vec3& at)
{
    const anim::Vec3 x = along.Normalized();
    anim::Vec3 z = x.Cross(up);
    // With up parallel to along the cross product vanishes and could not be normalised, so the
    // world z axis stands in. For along and up both (0, 1, 0) this gives z = (1, 0, 0) and y = (0,
    // 0, 1).
    if (z.Length() < 1e-6f)
        z = x.Cross(anim::Vec3(0.0f, 0.0f, 1.0f));
    z = z.Normalized();
    const anim::Vec3 y = z.Cross(x).Normalized();
    anim::Mat4 m;
    m.SetRow(0, x);
    m.SetRow(1, y);
    m.SetRow(2, z);
    m.SetTranslation(at);
    return m;
}

// A null actor or instance counts as not playing, which lets UpdateWeight finish a reach or
// release that has nothing left to wait for.
bool Plays(const anim::Actor* actor, const anim::MotionInstance* instance)
{
    return actor && instance && const_cast<anim::Actor*>(actor)->GetMotionSystem().IsPlaying(instance);
}

} // namespace

// Rewrites the root's z keys in place so that the walk covers axleDistance. Keys before the window
// stay as they are, keys inside it are scaled about its starting z, and later keys are shifted as
// a block. The window runs between the two releases, in whichever order they come, or over the
// whole motion if either is kCrewNever.
void StretchWalk(anim::Motion& motion, int32_t mode, float axleDistance, float releaseA, float releaseB)
{
    anim::MotionPart* root = motion.FindPart("Bip01");
    if (!root || root->positionKeys.empty())
        return;
    float from = 0.0f, to = motion.GetMaxTime();
    if (releaseA != kCrewNever && releaseB != kCrewNever) {
        from = std::min(releaseA, releaseB);
        to = std::max(releaseA, releaseB);
    }
    // Both ends are sampled before the loop, because it changes the very keys that these samples
    // come from.
    const float z0 = root->SamplePosition(from).z;
    const float z1 = root->SamplePosition(to).z;
    const float L = axleDistance;
    float factor = 1.0f;
    switch (mode) {
    // Equal ends would divide by zero, so the factor then stays 1.
    case 1: factor = z1 != z0 ? L / (z1 - z0) : 1.0f; break;
    case 2: factor = z0 != z1 ? L / (z0 - z1) : 1.0f; break;
    case 3: factor = (z1 - z0 - 0.08f) != 0.0f ? L / (z1 - z0 - 0.08f) : 1.0f; break;
    default: break;
    }
    for (anim::Vec3Key& key : root->positionKeys) {
        if (key.time < from)
            continue;
        // The shift matches where scaling leaves the window's end, so the walk does not jump
        // there. In mode 1 with z0 = 0, z1 = 2 and L = 3, the factor 1.5 takes the end to 3, and
        // later keys move by +1.
        if (key.time > to)
            key.value.z = mode == 1 ? key.value.z - (z1 - z0 - L) : key.value.z + (z0 - z1 - L);
        else
            key.value.z = z0 + factor * (key.value.z - z0);
    }
}

// ---- Fuel ----

void FuelController::UpdateWeight()
{
    // Here u is the share of the motion still to play. Reaching uses 1 - u * u, which is 0.75
    // halfway and eases into the cap; releasing uses u * u, which is 0.25 halfway. A motion of
    // zero length gives u = 0, the finished value in both cases.
    const anim::Actor* actor = GetActor();
    switch (state) {
    case kReaching:
        if (!Plays(actor, instance)) {
            state = kHolding;
            weight = 1.0f;
        } else {
            const float T = instance->GetMaxTime();
            const float u = T > 0.0f ? 1.0f - instance->GetCurrentTime() / T : 0.0f;
            weight = 1.0f - u * u;
        }
        break;
    case kReleasing:
        if (!Plays(actor, instance)) {
            state = kOff;
            instance = nullptr;
            weight = 0.0f;
        } else {
            const float T = instance->GetMaxTime();
            const float u = T > 0.0f ? 1.0f - instance->GetCurrentTime() / T : 0.0f;
            weight = u * u;
        }
        break;
    case kHolding: weight = 1.0f; break;
    default: weight = 0.0f; break;
    }
}

void FuelController::Update(float)
{
    // The weight must be current before anything else, since zero means the nozzle stays as
    // animated and the arms are switched off.
    UpdateWeight();
    if (weight == 0.0f) {
        for (ModifiedTwoLinkIKSolver* arm : arms)
            if (arm)
                arm->SetEnabled(false);
        return;
    }
    anim::Actor* actor = GetActor();
    anim::Node* node = actor ? actor->GetNode(nozzle) : nullptr;
    if (!node || !member || !member->crew)
        return;
    // The cap in the crew's space, less the member's own place.
    const PitCrew& crew = *member->crew;
    // The cap offset is relative to the car, so it is rotated to world axes, moved by the car's
    // position and only then converted to crew space.
    float world[3], capCrew[3];
    float carRelative[3] = {cap[0], cap[1], cap[2]};
    crew.CrewDirectionToWorld(carRelative, world);
    for (int i = 0; i < 3; ++i)
        world[i] += crew.carPosition[i];
    crew.ToCrew(world, capCrew);
    const anim::Vec3 at = actor->GetPosition();
    const anim::Vec3 D(capCrew[0] - at.x, capCrew[1] - at.y, capCrew[2] - at.z);
    const float Y = member->role == kRoleFuelRight ? 0.0f : 3.14159265f;
    const anim::Quat target = anim::Then(anim::Quat::FromAxisAngle(anim::Vec3(0, 1, 0), Y),
                                         anim::Quat::FromAxisAngle(anim::Vec3(0, 0, 1), capAngle));
    // The animated rotation is kept because the next lines overwrite the node, and the correction
    // needs both versions.
    const anim::Quat animated = node->rotation;
    node->position = D * weight + node->position * (1.0f - weight);
    node->rotation = anim::Slerp(animated, target, weight);
    const anim::Vec3 before = anim::Rotate(animated, anim::Vec3(0, 1, 0));
    const anim::Vec3 after = anim::Rotate(node->rotation, anim::Vec3(0, 1, 0));
    // Difference of the nozzle's y axis angle in the yz plane, animated minus blended. It is zero
    // when the blend leaves that angle unchanged.
    angleCorrection = std::atan2(before.y, before.z) - std::atan2(after.y, after.z);
    actor->UpdateWorldMatrices(nozzle);
    for (ModifiedTwoLinkIKSolver* arm : arms)
        if (arm)
            arm->SetEnabled(true);
}

anim::Controller* FuelController::Clone(anim::Actor* other) const
{
    auto* copy = new FuelController(other, member, nozzle);
    copy->state = state;
    std::copy(cap, cap + 3, copy->cap);
    copy->capAngle = capAngle;
    return copy;
}

void ModifiedTwoLinkIKSolver::Update(float dt)
{
    // The base solver places the arm first; the turn below works on the hand matrix it leaves.
    TwoLinkIKSolver::Update(dt);
    anim::Actor* actor = GetActor();
    if (!fuel || !actor)
        return;
    anim::Node* hand = actor->GetNode(GetEndNode());
    if (!hand || GetEndNode() == GetStartNode())
        return;
    // The hand keeps its animated frame, turned about its own first axis as far as the
    // nozzle was turned away from its animated angle.
    anim::Mat4 world = hand->worldMatrix;
    const anim::Vec3 axis = world.Row(0).Normalized();
    const anim::Mat4 turn = anim::Mat4::Rotation(anim::Quat::FromAxisAngle(axis, fuel->angleCorrection));
    const anim::Vec3 at = world.GetTranslation();
    // The axis is the hand's own first row, so that row keeps its direction while the other two
    // swing around it. The translation is put back so that the hand stays where it was.
    for (int r = 0; r < 3; ++r)
        world.SetRow(r, turn.TransformVector(world.Row(r)));
    world.SetTranslation(at);
    actor->SetWorldMatrix(GetEndNode(), world);
}

anim::Controller* ModifiedTwoLinkIKSolver::Clone(anim::Actor* other) const
{
    auto* copy = new ModifiedTwoLinkIKSolver(other, GetStartNode(), GetMidNode(), GetEndNode());
    copy->SetGoalNode(GetGoalNode());
    copy->SetBendDirection(GetBendDirection());
    copy->fuel = fuel;
    return copy;
}

// ---- Carried objects ----

void AttachController::Attach(PitCrewMember* member)
{
    carried = member;
    SetEnabled(true);
}

void AttachController::Detach()
{
    SetEnabled(false);
    carried = nullptr;
}

void AttachController::Update(float)
{
    if (!carried || !node || !carrier)
        return;
    const anim::Mat4 world = node->worldMatrix;
    // A hose is driven by its root bone alone, given the node's frame with a half turn about its
    // first axis, which reverses the second and third axes. Its member pose is left untouched.
    if (HoseController* hose = carried->controllers.hose) {
        anim::Actor* hoseActor = hose->GetActor();
        if (hoseActor && !hose->bones.empty()) {
            anim::Mat4 turned = world;
            const anim::Vec3 axis = world.Row(0).Normalized();
            const anim::Mat4 flip = anim::Mat4::Rotation(anim::Quat::FromAxisAngle(axis, 3.14159265f));
            for (int r = 0; r < 3; ++r)
                turned.SetRow(r, flip.TransformVector(world.Row(r)));
            hoseActor->SetWorldMatrix(hose->bones[0], turned);
        }
        return;
    }
    const anim::Vec3 at = world.GetTranslation();
    float position[3] = {at.x, at.y, at.z};
    const anim::Quat q = anim::RotationOf(world);
    float rotation[4] = {q.w, q.x, q.y, q.z};
    carried->SetPose(position, rotation);
    const PitCrewStep* step = carrier->CurrentStep();
    // The base position follows the carried object unless the carrier's current step has
    // keepReleased set. Having no current step also lets it follow.
    if (!step || !step->keepReleased)
        std::copy(position, position + 3, carried->basePosition);
}

anim::Controller* AttachController::Clone(anim::Actor* other) const
{
    return new AttachController(other, carrier, node);
}

// ---- The hose ----

HoseController::HoseController(anim::Actor* actor, std::vector<int32_t> chain) : Controller(actor), bones(std::move(chain))
{
    // The second bone hangs 10 cm lower so that the hose leaves the rig downwards; the
    // bones' matrices are written whole, so the kit must not rebuild them.
    if (actor && bones.size() >= 2)
        if (anim::Node* second = actor->GetNode(bones[1])) {
            second->position.y -= 0.1f;
            second->localMatrix = actor->BuildLocalMatrix(second->position, second->rotation, second->scale);
        }
    if (actor)
        actor->SetMultiplicationOrder(2);
}

void HoseController::SetTarget(const float p[3])
{
    // Pulls the end 0.3 towards x = 0 without crossing it: 1.0 becomes 0.7, -1.0 becomes -0.7 and
    // 0.2 becomes 0.
    const float x = p[0] > 0.0f ? std::max(0.0f, p[0] - 0.3f) : std::min(0.0f, p[0] + 0.3f);
    end = anim::Vec3(x, p[1], p[2]);
    anim::Actor* actor = GetActor();
    if (!actor || bones.empty())
        return;
    if (anim::Node* first = actor->GetNode(bones[0])) {
        first->position = anim::Vec3(p[0], p[1] - 0.5f, p[2]);
        first->rotation = anim::Quat::FromAxisAngle(anim::Vec3(0, 0, 1), 1.5707963f);
        // The actor keeps its local matrices as written (multiplication order 2).
        first->localMatrix = actor->BuildLocalMatrix(first->position, first->rotation, first->scale);
    }
}

void HoseController::Update(float)
{
    anim::Actor* actor = GetActor();
    const int N = static_cast<int>(bones.size());
    if (!actor || N < kMinBones)
        return;
    anim::Node* b1 = actor->GetNode(bones[0]);
    anim::Node* b2 = actor->GetNode(bones[1]);
    if (!b1 || !b2)
        return;
    const anim::Vec3 P0 = b2->worldMatrix.GetTranslation();
    const anim::Vec3 T0 = (P0 - b1->worldMatrix.GetTranslation()).Normalized();
    const anim::Vec3 P1 = end;
    const anim::Vec3 T1(0.0f, 1.0f, 0.0f);
    // The curve is split into N - 3 equal parts, so kMinBones must be at least 4 to keep span
    // above zero. With N = 8, bones[1] to bones[5] sit at s = 0, 0.2, 0.4, 0.6 and 0.8, and
    // bones[6] takes the end.
    const float span = static_cast<float>(N - 3);
    for (int k = 2; k <= N - 2; ++k) {
        const float s = static_cast<float>(k - 2) / span;
        const anim::Vec3 at = Hermite(P0, T0, P1, T1, s);
        // A point slightly further along the curve gives the bone's direction, a fifth of one part
        // ahead.
        const anim::Vec3 next = Hermite(P0, T0, P1, T1, s + 0.2f / span);
        anim::Node* bone = actor->GetNode(bones[static_cast<size_t>(k - 1)]);
        if (!bone)
            continue;
        anim::Vec3 up(0.0f, 1.0f, 0.0f);
        // Taking up from the parent's frame carries the twist along the hose. This relies on the
        // chain listing parents before children, so that the parent has already been placed in
        // this pass.
        if (bone->parent >= 0)
            if (const anim::Node* parent = actor->GetNode(bone->parent))
                up = parent->worldMatrix.Row(1);
        actor->SetWorldMatrix(bones[static_cast<size_t>(k - 1)], FrameAlong(next - at, up, at));
    }
    // This bone has no curve point ahead to aim at, so it is set exactly on the end, pointing
    // straight up like the curve's final tangent.
    actor->SetWorldMatrix(bones[static_cast<size_t>(N - 2)],
                          FrameAlong(anim::Vec3(0, 1, 0), anim::Vec3(0, 0, 1), P1));
}

anim::Controller* HoseController::Clone(anim::Actor* other) const
{
    auto* copy = new HoseController(other, bones);
    copy->end = end;
    return copy;
}

} // namespace tarn
