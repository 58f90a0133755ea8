// Pictures of the display device on real OpenGL without a display (EGL, Mesa's software
// rasteriser), on a 320 x 240 device, with draw rows the tests fill by hand: screen
// rectangles through the screen shader covering exactly their pixels, the fade quad of
// the frame's end, depth, blending, the alpha test, and a chunk far into a pooled buffer.
// Every machine that builds the program has the rasteriser, so these fail rather than skip
// when no context can be made.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeVertexBuffer.h"
#include "Engine/cubeView.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "TextureTestSupport.h"
#include "support/GlErrorsFailTests.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The screen stream's vertex (kind 0x2000, 28 bytes).
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour; // ARGB
    float u, v;
};
static_assert(sizeof(ScreenVertex) == 28);

// A chunk of two triangles over its own screen-kind buffers.
struct ScreenChunk {
    cubeVertexBuffer* vertices = nullptr;
    cubeIndexBuffer* indices = nullptr;
    cubeMaterial material;
    cubeVertexGroup chunk;
};

class DrawPicturesTest : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        device_ = texture_testing::StartHeadless320();
        ASSERT_NE(device_, nullptr) << "no EGL context: " << cubeErrorTrack::GetText();
        screenShader_ = device_->FindShader("L0SCREENT0", 0);
        ASSERT_NE(screenShader_, nullptr);
        view_.viewportWidth = kWidth;
        view_.viewportHeight = kHeight;
        view_.flags |= kViewClear;
        view_.SetClearColor(kBlack);
    }
    void TearDown() override
    {
        for (ScreenChunk* made : chunks_) {
            if (device_) {
                device_->ReleaseVertexBuffer(made->vertices, 0);
                device_->ReleaseIndexBuffer(made->indices);
            }
            delete made;
        }
        chunks_.clear();
        EngineTest::TearDown();
        gfx::ResetGraphicsLayer();
    }

    // A chunk of the rectangle at the level, culling off, with room for vertexRoom vertices
    // and its own four at firstVertex.
    ScreenChunk* Rectangle(int level, float left, float top, float right, float bottom, uint32_t colour, float z = 0.5f,
                           int vertexRoom = 4, int firstVertex = 0)
    {
        auto* made = new ScreenChunk;
        chunks_.push_back(made);
        EXPECT_EQ(device_->CreateVertexBuffer(&made->vertices, vertexRoom, kStreamScreen, kBufferWriteOnly), 0);
        EXPECT_EQ(device_->CreateIndexBuffer(&made->indices, 6, kBufferWriteOnly), 0);
        const ScreenVertex corners[4] = {{left, top, z, 1.0f, colour, 0.0f, 0.0f},
                                         {right, top, z, 1.0f, colour, 1.0f, 0.0f},
                                         {left, bottom, z, 1.0f, colour, 0.0f, 1.0f},
                                         {right, bottom, z, 1.0f, colour, 1.0f, 1.0f}};
        void* bits = device_->LockVertexBuffer(made->vertices, firstVertex, 4, 0);
        EXPECT_NE(bits, nullptr);
        if (bits)
            std::memcpy(bits, corners, sizeof corners);
        device_->UnlockVertexBuffer(made->vertices, 0);
        const uint16_t list[6] = {0, 1, 2, 2, 1, 3};
        void* indexBits = device_->LockIndexBuffer(made->indices, 0, 6);
        EXPECT_NE(indexBits, nullptr);
        if (indexBits)
            std::memcpy(indexBits, list, sizeof list);
        device_->UnlockIndexBuffer(made->indices);

        made->material.SetLevelRenderFlags(kRenderNoCulling, 1);
        cubeVertexGroup& chunk = made->chunk;
        chunk.vertexBuffer = made->vertices;
        chunk.indexBuffer = made->indices;
        chunk.vertexOffset = firstVertex;
        chunk.vertexCount = 4;
        chunk.indexCount = 6;
        chunk.primitiveType = kPrimitiveTriangleList;
        chunk.primitiveCount = 2;
        chunk.drawClass = level;
        chunk.material = &made->material;
        return made;
    }

    // The chunk in its level's row through the screen shader, as the level takes it: as
    // its own entry on the levels drawn chunk by chunk (1, 3, 4, 6), else in the draw list
    // of its material, queued with the shader's materials.
    void Queue(ScreenChunk* made)
    {
        const int level = made->chunk.drawClass;
        if (level == 1 || level == 3 || level == 4 || level == 6) {
            cubeDrawRowEntry* entry = device_->AppendRowEntry(level);
            entry->shader = screenShader_;
            entry->binding = &made->chunk;
            return;
        }
        if (screenShader_->rowEntries[level] < 0) {
            device_->AppendRowEntry(level)->shader = screenShader_;
            screenShader_->rowEntries[level] = device_->GetDrawRow(level).count - 1;
        }
        cubeMaterial* material = &made->material;
        if (!material->drawListInUse) {
            material->drawListInUse = true;
            screenShader_->QueueMaterial(level, material);
        }
        material->AddDrawEntry(&made->chunk);
    }

    // One frame: cleared to the colour, the level drawn (depth written), no fade.
    std::vector<uint32_t> DrawLevel(int level, uint32_t clearColour = kBlack)
    {
        view_.SetClearColor(clearColour);
        device_->BeginFrame();
        device_->SetViewport(&view_);
        device_->Clear(&view_, 0);
        device_->DrawRenderLevel(&scene_, &view_, level, true, true);
        device_->EndFrame(false);
        return texture_testing::ReadBack(device_);
    }

    static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y)
    {
        return pixels[size_t(y) * kWidth + size_t(x)] & 0xFFFFFF;
    }

    // Every pixel is inside's colour within the rectangle and outside's beyond it.
    static void ExpectRectangle(const std::vector<uint32_t>& pixels, int left, int top, int right, int bottom,
                                uint32_t inside, uint32_t outside)
    {
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t expected = x >= left && x < right && y >= top && y < bottom ? inside : outside;
                if (At(pixels, x, y) != expected) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << At(pixels, x, y)
                                  << ", not 0x" << expected;
                    return;
                }
            }
    }

    static void ExpectNear(uint32_t pixel, uint32_t expected, int tolerance)
    {
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(int((pixel >> shift) & 0xFF), int((expected >> shift) & 0xFF), tolerance)
                << std::hex << "0x" << pixel << " against 0x" << expected;
    }

    cubeDirectX* device_ = nullptr;
    cubeShader* screenShader_ = nullptr;
    cubeScene scene_;
    cubeView view_;
    std::vector<ScreenChunk*> chunks_;
};

TEST_F(DrawPicturesTest, ScreenRectangleCoversExactlyItsPixels)
{
    Queue(Rectangle(0, 10.0f, 20.0f, 40.0f, 30.0f, 0xFF20C040));
    ExpectRectangle(DrawLevel(0), 10, 20, 40, 30, 0x20C040, kBlack);
}

TEST_F(DrawPicturesTest, FadeQuadCoversTheFrameWithItsColourAndAlpha)
{
    // The quad's stage 0 modulates current by diffuse, colour and alpha alike, and at the
    // first stage current is the diffuse colour itself: the quad blends with its alpha
    // squared. Alpha 128 covers white a quarter: (255, 191, 191).
    const struct {
        int red, green, blue, alpha;
        uint32_t expected; // over white
    } cases[] = {{255, 0, 0, 128, 0xFFBFBF}, {0, 0, 0, 255, kBlack}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        view_.SetClearColor(kWhite);
        device_->SetScreenFadeColour(c.red, c.green, c.blue, c.alpha);
        device_->BeginFrame();
        device_->SetViewport(&view_);
        device_->Clear(&view_, 0);
        device_->EndFrame(true);
        const std::vector<uint32_t> pixels = texture_testing::ReadBack(device_);
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
        int wrong = 0;
        for (const uint32_t pixel : pixels)
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int((pixel >> shift) & 0xFF) - int((c.expected >> shift) & 0xFF)) > 2) {
                    ++wrong;
                    break;
                }
        EXPECT_EQ(wrong, 0) << std::hex << "first pixel 0x" << (pixels[0] & 0xFFFFFF);
    }
}

TEST_F(DrawPicturesTest, NearerRectangleShowsInEitherOrder)
{
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order == 0 ? "nearer queued first" : "farther queued first");
        ScreenChunk* nearer = Rectangle(2, 0.0f, 0.0f, 200.0f, 200.0f, 0xFFFF0000, 0.3f);
        ScreenChunk* farther = Rectangle(2, 100.0f, 100.0f, 300.0f, 220.0f, 0xFF0000FF, 0.6f);
        Queue(order == 0 ? nearer : farther);
        Queue(order == 0 ? farther : nearer);
        const std::vector<uint32_t> pixels = DrawLevel(2);
        EXPECT_EQ(At(pixels, 150, 150), 0xFF0000u);
        EXPECT_EQ(At(pixels, 250, 210), 0x0000FFu);
        EXPECT_EQ(At(pixels, 50, 50), 0xFF0000u);
    }
}

TEST_F(DrawPicturesTest, BlendFactorsMixTheRectangleWithTheFrame)
{
    ScreenChunk* red = Rectangle(0, 0.0f, 0.0f, float(kWidth), float(kHeight), 0x80FF0000);
    red->material.SetLevelRenderFlags(kRenderNoCulling | 0x800, 1);
    red->material.SetBlend(5, 6);
    Queue(red);
    ExpectNear(At(DrawLevel(0, kWhite), 160, 120), 0xFF7F7F, 2);
}

TEST_F(DrawPicturesTest, AlphaTestKeepsOnlyAlphaAboveTheReference)
{
    // Reference 127 with the comparison the engine sets: 102 is drawn away, 153 kept.
    const struct {
        uint32_t alpha;
        uint32_t expected;
    } cases[] = {{102, kWhite}, {153, 0x00FF00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        ScreenChunk* green = Rectangle(0, 0.0f, 0.0f, float(kWidth), float(kHeight), (c.alpha << 24) | 0x00FF00);
        green->material.SetLevelRenderFlags(kRenderNoCulling | 0x1, 1);
        green->material.AllocStages(1);
        green->material.GetStage(0)->SetAlphaReferenceLevel(1);
        Queue(green);
        EXPECT_EQ(At(DrawLevel(0, kWhite), 160, 120), c.expected);
    }
}

TEST_F(DrawPicturesTest, ChunkFarIntoAPooledBufferDrawsAsOneAtItsStart)
{
    // Base vertex 20000 of a 32768-vertex buffer.
    Queue(Rectangle(0, 50.0f, 60.0f, 90.0f, 100.0f, 0xFFFFFF00, 0.5f, 32768, 20000));
    ExpectRectangle(DrawLevel(0), 50, 60, 90, 100, 0xFFFF00, kBlack);
    Queue(Rectangle(0, 50.0f, 60.0f, 90.0f, 100.0f, 0xFFFFFF00, 0.5f, 32768, 0));
    ExpectRectangle(DrawLevel(0), 50, 60, 90, 100, 0xFFFF00, kBlack);
}

TEST_F(DrawPicturesTest, TexelsOfAPointFilteredTextureFillTheirQuadrants)
{
    // A 2 x 2 texture of four colours, rows top first (red, green / blue, white), on a
    // world quad over the whole of clip space through the built-in level-0 shader, with
    // white vertices and every transform the identity.
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    const std::string path =
        WriteFile("four.dds", texture_testing::DdsFile(2, 2, 1, nullptr, 32, false, sizeof texels,
                                                       std::string(reinterpret_cast<const char*>(texels), sizeof texels)));
    cubeShader* shader = device_->FindShader("L0NOLIGHTING", 0);
    ASSERT_NE(shader, nullptr);
    auto* made = new ScreenChunk;
    chunks_.push_back(made);
    ASSERT_EQ(device_->CreateVertexBuffer(&made->vertices, 4, kStreamWorld, kBufferWriteOnly), 0);
    ASSERT_EQ(device_->CreateIndexBuffer(&made->indices, 6, kBufferWriteOnly), 0);
    struct WorldVertex {
        float position[3];
        float normal[3];
        uint32_t diffuse;
        uint32_t specular;
        float coordinates[4][2];
    };
    static_assert(sizeof(WorldVertex) == 64);
    WorldVertex corners[4] = {};
    const float place[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        corners[i].position[0] = place[i][0];
        corners[i].position[1] = place[i][1];
        corners[i].position[2] = 0.5f;
        corners[i].diffuse = 0xFFFFFFFF;
        corners[i].coordinates[0][0] = place[i][2];
        corners[i].coordinates[0][1] = place[i][3];
    }
    std::memcpy(device_->LockVertexBuffer(made->vertices, 0, 4, 0), corners, sizeof corners);
    device_->UnlockVertexBuffer(made->vertices, 0);
    const uint16_t list[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(device_->LockIndexBuffer(made->indices, 0, 6), list, sizeof list);
    device_->UnlockIndexBuffer(made->indices);

    cubeMaterial& material = made->material;
    material.SetLevelRenderFlags(kRenderNoCulling, 1);
    ASSERT_EQ(material.AllocStages(1), 0);
    material.SetLevelStageCount(1, 1);
    material.GetStage(0)->filterSwitches[0] = 0; // point filtering
    ASSERT_EQ(material.SetStageTextureFromFile(0, path.c_str()), 0) << cubeErrorTrack::GetText();
    cubeVertexGroup& chunk = made->chunk;
    chunk.vertexBuffer = made->vertices;
    chunk.indexBuffer = made->indices;
    chunk.vertexCount = 4;
    chunk.indexCount = 6;
    chunk.primitiveType = kPrimitiveTriangleList;
    chunk.primitiveCount = 2;
    chunk.material = &material;
    chunk.shader = shader;
    device_->AppendRowEntry(0)->shader = shader;
    shader->rowEntries[0] = device_->GetDrawRow(0).count - 1;
    material.drawListInUse = true;
    shader->QueueMaterial(0, &material);
    material.AddDrawEntry(&chunk);

    float identity[17] = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const int kind : {1, 2, 4})
        device_->SetTransform(kind, identity + 1);
    const std::vector<uint32_t> pixels = DrawLevel(0);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    EXPECT_EQ(At(pixels, 80, 60), 0xFF0000u);
    EXPECT_EQ(At(pixels, 240, 60), 0x00FF00u);
    EXPECT_EQ(At(pixels, 80, 180), 0x0000FFu);
    EXPECT_EQ(At(pixels, 240, 180), kWhite);
    material.stages[0].ReleaseTexture(false);
}

} // namespace
