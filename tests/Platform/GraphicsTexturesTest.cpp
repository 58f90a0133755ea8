// The graphics layer's textures and surfaces: the null back end's memory, budget, levels,
// locks and copies, and the EGL back end's GL textures (compressed DXT uploads, plain
// uploads, render-target fills and read-back) on Mesa's software rasteriser.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Graphics/GraphicsApi.h"
#include "support/LayerDevice.h"

namespace {

namespace gfx = plat::gfx;
using DeviceHolder = testing_support::LayerDevice;
using testing_support::MakeLayerDevice;

class GraphicsTexturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gfx::ResetGraphicsLayer();
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    }
    void TearDown() override { gfx::ResetGraphicsLayer(); }
};

void FillLevel(gfx::Texture* texture, int face, int level, uint32_t value)
{
    gfx::LockedRect locked;
    ASSERT_EQ(texture->LockRect(face, level, &locked), gfx::kOk);
    const gfx::Texture::Level* stored = texture->GetLevel(face, level);
    for (int32_t y = 0; y < stored->height; ++y)
        for (int32_t x = 0; x < stored->width; ++x)
            std::memcpy(locked.bits + size_t(y) * locked.pitch + size_t(x) * 4u, &value, 4);
    ASSERT_EQ(texture->UnlockRect(face, level), gfx::kOk);
}

TEST_F(GraphicsTexturesTest, LevelsAndSizesFollowTheFormat)
{
    DeviceHolder holder;
    ASSERT_TRUE(MakeLayerDevice(gfx::Backend::Null, &holder));
    gfx::Texture* texture = nullptr;
    ASSERT_EQ(holder.device->CreateTexture(16, 4, 0, 0, gfx::kFormatDXT1, gfx::kPoolSystemMem, &texture), gfx::kOk);
    // The whole chain: 16x4, 8x2, 4x1, 2x1, 1x1; DXT1 rows of 8-byte blocks.
    ASSERT_EQ(texture->levels, 5);
    const uint32_t pitches[] = {32, 16, 8, 8, 8};
    for (int level = 0; level < 5; ++level) {
        EXPECT_EQ(texture->GetLevel(0, level)->pitch, pitches[level]) << level;
        EXPECT_EQ(texture->GetLevel(0, level)->size, pitches[level]) << level;
    }
    EXPECT_EQ(texture->StorageSize(), 72u);
    EXPECT_EQ(texture->GetLevel(0, 5), nullptr);
    EXPECT_EQ(texture->GetLevel(1, 0), nullptr);
    texture->Release();

    gfx::Texture* volume = nullptr;
    ASSERT_EQ(holder.device->CreateVolumeTexture(4, 4, 4, 0, 0, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &volume), gfx::kOk);
    EXPECT_EQ(volume->levels, 3);
    EXPECT_EQ(volume->StorageSize(), uint64_t(4 * 4 * 4 * 4 + 2 * 2 * 2 * 4 + 4));
    volume->Release();

    // Sizes and formats the layer cannot hold are refused.
    gfx::Texture* refused = nullptr;
    EXPECT_EQ(holder.device->CreateTexture(0, 4, 1, 0, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &refused), gfx::kErrInvalidCall);
    EXPECT_EQ(holder.device->CreateTexture(4, 4, 1, 0, gfx::kFormatD16, gfx::kPoolDefault, &refused), gfx::kErrInvalidCall);
    EXPECT_EQ(holder.device->CreateTexture(4, 4, 1, gfx::kUsageRenderTarget, gfx::kFormatDXT1, gfx::kPoolDefault, &refused),
              gfx::kErrInvalidCall);
}

TEST_F(GraphicsTexturesTest, EachLevelHasOneSurfaceThatCountsWithItsTexture)
{
    DeviceHolder holder;
    ASSERT_TRUE(MakeLayerDevice(gfx::Backend::Null, &holder));
    gfx::Device& device = *holder.device;
    gfx::Texture* cube = nullptr;
    ASSERT_EQ(device.CreateCubeTexture(8, 2, gfx::kUsageRenderTarget, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &cube),
              gfx::kOk);
    // Every face's every level, asked for twice: the same surface both times, its own for
    // each place, and each reference handed out is one on the texture.
    std::vector<gfx::Surface*> seen;
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < 2; ++level) {
            SCOPED_TRACE(face * 10 + level);
            gfx::Surface* first = nullptr;
            gfx::Surface* again = nullptr;
            ASSERT_EQ(cube->GetCubeMapSurface(face, level, &first), gfx::kOk);
            ASSERT_EQ(cube->GetCubeMapSurface(face, level, &again), gfx::kOk);
            EXPECT_EQ(first, again);
            EXPECT_EQ(first->face, face);
            EXPECT_EQ(first->level, level);
            EXPECT_EQ(first->width, 8 >> level);
            EXPECT_EQ(cube->References(), 3);
            EXPECT_EQ(first->References(), 3);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), first), 0);
            seen.push_back(first);
            EXPECT_EQ(first->Release(), 2);
            EXPECT_EQ(again->Release(), 1);
        }
    gfx::Surface* outside = nullptr;
    EXPECT_EQ(cube->GetCubeMapSurface(6, 0, &outside), gfx::kErrInvalidCall);
    EXPECT_EQ(cube->GetCubeMapSurface(0, 2, &outside), gfx::kErrInvalidCall);
    EXPECT_EQ(cube->References(), 1);

    // A level bound as the render target outlives the engine's own reference to the
    // texture, and is given back with it when the device lets go.
    gfx::Surface* target = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(3, 0, &target), gfx::kOk);
    ASSERT_EQ(device.SetRenderTarget(0, target), gfx::kOk);
    EXPECT_EQ(target->Release(), 2);
    EXPECT_EQ(cube->Release(), 1);
    EXPECT_EQ(device.GetRenderTarget(), target);
    EXPECT_EQ(target->width, 8);
    gfx::Surface* back = nullptr;
    ASSERT_EQ(device.GetBackBuffer(&back), gfx::kOk);
    ASSERT_EQ(device.SetRenderTarget(0, back), gfx::kOk);
    back->Release();
}

TEST_F(GraphicsTexturesTest, DefaultPoolObjectsCountAgainstTheBudget)
{
    DeviceHolder holder;
    // The 64 x 64 back buffer is the display's; the budget holds one 32 x 32 texture.
    ASSERT_TRUE(MakeLayerDevice(gfx::Backend::Null, &holder, 32 * 32 * 4 + 100));
    gfx::Device& device = *holder.device;
    const uint32_t start = device.GetAvailableTextureMem();
    gfx::Texture* first = nullptr;
    ASSERT_EQ(device.CreateTexture(32, 32, 1, 0, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &first), gfx::kOk);
    EXPECT_EQ(device.GetAvailableTextureMem(), start - 32 * 32 * 4);
    gfx::Texture* second = nullptr;
    EXPECT_EQ(device.CreateTexture(32, 32, 1, 0, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &second), gfx::kErrOutOfVideoMemory);
    gfx::Surface* plain = nullptr;
    EXPECT_EQ(device.CreateOffscreenPlainSurface(32, 32, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &plain),
              gfx::kErrOutOfVideoMemory);
    // System memory is not the device's to count.
    gfx::Texture* system = nullptr;
    ASSERT_EQ(device.CreateTexture(32, 32, 1, 0, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &system), gfx::kOk);
    // A level surface keeps its texture, and with it the budget, until both are gone.
    gfx::Surface* level = nullptr;
    ASSERT_EQ(first->GetSurfaceLevel(0, &level), gfx::kOk);
    EXPECT_EQ(first->Release(), 1);
    EXPECT_EQ(device.GetAvailableTextureMem(), start - 32 * 32 * 4);
    EXPECT_EQ(level->Release(), 0);
    EXPECT_EQ(device.GetAvailableTextureMem(), start);
    system->Release();
}

TEST_F(GraphicsTexturesTest, UpdatesCopyDirtyFacesFromTheMatchingLevel)
{
    DeviceHolder holder;
    ASSERT_TRUE(MakeLayerDevice(gfx::Backend::Null, &holder));
    gfx::Device& device = *holder.device;
    gfx::Texture* system = nullptr;
    gfx::Texture* video = nullptr;
    ASSERT_EQ(device.CreateCubeTexture(8, 0, 0, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &system), gfx::kOk);
    // The video copy starts at the source's second level (4 x 4).
    ASSERT_EQ(device.CreateCubeTexture(4, 0, 0, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &video), gfx::kOk);
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < system->levels; ++level)
            FillLevel(system, face, level, 0x100u * uint32_t(face) + uint32_t(level));
    gfx::LockedRect locked;
    EXPECT_EQ(video->LockRect(0, 0, &locked), gfx::kErrInvalidCall);

    ASSERT_EQ(device.UpdateTexture(system, video), gfx::kOk);
    for (int face = 0; face < 6; ++face) {
        EXPECT_FALSE(system->IsDirty(face));
        for (int level = 0; level < video->levels; ++level)
            EXPECT_EQ(*reinterpret_cast<const uint32_t*>(video->LevelData(face, level)), 0x100u * uint32_t(face) + uint32_t(level + 1));
    }
    // Only what was written since goes again.
    FillLevel(system, 3, 1, 0xAAu);
    std::memset(system->LevelData(4, 1), 0xBB, 4);
    ASSERT_EQ(device.UpdateTexture(system, video), gfx::kOk);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(video->LevelData(3, 0)), 0xAAu);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(video->LevelData(4, 0)), 0x401u);
    system->AddDirtyRect(-1);
    ASSERT_EQ(device.UpdateTexture(system, video), gfx::kOk);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(video->LevelData(4, 0)), 0xBBBBBBBBu);

    // Mismatched pools, kinds and formats are refused.
    gfx::Texture* flat = nullptr;
    ASSERT_EQ(device.CreateTexture(4, 4, 1, 0, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &flat), gfx::kOk);
    EXPECT_EQ(device.UpdateTexture(system, flat), gfx::kErrInvalidCall);
    EXPECT_EQ(device.UpdateTexture(video, system), gfx::kErrInvalidCall);
    flat->Release();
    system->Release();
    video->Release();
}

TEST_F(GraphicsTexturesTest, SurfaceCopiesStayInsideTheirSurfaces)
{
    DeviceHolder holder;
    ASSERT_TRUE(MakeLayerDevice(gfx::Backend::Null, &holder));
    gfx::Device& device = *holder.device;
    gfx::Surface* system = nullptr;
    gfx::Surface* video = nullptr;
    ASSERT_EQ(device.CreateOffscreenPlainSurface(8, 8, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &system), gfx::kOk);
    ASSERT_EQ(device.CreateOffscreenPlainSurface(8, 8, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &video), gfx::kOk);
    gfx::LockedRect locked;
    ASSERT_EQ(device.LockSurface(system, &locked), gfx::kOk);
    for (int i = 0; i < 64; ++i)
        reinterpret_cast<uint32_t*>(locked.bits)[i] = uint32_t(i);
    ASSERT_EQ(device.UnlockSurface(system), gfx::kOk);

    const gfx::Rect rect{2, 2, 6, 6};
    ASSERT_EQ(device.UpdateSurface(system, &rect, video, 0, 4), gfx::kOk);
    const auto* out = reinterpret_cast<const uint32_t*>(video->Data());
    EXPECT_EQ(out[4 * 8 + 0], 18u);
    EXPECT_EQ(out[7 * 8 + 3], 45u);
    EXPECT_EQ(out[3 * 8 + 0], 0u);
    // A rectangle that would land outside the destination is refused, not cut.
    EXPECT_EQ(device.UpdateSurface(system, &rect, video, 5, 0), gfx::kErrInvalidCall);
    EXPECT_EQ(device.UpdateSurface(system, &rect, video, -1, 0), gfx::kErrInvalidCall);

    // Fills are clipped to the surface; system memory is not filled by the device.
    const gfx::Rect beyond{6, 6, 20, 20};
    ASSERT_EQ(device.ColorFill(video, &beyond, 0xFF00FF00u), gfx::kOk);
    const auto* filled = reinterpret_cast<const uint32_t*>(video->Data());
    EXPECT_EQ(filled[7 * 8 + 7], 0xFF00FF00u);
    EXPECT_EQ(filled[5 * 8 + 7], 0u);
    EXPECT_EQ(device.ColorFill(system, nullptr, 0), gfx::kErrInvalidCall);

    // A render target reads back into system memory of its size and format.
    gfx::Surface* target = nullptr;
    ASSERT_EQ(device.CreateRenderTarget(8, 8, gfx::kFormatA8R8G8B8, 0, 0, false, &target), gfx::kOk);
    ASSERT_EQ(device.ColorFill(target, nullptr, 0xFF123456u), gfx::kOk);
    ASSERT_EQ(device.GetRenderTargetData(target, system), gfx::kOk);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(system->Data())[63], 0xFF123456u);
    EXPECT_EQ(device.LockSurface(target, &locked), gfx::kErrInvalidCall);
    EXPECT_EQ(device.GetRenderTargetData(video, system), gfx::kErrInvalidCall);
    target->Release();
    system->Release();
    video->Release();
}

// A keyed copy takes, for each destination pixel, the source pixel under its centre,
// (2 * i + 1) * from / (2 * to) on each axis, whether it copies 1:1, shrinks or stretches
// by an uneven ratio, and from any corner of the source; pixels equal to the key leave
// what was there, while a pixel of the key's colour with alpha set is copied. The source
// numbers its pixels, so a wrong step shows as a wrong number. The 1:1 widths include the
// ones that end a row in a part of four pixels and in none.
TEST_F(GraphicsTexturesTest, AKeyedCopyTakesThePixelUnderEachCentreAtAnyScale)
{
    DeviceHolder holder;
    ASSERT_TRUE(MakeLayerDevice(gfx::Backend::Null, &holder));
    gfx::Device& device = *holder.device;
    constexpr int kSource = 300; // wider than one stretch of precomputed columns
    constexpr int kTarget = 700;
    constexpr uint32_t kKey = 0x00FF00FFu;
    constexpr uint32_t kGround = 0xFF101010u;
    gfx::Surface* source = nullptr;
    gfx::Surface* target = nullptr;
    ASSERT_EQ(device.CreateOffscreenPlainSurface(kSource, kSource, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &source),
              gfx::kOk);
    ASSERT_EQ(device.CreateOffscreenPlainSurface(kTarget, kTarget, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &target),
              gfx::kOk);
    // Every seventh pixel is the key and every eleventh the key's colour, opaque; the
    // others hold their own position.
    const auto sourcePixel = [](int x, int y) {
        if ((x + y * kSource) % 7 == 3)
            return kKey;
        if ((x + y * kSource) % 11 == 5)
            return 0xFF000000u | kKey;
        return 0xFF000000u | uint32_t(y * kSource + x);
    };
    for (int y = 0; y < kSource; ++y)
        for (int x = 0; x < kSource; ++x) {
            const uint32_t pixel = sourcePixel(x, y);
            std::memcpy(source->Data() + size_t(y) * source->Pitch() + size_t(x) * 4u, &pixel, 4);
        }
    struct Case {
        gfx::Rect from;
        int width, height; // 0: as the source rectangle
    };
    const Case cases[] = {
        {{0, 0, 9, 5}, 0, 0},            // a glyph, 1:1
        {{13, 7, 22, 12}, 0, 0},         // 1:1 from inside the sheet
        {{4, 2, 5, 6}, 0, 0},            // 1:1, one column
        {{6, 3, 9, 8}, 0, 0},            // 1:1, three columns
        {{8, 1, 12, 4}, 0, 0},           // 1:1, four columns
        {{3, 9, 10, 13}, 0, 0},          // 1:1, a column short of eight
        {{20, 2, 28, 5}, 0, 0},          // 1:1, eight columns
        {{31, 6, 46, 9}, 0, 0},          // 1:1, a column short of sixteen
        {{40, 11, 56, 15}, 0, 0},        // 1:1, sixteen columns
        {{57, 3, 74, 7}, 0, 0},          // 1:1, a column past sixteen
        {{283, 296, 300, 300}, 0, 0},    // 1:1, up to the last pixel of the sheet
        {{0, 0, 300, 300}, 0, 0},        // 1:1, the whole sheet
        {{0, 0, 3, 2}, 6, 4},            // twice the size
        {{5, 4, 12, 9}, 10, 13},         // uneven stretch, different on each axis
        {{2, 1, 299, 290}, 130, 70},     // shrunk
        {{0, 0, 300, 300}, 650, 613},    // more columns than one stretch of them
        {{1, 1, 17, 4}, 16, 9},          // one axis 1:1, the other stretched
    };
    for (const Case& c : cases) {
        ASSERT_EQ(device.ColorFill(target, nullptr, kGround), gfx::kOk);
        const int fromWidth = c.from.right - c.from.left;
        const int fromHeight = c.from.bottom - c.from.top;
        const int toWidth = c.width ? c.width : fromWidth;
        const int toHeight = c.height ? c.height : fromHeight;
        constexpr int kX = 11;
        constexpr int kY = 6;
        ASSERT_EQ(device.UpdateSurfaceKeyed(source, &c.from, target, kX, kY, kKey, c.width, c.height), gfx::kOk);
        int wrong = 0;
        for (int y = 0; y < toHeight + 2 && wrong < 5; ++y)
            for (int x = 0; x < toWidth + 2 && wrong < 5; ++x) {
                const int outX = kX - 1 + x;
                const int outY = kY - 1 + y;
                uint32_t expected = kGround;
                if (x >= 1 && y >= 1 && x <= toWidth && y <= toHeight) {
                    const int fromX = c.from.left + int((int64_t(x - 1) * 2 + 1) * fromWidth / (int64_t(toWidth) * 2));
                    const int fromY = c.from.top + int((int64_t(y - 1) * 2 + 1) * fromHeight / (int64_t(toHeight) * 2));
                    if (sourcePixel(fromX, fromY) != kKey)
                        expected = sourcePixel(fromX, fromY);
                }
                uint32_t pixel = 0;
                std::memcpy(&pixel, target->Data() + size_t(outY) * target->Pitch() + size_t(outX) * 4u, 4);
                if (pixel != expected) {
                    ++wrong;
                    ADD_FAILURE() << "from " << c.from.left << "," << c.from.top << " " << fromWidth << "x" << fromHeight
                                  << " to " << toWidth << "x" << toHeight << ": pixel " << outX << "," << outY << " is "
                                  << std::hex << pixel << ", not " << expected;
                }
            }
    }
    target->Release();
    source->Release();
}

// The screen cleared each frame and text copied over it: a clear of the same colour over
// the same area writes again only the rectangles copied since the last one, and still
// leaves every pixel as a whole clear would. Another colour, another area, or a hand on
// the pixels through a lock between the frames makes the clear write everything again.
TEST_F(GraphicsTexturesTest, AClearRepeatedOverCopiedTextWritesTheTextsRectanglesAlone)
{
    DeviceHolder holder;
    ASSERT_TRUE(MakeLayerDevice(gfx::Backend::Null, &holder));
    gfx::Device& device = *holder.device;
    constexpr int kSize = 64;
    constexpr uint32_t kKey = 0x00FF00FFu;
    constexpr uint32_t kInk = 0xFFFFFFFFu;
    gfx::Surface* glyph = nullptr;
    gfx::Surface* screen = nullptr;
    ASSERT_EQ(device.CreateOffscreenPlainSurface(4, 4, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &glyph), gfx::kOk);
    ASSERT_EQ(device.CreateOffscreenPlainSurface(kSize, kSize, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &screen),
              gfx::kOk);
    // A glyph of ink on a keyed ground: a 2 x 2 block in the middle.
    for (int i = 0; i < 16; ++i) {
        const uint32_t pixel = (i / 4 == 1 || i / 4 == 2) && (i % 4 == 1 || i % 4 == 2) ? kInk : kKey;
        std::memcpy(glyph->Data() + size_t(i / 4) * glyph->Pitch() + size_t(i % 4) * 4u, &pixel, 4);
    }
    const auto expectScreen = [&](uint32_t ground, std::vector<std::pair<int, int>> glyphsAt, const char* frame) {
        int wrong = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                bool ink = false;
                for (const auto& [gx, gy] : glyphsAt)
                    ink = ink || (x >= gx + 1 && x <= gx + 2 && y >= gy + 1 && y <= gy + 2);
                uint32_t pixel = 0;
                // Read as a reader does, through the const pixels.
                const uint8_t* pixels = static_cast<const gfx::Surface*>(screen)->Data();
                std::memcpy(&pixel, pixels + size_t(y) * screen->Pitch() + size_t(x) * 4u, 4);
                if (pixel != (ink ? kInk : ground) && ++wrong <= 3)
                    ADD_FAILURE() << frame << ": pixel " << x << "," << y << " is " << std::hex << pixel;
            }
    };
    const auto drawLine = [&](int x, int y, int glyphs) {
        for (int i = 0; i < glyphs; ++i)
            ASSERT_EQ(device.UpdateSurfaceKeyed(glyph, nullptr, screen, x + 4 * i, y, kKey), gfx::kOk);
    };
    constexpr uint64_t kWhole = uint64_t(kSize) * kSize;
    struct Frame {
        const char* name;
        uint32_t ground;
        gfx::Rect area;
        bool lockFirst;
        uint64_t filled; // pixels this frame's clear writes
    };
    const gfx::Rect all{0, 0, kSize, kSize};
    const Frame frames[] = {
        {"first", 0xFF000000u, all, false, kWhole},
        // The line of 5 glyphs and the lone glyph of the frame before: 20 x 4 and 4 x 4.
        {"same clear", 0xFF000000u, all, false, 20 * 4 + 4 * 4},
        {"same clear again", 0xFF000000u, all, false, 20 * 4 + 4 * 4},
        {"another colour", 0xFF204060u, all, false, kWhole},
        {"locked between", 0xFF204060u, all, true, kWhole},
        {"after the lock", 0xFF204060u, all, false, 20 * 4 + 4 * 4},
        {"another area", 0xFF204060u, gfx::Rect{0, 0, kSize, kSize - 1}, false, kWhole - kSize},
    };
    for (const Frame& frame : frames) {
        if (frame.lockFirst) {
            gfx::LockedRect locked;
            ASSERT_EQ(device.LockSurface(screen, &locked), gfx::kOk);
            std::memset(locked.bits + 30 * locked.pitch, 0x5A, 16); // a write the device cannot see
            ASSERT_EQ(device.UnlockSurface(screen), gfx::kOk);
        }
        const uint64_t before = screen->FilledPixels();
        ASSERT_EQ(device.ColorFill(screen, &frame.area, frame.ground), gfx::kOk);
        drawLine(8, 10, 5);
        drawLine(40, 40, 1);
        EXPECT_EQ(screen->FilledPixels() - before, frame.filled) << frame.name;
        if (frame.area.bottom == kSize)
            expectScreen(frame.ground, {{8, 10}, {12, 10}, {16, 10}, {20, 10}, {24, 10}, {40, 40}}, frame.name);
    }
    screen->Release();
    glyph->Release();
}

// The device writes a fill into memory only when the pixels are next read. Every reader
// (the back buffer's read-back, a lock, a render target's copy, a converting load, a copy
// into the surface) sees the fills and clears in the order they were made, and a locked
// surface takes a fill at once, through the pointer it handed out.
TEST_F(GraphicsTexturesTest, PutOffFillsReachEveryReaderInOrder)
{
    DeviceHolder holder;
    ASSERT_TRUE(MakeLayerDevice(gfx::Backend::Null, &holder));
    gfx::Device& device = *holder.device;
    gfx::Surface* back = nullptr;
    ASSERT_EQ(device.GetBackBuffer(&back), gfx::kOk);
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;

    // A whole fill replaces the one before; a band that only overlaps a corner lands on it.
    ASSERT_EQ(device.ColorFill(back, nullptr, 0xFF111111u), gfx::kOk);
    ASSERT_EQ(device.ColorFill(back, nullptr, 0xFF222222u), gfx::kOk);
    const gfx::Rect corner{60, 0, 80, 2};
    ASSERT_EQ(device.ColorFill(back, &corner, 0xFF333333u), gfx::kOk);
    const gfx::Rect band{0, 1, 64, 3};
    ASSERT_EQ(device.ColorFill(back, &band, 0xFF444444u), gfx::kOk);
    ASSERT_EQ(device.ReadBackBuffer(&pixels, &width, &height), gfx::kOk);
    ASSERT_EQ(pixels.size(), 64u * 64u);
    EXPECT_EQ(pixels[0 * 64 + 61], 0x333333u);
    EXPECT_EQ(pixels[1 * 64 + 61], 0x444444u);
    EXPECT_EQ(pixels[2 * 64 + 5], 0x444444u);
    EXPECT_EQ(pixels[0 * 64 + 59], 0x222222u);
    EXPECT_EQ(pixels[3 * 64 + 5], 0x222222u);

    // The device's clear of a rectangle lands on a fill made before it.
    ASSERT_EQ(device.ColorFill(back, nullptr, 0xFF555555u), gfx::kOk);
    const gfx::Rect middle{10, 10, 20, 20};
    ASSERT_EQ(device.Clear(gfx::kClearTarget, &middle, 0x666666u, 1.0f, 0), gfx::kOk);
    ASSERT_EQ(device.ReadBackBuffer(&pixels, &width, &height), gfx::kOk);
    EXPECT_EQ(pixels[15 * 64 + 15], 0x666666u);
    EXPECT_EQ(pixels[5 * 64 + 5], 0x555555u);

    ASSERT_EQ(device.ColorFill(back, nullptr, 0xFF777777u), gfx::kOk);
    gfx::LockedRect locked;
    ASSERT_EQ(device.LockSurface(back, &locked), gfx::kOk);
    auto lockedPixel = [&](int x, int y) {
        uint32_t value = 0;
        std::memcpy(&value, locked.bits + size_t(y) * locked.pitch + size_t(x) * 4u, 4);
        return value;
    };
    EXPECT_EQ(lockedPixel(63, 63), 0xFF777777u);
    ASSERT_EQ(device.ColorFill(back, &middle, 0xFF888888u), gfx::kOk);
    EXPECT_EQ(lockedPixel(12, 12), 0xFF888888u);
    EXPECT_EQ(lockedPixel(9, 12), 0xFF777777u);
    ASSERT_EQ(device.UnlockSurface(back), gfx::kOk);
    back->Release();

    // A 16-bit target takes the colour converted, read back into system memory.
    gfx::Surface* small = nullptr;
    gfx::Surface* smallCopy = nullptr;
    ASSERT_EQ(device.CreateRenderTarget(4, 4, gfx::kFormatR5G6B5, 0, 0, false, &small), gfx::kOk);
    ASSERT_EQ(device.CreateOffscreenPlainSurface(4, 4, gfx::kFormatR5G6B5, gfx::kPoolSystemMem, &smallCopy), gfx::kOk);
    ASSERT_EQ(device.ColorFill(small, nullptr, 0xFFFF0000u), gfx::kOk);
    ASSERT_EQ(device.GetRenderTargetData(small, smallCopy), gfx::kOk);
    uint16_t red = 0;
    std::memcpy(&red, smallCopy->Data() + smallCopy->Pitch() * 3 + 6, 2);
    EXPECT_EQ(red, 0xF800u);
    smallCopy->Release();
    small->Release();

    // A copy into a filled surface and a converting load out of one.
    gfx::Surface* system = nullptr;
    gfx::Surface* video = nullptr;
    ASSERT_EQ(device.CreateOffscreenPlainSurface(4, 4, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &system), gfx::kOk);
    ASSERT_EQ(device.CreateOffscreenPlainSurface(4, 4, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &video), gfx::kOk);
    ASSERT_EQ(device.ColorFill(video, nullptr, 0xFF0000FFu), gfx::kOk);
    const gfx::Rect one{0, 0, 1, 1};
    ASSERT_EQ(device.UpdateSurface(system, &one, video, 3, 3), gfx::kOk);
    ASSERT_EQ(device.LoadSurfaceFromSurface(system, nullptr, video, nullptr, false, 0), gfx::kOk);
    const auto* loaded = reinterpret_cast<const uint32_t*>(system->Data());
    EXPECT_EQ(loaded[0], 0xFF0000FFu);
    EXPECT_EQ(loaded[15], 0u);
    system->Release();
    video->Release();
}

// The device's clears of the target and of the depth-stencil buffer are put off like a
// fill: whole and partial clears, depth alone, stencil alone and both, in each depth
// format, read back exactly the pixels a clear written at once would leave.
TEST_F(GraphicsTexturesTest, PutOffClearsReadBackAsWrittenAtOnce)
{
    DeviceHolder holder;
    ASSERT_TRUE(MakeLayerDevice(gfx::Backend::Null, &holder));
    gfx::Device& device = *holder.device;

    const gfx::Rect middle{10, 10, 20, 20};
    std::vector<uint32_t> pixels;
    ASSERT_EQ(device.Clear(gfx::kClearTarget, nullptr, 0x102030u, 1.0f, 0), gfx::kOk);
    ASSERT_EQ(device.Clear(gfx::kClearTarget, &middle, 0x405060u, 1.0f, 0), gfx::kOk);
    ASSERT_EQ(device.ReadBackBuffer(&pixels, nullptr, nullptr), gfx::kOk);
    EXPECT_EQ(pixels[15 * 64 + 15], 0x405060u);
    EXPECT_EQ(pixels[9 * 64 + 15], 0x102030u);
    EXPECT_EQ(pixels[63 * 64 + 63], 0x102030u);
    gfx::Surface* back = nullptr;
    ASSERT_EQ(device.GetBackBuffer(&back), gfx::kOk);
    uint32_t stored = 0;
    std::memcpy(&stored, back->Data() + back->Pitch() * 15 + 15 * 4, 4);
    EXPECT_EQ(stored, 0xFF405060u); // the target keeps an opaque alpha
    back->Release();

    struct Step {
        uint32_t flags;
        const gfx::Rect* rect;
        float z;
        uint32_t stencil;
    };
    struct Case {
        gfx::Format format;
        int bytes;
        std::vector<Step> steps;
        uint32_t inside;  // the pixel at (15, 15)
        uint32_t outside; // the pixel at (5, 5)
    };
    const uint32_t zs = gfx::kClearZBuffer | gfx::kClearStencil;
    const Case cases[] = {
        // Depth alone keeps the stencil byte of the whole clear before it.
        {gfx::kFormatD24X8, 4, {{zs, nullptr, 1.0f, 0x12}, {gfx::kClearZBuffer, &middle, 0.5f, 0x99}}, 0x12800000u, 0x12FFFFFFu},
        // Stencil alone keeps the depth.
        {gfx::kFormatD24X8, 4, {{zs, nullptr, 0.0f, 0x34}, {gfx::kClearStencil, &middle, 1.0f, 0x56}}, 0x56000000u, 0x34000000u},
        // A partial whole-pixel clear over a whole one.
        {gfx::kFormatD24X8, 4, {{zs, nullptr, 1.0f, 0x01}, {zs, &middle, 0.0f, 0x02}}, 0x02000000u, 0x01FFFFFFu},
        // Depth alone over the whole surface, frame after frame, keeps the stencil each time
        // (also from a new surface, and with a partial clear after).
        {gfx::kFormatD24X8, 4, {{zs, nullptr, 1.0f, 0x12}, {gfx::kClearZBuffer, nullptr, 0.5f, 0}, {gfx::kClearZBuffer, nullptr, 0.25f, 0}}, 0x12400000u, 0x12400000u},
        {gfx::kFormatD24X8, 4, {{gfx::kClearZBuffer, nullptr, 1.0f, 0}, {gfx::kClearZBuffer, nullptr, 0.0f, 0}, {gfx::kClearZBuffer, &middle, 1.0f, 0}}, 0x00FFFFFFu, 0u},
        {gfx::kFormatD24X8, 4, {{zs, nullptr, 0.0f, 0x34}, {gfx::kClearStencil, nullptr, 1.0f, 0x56}, {gfx::kClearZBuffer, nullptr, 1.0f, 0}}, 0x56FFFFFFu, 0x56FFFFFFu},
        {gfx::kFormatD16, 2, {{gfx::kClearZBuffer, nullptr, 1.0f, 0}, {zs, &middle, 0.25f, 7}}, 0x4000u, 0xFFFFu},
        {gfx::kFormatD32, 4, {{gfx::kClearZBuffer, nullptr, 0.0f, 0}, {gfx::kClearZBuffer, &middle, 1.0f, 0}}, 0xFFFFFFFFu, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        gfx::Surface* depth = nullptr;
        ASSERT_EQ(device.CreateDepthStencilSurface(64, 64, c.format, 0, 0, false, &depth), gfx::kOk);
        ASSERT_EQ(device.SetDepthStencilSurface(depth), gfx::kOk);
        for (const Step& step : c.steps)
            ASSERT_EQ(device.Clear(step.flags, step.rect, 0, step.z, step.stencil), gfx::kOk);
        auto pixel = [&](int x, int y) {
            uint32_t value = 0;
            std::memcpy(&value, depth->Data() + size_t(y) * depth->Pitch() + size_t(x) * size_t(c.bytes), size_t(c.bytes));
            return value;
        };
        EXPECT_EQ(pixel(15, 15), c.inside);
        EXPECT_EQ(pixel(19, 19), c.inside);
        EXPECT_EQ(pixel(5, 5), c.outside);
        EXPECT_EQ(pixel(20, 15), c.outside);
        ASSERT_EQ(device.SetDepthStencilSurface(nullptr), gfx::kOk);
        depth->Release();
    }
}

// A race clears every car's reflection target each time it draws into it, and on the null
// back end nobody reads them: while a texture has no bytes, its levels keep their clears as
// records. Each way to the bytes (a read, a copy to system memory, an update of one face,
// a clear that does not cover the one before) sees every clear of every face, in order,
// and an untouched face as zeros.
TEST_F(GraphicsTexturesTest, ClearsOfATextureWithoutBytesReachItsFirstReader)
{
    constexpr uint32_t kWhole = 0xFF102030u;
    constexpr uint32_t kCorner = 0xFF405060u;
    constexpr uint32_t kOther = 0xFF708090u;
    constexpr uint32_t kUploaded = 0xFFABCDEFu;
    enum class Way { kRead, kCopy, kUpdate, kPartClear };
    const std::pair<Way, const char*> ways[] = {
        {Way::kRead, "read of a level"},
        {Way::kCopy, "copy of the target to system memory"},
        {Way::kUpdate, "update of one face"},
        {Way::kPartClear, "clear of a part over a whole clear"},
    };
    for (const auto& [way, name] : ways) {
        SCOPED_TRACE(name);
        DeviceHolder holder;
        ASSERT_TRUE(MakeLayerDevice(gfx::Backend::Null, &holder));
        gfx::Device& device = *holder.device;
        gfx::Texture* cube = nullptr;
        ASSERT_EQ(device.CreateCubeTexture(8, 1, gfx::kUsageRenderTarget, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &cube),
                  gfx::kOk);
        gfx::Surface* faces[3] = {};
        for (int f = 0; f < 3; ++f)
            ASSERT_EQ(cube->GetCubeMapSurface(f, 0, &faces[f]), gfx::kOk);
        // Face 0: whole, then a corner over it; face 1: whole twice; face 2 untouched.
        const gfx::Rect corner{0, 0, 2, 2};
        ASSERT_EQ(device.SetRenderTarget(0, faces[0]), gfx::kOk);
        ASSERT_EQ(device.Clear(gfx::kClearTarget, nullptr, kWhole, 1.0f, 0), gfx::kOk);
        ASSERT_EQ(device.Clear(gfx::kClearTarget, &corner, kCorner, 1.0f, 0), gfx::kOk);
        // The corner does not cover the whole clear: that one is written then.
        EXPECT_TRUE(cube->HasStorage());
        ASSERT_EQ(device.SetRenderTarget(0, faces[1]), gfx::kOk);
        ASSERT_EQ(device.Clear(gfx::kClearTarget, nullptr, kWhole, 1.0f, 0), gfx::kOk);
        ASSERT_EQ(device.Clear(gfx::kClearTarget, nullptr, kOther, 1.0f, 0), gfx::kOk);

        // Again on a texture without bytes, the corner on face 1 this time after face 0's
        // whole clear, so that face 0's record is written by another face's reader.
        gfx::Texture* fresh = nullptr;
        ASSERT_EQ(device.CreateCubeTexture(8, 1, gfx::kUsageRenderTarget, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &fresh),
                  gfx::kOk);
        gfx::Surface* freshFaces[3] = {};
        for (int f = 0; f < 3; ++f)
            ASSERT_EQ(fresh->GetCubeMapSurface(f, 0, &freshFaces[f]), gfx::kOk);
        ASSERT_EQ(device.SetRenderTarget(0, freshFaces[0]), gfx::kOk);
        ASSERT_EQ(device.Clear(gfx::kClearTarget, nullptr, kOther, 1.0f, 0), gfx::kOk);
        ASSERT_EQ(device.SetRenderTarget(0, freshFaces[1]), gfx::kOk);
        ASSERT_EQ(device.Clear(gfx::kClearTarget, nullptr, kWhole, 1.0f, 0), gfx::kOk);
        EXPECT_FALSE(fresh->HasStorage());
        EXPECT_EQ(freshFaces[1]->FilledPixels(), 0u);
        if (way == Way::kPartClear) {
            ASSERT_EQ(device.Clear(gfx::kClearTarget, &corner, kCorner, 1.0f, 0), gfx::kOk);
            EXPECT_TRUE(fresh->HasStorage());
        }
        gfx::Surface* back = nullptr;
        ASSERT_EQ(device.GetBackBuffer(&back), gfx::kOk);
        ASSERT_EQ(device.SetRenderTarget(0, back), gfx::kOk);
        back->Release();

        std::vector<uint32_t> pixels;
        gfx::Surface* copy = nullptr;
        ASSERT_EQ(device.CreateOffscreenPlainSurface(8, 8, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &copy), gfx::kOk);
        gfx::Texture* system = nullptr;
        ASSERT_EQ(device.CreateCubeTexture(8, 1, 0, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &system), gfx::kOk);
        // The pixel at (x, y) of face f of the fresh texture, through this reader.
        const auto pixel = [&](int f, int x, int y) {
            if (way == Way::kCopy) {
                EXPECT_EQ(device.GetRenderTargetData(freshFaces[f], copy), gfx::kOk);
                uint32_t value = 0;
                std::memcpy(&value, copy->Data() + size_t(y) * copy->Pitch() + size_t(x) * 4u, 4);
                return value;
            }
            EXPECT_EQ(device.ReadTextureLevel(fresh, f, 0, &pixels), gfx::kOk);
            return pixels[size_t(y) * 8u + size_t(x)] | 0xFF000000u;
        };
        if (way == Way::kUpdate) {
            for (int f = 0; f < 6; ++f)
                system->dirty[f] = false;
            FillLevel(system, 1, 0, kUploaded);
            ASSERT_EQ(device.UpdateTexture(system, fresh), gfx::kOk);
        }
        const uint32_t faceOne = way == Way::kUpdate ? kUploaded : kWhole;
        EXPECT_EQ(pixel(0, 0, 0), kOther);
        EXPECT_EQ(pixel(0, 7, 7), kOther);
        EXPECT_EQ(pixel(1, 0, 0), way == Way::kPartClear ? kCorner : faceOne);
        EXPECT_EQ(pixel(1, 5, 6), faceOne);
        EXPECT_EQ(pixel(2, 3, 3), way == Way::kCopy ? 0u : 0xFF000000u);
        EXPECT_TRUE(fresh->HasStorage());

        // The first texture, filled at once by its corner clear, reads as before.
        EXPECT_EQ(device.ReadTextureLevel(cube, 0, 0, &pixels), gfx::kOk);
        EXPECT_EQ(pixels[0] | 0xFF000000u, kCorner);
        EXPECT_EQ(pixels[2 * 8 + 7] | 0xFF000000u, kWhole);
        EXPECT_EQ(device.ReadTextureLevel(cube, 1, 0, &pixels), gfx::kOk);
        EXPECT_EQ(pixels[63] | 0xFF000000u, kOther);

        system->Release();
        copy->Release();
        for (int f = 0; f < 3; ++f) {
            faces[f]->Release();
            freshFaces[f]->Release();
        }
        fresh->Release();
        cube->Release();
    }
}

// ---- EGL ----

// Machines without an EGL display skip these; CI has Mesa's.
// A clear writes the colour's alpha into a texture target, which programs sample (a
// shadow's coverage is its alpha), on both back ends; the back buffer stays opaque (above).
TEST_F(GraphicsTexturesTest, AClearKeepsTheColoursAlphaInATextureTarget)
{
    for (gfx::Backend backend : {gfx::Backend::Null, gfx::Backend::Egl}) {
        SCOPED_TRACE(backend == gfx::Backend::Null ? "null" : "egl");
        gfx::ResetGraphicsLayer();
        DeviceHolder holder;
        ASSERT_TRUE(MakeLayerDevice(backend, &holder));
        gfx::Device& device = *holder.device;
        gfx::Texture* target = nullptr;
        ASSERT_EQ(device.CreateTexture(8, 8, 1, gfx::kUsageRenderTarget, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &target),
                  gfx::kOk);
        gfx::Surface* level = nullptr;
        ASSERT_EQ(target->GetSurfaceLevel(0, &level), gfx::kOk);
        ASSERT_EQ(device.SetRenderTarget(0, level), gfx::kOk);
        gfx::Surface* copy = nullptr;
        ASSERT_EQ(device.CreateOffscreenPlainSurface(8, 8, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &copy), gfx::kOk);
        for (uint32_t colour : {0x00336699u, 0x80336699u, 0xFF336699u}) {
            ASSERT_EQ(device.Clear(gfx::kClearTarget, nullptr, colour, 1.0f, 0), gfx::kOk);
            ASSERT_EQ(device.GetRenderTargetData(level, copy), gfx::kOk);
            uint32_t read = 0;
            std::memcpy(&read, copy->Data() + copy->Pitch() * 4 + 4 * 4, 4);
            EXPECT_EQ(read, colour);
        }
        copy->Release();
        level->Release();
        target->Release();
    }
}

// A colour fill writes its rectangle alone, with the colour's alpha, into a target other
// than the one being drawn, on both back ends; the drawn target stays bound and the
// colour-write state the draws asked for is kept.
TEST_F(GraphicsTexturesTest, AColourFillWritesItsRectangleAloneAndLeavesTheDrawnTargetBound)
{
    for (gfx::Backend backend : {gfx::Backend::Null, gfx::Backend::Egl}) {
        SCOPED_TRACE(backend == gfx::Backend::Null ? "null" : "egl");
        gfx::ResetGraphicsLayer();
        DeviceHolder holder;
        ASSERT_TRUE(MakeLayerDevice(backend, &holder));
        gfx::Device& device = *holder.device;
        gfx::Texture* target = nullptr;
        ASSERT_EQ(device.CreateTexture(8, 8, 1, gfx::kUsageRenderTarget, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &target),
                  gfx::kOk);
        gfx::Surface* level = nullptr;
        ASSERT_EQ(target->GetSurfaceLevel(0, &level), gfx::kOk);
        gfx::Surface* back = device.GetRenderTarget();
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(device.SetRenderTarget(0, level), gfx::kOk);
        ASSERT_EQ(device.Clear(gfx::kClearTarget, nullptr, 0xFF000000u, 1.0f, 0), gfx::kOk);
        ASSERT_EQ(device.SetRenderTarget(0, back), gfx::kOk);
        ASSERT_EQ(device.SetRenderState(gfx::kRsColorWriteEnable, 0), gfx::kOk);
        const gfx::Rect rect{2, 1, 5, 3};
        ASSERT_EQ(device.ColorFill(level, &rect, 0x80336699u), gfx::kOk);

        EXPECT_EQ(device.GetRenderTarget(), back);
        EXPECT_EQ(device.GetRenderState(gfx::kRsColorWriteEnable), 0u);
        gfx::Surface* copy = nullptr;
        ASSERT_EQ(device.CreateOffscreenPlainSurface(8, 8, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &copy), gfx::kOk);
        ASSERT_EQ(device.GetRenderTargetData(level, copy), gfx::kOk);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                uint32_t read = 0;
                std::memcpy(&read, copy->Data() + copy->Pitch() * size_t(y) + 4u * size_t(x), 4);
                const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
                EXPECT_EQ(read, inside ? 0x80336699u : 0xFF000000u) << x << "," << y;
            }
        copy->Release();
        level->Release();
        target->Release();
    }
}

class EglTexturesTest : public GraphicsTexturesTest {
protected:
    void SetUp() override
    {
        GraphicsTexturesTest::SetUp();
        if (!MakeLayerDevice(gfx::Backend::Egl, &holder_))
            GTEST_SKIP() << "no EGL context on this machine";
    }
    DeviceHolder holder_;
};

// One DXT1 block of a single colour: both end points the colour, every index 0.
std::vector<uint8_t> SolidDxt1(uint16_t colour565, int blocks)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < blocks; ++i) {
        const uint8_t block[8] = {uint8_t(colour565), uint8_t(colour565 >> 8), uint8_t(colour565), uint8_t(colour565 >> 8),
                                  0, 0, 0, 0};
        bytes.insert(bytes.end(), block, block + 8);
    }
    return bytes;
}

// DXT blocks go to the GL compressed only where the renderer samples them at full speed: a
// software rasteriser (the one tests run on) gets them decoded, unless told otherwise.
// Either way the texture reads the blocks' colour, and an unchanged one is not sent again.
TEST_F(GraphicsTexturesTest, DxtTakesTheUploadTheRendererSamplesFastest)
{
    struct Case {
        gfx::DxtUpload upload;
        const char* name;
    };
    for (const Case& c : {Case{gfx::DxtUpload::kAuto, "auto"}, Case{gfx::DxtUpload::kCompressed, "compressed"},
                          Case{gfx::DxtUpload::kDecoded, "decoded"}}) {
        SCOPED_TRACE(c.name);
        gfx::ResetGraphicsLayer();
        gfx::SetDxtUpload(c.upload);
        DeviceHolder holder;
        if (!MakeLayerDevice(gfx::Backend::Egl, &holder))
            GTEST_SKIP() << "no EGL context on this machine";
        const bool software = gfx::GetRendererName().find("llvmpipe") != std::string::npos ||
                              gfx::GetRendererName().find("softpipe") != std::string::npos;
        const bool compressed = c.upload == gfx::DxtUpload::kCompressed || (c.upload == gfx::DxtUpload::kAuto && !software);
        gfx::Device& device = *holder.device;
        gfx::Texture* system = nullptr;
        gfx::Texture* video = nullptr;
        ASSERT_EQ(device.CreateTexture(8, 8, 1, 0, gfx::kFormatDXT1, gfx::kPoolSystemMem, &system), gfx::kOk);
        ASSERT_EQ(device.CreateTexture(8, 8, 1, 0, gfx::kFormatDXT1, gfx::kPoolDefault, &video), gfx::kOk);
        const std::vector<uint8_t> blocks = SolidDxt1(0x07E0, 4); // pure green
        gfx::LockedRect locked;
        ASSERT_EQ(system->LockRect(0, 0, &locked), gfx::kOk);
        std::memcpy(locked.bits, blocks.data(), blocks.size());
        ASSERT_EQ(system->UnlockRect(0, 0), gfx::kOk);
        const int uploads = video->uploads;
        ASSERT_EQ(device.UpdateTexture(system, video), gfx::kOk);
        EXPECT_EQ(video->compressedUpload, compressed);
        EXPECT_EQ(video->uploads, uploads + 1);
        std::vector<uint32_t> pixels;
        ASSERT_EQ(device.ReadTextureLevel(video, 0, 0, &pixels), gfx::kOk);
        ASSERT_EQ(pixels.size(), 64u);
        EXPECT_EQ(pixels[27] & 0x00FFFFFFu, 0x00FF00u);
        // Unchanged since, it is not uploaded again.
        ASSERT_EQ(device.UpdateTexture(system, video), gfx::kOk);
        EXPECT_EQ(video->uploads, uploads + 1);
        system->Release();
        video->Release();
    }
}

TEST_F(EglTexturesTest, PlainTexturesAndRenderTargetsRoundTrip)
{
    gfx::Device& device = *holder_.device;
    gfx::Texture* system = nullptr;
    gfx::Texture* video = nullptr;
    ASSERT_EQ(device.CreateTexture(4, 2, 1, 0, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &system), gfx::kOk);
    ASSERT_EQ(device.CreateTexture(4, 2, 1, 0, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &video), gfx::kOk);
    gfx::LockedRect locked;
    ASSERT_EQ(system->LockRect(0, 0, &locked), gfx::kOk);
    const uint32_t texels[8] = {0xFF0000FFu, 0x80FF0000u, 0xFF00FF00u, 0x00FFFFFFu, 1, 2, 3, 0xFFFFFFFFu};
    std::memcpy(locked.bits, texels, sizeof texels);
    ASSERT_EQ(system->UnlockRect(0, 0), gfx::kOk);
    ASSERT_EQ(device.UpdateTexture(system, video), gfx::kOk);
    std::vector<uint32_t> pixels;
    ASSERT_EQ(device.ReadTextureLevel(video, 0, 0, &pixels), gfx::kOk);
    EXPECT_EQ(pixels, std::vector<uint32_t>(texels, texels + 8));

    // A render-target texture is drawn into by the GL; its fill reads back exactly.
    gfx::Texture* target = nullptr;
    ASSERT_EQ(device.CreateTexture(16, 8, 1, gfx::kUsageRenderTarget, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &target),
              gfx::kOk);
    gfx::Surface* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), gfx::kOk);
    ASSERT_EQ(device.ColorFill(level, nullptr, 0xFF000080u), gfx::kOk);
    const gfx::Rect corner{12, 0, 16, 2};
    ASSERT_EQ(device.ColorFill(level, &corner, 0xFFFF8000u), gfx::kOk);
    gfx::Surface* copy = nullptr;
    ASSERT_EQ(device.CreateOffscreenPlainSurface(16, 8, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &copy), gfx::kOk);
    ASSERT_EQ(device.GetRenderTargetData(level, copy), gfx::kOk);
    const auto* read = reinterpret_cast<const uint32_t*>(copy->Data());
    EXPECT_EQ(read[0 * 16 + 13], 0xFFFF8000u);
    EXPECT_EQ(read[1 * 16 + 15], 0xFFFF8000u);
    EXPECT_EQ(read[2 * 16 + 13], 0xFF000080u);
    EXPECT_EQ(read[0 * 16 + 11], 0xFF000080u);
    // As render target 0 it takes the device's clear.
    ASSERT_EQ(device.SetRenderTarget(0, level), gfx::kOk);
    ASSERT_EQ(device.Clear(0x00FF00), gfx::kOk);
    int width = 0;
    int height = 0;
    ASSERT_EQ(device.ReadBackBuffer(&pixels, &width, &height), gfx::kOk);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(pixels[5], 0x00FF00u);
    copy->Release();
    level->Release();
    target->Release();
    system->Release();
    video->Release();
}

TEST_F(EglTexturesTest, AKeyedCopyOntoAGlTargetChangesOnlyItsRectangle)
{
    // Text is copied onto the screen glyph by glyph: each copy reads back and writes only
    // its own rectangle, on a texture target (rows top-down) and on the back buffer (rows
    // bottom-up) alike.
    gfx::Device& device = *holder_.device;
    gfx::Surface* glyph = nullptr;
    ASSERT_EQ(device.CreateOffscreenPlainSurface(3, 2, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &glyph), gfx::kOk);
    constexpr uint32_t kKey = 0xFF00FF;
    const uint32_t texels[6] = {0xFFFF0000u, kKey, 0xFF00FF00u, kKey, 0xFF0000FFu, 0xFFFFFFFFu};
    std::memcpy(glyph->Data(), texels, sizeof texels);

    gfx::Texture* texture = nullptr;
    ASSERT_EQ(device.CreateTexture(16, 8, 1, gfx::kUsageRenderTarget, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &texture),
              gfx::kOk);
    gfx::Surface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), gfx::kOk);
    gfx::Surface* back = nullptr;
    ASSERT_EQ(device.GetBackBuffer(&back), gfx::kOk);
    for (gfx::Surface* target : {level, back}) {
        const int width = target->width;
        const int height = target->height;
        // Row 4 differs from the rest, so that rows read back from the wrong place show.
        constexpr uint32_t kGround = 0xFF000080u;
        constexpr uint32_t kStripe = 0xFF408000u;
        ASSERT_EQ(device.ColorFill(target, nullptr, kGround), gfx::kOk);
        const gfx::Rect row4{0, 4, width, 5};
        ASSERT_EQ(device.ColorFill(target, &row4, kStripe), gfx::kOk);
        ASSERT_EQ(device.UpdateSurfaceKeyed(glyph, nullptr, target, 5, 3, kKey), gfx::kOk);
        gfx::Surface* copy = nullptr;
        ASSERT_EQ(device.CreateOffscreenPlainSurface(width, height, target->format, gfx::kPoolSystemMem, &copy), gfx::kOk);
        ASSERT_EQ(device.GetRenderTargetData(target, copy), gfx::kOk);
        auto at = [&](int x, int y) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, copy->Data() + size_t(y) * copy->Pitch() + size_t(x) * 4u, 4);
            return pixel | 0xFF000000u; // the back buffer has no alpha of its own
        };
        EXPECT_EQ(at(5, 3), 0xFFFF0000u) << target->width;
        EXPECT_EQ(at(6, 3), kGround) << "a keyed texel leaves what was there";
        EXPECT_EQ(at(7, 3), 0xFF00FF00u);
        EXPECT_EQ(at(5, 4), kStripe);
        EXPECT_EQ(at(6, 4), 0xFF0000FFu);
        EXPECT_EQ(at(7, 4), 0xFFFFFFFFu);
        for (const auto& [x, y] : {std::pair{4, 3}, {5, 2}, {7, 5}, {0, 0}, {width - 1, height - 1}})
            EXPECT_EQ(at(x, y), kGround) << x << "," << y;
        EXPECT_EQ(at(8, 4), kStripe);
        EXPECT_EQ(at(4, 4), kStripe);
        copy->Release();
    }
    back->Release();
    level->Release();
    texture->Release();
    glyph->Release();
}

// A surface-mode font drawn larger than its sheet stretches each glyph: every destination
// pixel takes the source pixel under it, and keyed ones still leave what was there.
TEST_F(EglTexturesTest, AKeyedCopyStretchesToTheSizeAsked)
{
    gfx::Device& device = *holder_.device;
    gfx::Surface* glyph = nullptr;
    ASSERT_EQ(device.CreateOffscreenPlainSurface(3, 2, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &glyph), gfx::kOk);
    constexpr uint32_t kKey = 0xFF00FF;
    const uint32_t texels[6] = {0xFFFF0000u, kKey, 0xFF00FF00u, kKey, 0xFF0000FFu, 0xFFFFFFFFu};
    std::memcpy(glyph->Data(), texels, sizeof texels);
    gfx::Surface* back = nullptr;
    ASSERT_EQ(device.GetBackBuffer(&back), gfx::kOk);
    constexpr uint32_t kGround = 0xFF000080u;
    ASSERT_EQ(device.ColorFill(back, nullptr, kGround), gfx::kOk);
    // Twice as wide and twice as high: a 6 x 4 block at (5, 3).
    ASSERT_EQ(device.UpdateSurfaceKeyed(glyph, nullptr, back, 5, 3, kKey, 6, 4), gfx::kOk);
    EXPECT_EQ(device.UpdateSurfaceKeyed(glyph, nullptr, back, back->width - 5, 0, kKey, 6, 4), gfx::kErrInvalidCall)
        << "a stretched block past the edge";
    gfx::Surface* copy = nullptr;
    ASSERT_EQ(device.CreateOffscreenPlainSurface(back->width, back->height, back->format, gfx::kPoolSystemMem, &copy),
              gfx::kOk);
    ASSERT_EQ(device.GetRenderTargetData(back, copy), gfx::kOk);
    auto at = [&](int x, int y) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, copy->Data() + size_t(y) * copy->Pitch() + size_t(x) * 4u, 4);
        return pixel | 0xFF000000u;
    };
    // Each source pixel becomes a 2 x 2 square.
    const uint32_t expected[2][3] = {{0xFFFF0000u, kGround, 0xFF00FF00u}, {kGround, 0xFF0000FFu, 0xFFFFFFFFu}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(at(5 + x, 3 + y), expected[y / 2][x / 2]) << x << "," << y;
    for (const auto& [x, y] : {std::pair{4, 3}, {11, 3}, {5, 2}, {5, 7}, {10, 7}})
        EXPECT_EQ(at(x, y), kGround) << x << "," << y;
    copy->Release();
    back->Release();
    glyph->Release();
}

} // namespace
