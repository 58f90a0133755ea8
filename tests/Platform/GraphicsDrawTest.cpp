// The graphics layer's draws on EGL (Mesa's software rasteriser), checked by their pixels:
// pre-transformed rectangles covering exactly their pixels in the back buffer and in
// render-target textures, colour elements read B, G, R, A, the three kinds of draws with
// start and base vertices, buffer ranges uploaded with discard and without, layouts from
// declarations, viewport, depth and depth bias, culling, blending, colour writing, flat shading and
// samplers. The fixed-function stages come from the program cache; stage 0 hands on the
// vertex colour (or the texture) unless a test says otherwise.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/GraphicsStates.h"
#include "support/LayerDevice.h"

namespace {

namespace gfx = plat::gfx;

// Both colours leave the top byte at zero, as At() does with the pixels it returns, so they can be
// compared directly.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
// In Direct3D's flags 324 is 0x144: 0x004 for the pre-transformed position, 0x040 for the diffuse
// colour and 0x100 for one coordinate set. 0x42 below is 0x002 for a plain position with the same
// 0x040.
constexpr uint32_t kScreenFormat = 324; // pre-transformed position, diffuse, one coordinate set
constexpr uint32_t kWorldFormat = 0x42; // position, diffuse

// The members follow the order that kScreenFormat prescribes: 16 bytes of position, the colour at
// 16 and the coordinates at 20. Reordering them would make the device read one element as another.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour; // ARGB
    float u, v;
};
// The size doubles as the stride of the draws, so padding would shift the vertices after the
// first.
static_assert(sizeof(ScreenVertex) == 28);

// 16 bytes for kWorldFormat. The position goes through the transforms; no test here sets a matrix,
// so it is given in clip space.
struct WorldVertex {
    float x, y, z;
    uint32_t colour;
};

// A rectangle as a strip of two triangles, in pixels.
void Rectangle(ScreenVertex* out, float left, float top, float right, float bottom, uint32_t colour, float z = 0.5f)
{
    // The zigzag order is what a strip needs: its triangles are 0, 1, 2 and then 1, 2, 3, which
    // together fill the rectangle. The coordinates run from (0, 0) at the top left to (1, 1) at
    // the bottom right.
    out[0] = {left, top, z, 1.0f, colour, 0.0f, 0.0f};
    out[1] = {right, top, z, 1.0f, colour, 1.0f, 0.0f};
    out[2] = {left, bottom, z, 1.0f, colour, 0.0f, 1.0f};
    out[3] = {right, bottom, z, 1.0f, colour, 1.0f, 1.0f};
}

// A test draws with the helpers, reads the picture with Pixels() and looks into it with At() or
// ExpectRectangle(). SetUp leaves a 64 x 64 target without culling or lighting, the ScreenVertex
// layout and stage 0 passing the vertex colour, and a test changes just the states it is about.
// Buffers and textures made by the helpers belong to the test, which releases them itself.
class GraphicsDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gfx::ResetGraphicsLayer();
        // Stage and sampler states are set through free functions and kept in a record outside the
        // device, so a new device alone would not clear what an earlier test left there.
        gfx::ResetStateRecord();
        // Mesa reads this variable when it chooses a driver, so it must be set before the context
        // is made. The exact pixel values below count on the software rasteriser.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // If this fails, GoogleTest skips the test's body, so device_ is not used while it is
        // still null.
        ASSERT_TRUE(testing_support::MakeLayerDevice(gfx::Backend::Egl, &holder_)) << "no EGL context on this machine";
        device_ = holder_.device;
        // The helpers' rectangles should show whatever their winding, and the vertex colours
        // should arrive unlit; the culling test sets its own mode.
        device_->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
        device_->SetRenderState(gfx::kRsLighting, 0);
        device_->SetFVF(kScreenFormat);
        PassDiffuse();
    }
    void TearDown() override
    {
        holder_.api.reset();
        // The holder keeps the device as a plain pointer, so it is deleted by hand, and cleared
        // because the holder outlives this function.
        delete holder_.device;
        holder_.device = nullptr;
        gfx::ResetStateRecord();
        gfx::ResetGraphicsLayer();
    }

    // Stage 0 hands on the vertex colour and alpha; stage 1 ends the stages.
    static void PassDiffuse()
    {
        // SelectArg1 hands its first argument on unchanged. A test that wants the texture instead
        // has to change no more than the first arguments.
        gfx::SetTextureStageState(0, gfx::kStageColorOp, gfx::kOpSelectArg1);
        gfx::SetTextureStageState(0, gfx::kStageColorArg1, gfx::kArgDiffuse);
        gfx::SetTextureStageState(0, gfx::kStageAlphaOp, gfx::kOpSelectArg1);
        gfx::SetTextureStageState(0, gfx::kStageAlphaArg1, gfx::kArgDiffuse);
        gfx::SetTextureStageState(1, gfx::kStageColorOp, gfx::kOpDisable);
        gfx::SetTextureStageState(1, gfx::kStageAlphaOp, gfx::kOpDisable);
    }

    // The rectangle is drawn with the states and the layout in force, which must still be
    // kScreenFormat. A failed assertion leaves this helper alone; the calling test goes on.
    void DrawRectangle(float left, float top, float right, float bottom, uint32_t colour, float z = 0.5f)
    {
        ScreenVertex quad[4];
        Rectangle(quad, left, top, right, bottom, colour, z);
        ASSERT_EQ(device_->DrawPrimitiveUP(gfx::kPrimitiveTriangleStrip, 2, quad, sizeof(ScreenVertex)), gfx::kOk);
    }

    // The picture comes from the render target in force: after TargetTexture() it is the
    // texture's, not the back buffer's. The width is kept for At(), which therefore fits the
    // picture read last.
    std::vector<uint32_t> Pixels()
    {
        std::vector<uint32_t> pixels;
        int width = 0;
        int height = 0;
        EXPECT_EQ(device_->ReadBackBuffer(&pixels, &width, &height), gfx::kOk);
        width_ = width;
        return pixels;
    }
    uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) const
    {
        // The mask drops alpha, so a wrong alpha in the target goes unnoticed here. The
        // coordinates are not checked against the picture.
        return pixels[size_t(y) * size_t(width_) + size_t(x)] & 0xFFFFFF;
    }

    // Every pixel of the 64 x 64 picture is inside's colour within the rectangle and
    // outside's beyond it; the first wrong pixel is named.
    void ExpectRectangle(const std::vector<uint32_t>& pixels, int left, int top, int right, int bottom,
                         uint32_t inside, uint32_t outside)
    {
        // Checked before the loops, because At() indexes without a bound.
        ASSERT_EQ(pixels.size(), 64u * 64u);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Right and bottom are exclusive: 10, 20, 40, 30 means columns 10 to 39 and rows
                // 20 to 29. With 0, 0, 0, 0 no pixel is inside, and the whole picture must have
                // the outside colour.
                const bool in = x >= left && x < right && y >= top && y < bottom;
                const uint32_t expected = in ? inside : outside;
                if (At(pixels, x, y) != expected) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << At(pixels, x, y)
                                  << ", not 0x" << expected;
                    // Stopping here keeps one misplaced rectangle from reporting up to 4096
                    // pixels.
                    return;
                }
            }
    }

    // A vertex buffer filled with the vertices, and an index buffer with the indices.
    template <typename Vertex> gfx::Buffer* VertexBuffer(const std::vector<Vertex>& vertices)
    {
        gfx::Buffer* buffer = nullptr;
        const uint32_t length = uint32_t(vertices.size() * sizeof(Vertex));
        EXPECT_EQ(device_->CreateVertexBuffer(length, gfx::kUsageWriteOnly, 0, gfx::kPoolDefault, &buffer), gfx::kOk);
        // Offset 0 and size 0 lock the whole buffer.
        void* bits = device_->Lock(buffer, 0, 0, 0);
        EXPECT_NE(bits, nullptr);
        std::memcpy(bits, vertices.data(), length);
        EXPECT_EQ(device_->Unlock(buffer), gfx::kOk);
        return buffer;
    }
    gfx::Buffer* IndexBuffer(const std::vector<uint16_t>& indices)
    {
        gfx::Buffer* buffer = nullptr;
        // Two bytes for an index; the true passed below asks for 16-bit indices to match.
        const uint32_t length = uint32_t(indices.size() * 2);
        EXPECT_EQ(device_->CreateIndexBuffer(length, gfx::kUsageWriteOnly, true, gfx::kPoolDefault, &buffer), gfx::kOk);
        std::memcpy(device_->Lock(buffer, 0, 0, 0), indices.data(), length);
        EXPECT_EQ(device_->Unlock(buffer), gfx::kOk);
        return buffer;
    }

    // A render-target texture of the back buffer's size, made the render target.
    gfx::Texture* TargetTexture()
    {
        gfx::Texture* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture(64, 64, 1, gfx::kUsageRenderTarget, gfx::kFormatA8R8G8B8, gfx::kPoolDefault,
                                         &texture),
                  gfx::kOk);
        gfx::Surface* level = nullptr;
        EXPECT_EQ(texture->GetSurfaceLevel(0, &level), gfx::kOk);
        EXPECT_EQ(device_->SetRenderTarget(0, level), gfx::kOk);
        // GetSurfaceLevel handed out a reference of its own. It is dropped once the level is
        // bound, so that the caller has the texture alone to release.
        level->Release();
        return texture;
    }

    // The target texture's pixels as the engine reads them back: through a system-memory
    // copy, top row first.
    std::vector<uint32_t> TexturePixels(gfx::Texture* texture)
    {
        std::vector<uint32_t> pixels;
        EXPECT_EQ(device_->ReadTextureLevel(texture, 0, 0, &pixels), gfx::kOk);
        // ReadTextureLevel reports no width, so the size TargetTexture() uses is set for At().
        width_ = 64;
        return pixels;
    }

    // A 2 x 2 texture of four colours in the default pool, rows top first: red, green /
    // blue, white; levels below the top one are each a single colour of their own.
    gfx::Texture* FourColourTexture(int levels = 1, const uint32_t* levelColours = nullptr)
    {
        // The texels are written into a system-memory texture, which can be locked, and
        // UpdateTexture then copies them into the one in the default pool. The copy is complete
        // after that call, so the source is released at once.
        gfx::Texture* source = nullptr;
        EXPECT_EQ(device_->CreateTexture(2, 2, levels, 0, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &source), gfx::kOk);
        const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
        for (int level = 0; level < levels; ++level) {
            gfx::LockedRect locked;
            EXPECT_EQ(source->LockRect(0, level, &locked), gfx::kOk);
            // Level 0 is 2 x 2 and level 1 is 1 x 1. A third level would come out as size 0 and
            // stay unfilled, so two is the limit.
            const int size = 2 >> level;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    // levelColours is indexed by the level itself, so its entry 0 is not used, and
                    // it may be null when there is one level.
                    const uint32_t texel = level == 0 ? texels[y * 2 + x] : levelColours[level];
                    // Rows are found by the pitch, which may be larger than the texels of a row.
                    std::memcpy(locked.bits + y * locked.pitch + x * 4, &texel, 4);
                }
            EXPECT_EQ(source->UnlockRect(0, level), gfx::kOk);
        }
        gfx::Texture* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture(2, 2, levels, 0, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &texture), gfx::kOk);
        EXPECT_EQ(device_->UpdateTexture(source, texture), gfx::kOk);
        source->Release();
        return texture;
    }

    testing_support::LayerDevice holder_;
    // The same pointer as holder_.device, kept for short; holder_ is what TearDown deletes
    // through.
    gfx::Device* device_ = nullptr;
    int width_ = 64;
};

// ---- Coverage and the screen's orientation ----

TEST_F(GraphicsDrawTest, PretransformedRectangleCoversExactlyItsPixels)
{
    // Edges on whole coordinates, and edges half-way between them, cover the pixels
    // whose centres (whole coordinates) lie inside, top and left edges included.
    struct Case {
        float left, top, right, bottom;
        // Right and bottom are the first pixels beyond. From 9.5 to 39.5 lie the centres 10 to 39;
        // from 10 to 40 it is the same set, as centre 10 on the left edge counts and centre 40 on
        // the right edge does not.
        int pixelLeft, pixelTop, pixelRight, pixelBottom;
    } cases[] = {
        {10.0f, 20.0f, 40.0f, 30.0f, 10, 20, 40, 30},
        {9.5f, 19.5f, 39.5f, 29.5f, 10, 20, 40, 30},
        {-0.5f, -0.5f, 63.5f, 63.5f, 0, 0, 64, 64},
        {0.0f, 0.0f, 1.0f, 1.0f, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << ", " << c.top << " - " << c.right << ", " << c.bottom);
        device_->Clear(kBlack);
        // Three different channel values, so that a swapped red and blue would show as 0x302010.
        DrawRectangle(c.left, c.top, c.right, c.bottom, 0xFF102030);
        // The colour element's bytes are B, G, R, A in memory.
        ExpectRectangle(Pixels(), c.pixelLeft, c.pixelTop, c.pixelRight, c.pixelBottom, 0x102030, kBlack);
    }
}

TEST_F(GraphicsDrawTest, RenderTargetTextureHoldsTheSamePixelsTopRowFirst)
{
    gfx::Texture* texture = TargetTexture();
    device_->Clear(kBlack);
    DrawRectangle(10.0f, 20.0f, 40.0f, 30.0f, 0xFFFF0000);
    ExpectRectangle(Pixels(), 10, 20, 40, 30, 0xFF0000, kBlack);
    // Rows 20 to 29 are off the middle on purpose: stored bottom row first, the rectangle would
    // turn up in rows 34 to 43.
    ExpectRectangle(TexturePixels(texture), 10, 20, 40, 30, 0xFF0000, kBlack);

    // Drawn with, its coordinate (0, 0) is the picture's top-left corner, as with any
    // texture: a texture filling the back buffer shows the picture the right way up.
    gfx::Surface* back = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(&back), gfx::kOk);
    ASSERT_EQ(device_->SetRenderTarget(0, back), gfx::kOk);
    back->Release();
    // White appears nowhere in the texture, so a pixel that the quad below misses cannot pass for
    // the black expected around the rectangle.
    device_->Clear(kWhite);
    gfx::SetTexture(0, texture);
    gfx::SetTextureStageState(0, gfx::kStageColorArg1, gfx::kArgTexture);
    gfx::SetTextureStageState(0, gfx::kStageAlphaArg1, gfx::kArgTexture);
    // From -0.5 to 63.5 the 64 texels fall one to a pixel: pixel x samples at (x + 0.5) / 64, the
    // middle of texel x, so no filter can blur the edges.
    DrawRectangle(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
    ExpectRectangle(Pixels(), 10, 20, 40, 30, 0xFF0000, kBlack);
    // The texture is taken out of stage 0 before the test gives up its reference.
    gfx::SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(GraphicsDrawTest, ViewportPlacesClipSpaceInItsRectangleInEveryTarget)
{
    // A quad over the whole of clip space fills the viewport and nothing else.
    const std::vector<WorldVertex> quad = {
        {-1.0f, 1.0f, 0.5f, 0xFF00FF00}, {1.0f, 1.0f, 0.5f, 0xFF00FF00},
        {-1.0f, -1.0f, 0.5f, 0xFF00FF00}, {1.0f, -1.0f, 0.5f, 0xFF00FF00}};
    // The corners at -1 and 1 are clip-space coordinates, which the viewport maps to pixels;
    // pre-transformed vertices would already be in pixels.
    device_->SetFVF(kWorldFormat);
    gfx::Texture* texture = nullptr;
    for (int target = 0; target < 2; ++target) {
        SCOPED_TRACE(target == 0 ? "back buffer" : "render-target texture");
        if (target == 1)
            texture = TargetTexture();
        device_->Clear(kBlack);
        gfx::Viewport viewport;
        // Clip (-1, 1) lands on (16, 8) and clip (1, -1) on (16 + 32, 8 + 16), which is (48, 24).
        // Placed upside down, the rectangle would fill rows 40 to 55.
        viewport.x = 16;
        viewport.y = 8;
        viewport.width = 32;
        viewport.height = 16;
        ASSERT_EQ(device_->SetViewport(viewport), gfx::kOk);
        ASSERT_EQ(device_->DrawPrimitiveUP(gfx::kPrimitiveTriangleStrip, 2, quad.data(), sizeof(WorldVertex)), gfx::kOk);
        ExpectRectangle(Pixels(), 16, 8, 48, 24, 0x00FF00, kBlack);
        // In the first round there is no texture yet, and the back buffer is the whole check.
        if (texture)
            ExpectRectangle(TexturePixels(texture), 16, 8, 48, 24, 0x00FF00, kBlack);
    }
    texture->Release();
}

TEST_F(GraphicsDrawTest, CullingRemovesTheWindingItNamesOnScreenInEveryTarget)
{
    // A triangle running clockwise on screen (y downwards), and the same reversed.
    ScreenVertex clockwise[3] = {{8, 8, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                 {56, 8, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                 {8, 56, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    // Swapping two vertices turns the winding round and keeps the area, so one pixel can judge
    // both triangles.
    ScreenVertex counterClockwise[3] = {clockwise[0], clockwise[2], clockwise[1]};
    struct Case {
        // The mode names the winding that is removed: kCullCW drops the clockwise triangle and
        // keeps the other.
        uint32_t cull;
        bool clockwiseDrawn;
        bool counterClockwiseDrawn;
    } cases[] = {
        {gfx::kCullNone, true, true},
        {gfx::kCullCW, false, true},
        {gfx::kCullCCW, true, false},
    };
    gfx::Texture* texture = nullptr;
    // Both kinds of target are tried because a picture flipped top to bottom in one of them would
    // also exchange the two windings there.
    for (int target = 0; target < 2; ++target) {
        if (target == 1)
            texture = TargetTexture();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (target ? "texture" : "back buffer") << ", cull " << c.cull);
            device_->SetRenderState(gfx::kRsCullMode, c.cull);
            for (int winding = 0; winding < 2; ++winding) {
                device_->Clear(kBlack);
                ASSERT_EQ(device_->DrawPrimitiveUP(gfx::kPrimitiveTriangleList, 1, winding ? counterClockwise : clockwise,
                                                   sizeof(ScreenVertex)),
                          gfx::kOk);
                const bool drawn = winding ? c.counterClockwiseDrawn : c.clockwiseDrawn;
                // (16, 16) is inside: the long edge runs along x + y = 64, and here the sum is 32.
                EXPECT_EQ(At(Pixels(), 16, 16), drawn ? kWhite : kBlack) << (winding ? "counter-clockwise" : "clockwise");
            }
        }
    }
    texture->Release();
}

// ---- Draws from buffers ----

TEST_F(GraphicsDrawTest, DrawsFromBuffersHonourStartAndBaseVertices)
{
    // Two rectangles in one buffer, the second four vertices on.
    std::vector<ScreenVertex> vertices(8);
    Rectangle(&vertices[0], 4.0f, 4.0f, 20.0f, 12.0f, 0xFFFF0000);
    Rectangle(&vertices[4], 30.0f, 40.0f, 60.0f, 50.0f, 0xFF0000FF);
    gfx::Buffer* buffer = VertexBuffer(vertices);
    // The spare 9s point past the eight vertices, so a draw that ignored its start index could not
    // give the right picture.
    gfx::Buffer* indices = IndexBuffer({9, 9, 0, 1, 2, 2, 1, 3}); // two spare indices before the list
    ASSERT_EQ(device_->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex)), gfx::kOk);
    ASSERT_EQ(device_->SetIndices(indices), gfx::kOk);

    device_->Clear(kBlack);
    // Start vertex 4 and two triangles of a strip: vertices 4 to 7, the blue rectangle.
    ASSERT_EQ(device_->DrawPrimitive(gfx::kPrimitiveTriangleStrip, 4, 2), gfx::kOk);
    ExpectRectangle(Pixels(), 30, 40, 60, 50, 0x0000FF, kBlack);

    device_->Clear(kBlack);
    // The arguments after the type are the base vertex, the lowest index, the number of vertices,
    // the start index and the number of triangles. Base 4 is added to the indices 0 to 3, giving
    // vertices 4 to 7 again.
    ASSERT_EQ(device_->DrawIndexedPrimitive(gfx::kPrimitiveTriangleList, 4, 0, 4, 2, 2), gfx::kOk);
    ExpectRectangle(Pixels(), 30, 40, 60, 50, 0x0000FF, kBlack);

    device_->Clear(kBlack);
    // The same indices with base 0 reach the red rectangle, so the base vertex alone makes the
    // difference.
    ASSERT_EQ(device_->DrawIndexedPrimitive(gfx::kPrimitiveTriangleList, 0, 0, 4, 2, 2), gfx::kOk);
    ExpectRectangle(Pixels(), 4, 4, 20, 12, 0xFF0000, kBlack);

    // A stream offset moves the first vertex as a base vertex does.
    ASSERT_EQ(device_->SetStreamSource(0, buffer, 4 * sizeof(ScreenVertex), sizeof(ScreenVertex)), gfx::kOk);
    device_->Clear(kBlack);
    // The offset is 4 x 28 = 112 bytes, so index 0 with base 0 now reads the fifth vertex in the
    // buffer.
    ASSERT_EQ(device_->DrawIndexedPrimitive(gfx::kPrimitiveTriangleList, 0, 0, 4, 2, 2), gfx::kOk);
    ExpectRectangle(Pixels(), 30, 40, 60, 50, 0x0000FF, kBlack);
    buffer->Release();
    indices->Release();
}

TEST_F(GraphicsDrawTest, DrawsReadingPastTheirBuffersAreRefused)
{
    std::vector<ScreenVertex> vertices(4);
    Rectangle(vertices.data(), 4.0f, 4.0f, 20.0f, 12.0f, 0xFFFF0000);
    gfx::Buffer* buffer = VertexBuffer(vertices);
    gfx::Buffer* indices = IndexBuffer({0, 1, 2, 2, 1, 3});
    ASSERT_EQ(device_->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex)), gfx::kOk);
    ASSERT_EQ(device_->SetIndices(indices), gfx::kOk);
    device_->Clear(kBlack);
    // Two triangles of a strip take four vertices; from vertex 1 that is 1 to 4, and the buffer
    // ends with 3.
    EXPECT_EQ(device_->DrawPrimitive(gfx::kPrimitiveTriangleStrip, 1, 2), gfx::kErrInvalidCall);
    // Base 1 plus the highest index 3 is vertex 4, one too many. On the next line base -1 plus
    // index 0 lies before the buffer.
    EXPECT_EQ(device_->DrawIndexedPrimitive(gfx::kPrimitiveTriangleList, 1, 0, 4, 0, 2), gfx::kErrInvalidCall);
    EXPECT_EQ(device_->DrawIndexedPrimitive(gfx::kPrimitiveTriangleList, -1, 0, 4, 0, 2), gfx::kErrInvalidCall);
    // Six indices from the third on would need eight, and there are six.
    EXPECT_EQ(device_->DrawIndexedPrimitive(gfx::kPrimitiveTriangleList, 0, 0, 4, 2, 2), gfx::kErrInvalidCall);
    // A stride too short for the layout's last element.
    ASSERT_EQ(device_->SetStreamSource(0, buffer, 0, 20), gfx::kOk);
    // Four triangles take six vertices. At a stride of 20 the last one starts at byte 100 and its
    // coordinates end at 128, while the buffer has 112 bytes.
    EXPECT_EQ(device_->DrawPrimitive(gfx::kPrimitiveTriangleStrip, 0, 4), gfx::kErrInvalidCall);
    // The empty rectangle asks for a picture that is black throughout: a refused draw must leave
    // no pixels behind.
    ExpectRectangle(Pixels(), 0, 0, 0, 0, kBlack, kBlack);
    buffer->Release();
    indices->Release();
}

TEST_F(GraphicsDrawTest, DiscardAndNoOverwriteUploadOnlyTheirRanges)
{
    // Room for three ranges of four vertices, each range a 16-pixel square in the top row of the
    // picture.
    std::vector<ScreenVertex> vertices(12);
    Rectangle(&vertices[0], 0.0f, 0.0f, 16.0f, 16.0f, 0xFFFF0000);
    gfx::Buffer* buffer = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(12 * sizeof(ScreenVertex), gfx::kUsageDynamic | gfx::kUsageWriteOnly, 0,
                                          gfx::kPoolDefault, &buffer),
              gfx::kOk);
    ASSERT_EQ(device_->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex)), gfx::kOk);
    device_->Clear(kBlack);

    // A discard fills the first rectangle, which is drawn; a second discard refills the
    // same range with another rectangle: the draw issued before keeps the first one.
    constexpr uint32_t kRange = 4 * sizeof(ScreenVertex);
    std::memcpy(device_->Lock(buffer, 0, kRange, gfx::kLockDiscard), &vertices[0], kRange);
    ASSERT_EQ(device_->Unlock(buffer), gfx::kOk);
    ASSERT_EQ(device_->DrawPrimitive(gfx::kPrimitiveTriangleStrip, 0, 2), gfx::kOk);
    Rectangle(&vertices[0], 16.0f, 0.0f, 32.0f, 16.0f, 0xFF00FF00);
    // The same bytes are locked again while the red square's draw may still be waiting to run.
    // Discard promises new contents without disturbing that draw.
    std::memcpy(device_->Lock(buffer, 0, kRange, gfx::kLockDiscard), &vertices[0], kRange);
    ASSERT_EQ(device_->Unlock(buffer), gfx::kOk);
    ASSERT_EQ(device_->DrawPrimitive(gfx::kPrimitiveTriangleStrip, 0, 2), gfx::kOk);

    // No-overwrite ranges after it: written in place, the range before untouched.
    Rectangle(&vertices[4], 32.0f, 0.0f, 48.0f, 16.0f, 0xFF0000FF);
    Rectangle(&vertices[8], 48.0f, 0.0f, 64.0f, 16.0f, 0xFFFFFFFF);
    for (int range = 1; range < 3; ++range) {
        // Ranges 1 and 2 start at bytes 112 and 224. No-overwrite is the caller's promise to leave
        // alone what earlier draws read, and range 0 is indeed not written.
        void* bits = device_->Lock(buffer, range * kRange, kRange, gfx::kLockNoOverwrite);
        ASSERT_NE(bits, nullptr);
        std::memcpy(bits, &vertices[size_t(range) * 4], kRange);
        ASSERT_EQ(device_->Unlock(buffer), gfx::kOk);
    }
    // Draws range 0 once more after the two uploads, with the green square still expected from it.
    ASSERT_EQ(device_->DrawPrimitive(gfx::kPrimitiveTriangleStrip, 0, 2), gfx::kOk);
    ASSERT_EQ(device_->DrawPrimitive(gfx::kPrimitiveTriangleStrip, 4, 2), gfx::kOk);
    ASSERT_EQ(device_->DrawPrimitive(gfx::kPrimitiveTriangleStrip, 8, 2), gfx::kOk);
    const std::vector<uint32_t> pixels = Pixels();
    // Red can only come from the very first draw, as its vertices have since been replaced.
    EXPECT_EQ(At(pixels, 8, 8), 0xFF0000u);
    EXPECT_EQ(At(pixels, 24, 8), 0x00FF00u);
    EXPECT_EQ(At(pixels, 40, 8), 0x0000FFu);
    EXPECT_EQ(At(pixels, 56, 8), kWhite);
    EXPECT_EQ(At(pixels, 8, 24), kBlack);

    // A read-only lock reads what was written, and uploads nothing.
    const auto* read = static_cast<const ScreenVertex*>(device_->Lock(buffer, kRange, 0, gfx::kLockReadOnly));
    ASSERT_NE(read, nullptr);
    // The lock starts at byte 112 and runs to the end, so read[0] is vertex 4, the blue square's
    // left edge, and read[7] is vertex 11, the white square's right edge.
    EXPECT_EQ(read[0].x, 32.0f);
    EXPECT_EQ(read[7].x, 64.0f);
    ASSERT_EQ(device_->Unlock(buffer), gfx::kOk);
    buffer->Release();
}

TEST_F(GraphicsDrawTest, DeclarationsReadSeveralStreamsAtTheirOffsets)
{
    // Positions on stream 0, colours on stream 1 behind a 4-byte lead.
    struct Position {
        float x, y, z, rhw;
    };
    std::vector<ScreenVertex> quad(4);
    // The quad's own colour is 0, so the colour seen in the first draw must come from the second
    // stream.
    Rectangle(quad.data(), 8.0f, 8.0f, 24.0f, 40.0f, 0);
    std::vector<Position> positions;
    for (const ScreenVertex& vertex : quad)
        positions.push_back({vertex.x, vertex.y, vertex.z, vertex.rhw});
    // The leading 0 is the four bytes that the stream offset skips. Read by mistake, it would give
    // the first corner black and shade the rectangle.
    const std::vector<uint32_t> colours = {0, 0xFF336699, 0xFF336699, 0xFF336699, 0xFF336699};
    gfx::Buffer* positionBuffer = VertexBuffer(positions);
    gfx::Buffer* colourBuffer = VertexBuffer(colours);
    // An element names its stream, its offset there, its type, a method, its usage and a usage
    // index. Both offsets are 0, since the 4-byte lead is left to the stream; kDeclEnd closes the
    // list.
    const gfx::VertexElement elements[] = {
        {0, 0, gfx::kDeclFloat4, 0, gfx::kDeclUsagePositionT, 0},
        {1, 0, gfx::kDeclColor, 0, gfx::kDeclUsageColor, 0},
        gfx::kDeclEnd,
    };
    gfx::VertexDeclaration* declaration = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), gfx::kOk);
    ASSERT_EQ(device_->SetVertexDeclaration(declaration), gfx::kOk);
    ASSERT_EQ(device_->SetStreamSource(0, positionBuffer, 0, sizeof(Position)), gfx::kOk);
    ASSERT_EQ(device_->SetStreamSource(1, colourBuffer, 4, 4), gfx::kOk);
    device_->Clear(kBlack);
    ASSERT_EQ(device_->DrawPrimitive(gfx::kPrimitiveTriangleStrip, 0, 2), gfx::kOk);
    ExpectRectangle(Pixels(), 8, 8, 24, 40, 0x336699, kBlack);

    // A flexible vertex format set afterwards is the layout drawn with.
    ASSERT_EQ(device_->SetFVF(kScreenFormat), gfx::kOk);
    gfx::Buffer* screen = VertexBuffer(quad);
    ASSERT_EQ(device_->SetStreamSource(0, screen, 0, sizeof(ScreenVertex)), gfx::kOk);
    device_->Clear(kBlack);
    ASSERT_EQ(device_->DrawPrimitive(gfx::kPrimitiveTriangleStrip, 0, 2), gfx::kOk);
    // Stream 1 still holds its colours. Had the declaration stayed in force, the rectangle would
    // show 0x336699 again instead of vanishing into the black.
    ExpectRectangle(Pixels(), 0, 0, 0, 0, kBlack, kBlack); // the vertices' own colour is 0

    declaration->Release();
    positionBuffer->Release();
    colourBuffer->Release();
    screen->Release();
}

// ---- States ----

TEST_F(GraphicsDrawTest, NearerTriangleShowsInEitherOrder)
{
    gfx::Surface* depth = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilSurface(64, 64, gfx::kFormatD24X8, 0, 0, true, &depth), gfx::kOk);
    ASSERT_EQ(device_->SetDepthStencilSurface(depth), gfx::kOk);
    device_->SetRenderState(gfx::kRsZEnable, 1);
    device_->SetRenderState(gfx::kRsZWriteEnable, 1);
    device_->SetRenderState(gfx::kRsZFunc, gfx::kCmpLessEqual);
    // Both triangles contain (10, 10), since their long edge is x + y = 64, so the pixel's colour
    // tells which one won.
    const ScreenVertex nearer[3] = {{0, 0, 0.3f, 1, 0xFFFF0000, 0, 0}, {64, 0, 0.3f, 1, 0xFFFF0000, 0, 0},
                                    {0, 64, 0.3f, 1, 0xFFFF0000, 0, 0}};
    const ScreenVertex farther[3] = {{0, 0, 0.6f, 1, 0xFF0000FF, 0, 0}, {64, 0, 0.6f, 1, 0xFF0000FF, 0, 0},
                                     {0, 64, 0.6f, 1, 0xFF0000FF, 0, 0}};
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order == 0 ? "nearer first" : "farther first");
        // Depth is cleared with the colour, to 1.0 as the farthest value; the depths of the first
        // round would otherwise decide the second.
        ASSERT_EQ(device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, nullptr, kBlack, 1.0f, 0), gfx::kOk);
        const ScreenVertex* first = order == 0 ? nearer : farther;
        const ScreenVertex* second = order == 0 ? farther : nearer;
        ASSERT_EQ(device_->DrawPrimitiveUP(gfx::kPrimitiveTriangleList, 1, first, sizeof(ScreenVertex)), gfx::kOk);
        ASSERT_EQ(device_->DrawPrimitiveUP(gfx::kPrimitiveTriangleList, 1, second, sizeof(ScreenVertex)), gfx::kOk);
        // With the nearer one first, 0.6 fails against the stored 0.3; with the farther one first,
        // 0.3 passes against 0.6. Both end in red.
        EXPECT_EQ(At(Pixels(), 10, 10), 0xFF0000u);
    }
    // A depth clear to the nearer depth hides both; Z writing off leaves the depth as it was.
    ASSERT_EQ(device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, nullptr, kBlack, 0.2f, 0), gfx::kOk);
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::kPrimitiveTriangleList, 1, nearer, sizeof(ScreenVertex)), gfx::kOk);
    // The triangle at 0.3 fails against the cleared 0.2.
    EXPECT_EQ(At(Pixels(), 10, 10), kBlack);
    device_->SetRenderState(gfx::kRsZWriteEnable, 0);
    // The clear must reach the depth surface although Z writing is off. In OpenGL a depth clear
    // obeys the depth mask, so it would otherwise leave 0.2 in place and both draws below would
    // fail.
    ASSERT_EQ(device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, nullptr, kBlack, 1.0f, 0), gfx::kOk);
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::kPrimitiveTriangleList, 1, nearer, sizeof(ScreenVertex)), gfx::kOk);
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::kPrimitiveTriangleList, 1, farther, sizeof(ScreenVertex)), gfx::kOk);
    // The nearer triangle passed and left no depth, so the farther one is compared with 1.0 and
    // covers it.
    EXPECT_EQ(At(Pixels(), 10, 10), 0x0000FFu);
    ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), gfx::kOk);
    depth->Release();
}

// A mark drawn in the plane of what is under it loses a strict depth test unless a depth
// bias pulls it towards the eye; with the bias back at none the next one loses again.
TEST_F(GraphicsDrawTest, DepthBiasDrawsACoplanarTriangleOverTheFirst)
{
    gfx::Surface* depth = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilSurface(64, 64, gfx::kFormatD24X8, 0, 0, true, &depth), gfx::kOk);
    ASSERT_EQ(device_->SetDepthStencilSurface(depth), gfx::kOk);
    device_->SetRenderState(gfx::kRsZEnable, 1);
    device_->SetRenderState(gfx::kRsZWriteEnable, 1);
    // Strictly less, so that an equal depth fails. With less-or-equal the second triangle would
    // win even without a bias.
    device_->SetRenderState(gfx::kRsZFunc, gfx::kCmpLess);
    const auto triangle = [](uint32_t colour) {
        return std::array<ScreenVertex, 3>{ScreenVertex{0, 0, 0.5f, 1, colour, 0, 0},
                                           ScreenVertex{64, 0, 0.5f, 1, colour, 0, 0},
                                           ScreenVertex{0, 64, 0.5f, 1, colour, 0, 0}};
    };
    const auto draw = [&](uint32_t colour) {
        const auto vertices = triangle(colour);
        ASSERT_EQ(device_->DrawPrimitiveUP(gfx::kPrimitiveTriangleList, 1, vertices.data(), sizeof(ScreenVertex)),
                  gfx::kOk);
    };
    // States are 32-bit words and these two hold a float's bit pattern, so the value is copied and
    // not converted to an integer.
    const auto bits = [](float value) {
        uint32_t out = 0;
        std::memcpy(&out, &value, sizeof out);
        return out;
    };
    ASSERT_EQ(device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, nullptr, kBlack, 1.0f, 0), gfx::kOk);
    draw(0xFFFF0000);
    draw(0xFF0000FF);
    // Both lie at depth 0.5, and 0.5 is not less than 0.5: the first colour stays.
    EXPECT_EQ(At(Pixels(), 10, 10), 0xFF0000u);
    // The triangle has the same depth at its three corners, a slope of 0, so the slope-scaled part
    // adds nothing and the constant bias has to do the pulling.
    device_->SetRenderState(gfx::kRsSlopeScaleDepthBias, bits(-1.0f));
    device_->SetRenderState(gfx::kRsDepthBias, bits(-2.0f));
    draw(0xFF0000FF);
    EXPECT_EQ(At(Pixels(), 10, 10), 0x0000FFu);
    device_->SetRenderState(gfx::kRsSlopeScaleDepthBias, bits(0.0f));
    device_->SetRenderState(gfx::kRsDepthBias, bits(0.0f));
    // The biased draw has changed the stored depth, so the last comparison needs a fresh surface
    // as well as a bias of none.
    ASSERT_EQ(device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, nullptr, kBlack, 1.0f, 0), gfx::kOk);
    draw(0xFFFF0000);
    draw(0xFF00FF00);
    EXPECT_EQ(At(Pixels(), 10, 10), 0xFF0000u);
    ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), gfx::kOk);
    depth->Release();
}

TEST_F(GraphicsDrawTest, BlendingAndColourWritingReachTheTarget)
{
    struct Case {
        const char* name;
        // The mask's bits are 1 for red, 2 for green, 4 for blue and 8 for alpha. 0x6 therefore
        // lets red's zeros into green and blue and keeps the red of the white ground.
        uint32_t source, destination, writeMask;
        // With source alpha, green is 0 x 128/255 + 255 x 127/255 = 127, or 0x7F, and red stays at
        // 255. The additive sum is cut off at 255. Multiplying white by the source colour leaves
        // the source colour.
        uint32_t expected; // of red at alpha 128 over white
    } cases[] = {
        {"source alpha", gfx::kBlendSrcAlpha, gfx::kBlendInvSrcAlpha, 0xF, 0xFF7F7F},
        {"additive", gfx::kBlendOne, gfx::kBlendOne, 0xF, 0xFFFFFF},
        {"multiply", gfx::kBlendZero, gfx::kBlendSrcColor, 0xF, 0xFF0000},
        {"green and blue only", gfx::kBlendOne, gfx::kBlendZero, 0x6, 0xFF0000},
        {"red only", gfx::kBlendOne, gfx::kBlendZero, 0x1, 0xFFFFFF},
    };
    device_->SetRenderState(gfx::kRsAlphaBlendEnable, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_->SetRenderState(gfx::kRsSrcBlend, c.source);
        device_->SetRenderState(gfx::kRsDestBlend, c.destination);
        device_->SetRenderState(gfx::kRsColorWriteEnable, c.writeMask);
        device_->Clear(kWhite);
        DrawRectangle(0.0f, 0.0f, 64.0f, 64.0f, 0x80FF0000);
        const uint32_t pixel = At(Pixels(), 32, 32);
        // The channels are compared one by one with a margin of 2, because alpha 128 is not
        // exactly a half and rounding may differ; comparing whole words would let a small error in
        // red look huge.
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(int((pixel >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), 2) << std::hex << pixel;
    }
}

TEST_F(GraphicsDrawTest, FlatShadingTakesTheFirstVertexColour)
{
    const ScreenVertex triangle[3] = {{0, 0, 0.5f, 1, 0xFF0000FF, 0, 0}, {64, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                                      {0, 64, 0.5f, 1, 0xFF00FF00, 0, 0}};
    // Direct3D takes a flat triangle's colour from its first vertex, OpenGL by default from the
    // last, which would make this one green.
    device_->SetRenderState(gfx::kRsShadeMode, gfx::kShadeFlat);
    device_->Clear(kBlack);
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::kPrimitiveTriangleList, 1, triangle, sizeof(ScreenVertex)), gfx::kOk);
    const std::vector<uint32_t> flat = Pixels();
    // One point near each corner and one in the middle, where smooth shading would give four
    // different colours.
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{50, 4}, std::pair{4, 50}, std::pair{20, 20}})
        EXPECT_EQ(At(flat, x, y), 0x0000FFu) << x << ", " << y;
    device_->SetRenderState(gfx::kRsShadeMode, gfx::kShadeGouraud);
    device_->Clear(kBlack);
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::kPrimitiveTriangleList, 1, triangle, sizeof(ScreenVertex)), gfx::kOk);
    // The control: near the red corner the smooth triangle is not pure blue, so the blue above is
    // due to the shading mode.
    EXPECT_NE(At(Pixels(), 50, 4), 0x0000FFu);
}

TEST_F(GraphicsDrawTest, SamplersFilterAndAddressAsTheirStatesSay)
{
    gfx::Texture* texture = FourColourTexture();
    gfx::SetTexture(0, texture);
    // The vertex colour is replaced by the texture's for the whole test; the quads' white is not
    // used.
    gfx::SetTextureStageState(0, gfx::kStageColorArg1, gfx::kArgTexture);
    gfx::SetTextureStageState(0, gfx::kStageAlphaArg1, gfx::kArgTexture);

    // Point filtering: each texel covers its quadrant, coordinate (0, 0) the first row.
    gfx::SetSamplerState(0, gfx::kSamplerMinFilter, gfx::kFilterPoint);
    // The two texels are spread over 64 pixels, so the magnifying filter is the one at work, and
    // later steps change that one alone.
    gfx::SetSamplerState(0, gfx::kSamplerMagFilter, gfx::kFilterPoint);
    device_->Clear(kBlack);
    DrawRectangle(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
    std::vector<uint32_t> pixels = Pixels();
    // A texel covers 32 x 32 pixels, and these four points are near the middles of the quadrants.
    EXPECT_EQ(At(pixels, 16, 16), 0xFF0000u);
    EXPECT_EQ(At(pixels, 48, 16), 0x00FF00u);
    EXPECT_EQ(At(pixels, 16, 48), 0x0000FFu);
    EXPECT_EQ(At(pixels, 48, 48), kWhite);

    // Linear filtering blends the texels in the middle.
    gfx::SetSamplerState(0, gfx::kSamplerMagFilter, gfx::kFilterLinear);
    device_->Clear(kBlack);
    DrawRectangle(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
    pixels = Pixels();
    // Pixel 32 samples at 32.5 / 64, slightly to the right of the seam between red and green. The
    // blend is therefore about 124 to 131 and not an even 127, which the margin of 12 allows for.
    EXPECT_NEAR(int((At(pixels, 32, 16) >> 16) & 0xFF), 127, 12);
    EXPECT_NEAR(int((At(pixels, 32, 16) >> 8) & 0xFF), 127, 12);

    // Coordinates 0..2 with wrapping repeat the texture; with clamping the edge texels
    // fill the rest.
    gfx::SetSamplerState(0, gfx::kSamplerMagFilter, gfx::kFilterPoint);
    // 1.75 becomes 0.75 when wrapped, 1 when clamped and 0.25 when mirrored; 1.25 becomes 0.25, 1
    // and 0.75. Both pixels are needed: the first cannot tell wrap from clamp, nor the second
    // clamp from mirror.
    struct Case {
        uint32_t address;
        uint32_t lowerRight; // the pixel at (56, 56), coordinate (1.75, 1.75)
        uint32_t upperMiddle; // the pixel at (40, 8), coordinate (1.25, 0.25)
    } cases[] = {{gfx::kAddressWrap, kWhite, 0xFF0000}, {gfx::kAddressClamp, kWhite, 0x00FF00},
                 {gfx::kAddressMirror, 0xFF0000, 0x00FF00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        gfx::SetSamplerState(0, gfx::kSamplerAddressU, c.address);
        gfx::SetSamplerState(0, gfx::kSamplerAddressV, c.address);
        ScreenVertex quad[4];
        Rectangle(quad, -0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
        // Doubling the coordinates shows two repeats along each axis, 32 pixels to a repeat.
        for (ScreenVertex& vertex : quad) {
            vertex.u *= 2.0f;
            vertex.v *= 2.0f;
        }
        device_->Clear(kBlack);
        ASSERT_EQ(device_->DrawPrimitiveUP(gfx::kPrimitiveTriangleStrip, 2, quad, sizeof(ScreenVertex)), gfx::kOk);
        pixels = Pixels();
        EXPECT_EQ(At(pixels, 56, 56), c.lowerRight);
        EXPECT_EQ(At(pixels, 40, 8), c.upperMiddle);
    }
    gfx::SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(GraphicsDrawTest, MipFilterBiasAndLargestLevelPickTheLevel)
{
    // A texture magnified 32 times (a level of detail of -5) samples its top level unless
    // a bias past 5 or the largest level used moves it down to the blue 1 x 1 level.
    const uint32_t levelColours[2] = {0, 0xFF0000FF};
    gfx::Texture* texture = FourColourTexture(2, levelColours);
    gfx::SetTexture(0, texture);
    gfx::SetTextureStageState(0, gfx::kStageColorArg1, gfx::kArgTexture);
    gfx::SetTextureStageState(0, gfx::kStageAlphaArg1, gfx::kArgTexture);
    // The bias is a float kept in a 32-bit sampler state, so its bits are passed and not a rounded
    // number.
    const auto bits = [](float value) {
        uint32_t word = 0;
        std::memcpy(&word, &value, 4);
        return word;
    };
    // A bias of 8 turns -5 into 3, which is limited to the last level there is, 1. Without a bias
    // -5 is limited to 0. A largest level of 1 rules the top level out whatever the level of
    // detail, and without a MIP filter no level is chosen at all, so the bias has no effect.
    struct Case {
        const char* name;
        uint32_t mipFilter;
        float bias;
        uint32_t largestLevel;
        uint32_t expected; // at the red quadrant's centre
    } cases[] = {
        {"top level", gfx::kFilterPoint, 0.0f, 0, 0xFF0000},
        {"biased down", gfx::kFilterPoint, 8.0f, 0, 0x0000FF},
        {"largest level 1", gfx::kFilterPoint, 0.0f, 1, 0x0000FF},
        {"no MIP filter ignores the bias", gfx::kFilterNone, 8.0f, 0, 0xFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gfx::SetSamplerState(0, gfx::kSamplerMipFilter, c.mipFilter);
        gfx::SetSamplerState(0, gfx::kSamplerMipLodBias, bits(c.bias));
        // All three states are set in each round, so no case inherits a bias or a level from the
        // one before.
        gfx::SetSamplerState(0, gfx::kSamplerMaxMipLevel, c.largestLevel);
        device_->Clear(kBlack);
        DrawRectangle(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
        EXPECT_EQ(At(Pixels(), 16, 16), c.expected);
    }
    gfx::SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(GraphicsDrawTest, EachEngineFormatReadsItsElementsAtTheirOffsets)
{
    // For each of the engine's codes, one full-screen quad whose vertices carry a diffuse
    // colour, a specular colour where the code has one, and coordinates of the green texel.
    gfx::Texture* texture = FourColourTexture();
    gfx::SetTexture(0, texture);
    struct Case {
        uint32_t code;
        uint32_t stride;
        bool pretransformed;
        // The offsets follow from the elements ahead of them. Code 324 has 16 bytes of position;
        // 450 has 12, then two colours of 4. Code 1234 has a normal after its position, 12 + 12 =
        // 24, and its stride leaves bytes 40 to 63 for three more coordinate sets.
        int diffuseAt, specularAt, coordinatesAt; // byte offsets, -1 for none
    } cases[] = {
        {324, 28, true, 16, -1, 20},
        {450, 28, false, 12, 16, 20},
        {1234, 64, false, 24, 28, 32},
    };
    // The channels are small enough to add without overflowing into one another: 0x402010 +
    // 0x010204 is 0x412214.
    constexpr uint32_t kDiffuse = 0xFF402010;
    constexpr uint32_t kSpecular = 0xFF010204;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Elements that are not written below, such as the normal and the further coordinate sets,
        // stay at zero.
        std::vector<uint8_t> vertices(4 * c.stride, 0);
        const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (int i = 0; i < 4; ++i) {
            uint8_t* vertex = &vertices[size_t(i) * c.stride];
            // Screen positions are computed from the same corners: -1 becomes -0.5 and 1 becomes
            // 63.5, with y turned over because it runs downwards on screen.
            const float position[4] = {c.pretransformed ? (corners[i][0] + 1) * 32 - 0.5f : corners[i][0],
                                       c.pretransformed ? (1 - corners[i][1]) * 32 - 0.5f : corners[i][1], 0.5f,
                                       1.0f};
            // Pre-transformed positions take the fourth value, rhw, as well. Copying it for the
            // others would run 4 bytes into the next element.
            std::memcpy(vertex, position, c.pretransformed ? 16 : 12);
            std::memcpy(vertex + c.diffuseAt, &kDiffuse, 4);
            if (c.specularAt >= 0)
                std::memcpy(vertex + c.specularAt, &kSpecular, 4);
            // The middle of the green texel, the same at every vertex, so the quad has one colour
            // under any filter.
            const float green[2] = {0.75f, 0.25f};
            std::memcpy(vertex + c.coordinatesAt, green, 8);
        }
        device_->SetFVF(c.code);
        device_->SetRenderState(gfx::kRsSpecularEnable, c.specularAt >= 0 ? 1 : 0);
        // The previous round ended with the texture as the first colour argument, so the vertex
        // colour is chosen again.
        PassDiffuse();
        device_->Clear(kBlack);
        ASSERT_EQ(device_->DrawPrimitiveUP(gfx::kPrimitiveTriangleStrip, 2, vertices.data(), c.stride), gfx::kOk);
        // A specular colour is added to the diffuse one. The sum of the two alphas overflows the
        // word, and the mask removes what is left of it.
        EXPECT_EQ(At(Pixels(), 20, 40), (kDiffuse + (c.specularAt >= 0 ? kSpecular : 0)) & 0xFFFFFF);
        gfx::SetTextureStageState(0, gfx::kStageColorArg1, gfx::kArgTexture);
        // The specular colour would be added to the texel as well, so it is switched off before
        // the coordinates are judged.
        device_->SetRenderState(gfx::kRsSpecularEnable, 0);
        device_->Clear(kBlack);
        ASSERT_EQ(device_->DrawPrimitiveUP(gfx::kPrimitiveTriangleStrip, 2, vertices.data(), c.stride), gfx::kOk);
        EXPECT_EQ(At(Pixels(), 20, 40), 0x00FF00u);
    }
    gfx::SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(GraphicsDrawTest, ProgramOfAnEffectPassDrawsUntilThePassEnds)
{
    // The vertex part maps pixels 0 to 64 onto -1 to 1 itself. It does not turn y over, which
    // makes no difference to a quad filling the target. The pixel part answers yellow and ignores
    // the vertex colour.
    constexpr char kEffect[] = "[pass 0 vertex]\n"
                               "void VertexMain() { oPos = vec4(inPosition.xy / 32.0 - 1.0, 0.5, 1.0); }\n"
                               "[pass 0 pixel]\n"
                               "void PixelMain() { oC0 = vec4(1.0, 1.0, 0.0, 1.0); }\n";
    gfx::Effect* effect = nullptr;
    ASSERT_EQ(device_->CreateEffect(kEffect, std::strlen(kEffect), &effect, nullptr), gfx::kOk);
    device_->Clear(kBlack);
    ASSERT_EQ(effect->BeginPass(0), gfx::kOk);
    DrawRectangle(0.0f, 0.0f, 64.0f, 64.0f, 0xFF0000FF);
    // The vertices are blue, so yellow shows that the pass's program has taken the place of the
    // fixed-function stages.
    EXPECT_EQ(At(Pixels(), 32, 32), 0xFFFF00u);
    ASSERT_EQ(effect->EndPass(), gfx::kOk);
    // The very same draw again, with no clear between: it covers the yellow, and blue means that
    // the vertex colour counts once more.
    DrawRectangle(0.0f, 0.0f, 64.0f, 64.0f, 0xFF0000FF);
    EXPECT_EQ(At(Pixels(), 32, 32), 0x0000FFu);
    effect->Release();
}

} // namespace
