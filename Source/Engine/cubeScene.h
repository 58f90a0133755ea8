#pragma once
// A scene: one world the engine draws (the track with its cars, or a showroom). It owns
// the instances (moveable and static), the views, the lights of four types, the shadow
// objects, projectors, reflection mappers, particle systems and keyframe animations, and
// holds the ambient, fog and reflection-plane settings and the seven draw buckets the
// renderer fills per view. Scenes are filled from scene files (cubeSceneFile.cpp); the
// engine's scene list owns them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/cubeTransform.h"
#include "Framework/PtrList.h"

namespace tarn {

class cubeActorResponse;
class cubeAnimationData;
class cubeFileData;
class cubeGeometry;
class cubeInstance;
class cubeLight;
class cubeMaterial;
class cubeParticleSystem;
struct cubeParticleDesc;
class cubeProjector;
class cubeReflectionMapper;
class cubeShadowObject;
class cubeStaticGrid;
class cubeTextReader;
class cubeView;
struct cubeCollisionHit;
struct cubeVertexGroup;

// Scene flag bits.
constexpr uint32_t kSceneFogChanged = 0x4;
constexpr uint32_t kSceneReflectPlane = 0x400;
constexpr uint32_t kSceneAnimatedStages = 0x800;
constexpr uint32_t kSceneOnboardCamera = 0x1000;
constexpr uint32_t kSceneTracksideCamera = 0x2000;
constexpr uint32_t kSceneStaticGrid = 0x8000;
constexpr uint32_t kSceneStaticCastShadows = 0x10000;
constexpr uint32_t kSceneMoveableCastShadows = 0x20000;
constexpr uint32_t kSceneStaticReceivers = 0x40000;
constexpr uint32_t kSceneMoveableReceivers = 0x80000;
constexpr uint32_t kSceneShadowBits = 0xF0000;
constexpr uint32_t kSceneFromFile = 0x100000;
constexpr uint32_t kSceneRendererPassThrough = 0x200000;
constexpr uint32_t kSceneOmniLightsChanged = 0x1000000;
constexpr uint32_t kSceneSpotLightsChanged = 0x2000000;
// Shadow-only meshes pass it into their shadow objects' flags. The vehicle graphics also
// load a car to be drawn see-through with it: its meshes get private transparent copies
// of their materials.
constexpr uint32_t kScenePrivateCopies = 0x10000000;
// A scene that will never be drawn (a race run for its results alone) keeps its geometry
// in the loaded meshes only: no copy is made into the device's vertex and index pools,
// which for a full field of cars is megabytes nobody reads.
constexpr uint32_t kSceneNeverDrawn = 0x20000000;

// Fog modes.
constexpr int32_t kFogNone = 8;
constexpr int32_t kFogLinear = 16;
constexpr int32_t kFogExp = 32;
constexpr int32_t kFogExp2 = 64;

// CreateView flags.
constexpr uint32_t kCreateViewSecondList = 0x8000;
constexpr uint32_t kCreateViewAtFront = 0x10000;

// CreateLight flags.
constexpr uint32_t kCreateLightActive = 0x1;
constexpr uint32_t kCreateLightCastShadow = 0x2;

// Scene-file load flags that are not copied into the scene's flags.
constexpr uint32_t kLoadFullSearch = 0x200;

// One entry of a draw bucket: its sort key and what is drawn.
struct cubeDrawEntry {
    float key = 0.0f;
    void* item = nullptr;
};

// A growable array of draw entries and the comparison it is sorted with: one render
// level's visible sections of a view, keyed by their squared distance to the viewer.
class cubeDrawBucket {
public:
    using Compare = int (*)(const cubeDrawEntry* a, const cubeDrawEntry* b);
    static constexpr int32_t kFirstCapacity = 32;

    // Appends a section; a full bucket doubles (first 32) and never shrinks, so a scene
    // allocates only in the frames that see more sections than any before.
    void Add(cubeVertexGroup* section, float distance);
    // Sorts the entries and queues their sections on the device at this level: one draw
    // record each with perSection, else batched under their shader and material.
    void Draw(int32_t level, bool perSection);

    // 1 when a's key is greater, -1 when smaller, else 0; the descending one the opposite.
    static int CompareAscending(const cubeDrawEntry* a, const cubeDrawEntry* b);
    static int CompareDescending(const cubeDrawEntry* a, const cubeDrawEntry* b);

    int32_t count = 0;
    int32_t capacity = 0;
    std::unique_ptr<cubeDrawEntry[]> entries;
    Compare compare = &CompareAscending;
};

// What the last frame's traversal did, over every view it drew: the instances it tested
// against a frustum, those it found visible, and the sections it queued for drawing.
struct cubeRenderCounts {
    int32_t instancesTested = 0;
    int32_t instancesVisible = 0;
    int32_t sectionsQueued = 0;
};

class cubeScene {
public:
    static constexpr int kBucketCount = 7;
    static constexpr int kLightTypes = 4; // directional, omni, volume, spot
    static constexpr int kMaxLightCandidates = 256;
    // Blocks of a scene file nest at most this deep, includes at most kMaxIncludeDepth.
    static constexpr int kMaxBlockDepth = 64;
    static constexpr int kMaxIncludeDepth = 16;

    cubeScene();
    virtual ~cubeScene();
    cubeScene(const cubeScene&) = delete;

    // A number no other scene has had, renewed whenever the scene lets all its instances
    // go. A holder of an instance keeps it and asks IsInstanceGenerationLive before it
    // destroys the instance, so that it never touches a scene or instance already freed
    // (a new one may stand at the same address).
    uint64_t GetInstanceGeneration() const { return instanceGeneration_; }
    static bool IsInstanceGenerationLive(uint64_t generation);
    cubeScene& operator=(const cubeScene&) = delete;

    // Asks the device for its shader level and sets the light limit; 0.
    int Init(uint32_t creationFlags);
    // Empties the scene in its fixed order; 0.
    int Unload();

    // ---- Settings ----
    void SetAmbientColor(int r, int g, int b);
    void SetFogColor(int r, int g, int b);
    void SetFogStart(float distance);
    // Stored as the greater of distance and the fog start.
    void SetFogEnd(float distance);
    // Ignored unless 0 <= density <= 1.
    void SetFogDensity(float density);
    // 16, 32 or 64; any other value stores 8.
    void SetFogMode(int32_t mode);
    uint32_t GetFogColorPacked() const;
    float GetFogStart() const { return fogStart; }
    float GetFogEnd() const { return fogEnd; }
    float GetFogDensity() const { return fogDensity; }
    int32_t GetFogMode() const { return fogMode; }
    void SetReflectPlane(float a, float b, float c, float d);
    // 4096 onboard, 8192 trackside; other values change nothing.
    void SetCameraClass(int32_t kind);
    // The named render groups, in the order they were given.
    void AddRenderGroup(const char* name) { renderGroups.emplace_back(name ? name : ""); }
    // Sets (on) or clears the switched-off flag of every shadow with its own texture, and
    // remembers the choice.
    void SetMarkedShadowsOff(bool on);
    void SetHeadlightSetting(int32_t setting) { headlightSetting = setting; }
    // Clears the two view-change counters; the camera code calls it after every camera
    // refresh, so that the renderer takes the new view as a fresh one.
    void ResetViewState();

    // ---- Device ----
    // Hands the static trees (and the moveable ones unless the device manages them) to
    // the device, makes the listed textures resident, and builds the static grid when
    // the scene asks for one.
    void PrepareForDevice(bool geometry, bool textures);
    void PrepareInstance(cubeInstance* instance);
    // After a device reset: the instances of both lists prepare their geometry again and
    // the pools are unlocked (instances), and the textures kept resident are made resident
    // again (textures).
    void RestoreDeviceData(bool instances, bool textures);
    // Draws one frame: lights, projectors and animated textures are brought up to date,
    // then every top-level view is drawn with its nested views (see cubeSceneRender.cpp).
    // With presentFirst the previous frame is presented first. 0.
    int Render(int presentFirst);

    // ---- Views ----
    int CreateView(cubeView** out, const char* name, uint32_t viewFlags);
    void DestroyView(cubeView* view);
    // Without regard to case; a parent's children, or else the first and second lists;
    // children are searched before the view itself.
    cubeView* FindView(const char* name, cubeView* parent = nullptr);

    // ---- Lights ----
    int CreateLight(cubeLight** out, const char* name, int32_t type, uint32_t lightFlags);
    // The nearest active lights of the list that reach the geometry become the
    // instance's selected lights, at most the light limit, fixed lights before moveable.
    void SelectLights(cubeView* view, cubeInstance* instance, cubeGeometry* geometry, PtrList<cubeLight>& omniList);
    PtrList<cubeLight>& LightList(int32_t type) { return lights[(type - 2) & 3]; }
    // Removes and deletes the omni and spot lights that belong to instance.
    void RemoveLightsOf(const cubeInstance* instance);
    // A light leaving the scene: every shadow cast by it takes the scene's first
    // directional light instead (none when there is none).
    void ForgetLight(const cubeLight* light);

    // ---- Particle systems ----
    // Makes a template system (description flag 0x8) or a plane system and lists it, owned,
    // by its material's blending: opaque, blended, or (material flag 0x20000) the second
    // blended list. 0, or -1 with *out null and the reason in the error record.
    int CreateParticleSystem(cubeParticleSystem** out, const cubeParticleDesc& desc);
    // Takes the system off its list and deletes it; null does nothing. 0.
    int DestroyParticleSystem(cubeParticleSystem* system);

    // ---- Instances ----
    // Creates an instance with that name and creation flags and reads the mesh file into
    // it; on success it joins the moveable or static list. 0 or -1.
    int CreateInstance(cubeInstance** out, const char* name, const char* meshFile, uint32_t creationFlags);
    int CreateEmptyInstance(cubeInstance** out, const char* name, uint32_t creationFlags);
    int DestroyInstance(cubeInstance* instance);
    // Puts a parentless instance into the moveable or static list by its flag.
    void AddInstance(cubeInstance* instance);
    // Exact name; within parent's children, or else the whole scene; depth first.
    cubeInstance* FindInstance(const char* name, cubeInstance* parent = nullptr);
    int GetInstanceCount() const;
    // Moveable list first, then the static list; null out of range.
    cubeInstance* GetInstance(int n) const;

    // True when name equals a cockpit-part name, without regard to case.
    bool IsCockpitPart(const char* name) const;
    void AddCockpitPart(const char* name) { cockpitParts.emplace_back(name ? name : ""); }

    // ---- Static grid ----
    void BuildStaticGrid();
    void DestroyStaticGrid();

    // ---- Actors and responses ----
    int SetInstanceActor(cubeInstance* instance, const char* actorName);
    int AddInstanceResponse(cubeInstance* instance, const char* actorName, const char* responseName);
    // A collision probe hit a target: the target's responses to the prober's actor, then
    // the actor's own callback, hear of it.
    void DispatchContact(cubeCollisionHit& hit);

    // ---- Shadows and reflections ----
    void AddShadowReceiver(cubeInstance* instance, cubeGeometry* geometry);
    void AddMoveableShadowReceiver(cubeInstance* instance, cubeGeometry* geometry);
    // A new shadow cast by the geometry (a shadow it had is released first), listed by
    // the instance's moveable flag, or kept unlisted below a parent instance; 0 or -1.
    int CreateGeometryShadow(cubeGeometry* caster, cubeInstance* instance, int width, int height, uint32_t shadowFlags);
    // A direction other than (0, 0, 0) aims every shadow along it instead of its light.
    void SetShadowDirection(const float* direction);
    // Clears the shadow bits 0xF0000: nothing casts or receives any more.
    void DisableShadows() { flags &= ~kSceneShadowBits; }
    // Two values kept for the standalone projectors, which nothing here reads.
    void SetLimitValue(int32_t count) { projectorLimit = count; }
    void SetFocusInstance(cubeInstance* instance) { focusInstance = instance; }
    // The first projector of the first (or second) list with that name (upper-cased, at
    // most 63 characters) attached to the instance, or null.
    cubeProjector* FindProjector(const char* name, cubeInstance* instance, bool secondList = false);
    // What CreateGeometryShadow does, with the listing chosen by the caller (the scene
    // file keeps the shadows of nested instances unlisted); 0 or -1.
    int MakeGeometryShadow(cubeGeometry* caster, cubeInstance* instance, bool listed, int width, int height,
                           uint32_t shadowFlags);
    // Releases and deletes the geometry's shadow, taking it off the shadow lists.
    void ReleaseGeometryShadow(cubeGeometry* geometry);
    int CreateReflectionMapper(const char* name, int32_t kind, int createTarget, cubeInstance* tracking,
                               cubeReflectionMapper** out);

    // ---- Scene files ----
    // 0 or -1; see cubeSceneFile.cpp.
    int Load(const char* fileName, uint32_t loadFlags, int clear);
    int IncludeFile(const char* fileName);
    int ReadSceneText(cubeFileData* file);

    uint32_t flags = kSceneAnimatedStages;
    // Device settings read by the renderer.
    int32_t deviceWord = 8;
    float deviceFloat = 0.1f;
    cubeDrawBucket buckets[kBucketCount];
    uint32_t packedColor = 0x808080;
    float ambientColor[3] = {0.525f, 0.525f, 0.525f};
    float fogColor[3] = {};
    float fogDensity = 0.0f;
    float fogStart = 0.0f;
    float fogEnd = 100000.0f;
    int32_t fogMode = kFogNone;
    // The two shadow-colour factors s and k of cubeMath::ShadowColor.
    float shadowFactorS = 1.0f;
    float shadowFactorK = 1.0f;
    // Shadow texture sizes from scene files are shifted right by it (left when negative).
    int32_t shadowSizeShift = 0;
    float shadowAmbientScale = 1.0f;
    int32_t headlightSetting = 0; // 0: the track's own
    // The local player's car (the root instance of its graphics); null without one.
    cubeInstance* playerCar = nullptr;
    bool markedShadowsOff = false;
    // The scene-wide shadow direction; (0, 0, 0) leaves each shadow to its light.
    float shadowDirection[3] = {};
    int32_t projectorLimit = 6;
    cubeInstance* focusInstance = nullptr;
    std::vector<std::string> renderGroups;
    float reflectPlane[4] = {};
    cubeMatrixRecord reflectMatrix;
    int32_t rendererWord = 6;
    // The renderer's two view-change counters (ResetViewState clears them).
    int32_t renderWords[2] = {};
    cubeRenderCounts renderCounts;

    PtrList<cubeView> views;       // owned
    PtrList<cubeView> secondViews; // owned
    PtrList<cubeInstance> moveableInstances; // owned
    PtrList<cubeInstance> staticInstances;   // owned
    PtrList<cubeInstance> staticSpecialInstances;
    PtrList<cubeInstance> moveableSpecialInstances;
    PtrList<cubeInstance> rendererInstances;
    PtrList<cubeGeometry> animatedGeometries;
    PtrList<cubeReflectionMapper> reflectionMappers; // owned
    // The instances the renderer draws into reflection maps by default.
    PtrList<cubeInstance> reflectors;
    PtrList<cubeProjector> projectors;       // owned
    PtrList<cubeProjector> secondProjectors; // owned
    PtrList<cubeShadowObject> staticShadows; // owned
    PtrList<cubeShadowObject> dynamicShadows; // owned
    PtrList<cubeInstance> staticReceivers;
    PtrList<cubeInstance> moveableReceivers;
    PtrList<cubeParticleSystem> particleSystems[3]; // owned
    PtrList<cubeActorResponse> actorResponses;     // owned
    PtrList<cubeAnimationData> animations;         // owned
    // The most omni lights a geometry is lit by: 6, 8 or 12 by the device's shader level.
    int32_t lightLimit = 6;
    // Active lights per type and the lists of directional, omni, volume and spot lights.
    int32_t activeLightCounts[kLightTypes] = {};
    PtrList<cubeLight> lights[kLightTypes]; // owned
    // Names of the instances whose meshes never get private transparent materials.
    std::vector<std::string> cockpitParts;
    cubeStaticGrid* grid = nullptr;
    // Advanced by the renderer after each pass over the grid; instances drawn through the
    // grid carry the pass's number.
    int32_t gridCounter = 0;
    // Shadow casters drawn into their textures in the current view (cleared before its
    // shadow objects draw).
    int32_t shadowCounter = 0;

private:
    friend class cubeSceneReader;
    void ReleaseInstances();
    uint64_t instanceGeneration_ = 0;
    // The engine's actors and responses go unless another listed scene still uses them;
    // of the library's materials only those this scene used (found before its instances
    // go) and no other listed scene uses: a material another load has read and not yet
    // bound to an instance stays. The last scene takes the whole library with it.
    void ReleaseActors();
    std::vector<cubeMaterial*> UsedMaterials();
    void ReleaseMaterials(const std::vector<cubeMaterial*>& used);
    void ForEachInTrees(void (*visit)(cubeInstance*));
    void AddReceiver(cubeInstance* instance, cubeGeometry* geometry, uint32_t sceneBit, PtrList<cubeInstance>& list,
                     uint32_t instanceBit);

    // Files being read by this load, outermost first: no file is read inside itself.
    std::vector<std::string> openFiles_;
};

} // namespace tarn
