// The stage and sampler caches, counted on the graphics layer's null back end, and the
// texels of the two generated textures.
#include <gtest/gtest.h>

#include "Engine/cubeStageStateCache.h"
#include "Engine/cubeTexture.h"
#include "Platform/Graphics/GraphicsStates.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

// The state record belongs to the graphics layer and outlives a test, so it is cleared on both
// sides: calls made by one test can't add to the counts of the next.
class StateCacheTest : public ::testing::Test {
protected:
    void SetUp() override { gfx::ResetStateRecord(); }
    void TearDown() override { gfx::ResetStateRecord(); }

    // A stage cache of stage 2 that sends, with nothing counted yet.
    cubeStageStateCache Stage()
    {
        // Reset itself sends the stage's states, so the record is cleared after it. The cache
        // keeps its values, and the counts start from zero.
        cubeStageStateCache cache;
        cache.Reset(2, true);
        gfx::ResetStateRecord();
        return cache;
    }
};

TEST_F(StateCacheTest, ResetLeavesModulatePresetsAndOwnCoordinates)
{
    cubeStageStateCache cache;
    cache.Reset(3, true);
    EXPECT_EQ(cache.colorPreset, 4);
    EXPECT_EQ(cache.alphaPreset, 2);
    EXPECT_EQ(cache.texCoordIndex, 3);
    EXPECT_EQ(gfx::LastStageState(3, gfx::kStageColorOp), gfx::kOpModulate);
    EXPECT_EQ(gfx::LastStageState(3, gfx::kStageAlphaArg2), gfx::kArgCurrent);
    EXPECT_EQ(gfx::LastStageState(3, gfx::kStageTexCoordIndex), 3);
}

TEST_F(StateCacheTest, RepeatedAndEquivalentPresetsSendNothing)
{
    cubeStageStateCache cache = Stage();
    // Starting from preset 10 puts the cache on modulate with arguments other than those of preset
    // 4. Clearing the record here leaves the cached values alone, so the next count holds just the
    // differences.
    cache.SetColorPreset(10); // modulate current by diffuse
    gfx::ResetStateRecord();

    cache.SetColorPreset(4); // both arguments change, the operation does not
    EXPECT_EQ(gfx::StageStateCallCount(), 2);
    cache.SetColorPreset(4);
    EXPECT_EQ(gfx::StageStateCallCount(), 2);
    // Preset 7 has the same values as 4: nothing is sent, but it becomes current.
    cache.SetColorPreset(7);
    EXPECT_EQ(gfx::StageStateCallCount(), 2);
    EXPECT_EQ(cache.colorPreset, 7);
    // A negative preset is ignored: the current one stays 7 and is not replaced by -1.
    cache.SetColorPreset(-1);
    EXPECT_EQ(cache.colorPreset, 7);
}

TEST_F(StateCacheTest, PresetRowsSetTheirStates)
{
    struct Case {
        bool color;
        int preset;
        int32_t op, arg1, arg2;
    };
    const Case cases[] = {
        {true, 8, gfx::kOpMultiplyAdd, gfx::kArgTexture, gfx::kArgCurrent},
        {true, 13, gfx::kOpModulate, gfx::kArgSpecular, gfx::kArgCurrent},
        {true, 17, gfx::kOpBlendFactorAlpha, gfx::kArgTexture, gfx::kArgCurrent},
        {false, 6, gfx::kOpModulate, gfx::kArgCurrent, gfx::kArgDiffuse},
        {false, 4, gfx::kOpSelectArg1, gfx::kArgFactor, gfx::kArgCurrent}, // argument 2 unchanged
    };
    // Each row starts from a freshly reset stage, because a preset may leave a state alone. Alpha
    // preset 4 sets the operation and argument 1, and argument 2 still reads as current from the
    // reset.
    for (const Case& c : cases) {
        cubeStageStateCache cache = Stage();
        const int op = c.color ? cubeStageStateCache::kColorOp : cubeStageStateCache::kAlphaOp;
        if (c.color)
            cache.SetColorPreset(c.preset);
        else
            cache.SetAlphaPreset(c.preset);
        EXPECT_EQ(cache.GetState(op), c.op) << c.preset;
        // The rows rely on the state numbering: for colour and alpha alike, the two arguments
        // follow directly after their operation.
        EXPECT_EQ(cache.GetState(op + 1), c.arg1) << c.preset;
        EXPECT_EQ(cache.GetState(op + 2), c.arg2) << c.preset;
    }
}

TEST_F(StateCacheTest, WithoutDeviceValuesAreCachedButNotSent)
{
    cubeStageStateCache cache = Stage();
    // Clearing this field stops the sending but not the caching, so GetState answers with the new
    // values while the call count stays at zero.
    cache.devicePresent = 0;
    cache.SetColorPreset(11);
    cache.SetState(cubeStageStateCache::kAlphaArg1, gfx::kArgFactor);
    EXPECT_EQ(gfx::StageStateCallCount(), 0);
    EXPECT_EQ(cache.GetState(cubeStageStateCache::kColorArg2), gfx::kArgTexture);
    EXPECT_EQ(cache.GetState(cubeStageStateCache::kAlphaArg1), gfx::kArgFactor);
}

TEST_F(StateCacheTest, SamplerAddressModesMapToTheirOwnValues)
{
    cubeSamplerStateCache sampler;
    sampler.Reset(1, true, 0.0f, true);
    gfx::ResetStateRecord();

    // The engine's mode numbers are translated, not passed through: 2 becomes mirror and 1 becomes
    // clamp. Both differ from what Reset left, hence two calls.
    sampler.SetAddressU(2);
    sampler.SetAddressV(1);
    EXPECT_EQ(gfx::LastSamplerState(1, gfx::kSamplerAddressU), gfx::kAddressMirror);
    EXPECT_EQ(gfx::LastSamplerState(1, gfx::kSamplerAddressV), gfx::kAddressClamp);
    EXPECT_EQ(gfx::SamplerStateCallCount(), 2);

    sampler.SetAddressU(2);  // cached
    sampler.SetAddressU(-1); // no change
    sampler.SetAddressW(7);  // no such mode: cached, nothing sent
    EXPECT_EQ(gfx::SamplerStateCallCount(), 2);
    EXPECT_EQ(sampler.addressU, 2);
    EXPECT_EQ(sampler.addressW, 7);
}

TEST_F(StateCacheTest, SamplerFiltersAndTexture)
{
    cubeSamplerStateCache sampler;
    // The second argument is the linear-mip capability, switched off here so that the point
    // fallback of mip mode 1 shows.
    sampler.Reset(0, false, 0.0f, true);
    gfx::ResetStateRecord();

    sampler.SetLinearFilter(0);
    EXPECT_EQ(gfx::LastSamplerState(0, gfx::kSamplerMinFilter), gfx::kFilterPoint);
    EXPECT_EQ(gfx::LastSamplerState(0, gfx::kSamplerMagFilter), gfx::kFilterPoint);
    // Without the linear-mip capability mip mode 1 filters by point.
    sampler.SetMipMode(1);
    EXPECT_EQ(gfx::LastSamplerState(0, gfx::kSamplerMipFilter), gfx::kFilterPoint);
    // An unknown mip mode is dropped and 1 stays current, unlike the unknown address mode 7 above,
    // which is cached.
    sampler.SetMipMode(5);
    EXPECT_EQ(sampler.mipMode, 1);

    cubeTexture texture;
    sampler.SetTexture(&texture);
    EXPECT_EQ(texture.boundSampler, 0);
    EXPECT_EQ(gfx::TextureCallCount(), 1);
    // Binding the same texture again is recognised by the cache and makes no second call.
    sampler.SetTexture(&texture);
    EXPECT_EQ(gfx::TextureCallCount(), 1);
}

TEST(GeneratedTexels, RampAndNormalisationCube)
{
    float texel[4];
    tarn::RampTexel(1.0f, 0.0f, 8.0f, texel);
    for (float channel : texel)
        EXPECT_FLOAT_EQ(channel, 1.0f);
    tarn::RampTexel(0.0f, 1.0f, 8.0f, texel);
    EXPECT_FLOAT_EQ(texel[0], -1.0f);

    // The direction is normalised and then packed from -1..1 into 0..1: (0, 0, -2) becomes (0, 0,
    // -1), which is stored as 0.5, 0.5, 0 with alpha 1.
    tarn::NormalizationCubeTexel(0.0f, 0.0f, -2.0f, texel);
    EXPECT_FLOAT_EQ(texel[0], 0.5f);
    EXPECT_FLOAT_EQ(texel[1], 0.5f);
    EXPECT_FLOAT_EQ(texel[2], 0.0f);
    EXPECT_FLOAT_EQ(texel[3], 1.0f);
}

} // namespace
