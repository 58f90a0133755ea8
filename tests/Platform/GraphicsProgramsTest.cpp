// The program cache of the GL back ends: flexible vertex formats as elements, and on EGL
// (Mesa's software rasteriser) the pixels that the generated and wrapped stages give. The
// draws here go straight to GL through the layer's function table, so that what is seen is
// the programs' work alone: a vertex array of the format, one texture on unit 0, the
// device's back buffer as the target.
#include <EGL/egl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/GraphicsGlFunctions.h"
#include "Platform/Graphics/GraphicsPrograms.h"
#include "support/GlErrorsFailTests.h"
#include "support/LayerDevice.h"

namespace {

namespace gfx = plat::gfx;

// ---- Flexible vertex formats ----

TEST(VertexFormatElementsTest, EngineFormatsGiveTheirElementsStridesAndInputs)
{
    struct Case {
        uint32_t format;
        uint32_t stride;
        uint32_t locations;
        bool pretransformed;
    };
    const Case cases[] = {
        // screen: x, y, z, 1/w, diffuse, one coordinate pair
        {324, 28, 0x1u | 0x4u | 0x10u, true},
        // lit world: position, diffuse, specular, one pair
        {450, 28, 0x1u | 0x4u | 0x8u | 0x10u, false},
        // world object: position, normal, diffuse, specular, four pairs
        {1234, 64, 0x1u | 0x2u | 0x4u | 0x8u | 0xF0u, false},
    };
    for (const Case& c : cases) {
        std::vector<gfx::VertexElement> elements;
        ASSERT_TRUE(gfx::VertexFormatElements(c.format, &elements)) << c.format;
        uint32_t stride = 0;
        for (const gfx::VertexElement& element : elements) {
            EXPECT_EQ(element.offset, stride) << c.format;
            stride += uint32_t(gfx::DeclTypeSize(element.type));
        }
        EXPECT_EQ(stride, c.stride) << c.format;
        const gfx::VertexInputs inputs = gfx::InputsOfElements(elements);
        EXPECT_EQ(inputs.locations, c.locations) << c.format;
        EXPECT_EQ(inputs.pretransformed, c.pretransformed) << c.format;
    }
}

TEST(VertexFormatElementsTest, CoordinateSizesFollowTheirBitsAndOddFormatsAreRefused)
{
    // Two sets: the first of one float (bits 3), the second of three (bits 1).
    const uint32_t format = gfx::kFvfXyz | (2u << gfx::kFvfTexCountShift) | (3u << 16) | (1u << 18);
    std::vector<gfx::VertexElement> elements;
    ASSERT_TRUE(gfx::VertexFormatElements(format, &elements));
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[1].type, gfx::kDeclFloat1);
    EXPECT_EQ(elements[1].usageIndex, 0);
    EXPECT_EQ(elements[2].type, gfx::kDeclFloat3);
    EXPECT_EQ(elements[2].offset, 16);
    EXPECT_FALSE(gfx::VertexFormatElements(gfx::kFvfDiffuse, &elements)) << "no position";
    EXPECT_FALSE(gfx::VertexFormatElements(0x006, &elements)) << "blend weights";
    EXPECT_FALSE(gfx::VertexFormatElements(gfx::kFvfXyz | (9u << gfx::kFvfTexCountShift), &elements));
}

TEST(VariantTextTest, TextsTheLayerDidNotBuildAreRefused)
{
    std::string out;
    std::string log;
    EXPECT_FALSE(gfx::VertexVariantText("void main() {}\n", false, &out, &log));
    EXPECT_FALSE(log.empty());
    EXPECT_FALSE(gfx::PixelVariantText("#version 330 core\nvoid main() {}\n", {}, &out, &log));
}

// ---- On EGL ----

// Colours as the back buffer reads back, 0xRRGGBB.
int Channel(uint32_t colour, int shift) { return int((colour >> shift) & 0xFF); }

::testing::AssertionResult Near(uint32_t actual, const float* rgb, int tolerance)
{
    const int shifts[3] = {16, 8, 0};
    for (int c = 0; c < 3; ++c) {
        const int expected = int(std::lround(std::clamp(rgb[c], 0.0f, 1.0f) * 255.0f));
        if (std::abs(Channel(actual, shifts[c]) - expected) > tolerance) {
            char text[96];
            std::snprintf(text, sizeof text, "read %06X, expected (%d, %d, %d)", actual,
                          int(std::lround(rgb[0] * 255)), int(std::lround(rgb[1] * 255)),
                          int(std::lround(rgb[2] * 255)));
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// A pre-transformed vertex with both colours and one coordinate pair (XYZRHW, diffuse,
// specular, TEX1).
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
constexpr uint32_t kScreenFormat =
    gfx::kFvfXyzRhw | gfx::kFvfDiffuse | gfx::kFvfSpecular | (1u << gfx::kFvfTexCountShift);

// A world vertex with a diffuse colour (XYZ, diffuse).
struct WorldVertex {
    float x, y, z;
    uint32_t diffuse;
};
constexpr uint32_t kWorldFormat = gfx::kFvfXyz | gfx::kFvfDiffuse;

constexpr int kSize = 64;

class EglProgramsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gfx::ResetGraphicsLayer();
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ASSERT_TRUE(testing_support::MakeLayerDevice(gfx::Backend::Egl, &holder_)) << "no EGL context on this machine";
        device_ = holder_.device;
        const auto load = [](const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); };
        ASSERT_TRUE(gl_.Load(load));
        cache_ = std::make_unique<gfx::ProgramCache>(load);
        ASSERT_TRUE(cache_->Ready());
        gl_.GenVertexArrays(1, &vertexArray_);
        gl_.GenBuffers(1, &vertexBuffer_);
        // Also binds the back buffer as the target, with a viewport of its size.
        ASSERT_EQ(device_->Clear(0xFFFFFF), gfx::kOk);
        // The draws here are the programs' alone: no culling or depth test of the device's.
        gl_.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        gl_.Disable(GL_CULL_FACE);
        gl_.Disable(GL_DEPTH_TEST);
        gl_.Disable(GL_BLEND);
        draw_.viewport = {0, 0, kSize, kSize, 0.0f, 1.0f};
        draw_.targetWidth = kSize;
        draw_.targetHeight = kSize;
    }
    void TearDown() override
    {
        if (gl_.GetError) {
            EXPECT_EQ(gl_.GetError(), GLenum(GL_NO_ERROR));
            gl_.BindVertexArray(0);
            gl_.DeleteVertexArrays(1, &vertexArray_);
            gl_.DeleteBuffers(1, &vertexBuffer_);
        }
        cache_.reset();
        for (gfx::Texture* texture : textures_)
            texture->Release();
        gfx::ResetGraphicsLayer();
    }

    // Draws the vertices as a strip (or a list) with the cache's program of the draw.
    void Draw(const void* vertices, size_t size, int count, uint32_t format, GLenum mode = GL_TRIANGLE_STRIP)
    {
        draw_.vertexFormat = format;
        std::string log;
        const uint32_t program = cache_->Use(draw_, &log);
        ASSERT_NE(program, 0u) << log;
        std::vector<gfx::VertexElement> elements;
        ASSERT_TRUE(gfx::VertexFormatElements(format, &elements));
        GLsizei stride = 0;
        for (const gfx::VertexElement& element : elements)
            stride += gfx::DeclTypeSize(element.type);
        gl_.BindVertexArray(vertexArray_);
        gl_.BindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
        gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(size), vertices, GL_STREAM_DRAW);
        for (GLuint location = 0; location < 16; ++location)
            gl_.DisableVertexAttribArray(location);
        for (const gfx::VertexElement& element : elements) {
            const GLuint location = element.usage == gfx::kDeclUsagePositionT
                                        ? 0
                                        : GLuint(gfx::AttributeLocation(element.usage, element.usageIndex));
            const void* offset = reinterpret_cast<const void*>(uintptr_t(element.offset));
            gl_.EnableVertexAttribArray(location);
            if (element.type == gfx::kDeclColor)
                gl_.VertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, offset);
            else
                gl_.VertexAttribPointer(location, gfx::DeclTypeSize(element.type) / 4, GL_FLOAT, GL_FALSE, stride,
                                        offset);
        }
        gl_.DrawArrays(mode, 0, count);
        gl_.BindVertexArray(0);
    }

    // A rectangle in pixels with the same colours and coordinates 0..1 across it.
    void DrawScreenRect(float left, float top, float right, float bottom, uint32_t diffuse, uint32_t specular = 0)
    {
        const ScreenVertex quad[4] = {
            {left, top, 0.5f, 1.0f, diffuse, specular, 0.0f, 0.0f},
            {right, top, 0.5f, 1.0f, diffuse, specular, 1.0f, 0.0f},
            {left, bottom, 0.5f, 1.0f, diffuse, specular, 0.0f, 1.0f},
            {right, bottom, 0.5f, 1.0f, diffuse, specular, 1.0f, 1.0f},
        };
        Draw(quad, sizeof quad, 4, kScreenFormat);
    }
    void DrawFullScreen(uint32_t diffuse, uint32_t specular = 0)
    {
        DrawScreenRect(0.0f, 0.0f, float(kSize), float(kSize), diffuse, specular);
    }

    // A texture of ARGB texels, rows top first, bound to unit 0 with point sampling and
    // told to the cache.
    gfx::Texture* BindTexture(int width, int height, const std::vector<uint32_t>& texels)
    {
        gfx::Texture* source = nullptr;
        gfx::Texture* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture(width, height, 1, 0, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &source),
                  gfx::kOk);
        EXPECT_EQ(device_->CreateTexture(width, height, 1, 0, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &texture),
                  gfx::kOk);
        if (!source || !texture)
            return nullptr;
        gfx::LockedRect locked;
        EXPECT_EQ(source->LockRect(0, 0, &locked), gfx::kOk);
        for (int y = 0; y < height; ++y)
            std::memcpy(locked.bits + size_t(y) * locked.pitch, &texels[size_t(y * width)], size_t(width) * 4u);
        source->UnlockRect(0, 0);
        EXPECT_EQ(device_->UpdateTexture(source, texture), gfx::kOk);
        source->Release();
        textures_.push_back(texture);
        gl_.ActiveTexture(GL_TEXTURE0);
        gl_.BindTexture(GL_TEXTURE_2D, texture->glName);
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        cache_->SetTexture(0, texture);
        return texture;
    }

    void SetStage(int stage, uint32_t colorOp, uint32_t colorArg1, uint32_t colorArg2, uint32_t alphaOp,
                  uint32_t alphaArg1, uint32_t alphaArg2)
    {
        cache_->SetTextureStageState(stage, gfx::kStageColorOp, colorOp);
        cache_->SetTextureStageState(stage, gfx::kStageColorArg1, colorArg1);
        cache_->SetTextureStageState(stage, gfx::kStageColorArg2, colorArg2);
        cache_->SetTextureStageState(stage, gfx::kStageAlphaOp, alphaOp);
        cache_->SetTextureStageState(stage, gfx::kStageAlphaArg1, alphaArg1);
        cache_->SetTextureStageState(stage, gfx::kStageAlphaArg2, alphaArg2);
    }

    std::vector<uint32_t> Pixels()
    {
        std::vector<uint32_t> pixels;
        int width = 0;
        int height = 0;
        EXPECT_EQ(device_->ReadBackBuffer(&pixels, &width, &height), gfx::kOk);
        EXPECT_EQ(width, kSize);
        return pixels;
    }
    uint32_t Pixel(int x, int y) { return Pixels()[size_t(y * kSize + x)]; }

    // A pixel object from a pixel stage's source, released with the test.
    gfx::PixelShader* MakePixelObject(const char* source)
    {
        gfx::ShaderCode* code = nullptr;
        std::string log;
        EXPECT_EQ(device_->CompileShader(gfx::ShaderStage::kPixel, source, std::strlen(source), {}, "PixelMain",
                                         "ps_2_0", 0, &code, &log),
                  gfx::kOk)
            << log;
        gfx::PixelShader* pixel = nullptr;
        if (code) {
            device_->CreatePixelShader(code, &pixel);
            code->Release();
        }
        objects_.push_back(pixel);
        return pixel;
    }
    gfx::VertexShader* MakeVertexObject(const char* source)
    {
        gfx::ShaderCode* code = nullptr;
        std::string log;
        EXPECT_EQ(device_->CompileShader(gfx::ShaderStage::kVertex, source, std::strlen(source), {}, "VertexMain",
                                         "vs_1_1", 0, &code, &log),
                  gfx::kOk)
            << log;
        gfx::VertexShader* vertex = nullptr;
        if (code) {
            device_->CreateVertexShader(code, &vertex);
            code->Release();
        }
        objects_.push_back(vertex);
        return vertex;
    }

    testing_support::LayerDevice holder_;
    gfx::Device* device_ = nullptr;
    plat::gfx::detail::GlFunctions gl_;
    std::unique_ptr<gfx::ProgramCache> cache_;
    gfx::ProgramCache::Draw draw_;
    GLuint vertexArray_ = 0;
    GLuint vertexBuffer_ = 0;
    std::vector<gfx::Texture*> textures_;
    struct Released {
        std::vector<gfx::Resource*> objects;
        void push_back(gfx::Resource* object)
        {
            if (object)
                objects.push_back(object);
        }
        ~Released()
        {
            for (gfx::Resource* object : objects)
                object->Release();
        }
    } objects_;
};

// The colours the stage table below combines, as 0..1 values and as ARGB words.
struct Colour {
    float r, g, b, a;
    uint32_t Argb() const
    {
        auto byte = [](float v) { return uint32_t(std::lround(v * 255.0f)); };
        return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
    }
};
constexpr Colour kDiffuse = {0.8f, 0.4f, 0.2f, 1.0f};
constexpr Colour kSpecular = {0.1f, 0.3f, 0.5f, 1.0f};
constexpr Colour kTexel = {0.6f, 0.2f, 1.0f, 0.4f};
constexpr Colour kFactor = {0.2f, 0.8f, 0.4f, 0.25f};

TEST_F(EglProgramsTest, TextureStagesCombineAsTheFixedFunctionDoes)
{
    struct Case {
        const char* name;
        uint32_t op;
        uint32_t arg1;
        uint32_t arg2;
        bool specularEnable;
        float expected[3];
    };
    const Colour d = kDiffuse;
    const Colour s = kSpecular;
    const Colour t = kTexel;
    const Colour f = kFactor;
    const float dot = std::clamp(4.0f * ((t.r - 0.5f) * (s.r - 0.5f) + (t.g - 0.5f) * (s.g - 0.5f) +
                                        (t.b - 0.5f) * (s.b - 0.5f)),
                                 0.0f, 1.0f);
    const Case cases[] = {
        {"disable: the diffuse colour", gfx::kOpDisable, gfx::kArgTexture, gfx::kArgCurrent, false, {d.r, d.g, d.b}},
        {"select texture", gfx::kOpSelectArg1, gfx::kArgTexture, gfx::kArgCurrent, false, {t.r, t.g, t.b}},
        {"select factor", gfx::kOpSelectArg1, gfx::kArgFactor, gfx::kArgCurrent, false, {f.r, f.g, f.b}},
        {"select specular", gfx::kOpSelectArg1, gfx::kArgSpecular, gfx::kArgCurrent, false, {s.r, s.g, s.b}},
        {"modulate texture, current", gfx::kOpModulate, gfx::kArgTexture, gfx::kArgCurrent, false,
         {t.r * d.r, t.g * d.g, t.b * d.b}},
        {"add texture, diffuse (saturated)", gfx::kOpAdd, gfx::kArgTexture, gfx::kArgDiffuse, false,
         {t.r + d.r, t.g + d.g, t.b + d.b}},
        {"multiply-add onto current", gfx::kOpMultiplyAdd, gfx::kArgTexture, gfx::kArgCurrent, false,
         {d.r + t.r * d.r, d.g + t.g * d.g, d.b + t.b * d.b}},
        {"dot product 3", gfx::kOpDotProduct3, gfx::kArgTexture, gfx::kArgSpecular, false, {dot, dot, dot}},
        {"blend by factor alpha", gfx::kOpBlendFactorAlpha, gfx::kArgTexture, gfx::kArgCurrent, false,
         {t.r * f.a + d.r * (1 - f.a), t.g * f.a + d.g * (1 - f.a), t.b * f.a + d.b * (1 - f.a)}},
        {"modulate, then specular added", gfx::kOpModulate, gfx::kArgTexture, gfx::kArgCurrent, true,
         {t.r * d.r + s.r, t.g * d.g + s.g, t.b * d.b + s.b}},
    };
    BindTexture(1, 1, {kTexel.Argb()});
    cache_->SetRenderState(gfx::kRsTextureFactor, kFactor.Argb());
    for (const Case& c : cases) {
        SetStage(0, c.op, c.arg1, c.arg2, gfx::kOpSelectArg1, gfx::kArgTexture, gfx::kArgCurrent);
        cache_->SetRenderState(gfx::kRsSpecularEnable, c.specularEnable ? 1 : 0);
        DrawFullScreen(d.Argb(), s.Argb());
        EXPECT_TRUE(Near(Pixel(kSize / 2, kSize / 2), c.expected, 2)) << c.name;
    }
}

TEST_F(EglProgramsTest, LaterStagesTakeTheCurrentColourAndStopAtTheFirstDisabledOne)
{
    BindTexture(1, 1, {kTexel.Argb()});
    cache_->SetRenderState(gfx::kRsTextureFactor, kFactor.Argb());
    // texture x diffuse, then + factor, then a disabled stage, then one that would
    // select the specular colour if it were reached.
    SetStage(0, gfx::kOpModulate, gfx::kArgTexture, gfx::kArgDiffuse, gfx::kOpSelectArg1, gfx::kArgTexture, 0);
    SetStage(1, gfx::kOpAdd, gfx::kArgCurrent, gfx::kArgFactor, gfx::kOpDisable, 0, 0);
    SetStage(2, gfx::kOpDisable, 0, 0, gfx::kOpDisable, 0, 0);
    SetStage(3, gfx::kOpSelectArg1, gfx::kArgSpecular, 0, gfx::kOpDisable, 0, 0);
    DrawFullScreen(kDiffuse.Argb(), kSpecular.Argb());
    const float expected[3] = {kTexel.r * kDiffuse.r + kFactor.r, kTexel.g * kDiffuse.g + kFactor.g,
                               kTexel.b * kDiffuse.b + kFactor.b};
    EXPECT_TRUE(Near(Pixel(5, 5), expected, 2));
}

TEST_F(EglProgramsTest, AlphaTestComparesTheStageAlphaWithTheReference)
{
    // The stage's alpha is the factor's; reference 127, pass when greater or equal.
    cache_->SetRenderState(gfx::kRsAlphaTestEnable, 1);
    cache_->SetRenderState(gfx::kRsAlphaFunc, gfx::kCmpGreaterEqual);
    cache_->SetRenderState(gfx::kRsAlphaRef, 127);
    SetStage(0, gfx::kOpSelectArg1, gfx::kArgDiffuse, 0, gfx::kOpSelectArg1, gfx::kArgFactor, 0);
    const float black[3] = {0, 0, 0};
    const float white[3] = {1, 1, 1};
    cache_->SetRenderState(gfx::kRsTextureFactor, 0x66000000u); // alpha 102
    DrawFullScreen(0xFF000000u);
    EXPECT_TRUE(Near(Pixel(20, 20), white, 0)) << "alpha 102 is below 127";
    cache_->SetRenderState(gfx::kRsTextureFactor, 0x99000000u); // alpha 153
    DrawFullScreen(0xFF000000u);
    EXPECT_TRUE(Near(Pixel(20, 20), black, 0)) << "alpha 153 passes";
    // The reference itself passes "greater or equal" and fails "greater".
    cache_->SetRenderState(gfx::kRsTextureFactor, 0x7F000000u);
    cache_->SetRenderState(gfx::kRsAlphaFunc, gfx::kCmpGreater);
    DrawFullScreen(0xFFFFFFFFu);
    EXPECT_TRUE(Near(Pixel(20, 20), black, 0));
    cache_->SetRenderState(gfx::kRsAlphaFunc, gfx::kCmpGreaterEqual);
    DrawFullScreen(0xFFFFFFFFu);
    EXPECT_TRUE(Near(Pixel(20, 20), white, 0));
}

TEST_F(EglProgramsTest, PretransformedRectanglesCoverThePixelsWhoseDirect3dCentresTheyHold)
{
    // Direct3D's pixel centres lie on whole coordinates: a rectangle on whole numbers
    // covers exactly its pixels, and one a quarter further on starts a pixel later (GL's
    // centres, half a pixel on, would keep the first column and row). A target stored top
    // row first is drawn upside down, which the back buffer's read-back shows mirrored. The
    // positions are pixels of the target whatever the viewport, which only cuts.
    struct Case {
        float left, top, right, bottom;
        bool flip;
        gfx::Viewport viewport;
        int firstX, firstY, endX, endY;
    };
    const gfx::Viewport whole{0, 0, kSize, kSize, 0.0f, 1.0f};
    const gfx::Viewport inner{16, 8, 32, 40, 0.0f, 1.0f};
    const Case cases[] = {
        {10, 20, 40, 30, false, whole, 10, 20, 40, 30},
        {10.25f, 20.25f, 40.25f, 30.25f, false, whole, 11, 21, 41, 31},
        {10, 20, 40, 30, true, whole, 10, kSize - 30, 40, kSize - 20},
        {10.25f, 20.25f, 40.25f, 30.25f, true, whole, 11, kSize - 31, 41, kSize - 21},
        {20, 20, 30, 30, false, inner, 20, 20, 30, 30},
        {10, 4, 60, 30, false, inner, 16, 8, 48, 30},
    };
    SetStage(0, gfx::kOpSelectArg1, gfx::kArgDiffuse, 0, gfx::kOpSelectArg1, gfx::kArgDiffuse, 0);
    for (const Case& c : cases) {
        device_->Clear(0xFFFFFF);
        draw_.flipY = c.flip;
        draw_.viewport = c.viewport;
        // The back buffer keeps GL's row order: the viewport's rows counted from the bottom.
        gl_.Viewport(c.viewport.x, kSize - c.viewport.y - c.viewport.height, c.viewport.width, c.viewport.height);
        DrawScreenRect(c.left, c.top, c.right, c.bottom, 0xFF000000u);
        const std::vector<uint32_t> pixels = Pixels();
        int wrong = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const bool inside = x >= c.firstX && x < c.endX && y >= c.firstY && y < c.endY;
                wrong += (pixels[size_t(y * kSize + x)] == 0u) != inside ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0) << c.left << (c.flip ? " upside down" : "");
    }
}

TEST_F(EglProgramsTest, CoordinateZeroSamplesTheFirstStoredRowAndTexelsLandOnTheirQuadrants)
{
    // Rows top first: red, green / blue, white.
    BindTexture(2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu});
    SetStage(0, gfx::kOpModulate, gfx::kArgTexture, gfx::kArgDiffuse, gfx::kOpSelectArg1, gfx::kArgTexture, 0);
    DrawFullScreen(0xFFFFFFFFu);
    EXPECT_EQ(Pixel(16, 16), 0xFF0000u);
    EXPECT_EQ(Pixel(48, 16), 0x00FF00u);
    EXPECT_EQ(Pixel(16, 48), 0x0000FFu);
    EXPECT_EQ(Pixel(48, 48), 0xFFFFFFu);
}

TEST_F(EglProgramsTest, WorldVerticesGoThroughWorldViewAndProjectionAsRowVectors)
{
    // A unit square at the origin, moved right by the world matrix's last row and shrunk by
    // the view; the projection is the identity. A transposed upload would move nothing and
    // shear instead.
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    const float view[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    cache_->SetTransform(gfx::kTransformWorld, world);
    cache_->SetTransform(gfx::kTransformView, view);
    cache_->SetTransform(gfx::kTransformProjection, identity);
    SetStage(0, gfx::kOpSelectArg1, gfx::kArgDiffuse, 0, gfx::kOpSelectArg1, gfx::kArgDiffuse, 0);
    const WorldVertex quad[4] = {{-0.5f, 0.5f, 0.5f, 0xFF000000u},
                                 {0.5f, 0.5f, 0.5f, 0xFF000000u},
                                 {-0.5f, -0.5f, 0.5f, 0xFF000000u},
                                 {0.5f, -0.5f, 0.5f, 0xFF000000u}};
    Draw(quad, sizeof quad, 4, kWorldFormat);
    // x: (-0.5 .. 0.5) + 0.5 = 0 .. 1, halved: 0 .. 0.5 in clip space, pixels 32 .. 48;
    // y: -0.25 .. 0.25, pixels 24 .. 40.
    EXPECT_EQ(Pixel(40, 32), 0u);
    EXPECT_EQ(Pixel(33, 25), 0u);
    EXPECT_EQ(Pixel(47, 39), 0u);
    EXPECT_EQ(Pixel(31, 32), 0xFFFFFFu);
    EXPECT_EQ(Pixel(48, 32), 0xFFFFFFu);
    EXPECT_EQ(Pixel(40, 23), 0xFFFFFFu);
    EXPECT_EQ(Pixel(40, 40), 0xFFFFFFu);
}

TEST_F(EglProgramsTest, LinearVertexFogReachesTheFogColourAtItsEnd)
{
    // Eye distance comes from the view: a square at z 0 moved to eye z by the view's last
    // row; the projection keeps it inside the depth range.
    cache_->SetRenderState(gfx::kRsFogEnable, 1);
    cache_->SetRenderState(gfx::kRsFogVertexMode, gfx::kFogLinear);
    cache_->SetRenderState(gfx::kRsFogColor, 0xFF0000FFu);
    const float start = 10.0f;
    const float end = 110.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &start, 4);
    cache_->SetRenderState(gfx::kRsFogStart, bits);
    std::memcpy(&bits, &end, 4);
    cache_->SetRenderState(gfx::kRsFogEnd, bits);
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0, 1};
    cache_->SetTransform(gfx::kTransformProjection, projection);
    SetStage(0, gfx::kOpSelectArg1, gfx::kArgDiffuse, 0, gfx::kOpSelectArg1, gfx::kArgDiffuse, 0);
    const WorldVertex quad[4] = {{-1, 1, 0, 0xFFFFFFFFu}, {1, 1, 0, 0xFFFFFFFFu}, {-1, -1, 0, 0xFFFFFFFFu},
                                 {1, -1, 0, 0xFFFFFFFFu}};
    struct Case {
        float distance;
        float expected[3];
    };
    const Case cases[] = {{110.0f, {0, 0, 1}}, {60.0f, {0.5f, 0.5f, 1}}, {10.0f, {1, 1, 1}}, {5.0f, {1, 1, 1}}};
    for (const Case& c : cases) {
        const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, c.distance, 1};
        cache_->SetTransform(gfx::kTransformView, view);
        Draw(quad, sizeof quad, 4, kWorldFormat);
        EXPECT_TRUE(Near(Pixel(32, 32), c.expected, 3)) << c.distance;
    }
}

TEST_F(EglProgramsTest, ObjectStagesPairWithGeneratedOnesAndEveryPixelStageEndsInFogAndAlphaTest)
{
    // A vertex object as the level-0 programs are written: it hands on the colour,
    // coordinates and a fog factor of its own.
    gfx::VertexShader* vertex = MakeVertexObject("void VertexMain()\n"
                                                 "{\n"
                                                 "    oPos = vec4(inPosition.xy, 0.5, 1.0);\n"
                                                 "    oD0 = vec4(0.5, 1.0, 1.0, 1.0);\n"
                                                 "    oT0 = vec4(inTexCoord0.xy, 0.0, 1.0);\n"
                                                 "    oFog = 0.25;\n"
                                                 "}\n");
    gfx::PixelShader* pixel = MakePixelObject("void PixelMain() { oC0 = vec4(oD0.rgb, 0.2); }\n");
    ASSERT_TRUE(vertex && pixel);
    BindTexture(1, 1, {0xFF804020u});
    SetStage(0, gfx::kOpModulate, gfx::kArgTexture, gfx::kArgDiffuse, gfx::kOpSelectArg1, gfx::kArgTexture, 0);
    const struct {
        float x, y, z;
        float u, v;
    } quad[4] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}};
    const uint32_t format = gfx::kFvfXyz | (1u << gfx::kFvfTexCountShift);
    draw_.vertexShader = vertex;

    // The generated stage modulates the texture by the object's colour.
    Draw(quad, sizeof quad, 4, format);
    const float modulated[3] = {0.5f * 0x80 / 255.0f, 0x40 / 255.0f, 0x20 / 255.0f};
    EXPECT_TRUE(Near(Pixel(32, 32), modulated, 2));

    // Fog with the object's factor: a quarter of the colour, three quarters of the fog.
    cache_->SetRenderState(gfx::kRsFogEnable, 1);
    cache_->SetRenderState(gfx::kRsFogColor, 0x000000u);
    Draw(quad, sizeof quad, 4, format);
    const float fogged[3] = {modulated[0] * 0.25f, modulated[1] * 0.25f, modulated[2] * 0.25f};
    EXPECT_TRUE(Near(Pixel(32, 32), fogged, 2));

    // The pixel object's own output gets the same fog, and its alpha (0.2, 51) is tested.
    draw_.pixelShader = pixel;
    device_->Clear(0xFFFFFF);
    Draw(quad, sizeof quad, 4, format);
    const float objectFogged[3] = {0.125f, 0.25f, 0.25f};
    EXPECT_TRUE(Near(Pixel(32, 32), objectFogged, 2));
    cache_->SetRenderState(gfx::kRsAlphaTestEnable, 1);
    cache_->SetRenderState(gfx::kRsAlphaFunc, gfx::kCmpGreater);
    cache_->SetRenderState(gfx::kRsAlphaRef, 51);
    device_->Clear(0xFFFFFF);
    Draw(quad, sizeof quad, 4, format);
    EXPECT_EQ(Pixel(32, 32), 0xFFFFFFu) << "alpha 51 is not greater than 51";
    cache_->SetRenderState(gfx::kRsAlphaRef, 50);
    Draw(quad, sizeof quad, 4, format);
    EXPECT_TRUE(Near(Pixel(32, 32), objectFogged, 2));

    // The generated vertex stage under the pixel object: a layout without colours is white,
    // and fog still on, without a specular colour or a fog mode, leaves it clear.
    draw_.vertexShader = nullptr;
    device_->Clear(0xFFFFFF);
    Draw(quad, sizeof quad, 4, format);
    const float white[3] = {1, 1, 1};
    EXPECT_TRUE(Near(Pixel(32, 32), white, 0));
}

TEST_F(EglProgramsTest, FlatShadingTakesTheFirstVertexColourForObjectAndGeneratedStages)
{
    const ScreenVertex triangle[3] = {
        {0, 0, 0.5f, 1, 0xFFFF0000u, 0, 0, 0},
        {64, 0, 0.5f, 1, 0xFF00FF00u, 0, 0, 0},
        {0, 64, 0.5f, 1, 0xFF0000FFu, 0, 0, 0},
    };
    SetStage(0, gfx::kOpSelectArg1, gfx::kArgDiffuse, 0, gfx::kOpSelectArg1, gfx::kArgDiffuse, 0);
    Draw(triangle, sizeof triangle, 3, kScreenFormat, GL_TRIANGLES);
    EXPECT_NE(Pixel(16, 16), 0xFF0000u) << "Gouraud blends the three colours";
    cache_->SetRenderState(gfx::kRsShadeMode, gfx::kShadeFlat);
    Draw(triangle, sizeof triangle, 3, kScreenFormat, GL_TRIANGLES);
    EXPECT_EQ(Pixel(16, 16), 0xFF0000u);
    EXPECT_EQ(Pixel(2, 40), 0xFF0000u);

    // An object's vertex stage with a generated pixel stage, flat as well.
    draw_.vertexShader = MakeVertexObject("void VertexMain()\n"
                                          "{\n"
                                          "    oPos = vec4(inPosition.x / 32.0 - 1.0, 1.0 - inPosition.y / 32.0,\n"
                                          "                0.5, 1.0);\n"
                                          "    oD0 = inColor0;\n"
                                          "}\n");
    ASSERT_NE(draw_.vertexShader, nullptr);
    device_->Clear(0xFFFFFF);
    Draw(triangle, sizeof triangle, 3, kScreenFormat, GL_TRIANGLES);
    EXPECT_EQ(Pixel(16, 16), 0xFF0000u);
}

TEST_F(EglProgramsTest, EveryOperationArgumentTextureKindFogModeAndComparisonBuildsAProgram)
{
    // Stage operations the engine sets and the rest of the numbering, with an unknown one.
    const uint32_t ops[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 24, 25, 26, 99};
    // Every argument, with the complement and alpha-replicate modifiers.
    const uint32_t args[] = {gfx::kArgDiffuse, gfx::kArgCurrent, gfx::kArgTexture, gfx::kArgFactor,
                             gfx::kArgSpecular, 5, gfx::kArgTexture | 0x10, gfx::kArgCurrent | 0x20,
                             gfx::kArgTexture | 0x30};
    gfx::Texture kinds[3];
    kinds[1].kind = gfx::TextureKind::kCube;
    kinds[2].kind = gfx::TextureKind::kVolume;
    draw_.vertexFormat = gfx::kFvfXyz | gfx::kFvfDiffuse | gfx::kFvfSpecular | (2u << gfx::kFvfTexCountShift);
    std::string log;
    auto builds = [&](const std::string& what) {
        log.clear();
        EXPECT_NE(cache_->Use(draw_, &log), 0u) << what << ": " << log;
    };
    for (const uint32_t op : ops) {
        for (const uint32_t arg : args) {
            // Stage 1 takes its texture from the second coordinate set.
            SetStage(0, op, arg, gfx::kArgCurrent, op, gfx::kArgDiffuse, arg);
            SetStage(1, op, gfx::kArgCurrent, arg, op, arg, gfx::kArgCurrent);
            cache_->SetTextureStageState(1, gfx::kStageTexCoordIndex, 1);
            builds("op " + std::to_string(op) + ", argument " + std::to_string(arg));
        }
    }
    SetStage(0, gfx::kOpModulate, gfx::kArgTexture, gfx::kArgDiffuse, gfx::kOpModulate, gfx::kArgTexture,
             gfx::kArgDiffuse);
    SetStage(1, gfx::kOpDisable, 0, 0, gfx::kOpDisable, 0, 0);
    for (int kind = 0; kind < 3; ++kind) {
        cache_->SetTexture(0, &kinds[kind]);
        builds("texture kind " + std::to_string(kind));
    }
    cache_->SetTexture(0, nullptr);
    builds("no texture");
    cache_->SetRenderState(gfx::kRsFogEnable, 1);
    for (const uint32_t mode : {gfx::kFogNone, gfx::kFogExp, gfx::kFogExp2, gfx::kFogLinear}) {
        cache_->SetRenderState(gfx::kRsFogTableMode, gfx::kFogNone);
        cache_->SetRenderState(gfx::kRsFogVertexMode, mode);
        builds("vertex fog " + std::to_string(mode));
        cache_->SetRenderState(gfx::kRsFogTableMode, mode);
        builds("table fog " + std::to_string(mode));
    }
    cache_->SetRenderState(gfx::kRsAlphaTestEnable, 1);
    for (uint32_t func = gfx::kCmpNever; func <= gfx::kCmpAlways; ++func) {
        cache_->SetRenderState(gfx::kRsAlphaFunc, func);
        builds("alpha comparison " + std::to_string(func));
    }
    cache_->SetRenderState(gfx::kRsShadeMode, gfx::kShadeFlat);
    builds("flat");
}

TEST_F(EglProgramsTest, ProgramsAreKeptPerCombinationAndValuesChangeNoProgram)
{
    SetStage(0, gfx::kOpSelectArg1, gfx::kArgDiffuse, 0, gfx::kOpSelectArg1, gfx::kArgDiffuse, 0);
    std::string log;
    draw_.vertexFormat = kScreenFormat;
    const uint32_t first = cache_->Use(draw_, &log);
    ASSERT_NE(first, 0u) << log;
    const gfx::ProgramCache::Counts one = cache_->GetCounts();
    EXPECT_EQ(one.programs, 1);

    // Values the stages read as uniforms, and a texture on a stage that does not sample it.
    cache_->SetRenderState(gfx::kRsAlphaRef, 99);
    cache_->SetRenderState(gfx::kRsTextureFactor, 0x12345678u);
    cache_->SetRenderState(gfx::kRsFogColor, 0x00FF00u);
    BindTexture(1, 1, {0xFFFFFFFFu});
    EXPECT_EQ(cache_->Use(draw_, &log), first);
    EXPECT_EQ(cache_->GetCounts().programs, 1);

    // A new alpha comparison is a new pixel stage and program; going back finds the first.
    cache_->SetRenderState(gfx::kRsAlphaTestEnable, 1);
    cache_->SetRenderState(gfx::kRsAlphaFunc, gfx::kCmpLess);
    const uint32_t tested = cache_->Use(draw_, &log);
    EXPECT_NE(tested, first);
    EXPECT_EQ(cache_->GetCounts().pixelStages, one.pixelStages + 1);
    EXPECT_EQ(cache_->GetCounts().vertexStages, one.vertexStages);
    cache_->SetRenderState(gfx::kRsAlphaTestEnable, 0);
    EXPECT_EQ(cache_->Use(draw_, &log), first);
    EXPECT_EQ(cache_->GetCounts().programs, 2);
}

TEST_F(EglProgramsTest, UndrawableLayoutsAndForeignTextsFailWithAReasonAndKeepFailing)
{
    std::string log;
    draw_.vertexFormat = gfx::kFvfDiffuse; // no position
    EXPECT_EQ(cache_->Use(draw_, &log), 0u);
    EXPECT_NE(log.find("vertex"), std::string::npos) << log;

    // A pixel object whose text did not come from the layer.
    gfx::PixelShader foreign;
    foreign.text = "#version 330 core\nvoid main() {}\n";
    foreign.stageRecord = 999;
    draw_.vertexFormat = kScreenFormat;
    draw_.pixelShader = &foreign;
    for (int attempt = 0; attempt < 2; ++attempt) {
        log.clear();
        EXPECT_EQ(cache_->Use(draw_, &log), 0u);
        EXPECT_NE(log.find("pixel stage"), std::string::npos) << log;
    }
    EXPECT_EQ(cache_->GetCounts().programs, 0);
}

} // namespace
