// Pictures of the display device on real OpenGL without a display (EGL, Mesa's software
// rasteriser), on a 320 x 240 device, with draw rows the tests fill by hand: screen
// rectangles through the screen shader covering exactly their pixels, the fade quad of
// the frame's end, depth, blending, the alpha test, a chunk far into a pooled buffer,
// textures, fog, the shipped shaders' lighting, and a device brought back after a loss.
// Every machine that builds the program has the rasteriser, so these fail rather than skip
// when no context can be made.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeVertexBuffer.h"
#include "Engine/cubeView.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "TextureTestSupport.h"
#include "support/FramePixels.h"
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

// The world stream's vertex (kind 0x1000, 64 bytes).
struct WorldVertex {
    float position[3];
    float normal[3];
    uint32_t diffuse; // ARGB
    uint32_t specular;
    float coordinates[4][2];
};
static_assert(sizeof(WorldVertex) == 64);

// The corners of a rectangle of the plane z = depth, top left first, and its normal.
struct WorldRectangle {
    float left, top, right, bottom, depth;
    float normal[3] = {0.0f, 0.0f, -1.0f};
};
// The whole of clip space, for the shaders that carry positions through identities.
constexpr WorldRectangle kClipSpace{-1.0f, 1.0f, 1.0f, -1.0f, 0.5f};

// A chunk a test made, over buffers of its own (or none), with its material.
struct MadeChunk {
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
        device_ = texture_testing::StartHeadless320(EngineRecord());
        ASSERT_NE(device_, nullptr) << "no EGL context: " << cubeErrorTrack::GetText();
        screenShader_ = device_->FindShader("L0SCREENT0", 0);
        ASSERT_NE(screenShader_, nullptr);
        view_.viewportWidth = kWidth;
        view_.viewportHeight = kHeight;
        view_.flags |= kViewClear;
        view_.SetClearColor(kBlack);
    }
    // The engine's start: its built-in shaders alone.
    virtual cubeEngineInitRecord EngineRecord() const { return cubeEngineInitRecord(); }

    void TearDown() override
    {
        for (MadeChunk* made : chunks_) {
            for (int n = 0; n < made->material.stageCount; ++n)
                made->material.stages[n].ReleaseTexture(false);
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
    MadeChunk* Rectangle(int level, float left, float top, float right, float bottom, uint32_t colour, float z = 0.5f,
                           int vertexRoom = 4, int firstVertex = 0)
    {
        auto* made = new MadeChunk;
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
    void Queue(MadeChunk* made, cubeShader* shader = nullptr) { Queue(made->chunk, shader ? shader : screenShader_); }
    void Queue(cubeVertexGroup& chunk, cubeShader* shader)
    {
        const int level = chunk.drawClass;
        if (level == 1 || level == 3 || level == 4 || level == 6) {
            cubeDrawRowEntry* entry = device_->AppendRowEntry(level);
            entry->shader = shader;
            entry->binding = &chunk;
            return;
        }
        if (shader->rowEntries[level] < 0) {
            device_->AppendRowEntry(level)->shader = shader;
            shader->rowEntries[level] = device_->GetDrawRow(level).count - 1;
        }
        cubeMaterial* material = chunk.material;
        if (!material->drawListInUse) {
            material->drawListInUse = true;
            shader->QueueMaterial(level, material);
        }
        material->AddDrawEntry(&chunk);
    }

    // The rectangle cut into cells x cells squares of two triangles each, its vertices with
    // the diffuse colour, the rectangle's normal, and texture coordinates running from
    // (0, 0) at the top left to (1, 1).
    static void Grid(const WorldRectangle& place, int cells, uint32_t diffuse, std::vector<WorldVertex>* vertices,
                     std::vector<uint16_t>* list)
    {
        const int side = cells + 1;
        vertices->assign(size_t(side * side), WorldVertex{});
        for (int row = 0; row < side; ++row)
            for (int column = 0; column < side; ++column) {
                WorldVertex& vertex = (*vertices)[size_t(row * side + column)];
                const float u = float(column) / float(cells);
                const float v = float(row) / float(cells);
                vertex.position[0] = place.left + (place.right - place.left) * u;
                vertex.position[1] = place.top + (place.bottom - place.top) * v;
                vertex.position[2] = place.depth;
                std::copy(place.normal, place.normal + 3, vertex.normal);
                vertex.diffuse = diffuse;
                vertex.coordinates[0][0] = u;
                vertex.coordinates[0][1] = v;
            }
        list->clear();
        for (int row = 0; row < cells; ++row)
            for (int column = 0; column < cells; ++column) {
                const auto corner = uint16_t(row * side + column);
                for (const int step : {0, 1, side, side, 1, side + 1})
                    list->push_back(uint16_t(corner + step));
            }
    }

    // A chunk of the grid's world vertices at the level, culling off, over buffers of its own.
    MadeChunk* WorldGrid(int level, const WorldRectangle& place, int cells, uint32_t diffuse = 0xFFFFFFFF)
    {
        auto* made = new MadeChunk;
        chunks_.push_back(made);
        std::vector<WorldVertex> vertices;
        std::vector<uint16_t> list;
        Grid(place, cells, diffuse, &vertices, &list);
        const int vertexCount = int(vertices.size());
        const int indexCount = int(list.size());
        EXPECT_EQ(device_->CreateVertexBuffer(&made->vertices, vertexCount, kStreamWorld, kBufferWriteOnly), 0);
        EXPECT_EQ(device_->CreateIndexBuffer(&made->indices, indexCount, kBufferWriteOnly), 0);
        if (void* bits = device_->LockVertexBuffer(made->vertices, 0, vertexCount, 0))
            std::memcpy(bits, vertices.data(), vertices.size() * sizeof(WorldVertex));
        else
            ADD_FAILURE() << "world vertices not locked";
        device_->UnlockVertexBuffer(made->vertices, 0);
        if (void* bits = device_->LockIndexBuffer(made->indices, 0, indexCount))
            std::memcpy(bits, list.data(), list.size() * sizeof(uint16_t));
        else
            ADD_FAILURE() << "world indices not locked";
        device_->UnlockIndexBuffer(made->indices);

        made->material.SetLevelRenderFlags(kRenderNoCulling, 1);
        cubeVertexGroup& chunk = made->chunk;
        chunk.vertexBuffer = made->vertices;
        chunk.indexBuffer = made->indices;
        chunk.vertexCount = vertexCount;
        chunk.indexCount = indexCount;
        chunk.primitiveType = kPrimitiveTriangleList;
        chunk.primitiveCount = cells * cells * 2;
        chunk.drawClass = level;
        chunk.material = &made->material;
        return made;
    }

    // Gives the material one stage showing a 2 x 2 texture of the texels (rows top first)
    // with point filtering, modulated by the colour coming in: the diffuse colour, or the
    // lighting of a shader's vertex program.
    void PointFilteredTexture(cubeMaterial& material, const uint32_t (&texels)[4])
    {
        const std::string path =
            WriteFile("four" + std::to_string(textureFiles_++) + ".dds",
                      texture_testing::DdsFile(2, 2, 1, nullptr, 32, false, sizeof texels,
                                               std::string(reinterpret_cast<const char*>(texels), sizeof texels)));
        ASSERT_EQ(material.AllocStages(1), 0);
        material.SetLevelStageCount(1, 1);
        cubeMaterialStage* stage = material.GetStage(0);
        stage->filterSwitches[0] = 0;
        stage->stateCache.colorPreset = 4; // texture times current
        stage->stateCache.alphaPreset = 2;
        ASSERT_EQ(material.SetStageTextureFromFile(0, path.c_str()), 0) << cubeErrorTrack::GetText();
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
    cubeShader* screenShader_ = nullptr;
    cubeScene scene_;
    cubeView view_;
    std::vector<MadeChunk*> chunks_;
    int textureFiles_ = 0;
};

// The same with the shader folder the build ships, read from the sources.
class ShippedShaderPicturesTest : public DrawPicturesTest {
protected:
    cubeEngineInitRecord EngineRecord() const override
    {
        const char* source = std::getenv("VORANTE_SOURCE_DIR");
        EXPECT_NE(source, nullptr) << "VORANTE_SOURCE_DIR names the source folder";
        cubeEngineInitRecord record;
        record.flags = kEngineInitNoCopy; // the description files are read
        record.SetShaderFolder((std::string(source ? source : ".") + "/Shaders/").c_str());
        return record;
    }

    // A shipped shader with its programs built.
    cubeShader* Shipped(const char* name)
    {
        cubeShader* shader = device_->FindShader(name, 0);
        EXPECT_NE(shader, nullptr) << name;
        if (shader) {
            EXPECT_NE(shader->GetPassVertexShader(0, 0), nullptr) << name;
        }
        return shader;
    }

    // The vertex register block as the device holds it, 256 registers of four values.
    std::vector<float> VertexRegisters()
    {
        std::vector<float> registers;
        EXPECT_EQ(device_->GetAPIDevice()->ReadVertexConstants(&registers), gfx::kOk);
        registers.resize(256 * 4, 0.0f);
        return registers;
    }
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
        MadeChunk* nearer = Rectangle(2, 0.0f, 0.0f, 200.0f, 200.0f, 0xFFFF0000, 0.3f);
        MadeChunk* farther = Rectangle(2, 100.0f, 100.0f, 300.0f, 220.0f, 0xFF0000FF, 0.6f);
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
    MadeChunk* red = Rectangle(0, 0.0f, 0.0f, float(kWidth), float(kHeight), 0x80FF0000);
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
        MadeChunk* green = Rectangle(0, 0.0f, 0.0f, float(kWidth), float(kHeight), (c.alpha << 24) | 0x00FF00);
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
    cubeShader* shader = device_->FindShader("L0NOLIGHTING", 0);
    ASSERT_NE(shader, nullptr);
    MadeChunk* quad = WorldGrid(0, kClipSpace, 1);
    PointFilteredTexture(quad->material, texels);
    quad->chunk.shader = shader;
    Queue(quad, shader);

    float identity[17] = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const int kind : {1, 2, 4})
        device_->SetTransform(kind, identity + 1);
    const std::vector<uint32_t> pixels = DrawLevel(0);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    EXPECT_EQ(At(pixels, 80, 60), 0xFF0000u);
    EXPECT_EQ(At(pixels, 240, 60), 0x00FF00u);
    EXPECT_EQ(At(pixels, 80, 180), 0x0000FFu);
    EXPECT_EQ(At(pixels, 240, 180), kWhite);
}

TEST_F(ShippedShaderPicturesTest, DiffuseShaderModulatesTheTextureByTheSceneLight)
{
    cubeShader* shader = Shipped("L0DIFFUSET0");
    ASSERT_NE(shader, nullptr);
    // A dim ambient light and a sun at a slant to the quad, so that both terms of the
    // vertex program count and neither saturates.
    scene_.SetAmbientColor(50, 60, 70);
    cubeLight* sun = nullptr;
    ASSERT_EQ(scene_.CreateLight(&sun, "SUN", kLightDirectional, kCreateLightActive), 0);
    sun->SetColor(2, 200, 170, 140);
    sun->SetDirection(0.3f, -0.4f, 0.6f);
    WorldRectangle place = kClipSpace;
    const float normal[3] = {0.2f, -0.3f, -0.9f};
    std::copy(normal, normal + 3, place.normal);
    MadeChunk* quad = WorldGrid(0, place, 1);
    const uint32_t texels[4] = {0xFFE08040, 0xFF40E080, 0xFF8040E0, 0xFFFFFFFF};
    PointFilteredTexture(quad->material, texels);
    quad->material.SetColor(1, 0x909090);
    quad->material.SetColor(2, 0xB0B0B0);
    Queue(quad, shader);
    device_->SetSceneConstants(&scene_, &view_);
    const std::vector<uint32_t> pixels = DrawLevel(0);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);

    // The vertex program's lighting from the registers it read: c4-c6 turn the normal into
    // the world, c12 is the lit ambient, c13 the lit diffuse, c14 points towards the sun.
    const std::vector<float> c = VertexRegisters();
    auto reg = [&](int n, int k) { return c[size_t(4 * n + k)]; };
    float world[3];
    for (int k = 0; k < 3; ++k)
        world[k] = normal[0] * reg(4, k) + normal[1] * reg(5, k) + normal[2] * reg(6, k);
    const float length = std::sqrt(world[0] * world[0] + world[1] * world[1] + world[2] * world[2]);
    ASSERT_GT(length, 0.0f);
    float facing = 0.0f;
    for (int k = 0; k < 3; ++k)
        facing += world[k] / length * reg(14, k);
    EXPECT_GT(facing, 0.1f) << "the sun does not light the quad";
    float lit[3];
    for (int k = 0; k < 3; ++k) {
        lit[k] = std::min(reg(12, k) + reg(13, k) * std::max(facing, 0.0f), 1.0f);
        EXPECT_GT(reg(13, k), 0.05f);
        EXPECT_LT(lit[k], 0.95f) << "a saturated light shows no modulation";
    }
    const struct {
        int x, y;
        uint32_t texel;
    } centres[] = {{80, 60, texels[0]}, {240, 60, texels[1]}, {80, 180, texels[2]}, {240, 180, texels[3]}};
    for (const auto& centre : centres) {
        uint32_t expected = 0;
        for (int k = 0; k < 3; ++k) {
            const int shift = 16 - 8 * k; // red, green, blue
            const float channel = float((centre.texel >> shift) & 0xFF) * lit[k];
            expected |= uint32_t(std::lround(channel)) << shift;
        }
        SCOPED_TRACE(std::to_string(centre.x) + ", " + std::to_string(centre.y));
        ExpectNear(At(pixels, centre.x, centre.y), expected, 2);
    }
}

TEST_F(DrawPicturesTest, LinearFogReachesItsColourAtItsEnd)
{
    cubeShader* shader = device_->FindShader("L0NOLIGHTING", 0);
    ASSERT_NE(shader, nullptr);
    scene_.SetFogMode(kFogLinear);
    scene_.SetFogStart(10.0f);
    scene_.SetFogEnd(110.0f);
    scene_.SetFogColor(0, 0, 255);
    // A camera at the origin looking along +z, and two red squares facing it with every
    // vertex at one depth: 110 away on the left, 60 away on the right.
    view_.SetViewport(0.0f, 0.0f, float(kWidth), float(kHeight), 0);
    view_.SetClipPlanes(1.0f, 1000.0f);
    view_.Update(kViewUpdatePlanes | kViewUpdateProjection);
    const struct {
        float depth;
        float left; // of the square, as a share of the depth
        uint32_t expected;
    } squares[] = {{110.0f, -0.6f, 0x0000FF}, {60.0f, 0.2f, 0x800080}};
    for (const auto& square : squares) {
        const float d = square.depth;
        Queue(WorldGrid(2, {square.left * d, 0.2f * d, (square.left + 0.4f) * d, -0.2f * d, d}, 1, 0xFFFF0000),
              shader);
    }
    view_.SetClearColor(kWhite);
    device_->BeginFrame();
    device_->SetViewport(&view_);
    ASSERT_EQ(device_->RenderScene(&scene_, &view_, true), 0);
    device_->EndFrame(false);
    const std::vector<uint32_t> pixels = texture_testing::ReadBack(device_);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    for (const auto& square : squares) {
        SCOPED_TRACE(square.depth);
        const float centre[3] = {(square.left + 0.2f) * square.depth, 0.0f, square.depth};
        int32_t x = 0;
        int32_t y = 0;
        view_.ProjectToScreen(centre, &x, &y, true);
        ExpectNear(At(pixels, x, y), square.expected, 3);
    }
}

TEST_F(ShippedShaderPicturesTest, PointLightBrightensTheQuadOnlyWithinItsRange)
{
    cubeShader* shader = Shipped("L1DIFFUSET0");
    ASSERT_NE(shader, nullptr);
    // A white quad lit by a dim ambient light alone (no diffuse colour for the sun), and a
    // white bulb of range 1 in front of its centre, 0.3 away: the vertex under it takes
    // 0.7 of its light, the vertices 1 away or more none.
    scene_.SetAmbientColor(40, 40, 40);
    cubeLight* bulb = nullptr;
    ASSERT_EQ(scene_.CreateLight(&bulb, "BULB", kLightOmni, kCreateLightActive), 0);
    bulb->SetColor(2, 255, 255, 255);
    bulb->SetRange(1.0f);
    cubeInstance owner(&scene_);
    owner.selectedLights[0] = bulb;
    cubeGeometry geometry;
    geometry.flags = 0x4000000; // its lights are point lights
    geometry.owner = &owner;
    // Per-vertex lights need vertices under them: 16 x 16 cells.
    MadeChunk* quad = WorldGrid(0, kClipSpace, 16);
    quad->chunk.owner = &geometry;
    const uint32_t white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    PointFilteredTexture(quad->material, white);
    quad->material.SetColor(1, 0xFFFFFF);
    quad->material.SetColor(2, 0x000000);
    auto frame = [&](int lights, float z) {
        bulb->SetPosition(0.0f, 0.0f, z);
        owner.selectedLightCount = lights;
        device_->SetSceneConstants(&scene_, &view_);
        device_->SetPixelSceneConstants();
        Queue(quad, shader);
        return DrawLevel(0);
    };
    const std::vector<uint32_t> unlit = frame(0, 0.2f);
    const std::vector<uint32_t> lit = frame(1, 0.2f);
    const std::vector<uint32_t> outOfRange = frame(1, -3.0f);
    ASSERT_EQ(unlit.size(), size_t(kWidth) * kHeight);
    ASSERT_EQ(lit.size(), unlit.size());
    ASSERT_EQ(outOfRange.size(), unlit.size());

    // The range ends sqrt(1 - 0.3 * 0.3) = 0.954 from the centre, in clip space.
    const int under = int(At(lit, 160, 120) & 0xFF);
    EXPECT_GT(under, int(At(unlit, 160, 120) & 0xFF) + 100);
    for (const auto& edge : {std::pair{160 - 153, 120}, std::pair{160 + 152, 120}, std::pair{160, 120 - 114},
                             std::pair{160, 120 + 113}}) {
        SCOPED_TRACE(std::to_string(edge.first) + ", " + std::to_string(edge.second));
        EXPECT_GT(under, int(At(lit, edge.first, edge.second) & 0xFF) + 100);
    }
    int differing = 0;
    for (size_t n = 0; n < unlit.size(); ++n)
        if ((outOfRange[n] & 0xFFFFFF) != (unlit[n] & 0xFFFFFF))
            ++differing;
    EXPECT_EQ(differing, 0) << "a light out of range still lights";
}

TEST_F(DrawPicturesTest, DeviceBackAfterALossDrawsTheSamePicture)
{
    cubeShader* shader = device_->FindShader("L0NOLIGHTING", 0);
    ASSERT_NE(shader, nullptr);
    // A textured grid over clip space with a colour of its own at each vertex, in a static
    // instance of a scene the engine lists, prepared into the static pools as a loaded
    // track is.
    cubeScene* scene = nullptr;
    ASSERT_EQ(cubeEngine::CreateScene(&scene, 0), 0);
    auto* instance = new cubeInstance(scene);
    scene->staticInstances.PushBack(instance, true);
    auto* geometry = new cubeGeometry;
    geometry->owner = instance;
    instance->geometries.PushBack(geometry, true);
    std::vector<WorldVertex> vertices;
    std::vector<uint16_t> list;
    Grid(kClipSpace, 4, 0, &vertices, &list);
    for (size_t n = 0; n < vertices.size(); ++n)
        vertices[n].diffuse = 0xFF000080 | uint32_t(250 - 10 * n) << 16 | uint32_t(10 * n) << 8;
    geometry->groupCount = 1;
    geometry->groups = std::make_unique<cubeVertexGroup[]>(1);
    cubeVertexGroup& chunk = geometry->groups[0];
    chunk.vertexCount = int(vertices.size());
    chunk.vertices = std::make_unique<uint8_t[]>(vertices.size() * sizeof(WorldVertex));
    std::memcpy(chunk.vertices.get(), vertices.data(), vertices.size() * sizeof(WorldVertex));
    chunk.indexCount = int(list.size());
    chunk.indices = std::make_unique<uint16_t[]>(list.size());
    std::memcpy(chunk.indices.get(), list.data(), list.size() * sizeof(uint16_t));
    chunk.primitiveType = kPrimitiveTriangleList;
    chunk.primitiveCount = int(list.size() / 3);
    auto* holder = new MadeChunk; // the material's home
    chunks_.push_back(holder);
    cubeMaterial& material = holder->material;
    material.SetLevelRenderFlags(kRenderNoCulling, 1);
    const uint32_t texels[4] = {0xFFFF8040, 0xFF40FF80, 0xFF8040FF, 0xFFFFFFFF};
    PointFilteredTexture(material, texels);
    chunk.material = &material;
    scene->PrepareForDevice(true, false);
    ASSERT_NE(chunk.vertexBuffer, nullptr);
    ASSERT_NE(chunk.indexBuffer, nullptr);

    auto frame = [&] {
        Queue(chunk, shader);
        return DrawLevel(0);
    };
    const std::vector<uint32_t> before = frame();
    ASSERT_EQ(before.size(), size_t(kWidth) * kHeight);
    ASSERT_NE(At(before, 80, 60), kBlack);
    cubeBufferPools& pools = device_->GetPools();
    ASSERT_EQ(pools.staticVertices.GetCount(), 1);
    ASSERT_EQ(pools.staticIndices.GetCount(), 1);

    gfx::ForceDeviceLoss(0, gfx::kOk);
    EXPECT_EQ(device_->Present(), -2) << "the device was not brought back";
    // The buffers the released geometry left went with the compaction; the geometry was
    // prepared again into new ones, which hold layer buffers.
    EXPECT_EQ(pools.staticVertices.GetCount(), 1);
    EXPECT_EQ(pools.staticIndices.GetCount(), 1);
    auto* streams = static_cast<cubeVertexBuffer*>(chunk.vertexBuffer);
    auto* indices = static_cast<cubeIndexBuffer*>(chunk.indexBuffer);
    ASSERT_NE(streams, nullptr);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(pools.staticVertices.GetAt(0), streams);
    EXPECT_EQ(pools.staticIndices.GetAt(0), indices);
    ASSERT_NE(streams->interleaved, nullptr);
    EXPECT_NE(streams->interleaved->buffer, nullptr);
    EXPECT_NE(indices->buffer, nullptr);

    const std::vector<uint32_t> after = frame();
    ASSERT_EQ(after.size(), before.size());
    int differing = 0;
    for (size_t n = 0; n < before.size(); ++n)
        if ((after[n] & 0xFFFFFF) != (before[n] & 0xFFFFFF))
            ++differing;
    EXPECT_EQ(differing, 0) << "the picture changed over the loss";
}

TEST_F(ShippedShaderPicturesTest, FarLevelsReachBeyondTheViewsOwnFarPlane)
{
    // The sky's level is drawn with the far clip planes whatever the view's own are: a
    // square 500 away, beyond the view's far plane at 300, shows at level 0 through the
    // level-0 program, and a square as far at level 2 does not.
    cubeShader* shader = Shipped("L0DIFFUSET0");
    ASSERT_NE(shader, nullptr);
    scene_.SetAmbientColor(255, 255, 255);
    view_.SetViewport(0.0f, 0.0f, float(kWidth), float(kHeight), 0);
    view_.SetClipPlanes(1.0f, 300.0f);
    view_.Update(kViewUpdatePlanes | kViewUpdateProjection);
    const uint32_t white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const struct {
        int level;
        float left; // of the square, as a share of its depth
        bool shows;
    } squares[] = {{0, -0.6f, true}, {2, 0.2f, false}};
    for (const auto& square : squares) {
        const float d = 500.0f;
        const WorldRectangle place{square.left * d, 0.2f * d, (square.left + 0.4f) * d, -0.2f * d, d};
        MadeChunk* made = WorldGrid(square.level, place, 1);
        PointFilteredTexture(made->material, white);
        made->material.SetColor(1, 0xFFFFFF);
        Queue(made, shader);
    }
    device_->BeginFrame();
    device_->SetViewport(&view_);
    ASSERT_EQ(device_->RenderScene(&scene_, &view_, true), 0);
    device_->EndFrame(false);
    const std::vector<uint32_t> pixels = texture_testing::ReadBack(device_);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    for (const auto& square : squares) {
        SCOPED_TRACE(square.level);
        const float centre[3] = {(square.left + 0.2f) * 500.0f, 0.0f, 500.0f};
        int32_t x = 0;
        int32_t y = 0;
        view_.ProjectToScreen(centre, &x, &y, true);
        EXPECT_EQ(At(pixels, x, y) != kBlack, square.shows) << std::hex << At(pixels, x, y);
    }
}

} // namespace
