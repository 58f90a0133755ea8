#pragma once
// One mesh of a scene instance as read from a YMK file: vertex groups that are each drawn
// with one material, the triangle and plane tables the collision probes test against,
// marker records, bounding volumes and the placement stored with the mesh.
//
// Vertices keep the engine's two in-memory layouts: 64 bytes (position, normal, colour 0,
// colour 1, four texture-coordinate pairs) and 88 bytes (the same with tangent and
// binormal between the colours and the texture coordinates). They are held as bytes and
// read through the accessors below, so that both layouts share one code path.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/cubeTransform.h"

namespace tarn {

class cubeAnimation;
class cubeFileData;
class cubeGeometry;
class cubeInstance;
class cubeMaterial;
class cubeShader;
class cubeShadowObject;

// A morph target of a mesh: vertex displacements blended in by a weight. No mesh format the
// engine reads carries them yet, so a lookup finds none.
struct cubeMorphTarget {
    std::string name;
};

// Sizes of the vertex layouts and of the file's vertex streams.
constexpr int kVertexSize64 = 64;
constexpr int kVertexSize88 = 88;
constexpr int kBaseStreamSize = 32;    // position, normal, colour 0, colour 1
constexpr int kTextureStreamSize = 32; // four texture-coordinate pairs
constexpr int kTangentStreamSize = 24; // tangent and binormal
constexpr int kVertexColorOffset = 24; // colour 0 within every layout

// Geometry flag bits.
constexpr uint32_t kGeometryTriangleLists = 0x20;
constexpr uint32_t kGeometryTimeAnimated = 0x80;
constexpr uint32_t kGeometryBlends = 0x100;
constexpr uint32_t kGeometryShadowObject = 0x200;
constexpr uint32_t kGeometryShadowReceiver = 0x400;
constexpr uint32_t kGeometryDeviceCurrent = 0x800;
constexpr uint32_t kGeometryWorldCentreCached = 0x2000;
constexpr uint32_t kGeometryWorldBoxComputed = 0x8000;
constexpr uint32_t kGeometryCollisionTarget = 0x100000;
constexpr uint32_t kGeometryCollisionOn = 0x200000;
constexpr uint32_t kGeometryHatTarget = 0x400000;
constexpr uint32_t kGeometryReceiverTexture = 0x800000;
constexpr uint32_t kGeometryNotDrawn = 0x1000000;
// The device found no reflection for a reflective material of the geometry. It is the
// same bit as kGeometryNotDrawn on purpose: a reflection layer with nothing to reflect
// is not drawn.
constexpr uint32_t kGeometryNoReflection = 0x1000000;
constexpr uint32_t kGeometrySpecialMesh = 0x4000000;
constexpr uint32_t kGeometryGroupBit400000 = 0x8000000;
constexpr uint32_t kGeometryGroupBit10000000 = 0x20000000;
constexpr uint32_t kGeometryCockpitPart = 0x80000000u;

// Vertex group flag bits.
constexpr uint32_t kGroupBaseStreamArray = 0x1;
constexpr uint32_t kGroupVertex88 = 0x8;
constexpr uint32_t kGroupVertex64 = 0x40;
constexpr uint32_t kGroupDepthBias = 0x2000;
constexpr uint32_t kGroupMoveableOwner = 0x8000;
constexpr uint32_t kGroupEmissive = 0x40000;
constexpr uint32_t kGroupMaterialBound = 0x80000;
constexpr uint32_t kGroupTriangleList = 0x20000000;
constexpr uint32_t kGroupWorldBoxComputed = 0x80000000u;
// The stream bits of a file's group flags, cleared once the vertices are assembled.
constexpr uint32_t kGroupStreamBits = 0x1 | 0x2 | 0x4 | 0x10 | 0x20;

// Primitive types.
constexpr int32_t kPrimitiveTriangleList = 4;
constexpr int32_t kPrimitiveTriangleStrip = 5;

// GetVertex formats.
constexpr int kVertexFormatOwn = 1;
constexpr int kVertexFormat64 = 4096;
constexpr int kVertexFormat88 = 0x8000;

struct cubeVertexGroup {
    uint32_t flags = 0;
    // Shadow objects that fall on the group (filled by the shadow code).
    std::vector<cubeShadowObject*> shadowReceivers;
    float localCentre[3] = {};
    float worldCentre[3] = {};
    float localBox[8][3] = {};
    float worldBox[8][3] = {};
    float radius = 0.0f;
    // The position in the file's material list while reading; the bound material after.
    int32_t materialIndex = 0;
    cubeMaterial* material = nullptr;
    int32_t vertexCount = 0;
    // vertexCount vertices of VertexSize() bytes. Groups read from equal mesh data (the
    // cars of one model) hold one array between them: whatever changes a group's vertices
    // writes through OwnVertices, which first gives the group an array of its own.
    std::shared_ptr<uint8_t[]> vertices;
    // vertexCount 32-byte base-stream vertices, used instead with flag 0x1.
    std::unique_ptr<uint8_t[]> baseStream;
    int32_t indexCount = 0;
    // Shared between groups read from equal mesh data (ShareMeshArray).
    std::shared_ptr<uint16_t[]> indices;
    // Device data (handles and offsets into the shared buffers).
    void* vertexBuffer = nullptr;
    void* indexBuffer = nullptr;
    int32_t vertexOffset = 0;
    int32_t indexOffset = 0;
    int32_t drawClass = 0;
    int32_t primitiveType = kPrimitiveTriangleStrip;
    int32_t primitiveCount = 0;
    cubeShader* shader = nullptr;
    int32_t animationFrame = 0;
    uint32_t viewMark = 0;
    float depthBias = 0.0f;
    cubeGeometry* owner = nullptr;

    // The stride of the vertex array: 88 with flag 0x8, else 64.
    int VertexSize() const { return (flags & kGroupVertex88) ? kVertexSize88 : kVertexSize64; }
    // The vertex array to write to: the group's own, copied from the shared one on the
    // first write. Null without an array.
    uint8_t* OwnVertices();
    // Takes an array of equal bytes that another group shares instead of the group's own,
    // or offers the group's for sharing: after a change every car of a model makes alike,
    // such as the move of a piece to its own origin.
    void ShareVertices();
    // The position of local vertex n, from the base-stream array with flag 0x1.
    const float* Position(int n) const;
    // Where the collision tests find local vertex n: the kept collision shape when there is
    // one, else the drawn position.
    const float* CollisionPosition(int n) const;

    // The group's shape as the collision tests see it, three floats a vertex; empty while
    // the drawn vertices are that shape. A mesh that is bent for the picture alone (a car's
    // dents) keeps it, so that what is solid does not follow what is drawn.
    std::unique_ptr<float[]> collisionShape;
};

// A geometry's reflection record: whether a reflected view is rendered for it now, and
// the frame the reflection is turned by.
struct cubeGeometryReflection {
    int32_t inUse = 0;
    float rotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// 36 bytes in the file, and as kept. The group is held by its position in the geometry's
// group table rather than by address, so that the cars of one model, whose tables are
// equal, share one (cubeGeometry::TriangleGroup finds the group).
struct cubeTriangle {
    uint16_t vertex[3] = {};
    uint8_t dominantAxis = 0;
    uint8_t spare = 0;
    // -1: a triangle of no group, which the probes and the picture skip.
    int32_t groupIndex = -1;
    int32_t planeIndex = 0;
    uint32_t unused = 0;
    float centre[3] = {};
    float radius = 0.0f;
};

// A sphere round a run of consecutive triangles that holds each one's own sphere, with
// slack for the rounding of the tests that compare against it.
struct cubeTriangleRun {
    float centre[3] = {};
    float radius = 0.0f;
};

struct cubePlane {
    float normal[3] = {};
    float distance = 0.0f;
};

// 180 bytes in the file: a 72-byte head and a placement.
struct cubeMarker {
    uint32_t flags = 0;
    int32_t values[3] = {1, -1, 0};
    uint8_t rest[56] = {};
    cubeTransform transform;
};

class cubeGeometry {
public:
    static constexpr int kNameSize = 128;

    cubeGeometry();
    ~cubeGeometry();
    cubeGeometry(const cubeGeometry&) = delete;
    cubeGeometry& operator=(const cubeGeometry&) = delete;

    // ---- Reading (the mesh file reader; see cubeMeshFile.cpp) ----
    // The body after "RaceYMK" and its flag byte, resp. the versioned body from offset 4.
    // 0, or -1 with a message naming fileName when the data does not hold what it claims.
    int ReadRaceBody(cubeFileData* file, const char* fileName);
    int ReadBody(cubeFileData* file, const char* fileName);

    // ---- Binding (see cubeGeometryBind.cpp) ----
    // Turns the groups' material positions into materials of the global library.
    int BindMaterials(const std::vector<cubeMaterial*>& materials);

    // ---- Vertices ----
    int GetVertexCount() const;
    // Vertex n counted over all groups: format 1 in the group's own size, 4096 read as
    // 64-byte vertices, 0x8000 as 88-byte ones; null for another format, an n out of
    // range, or a stride that would leave the group's vertex array.
    const uint8_t* GetVertex(int n, int format) const;
    void GetVertexPosition(int n, float* x, float* y, float* z) const;
    void GetVertexColor(int n, uint32_t* out) const;
    void SetVertexColor(int n, uint32_t colour);
    // Moves vertex n (its own layout and its base stream); the device copy is then stale.
    void SetVertexPosition(int n, float x, float y, float z);
    void SetAllVertexColors(uint32_t colour);
    // Makes the present shape the one the collision tests read from now on: later moves of
    // the vertices change what is drawn only. A shape kept already stays.
    void KeepCollisionShape();

    // ---- Triangles ----
    // The group of a triangle of this geometry's table; null for one of no group.
    cubeVertexGroup* TriangleGroup(const cubeTriangle& triangle) const
    {
        return triangle.groupIndex >= 0 && triangle.groupIndex < groupCount ? &groups[triangle.groupIndex] : nullptr;
    }
    void GetTriangleVertices(int n, float* a, float* b, float* c) const;
    // The normal and normal . first vertex; 0 when n is out of range.
    int GetTrianglePlane(int n, float* out) const;
    cubeMaterial* GetTriangleMaterial(int n) const;

    // ---- Bounds ----
    void GetCenter(float* x, float* y, float* z);
    void UpdateWorldBox(const cubeMatrixRecord* matrix);
    void UpdateGroupWorldBox(cubeVertexGroup* group);
    // The triangles' centres, radii and dominant axes from the vertices and planes. A table
    // shared with other geometries is copied first, and the result shared again.
    void ComputeTriangleBounds();
    // The spheres of runs of kTriangleRunLength triangles, triangles[0..] first, made from
    // the triangles' centres and radii when first asked for; ComputeTriangleBounds and a
    // new triangle table drop them.
    static constexpr int kTriangleRunLength = 8;
    const cubeTriangleRun* GetTriangleRuns();
    void ComputeOrientedBox(bool withCentre);
    void ComputeGroupBox(cubeVertexGroup* group, bool withCentre);

    void SetDepthBias(float value);
    void SetName(const char* text);
    const char* GetName() const { return name_.c_str(); }
    bool IsMoveable() const;
    cubeInstance* GetRootInstance() const;
    // Drops the bound materials and the device buffers and leaves the scene's animated
    // list.
    void ReleaseDeviceData();

    // ---- Morph targets ----
    // The target of that name, or null.
    cubeMorphTarget* FindMorphTarget(const char* targetName) const;
    // Blends the target in with weight (0 none, 1 whole); null does nothing.
    void ApplyMorphTarget(cubeMorphTarget* target, float weight);
    std::vector<std::unique_ptr<cubeMorphTarget>> morphTargets;

    // ---- Keyframe animation (see cubeAnimation.cpp) ----
    // The first animation whose data carries exactly this name, or null.
    cubeAnimation* FindAnimation(const char* animationName) const;
    // Poses the animation at time t; null does nothing.
    void SetAnimationTime(cubeAnimation* animation, float t);

    // ---- Texture animation (see cubeTextureAnimation.cpp) ----
    // Steps the frames of the groups whose stages are due; 0.
    int AdvanceTextureFrames();
    void StopTextureAnimation(cubeMaterial* material, int stageOffset);
    void ResumeTextureAnimation(cubeMaterial* material, int stageOffset);
    void PauseTextureAnimation(cubeMaterial* material, int stageOffset);

    uint32_t flags = 0;
    float radius = 0.0f;
    float localBox[8][3] = {};
    float worldBox[8][3] = {};
    float localCentre[3] = {};
    float worldCentre[3] = {};
    float lodIn = 0.0f;
    float lodOut = 10000.0f;
    cubeTransform placement;
    int32_t groupCount = 0;
    std::unique_ptr<cubeVertexGroup[]> groups;
    int32_t triangleCount = 0;
    // Shared between geometries read from equal mesh data (ShareMeshArray), like the planes.
    std::shared_ptr<cubeTriangle[]> triangles;
    std::vector<cubeTriangleRun> triangleRuns;
    int32_t planeCount = 0;
    // Shared between geometries read from equal mesh data (ShareMeshArray): whoever moves
    // them gives the geometry planes of its own.
    std::shared_ptr<cubePlane[]> planes;
    int32_t markerCount = 0;
    std::unique_ptr<cubeMarker[]> markers;
    cubeInstance* owner = nullptr;
    // The shadow object cast by this geometry, or null (owned by a scene list).
    cubeShadowObject* shadowObject = nullptr;
    // The keyframe animations the geometry plays (owned; their data belongs to the scene).
    std::vector<std::unique_ptr<cubeAnimation>> animations;
    // The reflection the geometry shows, when a reflection manager gave it one (not owned).
    cubeGeometryReflection* reflection = nullptr;
    // Geometry that shares its vertex and index ranges with every geometry of the same key
    // (instances of one mesh); null for geometry of its own.
    const void* bufferKey = nullptr;

private:
    // The group holding vertex n and n's index within it; null out of range.
    cubeVertexGroup* GroupOfVertex(int n, int* local) const;
    void ComputeBox(const std::vector<const cubeVertexGroup*>& sources, float (*box)[3], float* centre,
                    float* radiusOut, bool withCentre) const;
    void SetWorldCentreFromOwner(const float* local, float* world) const;

    std::string name_;
};

// An array of count elements read from a mesh file (vertices, indices, planes) as a
// geometry keeps it: the array of equal bytes another geometry holds already when there is
// one, so that the cars of one model keep one copy of each mesh. Whoever changes a shared
// array writes to a copy of its own (OwnVertices).
template <class T>
std::shared_ptr<T[]> ShareMeshArray(std::shared_ptr<T[]> array, size_t count);

// Reads a float or a 32-bit word stored in a vertex, which need not be aligned.
inline float VertexFloat(const uint8_t* vertex, int offset)
{
    float value;
    std::memcpy(&value, vertex + offset, sizeof value);
    return value;
}

} // namespace tarn
