// The shader list of the device without output: the defaults every engine starts with,
// look-up by name and old id, passes, and the base device's shader choice.
#include <cstring>

#include <gtest/gtest.h>

#include "Engine/cubeGeometry.h"
#include "Engine/cubeMaterial.h"
#include "EngineTestSupport.h"
#include "support/RecordingDevice.h"

namespace {

using namespace tarn;
using testing_support::RecordingDevice;

class ShaderTest : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the recording engine starts. A failed ASSERT in SetUp
        // makes GoogleTest skip the test body, so the tests use device_ without checking it again.
        EngineTest::SetUp();
        device_ = RecordingDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
    }

    RecordingDevice* device_ = nullptr;
};

TEST_F(ShaderTest, EveryEngineStartsWithTheFourDefaults)
{
    ASSERT_EQ(device_->GetShaderCount(), 4);
    const char* names[] = {"L0SCREENT0", "L0NOLIGHTING", "L1USEVERTEXONLY", "L2USEVERTEXPIXEL"};
    // Name, index and kind are checked together. For the four defaults the index equals the kind,
    // so position 2 must hold "L1USEVERTEXONLY" with index 2 and kind 2.
    for (int i = 0; i < 4; ++i) {
        const cubeShader* shader = device_->GetShaderAt(i);
        ASSERT_NE(shader, nullptr);
        EXPECT_STREQ(shader->GetName(), names[i]);
        EXPECT_EQ(shader->index, i);
        EXPECT_EQ(shader->kind, i);
    }
    EXPECT_EQ(device_->GetShaderAt(-1), nullptr);
    EXPECT_EQ(device_->GetShaderAt(4), nullptr);

    // The level-0 default draws with one sampler of the built-in stage description.
    const cubePixelShader* pixel = device_->FindShader("L0NOLIGHTING", 0)->GetPassPixelShader(0);
    ASSERT_NE(pixel, nullptr);
    ASSERT_EQ(pixel->samplerCount, 1);
    EXPECT_EQ(pixel->samplers[0]->operation, 3);
    EXPECT_FLOAT_EQ(pixel->samplers[0]->lodBias, 100.0f);
    EXPECT_EQ(device_->FindShader("L1USEVERTEXONLY", 0)->GetPassPixelShader(0)->samplerCount, 0);
}

TEST_F(ShaderTest, FindShaderTranslatesOldIdsAndChecksKind)
{
    const cubeShader* noLighting = device_->FindShader("L0NOLIGHTING", 0);
    ASSERT_NE(noLighting, nullptr);
    // Both old ids, "n000" and "r000", lead to the same object, and the look-up ignores case. The
    // second argument is the wanted kind: 0 accepts the shader whatever its kind, 1 matches this
    // one, and 2 on the right name still gives null.
    EXPECT_EQ(device_->FindShader("n000", 0), noLighting);
    EXPECT_EQ(device_->FindShader("r000", 1), noLighting);
    EXPECT_EQ(device_->FindShader("l0nolighting", 1), noLighting);
    EXPECT_EQ(device_->FindShader("L0NOLIGHTING", 2), nullptr);
    EXPECT_EQ(device_->FindShader("N003", 0), nullptr);
    EXPECT_EQ(device_->FindShader(nullptr, 0), nullptr);
}

TEST_F(ShaderTest, PassesNeedBothLibraryObjects)
{
    cubeShader* shader = device_->CreateShader("TEST", 1, "Test", "default", "default", nullptr, 1);
    ASSERT_NE(shader, nullptr);
    // Indexes 0 to 3 belong to the defaults, so the first shader made by a test gets 4.
    EXPECT_EQ(shader->index, 4);

    EXPECT_EQ(device_->SetShaderPass(shader, 1, "default", "missing"), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Invalid pixel shader");
    EXPECT_EQ(device_->SetShaderPass(shader, 1, "missing", "default"), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Invalid vertex shader");
    EXPECT_EQ(device_->SetShaderPass(shader, -1, "default", "default"), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Invalid shader pass");
    // The three refused calls must leave the shader as it was, with the one pass CreateShader gave
    // it and nothing at pass 1.
    EXPECT_EQ(shader->GetPassCount(), 1);
    EXPECT_EQ(shader->GetPassPixelShader(1), nullptr);

    EXPECT_EQ(device_->SetShaderPass(shader, 1, "fvf_screenT0", "none"), 0);
    EXPECT_EQ(shader->GetPassCount(), 2);
    EXPECT_STREQ(shader->GetPassVertexShader(2, 1)->GetName(), "fvf_screenT0");
    EXPECT_EQ(shader->GetPassVertexShader(3, 1), nullptr);

    // A shader whose first pass cannot be made is not listed.
    EXPECT_EQ(device_->CreateShader("BROKEN", 1, "", "default", "nothing", nullptr, 1), nullptr);
    // Four defaults plus "TEST" make 5. The refused "BROKEN" neither takes a slot nor raises the
    // count.
    EXPECT_EQ(device_->GetShaderCount(), 5);
}

TEST_F(ShaderTest, BaseDeviceAssignsTheLevelZeroDefault)
{
    cubeMaterial material;
    // Level 3 is a start value that differs from the expected 1, so the check below proves that
    // the assignment wrote it.
    material.currentLevel = 3;
    cubeVertexGroup group;
    group.material = &material;
    EXPECT_EQ(device_->AssignDefaultShader(&group), 0);
    EXPECT_EQ(group.shader, device_->FindShader("L0NOLIGHTING", 0));
    EXPECT_EQ(material.currentLevel, 1);

    // With the list emptied there is no default left to hand out. The call must then fail and also
    // clear group.shader, which still points to a shader of the released list.
    device_->ReleaseShaders();
    EXPECT_EQ(device_->GetShaderCount(), 0);
    EXPECT_EQ(device_->AssignDefaultShader(&group), -1);
    EXPECT_EQ(group.shader, nullptr);
}

TEST(PixelShader, SamplerCountMustBeOneToEight)
{
    cubePixelShader shader;
    shader.SetName("ps");
    // The bounds are tested from both sides: 0 and 9 are refused and leave samplerCount at 0,
    // while 8 is accepted and gives the indexes 0 to 7.
    EXPECT_EQ(shader.CreateSamplers(0), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Invalid sampler count for pixel shader ps");
    EXPECT_EQ(shader.CreateSamplers(9), -1);
    EXPECT_EQ(shader.samplerCount, 0);
    EXPECT_EQ(shader.CreateSamplers(8), 0);
    EXPECT_NE(shader.GetSampler(7), nullptr);
    EXPECT_EQ(shader.GetSampler(8), nullptr);
}

} // namespace
