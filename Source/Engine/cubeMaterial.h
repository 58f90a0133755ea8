#pragma once
// A material. So far only the flag word and the four lighting colours, which the
// engine's colour products read (cubeMath); the material library reader and the
// material's setters fill them.
#include <cstdint>

namespace tarn {

// One lighting colour of a material: red, green, blue, alpha and an intensity.
struct cubeMaterialColor {
    float red = 1.0f;
    float green = 1.0f;
    float blue = 1.0f;
    float alpha = 1.0f;
    float intensity = 1.0f;
};

class cubeMaterial {
public:
    // Flag bits read by the colour products: the colour is scaled by the light's kind-2
    // intensity.
    static constexpr uint32_t kAmbientByDiffuseIntensity = 0x200000;   // M1 x I2
    static constexpr uint32_t kDiffuseByDiffuseIntensity = 0x1000000;  // M2 x I2 once more
    static constexpr uint32_t kSpecularByDiffuseIntensity = 0x8000000; // M3 x I2
    static constexpr uint32_t kEmissiveByDiffuseIntensity = 0x40000000; // M4 x I2

    // The colour of a kind (1 ambient, 2 diffuse, 3 specular, 4 emissive); kind must be 1..4.
    cubeMaterialColor& Color(int kind) { return colors[kSlotOfKind[kind - 1]]; }
    const cubeMaterialColor& Color(int kind) const { return colors[kSlotOfKind[kind - 1]]; }

    uint32_t flags = 0x48900002;
    // Stored in this order: diffuse (kind 2), ambient (kind 1), specular (kind 3),
    // emissive (kind 4). New materials: diffuse and ambient (1, 1, 1, 1), specular and
    // emissive (0, 0, 0, 1), every intensity 1.
    cubeMaterialColor colors[4] = {
        {1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {0.0f, 0.0f, 0.0f, 1.0f, 1.0f},
        {0.0f, 0.0f, 0.0f, 1.0f, 1.0f},
    };

private:
    static constexpr int kSlotOfKind[4] = {1, 0, 2, 3};
};

} // namespace tarn
