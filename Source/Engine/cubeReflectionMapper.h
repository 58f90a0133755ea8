#pragma once
// A reflection mapper renders the scene around a point into an environment texture that
// reflective materials sample: spherical (one 170-degree view into a square texture) or
// cubic (six 90-degree views into the faces of a cube texture). Scene files declare them;
// materials find them by name once the scene has loaded. Before each top-level view of
// its scene is drawn, a mapper that follows a moving instance redraws its reflector
// instances into its target, at most once per update interval and only while the camera
// is within its range; a fixed mapper draws once.
#include <cstdint>

#include "Framework/PtrList.h"
#include "Framework/Timer.h"

namespace tarn {

class cubeGeometry;
class cubeInstance;
class cubeScene;
class cubeTexture;
class cubeView;

// Mapper kinds (also their flag bits).
constexpr int32_t kMapperSpherical = 4;
constexpr int32_t kMapperCubic = 8;
// Flag bits.
constexpr uint32_t kMapperRefreshed = 0x2;
constexpr uint32_t kMapperTrackingMoveable = 0x10;
constexpr uint32_t kMapperRefreshWhenStatic = 0x20;
constexpr uint32_t kMapperTargetCreated = 0x40;
constexpr uint32_t kMapperOutOfRange = 0x80;

class cubeReflectionMapper {
public:
    static constexpr int kNameSize = 32;
    static constexpr int kCubeFaces = 6;
    // What a scene file's UPDATERATE and STATICSWITCH fall back to.
    static constexpr float kDefaultInterval = 1.0f;
    static constexpr float kDefaultRange = 100.0f;

    cubeReflectionMapper();
    ~cubeReflectionMapper();
    cubeReflectionMapper(const cubeReflectionMapper&) = delete;
    cubeReflectionMapper& operator=(const cubeReflectionMapper&) = delete;

    // Names the mapper and makes its views for the kind (4 spherical, 8 cubic, any other
    // none); with createTarget above 0 the target is made at once. 0, or -1 when that
    // target cannot be made.
    int Setup(const char* text, int32_t mapperKind, cubeScene* owner, int createTarget);
    // Copies at most 31 characters.
    void SetName(const char* text);
    const char* GetName() const { return name; }
    // Makes the render target and hands it to the views. 0 (also when it exists), or -1
    // without views ("No cubeView allocated - no use for a texture.") or when the texture
    // cannot be made ("Error allocating reflection mapper target surface").
    int CreateTarget(bool recreate);
    // Called before the camera view is drawn: refreshes the map when it is due.
    void Update(cubeScene* scene, cubeView* camera);
    // The same at a reading of the mapper's clock (timer.ReadCounter()) that the caller
    // took: a scene's frame reads the clock once for all its mappers and views.
    void Update(cubeScene* scene, cubeView* camera, int64_t reading);
    // Follows the instance; its moveable flag decides whether the map is refreshed.
    void SetTrackingInstance(cubeInstance* instance);
    // Finds the instance by name in the scene and appends it to the reflectors; 0, or -1
    // with "Could not locate reflector instance %s".
    int AddReflector(const char* instanceName, cubeScene* owner);
    // Forgets the instance wherever it is referred to (it is being destroyed).
    void ForgetInstance(const cubeInstance* instance);
    // The target, null until the first refresh (or Setup) made it.
    cubeTexture* GetTexture() const { return target; }
    // Takes the target off the engine's texture list and frees it; destroys the views.
    void Release();
    // Sets the update interval and the range, each only when it is a finite number that
    // is not negative; other values keep what is there, with a trace line.
    void SetUpdateInterval(float seconds);
    void SetRange(float metres);
    // A visible geometry that shows the reflection: the mappers draw their own reflector
    // instances, so there is nothing to note.
    void RegisterVisible(cubeGeometry* /*geometry*/, cubeView* /*view*/) {}

    uint32_t flags = 0;
    char name[kNameSize] = {};
    int32_t number = 0;
    int32_t viewCount = kCubeFaces;
    int32_t textureSize = 128;
    float updateInterval = kDefaultInterval;
    float range = kDefaultRange;
    float position[3] = {};
    float reach = 0.0f;
    HiResTimer timer;
    cubeView* views = nullptr; // owned, viewCount of them
    cubeTexture* target = nullptr;
    cubeInstance* tracking = nullptr;
    PtrList<cubeInstance> reflectorList; // not owned
    int32_t kind = kMapperCubic;

private:
    // Whether the map must be drawn again, apart from being due: it follows a moving
    // instance, is asked to, was never drawn, or lost its picture with the device.
    bool NeedsRefresh() const;
};

} // namespace tarn
