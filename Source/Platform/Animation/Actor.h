#pragma once
// Actors of the animation module: a node hierarchy (a skeleton) with skinned meshes per
// level of detail, a motion system that poses it, and controllers that adjust the pose
// after the motions (two-link IK among them). Actor::Update advances the motions, blends
// their poses into the nodes' local transforms, computes the world matrices, runs the
// enabled controllers in list order and deforms the meshes of the current level, whose
// positions the caller then reads.
//
// The actor is itself a node (GetActorNode): its world matrix is the actor's place in
// the world, the root nodes hang below it. With repositioning on, the repositioning
// node's motion moves the actor and the node keeps its place relative to the actor.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Animation/AnimMath.h"
#include "Platform/Animation/Motion.h"

namespace plat::anim {

class Actor;

// How a node's local matrix is built from its position, rotation and scale.
enum MultiplicationOrder : int32_t {
    kScaleRotationTranslation = 0,
    kRotationScaleTranslation = 1,
    // The local matrix is kept as it was set; position, rotation and scale are not used.
    kKeepLocalMatrix = 2,
};

struct Influence {
    int32_t node = 0;
    float weight = 0.0f;
};

struct SubMesh {
    int32_t material = 0;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t firstIndex = 0;
    int32_t indexCount = 0;
};

// Linear-blend skinning by org vertex: each org vertex is a weighted sum of its bones'
// transforms from the bind pose to the current pose.
struct SoftSkinDeformer {
    std::vector<std::vector<Influence>> influences; // per org vertex
};

class Mesh {
public:
    int32_t orgVertexCount = 0;
    bool collision = false;
    int32_t uvSetCount = 0;
    // Per vertex.
    std::vector<Vec3> positions; // as loaded, in the node's space
    std::vector<Vec3> normals;
    std::vector<int32_t> orgVertices;
    std::vector<float> uvs; // uvSetCount (u, v) pairs per vertex
    // Absolute vertex numbers, three a triangle.
    std::vector<uint32_t> indices;
    std::vector<SubMesh> subMeshes;
    std::unique_ptr<SoftSkinDeformer> skin;
    // The positions after the last update, in the node's space: the skinned ones with a
    // deformer, else the loaded ones.
    std::vector<Vec3> deformed;

    int GetNumVertices() const { return static_cast<int>(positions.size()); }
};

class Node {
public:
    std::string name;
    std::string parentName;
    int32_t index = -1;  // in the actor's node array; -1 for the actor's own node
    int32_t parent = -1; // -1: a child of the actor
    std::vector<int32_t> children;
    // The pose the motions start from (the file's).
    Vec3 bindPosition;
    Quat bindRotation;
    Vec3 bindScale{1.0f, 1.0f, 1.0f};
    // The current local transform.
    Vec3 position;
    Quat rotation;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    Mat4 localMatrix;
    Mat4 worldMatrix;
    Mat4 inverseBindMatrix;
    // Per level of detail; a null entry is no mesh at that level.
    std::vector<std::unique_ptr<Mesh>> meshes;
    std::vector<std::unique_ptr<Mesh>> collisionMeshes;
    bool hasLimits = false;

    Mesh* GetMesh(int level) const;
    Mesh* GetCollisionMesh(int level) const;
    void SetMesh(int level, std::unique_ptr<Mesh> mesh);
    void SetCollisionMesh(int level, std::unique_ptr<Mesh> mesh);
};

// Adjusts an actor's pose after the motions, once per update while enabled.
class Controller {
public:
    explicit Controller(Actor* actor) : actor_(actor) {}
    virtual ~Controller() = default;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    virtual void Update(float dt) = 0;
    // A controller of the same kind for another actor (not added to it).
    virtual Controller* Clone(Actor* other) const = 0;
    virtual uint32_t GetType() const = 0;
    virtual const char* GetTypeString() const = 0;
    void SetEnabled(bool on) { enabled_ = on; }
    bool IsEnabled() const { return enabled_; }
    Actor* GetActor() const { return actor_; }

private:
    Actor* actor_;
    bool enabled_ = true;
};

// Places a chain of three nodes (start, middle, end) so that the end reaches the goal:
// the two links keep their lengths and the chain bends towards the bend direction. A
// goal out of reach gets the chain stretched straight towards it. The goal is a node's
// world position when a goal node is set, else a point; the point and the bend direction
// are in the actor's space.
class TwoLinkIKSolver : public Controller {
public:
    static constexpr uint32_t kType = 0x21C00001u;

    TwoLinkIKSolver(Actor* actor, int32_t startNode, int32_t midNode, int32_t endNode);

    void Update(float dt) override;
    Controller* Clone(Actor* other) const override;
    uint32_t GetType() const override { return kType; }
    const char* GetTypeString() const override { return "TwoLinkIKSolver"; }

    void SetGoalNode(int32_t node) { goalNode_ = node; }
    int32_t GetGoalNode() const { return goalNode_; }
    void SetGoal(const Vec3& point)
    {
        goal_ = point;
        goalNode_ = -1;
    }
    const Vec3& GetGoal() const { return goal_; }
    void SetBendDirection(const Vec3& direction) { bend_ = direction; }
    const Vec3& GetBendDirection() const { return bend_; }
    int32_t GetStartNode() const { return start_; }
    int32_t GetMidNode() const { return mid_; }
    int32_t GetEndNode() const { return end_; }

    // The solution for a chain at start with links a and b: the middle point for the goal
    // (both in the same space); the end lands on the goal when it is within reach, else
    // at start + (a + b) towards it.
    static Vec3 SolveMiddle(const Vec3& start, float a, float b, const Vec3& goal, const Vec3& bend, Vec3* end);

protected:
    // The world goal and bend direction this update works with.
    Vec3 WorldGoal() const;
    Vec3 WorldBend() const;
    // Turns the start and middle nodes about their own places so that the middle lands on
    // middle and the end on end (world positions).
    void ApplySolution(const Vec3& middle, const Vec3& end);

private:
    int32_t start_;
    int32_t mid_;
    int32_t end_;
    int32_t goalNode_ = -1;
    Vec3 goal_;
    Vec3 bend_{0.0f, 0.0f, 1.0f};
};

class Actor {
public:
    explicit Actor(std::string actorName = {});
    ~Actor();
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    const std::string& GetName() const { return name_; }

    // ---- Nodes ----
    int GetNumNodes() const { return static_cast<int>(nodes_.size()); }
    Node* GetNode(int n) const;
    // The actor's own node: its world matrix is the actor's transform.
    Node* GetActorNode() { return &actorNode_; }
    const Node* GetActorNode() const { return &actorNode_; }
    // The first node of exactly this name, or without regard to ASCII case; null if none.
    Node* FindNode(const std::string& nodeName) const;
    Node* FindNodeNoCase(const std::string& nodeName) const;
    // Appends a node (its index is set); parents are resolved by ResolveHierarchy.
    Node* AddNode(std::unique_ptr<Node> node);
    // Parents by exact name; an unknown parent name, or a parent chain that leads back to
    // the node, makes a root node. Returns how many cycles were broken.
    int ResolveHierarchy();
    // Bind pose: local transforms from the bind values, world matrices, inverse bind
    // matrices, bounds.
    void FinishLoading();

    // ---- Transforms ----
    void SetMultiplicationOrder(int32_t order) { order_ = order; }
    int32_t GetMultiplicationOrder() const { return order_; }
    // The node's local matrix from its position, rotation and scale in this actor's order.
    Mat4 BuildLocalMatrix(const Vec3& position, const Quat& rotation, const Vec3& scale) const;
    // World matrices of the node and all below it from their local matrices.
    void UpdateWorldMatrices(int32_t node);
    void UpdateAllWorldMatrices();
    // Sets the node's world matrix: its local matrix is derived from its parent's world
    // matrix and its children move with it.
    void SetWorldMatrix(int32_t node, const Mat4& world);
    // The actor's place in the world (the actor node).
    void SetPosition(const Vec3& p);
    void SetRotation(const Quat& q);
    Vec3 GetPosition() const { return actorNode_.position; }
    Quat GetRotation() const { return actorNode_.rotation; }

    // ---- Levels of detail ----
    // The number of mesh levels (at least 1).
    int GetNumLODLevels() const;
    void SetCurrentLOD(int level);
    int GetCurrentLOD() const { return currentLod_; }

    // ---- Repositioning ----
    // Mask bits: 0x1 position, 0x10 rotation, 0x100 scale.
    static constexpr uint32_t kRepositionPosition = 0x1;
    static constexpr uint32_t kRepositionRotation = 0x10;
    static constexpr uint32_t kRepositionScale = 0x100;
    void SetRepositioningNode(int32_t node) { repositioningNode_ = node; }
    int32_t GetRepositioningNode() const { return repositioningNode_; }
    void SetRepositioningMask(uint32_t mask) { repositioningMask_ = mask & 0x111u; }
    uint32_t GetRepositioningMask() const { return repositioningMask_; }
    void SetRepositioningEnabled(bool on) { repositioningEnabled_ = on; }
    bool IsRepositioningEnabled() const { return repositioningEnabled_; }

    // ---- Bounds (of the nodes in the bind pose) ----
    Vec3 boundsMin;
    Vec3 boundsMax;
    Vec3 sphereCentre;
    float sphereRadius = 0.0f;

    // ---- Motions and controllers ----
    MotionSystem& GetMotionSystem() { return *motionSystem_; }
    // The actor owns what is added and deletes it.
    void AddController(Controller* controller);
    // Takes the controller off the list; deleted with deleteIt, else handed back.
    void RemoveController(Controller* controller, bool deleteIt);
    int GetNumControllers() const { return static_cast<int>(controllers_.size()); }
    Controller* GetController(int n) const { return controllers_[static_cast<size_t>(n)].get(); }

    // Motions by dt, the pose, world matrices, controllers, then the meshes of the current
    // level. computeMatrices off leaves the nodes as they are after the motions' time step;
    // deformMeshes off leaves the meshes as they were, for an owner that bends them with
    // DeformMeshes only when it reads them (an actor that moves on out of every view).
    void Update(float dt, bool computeMatrices = true, bool deformMeshes = true);
    // The meshes of the current level bent to the nodes' present world matrices.
    void DeformMeshes();
    // How often the meshes were bent: the skinning is the costly part of an update.
    uint64_t GetDeformCount() const { return deformCount_; }

private:
    friend class MotionSystem;
    // Per node of a motion, the actor's node of the same name.
    std::vector<int> MapParts(const Motion& motion) const;
    // A weighted sum of poses for one node.
    struct BlendSum {
        Vec3 position;
        Quat rotation{0.0f, 0.0f, 0.0f, 0.0f};
        Vec3 scale{0.0f, 0.0f, 0.0f};
        float weight = 0.0f;
    };
    static void Accumulate(BlendSum& sum, const Vec3& position, const Quat& rotation, const Vec3& scale, float weight);
    void ApplyMotions();
    void MoveByRootMotion(const MotionInstance& instance, const MotionPart& part);

    std::string name_;
    Node actorNode_;
    std::vector<std::unique_ptr<Node>> nodes_;
    int32_t order_ = kRotationScaleTranslation;
    int currentLod_ = 0;
    uint64_t deformCount_ = 0;
    int32_t repositioningNode_ = -1;
    uint32_t repositioningMask_ = 0;
    bool repositioningEnabled_ = false;
    std::unique_ptr<MotionSystem> motionSystem_;
    std::vector<std::unique_ptr<Controller>> controllers_;
    // Per node, kept to spare allocations in every update.
    std::vector<BlendSum> blend_;
    std::vector<Mat4> bindToWorldScratch_;
    std::vector<Mat4> toMeshScratch_;
};

} // namespace plat::anim
