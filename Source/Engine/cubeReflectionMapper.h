#pragma once
// A reflection mapper renders the scene around a point into an environment texture that
// reflective materials sample: spherical (one wide view) or cubic (six views). Scene
// files declare them; materials find them by name once the scene has loaded. The views,
// the render target and the per-frame refresh come with the engine's effects; here the
// mapper keeps what a scene file gives it.
#include <cstdint>

#include "Framework/PtrList.h"
#include "Framework/Timer.h"

namespace tarn {

class cubeGeometry;
class cubeInstance;
class cubeScene;
class cubeTexture;
class cubeView;

// Mapper kinds and flag bits.
constexpr int32_t kMapperSpherical = 4;
constexpr int32_t kMapperCubic = 8;
constexpr uint32_t kMapperTrackingMoveable = 0x10;

class cubeReflectionMapper {
public:
    static constexpr int kNameSize = 32;

    cubeReflectionMapper();
    ~cubeReflectionMapper();
    cubeReflectionMapper(const cubeReflectionMapper&) = delete;
    cubeReflectionMapper& operator=(const cubeReflectionMapper&) = delete;

    // Names the mapper and records its kind (4 spherical, 8 cubic); 0.
    int Setup(const char* text, int32_t mapperKind, cubeScene* owner, int createTarget);
    // Copies at most 31 characters.
    void SetName(const char* text);
    const char* GetName() const { return name; }
    // Follows the instance; its moveable flag decides whether the map is refreshed.
    void SetTrackingInstance(cubeInstance* instance);
    // Finds the instance by name in the scene and appends it to the reflectors; 0, or -1
    // with "Could not locate reflector instance %s".
    int AddReflector(const char* instanceName, cubeScene* owner);
    cubeTexture* GetTexture() const { return target; }
    // Lets go of the target and the views.
    void Release();
    // The renderer's calls per view: before the view is drawn, and for each visible
    // geometry that shows the reflection. Refreshing the map comes with the engine's
    // effects; until then they do nothing.
    void UpdateForView(cubeView* /*view*/) {}
    void RegisterVisible(cubeGeometry* /*geometry*/, cubeView* /*view*/) {}

    uint32_t flags = 0;
    char name[kNameSize] = {};
    int32_t number = 0;
    int32_t viewCount = 6;
    int32_t textureSize = 128;
    float updateInterval = 1.0f;
    float range = 100.0f;
    float position[3] = {};
    float reach = 0.0f;
    HiResTimer timer;
    cubeView* views = nullptr;
    cubeTexture* target = nullptr;
    cubeInstance* tracking = nullptr;
    PtrList<cubeInstance> reflectorList; // not owned
    int32_t kind = kMapperCubic;
};

} // namespace tarn
