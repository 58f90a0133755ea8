// Frames on real OpenGL without a display (EGL, Mesa's software rasteriser): cleared
// frames presented, the back buffer saved as a BMP file, and a forced device loss that the
// present brings back with the same picture.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeView.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Headless320Test.h"
#include "TextureTestSupport.h"
#include "support/GlErrorsFailTests.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

class FrameGlTest : public texture_testing::Headless320Test {
protected:
    // One frame cleared with the view's background.
    int Frame(cubeView* view)
    {
        device_->BeginFrame();
        device_->Clear(view, 0);
        device_->EndFrame(true);
        return cubeEngine::Present(0);
    }

    // Saves the back buffer and counts the pixels of the BMP file that are not the colour.
    int SavedPixelsOtherThan(const std::string& name, uint8_t red, uint8_t green, uint8_t blue)
    {
        const std::string path = PathOf(name);
        EXPECT_EQ(device_->SaveSurfaceToFile(cubeEngine::GetScreenSurface(0), path.c_str(), 0, 0, 320, 240), 0);
        const std::string bmp = testing_support::ReadWholeFile(path);
        EXPECT_GE(bmp.size(), 54u);
        if (bmp.size() < 54)
            return -1;
        auto word = [&](size_t at) {
            return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 | uint32_t(uint8_t(bmp[at + 2])) << 16 |
                   uint32_t(uint8_t(bmp[at + 3])) << 24;
        };
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        EXPECT_EQ(word(18), 320u);
        EXPECT_EQ(word(22), 240u);
        EXPECT_EQ(bmp[28], 24);
        const size_t offset = word(10);
        const size_t pitch = (320u * 3u + 3u) & ~size_t(3);
        EXPECT_GE(bmp.size(), offset + pitch * 240u);
        if (bmp.size() < offset + pitch * 240u)
            return -1;
        int others = 0;
        for (size_t y = 0; y < 240; ++y) {
            for (size_t x = 0; x < 320; ++x) {
                const char* p = &bmp[offset + y * pitch + x * 3];
                if (uint8_t(p[0]) != blue || uint8_t(p[1]) != green || uint8_t(p[2]) != red)
                    ++others;
            }
        }
        return others;
    }
};

TEST_F(FrameGlTest, ClearedFramesSurviveAForcedLoss)
{
    cubeView* view = cubeEngine::GetScreenView();
    view->flags |= kViewClear;
    view->SetClearColor(0x336699);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(Frame(view), 0) << frame;
    EXPECT_EQ(device_->GetAPIDevice()->GetPresentCount(), 3);
    EXPECT_EQ(SavedPixelsOtherThan("frame.bmp", 0x33, 0x66, 0x99), 0);

    gfx::ForceDeviceLoss(0, gfx::kOk);
    EXPECT_EQ(Frame(view), -2) << cubeErrorTrack::GetText();
    EXPECT_EQ(Frame(view), 0);
    EXPECT_EQ(SavedPixelsOtherThan("after.bmp", 0x33, 0x66, 0x99), 0);
}

} // namespace
