// The animation actor: linking an actor's skinned mesh to the levels of detail of an
// engine instance, the view tests that decide whether an actor is updated, and the
// per-frame update that copies the deformed vertices into the instance.
#include "App/Source/Pit/animationactor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Replay/Replay.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeView.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

namespace anim = plat::anim;

// Instance flags the view tests read: hidden or not rendered, and always in view.
constexpr uint32_t kOutOfViewFlags = kInstanceNotRendered | kInstanceExcluded; // 0x10000004
constexpr uint32_t kAlwaysInViewFlag = kInstanceNoCulling;                      // 0x8
constexpr float kMatchTolerance = 0.001f;
constexpr int32_t kReplayPlaybackMode = 2;

// The animation messages stay out of the log while a session runs.
bool AnimationactorTraceAllowed() { return gGame.GetState() != kStateRunning; }

struct Box {
    anim::Vec3 min{1e10f, 1e10f, 1e10f};
    anim::Vec3 max{-1e10f, -1e10f, -1e10f};

    void Add(const anim::Vec3& p)
    {
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
};

anim::Vec3 VertexPosition(const cubeGeometry* geometry, int n)
{
    anim::Vec3 p;
    geometry->GetVertexPosition(n, &p.x, &p.y, &p.z);
    return p;
}

// An instance's levels of detail: its geometries grouped by their pair of switch
// distances, in the order the groups first appear.
std::vector<std::vector<cubeGeometry*>> InstanceLevels(const cubeInstance* instance)
{
    std::vector<std::vector<cubeGeometry*>> levels;
    instance->geometries.ForEach([&](cubeGeometry* geometry) {
        for (auto& level : levels) {
            if (level.front()->lodIn == geometry->lodIn && level.front()->lodOut == geometry->lodOut) {
                level.push_back(geometry);
                return;
            }
        }
        levels.push_back({geometry});
    });
    return levels;
}

// The axis offset of the engine mesh against the actor mesh, 0 when within the
// tolerance.
float AxisOffset(float engineMin, float actorMin)
{
    const float offset = engineMin - actorMin;
    return std::fabs(offset) > kMatchTolerance ? offset : 0.0f;
}

// The first actor vertex at the engine vertex's place (less the offset), else the
// nearest one; -1 without actor vertices.
int32_t MatchVertex(const anim::Vec3& p, const std::vector<anim::Vec3>& actor, const anim::Vec3& offset)
{
    const anim::Vec3 target = p - offset;
    for (size_t i = 0; i < actor.size(); ++i) {
        const anim::Vec3 d = target - actor[i];
        if (std::fabs(d.x) < kMatchTolerance && std::fabs(d.y) < kMatchTolerance && std::fabs(d.z) < kMatchTolerance)
            return static_cast<int32_t>(i);
    }
    int32_t best = -1;
    float bestDistance = 1e10f;
    for (size_t i = 0; i < actor.size(); ++i) {
        const anim::Vec3 d = target - actor[i];
        const float distance = d.Dot(d);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

} // namespace

AnimationActor::AnimationActor(std::unique_ptr<anim::Actor> kitActor) : actor(std::move(kitActor)) {}

AnimationActor::~AnimationActor() = default;

// ---- Linking ----

bool AnimationActor::ConnectToInstance(cubeInstance* instance)
{
    if (!instance || !actor)
        return false;
    std::vector<std::vector<cubeGeometry*>> levels = InstanceLevels(instance);
    const int actorLevels = actor->GetNumLODLevels();
    const int instanceLevels = static_cast<int>(levels.size());
    if (instanceLevels < actorLevels && AnimationactorTraceAllowed()) {
        TRACE(2, "Animation actor have %d LOD levels, but instance %s only have %d", actorLevels,
              instance->GetName() ? instance->GetName() : "", instanceLevels);
    }
    if (instanceLevels == 1) {
        LinkLevel(instance, levels[0], 0);
    } else if (instanceLevels > 1) {
        // Nearest level first: ordered by the far switch distance.
        std::stable_sort(levels.begin(), levels.end(), [](const auto& a, const auto& b) {
            return a.front()->lodOut < b.front()->lodOut;
        });
        const int count = std::max(instanceLevels, actorLevels);
        for (int j = 0; j < count; ++j) {
            actor->SetCurrentLOD(std::clamp(j, 0, actorLevels - 1));
            LinkLevel(instance, levels[static_cast<size_t>(std::min(j, instanceLevels - 1))], 0);
        }
    }
    return !links.empty();
}

bool AnimationActor::LinkLevel(cubeInstance* instance, const std::vector<cubeGeometry*>& level, int32_t levelNumber)
{
    // 1. The skinned mesh: the one mesh of the actor at its current level.
    const int actorLevel = actor->GetCurrentLOD();
    anim::Node* skinnedNode = nullptr;
    anim::Mesh* mesh = nullptr;
    for (int i = 0; i < actor->GetNumNodes(); ++i) {
        anim::Node* node = actor->GetNode(i);
        anim::Mesh* candidate = node->GetMesh(actorLevel);
        if (!candidate)
            continue;
        if (mesh && candidate != mesh) {
            if (AnimationactorTraceAllowed())
                TRACE(1, "Multiple skinned meshes in same actor file.");
            return false;
        }
        mesh = candidate;
        skinnedNode = node;
    }
    if (!mesh || mesh->positions.empty()) {
        if (AnimationactorTraceAllowed())
            TRACE(1, "No skinned mesh found in actor file.");
        return false;
    }

    // 2. and 3. The two meshes may differ only by a translation.
    Box engineBox;
    for (const cubeGeometry* geometry : level) {
        for (int v = 0; v < geometry->GetVertexCount(); ++v)
            engineBox.Add(VertexPosition(geometry, v));
    }
    Box actorBox;
    for (const anim::Vec3& p : mesh->positions)
        actorBox.Add(p);
    const anim::Vec3 offset{AxisOffset(engineBox.min.x, actorBox.min.x), AxisOffset(engineBox.min.y, actorBox.min.y),
                            AxisOffset(engineBox.min.z, actorBox.min.z)};
    const anim::Vec3 maxOffset = engineBox.max - actorBox.max;
    if (std::fabs(offset.x - maxOffset.x) > kMatchTolerance || std::fabs(offset.y - maxOffset.y) > kMatchTolerance ||
        std::fabs(offset.z - maxOffset.z) > kMatchTolerance) {
        if (AnimationactorTraceAllowed())
            TRACE(1, "YMK and EFX meshes diff too much.");
        return false;
    }

    // 4. The vertex maps.
    auto link = std::make_unique<MeshLink>();
    link->instance = instance;
    link->geometries = level;
    link->actorPositions = &mesh->deformed;
    link->skinnedNode = skinnedNode;
    link->levelNumber = levelNumber;
    if (mesh->deformed.size() != mesh->positions.size())
        mesh->deformed = mesh->positions;
    for (const cubeGeometry* geometry : level) {
        std::vector<int32_t> map(static_cast<size_t>(std::max(geometry->GetVertexCount(), 0)));
        for (size_t v = 0; v < map.size(); ++v)
            map[v] = MatchVertex(VertexPosition(geometry, static_cast<int>(v)), mesh->positions, offset);
        link->vertexMaps.push_back(std::move(map));
    }

    // 5. With root motion the instance follows the actor itself.
    links.push_back(std::move(link));
    if (rootMotion) {
        attachedNodes.push_back(actor->GetActorNode());
        attachedInstances.push_back(instance);
    }
    return true;
}

bool AnimationActor::AttachToNode(cubeInstance* instance, const char* nodeName)
{
    anim::Node* node = FindNodeNoCase(nodeName);
    if (!node || !instance) {
        if (AnimationactorTraceAllowed())
            TRACE(1, "Node named %s not found in actor.", nodeName ? nodeName : "");
        return false;
    }
    attachedNodes.push_back(node);
    attachedInstances.push_back(instance);
    return true;
}

anim::Node* AnimationActor::FindNode(const char* name) const
{
    return name && actor ? actor->FindNode(name) : nullptr;
}

anim::Node* AnimationActor::FindNodeNoCase(const char* name) const
{
    return name && actor ? actor->FindNodeNoCase(name) : nullptr;
}

// ---- Motions ----

anim::MotionInstance* AnimationActor::PlayMotion(anim::Motion* motion, const anim::PlayBackInfo* settings)
{
    if (!actor)
        return nullptr;
    currentMotion = actor->GetMotionSystem().PlayMotion(motion, settings);
    return currentMotion;
}

void AnimationActor::StopMotion(float fadeOut)
{
    // An instance that ended by itself is left as it is.
    if (!actor || !currentMotion || !actor->GetMotionSystem().IsPlaying(currentMotion))
        return;
    actor->GetMotionSystem().StopMotion(currentMotion, fadeOut);
    currentMotion = nullptr;
}

bool AnimationActor::IsMotionPlaying(const anim::MotionInstance* instance) const
{
    return instance && actor && actor->GetMotionSystem().IsPlaying(instance);
}

void AnimationActor::SetRootMotion(bool on)
{
    rootMotion = on ? 1 : 0;
    if (!actor)
        return;
    if (!on) {
        actor->SetRepositioningEnabled(false);
        return;
    }
    const anim::Node* root = actor->FindNode("Bip01");
    actor->SetRepositioningNode(root ? root->index : -1);
    // A file without its own mask moves the actor by the root's position and turn.
    if (actor->GetRepositioningMask() == 0)
        actor->SetRepositioningMask(anim::Actor::kRepositionPosition | anim::Actor::kRepositionRotation);
    actor->SetRepositioningEnabled(true);
}

void AnimationActor::SetAlwaysUpdate(bool on)
{
    alwaysUpdate = on ? 1 : 0;
    if (on)
        Update(0.0f, true);
}

void AnimationActor::CenterMotionOnRoot(anim::Motion* motion)
{
    if (!motion || !actor)
        return;
    const anim::MotionPart* root = motion->FindPartNoCase("Bip01");
    if (!root)
        return;
    const anim::Vec3 start = root->SamplePosition(0.0f);
    for (int n = 0; n < actor->GetNumNodes(); ++n) {
        const std::string& name = actor->GetNode(n)->name;
        for (int p = 0; p < motion->GetNumParts(); ++p) {
            anim::MotionPart* part = motion->GetPart(p);
            if (part->name != name)
                continue;
            for (anim::Vec3Key& key : part->positionKeys) {
                key.value.x -= start.x;
                key.value.z -= start.z;
            }
        }
    }
}

anim::Vec3 AnimationActor::GetRootDisplacement(const anim::Motion* motion) const
{
    const anim::MotionPart* root = motion ? motion->FindPartNoCase("Bip01") : nullptr;
    if (!root || root->positionKeys.empty())
        return {};
    return root->SamplePosition(motion->GetMaxTime()) - root->SamplePosition(0.0f);
}

// ---- View tests ----

bool AnimationActor::WithinUpdateDistance(const cubeInstance* instance) const
{
    const cubeView* camera = CamMan::GetActiveEngineCamera();
    if (!camera)
        return false;
    // The view keeps the world-to-view translation: the eye is at its negation.
    float eye[3];
    camera->GetPosition(&eye[0], &eye[1], &eye[2]);
    float at[3];
    instance->GetWorldPosition(&at[0], &at[1], &at[2]);
    const float dx = at[0] + eye[0];
    const float dy = at[1] + eye[1];
    const float dz = at[2] + eye[2];
    return dx * dx + dy * dy + dz * dz <= updateDistance;
}

bool AnimationActor::SphereInViews(const cubeInstance* instance) const
{
    const cubeView* camera = CamMan::GetActiveEngineCamera();
    if (camera && camera->SphereInFrustum(instance->worldCentre, instance->radius))
        return true;
    if (!alwaysUpdate || !CamMan::onboard)
        return false;
    const cubeView* secondary = CamMan::onboard->rearView;
    return secondary && (secondary->flags & kViewActive) &&
           secondary->SphereInFrustum(instance->worldCentre, instance->radius);
}

bool AnimationActor::InstanceInView(const cubeInstance* instance) const
{
    if (instance->flags & kOutOfViewFlags)
        return false;
    if (instance->flags & kAlwaysInViewFlag)
        return true;
    return WithinUpdateDistance(instance) && SphereInViews(instance);
}

bool AnimationActor::LinkInView(const MeshLink& link) const
{
    if (!WithinUpdateDistance(link.instance))
        return false;
    if (link.instance->flags & kAlwaysInViewFlag)
        return true;
    return SphereInViews(link.instance);
}

bool AnimationActor::SelectVisibleLink()
{
    bool inView = false;
    for (const cubeInstance* instance : attachedInstances) {
        if (InstanceInView(instance)) {
            inView = true;
            break;
        }
    }
    for (const auto& link : links) {
        if (LinkInView(*link)) {
            actor->SetCurrentLOD(std::clamp(link->levelNumber, 0, actor->GetNumLODLevels() - 1));
            return true;
        }
    }
    return inView;
}

// ---- The update ----

void AnimationActor::Update(float dt, bool force)
{
    if (!actor)
        return;
    const bool inView = force || (updateEnabled && SelectVisibleLink());
    // A replay shows the recorded places: root motion must not move the actor again.
    const float step = rootMotion && ReplayManager::GetMode() == kReplayPlaybackMode ? 0.0f : dt;
    if (!inView && !alwaysUpdate)
        return;
    if (plat::anim::MotionInstance* pending = std::exchange(pendingInstance, nullptr))
        if (actor->GetMotionSystem().IsPlaying(pending))
            pending->SetCurrentTime(pending->GetMaxTime() * pendingFraction);
    // The skinning waits for a link in view to read it: a driver's actor moves on in every
    // frame for every car, and few of them are seen.
    actor->Update(step, true, false);
    bool bent = false;

    for (size_t i = 0; i < attachedNodes.size() && i < attachedInstances.size(); ++i) {
        cubeInstance* instance = attachedInstances[i];
        std::memcpy(instance->local.matrix, attachedNodes[i]->worldMatrix.m, sizeof instance->local.matrix);
        instance->flags |= kInstanceTransformDirty;
    }
    for (const auto& link : links) {
        if (force || LinkInView(*link)) {
            if (!std::exchange(bent, true))
                actor->DeformMeshes();
            CopyVertices(*link);
        }
        // A forced update poses every driver of a model alike (a session's start): their
        // posed meshes are one array until one of them moves on its own.
        if (force)
            for (cubeGeometry* geometry : link->geometries)
                for (int g = 0; geometry && g < geometry->groupCount; ++g)
                    geometry->groups[g].ShareVertices();
    }
}

void AnimationActor::SetFractionAtNextUpdate(plat::anim::MotionInstance* instance, float fraction)
{
    pendingInstance = instance;
    pendingFraction = fraction;
}

void AnimationActor::CopyVertices(const MeshLink& link) const
{
    // With root motion the instance already follows the actor: only the node's own
    // transform within the actor is applied.
    const anim::Mat4& m = rootMotion ? link.skinnedNode->localMatrix : link.skinnedNode->worldMatrix;
    const std::vector<anim::Vec3>& positions = *link.actorPositions;
    for (size_t g = 0; g < link.geometries.size() && g < link.vertexMaps.size(); ++g) {
        cubeGeometry* geometry = link.geometries[g];
        const std::vector<int32_t>& map = link.vertexMaps[g];
        for (size_t v = 0; v < map.size(); ++v) {
            const int32_t a = map[v];
            if (a < 0 || static_cast<size_t>(a) >= positions.size())
                continue;
            const anim::Vec3 p = m.TransformPoint(positions[static_cast<size_t>(a)]);
            geometry->SetVertexPosition(static_cast<int>(v), p.x, p.y, p.z);
        }
        geometry->flags &= ~kGeometryDeviceCurrent;
    }
}

} // namespace tarn
