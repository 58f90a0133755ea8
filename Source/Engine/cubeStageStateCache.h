#pragma once
// The per-stage and per-sampler state caches. Every draw path sets texture combining and
// sampling through these instead of through the graphics layer directly: a cache
// remembers the last value of each state and sends a value only when it changes, and a
// stage cache offers numbered colour and alpha presets (fixed combinations of operation
// and arguments) that the draw code names by number. A material stage keeps one stage
// cache, the device keeps eight of each, and a pixel shader keeps one sampler cache per
// sampler it reads.
//
// Also here: the per-texel functions of the device's two generated textures.
#include <cstdint>

namespace tarn {

class cubeTexture;

class cubeStageStateCache {
public:
    // The state numbers SetState takes.
    static constexpr int kColorOp = 1;
    static constexpr int kColorArg1 = 2;
    static constexpr int kColorArg2 = 3;
    static constexpr int kAlphaOp = 4;
    static constexpr int kAlphaArg1 = 5;
    static constexpr int kAlphaArg2 = 6;

    cubeStageStateCache() = default;

    // Invalidates every cached value (so that the next set always reaches the device),
    // then leaves the stage at colour preset 4, alpha preset 2 and texture-coordinate
    // index = stage.
    void Reset(int stage, bool devicePresent);

    // State 1..6 (others are ignored); nothing is sent when the value equals the cache
    // or while no device is present.
    void SetState(int state, int32_t value);
    // -1 or the current preset: nothing. Otherwise the preset's table row is applied
    // state by state and it becomes current (numbers without a row only become current).
    void SetColorPreset(int preset);
    void SetAlphaPreset(int preset);
    void SetTexCoordIndex(int index);

    int32_t GetState(int state) const;

    // The states, in state-number order; kUnset after a reset.
    static constexpr int32_t kUnset = -1;
    int32_t states[6] = {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset};
    // While 0 values are cached but nothing is sent (a material stage's cache until its
    // presets are chosen; the device's caches while there is no device).
    uint8_t devicePresent = 0;
    int32_t stageIndex = 0;
    int32_t colorPreset = -1;
    int32_t alphaPreset = -1;
    int32_t texCoordIndex = -1;
};

class cubeSamplerStateCache {
public:
    cubeSamplerStateCache() = default;

    // Wrap addressing on all three axes, mip mode 0, no texture and the given LOD bias;
    // every value is sent again. The linear-mip flag comes from the device's capabilities.
    void Reset(int sampler, bool linearMip, float lodBias, bool devicePresent);

    // Each does nothing for -1 or the cached value.
    // Mode 0 wrap, 1 clamp, 2 mirror; other modes are cached and send nothing.
    void SetAddressU(int mode);
    void SetAddressV(int mode);
    void SetAddressW(int mode);
    void SetBorderColor(uint32_t argb);
    // Linear or point filtering for minification and magnification.
    void SetLinearFilter(int on);
    // 0 no mip filter, 1 linear (or point without the linear-mip flag); other modes
    // change nothing.
    void SetMipMode(int mode);
    void SetLodBias(float bias);
    // Binds a texture to the sampler (null unbinds); the texture records the sampler.
    void SetTexture(cubeTexture* texture);

    int32_t samplerIndex = 0;
    cubeTexture* texture = nullptr;
    int32_t mipMode = -1;
    int32_t addressU = -1;
    int32_t addressV = -1;
    int32_t addressW = -1;
    uint32_t borderColor = 0;
    float lodBias = 0.0f;
    uint8_t linearFilter = 1;
    uint8_t linearMip = 0;
    // Read by the shader descriptions: the lerp stage marker, the map type and the
    // stage operation a pixel shader's sampler describes.
    uint8_t lerp = 0;
    int32_t mapType = 1;
    int32_t operation = 4;
    uint8_t devicePresent = 0;

private:
    void SetAddress(int32_t& cached, int state, int mode);
    bool borderColorSet_ = false;
    bool lodBiasSet_ = false;
};

// The specular ramp's texel at coordinate (u, v) for exponent p: the coordinate
// normalised as a 2-D vector gives n, and every channel is (n.x^p - 0.5) x 2.
void RampTexel(float u, float v, float exponent, float out[4]);
// The normalisation cube's texel for a direction: the direction normalised and mapped
// from -1..1 to 0..1, alpha 1.
void NormalizationCubeTexel(float x, float y, float z, float out[4]);

} // namespace tarn
