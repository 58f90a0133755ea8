// The needles, the rev scale, the dial background, the dash text helper and the screen
// sprite, read back from their polygons and from the lines the device was given.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "App/Source/Hud/gauges.h"
#include "App/Source/Hud/screensprite.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeTexture.h"
#include "HudScreen.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/FontSheet.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using testing_support::RecordingDisplayDevice;

namespace {

// Builds HUD drawing objects on a recording device, sets their inputs and compares the resulting
// geometry with numbers worked out by hand. Objects that own a polygon are read back through
// VertexOf, one slot at a time, while the rev scale and the dash text are judged by what the
// device recorded. The fixture starts the screen first and then writes two pictures that the cases
// load by name. The device's records pile up until they are cleared, so a case that counts or
// collects them empties them just before the call it measures.
struct Vertex {
    float x, y, u, v;
    uint32_t colour;
};

// The index is a slot of the polygon, which need not be the corner of the same number: a flipped
// sprite keeps corner 0 in slot 3. Depth is fetched because GetScreenVertex fills it along with
// the rest, and is then dropped.
Vertex VertexOf(const cubePolygon* polygon, int index)
{
    Vertex out{};
    float z = 0.0f;
    polygon->GetScreenVertex(index, &out.x, &out.y, &z, &out.u, &out.v, &out.colour);
    return out;
}

class GaugeSpriteTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // A fatal assertion returns only from the function it stands in, so without this wrapper
        // SetUp would carry on after a failed start. With it SetUp ends here and GoogleTest skips
        // the test body.
        ASSERT_NO_FATAL_FAILURE(hud_screen::StartScreen(device_));
        // Half sides of 8 and 15 give a half-diagonal of exactly 17, since 64 + 225 = 289, which
        // keeps the needle corners easy to work out. The second picture has unequal sides, so a
        // swapped width and height would show.
        WritePicture("UIData/Hud/Needle.tga", 16, 30);
        WritePicture("UIData/Hud/Wide.tga", 64, 32);
    }

    void WritePicture(const std::string& path, int w, int h)
    {
        WriteContentFile(path, hud_screen::WhitePicture(w, h));
    }

    // The screen lines f draws, in one drawing call, each with its colour.
    template <class F> std::vector<cubeScreenLine> LinesOf(F f)
    {
        // Both records are emptied, the call log for the count and the line store for the result,
        // so that earlier lines are not taken for those of f. A wrong count is reported without
        // ending the test, and the lines are still returned.
        device_->ClearCalls();
        device_->screenLines.clear();
        f();
        EXPECT_EQ(device_->CountOf("DrawScreenLines"), 1);
        return device_->screenLines;
    }

    // Filled in by StartScreen through its reference parameter; the fixture uses the device but
    // does not delete it.
    RecordingDisplayDevice* device_ = nullptr;
};

TEST_F(GaugeSpriteTest, GaugeNeedleAnglesFollowTheScale)
{
    // The 0..9000 tachometer over -120..+120 degrees.
    struct Case {
        int direction;
        float startValue, endValue, value, angle;
    } cases[] = {
        {0, 0.0f, 9000.0f, 4500.0f, 0.0f},
        {0, 0.0f, 9000.0f, 9000.0f, 120.0f},
        {1, 0.0f, 9000.0f, 9000.0f, -360.0f},
        {0, 0.0f, 9000.0f, 0.0f, -120.0f},
        {0, 500.0f, 500.0f, 400.0f, -120.0f}, // no span: the start angle
    };
    for (const Case& c : cases) {
        GaugeNeedle needle;
        needle.direction = c.direction;
        needle.startAngle = -120.0f;
        needle.endAngle = 120.0f;
        needle.startValue = c.startValue;
        needle.endValue = c.endValue;
        needle.value = c.value;
        // The angle is the start angle plus the value's share of the span times the sweep: 4500 of
        // 9000 gives -120 + 0.5 * 240 = 0. Direction 1 subtracts the sweep instead, -120 - 240 =
        // -360, and the result is not wrapped into one turn.
        EXPECT_FLOAT_EQ(needle.Angle(), c.angle) << c.direction << " " << c.value;
    }
}

TEST_F(GaugeSpriteTest, NeedleCornersAreCutToWholePixelsAroundTheCentre)
{
    GaugeNeedle needle;
    // The picture was written under a path with forward slashes and is asked for with backslashes;
    // the load has to find the same file.
    ASSERT_NE(needle.LoadTexture("UIData\\Hud\\Needle.tga"), nullptr);
    needle.CreateQuad(100, 100, 16, 30);
    ASSERT_NE(needle.polygon, nullptr);
    EXPECT_EQ(needle.polygon->renderFlags, GaugeNeedle::kRenderFlags);
    EXPECT_EQ(needle.polygon->blendWord, 192u);
    EXPECT_FLOAT_EQ((NeedleGeometry{100, 100, 16, 30}.Radius()), 17.0f);
    EXPECT_FLOAT_EQ((NeedleGeometry{0, 0, 64, 64}.Radius()), std::sqrt(2048.0f));

    needle.startAngle = 0.0f;
    needle.endAngle = 30.0f;
    needle.startValue = 0.0f;
    needle.endValue = 1.0f;
    needle.value = 1.0f; // 30 degrees
    needle.Rebuild();
    // The offset from the centre is cut toward zero, not the finished coordinate. The upright
    // corner (-8, -15) turned by 30 degrees lies at about (0.57, -16.99), which is cut to (0, -16)
    // and gives (100, 84); cutting 100 - 16.99 = 83.01 afterwards would give 83.
    const float expected[4][4] = {{100, 84, 0, 0}, {86, 108, 0, 1}, {100, 116, 1, 1}, {114, 92, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        const Vertex v = VertexOf(needle.polygon, i);
        EXPECT_EQ(v.x, expected[i][0]) << i;
        EXPECT_EQ(v.y, expected[i][1]) << i;
        EXPECT_EQ(v.u, expected[i][2]) << i;
        EXPECT_EQ(v.v, expected[i][3]) << i;
    }
    // Release has to come before the failed load, so that no earlier texture or polygon is left
    // when CreateQuad is asked for a quad without a picture.
    needle.Release();
    EXPECT_EQ(needle.polygon, nullptr);
    EXPECT_EQ(needle.texture, nullptr);
    EXPECT_EQ(needle.LoadTexture("UIData\\Hud\\Missing.tga"), nullptr);
    needle.CreateQuad(0, 0, 10, 10);
    EXPECT_EQ(needle.polygon, nullptr) << "no quad without a texture";
}

TEST_F(GaugeSpriteTest, NeedleSpriteClampsToItsMaximumAndOnlyTurnsInDirectionsZeroAndOne)
{
    NeedleSprite sprite;
    ASSERT_NE(sprite.LoadTexture("UIData\\Hud\\Needle.tga"), nullptr);
    sprite.CreateQuad(100, 100, 16, 30);
    ASSERT_NE(sprite.polygon, nullptr);
    EXPECT_EQ(sprite.polygon->renderFlags, NeedleSprite::kRenderFlags);
    sprite.baseAngle = 150.0f;
    sprite.span = 240.0f;
    sprite.maximum = 10000.0f;

    // 12000 is held to the maximum, so the turn is the whole span on top of the base angle, 150 +
    // 240 = 390 degrees. Direction 0 makes it negative and direction 1 positive, in radians,
    // whereas GaugeNeedle gives degrees.
    sprite.SetValue(12000.0f);
    EXPECT_EQ(sprite.value, 10000.0f);
    EXPECT_FLOAT_EQ(sprite.Angle(), -390.0f * kDegToRad);
    sprite.direction = 1;
    EXPECT_FLOAT_EQ(sprite.Angle(), 390.0f * kDegToRad);

    // The direction is changed before SetValue because the corners are read next with no rebuild
    // call in between.
    sprite.direction = 2;
    sprite.SetValue(5000.0f);
    EXPECT_EQ(sprite.Angle(), 0.0f);
    // Unturned, corner 0 lies up and right of the centre by the quad's own half-angle.
    const Vertex v0 = VertexOf(sprite.polygon, 0);
    // The offsets are nominally 15 and 8, right where a rounding error could cost a whole pixel
    // when cut. They are therefore computed in float here and not written as literals.
    const float g = std::asin(8.0f / 17.0f);
    EXPECT_EQ(v0.x, 100.0f + std::trunc(17.0f * std::cos(g)));
    EXPECT_EQ(v0.y, 100.0f - std::trunc(17.0f * std::sin(g)));
}

// Laid out again (the race HUD does so on every camera frame), a needle keeps its quad
// and sets it upright on the new rectangle, as a quad made there would stand.
TEST_F(GaugeSpriteTest, ANeedleLaidOutAgainKeepsItsQuadUpright)
{
    NeedleSprite sprite;
    ASSERT_NE(sprite.LoadTexture("UIData\\Hud\\Needle.tga"), nullptr);
    sprite.CreateQuad(100, 100, 16, 30);
    cubePolygon* const quad = sprite.polygon;
    ASSERT_NE(quad, nullptr);
    const int listed = cubeEngine::GetPolygonList().GetCount();
    sprite.maximum = 10000.0f;
    sprite.span = 240.0f;
    for (int frame = 0; frame < 3; ++frame) {
        sprite.SetValue(2000.0f + 3000.0f * static_cast<float>(frame)); // turned off upright
        sprite.CreateQuad(200 + frame, 150, 16, 30);
    }
    // An equal pointer alone could also come from a new quad at a reused address, so the count of
    // quads made is checked too. The list count is compared before the second sprite below makes a
    // quad of its own.
    EXPECT_EQ(sprite.quadsMade, 1);
    EXPECT_EQ(sprite.polygon, quad);
    EXPECT_EQ(cubeEngine::GetPolygonList().GetCount(), listed);

    NeedleSprite fresh;
    ASSERT_NE(fresh.LoadTexture("UIData\\Hud\\Needle.tga"), nullptr);
    fresh.CreateQuad(202, 150, 16, 30);
    ASSERT_NE(fresh.polygon, nullptr);
    EXPECT_EQ(quad->GetCount(), fresh.polygon->GetCount());
    EXPECT_EQ(quad->renderFlags, fresh.polygon->renderFlags);
    EXPECT_EQ(quad->blendWord, fresh.polygon->blendWord);
    for (int i = 0; i < 4; ++i) {
        const Vertex kept = VertexOf(quad, i), made = VertexOf(fresh.polygon, i);
        EXPECT_EQ(kept.x, made.x) << i;
        EXPECT_EQ(kept.y, made.y) << i;
        EXPECT_EQ(kept.u, made.u) << i;
        EXPECT_EQ(kept.v, made.v) << i;
        EXPECT_EQ(kept.colour, made.colour) << i;
    }
    EXPECT_EQ(sprite.centreX, 202);
    EXPECT_EQ(sprite.centreY, 150);

    // Another picture is drawn by a quad of that picture.
    ASSERT_NE(sprite.LoadTexture("UIData\\Hud\\Wide.tga"), nullptr);
    sprite.CreateQuad(100, 100, 64, 32);
    ASSERT_NE(sprite.polygon, nullptr);
    EXPECT_EQ(sprite.polygon->texture, sprite.texture);
    // The left edge 100 plus the new width 64: the quad takes the new size along with the new
    // picture.
    EXPECT_EQ(VertexOf(sprite.polygon, 2).x, 164.0f);
}

TEST_F(GaugeSpriteTest, RevScaleTicksByKindAndColour)
{
    RevScale scale;
    scale.maximum = 7000.0f; // m = 7: ten ticks per thousand
    scale.SetCentre(500, 400);
    scale.height = 100;
    const float R = 100.0f;
    struct Case {
        float value;
        size_t segments;
        uint32_t colour;
        float outer; // radius of the outer end, in R
    } cases[] = {
        {3.5f, 1, RevScale::kBlack, 0.44f}, // half tick
        {5.7f, 5, RevScale::kAmber, 0.46f},
        {6.3f, 5, RevScale::kRed, 0.46f},
        {6.0f, 5, RevScale::kBlack, 0.43f}, // whole thousands stay black
        {2.3f, 1, RevScale::kBlack, 0.46f},
    };
    // Values are in thousands. With 6.5 as the second argument, 5.7 comes out amber and 6.3 red,
    // both in five lines, while 6.0 between them keeps black because a whole thousand goes before
    // the colour bands. It still gets five lines, unlike the plain black ticks.
    for (const Case& c : cases) {
        float x = 0.0f, y = 0.0f, t = 0.0f;
        const std::vector<cubeScreenLine> lines = LinesOf([&] { t = scale.DrawTick(c.value, 6.5f, &x, &y); });
        ASSERT_EQ(lines.size(), c.segments) << c.value;
        for (const cubeScreenLine& line : lines)
            EXPECT_EQ(line.colours[0], c.colour) << c.value;
        EXPECT_NEAR(std::hypot(x - 500.0f, y - 400.0f), c.outer * R, 1e-3f) << c.value;
        // The angle comes back in radians from straight up: 6.3 of 7 is 0.9 of the sweep, 0.9 *
        // 240 - 120 = 96 degrees.
        EXPECT_NEAR(t, ((c.value / 7.0f) * 240.0f - 120.0f) * kDegToRad, 1e-6f);
    }
    float x = 0.0f, y = 0.0f;
    // 3.5 is the middle of the scale, so the tick stands vertically over the centre. The point
    // handed back is its end nearer the centre, 44 pixels up.
    const std::vector<cubeScreenLine> half = LinesOf([&] { scale.DrawTick(3.5f, 6.5f, &x, &y); });
    EXPECT_NEAR(x, 500.0f, 1e-4f);
    EXPECT_NEAR(y, 400.0f - 0.44f * R, 1e-4f);
    // Straight up, from 0.44 R to 0.5 R.
    const cubeScreenLine& line = half.back();
    EXPECT_NEAR(std::min(line.y0, line.y1), 400.0f - 0.5f * R, 1e-3f);
    EXPECT_NEAR(std::max(line.y0, line.y1), 400.0f - 0.44f * R, 1e-3f);
    EXPECT_NEAR(line.x0, 500.0f, 1e-3f);

    EXPECT_EQ(RevScale::TicksPerThousand(12.0f), 4);
    EXPECT_EQ(RevScale::TicksPerThousand(10.0f), 8);
    EXPECT_EQ(RevScale::TicksPerThousand(9.0f), 8);
    EXPECT_EQ(RevScale::TicksPerThousand(7.0f), 10);

    // The needle: ten segments in its own red, all meeting at the tip.
    const std::vector<cubeScreenLine> needle = LinesOf([&] { scale.DrawNeedle(3.5f); });
    ASSERT_EQ(needle.size(), 10u);
    EXPECT_EQ(needle.back().colours[0], RevScale::kNeedleColour);
}

TEST_F(GaugeSpriteTest, DialBackgroundAndDashText)
{
    DialBackground background;
    background.Create(0.0f, 0.0f, 256.0f, 128.0f);
    ASSERT_NE(background.polygon, nullptr);
    EXPECT_EQ(background.polygon->blendWord, 64u);
    EXPECT_EQ(background.polygon->texture, nullptr);
    // The edges are shifted by half a pixel up and left, so a width of 256 ends at 255.5. The
    // corners run top-left, bottom-left, bottom-right, top-right.
    const float expected[4][2] = {{-0.5f, -0.5f}, {-0.5f, 127.5f}, {255.5f, 127.5f}, {255.5f, -0.5f}};
    for (int i = 0; i < 4; ++i) {
        const Vertex v = VertexOf(background.polygon, i);
        EXPECT_EQ(v.x, expected[i][0]);
        EXPECT_EQ(v.y, expected[i][1]);
    }

    WriteContentFile("UIData/Fonts/DashFont.tga", hud_screen::FontSheet());
    cubeFont* font = nullptr;
    ASSERT_EQ(cubeEngine::CreateFontEx("UIData\\Fonts\\DashFont.tga", 16, 0, 0xFFFFFFFF, 0, 0, &font), 0);
    ASSERT_NE(font, nullptr);
    cubeTexture* target = cubeEngine::CreateRenderTexture(256, 128, "DashTarget");
    ASSERT_NE(target, nullptr);
    float width = 0.0f, h = 0.0f;
    font->MeasureText("123", &width, &h, 0);
    ASSERT_GT(width, 0.0f);
    const auto leftOf = [&](int alignment) {
        device_->userVertices.clear();
        DrawDashText("123", 200.0f, 10.0f, font, target, alignment);
        float left = 1e9f;
        for (const auto& call : device_->userVertices)
            for (const cubeScreenVertex& v : call)
                left = std::min(left, v.x);
        return left;
    };
    // Alignment 0 starts the text at x, 1 ends it there and 2 centres it. With glyphs 9 wide "123"
    // measures 27, so the left edge moves by 27 and by 13.5.
    const float left0 = leftOf(0);
    EXPECT_NEAR(leftOf(1), left0 - width, 1e-3f);
    EXPECT_NEAR(leftOf(2), left0 - width / 2.0f, 1e-3f);

    device_->userVertices.clear();
    DrawDashText(nullptr, 0.0f, 0.0f, font, target, 0);
    DrawDashText("1", 0.0f, 0.0f, nullptr, target, 0);
    DrawDashText("1", 0.0f, 0.0f, font, nullptr, 0);
    EXPECT_TRUE(device_->userVertices.empty());
    cubeEngine::ReleaseTexture(target);
    cubeEngine::ReleaseFont(font);
}

TEST_F(GaugeSpriteTest, SpritePlacesColoursFlipsAndTurnsItsCorners)
{
    std::unique_ptr<ScreenSprite> sprite = ScreenSprite::CreateFromFile("UIData\\Hud\\Wide.tga", true, false, false);
    ASSERT_NE(sprite->polygon, nullptr);
    EXPECT_EQ(sprite->centreX, 32.0f);
    EXPECT_EQ(sprite->centreY, 16.0f);
    EXPECT_EQ(sprite->GetTextureWidth(), 64);
    EXPECT_EQ(sprite->GetTextureHeight(), 32);
    EXPECT_EQ(sprite->polygon->blendWord, ScreenSprite::kBlendWord);
    const float corners[4][4] = {{-0.5f, -0.5f, 0, 0}, {-0.5f, 31.5f, 0, 1}, {63.5f, 31.5f, 1, 1}, {63.5f, -0.5f, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        const Vertex v = VertexOf(sprite->polygon, i);
        EXPECT_EQ(v.x, corners[i][0]) << i;
        EXPECT_EQ(v.y, corners[i][1]) << i;
        EXPECT_EQ(v.u, corners[i][2]) << i;
        EXPECT_EQ(v.v, corners[i][3]) << i;
    }

    // A rotation by pi puts corner 0 where corner 2 was.
    sprite->SetAngle(3.14159265f);
    // The half pixel is taken off after the turn. The offset (-32, -16) becomes (32, 16), and with
    // the centre (32, 16) that makes (64, 32), less a half (63.5, 31.5). Taken off before the turn
    // it would end at (64.5, 32.5).
    sprite->RebuildVertices();
    const Vertex turned = VertexOf(sprite->polygon, 0);
    EXPECT_NEAR(turned.x, 63.5f, 1e-4f);
    EXPECT_NEAR(turned.y, 31.5f, 1e-4f);
    sprite->SetAngle(0.0f);

    sprite->SetTopLeft(100.0f, 100.0f);
    EXPECT_EQ(sprite->centreX, 132.0f);
    EXPECT_EQ(sprite->centreY, 116.0f);

    sprite->SetColour(0x11223344, 2);
    sprite->RebuildVertices();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(VertexOf(sprite->polygon, i).colour, i == 2 ? 0x11223344u : 0xFFFFFFFFu) << i;
    // The second argument names one corner, as 2 did above; -1 paints all four.
    sprite->SetColour(0x55667788, -1);
    sprite->RebuildVertices();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(VertexOf(sprite->polygon, i).colour, 0x55667788u) << i;

    sprite->ScaleToTexture(0.5f, 2.0f);
    EXPECT_EQ(sprite->width, 32.0f);
    EXPECT_EQ(sprite->height, 64.0f);

    // With flip corner 0 (top-left) is written to slot 3.
    std::unique_ptr<ScreenSprite> flipped = ScreenSprite::CreateFromFile("UIData\\Hud\\Wide.tga", true, false, true);
    ASSERT_NE(flipped->polygon, nullptr);
    // Position and picture coordinates move together, by one slot: corner 0 goes to slot 3 and
    // corner 1 to slot 0.
    const Vertex slot3 = VertexOf(flipped->polygon, 3);
    EXPECT_EQ(slot3.x, -0.5f);
    EXPECT_EQ(slot3.y, -0.5f);
    EXPECT_EQ(slot3.u, 0.0f);
    EXPECT_EQ(VertexOf(flipped->polygon, 0).v, 1.0f) << "corner 1 in slot 0";
}

TEST_F(GaugeSpriteTest, SpriteRenderFlagsAndAMissingFile)
{
    struct Case {
        bool filtered, wrapped;
        uint32_t flags;
    } cases[] = {{true, true, 0x80020u}, {true, false, 32u}, {false, false, 0u}, {false, true, 0u}};
    // Wrapping counts only together with filtering: both give 0x80000 + 32, filtering alone 32,
    // and wrapping alone 0.
    for (const Case& c : cases) {
        std::unique_ptr<ScreenSprite> sprite =
            ScreenSprite::CreateFromFile("UIData\\Hud\\Wide.tga", c.filtered, c.wrapped, false);
        ASSERT_NE(sprite->polygon, nullptr);
        EXPECT_EQ(sprite->polygon->renderFlags, c.flags) << c.filtered << c.wrapped;
    }

    std::unique_ptr<ScreenSprite> missing = ScreenSprite::CreateFromFile("UIData\\Hud\\Nothing.tga", true, true, false);
    // A file that is not there still yields a sprite object, just without texture and polygon, so
    // Draw has to cope with that state.
    EXPECT_EQ(missing->texture, nullptr);
    EXPECT_EQ(missing->polygon, nullptr);
    device_->ClearCalls();
    missing->Draw();
    EXPECT_TRUE(device_->CallsOf("DrawPrimitives").empty());

    // A sprite of an existing texture holds a reference of its own.
    cubeTexture* target = cubeEngine::CreateRenderTexture(128, 128, "SpriteTarget");
    ASSERT_NE(target, nullptr);
    target->AddReference(); // the creator's own
    {
        // The block ends the sprite's life before the count is read. The creator's reference taken
        // above keeps the target alive past that point; the count is then 1, and the last release
        // brings it to 0.
        std::unique_ptr<ScreenSprite> shared = ScreenSprite::CreateFromTexture(target, false, false);
        ASSERT_NE(shared->polygon, nullptr);
        EXPECT_EQ(shared->polygon->renderFlags, 0u);
        EXPECT_EQ(shared->centreX, 64.0f);
        device_->ClearCalls();
        shared->Draw();
        EXPECT_EQ(device_->CallsOf("DrawPrimitives").size(), 1u);
    }
    EXPECT_EQ(target->referenceCount, 1) << "the sprite gave back its reference";
    EXPECT_EQ(cubeEngine::ReleaseTexture(target), 0);
}

} // namespace
