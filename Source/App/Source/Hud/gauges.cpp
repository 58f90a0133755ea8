/*
 * Turns instrument readings into screen geometry: textured quads for needles, a plain quad for a
 * dial's background, and line segments for a rev scale. A needle needs its texture first, then
 * CreateQuad, which records the rectangle; after that, a new value reaches the screen when Rebuild
 * writes the four corners again. A needle releases both its picture and its polygon, while a dial
 * background releases only its polygon. The rev scale reuses the needle's centre, height and
 * maximum but makes no quad, and collects its segments in a vector so that many can go out in one
 * draw call.
 */
#include "App/Source/Hud/gauges.h"

#include <algorithm>
#include <cmath>

#include "App/Source/Menu/menudraw.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeTexture.h"

namespace tarn {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;

// The old picture is let go before the new one is tried, so after a failed load the caller's
// pointer is null rather than the previous needle.
cubeTexture* LoadNeedleTexture(cubeTexture*& texture, const char* file, uint32_t creationFlags)
{
    if (texture) {
        cubeEngine::ReleaseTexture(texture);
        texture = nullptr;
    }
    if (!file || !*file)
        return nullptr;
    // A nonzero result is a failure, but a texture may have been handed over all the same; it is
    // released so that it does not leak.
    if (cubeEngine::LoadTexture(&texture, file, 0, 0, 0, 0, 0, creationFlags, kTextureLoadFullSize) != 0 || !texture) {
        if (texture)
            cubeEngine::ReleaseTexture(texture);
        texture = nullptr;
    }
    return texture;
}

// Clearing the caller's pointer makes a second release do nothing and lets CreateQuad see that a
// polygon has to be made.
void GaugesDestroyPolygon(cubePolygon*& polygon)
{
    if (polygon)
        cubeEngine::DestroyPolygon(polygon);
    polygon = nullptr;
}

void FreeTexture(cubeTexture*& texture)
{
    if (texture)
        cubeEngine::ReleaseTexture(texture);
    texture = nullptr;
}

// The corners of an upright quad on the rectangle, for a needle before its first value.
void SetUpright(cubePolygon* polygon, float x, float y, float w, float h)
{
    // The corners run top left, bottom left, bottom right, top right. Both Rebuild methods keep
    // this order and these texture coordinates, otherwise the picture would flip when the needle
    // first moves.
    polygon->SetScreenVertex(0, x, y, 1.0f, 0.0f, 0.0f, kWhite);
    polygon->SetScreenVertex(1, x, y + h, 1.0f, 0.0f, 1.0f, kWhite);
    polygon->SetScreenVertex(2, x + w, y + h, 1.0f, 1.0f, 1.0f, kWhite);
    polygon->SetScreenVertex(3, x + w, y, 1.0f, 1.0f, 0.0f, kWhite);
}

// A pixel offset cut towards zero before it is added to the integer centre, as the
// needle artwork expects.
float Cut(float offset) { return std::trunc(offset); }

} // namespace

// Integer arithmetic throughout: 6 x 8 gives 9 + 16 = 25 and a radius of 5. An odd side loses a
// little, as 5 counts 5 * 2 / 2 = 5 instead of 6.25.
float NeedleGeometry::Radius() const
{
    const int32_t squares = width * (width / 2) / 2 + height * (height / 2) / 2;
    return std::sqrt(static_cast<float>(squares));
}

// ---- NeedleQuad ----

NeedleQuad::~NeedleQuad() { Release(); }

cubeTexture* NeedleQuad::LoadTexture(const char* file)
{
    return LoadNeedleTexture(texture, file, kTextureCreationFlags);
}

void NeedleQuad::CreateQuad(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!texture)
        return;
    // The race HUD lays itself out on every camera frame: the quad it has is set upright
    // on the new rectangle rather than destroyed and made again (the engine's polygon
    // list is searched from its start on each destruction). Only a quad of another
    // picture is made anew.
    if (polygon && polygon->texture != texture)
        ReleasePolygon();
    if (!polygon) {
        if (cubeEngine::CreatePolygon(&polygon, kPolygonScreen, texture, renderFlags_, kBlendWord) == 0 && polygon)
            ++quadsMade;
        else
            polygon = nullptr;
    }
    if (polygon)
        SetUpright(polygon, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
    // The rectangle is recorded even when no polygon could be made; Rebuild tests the polygon
    // itself.
    centreX = x;
    centreY = y;
    width = w;
    height = h;
}

void NeedleQuad::ReleasePolygon() { GaugesDestroyPolygon(polygon); }
void NeedleQuad::ReleaseTexture() { FreeTexture(texture); }
void NeedleQuad::Release()
{
    // The polygon goes first because it refers to the texture.
    ReleasePolygon();
    ReleaseTexture();
}

// ---- GaugeNeedle ----

float GaugeNeedle::Angle() const
{
    // Equal ends would divide by zero below.
    if (endValue == startValue)
        return startAngle;
    // With values 0 to 240 on angles -120 to 120, a value of 60 gives a term of 60: -60 degrees
    // for direction 0, -180 for direction 1. Nothing is clamped here, so a value outside the range
    // turns the needle past its ends.
    const float term = (value - startValue) * (endAngle - startAngle) / (endValue - startValue);
    return direction == 1 ? startAngle - term : startAngle + term;
}

void GaugeNeedle::Rebuild()
{
    if (!polygon)
        return;
    const float r = Geometry().Radius();
    // The angle between the needle's axis and the line to a corner; for 6 x 8 it is asin(3 / 5),
    // about 37 degrees. Half the width never exceeds the radius for sides that are not negative,
    // so asin stays in its domain, and a zero radius is caught first.
    const float g = r > 0.0f ? std::asin(static_cast<float>(width / 2) / r) : 0.0f;
    const float a = Angle() * kDegToRad;
    const float cx = static_cast<float>(centreX), cy = static_cast<float>(centreY);
    // Angle 0 leaves the picture upright and a growing angle turns it clockwise. Corners 0 and 2,
    // like 1 and 3, use the same cut offset with opposite signs, so the quad stays symmetrical
    // about the centre.
    polygon->SetScreenVertex(0, cx + Cut(r * std::sin(a - g)), cy - Cut(r * std::cos(a - g)), 1.0f, 0.0f, 0.0f, kWhite);
    polygon->SetScreenVertex(1, cx - Cut(r * std::sin(a + g)), cy + Cut(r * std::cos(a + g)), 1.0f, 0.0f, 1.0f, kWhite);
    polygon->SetScreenVertex(2, cx - Cut(r * std::sin(a - g)), cy + Cut(r * std::cos(a - g)), 1.0f, 1.0f, 1.0f, kWhite);
    polygon->SetScreenVertex(3, cx + Cut(r * std::sin(a + g)), cy - Cut(r * std::cos(a + g)), 1.0f, 1.0f, 0.0f, kWhite);
}

// ---- NeedleSprite ----

void NeedleSprite::SetValue(float v)
{
    // Only the upper end is limited; a negative value turns the needle to the other side of its
    // base angle.
    value = std::min(v, maximum);
    Rebuild();
}

// The corners are not recomputed here; the new centre shows from the next SetValue on.
void NeedleSprite::SetCentre(int32_t x, int32_t y)
{
    centreX = x;
    centreY = y;
}

float NeedleSprite::Angle() const
{
    // A scale without a maximum has no share to show: the needle rests at its base.
    const float share = maximum != 0.0f ? value / maximum : 0.0f;
    // A value of 6000 of 8000 with base 30 and span 240 gives 30 + 0.75 * 240 = 210 degrees, which
    // direction 0 negates.
    const float degrees = baseAngle + share * span;
    if (direction == 0)
        return -degrees * kDegToRad;
    if (direction == 1)
        return degrees * kDegToRad;
    return 0.0f;
}

void NeedleSprite::Rebuild()
{
    if (!polygon)
        return;
    const float r = Geometry().Radius();
    const float g = r > 0.0f ? std::asin(static_cast<float>(width / 2) / r) : 0.0f;
    const float a = Angle();
    const float cx = static_cast<float>(centreX), cy = static_cast<float>(centreY);
    // Unlike GaugeNeedle, x uses the cosine and y the sine: at angle 0 the picture's top points
    // right, at 90 degrees it is upright, and positive angles turn it anticlockwise.
    polygon->SetScreenVertex(0, cx + Cut(r * std::cos(a + g)), cy - Cut(r * std::sin(a + g)), 1.0f, 0.0f, 0.0f, kWhite);
    polygon->SetScreenVertex(1, cx - Cut(r * std::cos(a - g)), cy + Cut(r * std::sin(a - g)), 1.0f, 0.0f, 1.0f, kWhite);
    polygon->SetScreenVertex(2, cx - Cut(r * std::cos(a + g)), cy + Cut(r * std::sin(a + g)), 1.0f, 1.0f, 1.0f, kWhite);
    polygon->SetScreenVertex(3, cx + Cut(r * std::cos(a - g)), cy - Cut(r * std::sin(a - g)), 1.0f, 1.0f, 0.0f, kWhite);
}

void NeedleSprite::Draw(cubeTexture* target)
{
    if (polygon)
        polygon->Draw(target, nullptr);
}


// ---- RevScale ----

int RevScale::TicksPerThousand(float m)
{
    // Each result is even and at least 4, which AddTick relies on when it takes the remainder by
    // half of it.
    if (m <= 7.5f)
        return 10;
    if (m < 11.5f)
        return 8;
    return 4;
}

float RevScale::ScaleAngle(float v) const
{
    const float m = maximum * 0.001f;
    // On a scale ending at 8000, v = 6 gives 0.75 * 240 - 120 = 60 degrees. A zero maximum puts
    // everything at -120.
    const float share = m != 0.0f ? v / m : 0.0f;
    return (share * 240.0f - 120.0f) * kDegToRad;
}

float RevScale::DrawTick(float v, float redline, float* x, float* y) const
{
    std::vector<cubeScreenLine> lines;
    const float t = AddTick(v, redline, x, y, lines);
    MenuDraw::DrawLines(lines.data(), static_cast<int>(lines.size()), nullptr);
    return t;
}

float RevScale::AddTick(float v, float redline, float* x, float* y, std::vector<cubeScreenLine>& lines) const
{
    const float m = maximum * 0.001f;
    const float t = ScaleAngle(v);
    const int f = TicksPerThousand(m);
    // The small addition keeps a value that rounding left just short, such as 2.9999, on its own
    // tick: 30 at ten per thousand, not 29.
    const int k = static_cast<int>((v + 0.01f) * static_cast<float>(f));
    const int j = k % f;
    const bool whole = j == 0;
    const bool half = !whole && k % (f / 2) == 0;
    // With a redline of 8, 6.5 is black (0.81), 7 amber (0.875) and 7.4 red (0.925). Whole
    // thousands stay black at any ratio, and so does everything when the redline is 0.
    const float ratio = redline != 0.0f ? v / redline : 0.0f;
    uint32_t colour = kRed;
    if (whole || ratio < 0.86f)
        colour = kBlack;
    else if (ratio < 0.91f)
        colour = kAmber;

    const float R = static_cast<float>(height);
    // A tick runs from L to half of R from the centre, so a smaller L makes a longer tick: with R
    // = 200, a whole thousand spans 86 to 100 and a plain tick 92 to 100.
    const float L = whole ? 0.43f * R : (half ? 0.44f * R : 0.46f * R);
    const float cx = static_cast<float>(centreX), cy = static_cast<float>(centreY);
    float outerX = cx, outerY = cy;
    const auto segment = [&](float angle) {
        outerX = cx + std::sin(angle) * L;
        outerY = cy - std::cos(angle) * L;
        lines.push_back({outerX, outerY, 0.0f, cx + std::sin(angle) * 0.5f * R, cy - std::cos(angle) * 0.5f * R, 0.0f,
                         {colour, colour}});
    };
    if (!whole && colour == kBlack) {
        segment(t);
    } else {
        // Whole thousands and coloured ticks are drawn thicker: five segments a hair apart.
        for (int n = 0; n < 5; ++n)
            segment(t - 0.00523629917149937f + static_cast<float>(n) * 0.002618149585749685f);
    }
    // The reported point lies at distance L on the last segment added. For a thick tick that
    // segment is 0.3 degrees past t, while the returned angle is t itself.
    if (x)
        *x = outerX;
    if (y)
        *y = outerY;
    return t;
}

void RevScale::DrawNeedle(float v) const
{
    std::vector<cubeScreenLine> lines;
    AddNeedle(v, lines);
    MenuDraw::DrawLines(lines.data(), static_cast<int>(lines.size()), nullptr);
}

void RevScale::AddNeedle(float v, std::vector<cubeScreenLine>& lines) const
{
    const float t = ScaleAngle(v);
    const float R = static_cast<float>(height);
    const float cx = static_cast<float>(centreX), cy = static_cast<float>(centreY);
    const float tipX = std::trunc(cx + std::sin(t) * 0.43f * R);
    const float tipY = std::trunc(cy - std::cos(t) * 0.43f * R);
    for (int n = 0; n < 5; ++n) {
        const float step = static_cast<float>(n);
        // The starting points walk along two crossing diagonals of a small square around the
        // centre, and all ten segments meet at one tip, so the needle tapers.
        lines.push_back({cx - 2.0f + step, cy - 2.0f + step, 0.0f, tipX, tipY, 0.0f, {kNeedleColour, kNeedleColour}});
        lines.push_back({cx + 2.0f - step, cy - 2.0f + step, 0.0f, tipX, tipY, 0.0f, {kNeedleColour, kNeedleColour}});
    }
}

// ---- DialBackground ----

DialBackground::~DialBackground() { Release(); }

void DialBackground::Create(float x, float y, float w, float h)
{
    GaugesDestroyPolygon(polygon);
    if (cubeEngine::CreatePolygon(&polygon, kPolygonScreen, nullptr, 0, kBlendWord) != 0 || !polygon) {
        polygon = nullptr;
        return;
    }
    // The whole rectangle moves half a pixel up and left: a width of 256 at x = 0 spans -0.5 to
    // 255.5.
    polygon->SetScreenVertex(0, x - 0.5f, y - 0.5f, 1.0f, 0.0f, 0.0f, kWhite);
    polygon->SetScreenVertex(1, x - 0.5f, y + h - 0.5f, 1.0f, 0.0f, 1.0f, kWhite);
    polygon->SetScreenVertex(2, x + w - 0.5f, y + h - 0.5f, 1.0f, 1.0f, 1.0f, kWhite);
    polygon->SetScreenVertex(3, x + w - 0.5f, y - 0.5f, 1.0f, 1.0f, 0.0f, kWhite);
}

void DialBackground::Release()
{
    GaugesDestroyPolygon(polygon);
    texture = nullptr; // the dial texture belongs to the car's material library
}

// ---- Dash text ----

void DrawDashText(const char* text, float x, float y, cubeFont* font, cubeSurface* target, int alignment)
{
    if (!text || !font || !target)
        return;
    if (alignment == 1 || alignment == 2) {
        float w = 0.0f, h = 0.0f;
        font->MeasureText(text, &w, &h, 0);
        // For x = 100 and a text 40 wide, right alignment starts at 60 and centring at 80.
        x -= alignment == 1 ? w : w / 2.0f;
    }
    font->DrawText(text, x, y, target);
}

} // namespace tarn
