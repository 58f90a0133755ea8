// Pictures the display device makes on real OpenGL without a display (Mesa's software
// rasteriser through EGL) on a 320 x 240 device: fills of the back buffer read back
// exactly. Machines without an EGL display skip.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeSurface.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Headless320Test.h"
#include "TextureTestSupport.h"
#include "support/GlErrorsFailTests.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

using TextureGlTest = texture_testing::Headless320Test;

TEST_F(TextureGlTest, FillsOfTheBackBufferReadBackExactly)
{
    cubeSurface* back = cubeEngine::GetScreenSurface(0);
    ASSERT_EQ(device_->FillRect(back, 0, 0, 320, 240, 0xFF336699u), 0);
    ASSERT_EQ(device_->FillRect(back, 10, 20, 40, 30, 0xFFFF0000u), 0);
    // A rectangle sticking out of the back buffer fills only what is inside.
    ASSERT_EQ(device_->FillRect(back, 300, 230, 50, 50, 0xFF00FF00u), 0);
    const std::vector<uint32_t> pixels = texture_testing::ReadBack(device_);
    ASSERT_EQ(pixels.size(), 320u * 240u);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const bool red = x >= 10 && x < 50 && y >= 20 && y < 50;
            const bool green = x >= 300 && y >= 230;
            const uint32_t expected = red ? 0xFF0000u : green ? 0x00FF00u : 0x336699u;
            ASSERT_EQ(pixels[size_t(y) * 320 + size_t(x)], expected) << x << "," << y;
        }
}

} // namespace
