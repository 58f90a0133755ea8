// Actors: the node hierarchy and its transforms, pose blending, root motion, controllers,
// the two-link IK solver and linear-blend skinning.
#include "Platform/Animation/Actor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace plat::anim {

namespace {

// The rotation that turns direction from onto direction to (both need not be unit).
Quat RotationBetween(const Vec3& from, const Vec3& to)
{
    const Vec3 a = from.Normalized();
    const Vec3 b = to.Normalized();
    const float cosine = a.Dot(b);
    if (a.Length() == 0.0f || b.Length() == 0.0f || cosine > 0.999999f)
        return {};
    // Opposite directions have a cross product near zero, which names no axis, so one has to be
    // picked.
    if (cosine < -0.999999f) {
        // Half a turn about any axis across a.
        Vec3 axis = a.Cross(Vec3{1.0f, 0.0f, 0.0f});
        // When a lies along X the first cross product vanishes; Y is then certain to be across it.
        if (axis.Length() < 1e-4f)
            axis = a.Cross(Vec3{0.0f, 1.0f, 0.0f});
        return Quat::FromAxisAngle(axis, 3.14159265f);
    }
    const Vec3 axis = a.Cross(b);
    // The cross product's length is the sine of the angle, so (axis, 1 + cosine) normalised is the
    // half-angle quaternion without any trigonometry. For a right angle the axis has length 1 and
    // w is 1, which normalise to 0.707 each, the sine and cosine of 45 degrees.
    return Quat{axis.x, axis.y, axis.z, 1.0f + cosine}.Normalized();
}

// The matrix world turned by q about the point pivot.
Mat4 TurnAbout(const Mat4& world, const Quat& q, const Vec3& pivot)
{
    // Matrices apply from left to right: the world transform first, then the pivot goes to the
    // origin, the turn happens there and the pivot goes back. A node turned about its own place
    // therefore does not move.
    return world * Mat4::Translation(-pivot) * Mat4::Rotation(q) * Mat4::Translation(pivot);
}

} // namespace

// ---- Nodes ----

Mesh* Node::GetMesh(int level) const
{
    if (level < 0 || level >= static_cast<int>(meshes.size()))
        return nullptr;
    return meshes[static_cast<size_t>(level)].get();
}

Mesh* Node::GetCollisionMesh(int level) const
{
    if (level < 0 || level >= static_cast<int>(collisionMeshes.size()))
        return nullptr;
    return collisionMeshes[static_cast<size_t>(level)].get();
}

void Node::SetMesh(int level, std::unique_ptr<Mesh> mesh)
{
    if (level < 0)
        return;
    // Levels skipped over become null entries, which GetMesh hands out as no mesh: setting level 2
    // on an empty node leaves 0 and 1 null.
    if (static_cast<int>(meshes.size()) <= level)
        meshes.resize(static_cast<size_t>(level) + 1);
    meshes[static_cast<size_t>(level)] = std::move(mesh);
}

void Node::SetCollisionMesh(int level, std::unique_ptr<Mesh> mesh)
{
    if (level < 0)
        return;
    if (static_cast<int>(collisionMeshes.size()) <= level)
        collisionMeshes.resize(static_cast<size_t>(level) + 1);
    collisionMeshes[static_cast<size_t>(level)] = std::move(mesh);
}

// ---- The actor ----

Actor::Actor(std::string actorName) : name_(std::move(actorName)), motionSystem_(std::make_unique<MotionSystem>(this))
{
    actorNode_.name = name_;
}

Actor::~Actor()
{
    // Controllers may look at the nodes while they go; they go first.
    controllers_.clear();
    motionSystem_.reset();
}

Node* Actor::GetNode(int n) const
{
    if (n < 0 || n >= static_cast<int>(nodes_.size()))
        return nullptr;
    return nodes_[static_cast<size_t>(n)].get();
}

Node* Actor::FindNode(const std::string& nodeName) const
{
    for (const auto& node : nodes_) {
        if (node->name == nodeName)
            return node.get();
    }
    return nullptr;
}

Node* Actor::FindNodeNoCase(const std::string& nodeName) const
{
    for (const auto& node : nodes_) {
        if (SameNoCase(node->name, nodeName))
            return node.get();
    }
    return nullptr;
}

Node* Actor::AddNode(std::unique_ptr<Node> node)
{
    // The index must equal the place in nodes_, since parents, children and motion parts refer to
    // nodes by it. Node pointers stay good as the array grows, because it holds owning pointers.
    node->index = static_cast<int32_t>(nodes_.size());
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
}

// Runs in three passes: find the parents by name, cut the cycles, then fill the child lists. Call
// it after the last AddNode and before FinishLoading, whose world matrices are computed along
// those lists.
int Actor::ResolveHierarchy()
{
    const int count = GetNumNodes();
    for (auto& node : nodes_) {
        node->parent = -1;
        node->children.clear();
        if (node->parentName.empty())
            continue;
        for (int i = 0; i < count; ++i) {
            // With duplicate names the first node wins. A node that names itself is linked to
            // itself here and made a root by the cycle pass.
            if (nodes_[static_cast<size_t>(i)]->name == node->parentName) {
                node->parent = i;
                break;
            }
        }
    }
    // A chain that comes back to its node would never end; that node becomes a root.
    int broken = 0;
    for (int i = 0; i < count; ++i) {
        int step = nodes_[static_cast<size_t>(i)]->parent;
        // The step limit is for nodes that lead into a cycle without being part of it. With A
        // under B, B under C and C under B, the walk from A never meets A again and ends after
        // count + 1 steps; the walk from B then cuts the cycle, and C finds it already open.
        for (int n = 0; n <= count && step >= 0; ++n) {
            if (step == i) {
                nodes_[static_cast<size_t>(i)]->parent = -1;
                ++broken;
                break;
            }
            step = nodes_[static_cast<size_t>(step)]->parent;
        }
    }
    // Child lists are filled only after the cuts, as UpdateWorldMatrices follows them and would
    // never finish on a cycle.
    for (int i = 0; i < count; ++i) {
        const int parent = nodes_[static_cast<size_t>(i)]->parent;
        if (parent >= 0)
            nodes_[static_cast<size_t>(parent)]->children.push_back(i);
    }
    return broken;
}

Mat4 Actor::BuildLocalMatrix(const Vec3& position, const Quat& rotation, const Vec3& scale) const
{
    const Mat4 r = Mat4::Rotation(rotation);
    const Mat4 s = Mat4::Scale(scale);
    // With s * r a point is scaled along the node's own axes and then turned; with r * s it is
    // turned first. Any other order value, kKeepLocalMatrix included, takes the second form. The
    // translation is set afterwards, so neither scale nor rotation affects it.
    Mat4 m = order_ == kScaleRotationTranslation ? s * r : r * s;
    m.SetTranslation(position);
    return m;
}

void Actor::FinishLoading()
{
    for (auto& node : nodes_) {
        node->position = node->bindPosition;
        node->rotation = node->bindRotation;
        node->scale = node->bindScale;
        node->localMatrix = BuildLocalMatrix(node->position, node->rotation, node->scale);
    }
    UpdateAllWorldMatrices();
    // The inverses need the finished bind-pose world matrices, so this cannot be merged into the
    // loop above.
    for (auto& node : nodes_)
        node->inverseBindMatrix = node->worldMatrix.Inverse();
    UpdateAllWorldMatrices();

    if (nodes_.empty()) {
        boundsMin = boundsMax = sphereCentre = Vec3{};
        sphereRadius = 0.0f;
        return;
    }
    boundsMin = Vec3{1e10f, 1e10f, 1e10f};
    boundsMax = Vec3{-1e10f, -1e10f, -1e10f};
    for (const auto& node : nodes_) {
        const Vec3 p = node->worldMatrix.GetTranslation();
        boundsMin = Vec3{std::min(boundsMin.x, p.x), std::min(boundsMin.y, p.y), std::min(boundsMin.z, p.z)};
        boundsMax = Vec3{std::max(boundsMax.x, p.x), std::max(boundsMax.y, p.y), std::max(boundsMax.z, p.z)};
    }
    // The sphere sits at the centre of the box and reaches the farthest node, so it need not be
    // the smallest one. Node origins alone count, not mesh vertices; a single node gives radius 0.
    sphereCentre = (boundsMin + boundsMax) * 0.5f;
    sphereRadius = 0.0f;
    for (const auto& node : nodes_)
        sphereRadius = std::max(sphereRadius, (node->worldMatrix.GetTranslation() - sphereCentre).Length());
}

void Actor::UpdateWorldMatrices(int32_t first)
{
    if (first < 0 || first >= GetNumNodes())
        return;
    // Iterative, so that a long chain of nodes cannot run the stack out.
    std::vector<int32_t> pending{first};
    while (!pending.empty()) {
        Node& node = *nodes_[static_cast<size_t>(pending.back())];
        pending.pop_back();
        // Children are queued only after their parent's world matrix is written, so the matrix
        // read here is already up to date. Root nodes take the actor's.
        const Mat4& parentWorld =
            node.parent >= 0 ? nodes_[static_cast<size_t>(node.parent)]->worldMatrix : actorNode_.worldMatrix;
        node.worldMatrix = node.localMatrix * parentWorld;
        pending.insert(pending.end(), node.children.begin(), node.children.end());
    }
}

void Actor::UpdateAllWorldMatrices()
{
    // The actor's own matrix has to come first, because the root nodes below are multiplied by it.
    actorNode_.localMatrix = BuildLocalMatrix(actorNode_.position, actorNode_.rotation, actorNode_.scale);
    actorNode_.worldMatrix = actorNode_.localMatrix;
    for (const auto& node : nodes_) {
        if (node->parent < 0)
            UpdateWorldMatrices(node->index);
    }
}

void Actor::SetWorldMatrix(int32_t n, const Mat4& world)
{
    Node* node = GetNode(n);
    if (!node)
        return;
    const Mat4& parentWorld = node->parent >= 0 ? nodes_[static_cast<size_t>(node->parent)]->worldMatrix
                                                : actorNode_.worldMatrix;
    // Chosen so that localMatrix * parentWorld gives world back. Position, rotation and scale are
    // left alone, so the next ApplyMotions rebuilds the local matrix from them and this change is
    // lost, unless the order is kKeepLocalMatrix.
    node->localMatrix = world * parentWorld.Inverse();
    node->worldMatrix = world;
    for (int32_t child : node->children)
        UpdateWorldMatrices(child);
}

void Actor::SetPosition(const Vec3& p)
{
    actorNode_.position = p;
    UpdateAllWorldMatrices();
}

void Actor::SetRotation(const Quat& q)
{
    actorNode_.rotation = q.Normalized();
    UpdateAllWorldMatrices();
}

int Actor::GetNumLODLevels() const
{
    // Starting at 1 keeps the range in SetCurrentLOD valid for an actor without meshes. With 3
    // levels, a request for level 5 becomes 2.
    size_t levels = 1;
    for (const auto& node : nodes_)
        levels = std::max({levels, node->meshes.size(), node->collisionMeshes.size()});
    return static_cast<int>(levels);
}

void Actor::SetCurrentLOD(int level) { currentLod_ = std::clamp(level, 0, GetNumLODLevels() - 1); }

void Actor::AddController(Controller* controller)
{
    // The list takes ownership, so the same controller must not be added twice.
    if (controller)
        controllers_.emplace_back(controller);
}

void Actor::RemoveController(Controller* controller, bool deleteIt)
{
    for (size_t i = 0; i < controllers_.size(); ++i) {
        if (controllers_[i].get() != controller)
            continue;
        // Released before the erase, which would otherwise delete a controller that is to be
        // handed back to the caller.
        Controller* released = controllers_[i].release();
        controllers_.erase(controllers_.begin() + static_cast<std::ptrdiff_t>(i));
        if (deleteIt)
            delete released;
        return;
    }
}

std::vector<int> Actor::MapParts(const Motion& motion) const
{
    // Parts whose name matches no node keep -1 and are skipped by ApplyMotions, so a motion made
    // for a larger skeleton can still play.
    std::vector<int> map(static_cast<size_t>(motion.GetNumParts()), -1);
    for (int i = 0; i < motion.GetNumParts(); ++i) {
        const Node* node = FindNode(motion.GetPart(i)->name);
        map[static_cast<size_t>(i)] = node ? node->index : -1;
    }
    return map;
}

// ---- The update ----

void Actor::Update(float dt, bool computeMatrices, bool deformMeshes)
{
    // The motion system goes first, because ApplyMotions reads the times and loop counts it sets.
    // With computeMatrices off, the local pose and the root motion are still applied; world
    // matrices, controllers and meshes wait.
    motionSystem_->Update(dt);
    ApplyMotions();
    if (!computeMatrices)
        return;
    UpdateAllWorldMatrices();
    // Controllers work on world matrices, so they need the fresh ones from above. Each sees what
    // the controllers before it changed.
    for (const auto& controller : controllers_) {
        if (controller->IsEnabled())
            controller->Update(dt);
    }
    if (deformMeshes)
        DeformMeshes();
}

void Actor::ApplyMotions()
{
    // The unmixed instances are averaged by weight, with the bind pose making up a total
    // below 1 (so a motion blends in from the bind pose and a cross-fade does not sag
    // towards it); the mixed ones are then laid over the result in list order, each by
    // its weight.
    const size_t count = nodes_.size();
    blend_.assign(count, BlendSum{});
    const MotionSystem& system = *motionSystem_;
    for (int pass = 0; pass < 2; ++pass) {
        const bool mixed = pass == 1;
        if (mixed) {
            for (size_t n = 0; n < count; ++n) {
                Node& node = *nodes_[n];
                BlendSum& sum = blend_[n];
                // Weights 0.3 and 0.2 leave 0.5 for the bind pose. Weights 1 and 1 leave nothing,
                // and the factor below halves the sum. After this step the total is about 1 or
                // more, so the division is sound even for a node no motion touches.
                const float rest = 1.0f - sum.weight;
                if (rest > 0.0f)
                    Accumulate(sum, node.bindPosition, node.bindRotation, node.bindScale, rest);
                const float f = 1.0f / sum.weight;
                node.position = sum.position * f;
                // Normalising removes the weight from the rotation, so it needs no division by the
                // total.
                node.rotation = sum.rotation.Normalized();
                node.scale = sum.scale * f;
            }
        }
        for (int i = 0; i < system.GetNumInstances(); ++i) {
            const MotionInstance& instance = *system.GetInstance(i);
            const float w = instance.GetWeight();
            // Written as a negated comparison so that a NaN weight is skipped along with zero and
            // negative ones.
            if (instance.IsMixing() != mixed || !(w > 0.0f))
                continue;
            const Motion& motion = *instance.GetMotion();
            const float t = instance.GetCurrentTime();
            for (size_t p = 0; p < instance.partNodes_.size(); ++p) {
                const int n = instance.partNodes_[p];
                if (n < 0 || n >= GetNumNodes())
                    continue;
                const MotionPart& part = *motion.GetPart(static_cast<int>(p));
                Vec3 position = part.SamplePosition(t);
                Quat rotation = part.SampleRotation(t);
                if (repositioningEnabled_ && n == repositioningNode_ && instance.HasRootMotion()) {
                    // The actor travels with the node's motion; the node stays where the
                    // motion starts, relative to the actor.
                    MoveByRootMotion(instance, part);
                    if (repositioningMask_ & kRepositionPosition)
                        position = part.SamplePosition(0.0f);
                    if (repositioningMask_ & kRepositionRotation)
                        rotation = part.SampleRotation(0.0f);
                }
                if (mixed) {
                    // Each mixed instance blends over the result so far, so order matters: two at
                    // weight 0.5 leave a quarter of the base, a quarter of the first and half of
                    // the second. Weight 1 replaces what was there.
                    Node& node = *nodes_[static_cast<size_t>(n)];
                    node.position = Lerp(node.position, position, w);
                    node.rotation = Nlerp(node.rotation, rotation, w);
                    node.scale = Lerp(node.scale, part.SampleScale(t), w);
                } else {
                    Accumulate(blend_[static_cast<size_t>(n)], position, rotation, part.SampleScale(t), w);
                }
            }
        }
    }
    // In this order the blended position, rotation and scale are still stored in the nodes, but do
    // not reach the matrices.
    if (order_ == kKeepLocalMatrix)
        return;
    for (auto& node : nodes_)
        node->localMatrix = BuildLocalMatrix(node->position, node->rotation, node->scale);
}

void Actor::Accumulate(BlendSum& sum, const Vec3& position, const Quat& rotation, const Vec3& scale, float weight)
{
    // Rotations are summed on the hemisphere of the first one, so that q and -q agree.
    const float sign = sum.weight > 0.0f && sum.rotation.Dot(rotation) < 0.0f ? -weight : weight;
    // The sum has to start from zeros, since an identity quaternion left in it would count as an
    // extra rotation.
    if (sum.weight == 0.0f)
        sum.rotation = Quat{0.0f, 0.0f, 0.0f, 0.0f};
    sum.position += position * weight;
    sum.scale += scale * weight;
    // The sign keeps equal rotations from cancelling. With weight 0.5 each, w = 1 and then w = -1
    // would sum to 0; the negative dot product flips the second and the sum is 1.
    sum.rotation = Quat{sum.rotation.x + rotation.x * sign, sum.rotation.y + rotation.y * sign,
                        sum.rotation.z + rotation.z * sign, sum.rotation.w + rotation.w * sign};
    sum.weight += weight;
}

void Actor::MoveByRootMotion(const MotionInstance& instance, const MotionPart& part)
{
    const float length = instance.GetMaxTime();
    const float before = instance.GetPreviousTime();
    const float now = instance.GetCurrentTime();
    const int loops = instance.loopsAdvanced_;
    Vec3 moved;
    Quat turned;
    if (loops > 0) {
        // Across a loop the path is the rest of the old pass, any whole passes between and the
        // start of the new one. For a 2 s motion covering 4 units evenly, going from 1.5 to 0.5
        // with one loop gives 1 + 0 + 1 = 2, where the plain difference would be -2 and throw the
        // actor back.
        const Vec3 whole = part.SamplePosition(length) - part.SamplePosition(0.0f);
        moved = (part.SamplePosition(length) - part.SamplePosition(before)) + whole * static_cast<float>(loops - 1) +
                (part.SamplePosition(now) - part.SamplePosition(0.0f));
        turned = Then(Then(part.SampleRotation(before).Conjugate(), part.SampleRotation(length)),
                      Then(part.SampleRotation(0.0f).Conjugate(), part.SampleRotation(now)));
    } else {
        moved = part.SamplePosition(now) - part.SamplePosition(before);
        turned = Then(part.SampleRotation(before).Conjugate(), part.SampleRotation(now));
    }
    const float w = instance.GetWeight();
    // The step is in the actor's space, so the actor's rotation turns it into the world. This
    // comes before the rotation changes, so the step follows the old heading.
    if (repositioningMask_ & kRepositionPosition)
        actorNode_.position += Rotate(actorNode_.rotation, moved * w);
    // Blending from the identity takes the instance's share of the turn: all of it at weight 1,
    // half at 0.5. The actor's world matrix follows at the next UpdateAllWorldMatrices.
    if (repositioningMask_ & kRepositionRotation)
        actorNode_.rotation = Then(Nlerp(Quat{}, turned, w), actorNode_.rotation).Normalized();
}

void Actor::DeformMeshes()
{
    ++deformCount_;
    std::vector<Mat4>& bindToWorld = bindToWorldScratch_;
    std::vector<Mat4>& toMesh = toMeshScratch_;
    // Emptied, not just reused: an empty list is the sign below that the bone matrices have not
    // been computed in this call.
    bindToWorld.clear();
    for (const auto& node : nodes_) {
        // A node with no mesh at the current level is passed over; meshes of other levels keep the
        // positions of their last deformation.
        for (Mesh* mesh : {node->GetMesh(currentLod_), node->GetCollisionMesh(currentLod_)}) {
            if (!mesh)
                continue;
            mesh->deformed.resize(mesh->positions.size());
            if (!mesh->skin) {
                std::copy(mesh->positions.begin(), mesh->positions.end(), mesh->deformed.begin());
                continue;
            }
            // Per bone, from the bind pose to the current pose, once per update.
            if (bindToWorld.empty()) {
                bindToWorld.resize(nodes_.size());
                for (size_t b = 0; b < nodes_.size(); ++b)
                    bindToWorld[b] = nodes_[b]->inverseBindMatrix * nodes_[b]->worldMatrix;
            }
            // And on into the mesh node's own space.
            const Mat4 toNode = node->worldMatrix.Inverse();
            toMesh.resize(bindToWorld.size());
            for (size_t b = 0; b < bindToWorld.size(); ++b)
                toMesh[b] = bindToWorld[b] * toNode;
            const auto& influences = mesh->skin->influences;
            for (size_t v = 0; v < mesh->positions.size(); ++v) {
                const Vec3& p = mesh->positions[v];
                // Influences are stored per org vertex, so several mesh vertices can share one
                // set. A vertex without a valid number or without influences keeps its loaded
                // position.
                const int32_t org = v < mesh->orgVertices.size() ? mesh->orgVertices[v] : -1;
                if (org < 0 || static_cast<size_t>(org) >= influences.size() || influences[org].empty()) {
                    mesh->deformed[v] = p;
                    continue;
                }
                Vec3 sum;
                float total = 0.0f;
                for (const Influence& influence : influences[static_cast<size_t>(org)]) {
                    // A skipped influence adds nothing to the total, so the others make up for it:
                    // if 0.5 and 0.25 remain, the sum is scaled by 1 / 0.75.
                    if (influence.node < 0 || static_cast<size_t>(influence.node) >= toMesh.size())
                        continue;
                    sum += toMesh[static_cast<size_t>(influence.node)].TransformPoint(p) * influence.weight;
                    total += influence.weight;
                }
                // Weights that do not add up to 1 are scaled so that they do.
                if (total == 0.0f)
                    mesh->deformed[v] = p;
                else
                    mesh->deformed[v] = std::fabs(total - 1.0f) < 1e-6f ? sum : sum * (1.0f / total);
            }
        }
    }
}

// ---- Two-link IK ----

TwoLinkIKSolver::TwoLinkIKSolver(Actor* actor, int32_t startNode, int32_t midNode, int32_t endNode)
    : Controller(actor), start_(startNode), mid_(midNode), end_(endNode)
{
}

Controller* TwoLinkIKSolver::Clone(Actor* other) const
{
    // The node numbers are carried over unchanged, so the other actor must number its nodes the
    // same way. The caller owns the copy until it is given to AddController.
    auto* copy = new TwoLinkIKSolver(other, start_, mid_, end_);
    copy->goalNode_ = goalNode_;
    copy->goal_ = goal_;
    copy->bend_ = bend_;
    copy->SetEnabled(IsEnabled());
    return copy;
}

Vec3 TwoLinkIKSolver::SolveMiddle(const Vec3& start, float a, float b, const Vec3& goal, const Vec3& bend, Vec3* end)
{
    Vec3 toGoal = goal - start;
    float distance = toGoal.Length();
    Vec3 dir = toGoal.Normalized();
    // A goal exactly on the start gives no direction, so the chain is taken to point down the Y
    // axis.
    if (distance <= 0.0f) {
        dir = Vec3{0.0f, -1.0f, 0.0f};
        distance = 0.0f;
    }
    // The bend direction without its part along the chain's axis.
    Vec3 side = (bend - dir * bend.Dot(dir)).Normalized();
    // A bend direction that is zero or runs along the chain leaves nothing sideways. Z is tried,
    // then X for a chain that itself lies along Z.
    if (side.Length() == 0.0f) {
        side = dir.Cross(Vec3{0.0f, 0.0f, 1.0f}).Normalized();
        if (side.Length() == 0.0f)
            side = dir.Cross(Vec3{1.0f, 0.0f, 0.0f}).Normalized();
    }
    if (distance >= a + b) {
        if (end)
            *end = start + dir * (a + b);
        return start + dir * a;
    }
    // Too close to reach with these links: the nearest the end can come.
    const float nearest = std::fabs(a - b);
    // Links 5 and 2 cannot end nearer than 3. A goal at distance 1 is treated as 3, which puts the
    // middle 5 out along the axis and the end folded back to 3.
    if (distance < nearest)
        distance = nearest;
    // The law of cosines gives how far along the axis the middle lies, and Pythagoras its height
    // off it. Links of 5 and 5 with a goal at 8 give along = 64 / 16 = 4 and height = 3. Equal
    // links with the goal on the start have distance 0; the middle then stands straight out to the
    // side.
    const float along = distance > 0.0f ? (a * a + distance * distance - b * b) / (2.0f * distance) : 0.0f;
    // Rounding can take the difference slightly below zero when the chain is almost straight or
    // folded, and the square root would then be NaN.
    const float height = std::sqrt(std::max(0.0f, a * a - along * along));
    if (end)
        *end = start + dir * distance;
    return start + dir * along + side * height;
}

Vec3 TwoLinkIKSolver::WorldGoal() const
{
    Actor* actor = GetActor();
    // GetNode answers null for -1 and for a number out of range, so both fall back to the goal
    // point.
    if (const Node* node = actor->GetNode(goalNode_))
        return node->worldMatrix.GetTranslation();
    return actor->GetActorNode()->worldMatrix.TransformPoint(goal_);
}

Vec3 TwoLinkIKSolver::WorldBend() const { return GetActor()->GetActorNode()->worldMatrix.TransformVector(bend_); }

// Relies on Update having checked the three nodes. The middle node must hang below the start and
// the end below the middle, since each turn reaches the later nodes only through the hierarchy.
void TwoLinkIKSolver::ApplySolution(const Vec3& middle, const Vec3& end)
{
    Actor* actor = GetActor();
    Node* start = actor->GetNode(start_);
    Node* mid = actor->GetNode(mid_);
    Node* last = actor->GetNode(end_);
    const Vec3 s = start->worldMatrix.GetTranslation();
    const Quat turnStart = RotationBetween(mid->worldMatrix.GetTranslation() - s, middle - s);
    actor->SetWorldMatrix(start_, TurnAbout(start->worldMatrix, turnStart, s));
    // Read again, because turning the start node has carried the middle and end nodes along. The
    // second turn has to be measured from where they are now.
    const Vec3 m = mid->worldMatrix.GetTranslation();
    const Quat turnMid = RotationBetween(last->worldMatrix.GetTranslation() - m, end - m);
    actor->SetWorldMatrix(mid_, TurnAbout(mid->worldMatrix, turnMid, m));
}

void TwoLinkIKSolver::Update(float)
{
    Actor* actor = GetActor();
    Node* start = actor->GetNode(start_);
    Node* mid = actor->GetNode(mid_);
    Node* last = actor->GetNode(end_);
    if (!start || !mid || !last || start == mid || mid == last)
        return;
    const Vec3 s = start->worldMatrix.GetTranslation();
    const Vec3 m = mid->worldMatrix.GetTranslation();
    // Link lengths are measured from the current pose in each update, so lengths changed by a
    // motion or by scaling are respected. They must be taken before ApplySolution moves the nodes.
    const float a = (m - s).Length();
    const float b = (last->worldMatrix.GetTranslation() - m).Length();
    Vec3 end;
    const Vec3 middle = SolveMiddle(s, a, b, WorldGoal(), WorldBend(), &end);
    ApplySolution(middle, end);
}

} // namespace plat::anim
