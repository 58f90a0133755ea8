#pragma once
// A scene: the instances, views and lights that are drawn together. Scenes are loaded
// from scene files; the engine's scene list owns them.
#include <cstdint>
#include <string>
#include <vector>

#include "Framework/PtrList.h"

namespace tarn {

class cubeGeometry;
class cubeInstance;
class cubeProjector;
class cubeShadowObject;
struct cubeCollisionHit;

// Scene flag bits.
constexpr uint32_t kSceneStaticCastShadows = 0x10000;
constexpr uint32_t kSceneMoveableCastShadows = 0x20000;
// The vehicle graphics load a car to be drawn see-through: its meshes get private
// transparent copies of their materials.
constexpr uint32_t kScenePrivateCopies = 0x10000000;

class cubeScene {
public:
    cubeScene();
    virtual ~cubeScene();
    cubeScene(const cubeScene&) = delete;
    cubeScene& operator=(const cubeScene&) = delete;

    // Releases everything the scene loaded; 0.
    int Unload();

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

    // A collision probe hit a target: the actors' responses hear of it.
    void DispatchContact(const cubeCollisionHit& hit);
    // Removes and deletes the omni and spot lights that belong to instance.
    void RemoveLightsOf(const cubeInstance* instance);

    uint32_t flags = 0x800;

    // Lighting settings read by the colour products (cubeMath); the scene loader and the
    // video manager's settings fill them.
    float ambientColor[3] = {0.525f, 0.525f, 0.525f};
    // The two shadow-colour factors s and k of cubeMath::ShadowColor.
    float shadowFactorS = 1.0f;
    float shadowFactorK = 1.0f;

    PtrList<cubeInstance> moveableInstances; // owned
    PtrList<cubeInstance> staticInstances;   // owned
    PtrList<cubeInstance> staticSpecialInstances;
    PtrList<cubeInstance> moveableSpecialInstances;
    PtrList<cubeInstance> rendererInstances;
    PtrList<cubeGeometry> animatedGeometries;
    PtrList<cubeProjector> projectors;       // owned
    PtrList<cubeProjector> secondProjectors; // owned
    PtrList<cubeShadowObject> staticShadows; // owned
    PtrList<cubeShadowObject> dynamicShadows; // owned
    PtrList<cubeInstance> staticReceivers;
    PtrList<cubeInstance> moveableReceivers;
    // Names of the instances whose meshes never get private transparent materials.
    std::vector<std::string> cockpitParts;

private:
    void ReleaseInstances();
};

} // namespace tarn
