// A cube map drawn on real OpenGL without a display (EGL, Mesa's software rasteriser): a
// fixed cubic mapper at the centre of a closed box of six inner walls, each textured in a
// flat colour of its own and drawn without lighting. Each face of the map read back shows
// the one wall its view looks at, and sampling the map in a direction through the layer
// gives the colour of the wall that lies that way. Every machine that builds the program
// has the rasteriser, so this fails rather than skips when no context can be made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeReflectionMapper.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/GraphicsPrograms.h"
#include "Platform/Graphics/GraphicsStates.h"
#include "TextureTestSupport.h"
#include "assetwriter/YmkWriter.h"
#include "support/GlErrorsFailTests.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

// The mapper's clock: seconds the test sets.
int64_t gTicks = 0;
int64_t ReadTicks() { return gTicks; }
int64_t TickFrequency() { return 1000000000; }
const HiResTimer::Counter kScriptedCounter{&ReadTicks, &TickFrequency};

constexpr float kHalf = 10.0f;
constexpr int kMapSize = 64;
// A face shows its wall within this much per channel in at least this share of its texels
// (the edges may catch the neighbouring walls through the faces' slight overlap).
constexpr int kChannelTolerance = 2;
constexpr double kLeastWallShare = 0.95;

// A wall: the axis it stands across, the side of the centre it stands on, its colour.
struct Wall {
    const char* name;
    int axis;
    float side;
    uint32_t colour; // 0xRRGGBB
};
constexpr Wall kWalls[6] = {
    {"WALLXP", 0, 1.0f, 0xC03020}, {"WALLXN", 0, -1.0f, 0x30C040}, {"WALLYP", 1, 1.0f, 0x2040C0},
    {"WALLYN", 1, -1.0f, 0xC0C030}, {"WALLZP", 2, 1.0f, 0xC030C0}, {"WALLZN", 2, -1.0f, 0x30C0C0},
};

bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

std::string Hex(uint32_t colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06X", colour & 0xFFFFFFu);
    return text;
}

// The wall a direction points at: the one across its largest component, on its side.
const Wall& WallTowards(const float* direction)
{
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(direction[k]) > std::fabs(direction[axis]))
            axis = k;
    for (const Wall& wall : kWalls)
        if (wall.axis == axis && (direction[axis] > 0.0f) == (wall.side > 0.0f))
            return wall;
    return kWalls[0];
}

// A square wall of the box, 2 kHalf on a side, drawn from both sides.
assetwriter::YmkMesh WallMesh(const Wall& wall)
{
    assetwriter::YmkMesh mesh;
    mesh.name = wall.name;
    mesh.flags = 0x20;
    const int u = (wall.axis + 1) % 3;
    const int v = (wall.axis + 2) % 3;
    assetwriter::YmkGroup group;
    group.flags = 0x11;
    group.primitive = 4;
    for (int corner = 0; corner < 4; ++corner) {
        float p[3];
        p[wall.axis] = wall.side * kHalf;
        p[u] = (corner & 1) ? kHalf : -kHalf;
        p[v] = (corner & 2) ? kHalf : -kHalf;
        assetwriter::YmkVertex vertex = assetwriter::VertexAt(p[0], p[1], p[2]);
        vertex.normal[0] = vertex.normal[1] = vertex.normal[2] = 0.0f;
        vertex.normal[wall.axis] = -wall.side;
        vertex.uv[0] = (corner & 1) ? 1.0f : 0.0f;
        vertex.uv[1] = (corner & 2) ? 1.0f : 0.0f;
        group.vertices.push_back(vertex);
    }
    group.indices = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
    mesh.groups.push_back(group);
    assetwriter::YmkTriangle triangle;
    triangle.vertex[0] = 0;
    triangle.vertex[1] = 2;
    triangle.vertex[2] = 1;
    mesh.triangles.push_back(triangle);
    const auto& corners = mesh.groups[0].vertices;
    mesh.planes.push_back(assetwriter::PlaneThrough(corners[0].position, corners[1].position, corners[2].position));
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k) {
            const float extent = ((c >> k) & 1) ? kHalf : -kHalf;
            mesh.localBox[c][k] = mesh.worldBox[c][k] = k == wall.axis ? wall.side * kHalf : extent;
        }
    mesh.localCentre[wall.axis] = mesh.worldCentre[wall.axis] = wall.side * kHalf;
    mesh.radius = kHalf * 1.4142136f;
    // The device takes a first level of "L0NOLIGHTING" as "no shader of this level" and
    // falls back on a lit one; named as the second level it is drawn as it is.
    assetwriter::MatDesc paint = assetwriter::SimpleMaterial(std::string(wall.name) + "_PAINT", std::string(wall.name) + ".dds");
    paint.levels[1] = paint.levels[0];
    mesh.materials = {paint};
    return mesh;
}

// A 4 x 4 texture of one colour.
std::string FlatTexture(uint32_t colour)
{
    std::string texels;
    for (int i = 0; i < 16; ++i)
        for (int shift : {0, 8, 16, 24})
            texels.push_back(char(((colour | 0xFF000000u) >> shift) & 0xFF));
    return texture_testing::DdsFile(4, 4, 1, nullptr, 32, false, texels.size(), texels);
}

class ReflectionPicturesTest : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        device_ = texture_testing::StartHeadless320();
        ASSERT_NE(device_, nullptr) << "no EGL context: " << cubeErrorTrack::GetText();
        gTicks = 0;
        cubeEngine::SetMapperCounter(&kScriptedCounter);
        cubeEngine::AddSearchPath(root_.c_str(), 0);
    }

    void TearDown() override
    {
        EngineTest::TearDown();
        gfx::ResetGraphicsLayer();
    }

    // The box's scene: every wall marked as a reflector, and one cubic mapper of kMapSize
    // texels at the centre that draws the scene's reflectors.
    cubeScene* LoadBox()
    {
        std::string text;
        for (const Wall& wall : kWalls) {
            WriteFile(std::string(wall.name) + ".ymk", assetwriter::YmkBytes(WallMesh(wall)));
            WriteFile(std::string(wall.name) + ".dds", FlatTexture(wall.colour));
            text += std::string("INSTANCE=(") + wall.name + ")\n{\nMESHFILE=(" + wall.name + ".ymk) REFLECT=(TRUE)\n}\n";
        }
        text += "REFLECTIONMAPPER=(BOXENV)\n{\nTYPE=(CUBIC)\nTEXTURESIZE=(" + std::to_string(kMapSize) + ")\n}\n";
        cubeScene* scene = nullptr;
        EXPECT_EQ(cubeEngine::CreateScene(&scene, 0), 0);
        if (!scene)
            return nullptr;
        EXPECT_EQ(scene->Load(WriteFile("box.scn", text).c_str(), 0, 0), 0) << cubeErrorTrack::GetText();
        return scene;
    }

    // The texels of a face of the map, 0xRRGGBB.
    std::vector<uint32_t> FacePixels(cubeTexture* map, int face)
    {
        std::vector<uint32_t> pixels;
        auto* texture = static_cast<gfx::Texture*>(map->GetTextureObject(kSurfaceVideoTexture));
        EXPECT_NE(texture, nullptr);
        if (texture) {
            EXPECT_EQ(device_->GetAPIDevice()->ReadTextureLevel(texture, face, 0, &pixels), gfx::kOk);
        }
        for (uint32_t& pixel : pixels)
            pixel &= 0xFFFFFFu;
        return pixels;
    }

    cubeDirectX* device_ = nullptr;
};

TEST_F(ReflectionPicturesTest, EachFaceOfTheMapShowsTheWallItsViewFaces)
{
    cubeScene* scene = LoadBox();
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->reflectors.GetCount(), 6);
    ASSERT_EQ(scene->reflectionMappers.GetCount(), 1);
    cubeReflectionMapper* mapper = scene->reflectionMappers.GetAt(0);
    cubeView* camera = nullptr;
    ASSERT_EQ(scene->CreateView(&camera, "CAMERA", 0), 0);
    camera->SetActive(true);
    camera->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, kViewportFractions);
    camera->SetPoseOffset(0, 0, 0, 0, 0, 0);

    gTicks += TickFrequency();
    device_->BeginFrame();
    ASSERT_EQ(scene->Render(0), 0);
    device_->EndFrame();
    ASSERT_TRUE(mapper->flags & kMapperRefreshed);
    cubeTexture* map = mapper->GetTexture();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->width, kMapSize);

    // Where each face's view looks in the world: the world direction its view matrix
    // turns onto its z axis.
    std::set<std::string> shown;
    float sight[6][3];
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE("face " + std::to_string(face));
        const float* m = mapper->views[face].transform.matrix;
        sight[face][0] = m[2];
        sight[face][1] = m[6];
        sight[face][2] = m[10];
        const Wall& wall = WallTowards(sight[face]);
        const std::vector<uint32_t> pixels = FacePixels(map, face);
        ASSERT_EQ(pixels.size(), size_t(kMapSize) * kMapSize);
        size_t matching = 0;
        for (uint32_t pixel : pixels)
            matching += Near(pixel, wall.colour, kChannelTolerance) ? 1 : 0;
        EXPECT_GE(double(matching) / double(pixels.size()), kLeastWallShare)
            << "face shows " << Hex(pixels[pixels.size() / 2 + kMapSize / 2]) << " at its centre, not " << wall.name
            << "'s " << Hex(wall.colour);
        shown.insert(wall.name);
    }
    EXPECT_EQ(shown.size(), 6u) << "the faces do not look six different ways";

    // Sampling the map through the layer in each face's direction: one small square per
    // direction on the back buffer, its texture coordinate that direction.
    struct ProbeVertex {
        float x, y, z, rhw;
        float direction[3];
    };
    // One set of texture coordinates, of three floats.
    constexpr uint32_t kProbeFormat = gfx::kFvfXyzRhw | (1u << gfx::kFvfTexCountShift) | 0x10000;
    gfx::Device* layer = device_->GetAPIDevice();
    gfx::Surface* back = nullptr;
    ASSERT_EQ(layer->GetBackBuffer(&back), gfx::kOk);
    ASSERT_EQ(layer->SetRenderTarget(0, back), gfx::kOk);
    back->Release();
    gfx::Viewport whole;
    whole.width = 320;
    whole.height = 240;
    layer->SetViewport(whole);
    layer->Clear(0);
    layer->SetVertexShader(nullptr);
    layer->SetPixelShader(nullptr);
    layer->SetFVF(kProbeFormat);
    layer->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
    layer->SetRenderState(gfx::kRsZEnable, 0);
    layer->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
    layer->SetRenderState(gfx::kRsAlphaTestEnable, 0);
    gfx::SetTexture(0, static_cast<gfx::Texture*>(map->GetTextureObject(kSurfaceVideoTexture)));
    gfx::SetTextureStageState(0, gfx::kStageColorOp, gfx::kOpSelectArg1);
    gfx::SetTextureStageState(0, gfx::kStageColorArg1, gfx::kArgTexture);
    gfx::SetTextureStageState(0, gfx::kStageAlphaOp, gfx::kOpSelectArg1);
    gfx::SetTextureStageState(0, gfx::kStageAlphaArg1, gfx::kArgTexture);
    gfx::SetTextureStageState(0, gfx::kStageTexCoordIndex, 0);
    gfx::SetTextureStageState(1, gfx::kStageColorOp, gfx::kOpDisable);
    gfx::SetTextureStageState(1, gfx::kStageAlphaOp, gfx::kOpDisable);
    gfx::SetSamplerState(0, gfx::kSamplerMinFilter, gfx::kFilterPoint);
    gfx::SetSamplerState(0, gfx::kSamplerMagFilter, gfx::kFilterPoint);
    ASSERT_EQ(layer->BeginScene(), gfx::kOk);
    for (int face = 0; face < 6; ++face) {
        const float left = float(20 + 50 * face), top = 100.0f;
        ProbeVertex quad[4];
        for (int corner = 0; corner < 4; ++corner) {
            quad[corner] = {left + ((corner & 1) ? 20.0f : 0.0f), top + ((corner & 2) ? 20.0f : 0.0f), 0.5f, 1.0f, {}};
            std::copy(sight[face], sight[face] + 3, quad[corner].direction);
        }
        ASSERT_EQ(layer->DrawPrimitiveUP(gfx::kPrimitiveTriangleStrip, 2, quad, sizeof(ProbeVertex)), gfx::kOk);
    }
    layer->EndScene();
    gfx::SetTexture(0, nullptr);
    const std::vector<uint32_t> screen = texture_testing::ReadBack(device_);
    ASSERT_EQ(screen.size(), size_t(320) * 240);
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE("probe " + std::to_string(face));
        const Wall& wall = WallTowards(sight[face]);
        const uint32_t seen = screen[size_t(110) * 320 + size_t(30 + 50 * face)] & 0xFFFFFFu;
        EXPECT_TRUE(Near(seen, wall.colour, kChannelTolerance))
            << "sampled " << Hex(seen) << ", " << wall.name << " is " << Hex(wall.colour);
    }
    EXPECT_EQ(cubeEngine::DestroyScene(scene), 0);
}

} // namespace
