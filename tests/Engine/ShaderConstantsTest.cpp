// The display device's shader constant caches on the graphics layer's null back end,
// counted by the layer's uploads: unchanged registers cost nothing, invalid and reset
// entries, and registers past the register files.
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeScene.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float kZeros[16] = {};

class ShaderConstantsTest : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        gfx::ForceBackend(gfx::Backend::Null);
        cubeEngine* engine = nullptr;
        ASSERT_EQ(cubeEngine::Create(&engine, cubeEngineInitRecord()), 0);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0), 0) << cubeErrorTrack::GetText();
        device_ = cubeEngine::GetDirectX();
        ASSERT_NE(device_, nullptr);
        layer_ = device_->GetAPIDevice();
        ASSERT_NE(layer_, nullptr);
    }

    // Vertex and pixel uploads the layer has accepted since the last call.
    int VertexUploads()
    {
        int total = layer_->GetVertexConstantUploads();
        int since = total - vertexSeen_;
        vertexSeen_ = total;
        return since;
    }
    int PixelUploads()
    {
        int total = layer_->GetPixelConstantUploads();
        int since = total - pixelSeen_;
        pixelSeen_ = total;
        return since;
    }

    cubeDirectX* device_ = nullptr;
    gfx::Device* layer_ = nullptr;
    int vertexSeen_ = 0;
    int pixelSeen_ = 0;
};

TEST_F(ShaderConstantsTest, AnUnchangedRegisterIsNotSentAgain)
{
    device_->InvalidateShaderConstantCaches();
    VertexUploads();
    PixelUploads();

    EXPECT_EQ(device_->SetVertexConstants(0, kIdentity, 4), 4);
    EXPECT_EQ(VertexUploads(), 4);
    EXPECT_EQ(device_->SetVertexConstants(0, kIdentity, 4), 4);
    EXPECT_EQ(VertexUploads(), 0);
    // Only the register that changed goes.
    float changed[16];
    std::copy(kIdentity, kIdentity + 16, changed);
    changed[13] = 2.0f;
    device_->SetVertexConstants(0, changed, 4);
    EXPECT_EQ(VertexUploads(), 1);
    EXPECT_EQ(layer_->GetVertexConstants()[4 * 3 + 1], 2.0f);

    device_->SetPixelConstants(2, kIdentity, 4);
    device_->SetPixelConstants(2, kIdentity, 4);
    EXPECT_EQ(PixelUploads(), 4);
    EXPECT_EQ(layer_->GetPixelConstants()[4 * 5 + 3], 1.0f);
}

TEST_F(ShaderConstantsTest, InvalidAndResetEntriesDecideWhatZerosSend)
{
    // After a reset of the caches the layer's registers are taken to hold zeros up to c95
    // and pixel c7, so zeros there are not sent; past them the entries stay as they were.
    device_->InvalidateShaderConstantCaches();
    device_->ResetConstantCaches(8, 1024);
    VertexUploads();
    PixelUploads();
    struct Case {
        const char* what;
        int vertexRegister;
        int pixelRegister;
        int sent;
    };
    const Case cases[] = {
        {"c10 and pixel c7, reset to zero", 10, 7, 0},
        {"c100 and pixel c8, still invalid", 100, 8, 1},
    };
    for (const Case& c : cases) {
        device_->SetVertexConstants(c.vertexRegister, kZeros, 1);
        device_->SetPixelConstants(c.pixelRegister, kZeros, 1);
        EXPECT_EQ(VertexUploads(), c.sent) << c.what;
        EXPECT_EQ(PixelUploads(), c.sent) << c.what;
    }

    // Invalidating makes the same zeros go again; clearing goes through the cache too.
    device_->InvalidateVertexConstantCache();
    device_->SetVertexConstants(72, kZeros, 1);
    EXPECT_EQ(VertexUploads(), 1);
    device_->ClearVertexConstants(72, 4);
    EXPECT_EQ(VertexUploads(), 3);
    device_->ClearVertexConstants(72, 4);
    EXPECT_EQ(VertexUploads(), 0);

    device_->InvalidatePixelConstantCache();
    device_->SetPixelConstants(7, kZeros, 1);
    EXPECT_EQ(PixelUploads(), 1);
}

TEST_F(ShaderConstantsTest, RegistersPastTheFilesAreDropped)
{
    device_->InvalidateShaderConstantCaches();
    VertexUploads();
    PixelUploads();
    EXPECT_EQ(device_->SetVertexConstants(254, kIdentity, 4), 4);
    EXPECT_EQ(VertexUploads(), 2);
    EXPECT_EQ(device_->SetVertexConstants(256, kIdentity, 1), 1);
    EXPECT_EQ(device_->ClearVertexConstants(300, 2), 2);
    EXPECT_EQ(device_->SetVertexConstants(-1, kIdentity, 1), 1);
    EXPECT_EQ(VertexUploads(), 0);
    EXPECT_EQ(device_->SetPixelConstants(30, kIdentity, 4), 4);
    EXPECT_EQ(PixelUploads(), 2);
    EXPECT_EQ(device_->SetPixelConstants(32, kIdentity, 1), 1);
    EXPECT_EQ(PixelUploads(), 0);
}

TEST_F(ShaderConstantsTest, TheScalarGoesToC40)
{
    device_->SetScalarConstant(0.25f);
    const float* c40 = layer_->GetVertexConstants() + 4 * 40;
    EXPECT_EQ(c40[0], 0.25f);
    EXPECT_EQ(c40[1], 0.0f);
    EXPECT_EQ(c40[3], 0.0f);
}

TEST_F(ShaderConstantsTest, TheSceneWithoutAViewGivesFogIdentitiesAndNoLights)
{
    cubeScene scene;
    scene.SetFogStart(10.0f);
    scene.SetFogEnd(110.0f);
    device_->SetSceneConstants(&scene, nullptr);
    const float* c = layer_->GetVertexConstants();
    EXPECT_NEAR(c[4 * 9 + 0], 0.01f, 1e-6f);
    EXPECT_NEAR(c[4 * 9 + 1], 1.1f, 1e-6f);
    EXPECT_EQ(c[4 * 9 + 2], 0.0f);
    EXPECT_EQ(c[4 * 9 + 3], 0.0f);
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(c[n], kIdentity[n]) << "c0-c3 value " << n;
        EXPECT_EQ(c[16 + n], kIdentity[n]) << "c4-c7 value " << n;
    }
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(c[4 * 8 + n], 0.0f) << "c8 value " << n;
    const int32_t* i0 = layer_->GetVertexIntConstants();
    EXPECT_EQ(std::vector<int32_t>(i0, i0 + 4), (std::vector<int32_t>{0, 0, 1, 0}));
    EXPECT_EQ(device_->GetConstantScene(), &scene);
    EXPECT_EQ(device_->GetConstantView(), nullptr);

    // With an omni light the light routines own i0: the scene leaves it alone.
    const int32_t marker[4] = {9, 9, 9, 9};
    ASSERT_EQ(layer_->SetVertexShaderConstantI(0, marker, 1), gfx::kOk);
    cubeLight* lamp = nullptr;
    ASSERT_EQ(scene.CreateLight(&lamp, "Lamp", kLightOmni, kCreateLightActive), 0);
    device_->SetSceneConstants(&scene, nullptr);
    EXPECT_EQ(i0[0], 9);
}

} // namespace
