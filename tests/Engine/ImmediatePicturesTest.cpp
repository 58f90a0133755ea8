// Immediate drawing on real OpenGL without a display (EGL, Mesa's software rasteriser), on
// a 320 x 240 device: screen polygons through the screen shader covering exactly their
// pixels, untextured and textured blending, texture addressing, screen lines, world lines
// against depth, an occlusion query, and polygons after a device loss. Every machine that
// builds the program has the rasteriser, so these fail rather than skip.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeQuery.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "TextureTestSupport.h"
#include "support/FontSheet.h"
#include "support/FramePixels.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

class ImmediatePicturesTest : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        device_ = texture_testing::StartHeadless320();
        ASSERT_NE(device_, nullptr) << "no EGL context: " << cubeErrorTrack::GetText();
        view_.viewportWidth = kWidth;
        view_.viewportHeight = kHeight;
        view_.flags |= kViewClear;
        cubeEngine::AddSearchPath(root_.string().c_str(), 0);
    }
    void TearDown() override
    {
        for (cubePolygon* polygon : polygons_)
            cubeEngine::DestroyPolygon(polygon);
        for (cubeTexture* texture : textures_)
            cubeEngine::ReleaseTexture(texture);
        EngineTest::TearDown();
        gfx::ResetGraphicsLayer();
    }

    // A screen polygon over the rectangle's pixel centres (fan order: top left, bottom
    // left, bottom right, top right), texture coordinates from (0, 0) to (uMax, 1).
    cubePolygon* Rectangle(float left, float top, float right, float bottom, uint32_t colour, cubeTexture* texture,
                           uint32_t drawFlags, uint32_t stageFlags, float uMax = 1.0f)
    {
        cubePolygon* polygon = nullptr;
        EXPECT_EQ(cubeEngine::CreatePolygon(&polygon, kPolygonScreen, texture, drawFlags, stageFlags), 0);
        if (!polygon)
            return nullptr;
        polygons_.push_back(polygon);
        polygon->SetTexture(texture);
        polygon->SetRenderState(drawFlags, stageFlags);
        polygon->SetScreenVertex(0, left - 0.5f, top - 0.5f, 0.0f, 0.0f, 0.0f, colour);
        polygon->SetScreenVertex(1, left - 0.5f, bottom - 0.5f, 0.0f, 0.0f, 1.0f, colour);
        polygon->SetScreenVertex(2, right - 0.5f, bottom - 0.5f, 0.0f, uMax, 1.0f, colour);
        polygon->SetScreenVertex(3, right - 0.5f, top - 0.5f, 0.0f, uMax, 0.0f, colour);
        return polygon;
    }

    // A 2 x 2 texture of the ARGB texels (rows top first), loaded as the menus load theirs;
    // with withAlpha the texels keep their alpha bytes, else they are opaque.
    cubeTexture* FourTexels(const uint32_t (&texels)[4], bool withAlpha = false)
    {
        const std::string name = "four" + std::to_string(textures_.size()) + ".dds";
        std::string file = texture_testing::DdsFile(2, 2, 1, nullptr, 32, false, sizeof texels,
                                                    std::string(reinterpret_cast<const char*>(texels), sizeof texels));
        if (withAlpha) {
            texture_testing::Put32(file, 80, 0x41); // RGB with an alpha mask
            texture_testing::Put32(file, 104, 0xFF000000u);
        }
        WriteFile(name, file);
        cubeTexture* texture = nullptr;
        EXPECT_EQ(cubeEngine::LoadTexture(&texture, name.c_str(), 0, 0, 0, 1, 0, kSurfaceSystemTexture, 1), 0)
            << cubeErrorTrack::GetText();
        if (texture)
            textures_.push_back(texture);
        return texture;
    }

    void BeginFrame(uint32_t clearColour)
    {
        view_.SetClearColor(clearColour);
        device_->BeginFrame();
        device_->SetViewport(&view_);
        device_->Clear(&view_, 0);
        device_->GetSamplerState(0).SetLinearFilter(0);
    }
    std::vector<uint32_t> EndFrame()
    {
        device_->EndFrame(false);
        return texture_testing::ReadBack(device_);
    }
    std::vector<uint32_t> Frame(std::initializer_list<cubePolygon*> polygons, uint32_t clearColour = kBlack)
    {
        BeginFrame(clearColour);
        for (cubePolygon* polygon : polygons)
            polygon->Draw(nullptr, nullptr);
        return EndFrame();
    }

    // Asks with flush until the count comes, a millisecond apart, for at most 5 s.
    static bool WaitForCount(cubeQuery* query, uint32_t* count)
    {
        for (int calls = 0; calls < 5000; ++calls) {
            if (query->GetData(count, 4, true) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y)
    {
        return testing_support::PixelAt(pixels, kWidth, x, y);
    }
    static void ExpectNear(uint32_t pixel, uint32_t expected, int tolerance)
    {
        testing_support::ExpectPixelNear(pixel, expected, tolerance);
    }
    static void ExpectRectangle(const std::vector<uint32_t>& pixels, int left, int top, int right, int bottom,
                                uint32_t inside, uint32_t outside)
    {
        testing_support::ExpectRectangle(pixels, kWidth, kHeight, left, top, right, bottom, inside, outside);
    }

    cubeDirectX* device_ = nullptr;
    cubeView view_;
    std::vector<cubePolygon*> polygons_;
    std::vector<cubeTexture*> textures_;
};

TEST_F(ImmediatePicturesTest, ScreenPolygonCoversExactlyItsPixels)
{
    cubePolygon* quad = Rectangle(10, 20, 40, 30, 0xFF00FF00, nullptr, 0, 0);
    ExpectRectangle(Frame({quad}), 10, 20, 40, 30, 0x00FF00, kBlack);
}

TEST_F(ImmediatePicturesTest, UntexturedAlphaSaysHowMuchOfThePictureBehindStays)
{
    // Inverse source alpha for the quad, source alpha for the picture: alpha 0x40 keeps a
    // quarter of the white behind and adds three quarters of the red.
    cubePolygon* quad = Rectangle(10, 20, 40, 30, 0x40FF0000, nullptr, 0x20, 0);
    const std::vector<uint32_t> pixels = Frame({quad}, kWhite);
    ExpectNear(At(pixels, 20, 25), 0xFF4040, 2);
    EXPECT_EQ(At(pixels, 5, 5), kWhite);
}

TEST_F(ImmediatePicturesTest, TexelsFillTheirQuadrantsAndAddressingRepeatsOrClamps)
{
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    cubeTexture* texture = FourTexels(texels);
    ASSERT_NE(texture, nullptr);

    // 40 x 40 pixels: quadrant centres at 10 and 30.
    cubePolygon* plain = Rectangle(0, 0, 40, 40, 0xFFFFFFFF, texture, 0, 0);
    std::vector<uint32_t> pixels = Frame({plain});
    EXPECT_EQ(At(pixels, 10, 10), 0xFF0000u);
    EXPECT_EQ(At(pixels, 30, 10), 0x00FF00u);
    EXPECT_EQ(At(pixels, 10, 30), 0x0000FFu);
    EXPECT_EQ(At(pixels, 30, 30), 0xFFFF00u);

    // 80 pixels across with coordinates up to 2: wrapped it shows twice, clamped its last
    // column fills the right half.
    cubePolygon* wrapped = Rectangle(0, 0, 80, 40, 0xFFFFFFFF, texture, 0, 64, 2.0f);
    pixels = Frame({wrapped});
    EXPECT_EQ(At(pixels, 50, 10), 0xFF0000u);
    EXPECT_EQ(At(pixels, 70, 30), 0xFFFF00u);
    cubePolygon* clamped = Rectangle(0, 0, 80, 40, 0xFFFFFFFF, texture, 0, 3136, 2.0f);
    pixels = Frame({clamped});
    EXPECT_EQ(At(pixels, 50, 10), 0x00FF00u);
    EXPECT_EQ(At(pixels, 70, 10), 0x00FF00u);
    EXPECT_EQ(At(pixels, 50, 30), 0xFFFF00u);
}

TEST_F(ImmediatePicturesTest, TexturedBlendModulatesTexelAndVertexAlpha)
{
    const uint32_t red[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
    cubeTexture* texture = FourTexels(red);
    ASSERT_NE(texture, nullptr);
    cubePolygon* quad = Rectangle(10, 10, 50, 50, 0x80FFFFFF, texture, 0x20, 0);
    const std::vector<uint32_t> pixels = Frame({quad}, kWhite);
    ExpectNear(At(pixels, 30, 30), 0xFF7F7F, 2);
}

TEST_F(ImmediatePicturesTest, AlphaTestedTexelsOfAlphaZeroLeaveTheBackground)
{
    // Left column opaque red, right column red of alpha 0: over grey the right half of
    // the quad must stay grey, whatever RGB its texels carry.
    const uint32_t texels[4] = {0xFFFF0000, 0x00FF0000, 0xFFFF0000, 0x00FF0000};
    cubeTexture* texture = FourTexels(texels, true);
    ASSERT_NE(texture, nullptr);
    constexpr uint32_t kGrey = 0x808080;
    for (uint32_t drawFlags : {0x0u, 0x20u}) {
        SCOPED_TRACE(drawFlags);
        cubePolygon* quad = Rectangle(10, 10, 50, 50, 0xFFFFFFFF, texture, drawFlags, 0x80);
        const std::vector<uint32_t> pixels = Frame({quad}, kGrey);
        ExpectNear(At(pixels, 20, 30), 0xFF0000, 2);
        for (int y = 10; y < 50; y += 3)
            for (int x = 31; x < 50; x += 3)
                ASSERT_EQ(At(pixels, x, y), kGrey) << "x " << x << " y " << y;
    }
}

TEST_F(ImmediatePicturesTest, TextureFontGlyphCoversItsCellInTheTextColourOnly)
{
    // A sheet of 10-pixel cells whose "A" is a solid white block of 9 x 9 pixels.
    testing_support::FontSheetLayout layout;
    layout.glyphWidth = [](int i) { return i + 32 == 'A' ? 9 : 4; };
    const std::string sheet = WriteFile("Fonts/Block_10px.tga", testing_support::FontSheetTga(layout));
    cubeFont* font = nullptr;
    ASSERT_EQ(cubeEngine::CreateFont(sheet.c_str(), kFontTextureMode | kFontNoShadow, &font), 0)
        << cubeErrorTrack::GetText();
    ASSERT_TRUE(font->InTextureMode());
    font->SetColor(0xFFFF0000);
    constexpr uint32_t kClear = 0x204060;
    BeginFrame(kClear);
    ASSERT_EQ(font->DrawText("A", 50.0f, 60.0f, nullptr), 0);
    const std::vector<uint32_t> pixels = EndFrame();
    cubeEngine::ReleaseFont(font);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    for (int y = 59; y <= 69; ++y) {
        for (int x = 49; x <= 59; ++x) {
            const bool inside = x >= 50 && x <= 58 && y >= 60 && y <= 68;
            SCOPED_TRACE("x " + std::to_string(x) + " y " + std::to_string(y));
            if (inside)
                ExpectNear(At(pixels, x, y), 0xFF0000, 2);
            else
                EXPECT_EQ(At(pixels, x, y), kClear);
        }
    }
}

TEST_F(ImmediatePicturesTest, SurfaceFontGlyphCopiesItsInkAndLeavesTheRestOfItsCell)
{
    // A sheet font drawn without texture mode copies each glyph's cell onto the back
    // buffer keyed by the sheet's transparent colour: "A" is ink 5 pixels wide in a cell
    // of 9, and the 4 columns beside the ink keep the picture behind.
    testing_support::FontSheetLayout layout;
    layout.glyphWidth = [](int i) { return i + 32 == 'A' ? 5 : 4; };
    const std::string sheet = WriteFile("Fonts/Narrow_10px.tga", testing_support::FontSheetTga(layout));
    cubeFont* font = nullptr;
    ASSERT_EQ(cubeEngine::CreateFont(sheet.c_str(), 0, &font), 0) << cubeErrorTrack::GetText();
    ASSERT_FALSE(font->InTextureMode());
    font->SetColor(0xFFFFFFFF);
    constexpr uint32_t kClear = 0x204060;
    BeginFrame(kClear);
    ASSERT_EQ(font->DrawText("A", 50.0f, 60.0f, nullptr), 0);
    const std::vector<uint32_t> pixels = EndFrame();
    cubeEngine::ReleaseFont(font);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    for (int y = 60; y <= 68; ++y) {
        for (int x = 50; x <= 58; ++x) {
            SCOPED_TRACE("x " + std::to_string(x) + " y " + std::to_string(y));
            EXPECT_EQ(At(pixels, x, y), x <= 54 ? kWhite : kClear);
        }
    }
}

TEST_F(ImmediatePicturesTest, ScreenLinesColourTheirRowOnly)
{
    BeginFrame(kBlack);
    device_->DrawScreenLine(10.0f, 50.0f, 100.0f, 50.0f, 0x00FF0000);
    std::vector<cubeScreenLine> lines;
    for (int i = 0; i < 33; ++i) {
        const float y = 100.0f + 3.0f * float(i);
        lines.push_back({10.0f, y, 0.0f, 60.0f, y, 0.0f, {0, 0}});
    }
    device_->DrawScreenLines(lines.data(), int(lines.size()), 0xFF00FF00);
    const std::vector<uint32_t> pixels = EndFrame();
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    for (int x = 11; x <= 98; ++x) {
        ASSERT_EQ(At(pixels, x, 50), 0xFF0000u) << "x " << x;
        ASSERT_EQ(At(pixels, x, 49), kBlack) << "x " << x;
        ASSERT_EQ(At(pixels, x, 51), kBlack) << "x " << x;
    }
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(At(pixels, 30, 100 + 3 * i), 0x00FF00u) << "line " << i;
}

TEST_F(ImmediatePicturesTest, WorldLineBehindANearerTriangleIsHidden)
{
    // Through identity transforms the line's z is its depth: the quad drawn at 0.5 with
    // depth written hides a line at 0.8 and lets one at 0.2 show.
    cubeView clip;
    clip.viewportWidth = kWidth;
    clip.viewportHeight = kHeight;
    BeginFrame(kBlack);
    device_->SetZWrite(true);
    device_->SetRenderState(gfx::kRsZEnable, 1);
    std::vector<uint8_t> vertices(3 * cubeDirectX::kWorldVertexSize, 0);
    const float corners[3][3] = {{-1.0f, -1.0f, 0.5f}, {-1.0f, 3.0f, 0.5f}, {3.0f, -1.0f, 0.5f}};
    for (int i = 0; i < 3; ++i) {
        std::memcpy(vertices.data() + i * cubeDirectX::kWorldVertexSize, corners[i], sizeof corners[i]);
        const uint32_t white = 0xFFFFFFFF;
        std::memcpy(vertices.data() + i * cubeDirectX::kWorldVertexSize + 24, &white, 4);
    }
    device_->ApplyRenderFlags(0x104, 0, 0);
    device_->GetTextureStage(0).SetColourConfig(0);
    device_->SetShader(nullptr, device_->FindShader("L0NOLIGHTING", 0), 0, 0);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int kind : {kTransformKindWorld, kTransformKindView, kTransformKindProjection})
        device_->SetTransform(kind, identity);
    device_->GetAPIDevice()->DrawPrimitiveUP(gfx::kPrimitiveTriangleList, 1, vertices.data(),
                                             cubeDirectX::kWorldVertexSize);
    const cubeLineRecord behind{-0.5f, 0.5f, 0.8f, 0.5f, 0.5f, 0.8f, {0, 0}};
    const cubeLineRecord before{-0.5f, -0.5f, 0.2f, 0.5f, -0.5f, 0.2f, {0, 0}};
    device_->DrawWorldLines(nullptr, &behind, 1, 0xFFFF0000);
    device_->DrawWorldLines(nullptr, &before, 1, 0xFF0000FF);
    const std::vector<uint32_t> pixels = EndFrame();
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    // y 0.5 in clip space is row 60, -0.5 row 180.
    int red = 0;
    int blue = 0;
    for (int x = 100; x < 220; ++x)
        for (int y = 55; y < 65; ++y)
            red += At(pixels, x, y) == 0xFF0000u;
    for (int x = 100; x < 220; ++x)
        for (int y = 175; y < 185; ++y)
            blue += At(pixels, x, y) == 0x0000FFu;
    EXPECT_EQ(red, 0) << "the line behind the triangle is hidden";
    EXPECT_GE(blue, 100) << "the line in front shows";
}

TEST_F(ImmediatePicturesTest, OcclusionQueryCountsThePolygonsPixels)
{
    cubeQuery* query = nullptr;
    ASSERT_EQ(device_->CreateQuery("Flare", gfx::kQueryOcclusion, &query), 0) << cubeErrorTrack::GetText();
    cubePolygon* quad = Rectangle(100, 100, 110, 110, 0xFFFFFFFF, nullptr, 0, 0);
    BeginFrame(kBlack);
    ASSERT_EQ(query->Begin(), 0);
    quad->Draw(nullptr, nullptr);
    ASSERT_EQ(query->End(), 0);
    uint32_t count = 0;
    EXPECT_TRUE(WaitForCount(query, &count));
    EndFrame();
    EXPECT_EQ(count, 100u);
}

TEST_F(ImmediatePicturesTest, PolygonsAndQueriesWorkAgainAfterADeviceLoss)
{
    cubePolygon* quad = Rectangle(10, 20, 40, 30, 0xFF00FF00, nullptr, 0, 0);
    const std::vector<uint32_t> before = Frame({quad});
    cubeQuery* query = nullptr;
    ASSERT_EQ(device_->CreateQuery("Again", gfx::kQueryOcclusion, &query), 0);
    device_->Present();
    gfx::ForceDeviceLoss(0, gfx::kOk);
    ASSERT_EQ(device_->Present(), -2);
    EXPECT_EQ(quad->buffer, nullptr) << "the polygon lets go of its buffer";
    BeginFrame(kBlack);
    ASSERT_EQ(query->Begin(), 0);
    quad->Draw(nullptr, nullptr);
    ASSERT_EQ(query->End(), 0);
    uint32_t count = 0;
    EXPECT_TRUE(WaitForCount(query, &count));
    const std::vector<uint32_t> after = EndFrame();
    EXPECT_EQ(count, 300u);
    EXPECT_TRUE(after == before) << "the same pixels after the reset";
    EXPECT_NE(quad->buffer, nullptr);
}

} // namespace
