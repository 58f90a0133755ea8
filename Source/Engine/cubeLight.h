#pragma once
// A light of a scene: directional, omni, volume or spot. It carries three coloured
// components with intensities (the slots the material colour products combine with the
// material's slots of the same number), a position and direction in its own space and in
// world space (optionally placed by a parent instance), a range, a spot cone angle and
// six bounding planes for a volume light. The scene's light lists own lights.
#include <cstdint>

namespace tarn {

class cubeInstance;
class cubeScene;
struct cubeMatrixRecord;

// Light types.
constexpr int32_t kLightDirectional = 2;
constexpr int32_t kLightOmni = 3;
constexpr int32_t kLightVolume = 4;
constexpr int32_t kLightSpot = 5;

// Light flag bits.
constexpr uint32_t kLightActive = 0x1;
constexpr uint32_t kLightCastShadow = 0x2;
constexpr uint32_t kLightMoveable = 0x80;
constexpr uint32_t kLightPositionSet = 0x100;
constexpr uint32_t kLightDirectionSet = 0x200;
constexpr uint32_t kLightColorChanged = 0x400;

// One colour component: red, green, blue (0 to 1) and an intensity. As the colour
// products see it, the component is the colour multiplied by the intensity.
struct cubeLightColor {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float intensity = 1.0f;
};

class cubeLight {
public:
    static constexpr int kNameSize = 16;

    cubeLight();
    cubeLight(const cubeLight&) = delete;
    cubeLight& operator=(const cubeLight&) = delete;

    // The type, and the name cut to 15 characters; 0.
    int SetNameAndType(const char* text, int32_t lightType);
    const char* GetName() const { return name; }

    // Counts the light in or out of its scene's active lights of its type.
    void SetActive(bool on);
    bool IsActive() const { return (flags & kLightActive) != 0; }
    void SetCastShadow(bool on);
    // Kinds 1 to 3; values 0 to 255.
    void SetColor(int kind, int red, int green, int blue);
    void SetColorRGB(int kind, uint32_t rgb);
    void SetIntensity(int kind, float value);
    // The kind's colour times its intensity.
    void GetColor(int kind, float* red, float* green, float* blue) const;
    float GetIntensity(int kind) const;

    void SetPosition(float x, float y, float z);
    void SetDirection(float x, float y, float z);
    void GetWorldPosition(float* x, float* y, float* z) const;
    void GetWorldDirection(float* x, float* y, float* z) const;
    void SetRange(float value) { range = value; }
    float GetRange() const { return range; }
    void SetHotspot(float radians) { hotspot = radians; }
    float GetHotspot() const { return hotspot; }
    // Index 0 to 5: the plane becomes (a, b, c, -d).
    void SetPlane(int index, float a, float b, float c, float d);
    // Recomputes the world placement from the parent's world matrix, or else from the
    // transform given, or else copies the local values.
    void UpdateWorld(const cubeMatrixRecord* transform, bool force);

    uint32_t flags = 0;
    char name[kNameSize] = {};
    int32_t type = 0;
    // Components of kinds 1, 2 and 3 at index 0, 1 and 2.
    cubeLightColor color[3] = {
        {0.0f, 0.0f, 0.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 1.0f},
        {0.0f, 0.0f, 0.0f, 0.0f},
    };
    float position[3] = {0.0f, 1.0f, 0.0f};
    float direction[3] = {0.0f, 1.0f, 0.0f};
    float range = 1.0f;
    float hotspot = 0.0f;
    float planes[6][4] = {};
    cubeInstance* parent = nullptr;
    float worldPosition[3] = {};
    float worldDirection[3] = {};
    cubeScene* scene = nullptr;

private:
    const cubeMatrixRecord* ParentMatrix() const;
    void Place(const cubeMatrixRecord* matrix, bool positionToo, bool directionToo);
};

} // namespace tarn
