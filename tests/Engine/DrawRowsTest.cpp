// The draw rows of the device: how rows and a shader's queued materials grow, what
// emptying them with and without reset leaves, the passes a frame draws, and the plain
// device's drawing of the seven rows.
#include <gtest/gtest.h>

#include "Engine/cubeGeometry.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "EngineTestSupport.h"
#include "support/RecordingDevice.h"

namespace {

using namespace tarn;
using testing_support::RecordingDevice;

class DrawRowsTest : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        device_ = RecordingDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        shader_ = device_->FindShader("L0NOLIGHTING", 0);
        ASSERT_NE(shader_, nullptr);
    }

    // Queues the material under the shader in the row, as the instance drawing does.
    void Queue(int row, cubeShader* shader, cubeMaterial* material)
    {
        if (shader->rowEntries[row] < 0) {
            cubeDrawRowEntry* entry = device_->AppendRowEntry(row);
            entry->shader = shader;
            shader->rowEntries[row] = device_->GetDrawRow(row).count - 1;
        }
        material->drawListInUse = true;
        material->AddDrawEntry(&chunk_);
        shader->QueueMaterial(row, material);
    }

    RecordingDevice* device_ = nullptr;
    cubeShader* shader_ = nullptr;
    cubeVertexGroup chunk_;
};

TEST_F(DrawRowsTest, ARowDoublesFrom32AndHandsOutZeroedEntries)
{
    int marker = 0;
    for (int n = 0; n < 32; ++n) {
        cubeDrawRowEntry* entry = device_->AppendRowEntry(4);
        ASSERT_NE(entry, nullptr);
        *entry = {shader_, &marker};
    }
    EXPECT_EQ(device_->GetDrawRow(4).entries.size(), 32u);

    cubeDrawRowEntry* grown = device_->AppendRowEntry(4);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(device_->GetDrawRow(4).entries.size(), 64u);
    EXPECT_EQ(device_->GetDrawRow(4).count, 33);
    EXPECT_EQ(grown->shader, nullptr);
    EXPECT_EQ(grown->binding, nullptr);
    // What was there before the growth is still there.
    EXPECT_EQ(device_->GetDrawRow(4).entries[31].binding, &marker);

    // An entry used in an earlier frame comes back zeroed too.
    device_->ClearDrawRows(false);
    cubeDrawRowEntry* reused = device_->AppendRowEntry(4);
    EXPECT_EQ(reused->shader, nullptr);
    EXPECT_EQ(reused->binding, nullptr);
    EXPECT_EQ(device_->GetDrawRow(4).entries.size(), 64u);

    EXPECT_EQ(device_->AppendRowEntry(-1), nullptr);
    EXPECT_EQ(device_->AppendRowEntry(cubeShader::kDrawRows), nullptr);
}

TEST_F(DrawRowsTest, AShadersQueueDoublesFrom32)
{
    cubeMaterial material;
    for (int n = 0; n < 32; ++n)
        shader_->QueueMaterial(1, &material);
    EXPECT_EQ(shader_->rowMaterials[1].capacity(), 32u);
    shader_->QueueMaterial(1, &material);
    EXPECT_EQ(shader_->rowMaterials[1].capacity(), 64u);
    EXPECT_EQ(shader_->rowMaterials[1].size(), 33u);
    shader_->QueueMaterial(7, &material); // no such row: nothing queued anywhere
    for (int row = 0; row < cubeShader::kDrawRows; ++row)
        EXPECT_EQ(shader_->rowMaterials[row].size(), row == 1 ? 33u : 0u) << "row " << row;
}

TEST_F(DrawRowsTest, ClearingWithResetForgetsTheQueuesAndWithoutKeepsThem)
{
    cubeShader* other = device_->FindShader("L1USEVERTEXONLY", 0);
    ASSERT_NE(other, nullptr);
    cubeMaterial first, second, third;
    Queue(0, shader_, &first);
    Queue(0, other, &second);
    Queue(6, shader_, &third);

    device_->ClearDrawRows(false);
    for (int row = 0; row < cubeShader::kDrawRows; ++row)
        EXPECT_EQ(device_->GetDrawRow(row).count, 0);
    EXPECT_TRUE(first.drawListInUse);
    EXPECT_EQ(shader_->rowMaterials[0].size(), 1u);
    EXPECT_EQ(shader_->rowEntries[0], 0);

    // Queue again so the rows name the shaders, then empty them for good.
    shader_->rowEntries[0] = other->rowEntries[0] = shader_->rowEntries[6] = -1;
    shader_->rowMaterials[0].clear();
    other->rowMaterials[0].clear();
    shader_->rowMaterials[6].clear();
    Queue(0, shader_, &first);
    Queue(0, other, &second);
    Queue(6, shader_, &third);
    device_->ClearDrawRows(true);
    for (cubeMaterial* material : {&first, &second, &third}) {
        EXPECT_FALSE(material->drawListInUse);
        EXPECT_TRUE(material->drawList.empty());
    }
    for (cubeShader* shader : {shader_, other}) {
        for (int row = 0; row < cubeShader::kDrawRows; ++row) {
            EXPECT_EQ(shader->rowEntries[row], -1) << shader->GetName() << " row " << row;
            EXPECT_TRUE(shader->rowMaterials[row].empty()) << shader->GetName() << " row " << row;
        }
    }
}

TEST_F(DrawRowsTest, OnlyPassZeroIsDrawnWithoutOmniOrSpotLights)
{
    ASSERT_EQ(device_->SetShaderPass(shader_, 1, "default", "default"), 0);
    ASSERT_EQ(device_->SetShaderPass(shader_, 2, "default", "default"), 0);
    ASSERT_EQ(shader_->GetPassCount(), 3);
    cubeScene scene; // only its directional light
    int count = -1, last = -1;
    shader_->GetPassRange(&scene, &count, &last);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(last, 0);

    cubeLight* lamp = nullptr;
    ASSERT_EQ(scene.CreateLight(&lamp, "Lamp", kLightOmni, kCreateLightActive), 0);
    shader_->GetPassRange(&scene, &count, &last);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(last, 2);
}

TEST_F(DrawRowsTest, ThePlainDeviceDrawsTheSevenRowsInOrder)
{
    cubeMaterial material;
    material.SetBlend(5, 6);
    material.SetLevelRenderFlags(0x1234, 1);
    ASSERT_EQ(material.AllocStages(1), 0);
    material.GetStage(0)->SetAlphaReferenceLevel(1);
    cubeMaterial unchanged;
    Queue(2, shader_, &material);
    Queue(3, shader_, &unchanged);

    device_->ClearCalls();
    ASSERT_EQ(device_->RenderScene(nullptr, nullptr), 0);

    const std::vector<testing_support::DeviceCall> levels = device_->CallsOf("DrawRenderLevel");
    ASSERT_EQ(levels.size(), 7u);
    const int64_t resets[7] = {1, 0, 1, 0, 0, 1, 0};
    for (int row = 0; row < 7; ++row) {
        EXPECT_EQ(levels[row].ints[0], row);
        EXPECT_EQ(levels[row].ints[1], resets[row]) << "row " << row;
    }
    // Row 2 binds its shader's pass 0 and applies the material's level flags, blend word
    // (destination x 65536 + source) and first stage's alpha reference; row 3 likewise.
    const std::vector<testing_support::DeviceCall> binds = device_->CallsOf("SetShader");
    ASSERT_EQ(binds.size(), 2u);
    EXPECT_EQ(binds[0].pointers[0], shader_);
    EXPECT_EQ(binds[0].ints[0], 0);
    const std::vector<testing_support::DeviceCall> flags = device_->CallsOf("ApplyRenderFlags");
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0].ints, (std::vector<int64_t>{0x1234, 6 * 65536 + 5, 127}));

    // Row 2 is emptied with its queue fields; row 3 keeps its material for later passes.
    EXPECT_FALSE(material.drawListInUse);
    EXPECT_EQ(shader_->rowEntries[2], -1);
    EXPECT_TRUE(unchanged.drawListInUse);
    EXPECT_EQ(shader_->rowEntries[3], 0);
}

} // namespace
