#pragma once
// The bridge between an animated skeleton and the engine instance that shows it. An
// AnimationActor owns one actor of the animation module, plays motions on it, updates it
// once per frame while it is in view, and writes the deformed vertex positions of the
// actor's skinned mesh into the engine instance's vertices through vertex maps built once
// by matching positions. Engine instances can also follow a named node.
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Animation/Actor.h"

namespace tarn {

class cubeGeometry;
class cubeInstance;

// One linked level of detail of an engine instance.
struct MeshLink {
    cubeInstance* instance = nullptr;
    // The level's geometries (not owned).
    std::vector<cubeGeometry*> geometries;
    // The skinned mesh's positions at the actor level that was current when the link was
    // built (bent to the actor's pose in the update that copies them) and the node that
    // carries that mesh.
    const std::vector<plat::anim::Vec3>* actorPositions = nullptr;
    plat::anim::Node* skinnedNode = nullptr;
    // Per geometry, per engine vertex: the actor vertex it takes its position from.
    std::vector<std::vector<int32_t>> vertexMaps;
    // The actor level selected while this link is the first one in view.
    int32_t levelNumber = 0;
};

class AnimationActor {
public:
    static constexpr float kDefaultUpdateDistance = 6400.0f; // squared: 80 m

    explicit AnimationActor(std::unique_ptr<plat::anim::Actor> actor);
    virtual ~AnimationActor();
    AnimationActor(const AnimationActor&) = delete;
    AnimationActor& operator=(const AnimationActor&) = delete;

    // Links every level of detail of the instance; true when a link exists afterwards.
    bool ConnectToInstance(cubeInstance* instance);
    // Links one level (its geometries) to the actor's skinned mesh at the actor's current
    // level; false with a trace line when the meshes do not match.
    bool LinkLevel(cubeInstance* instance, const std::vector<cubeGeometry*>& level, int32_t levelNumber);
    // The instance follows the node (found without regard to case).
    bool AttachToNode(cubeInstance* instance, const char* nodeName);
    plat::anim::Node* FindNode(const char* name) const;
    plat::anim::Node* FindNodeNoCase(const char* name) const;

    // Starts the motion (null settings: the defaults) and keeps its instance as the
    // current one.
    plat::anim::MotionInstance* PlayMotion(plat::anim::Motion* motion, const plat::anim::PlayBackInfo* settings);
    // Fades the current motion out, when it still plays, and forgets it.
    void StopMotion(float fadeOut);
    bool IsMotionPlaying(const plat::anim::MotionInstance* instance) const;

    void SetRootMotion(bool on);
    void SetAlwaysUpdate(bool on);
    // Moves the motion's position keys so that the root ("Bip01") starts above the
    // actor's origin; heights stay.
    void CenterMotionOnRoot(plat::anim::Motion* motion);
    // Where "Bip01" is at the motion's end less where it is at its start.
    plat::anim::Vec3 GetRootDisplacement(const plat::anim::Motion* motion) const;

    // Tests the attached instances and the links for being in view; the first link in
    // view selects the actor's level. True when anything was in view.
    bool SelectVisibleLink();
    // Once per frame: the motions, the attached instances and the vertices of the links
    // in view (all of them with force).
    void Update(float dt, bool force);
    // Puts the instance at this fraction of its length when the actor next moves on, if
    // it still plays then; a later call replaces an earlier one. Nothing reads a motion's
    // time between two updates, and an actor out of view is not updated: a place set
    // every frame (the drivers' steering) costs nothing for the many cars nobody sees.
    void SetFractionAtNextUpdate(plat::anim::MotionInstance* instance, float fraction);
    const plat::anim::MotionInstance* GetPendingInstance() const { return pendingInstance; }

    plat::anim::Actor* GetActor() const { return actor.get(); }
    plat::anim::MotionInstance* GetCurrentMotion() const { return currentMotion; }
    const std::vector<std::unique_ptr<MeshLink>>& GetLinks() const { return links; }

    uint8_t updateEnabled = 1;
    uint8_t alwaysUpdate = 0;
    uint8_t rootMotion = 0;
    std::unique_ptr<plat::anim::Actor> actor;
    plat::anim::MotionInstance* currentMotion = nullptr;
    std::vector<std::unique_ptr<MeshLink>> links;
    // Entry i of the first follows entry i of the second (the actor's own node with root
    // motion).
    std::vector<plat::anim::Node*> attachedNodes;
    std::vector<cubeInstance*> attachedInstances;
    float updateDistance = kDefaultUpdateDistance;

private:
    plat::anim::MotionInstance* pendingInstance = nullptr;
    float pendingFraction = 0.0f;

    bool InstanceInView(const cubeInstance* instance) const;
    bool LinkInView(const MeshLink& link) const;
    // The frustum tests of the active camera and, for always-updating actors, the
    // secondary view.
    bool SphereInViews(const cubeInstance* instance) const;
    bool WithinUpdateDistance(const cubeInstance* instance) const;
    void CopyVertices(const MeshLink& link) const;
};

} // namespace tarn
