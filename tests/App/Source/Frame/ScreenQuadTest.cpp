// The screen quad: creation with and without a picture, placement by anchor, the four
// vertices it writes, and the material and projection helpers beside it.
#include <cmath>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/screenquad.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Framework/Trace.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using testing_support::ProgramTest;
using testing_support::RecordingDevice;

namespace {

struct Vertex {
    float x, y, z, u, v;
    uint32_t colour;
};

// Reads one corner back through the polygon's own getter, so the tests see what was really stored
// there. The zeroed vertex keeps the result defined when the read fails, because EXPECT_EQ records
// the failure and carries on.
Vertex VertexOf(const ScreenQuad& quad, int n)
{
    Vertex vertex{};
    EXPECT_EQ(quad.polygon->GetScreenVertex(n, &vertex.x, &vertex.y, &vertex.z, &vertex.u, &vertex.v, &vertex.colour), 0);
    return vertex;
}

class ScreenQuadTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        device_ = RecordingDevice::StartEngine();
        // A fatal failure here ends SetUp before device_ is used below, and GoogleTest then skips
        // the test body.
        ASSERT_NE(device_, nullptr);
        // The picture files these tests write hold only a word, so the 64 by 32 size that
        // SizeFromTexture later reports comes from this script.
        device_->ScriptImage(64, 32, kPixelFormatA8R8G8B8, 1, false);
        gVidMan.SetScreenSize(1024, 768);
    }

    // Files written after the content was first listed are seen once it is mounted again.
    static void Remount()
    {
        VfsReset();
        SetPlatformFileSystemActive(1);
    }

    RecordingDevice* device_ = nullptr;
};

TEST_F(ScreenQuadTest, TheAnchorPointLandsOnThePosition)
{
    // Anchors 0..8 as AlignRect has them; odd sizes show the halves are whole pixels.
    struct Case {
        // The 41 by 21 quad is placed at (100, 50). Anchor 1 takes off the full width, 100 - 41 =
        // 59, and anchor 2 half of it in whole numbers, 100 - 20 = 80. Anchor 3 takes off the full
        // height, 50 - 21 = 29, and anchor 6 half, 50 - 10 = 40.
        int anchor;
        int32_t left, top;
    } const cases[] = {
        {0, 100, 50}, {1, 59, 50}, {2, 80, 50}, {3, 100, 29}, {4, 59, 29},
        {5, 80, 29},  {6, 100, 40}, {7, 59, 40}, {8, 80, 40},
    };
    for (const Case& c : cases) {
        ScreenQuad quad;
        ASSERT_EQ(quad.Create(0xFF000000u, nullptr, 100, 50, 0, 41, 21, c.anchor), 0);
        int32_t x = -1, y = -1;
        quad.GetPosition(&x, &y, nullptr);
        EXPECT_EQ(x, c.left) << "anchor " << c.anchor;
        EXPECT_EQ(y, c.top) << "anchor " << c.anchor;
    }

    ScreenQuad quad;
    // An empty picture name counts as no picture, just like null. Anchor 8 centres both ways: 100
    // - 20 = 80 and 50 - 10 = 40.
    ASSERT_EQ(quad.Create(0xFF000000u, "", 100, 50, 3, 40, 20, 8), 0);
    int32_t x = 0, y = 0, depth = 0;
    quad.GetPosition(&x, &y, &depth);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 40);
    // An anchor beyond 8 keeps the corner and still takes the depth.
    quad.SetPosition(500, 500, 7, 9);
    quad.GetPosition(&x, &y, &depth);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(depth, 7);
    // The vertices must agree with the getters: the refused position leaves x at 80, while the new
    // depth reaches z.
    EXPECT_EQ(VertexOf(quad, 0).x, 80.0f);
    EXPECT_EQ(VertexOf(quad, 0).z, 7.0f);
}

TEST_F(ScreenQuadTest, RebuildWritesTheFourCornersInOrderWithDepthAndColour)
{
    ScreenQuad quad;
    ASSERT_EQ(quad.Create(0x80FF0000u, nullptr, 10, 20, 5, 30, 40, 0), 0);
    ASSERT_EQ(quad.polygon->GetCount(), 4);
    // The corners run top left, bottom left, bottom right, top right. Right is 10 + 30 = 40 and
    // bottom is 20 + 40 = 60; u and v go from 0 to 1 across the quad.
    const Vertex expected[4] = {
        {10, 20, 5, 0, 0, 0x80FF0000u},
        {10, 60, 5, 0, 1, 0x80FF0000u},
        {40, 60, 5, 1, 1, 0x80FF0000u},
        {40, 20, 5, 1, 0, 0x80FF0000u},
    };
    for (int n = 0; n < 4; ++n) {
        const Vertex got = VertexOf(quad, n);
        EXPECT_EQ(got.x, expected[n].x) << n;
        EXPECT_EQ(got.y, expected[n].y) << n;
        EXPECT_EQ(got.z, expected[n].z) << n;
        EXPECT_EQ(got.u, expected[n].u) << n;
        EXPECT_EQ(got.v, expected[n].v) << n;
        EXPECT_EQ(got.colour, expected[n].colour) << n;
    }

    // Every setter brings the vertices along.
    quad.SetColour(0xFF00FF00u);
    // The top left corner stays at (10, 20), so vertex 2 moves to 10 + 100 = 110 and 20 + 10 = 30.
    quad.SetSize(100, 10);
    EXPECT_EQ(VertexOf(quad, 2).x, 110.0f);
    EXPECT_EQ(VertexOf(quad, 2).y, 30.0f);
    EXPECT_EQ(VertexOf(quad, 3).colour, 0xFF00FF00u);
}

TEST_F(ScreenQuadTest, AnUntexturedQuadBlendsPlainlyAndARepeatedOneWraps)
{
    ScreenQuad plain;
    ASSERT_EQ(plain.Create(0xFFFFFFFFu, "", 0, 0, 0, 10, 10, 0), 0);
    EXPECT_EQ(plain.texture, nullptr);
    EXPECT_EQ(plain.polygon->texture, nullptr);
    EXPECT_EQ(plain.polygon->vertexKind, kPolygonScreen);
    EXPECT_EQ(plain.polygon->renderFlags, 32u);
    EXPECT_EQ(plain.polygon->blendWord, 3136u);

    ScreenQuad repeated;
    // The scale has to be set before Create, which writes the vertices and chooses the blend word
    // from it. Only the x scale changes, so u reaches 2 at the right edge while v still ends at 1.
    repeated.textureScaleX = 2.0f;
    ASSERT_EQ(repeated.Create(0xFFFFFFFFu, nullptr, 0, 0, 0, 10, 10, 0), 0);
    EXPECT_EQ(repeated.polygon->blendWord, 64u);
    EXPECT_EQ(VertexOf(repeated, 2).u, 2.0f);
    EXPECT_EQ(VertexOf(repeated, 2).v, 1.0f);
    EXPECT_EQ(VertexOf(repeated, 3).u, 2.0f);
}

TEST_F(ScreenQuadTest, APictureThatCannotLoadLeavesTheQuadHoldingNothing)
{
    WriteContentFile("UIData/panel.tga", "picture");
    Remount();
    // Polygons are compared with this starting count, so a failed Create that left its polygon in
    // the engine's list would show up as a difference.
    const int polygonsBefore = cubeEngine::GetPolygonList().GetCount();

    ScreenQuad quad;
    EXPECT_EQ(quad.Create(0xFFFFFFFFu, "UIData\\missing.tga", 0, 0, 0, 10, 10, 0), 1);
    EXPECT_EQ(quad.texture, nullptr);
    EXPECT_EQ(quad.polygon, nullptr);
    EXPECT_EQ(cubeEngine::GetPolygonList().GetCount(), polygonsBefore);

    // A quad that held a picture gives it up when a new one fails.
    ASSERT_EQ(quad.Create(0xFFFFFFFFu, "UIData\\panel.tga", 0, 0, 0, 10, 10, 0), 0);
    ASSERT_NE(quad.texture, nullptr);
    EXPECT_EQ(quad.polygon->texture, quad.texture);
    // Replaces the 10 by 10 given to Create with the picture's own size.
    quad.SizeFromTexture();
    int32_t width = 0, height = 0;
    quad.GetSize(&width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    // Create is called on a quad that already holds a picture. The old texture must be released
    // even though the new one fails, and since this quad was its only holder, the engine's texture
    // list ends up empty.
    EXPECT_EQ(quad.Create(0xFFFFFFFFu, "UIData\\missing.tga", 0, 0, 0, 10, 10, 0), 1);
    EXPECT_EQ(quad.texture, nullptr);
    EXPECT_EQ(cubeEngine::GetTextureList().GetCount(), 0);
    EXPECT_EQ(cubeEngine::GetPolygonList().GetCount(), polygonsBefore);
}

TEST_F(ScreenQuadTest, FractionsAreOfTheScreenSize)
{
    ScreenQuad quad;
    // Positions and sizes are multiplied by the 1024 by 768 screen: x is 0.5 * 1024 = 512 and y is
    // 0.25 * 768 = 192. The depth is not scaled, only rounded to the nearest whole number, so 2.6
    // becomes 3.
    ASSERT_EQ(quad.CreateScaled("MYFONT", 0xFFFFFFFFu, nullptr, 0.5f, 0.25f, 2.6f, 0.1f, 0.05f, 0), 0);
    EXPECT_STREQ(quad.name.CStr(), "MYFONT");
    int32_t x = 0, y = 0, depth = 0, width = 0, height = 0;
    quad.GetPosition(&x, &y, &depth);
    quad.GetSize(&width, &height);
    EXPECT_EQ(x, 512);
    EXPECT_EQ(y, 192);
    EXPECT_EQ(depth, 3);
    EXPECT_EQ(width, 102); // 102.4 rounded
    EXPECT_EQ(height, 38); // 38.4 rounded

    // The size comes first because anchoring uses the size the quad has at that moment. Half the
    // screen is 512 by 384; centred on (512, 384) this puts the corner at 512 - 256 = 256 and 384
    // - 192 = 192.
    quad.SetSizeFraction(0.5f, 0.5f);
    quad.SetPositionFraction(0.5f, 0.5f, 0, 8);
    quad.GetPosition(&x, &y, nullptr);
    EXPECT_EQ(x, 256);
    EXPECT_EQ(y, 192);

    // Destroy gives everything up and forgets the font.
    quad.Destroy();
    EXPECT_EQ(quad.polygon, nullptr);
    EXPECT_STREQ(quad.name.CStr(), "");
}

TEST_F(ScreenQuadTest, AQuadOutlivingTheEngineForgetsWhatTheEngineFreed)
{
    ScreenQuad quad;
    ASSERT_EQ(quad.Create(0xFFFFFFFFu, nullptr, 0, 0, 0, 10, 10, 0), 0);
    // The reset frees the polygon while the quad still points to it. Release must therefore notice
    // that the engine has let go of it and clear the pointer without freeing it a second time.
    cubeEngine::Reset();
    quad.Release();
    EXPECT_EQ(quad.polygon, nullptr);
    quad.Draw(nullptr); // nothing to draw, nothing touched
}

// ---- Materials ----

class MaterialTextureTest : public ScreenQuadTest {
protected:
    // The files must be written and mounted before the material is given its texture. Each test
    // then starts with a material named DAY whose stage 0 holds old.dds.
    void SetUp() override
    {
        ScreenQuadTest::SetUp();
        WriteContentFile("Skies/old.dds", "picture");
        WriteContentFile("Skies/day_two.dds", "picture");
        Remount();
        ASSERT_EQ(cubeMaterialLib::Get().CreateMaterial("DAY", &material_, 0, 0, "old.dds"), 0);
        ASSERT_EQ(SetMaterialTexture(material_, 0, "Skies\\old.dds", false), 0);
    }

    cubeMaterial* material_ = nullptr;
};

TEST_F(MaterialTextureTest, SetMaterialTextureLoadsFromTheFilesFolderAndRenames)
{
    // A null material, a null name and a missing file each return 1. The last call also asks for a
    // rename, yet the name stays DAY, so renaming depends on a successful load.
    EXPECT_EQ(SetMaterialTexture(nullptr, 0, "Skies\\day_two.dds", false), 1);
    EXPECT_EQ(SetMaterialTexture(material_, 0, nullptr, false), 1);
    EXPECT_EQ(SetMaterialTexture(material_, 0, "Skies\\nothing.dds", true), 1);
    EXPECT_STREQ(material_->GetName(), "DAY");

    ASSERT_EQ(SetMaterialTexture(material_, 0, "Skies\\day_two.dds", true), 0);
    // The stage keeps the file name without its folder. The material's new name is that file name
    // in capitals without the extension.
    EXPECT_STREQ(material_->GetStage(0)->textureName.CStr(), "day_two.dds");
    EXPECT_STREQ(material_->GetName(), "DAY_TWO");
    // The folder was searched for this load only.
    EXPECT_EQ(SetMaterialTexture(material_, 0, "day_two.dds", false), 1);
}

TEST_F(MaterialTextureTest, AdjustTakesTheFirstTextureThatLoadsElseTheFormerOne)
{
    // The result is the index of the texture that loaded: the first name is missing, the second
    // loads, so 1 comes back.
    EXPECT_EQ(AdjustMaterialTexture("DAY", 0, "Skies\\gone.dds", "Skies\\day_two.dds", nullptr, false, true), 1);
    EXPECT_STREQ(material_->GetStage(0)->textureName.CStr(), "day_two.dds");
    // The lookup ignores case, and the material still answers to its old name after the previous
    // call changed its texture.
    EXPECT_EQ(AdjustMaterialTexture("day", 0, "Skies\\old.dds", nullptr, nullptr, false, true), 0);

    // Nothing loads: the stage's former texture, found through the search paths, is set
    // again.
    cubeEngine::AddSearchPath("Skies", 0);
    EXPECT_EQ(AdjustMaterialTexture("DAY", 0, nullptr, "a.dds", "b.dds", false, true), 3);
    EXPECT_STREQ(material_->GetStage(0)->textureName.CStr(), "old.dds");
    // With the path gone, a bare old.dds can no longer be found, so the calls below cannot fall
    // back on it.
    cubeEngine::RemoveSearchPath("Skies", 0);

    // No material has this name, which gives -1 although the texture itself exists.
    EXPECT_EQ(AdjustMaterialTexture("NIGHT", 0, "Skies\\old.dds", nullptr, nullptr, false, true), -1);
    // Without a loaded scene nothing is adjusted unless forced.
    EXPECT_EQ(AdjustMaterialTexture("DAY", 0, "Skies\\day_two.dds", nullptr, nullptr, false, false), 0);
    // A result of 0 does not prove that the first texture was set: the unforced call returned it
    // and left the stage alone.
    EXPECT_STREQ(material_->GetStage(0)->textureName.CStr(), "old.dds");
}

TEST_F(MaterialTextureTest, AFailedAdjustmentIsTracedOutsideARunningSession)
{
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log");
    const std::string longName(300, 'q');
    // The result is -1 and not 3, because no search path leads to the stage's former old.dds and
    // so even the fallback fails.
    EXPECT_EQ(AdjustMaterialTexture("DAY", 0, longName.c_str(), nullptr, nullptr, false, true), -1);
    // In this state the same failure still returns -1 but writes no trace line, which the search
    // for second.dds confirms.
    gGame.SetState(5);
    EXPECT_EQ(AdjustMaterialTexture("DAY", 0, "second.dds", nullptr, nullptr, false, true), -1);
    const std::string trace = ReadTrace();
    // Of the 300 characters 255 are kept, and null names are written as empty text.
    EXPECT_NE(trace.find("Unable to adjust texture for material: DAY, tex0=" + std::string(255, 'q') + ", tex1=, tex2="),
              std::string::npos);
    EXPECT_EQ(trace.find(std::string(256, 'q')), std::string::npos);
    EXPECT_EQ(trace.find("second.dds"), std::string::npos);
}

// ---- Projection ----

TEST_F(ScreenQuadTest, ProjectionRefusesPointsBeyondRangeOrBehindTheView)
{
    cubeView view;
    view.SetViewport(0.0f, 0.0f, 1024.0f, 768.0f, 0);
    // The two angles match the 4:3 viewport: tan(45°) = 1 and tan(36.87°) = 0.75, which is 768 /
    // 1024.
    view.SetFieldOfView(90.0f, 73.74f, kFovForce);
    // The eye at (0, 0, -10), looking along +z.
    view.SetPositionOffset(0.0f, 0.0f, 10.0f);
    view.Update(0);

    const float ahead[3] = {0.0f, 0.0f, 10.0f};
    float screen[3] = {-1.0f, -1.0f, -1.0f};
    float distance = 0.0f;
    ASSERT_TRUE(ProjectToScreen(&view, ahead, screen, &distance, 100.0f));
    EXPECT_NEAR(distance, 20.0f, 1e-4f);
    // The view's own projection gives whole pixels, and the helper must return the same ones as
    // floats.
    int32_t sx = 0, sy = 0;
    view.ProjectToScreen(ahead, &sx, &sy, true);
    EXPECT_EQ(screen[0], static_cast<float>(sx));
    EXPECT_EQ(screen[1], static_cast<float>(sy));
    EXPECT_EQ(screen[2], 0.0f);

    // The point is 20 away from the eye, just past the limit of 19.
    EXPECT_FALSE(ProjectToScreen(&view, ahead, screen, &distance, 19.0f));
    // This point is also 20 away and well within the limit of 100, so only its direction can cause
    // the refusal.
    const float behind[3] = {0.0f, 0.0f, -30.0f};
    EXPECT_FALSE(ProjectToScreen(&view, behind, screen, &distance, 100.0f));
    const float atTheEye[3] = {0.0f, 0.0f, -10.0f};
    EXPECT_FALSE(ProjectToScreen(&view, atTheEye, screen, &distance, 100.0f));
}

} // namespace
