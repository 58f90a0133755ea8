// The default content on the display device over real OpenGL (Mesa's software renderer
// through EGL), started as the video manager starts it: the engine asks for the shader
// folder's description files, every shipped shader stands at its levels, and the track's
// materials all bind to the level-0 diffuse shader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Engine/EngineTestSupport.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShader.h"
#include "Framework/Vfs.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace {

using tarn::cubeEngine;
namespace gfx = plat::gfx;
namespace fs = std::filesystem;

class ContentShadersOnDevice : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        const char* content = std::getenv("VORANTE_CONTENT_DIR");
        ASSERT_NE(content, nullptr);
        content_ = content;
        home_ = fs::current_path();
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        gfx::ForceBackend(gfx::Backend::Egl);
        gfx::SetVirtualDisplay({{640, 480, 60, gfx::kFormatX8R8G8B8}}, 1920, 1080);
        // The game runs in its content folder and names the shader folder from there.
        fs::current_path(content_);
        VfsReset();
        tarn::cubeEngineInitRecord record;
        record.flags = tarn::kEngineInitNoCopy;
        record.SetShaderFolder("Shaders/");
        cubeEngine* engine = nullptr;
        ASSERT_EQ(cubeEngine::Create(&engine, record), 0);
        device_ = cubeEngine::GetDirectX();
        ASSERT_NE(device_, nullptr);
        ASSERT_NE(device_->GetAPI(), nullptr);
        ASSERT_STREQ(device_->GetAPI()->BackendName(), "egl") << "no EGL context on this machine";
        EXPECT_EQ(device_->skipDescriptionFiles, 0);
        device_->SetModeLimits(640, 480, -1, -1);
        // The mode set creates the device and builds the shaders.
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 640, 480, 8, tarn::kModeWindowed, 0, 0), 0);
    }
    void TearDown() override
    {
        cubeEngine::Reset();
        fs::current_path(home_);
        EngineTest::TearDown();
        gfx::ResetGraphicsLayer();
    }

    fs::path content_, home_;
    tarn::cubeDirectX* device_ = nullptr;
};

TEST_F(ContentShadersOnDevice, EveryShippedShaderStandsAtItsLevels)
{
    struct Expected {
        const char* name;
        int kind; // 1 level 0, 2 level 1, 3 level 2
    };
    for (const Expected& e : {Expected{"L0DIFFUSET0", 1}, Expected{"L0BUMPT0", 1}, Expected{"L1DIFFUSET0", 2},
                              Expected{"L2DiffuseT0Reflect", 3}, Expected{"L2DiffuseT0T1Reflect", 3}}) {
        tarn::cubeShader* shader = device_->FindShader(e.name, e.kind);
        ASSERT_NE(shader, nullptr) << e.name;
        // Every pass whose two stages have code was compiled into real objects.
        for (int pass = 0; pass < shader->GetPassCount(); ++pass) {
            tarn::cubeVertexShader* vertex = shader->GetPassVertexShader(0, pass);
            ASSERT_NE(vertex, nullptr) << e.name;
            if (vertex->programmable) {
                EXPECT_NE(vertex->shader, nullptr) << e.name;
            }
        }
    }
    EXPECT_NE(device_->FindShader("p000", 0), nullptr);
    EXPECT_NE(device_->FindEffect("TrackMap"), nullptr);
}

TEST_F(ContentShadersOnDevice, TheTracksMaterialsAllBindToTheLevelZeroDiffuseShader)
{
    cubeEngine::AddSearchPath("GameData/Locations/Varlo", 0);
    tarn::cubeScene* track = nullptr;
    ASSERT_EQ(cubeEngine::LoadScene(&track, "GameData/Locations/Varlo/2031_Varlo.TRK", 0x200200), 0);
    ASSERT_NE(track, nullptr);
    int groups = 0;
    for (int n = 0; n < track->GetInstanceCount(); ++n) {
        tarn::cubeInstance* instance = track->GetInstance(n);
        for (int g = 0; g < instance->geometries.GetCount(); ++g) {
            tarn::cubeGeometry* geometry = instance->geometries.GetAt(g);
            for (int i = 0; i < geometry->groupCount; ++i) {
                const tarn::cubeVertexGroup& group = geometry->groups[i];
                // The wet strip has a level-1 program of its own, so that the device draws
                // it with the reflection program's two stages.
                if (std::strncmp(instance->GetName(), "RREFLECT", 8) == 0)
                    continue;
                ++groups;
                ASSERT_NE(group.shader, nullptr) << instance->GetName();
                EXPECT_STREQ(group.shader->GetName(), "L0DIFFUSET0") << instance->GetName();
                ASSERT_NE(group.material, nullptr);
                EXPECT_EQ(group.material->currentLevel, 1) << instance->GetName();
            }
        }
    }
    EXPECT_GT(groups, 0);
}

} // namespace
