// The message centre on real OpenGL without a display (EGL, Mesa's software rasteriser):
// the overlay fonts of the default content become device textures, and frames that post
// and draw messages begin, end and present with no engine error. A machine that cannot
// make the context fails here; it is never skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Render/vidman.h"
#include "Engine/EngineTestSupport.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeFont.h"
#include "Framework/Vfs.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/GlErrorsFailTests.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;
namespace fs = std::filesystem;

class MessageCenterGl : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        home_ = fs::current_path();
        width_ = gVidMan.GetScreenWidth();
        height_ = gVidMan.GetScreenHeight();
        const char* content = std::getenv("VORANTE_CONTENT_DIR");
        ASSERT_NE(content, nullptr);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        gfx::ForceBackend(gfx::Backend::Egl);
        gfx::SetVirtualDisplay({{640, 480, 60, gfx::kFormatX8R8G8B8}}, 1920, 1080);
        // The game runs in its content folder and names its files from there.
        fs::current_path(content);
        VfsReset();
        cubeEngineInitRecord record;
        record.flags = kEngineInitNoCopy;
        record.SetShaderFolder("Shaders/");
        cubeEngine* engine = nullptr;
        ASSERT_EQ(cubeEngine::Create(&engine, record), 0);
        device_ = cubeEngine::GetDirectX();
        ASSERT_NE(device_, nullptr);
        ASSERT_NE(device_->GetAPI(), nullptr);
        ASSERT_STREQ(device_->GetAPI()->BackendName(), "egl") << "no EGL context on this machine";
        device_->SetModeLimits(640, 480, -1, -1);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 640, 480, 8, kModeWindowed, 0, 0), 0);
        gVidMan.SetScreenSize(640, 480);
    }
    void TearDown() override
    {
        MessageCenter::Reset();
        TvOverlayMan::Reset();
        cubeEngine::Reset();
        gVidMan.SetScreenSize(width_, height_);
        fs::current_path(home_);
        EngineTest::TearDown();
        gfx::ResetGraphicsLayer();
    }

    fs::path home_;
    int32_t width_ = 0, height_ = 0;
    cubeDirectX* device_ = nullptr;
};

TEST_F(MessageCenterGl, OverlayFontsBecomeTexturesAndMessagesDrawInFrames)
{
    for (int kind : {0, 1, 2, 3, 6}) {
        SCOPED_TRACE(kind);
        cubeFont* font = TvOverlayMan::GetFont(kind);
        ASSERT_NE(font, nullptr) << cubeErrorTrack::GetText();
        EXPECT_NE(font->texture, nullptr) << "drawn from a texture of the device";
    }
    MessageCenter::Init();
    cubeErrorTrack::ClearError();
    MessageCenter::Post("Screen Saved", 3, MessageCenter::kTypeColour, 5.0f);
    MessageCenter::Post("Ann: hi", 3, 0xFF00FF00, 5.0f);
    MessageCenter::Post("Time until pit closes: 00:01", 0, 0xFFFFFFFF, 5.0f);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        device_->BeginFrame();
        MessageCenter::Update();
        device_->EndFrame(true);
        EXPECT_EQ(cubeEngine::Present(0), 0);
        EXPECT_EQ(cubeErrorTrack::GetCode(), cubeErrorTrack::kNone) << cubeErrorTrack::GetText();
    }
    EXPECT_EQ(MessageCenter::GetMessages().size(), 3u);
}

} // namespace
