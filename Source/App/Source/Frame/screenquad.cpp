// Screen quads and the text, font, material and projection helpers beside them.
#include "App/Source/Frame/screenquad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeFont.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Fractions of the screen become pixels rounded to the nearest.
int32_t RoundedPixels(float screenSize, float fraction)
{
    // Adding a half before the cast truncates gives the nearest pixel: a fraction of 0.25 on a
    // 1366 pixel screen is 341.5, which becomes 342.
    return static_cast<int32_t>(screenSize * fraction + 0.5f);
}

// Read anew at each call. A quad keeps whole pixels, not the fractions, so after a change of
// screen size it has to be placed again by its owner.
float ScreenWidth() { return static_cast<float>(gVidMan.GetScreenWidth()); }
float ScreenHeight() { return static_cast<float>(gVidMan.GetScreenHeight()); }

} // namespace

// ---- ScreenQuad ----

ScreenQuad::ScreenQuad() { Clear(); }

ScreenQuad::~ScreenQuad() { Release(); }

// Forgets the polygon and texture without giving them back, so a quad that holds any must go
// through Release first. The font name and text scale are left to Clear.
void ScreenQuad::Init()
{
    x = y = depth = width = height = 0;
    colour = 0;
    polygon = nullptr;
    texture = nullptr;
    textureScaleX = textureScaleY = 1.0f;
}

void ScreenQuad::Clear()
{
    Init();
    name.Assign("");
    textScaleX = textScaleY = 1.0f;
}

// The order matters: Clear nulls the pointers that Release needs. The quad can be created again
// afterwards.
void ScreenQuad::Destroy()
{
    Release();
    Clear();
}

// Returns 0 on success and 1 on failure. What the quad held before is given up first, so a failed
// call leaves it without polygon and texture, and Draw then does nothing. A null or empty texture
// name makes a plain coloured quad.
int ScreenQuad::Create(uint32_t newColour, const char* textureName, int32_t newX, int32_t newY, int32_t newDepth,
                       int32_t newWidth, int32_t newHeight, int anchor)
{
    Release();
    if (textureName && textureName[0] &&
        (cubeEngine::LoadTexture(&texture, textureName, 0, 0, 0, 0, 0, kTextureCreationFlags, kTextureLoadFlags) != 0 ||
         !texture)) {
        Release();
        return 1;
    }
    // The blend word is chosen here only, so a texture scale other than 1 must be set before
    // Create. Changing it later moves the texture coordinates at the next Rebuild but not the
    // polygon's blending.
    const bool repeated = textureScaleX != 1.0f || textureScaleY != 1.0f;
    if (cubeEngine::CreatePolygon(&polygon, kPolygonScreen, texture, kRenderFlags,
                                  repeated ? kBlendWordRepeated : kBlendWord) != 0 ||
        !polygon) {
        Release();
        return 1;
    }
    // The size must be stored before SetPosition, which takes the anchor's offset from it and then
    // fills the vertices through Rebuild.
    width = newWidth;
    height = newHeight;
    colour = newColour;
    SetPosition(newX, newY, newDepth, anchor);
    return 0;
}

int ScreenQuad::CreateFraction(uint32_t newColour, const char* textureName, float fx, float fy, float newDepth,
                               float fw, float fh, int anchor)
{
    const float w = ScreenWidth();
    const float h = ScreenHeight();
    return Create(newColour, textureName, RoundedPixels(w, fx), RoundedPixels(h, fy),
                  static_cast<int32_t>(newDepth + 0.5f), RoundedPixels(w, fw), RoundedPixels(h, fh), anchor);
}

// The font name is what DrawTextFitted uses when its caller gives none. It is stored before the
// quad is made and stays even if that fails.
int ScreenQuad::CreateScaled(const char* fontName, uint32_t newColour, const char* textureName, float fx, float fy,
                             float newDepth, float fw, float fh, int anchor)
{
    name.Assign(fontName ? fontName : "");
    return CreateFraction(newColour, textureName, fx, fy, newDepth, fw, fh, anchor);
}

// Safe to repeat, because both pointers are null afterwards; Create, Destroy and the destructor
// all rely on that.
void ScreenQuad::Release()
{
    // The engine's shut-down frees its polygons and textures itself; a quad that
    // outlives the engine only forgets them.
    if (cubeEngine::GetInstance()) {
        if (texture)
            cubeEngine::ReleaseTexture(texture);
        if (polygon)
            cubeEngine::DestroyPolygon(polygon);
    }
    texture = nullptr;
    polygon = nullptr;
}

void ScreenQuad::Draw(cubeView* view)
{
    if (polygon)
        polygon->Draw(nullptr, view ? view : cubeEngine::GetScreenView());
}

// The top left corner stays where it is. The anchor is not remembered, so a centred or
// right-aligned quad needs another SetPosition after its size changes.
void ScreenQuad::SetSize(int32_t newWidth, int32_t newHeight)
{
    width = newWidth;
    height = newHeight;
    Rebuild();
}

// Truncates where CreateFraction rounds: 0.25 of 1366 pixels is 341 here and 342 there.
void ScreenQuad::SetSizeFraction(float fw, float fh)
{
    width = static_cast<int32_t>(ScreenWidth() * fw);
    height = static_cast<int32_t>(ScreenHeight() * fh);
    Rebuild();
}

void ScreenQuad::SizeFromTexture()
{
    if (!texture)
        return;
    width = texture->width;
    height = texture->height;
    Rebuild();
}

// Turns an anchor point into the top left corner kept in x and y, using the current width and
// height. With an anchor outside 0 to 8 the corner stays as it was, and only the depth changes.
void ScreenQuad::SetPosition(int32_t newX, int32_t newY, int32_t newDepth, int anchor)
{
    depth = newDepth;
    // The anchor table is AlignRect's; a box of 2 × 2 gives each anchor's offset in
    // halves, so that the quad's halves can be taken in whole pixels.
    float left = 0.0f;
    float top = 0.0f;
    AlignRect(0.0f, 0.0f, 2.0f, 2.0f, anchor, &left, &top);
    if (anchor >= 0 && anchor <= 8) {
        // Minus 2 takes off the whole size, minus 1 half of it, 0 nothing. With a width of 101, a
        // centred quad at 200 gets 200 - 50 = 150, a whole pixel.
        const auto offset = [](float halves, int32_t size) {
            return halves <= -2.0f ? size : halves <= -1.0f ? size / 2 : 0;
        };
        x = newX - offset(left, width);
        y = newY - offset(top, height);
    }
    Rebuild();
}

void ScreenQuad::SetPositionFraction(float fx, float fy, int32_t newDepth, int anchor)
{
    SetPosition(static_cast<int32_t>(ScreenWidth() * fx), static_cast<int32_t>(ScreenHeight() * fy), newDepth, anchor);
}

void ScreenQuad::SetColour(uint32_t newColour)
{
    colour = newColour;
    Rebuild();
}

void ScreenQuad::SetTextScale(float sx, float sy)
{
    textScaleX = sx;
    textScaleY = sy;
    Rebuild();
}

void ScreenQuad::GetSize(int32_t* outWidth, int32_t* outHeight) const
{
    if (outWidth)
        *outWidth = width;
    if (outHeight)
        *outHeight = height;
}

void ScreenQuad::GetPosition(int32_t* outX, int32_t* outY, int32_t* outDepth) const
{
    if (outX)
        *outX = x;
    if (outY)
        *outY = y;
    if (outDepth)
        *outDepth = depth;
}

// Writes the stored position, size, colour and texture scale into the four corners, in the order
// top left, bottom left, bottom right, top right. A change to one of these fields shows only after
// this has run. Without a polygon the values just wait for Create.
void ScreenQuad::Rebuild()
{
    if (!polygon)
        return;
    const float left = static_cast<float>(x);
    const float top = static_cast<float>(y);
    const float right = static_cast<float>(x + width);
    const float bottom = static_cast<float>(y + height);
    const float z = static_cast<float>(depth);
    polygon->SetScreenVertex(0, left, top, z, 0.0f, 0.0f, colour);
    polygon->SetScreenVertex(1, left, bottom, z, 0.0f, textureScaleY, colour);
    polygon->SetScreenVertex(2, right, bottom, z, textureScaleX, textureScaleY, colour);
    polygon->SetScreenVertex(3, right, top, z, textureScaleX, 0.0f, colour);
}

// Draws the text at an offset from the quad's top left corner, cutting characters until it fits
// between the left and right edges. Each round measures and aligns the remaining text again, since
// the anchor shifts it as it shrinks. If nothing fits, nothing is drawn.
void ScreenQuad::DrawTextFitted(const char* text, int32_t dx, int32_t dy, uint32_t textColour, int anchor, float sx,
                                float sy, const char* font, bool clip)
{
    if (!text)
        return;
    // The cuts are made in a local copy, so the caller's text stays whole.
    char fitted[kMaxFittedText + 1];
    StrCopyN(fitted, text, kMaxFittedText);
    if (!font)
        font = name.CStr();
    // A positive scale is stored in the quad and also serves later calls; zero or less means the
    // scale already stored.
    if (sx > 0.0f)
        textScaleX = sx;
    if (sy > 0.0f)
        textScaleY = sy;

    const float anchorX = static_cast<float>(x + dx);
    const float anchorY = static_cast<float>(y + dy);
    const float boxLeft = static_cast<float>(x);
    const float boxRight = static_cast<float>(x + width);
    const float boxTop = static_cast<float>(y);
    const float boxBottom = static_cast<float>(y + height);
    size_t length = std::strlen(fitted);
    while (length > 0) {
        float textWidth = 0.0f;
        float textHeight = 0.0f;
        MeasureTextExtent(font, fitted, &textWidth, &textHeight, textScaleX, textScaleY);
        float left = anchorX;
        float top = anchorY;
        AlignRect(anchorX, anchorY, textWidth, textHeight, anchor, &left, &top);
        const bool fitsAcross = left >= boxLeft && left + textWidth <= boxRight;
        const bool fitsDown = top >= boxTop && top + textHeight <= boxBottom;
        // Without clip, a text too tall for the quad is still drawn.
        if (fitsAcross && (!clip || fitsDown)) {
            DrawTextAnchored(font, fitted, anchorX, anchorY, textColour, anchor, textScaleX, textScaleY, nullptr);
            return;
        }
        // Cutting characters makes a text narrower, not lower, so a height that does not fit ends
        // the attempt. A text without width gives the estimate nothing to work on.
        if ((clip && !fitsDown) || textWidth <= 0.0f)
            return;

        // Characters to cut, estimated from an average character; at least one a round.
        // A font whose sample measures nothing cuts one at a time.
        float sampleWidth = 0.0f;
        // If the sample measures 40, a character counts as 10 wide, and an overflow of 35 cuts 3
        // characters. The next round measures the result and cuts again if that was too few.
        MeasureTextExtent(font, "AbCd", &sampleWidth, nullptr, textScaleX, textScaleY);
        const float characterWidth = sampleWidth / 4.0f;
        // The left edge is looked at first, so a text that sticks out on both sides loses
        // characters from its front.
        const bool overflowsLeft = left < boxLeft;
        const float overflow = overflowsLeft ? boxLeft - left : left + textWidth - boxRight;
        size_t cut = 1;
        if (characterWidth > 0.0f)
            cut = static_cast<size_t>(std::clamp(overflow / characterWidth, 1.0f, 1000.0f));
        if (cut >= length)
            return;
        // The ranges overlap, hence memmove. The extra byte carries the terminator along: 8
        // characters with 3 cut move 6 bytes.
        if (overflowsLeft)
            std::memmove(fitted, fitted + cut, length - cut + 1);
        else
            fitted[length - cut] = '\0';
        length -= cut;
    }
}

// The fractions are of the quad's own size, not the screen's: 0.25 in a quad 200 wide starts 50
// pixels from its left edge.
void ScreenQuad::DrawTextFittedFraction(const char* text, float fx, float fy, uint32_t textColour, int anchor, float sx,
                                        float sy, const char* font, bool clip)
{
    DrawTextFitted(text, static_cast<int32_t>(static_cast<float>(width) * fx),
                   static_cast<int32_t>(static_cast<float>(height) * fy), textColour, anchor, sx, sy, font, clip);
}

// ---- Texts ----

namespace {

// Measuring flags: an extent takes a proportional font's glyph spacing (0x40) besides bit
// 1, the anchored draw bit 1 alone. A text drawn into a view passes 64 to DrawText.
constexpr uint32_t kMeasureExtentFlags = 65;
constexpr uint32_t kMeasureAnchoredFlags = 1;
constexpr int kDrawIntoView = 64;

// The code-page variants of a font sheet, tried before the plain sheet.
const char* CodePageSuffix(int language)
{
    // Null makes LoadCodePageFont go straight to the plain sheet.
    switch (language) {
    case 5:
        return "_Cyrillic";
    case 6:
    case 7:
    case 8:
        return "_1250";
    default:
        return nullptr;
    }
}

} // namespace

// Both results are zeroed first, so an unknown font or a null text measures 0 instead of leaving
// the caller's variables unset.
void MeasureTextExtent(const char* fontName, const char* text, float* width, float* height, float sx, float sy)
{
    if (width)
        *width = 0.0f;
    if (height)
        *height = 0.0f;
    cubeFont* font = cubeEngine::FindFont(fontName);
    if (!font || !text)
        return;
    // The font object is shared, so the scale is lent to it for the measurement and put back.
    const float savedX = font->scaleX;
    const float savedY = font->scaleY;
    font->scaleX = sx;
    font->scaleY = sy;
    font->MeasureText(text, width, height, kMeasureExtentFlags);
    font->scaleX = savedX;
    font->scaleY = savedY;
}

void DrawTextAnchored(const char* fontName, const char* text, float x, float y, uint32_t colour, int anchor, float sx,
                      float sy, cubeView* view)
{
    if (!view)
        view = cubeEngine::GetScreenView();
    cubeFont* font = cubeEngine::FindFont(fontName);
    if (!font || !text)
        return;
    // Saved before anything is changed; each value is restored after the draw.
    const float savedX = font->scaleX;
    const float savedY = font->scaleY;
    const uint32_t savedColour = font->colour;
    const uint32_t savedBlend = font->blendFlags;
    font->scaleX = sx;
    font->scaleY = sy;
    font->SetColor(colour);

    float width = 0.0f;
    float height = 0.0f;
    // Must come after the scale is set, because the alignment needs the size the text will be
    // drawn at.
    font->MeasureText(text, &width, &height, kMeasureAnchoredFlags);
    float left = x;
    float top = y;
    AlignRect(x, y, width, height, anchor, &left, &top);
    font->DrawText(text, left, top, view ? view->renderTarget : nullptr, kDrawIntoView);

    // The font is shared: its owner's colour, blending and scale stay as they were.
    font->colour = savedColour;
    font->blendFlags = savedBlend;
    font->scaleX = savedX;
    font->scaleY = savedY;
}

// Returns 0 with the font set, or -1 with it null. The extension passed in is ignored: for
// "fonts/small.tga" and language 6 the tries are small_1250.TGA, small_1250.BMP, small.TGA and
// small.BMP in that folder, and the first that loads wins.
int LoadCodePageFont(const char* fileName, uint32_t flags, cubeFont** font, const char* nameOverride, bool forceNew)
{
    if (font)
        *font = nullptr;
    if (!fileName || !font)
        return -1;
    // The extension goes; a dot in a folder name is no extension.
    std::string base(fileName);
    // In "data.v2/small" the dot at 4 lies before the separator at 7, so the name is kept whole.
    const size_t dot = base.rfind('.');
    const size_t separator = base.find_last_of("\\/");
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator))
        base.resize(dot);

    const char* suffix = CodePageSuffix(gConfig.languageIndex);
    const char* const extensions[2] = {".TGA", ".BMP"};
    // Round 0 tries the code-page variant and is skipped without a suffix, so the null suffix is
    // never formatted.
    for (int round = suffix ? 0 : 1; round < 2; ++round) {
        for (const char* extension : extensions) {
            // A candidate too long for a file name of the engine is not tried.
            char candidate[cubeFileLocator::kPathSize];
            if (FormatTextBounded(candidate, cubeFileLocator::kPathSize - 1, "%s%s%s", base.c_str(),
                                  round == 0 ? suffix : "", extension) < 0)
                continue;
            cubeFont* created = nullptr;
            if (cubeEngine::CreateFont(candidate, flags, &created, nameOverride, forceNew) == 0 && created) {
                *font = created;
                return 0;
            }
        }
    }
    return -1;
}

// ---- Materials ----

int SetMaterialTexture(cubeMaterial* material, int stage, const char* fileName, bool rename)
{
    if (!material || !fileName)
        return 1;
    // The texture is found by its file name, in its own folder for the time of the load.
    const char* namePart = GetFileNamePart(fileName);
    // Empty when the name has no folder; then no search path is added or removed.
    const std::string folder(fileName, static_cast<size_t>(namePart - fileName));
    if (!folder.empty())
        cubeEngine::AddSearchPath(folder.c_str(), 0);
    const int result = material->SetStageTextureFromFile(stage, namePart) == 0 ? 0 : 1;
    // The material takes the texture's name without extension, in capitals: "body.tga" gives
    // "BODY". A name without a dot is kept whole, as substr then receives npos.
    if (result == 0 && rename) {
        std::string newName(namePart);
        newName = newName.substr(0, newName.rfind('.'));
        AsciiUpperInPlace(newName);
        material->SetName(newName.c_str());
    }
    // Reached after success and failure alike, so the search path does not outlive the load.
    if (!folder.empty())
        cubeEngine::RemoveSearchPath(folder.c_str(), 0);
    return result;
}

// Tries the candidates in order and returns the index of the one that loaded, 3 when the former
// texture was put back, or -1 when the material is not found or nothing loads. A 0 can also mean
// that nothing was done: no scene without force, or a stage without a texture.
int AdjustMaterialTexture(const char* materialName, int stage, const char* texture1, const char* texture2,
                          const char* texture3, bool rename, bool force)
{
    if (!force && cubeEngine::GetSceneList().GetCount() == 0)
        return 0;
    cubeMaterial* material = cubeMaterialLib::Get().FindMaterial(materialName, nullptr, false);
    if (!material)
        return -1;
    const cubeMaterialStage* current = material->GetLevelStage(stage);
    if (!current || !current->texture)
        return 0;
    // Copied before the attempts, because they work on the same stage this name is read from.
    const std::string former = current->textureName.CStr();

    const char* const candidates[3] = {texture1, texture2, texture3};
    for (int i = 0; i < 3; ++i)
        if (candidates[i] && SetMaterialTexture(material, stage, candidates[i], rename) == 0)
            return i;
    if (!former.empty() && SetMaterialTexture(material, stage, former.c_str(), rename) == 0)
        return 3;
    // While a session runs the log is spared an entry per frame.
    if (gGame.GetState() != 5)
        TRACE(1, "Unable to adjust texture for material: %.255s, tex0=%.255s, tex1=%.255s, tex2=%.255s",
              materialName ? materialName : "", texture1 ? texture1 : "", texture2 ? texture2 : "",
              texture3 ? texture3 : "");
    return -1;
}

// ---- Projection ----

bool ProjectToScreen(const cubeView* view, const float* point, float* screen, float* distance, float range)
{
    // On every false return, screen and distance are left untouched, so callers must check the
    // result before using them.
    if (!view || !point)
        return false;
    // The view stores the world-to-view translation: the eye is at its negation.
    float eye[3];
    view->GetPosition(&eye[0], &eye[1], &eye[2]);
    // Adding the translation therefore subtracts the eye: with the eye at 10 on an axis the view
    // holds -10, and a point at 13 is 3 away.
    const float d[3] = {point[0] + eye[0], point[1] + eye[1], point[2] + eye[2]};
    const float squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Comparing squares saves the root for points out of range; a point exactly at the range still
    // counts.
    if (squared > range * range)
        return false;
    float inView[3];
    cubeMath::TransformPoint(point, inView, &view->transform);
    // A depth of zero or less is level with the eye or behind it, where a projection would give no
    // meaningful pixel.
    if (inView[2] <= 0.0f)
        return false;
    int32_t sx = 0;
    int32_t sy = 0;
    view->ProjectToScreen(point, &sx, &sy, true);
    // The third value is always 0; the depth is available only as the straight-line distance from
    // the eye, through the other output.
    if (screen) {
        screen[0] = static_cast<float>(sx);
        screen[1] = static_cast<float>(sy);
        screen[2] = 0.0f;
    }
    if (distance)
        *distance = std::sqrt(squared);
    return true;
}

} // namespace tarn
