#pragma once
// The graphics layer's texture-stage and sampler calls. The engine's state caches speak
// the fixed-function vocabulary the game was written in (stage and sampler state ids,
// combining operations and arguments, address modes, filters); these are our own
// constants for it, with the numbers the game's data and code use. A back end turns the
// calls into its own API. The null back end, the default, sends nothing anywhere: it keeps
// the last value of every state and counts the calls, so that tests see what was sent.
#include <cstdint>

namespace plat::gfx {

// Texture-stage state ids.
constexpr int kStageColorOp = 1;
constexpr int kStageColorArg1 = 2;
constexpr int kStageColorArg2 = 3;
constexpr int kStageAlphaOp = 4;
constexpr int kStageAlphaArg1 = 5;
constexpr int kStageAlphaArg2 = 6;
constexpr int kStageTexCoordIndex = 11;

// Combining operations.
constexpr int kOpDisable = 1;
constexpr int kOpSelectArg1 = 2;
constexpr int kOpSelectArg2 = 3;
constexpr int kOpModulate = 4;
constexpr int kOpAdd = 7;
constexpr int kOpBlendFactorAlpha = 14;
constexpr int kOpDotProduct3 = 24;
constexpr int kOpMultiplyAdd = 25;

// Combining arguments.
constexpr int kArgDiffuse = 0;
constexpr int kArgCurrent = 1;
constexpr int kArgTexture = 2;
constexpr int kArgFactor = 3;
constexpr int kArgSpecular = 4;

// Sampler state ids.
constexpr int kSamplerAddressU = 1;
constexpr int kSamplerAddressV = 2;
constexpr int kSamplerAddressW = 3;
constexpr int kSamplerBorderColor = 4;
constexpr int kSamplerMagFilter = 5;
constexpr int kSamplerMinFilter = 6;
constexpr int kSamplerMipFilter = 7;
constexpr int kSamplerMipLodBias = 8; // a float sent as its bits
constexpr int kSamplerMaxMipLevel = 9;
constexpr int kSamplerMaxAnisotropy = 10;

// Address modes.
constexpr uint32_t kAddressWrap = 1;
constexpr uint32_t kAddressMirror = 2;
constexpr uint32_t kAddressClamp = 3;
constexpr uint32_t kAddressBorder = 4;

// Filters.
constexpr uint32_t kFilterNone = 0;
constexpr uint32_t kFilterPoint = 1;
constexpr uint32_t kFilterLinear = 2;
constexpr uint32_t kFilterAnisotropic = 3;

// Stage and sampler numbers run from 0 to kMaxStages - 1; others are ignored.
constexpr int kMaxStages = 8;

// What a back end does with the calls.
class StateBackend {
public:
    virtual ~StateBackend() = default;
    virtual void SetTextureStageState(int stage, int state, uint32_t value) = 0;
    virtual void SetSamplerState(int sampler, int state, uint32_t value) = 0;
    virtual void SetTexture(int sampler, void* texture) = 0;
};

// The calls.
void SetTextureStageState(int stage, int state, uint32_t value);
void SetSamplerState(int sampler, int state, uint32_t value);
void SetTexture(int sampler, void* texture);

// Installs a back end (not owned); null puts the null back end back.
void SetStateBackend(StateBackend* backend);
// The back end installed (null: the null back end), so that one going away lets go of
// its own installation only.
StateBackend* GetStateBackend();

// ---- The null back end's record ----
// Every call of the three kinds, counted whichever back end is installed.
int StageStateCallCount();
int SamplerStateCallCount();
int TextureCallCount();
// The last value sent for a state, or -1 when none was sent since the last reset.
int64_t LastStageState(int stage, int state);
int64_t LastSamplerState(int sampler, int state);
// The texture last bound to a sampler (null when none).
void* LastTexture(int sampler);
// Counts and values back to nothing sent (tests).
void ResetStateRecord();

} // namespace plat::gfx
