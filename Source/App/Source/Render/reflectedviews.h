#pragma once
// The wet-road reflections. Every race frame two extra views of the track scene render
// into textures: the track mirrored about the ground under the camera (128 x 128), and the
// cars, each mirrored about the ground under its own wheels (512 x 512). The reflective
// sections of the track (instances "RREFLECT00" to "RREFLECT98") blend both in through
// their reflection shaders, stronger while the racing line is wet and more opaque with the
// wetness off the line. The manager draws nothing itself: its views are nested in the
// scene, and the scene's traversal draws them ahead of the main view. Main thread only.
#include <cstdint>
#include <vector>

#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeTransform.h"
#include "Framework/PtrList.h"

namespace tarn {

class cubeMaterial;
class cubeScene;
class cubeTexture;
class cubeVertexShader;
class cubeView;
struct cubeVertexGroup;
struct Waypoint;

class ReflectedViewsMgr {
public:
    // The names the set gives its views and textures, and the instances it looks for.
    static constexpr const char* kCarViewName = "ReflectedCarView";
    static constexpr const char* kTrackViewName = "ReflectedTrackView";
    static constexpr const char* kTrackTextureName = "ReflectionRenderToTextureTrack";
    static constexpr const char* kCarsTextureName = "ReflectionRenderToTextureCars";
    static constexpr const char* kReflectiveMaterialText = "RREFLECT";
    static constexpr int kTrackTextureSize = 128;
    static constexpr int kCarsTextureSize = 512;
    static constexpr int kReflectiveInstances = 99; // "RREFLECT%2.2d", 0..98
    static constexpr int kTunnelInstances = 64;     // "TUNNEL%2.2d", 0..63
    static constexpr int kMaxSectionsPerInstance = 256;
    // Visibility groups: the reflective surfaces, and the cars with the tunnels.
    static constexpr uint32_t kReflectiveGroup = 0x800000;
    static constexpr uint32_t kCarsGroup = 0x1000000;
    // The strongest reflection, on a fully wet line.
    static constexpr float kMaxStrength = 0.45f;

    // The transform modifier that mirrors one car about the ground under it while the car
    // view draws: the car's world pose becomes its own pose times the reflection.
    class ReflectionModifier : public cubeInstance::LocalTransformModifier {
    public:
        // scratch takes local x matrix and is returned.
        const cubeTransform* Modify(void* scratch, const cubeTransform* local) override;
        cubeMatrixRecord matrix;
    };

    // One reflective material section.
    struct Reflector {
        cubeTexture* trackTexture = nullptr;
        cubeTexture* carsTexture = nullptr;
        int32_t slot = 0; // the material's texture slot the track is shown in
        uint8_t alpha = 255;
        cubeMaterial* material = nullptr;
        cubeGeometry* geometry = nullptr;
        cubeVertexGroup* section = nullptr;
        uint8_t flag = 0;
        // What tells the device to draw the section with a reflection shader; handed to
        // the geometry while the set lives.
        cubeGeometryReflection record;
    };

    struct ViewsPair {
        cubeView* carView = nullptr;
        cubeView* trackView = nullptr;
        // One modifier per car, grown with the field and never shrunk, so that a steady
        // frame allocates nothing; installed only while the car view draws.
        std::vector<ReflectionModifier> modifiers;
        float mirrorHeight = 0.0f;
        float spare[2][16] = {};
    };

    struct ReflectorSet {
        PtrList<Reflector> reflectors; // owned
        ViewsPair views;
        cubeTexture* trackTexture = nullptr;
        cubeTexture* carsTexture = nullptr;
    };

    // Session load: the set, its views, textures and reflectors, the groups and the
    // render option; nothing while the reflections are off.
    static void Init();
    // Session restart: the reflective surfaces are hidden while the reflections are off.
    static void Restart();
    // Each race frame before the scene is drawn (also from the replay player and the live
    // race view of the menus); nothing without a set.
    static void Update();
    // Session end: the set goes (views, modifiers, reflectors); Update then does nothing.
    static void Release();
    // The reflection vertex programs' constants (their user-defined callback); 1.
    static int SetVertexConstants(cubeVertexShader* shader, cubeView* view, cubeVertexGroup* binding);
    // Release, and every field back to its program-start value, the shader hook too
    // (tests).
    static void Reset();

    // Whether the effect is on for the player file's "Weather" of the current game mode
    // and "Reflection Effects"; Init and the vertex constants keep the driving school's
    // exception, Restart does not.
    static bool IsEnabled(bool drivingSchoolException);
    // Makes the set's views pair again (the previous views go); the track view's detail
    // groups follow reflectionEffects: 0 gives 16, 1 gives 4 and 8, 2 gives 2, 4 and 8,
    // 3 gives 1, 2, 4 and 8, any other value leaves the mask. Nothing without a set.
    static void CreateViews(int reflectionEffects);
    // The texture coordinates of one reflective section from the waypoints (done once per
    // section by Init; the device is sent the changed vertices).
    static void BuildTextureCoordinates(cubeVertexGroup* section);
    // The mirror height of the frame for a camera at eye: from the ground at the waypoint
    // nearest the eye, or under the eye itself with the car-attached cameras and the grid
    // walk; the previous height when no ground is found.
    static float ComputeMirrorHeight(const float eye[3], float previous);

    // ---- State ----
    static inline ReflectorSet* reflectorSet = nullptr;
    static inline cubeView* mainView = nullptr;
    static inline cubeScene* scene = nullptr;
    static inline cubeMatrixRecord trackMatrix;
    static inline cubeMatrixRecord carsMatrix;
    static inline cubeMatrixRecord mirrorMatrix;
    static inline int32_t shaderHookFlags = 0;
    static inline uint8_t shaderHooked = 0;
    static inline float opacity = 0.0f;
    static inline float strength = 0.0f;
    static inline uint32_t savedRenderOptions = 0;

private:
    static void HookShaders();
    static void CreateTextures();
    static void AddReflectors(cubeInstance* instance);
    static void PlaceViews();
    static void BuildMatrices();
    static void CarViewBefore(cubeView* view, void* argument);
    static void CarViewAfter(cubeView* view, void* argument);
    static void TrackViewBefore(cubeView* view, void* argument);
    static void TrackViewAfter(cubeView* view, void* argument);
};

} // namespace tarn
