#pragma once
// An object placed in a scene: a node of a transform tree that carries the meshes read
// from YMK files, the shadows, lights and projectors attached to it, and two user values.
// The game moves and hides instances; the renderer walks the trees, brings transforms and
// bounds up to date through the dirty bits and draws the meshes. Top-level instances are
// owned by their scene's moveable or static list, children by their parent.
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/cubeDebugDraw.h"
#include "Engine/cubeFileData.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeTransform.h"
#include "Framework/PtrList.h"
#include "Framework/SmartString.h"

namespace tarn {

class cubeActor;
class cubeActorResponse;
class cubeLight;
class cubeMaterial;
class cubeScene;
class cubeView;

// Instance flag bits.
constexpr uint32_t kInstanceInView = 0x1;
constexpr uint32_t kInstanceHidden = 0x2;
constexpr uint32_t kInstanceNotRendered = 0x4;
constexpr uint32_t kInstanceNoCulling = 0x8;
constexpr uint32_t kInstanceMoveable = 0x10;
constexpr uint32_t kInstanceReflective = 0x20;
constexpr uint32_t kInstanceTransformDirty = 0x40;
constexpr uint32_t kInstanceBoundsDirty = 0x80;
constexpr uint32_t kInstanceStamp = 0x100;
constexpr uint32_t kInstanceFirstValue = 0x800;
constexpr uint32_t kInstanceSecondValue = 0x1000;
constexpr uint32_t kInstanceBillboard = 0x2000;
constexpr uint32_t kInstanceInsideFrustum = 0x8000;
constexpr uint32_t kInstanceHatTarget = 0x10000;
constexpr uint32_t kInstanceInMoveableList = 0x100000;
constexpr uint32_t kInstanceInStaticList = 0x200000;
constexpr uint32_t kInstanceInRendererList = 0x800000;
constexpr uint32_t kInstanceStaticReceiver = 0x1000000;
constexpr uint32_t kInstanceMoveableReceiver = 0x2000000;
constexpr uint32_t kInstanceStaticSpecial = 0x4000000;
constexpr uint32_t kInstanceMoveableSpecial = 0x8000000;
constexpr uint32_t kInstanceExcluded = 0x10000000;

// Collision point flags.
constexpr uint32_t kPointHit = 0x10;
constexpr uint32_t kPointSkip = 0x20;
constexpr uint32_t kPointSkip2 = 0x40;
constexpr uint32_t kPointSet = 0x80;
// ClearCollisionPoint's index for every point.
constexpr int kAllCollisionPoints = 0x8000000;

// What a collision point hit.
struct cubeCollisionHit {
    cubeInstance* prober = nullptr;
    int32_t zero1 = 0;
    cubeInstance* target = nullptr;
    cubeGeometry* geometry = nullptr;
    cubeMaterial* material = nullptr;
    int32_t pointIndex = 0;
    const cubeTriangle* triangle = nullptr;
    int32_t zero2 = 0;
    int32_t notSet = 0;
    float normal[3] = {};
    float point[3] = {};
    float distanceToB = 0.0f;
    // The value registered with the actor or response whose callback is being called.
    int32_t value = 0;
};

// A probe segment from A to B in the instance's own space, and its world copy.
struct cubeCollisionPoint {
    uint32_t flags = 0;
    float localA[3] = {};
    float worldA[3] = {};
    float localB[3] = {};
    float worldB[3] = {};
    cubeCollisionHit hit;
};

struct cubeCollisionObject {
    int32_t hitCount = 0;
    float radius = 0.0f;
    std::vector<cubeCollisionPoint> points;
    // The triangles whose plane the points were taken against one by one (inspection).
    int64_t trianglesProbed = 0;
};

// One entry of CreateCollisionPoints' list: A, B and 8 bytes not read.
struct cubeCollisionPointEntry {
    float a[3];
    float b[3];
    uint32_t unused[2];
};

class cubeInstance {
public:
    // Replaces the local transform while the instance is drawn (mirrored views).
    class LocalTransformModifier {
    public:
        virtual ~LocalTransformModifier() = default;
        virtual const cubeTransform* Modify(void* scratch, const cubeTransform* local) = 0;
    };

    static constexpr int kMaxSelectedLights = 12;

    explicit cubeInstance(cubeScene* scene);
    ~cubeInstance();
    cubeInstance(const cubeInstance&) = delete;
    cubeInstance& operator=(const cubeInstance&) = delete;

    // ---- Life cycle ----
    // Stores the name upper-cased and the creation flags (0x10 moveable, 0x100 stamp,
    // 0x2000 billboard, 0x4 not rendered).
    void SetName(const char* name, uint32_t creationFlags);
    const char* GetName() const { return name.CStr(); }
    // Releases everything the instance holds, its children first, and deletes it through
    // the list that owns it. The instance must be top-level or detached.
    int Destroy();

    // ---- Pose ----
    void SetPosition(float x, float y, float z);
    void Translate(float dx, float dy, float dz);
    void SetOrientation(float a, float b, float c);
    void Rotate(float da, float db, float dc);
    void SetPose(float x, float y, float z, float a, float b, float c);
    void GetPose(float* position, float* angles) const;
    void GetPosition(float* x, float* y, float* z) const;
    void GetWorldPosition(float* x, float* y, float* z) const;
    void GetGeometryCenter(int n, float* x, float* y, float* z);
    void MarkDirty();

    // ---- State ----
    void SetVisibility(int visible, int rendered, int recursive);
    void GetVisibility(int* visible, int* rendered) const;
    void Hide();
    void Show();
    void SetShadowActive(bool on, bool recursive);
    void SetSpecialValue(int32_t value, uint32_t selector);
    void GetSpecialValue(int32_t* value, uint32_t selector) const;

    // ---- Tree ----
    void AttachChild(cubeInstance* child);
    cubeInstance* DetachChild(cubeInstance* child);

    // ---- Meshes ----
    int LoadMesh(const char* name, const char* meshFile, uint32_t flags);
    int ReadMeshFile(const char* meshFile);
    void RemoveGeometry(cubeGeometry* geometry);
    int CreateShadowObject(cubeGeometry* geometry, cubeInstance* parent, int width, int height, uint32_t shadowFlags);

    // ---- Geometry state ----
    void SetTextureFrame(int frame, cubeMaterial* material, int stageOffset);
    int GetTextureFrameCount(cubeMaterial* material, int stageOffset);
    // The geometry's stop, resume and pause (see cubeTextureAnimation.cpp) for every
    // geometry of the instance, as SetTextureFrame does; its children are told apart.
    void StopTextureAnimation(cubeMaterial* material, int stageOffset);
    void ResumeTextureAnimation(cubeMaterial* material, int stageOffset);
    void PauseTextureAnimation(cubeMaterial* material, int stageOffset);
    void SetGeometryFlag(bool on, int n);
    // True when a group of the instance (and with recursive of its tree) is bound to
    // material.
    bool UsesMaterial(const cubeMaterial* material, bool recursive);
    bool IsActiveCollisionTarget(int n);

    // ---- Collision points ----
    void CreateCollisionPoints(const cubeCollisionPointEntry* list, int count);
    // entry: A and B, six floats.
    int SetCollisionPoint(const float* entry, int index);
    int GetCollisionHit(int index, cubeCollisionHit* out);
    void ClearCollisionPoint(int index);
    int Collide(cubeInstance* target, int mode);
    // Whether Collide against the target may test a triangle: the target is shown and one
    // of its active collision geometries lies within the points' reach, as Collide
    // measures it. True also where Collide itself gives up at once.
    bool MayReach(cubeInstance* target);

    // ---- Renderer support ----
    bool UpdateTransform();
    void UpdateBounds();
    bool IsInView(const cubeView* view) const;
    bool IsInVisGroups(const cubeView* view) const;
    void ClearViewMarks();
    // Puts the sections of the geometries the view's culling left visible into the
    // scene's draw buckets by their render level.
    void CollectSections(cubeView* view);
    void ReleaseDeviceGeometry();
    uint32_t GetTreeBufferSlot(uint32_t selector) const;

    // Frees the bounds buffer.
    void FreeAuxArray();

    uint32_t flags = kInstanceInView;
    uint32_t visGroups = 0;
    float localCentre[3] = {};
    float worldCentre[3] = {};
    float radius = 0.0f;
    uint32_t bufferSlots[3] = {};
    cubeTransform local;
    cubeMatrixRecord world;
    cubeMatrixRecord deviceMatrices[2];
    cubeCollisionObject* collision = nullptr;
    // The engine's world-box code keeps its working buffer here.
    int32_t auxCount = 0;
    float* auxArray = nullptr;
    KovUtility::SmartString name;
    PtrList<cubeGeometry> geometries;
    cubeActor* actor = nullptr;
    // The scene's (actor, response) pairs this instance answers (not owned).
    PtrList<cubeActorResponse> responses;
    // The static grid's pass that last drew the instance; -1 when never listed.
    int32_t frameStamp = -1;
    int32_t selectedLightCount = 0;
    cubeLight* selectedLights[kMaxSelectedLights] = {};
    cubeScene* scene = nullptr;
    cubeInstance* parent = nullptr;
    PtrList<cubeInstance> children;
    int32_t specialValues[2] = {};
    LocalTransformModifier* modifier = nullptr;
    // Called by a view's culling each time it finds the instance in view, before its
    // meshes are picked and its children walked, so that an owner that poses the tree
    // lazily does that work only for what some view draws, and before it is drawn.
    using DrawHook = void (*)(cubeInstance* instance, void* argument);
    DrawHook drawHook = nullptr;
    void* drawHookArgument = nullptr;
    // Counters of the vertices and indices bound below this instance.
    int32_t vertexCounter = 0;
    int32_t indexCounter = 0;
    // What the device's debug view draws of this instance.
    cubeInstanceDebug debug;

private:
    // Steps 1 to 7 of Destroy: everything but leaving the owning list.
    void ReleaseContents();
    // Releases and deletes the geometry's shadow, taking it off the scene's lists.
    void ReleaseShadow(cubeGeometry* geometry);
    // Marks the transform dirty and tells the parent.
    void PoseChanged();
    void TestTriangles(cubeInstance* target, cubeGeometry* geometry);
    // The centre the points' reach is measured from: the first geometry's, else the
    // instance's own place (written to scratch).
    const float* ProberCentre(float (&scratch)[3]);
    // Whether the target's geometry g is an active collision target within that reach.
    bool GeometryInReach(cubeInstance* target, int g, const float* proberCentre);
    // The collision object, or null with "No collision object in instance %s".
    cubeCollisionObject* CheckedCollision() const;
};

// The mesh files kept in memory while a field of cars loads.
class MeshFileCache {
public:
    static void SetEnabled(bool on);
    static bool IsEnabled();
    // The cached file of that name as the locator resolves it, or null.
    static cubeFileData* Find(const char* fileName);
    // Keeps file (the cache then owns it) under its full path.
    static void Add(const std::string& fullPath, cubeFileData* file);
    static bool Holds(const cubeFileData* file);
    // Closes every cached file, empties the cache and switches it off.
    static void Clear();
    // The mesh files read whole so far, for the cache or without it; a file served from
    // the cache is not counted.
    static uint64_t GetFilesReadCount();
};

// How fully a mesh is drawn: 0 for a mesh with a detail distance; without one, 1 plus 1
// when it is no collision target plus 2 when it casts no shadow only. An instance's
// full-detail meshes are those of its highest rank.
int GetGeometryDetailRank(const cubeGeometry* geometry);
// The axis-aligned box, in the instance's own coordinates, of the vertices of its
// best-ranked geometries; min and max keep their start values without geometries.
void GetInstanceBounds(const cubeInstance* instance, float* min, float* max);
// The largest squared distance of a vertex of the instance's geometries from its origin;
// 0 without vertices.
float GetInstanceRadiusSquared(const cubeInstance* instance);

// Destroys every instance of the list whose node owns it, deletes every node and empties
// the list; instances not owned stay alive. 0.
int ClearOwnedEngineRecords(PtrList<cubeInstance>& list);

} // namespace tarn
