// The stage and sampler caches: each value is sent to the graphics layer only when it
// changes, and the presets are rows of a table applied state by state through the cache.
#include "Engine/cubeStageStateCache.h"

#include <cmath>
#include <cstring>

#include "Engine/cubeTexture.h"
#include "Platform/Graphics/GraphicsStates.h"

namespace tarn {

namespace {

using namespace plat::gfx;

// Mirrors the states of a texture stage and of a sampler, so that redundant calls do not reach the
// graphics layer. Each setter compares with the remembered value, stores the new one and sends it
// only when a device is present. Both Reset methods first make the remembered values invalid and
// then go through the setters, which forces the defaults out. Stage presets travel from a table
// row through ApplyPreset to SetState, so even a preset change sends only what differs. Two free
// functions at the end compute texel values for generated textures.
constexpr int32_t kKeep = -2; // the preset leaves this state as it is

// One preset: an operation and two arguments, with argument 2 set before argument 1 for
// the operations that read three inputs.
struct Preset {
    int32_t op;
    int32_t arg1;
    int32_t arg2;
    // Decides only the order in which the arguments are sent; the final states are the same either
    // way.
    bool arg2First;
};

constexpr int kColorPresetCount = 18;
// The row index is the preset number callers pass, so new rows belong at the end. Row 3 changes no
// state. If the count exceeded the rows, the rest would be filled with zeros, not kKeep.
constexpr Preset kColorPresets[kColorPresetCount] = {
    {kOpDisable, kKeep, kKeep, false},                  // 0
    {kOpSelectArg1, kArgTexture, kKeep, false},         // 1
    {kOpAdd, kArgTexture, kArgCurrent, false},          // 2
    {kKeep, kKeep, kKeep, false},                       // 3
    {kOpModulate, kArgTexture, kArgCurrent, false},     // 4
    {kOpSelectArg1, kArgFactor, kKeep, false},          // 5
    {kOpModulate, kArgTexture, kArgFactor, false},      // 6
    {kOpModulate, kArgTexture, kArgCurrent, false},     // 7
    {kOpMultiplyAdd, kArgTexture, kArgCurrent, true},   // 8
    {kOpDotProduct3, kArgTexture, kArgSpecular, false}, // 9
    {kOpModulate, kArgCurrent, kArgDiffuse, false},     // 10
    {kOpModulate, kArgCurrent, kArgTexture, false},     // 11
    {kOpModulate, kArgTexture, kArgCurrent, false},     // 12
    {kOpModulate, kArgSpecular, kArgCurrent, false},    // 13
    {kOpModulate, kArgCurrent, kArgDiffuse, false},     // 14
    {kOpDotProduct3, kArgTexture, kArgSpecular, false}, // 15
    {kOpMultiplyAdd, kArgTexture, kArgTexture, true},   // 16
    {kOpBlendFactorAlpha, kArgTexture, kArgCurrent, false}, // 17
};

constexpr int kAlphaPresetCount = 8;
// Rows 3 and 5 are equal, so switching between them records the new number but sends nothing.
constexpr Preset kAlphaPresets[kAlphaPresetCount] = {
    {kKeep, kKeep, kKeep, false},                   // 0
    {kOpModulate, kArgTexture, kArgFactor, false},  // 1
    {kOpModulate, kArgTexture, kArgCurrent, false}, // 2
    {kOpSelectArg1, kArgTexture, kKeep, false},     // 3
    {kOpSelectArg1, kArgFactor, kKeep, false},      // 4
    {kOpSelectArg1, kArgTexture, kKeep, false},     // 5
    {kOpModulate, kArgCurrent, kArgDiffuse, false}, // 6
    {kOpSelectArg1, kArgCurrent, kKeep, false},     // 7
};

// An unknown mode gives 0, which SetAddress takes as nothing to send.
uint32_t AddressValue(int mode)
{
    switch (mode) {
    case 0: return kAddressWrap;
    case 1: return kAddressClamp;
    case 2: return kAddressMirror;
    default: return 0;
    }
}

// The sampler call takes a 32-bit integer, so the bit pattern is copied, not the value converted:
// 1.0f becomes 0x3F800000.
uint32_t BiasBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

// ---- Stage cache ----

void cubeStageStateCache::Reset(int stage, bool present)
{
    // With each slot unset, the presets below differ from the cache and are sent in full.
    for (int32_t& state : states)
        state = kUnset;
    stageIndex = stage;
    devicePresent = present ? 1 : 0;
    // The numbers must be invalid before the setters run, or a preset equal to the old one would
    // return early and leave the states unset.
    colorPreset = alphaPreset = texCoordIndex = -1;
    SetColorPreset(4);
    SetAlphaPreset(2);
    SetTexCoordIndex(stage);
}

void cubeStageStateCache::SetState(int state, int32_t value)
{
    // State numbers start at 1 and slots at 0. The range test stands first, so the array is never
    // read with a bad index.
    if (state < kColorOp || state > kAlphaArg2 || states[state - 1] == value)
        return;
    // Stored even without a device; such a value is not sent later by itself, only after a Reset
    // with the device present.
    states[state - 1] = value;
    if (devicePresent)
        SetTextureStageState(stageIndex, state, static_cast<uint32_t>(value));
}

int32_t cubeStageStateCache::GetState(int state) const
{
    // A state outside the range reads the same as one that was never set.
    return state >= kColorOp && state <= kAlphaArg2 ? states[state - 1] : kUnset;
}

namespace {

// Relies on the numbering of the states: argument 1 follows the operation and argument 2 follows
// that, for colour and alpha alike.
void ApplyPreset(cubeStageStateCache& cache, const Preset& preset, int opState)
{
    auto set = [&cache](int state, int32_t value) {
        // Without this filter the marker -2 would be cached and sent as a real value.
        if (value != kKeep)
            cache.SetState(state, value);
    };
    set(opState, preset.op);
    if (preset.arg2First) {
        set(opState + 2, preset.arg2);
        set(opState + 1, preset.arg1);
    } else {
        set(opState + 1, preset.arg1);
        set(opState + 2, preset.arg2);
    }
}

} // namespace

void cubeStageStateCache::SetColorPreset(int preset)
{
    // -1 means no change. Only preset numbers are compared, so a state altered directly through
    // SetState is not restored by asking for the same preset again.
    if (preset == -1 || preset == colorPreset)
        return;
    if (preset >= 0 && preset < kColorPresetCount)
        ApplyPreset(*this, kColorPresets[preset], kColorOp);
    // A number beyond the table, such as 18, is remembered but changes no state.
    colorPreset = preset;
}

void cubeStageStateCache::SetAlphaPreset(int preset)
{
    if (preset == -1 || preset == alphaPreset)
        return;
    if (preset >= 0 && preset < kAlphaPresetCount)
        ApplyPreset(*this, kAlphaPresets[preset], kAlphaOp);
    alphaPreset = preset;
}

void cubeStageStateCache::SetTexCoordIndex(int index)
{
    if (index == -1 || index == texCoordIndex)
        return;
    texCoordIndex = index;
    if (devicePresent)
        SetTextureStageState(stageIndex, kStageTexCoordIndex, static_cast<uint32_t>(index));
}

void cubeStageStateCache::Disable()
{
    // Has the effect of colour preset 0. The arguments stay cached, so going from preset 4 through
    // Disable back to 4 sends only the two operations.
    if (colorPreset == 0)
        return;
    SetState(kColorOp, kOpDisable);
    colorPreset = 0;
}

// ---- Sampler cache ----

void cubeSamplerStateCache::Init(int sampler, bool linearMipFlag)
{
    // The values a new sampler starts with; nothing reaches the device until a setter
    // changes one of them.
    constexpr float kInitialLodBias = 100.0f;
    // Must run while samplerIndex still holds the old number. A texture since bound to another
    // sampler keeps its link.
    if (texture && texture->boundSampler == samplerIndex)
        texture->boundSampler = -1;
    texture = nullptr;
    linearFilter = 0;
    mapType = 1;
    operation = 4;
    samplerIndex = sampler;
    linearMip = linearMipFlag ? 1 : 0;
    devicePresent = 1;
    mipMode = 0;
    addressU = addressV = addressW = 0;
    lodBias = kInitialLodBias;
    // Marks the bias as known, so asking for 100 sends nothing while another accepted value is
    // sent.
    lodBiasSet_ = true;
    borderColorSet_ = false;
}

void cubeSamplerStateCache::ClearTexture()
{
    if (!texture)
        return;
    plat::gfx::SetTexture(samplerIndex, nullptr);
    // The texture's link is cleared only if it still names this sampler.
    if (texture->boundSampler == samplerIndex)
        texture->boundSampler = -1;
    texture = nullptr;
}

// In contrast to Init, which only records starting values, this sends them: the cached modes
// become -1, so each setter sees a change. The index, mip choice and device flag come first
// because the setters read them.
void cubeSamplerStateCache::Reset(int sampler, bool linearMipFlag, float bias, bool present)
{
    samplerIndex = sampler;
    linearMip = linearMipFlag ? 1 : 0;
    devicePresent = present ? 1 : 0;
    addressU = addressV = addressW = mipMode = -1;
    borderColorSet_ = lodBiasSet_ = false;
    SetAddressU(0);
    SetAddressV(0);
    SetAddressW(0);
    SetMipMode(0);
    if (texture)
        texture->boundSampler = -1;
    texture = nullptr;
    if (devicePresent)
        plat::gfx::SetTexture(samplerIndex, nullptr);
    SetLodBias(bias);
}

// The three address setters share this code, each passing its own cache field by reference. Mode 3
// would be remembered but not sent.
void cubeSamplerStateCache::SetAddress(int32_t& cached, int state, int mode)
{
    if (mode == -1 || mode == cached)
        return;
    cached = mode;
    const uint32_t value = AddressValue(mode);
    if (value && devicePresent)
        SetSamplerState(samplerIndex, state, value);
}

void cubeSamplerStateCache::SetAddressU(int mode) { SetAddress(addressU, kSamplerAddressU, mode); }
void cubeSamplerStateCache::SetAddressV(int mode) { SetAddress(addressV, kSamplerAddressV, mode); }
void cubeSamplerStateCache::SetAddressW(int mode) { SetAddress(addressW, kSamplerAddressW, mode); }

void cubeSamplerStateCache::SetBorderColor(uint32_t argb)
{
    // The value with all bits set means no change, so opaque white cannot be chosen here. The
    // separate flag is needed because no colour is left over to mean unset.
    if (argb == 0xFFFFFFFFu || (borderColorSet_ && argb == borderColor))
        return;
    borderColor = argb;
    borderColorSet_ = true;
    if (devicePresent)
        SetSamplerState(samplerIndex, kSamplerBorderColor, argb);
}

void cubeSamplerStateCache::SetLinearFilter(int on)
{
    // Any non-zero value other than -1 counts as on, so going from 1 to 5 is no change.
    if (on == -1 || (on != 0) == (linearFilter != 0))
        return;
    linearFilter = on ? 1 : 0;
    if (devicePresent) {
        const uint32_t filter = on ? kFilterLinear : kFilterPoint;
        SetSamplerState(samplerIndex, kSamplerMinFilter, filter);
        SetSamplerState(samplerIndex, kSamplerMagFilter, filter);
    }
}

void cubeSamplerStateCache::SetMipMode(int mode)
{
    // Mode 0 turns mipmaps off; mode 1 filters between them linearly or by point, as linearMip
    // says. Other modes are ignored.
    if ((mode != 0 && mode != 1) || mode == mipMode)
        return;
    mipMode = mode;
    if (devicePresent)
        SetSamplerState(samplerIndex, kSamplerMipFilter, mode == 0 ? kFilterNone : (linearMip ? kFilterLinear : kFilterPoint));
}

void cubeSamplerStateCache::SetLodBias(float bias)
{
    // -1 is reserved for no change, so a bias of exactly -1 cannot be set. The flag forces the
    // first send after Reset, even if the old bias happens to match.
    if (bias == -1.0f || (lodBiasSet_ && bias == lodBias))
        return;
    lodBias = bias;
    lodBiasSet_ = true;
    if (devicePresent)
        SetSamplerState(samplerIndex, kSamplerMipLodBias, BiasBits(bias));
}

void cubeSamplerStateCache::SetTexture(cubeTexture* newTexture)
{
    // Only the pointer is compared, so binding the same texture again does not fetch its video
    // object anew.
    if (newTexture == texture)
        return;
    texture = newTexture;
    if (newTexture)
        newTexture->boundSampler = samplerIndex;
    if (devicePresent)
        plat::gfx::SetTexture(samplerIndex, newTexture ? newTexture->GetTextureObject(kSurfaceVideoTexture) : nullptr);
}

// ---- Generated texels ----

void RampTexel(float u, float v, float exponent, float out[4])
{
    // Normalises u by the length of (u, v), raises it to the exponent and maps 0..1 to -1..1: u 3,
    // v 4 and exponent 1 give 0.6 and then 0.2. A negative u with a fractional exponent has no
    // real power, so u should be zero or more.
    const float length = std::sqrt(u * u + v * v);
    const float x = length > 0.0f ? u / length : 0.0f;
    const float value = (std::pow(x, exponent) - 0.5f) * 2.0f;
    for (int i = 0; i < 4; ++i)
        out[i] = value;
}

void NormalizationCubeTexel(float x, float y, float z, float out[4])
{
    // Packs the unit vector from -1..1 into 0..1: (0, 3, 4) has length 5 and becomes 0.5, 0.8,
    // 0.9. A zero vector gives 0.5 in all three instead of dividing by zero.
    const float length = std::sqrt(x * x + y * y + z * z);
    const float scale = length > 0.0f ? 1.0f / length : 0.0f;
    out[0] = x * scale * 0.5f + 0.5f;
    out[1] = y * scale * 0.5f + 0.5f;
    out[2] = z * scale * 0.5f + 0.5f;
    out[3] = 1.0f;
}

} // namespace tarn
