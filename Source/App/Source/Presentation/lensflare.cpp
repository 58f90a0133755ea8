/*
 * Draws a lens flare whose strength depends on how much of a small test shape at the sun's place
 * on screen gets past the depth of the scene. Elements are collected first by AddElement, then
 * Init loads their textures and creates the polygons and two occlusion queries. In later frames
 * the pass callback measures the sun's visibility at two render passes and stores it in two rings
 * of samples, along with the sun's screen position. Render reads that shared state and lays the
 * elements out along the line from the sun through the screen centre. Post releases everything and
 * empties the element list, so elements must be added again before the next Init.
 */
#include "App/Source/Presentation/lensflare.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeQuery.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Framework/LineParser.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Indexed by the same q as samples, cursors and lastVisibility: 0 belongs to pass 3, 1 to pass 5.
constexpr const char* kQueryNames[2] = {"LensFlare0", "LensFlare1"};
constexpr int kOcclusionQuery = 9;
constexpr float kBaseSize = 128.0f;
// Upper limit of one visibility sample, so the ring average stays at or below 0.4 and, at
// intensity 1, baseAlpha in Render at or below 102.
constexpr float kMaxVisibility = 0.4f;
constexpr uint32_t kRenderFlags = 0x20;
constexpr uint32_t kAdditiveFlag = 0x80000;
constexpr uint32_t kBlendWord = 0xC40;
constexpr int kViewCockpit = 1;
constexpr int kViewAction = 4;

// The fallback is used when the lookup returns non-zero, when the text doesn't start with a
// number, and for infinities or NaN. Trailing text is tolerated: "71 m" gives 71.
float ReadTrackFloat(const char* key, float fallback)
{
    char text[64] = {};
    if (RaceSetup::GetSeasonRaceString(text, sizeof text, key, nullptr) != 0)
        return fallback;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    return end == text || !std::isfinite(value) ? fallback : value;
}

bool LensflareIsZero(const float v[3]) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

void PassCallback(int pass, cubeView* view) { LensFlare::OnPass(pass, view); }

// The value of KEY in the line up to the next blank (quotes dropped); false without it.
bool ReadWord(LineParser& line, const char* key, std::string& out)
{
    if (!line.FindKey(key) || !line.GetValueToken())
        return false;
    const char* value = line.GetValueToken();
    size_t length = std::strcspn(value, " \t");
    out.assign(value, length);
    // Quotes are removed only as a pair, and a pair with nothing between them leaves an empty
    // word, which counts as missing.
    if (out.size() >= 2 && out.front() == '"' && out.back() == '"')
        out = out.substr(1, out.size() - 2);
    return !out.empty();
}

} // namespace

// Forgets pointers without releasing what they refer to, so polygons and textures must be freed
// first, as Post does. With ready false and intensity 0, neither OnPass nor Render does any work
// afterwards.
void LensFlare::Reset()
{
    for (Element& element : elements)
        element = Element{};
    for (auto& name : textureNames)
        name[0] = '\0';
    std::fill(std::begin(textures), std::end(textures), nullptr);
    textureCount = 0;
    elementCount = 0;
    ready = false;
    intensity = 0.0f;
    std::fill(std::begin(sunVector), std::end(sunVector), 0.0f);
    ResetRings();
    screenScale = 1.0f;
    maxPixels = 20;
    lastView = nullptr;
    viewWidth = viewHeight = viewLeft = viewTop = 0;
}

void LensFlare::ResetRings()
{
    for (auto& ring : samples)
        std::fill(std::begin(ring), std::end(ring), 0.0f);
    cursors[0] = cursors[1] = 0;
    lastVisibility[0] = lastVisibility[1] = 0.0f;
}

// Elements naming the same texture, ignoring case, share one table entry and so one loaded
// texture. Returns the entry's index, or -1 when the table is full; Init passes over elements with
// a negative index.
int LensFlare::AddTextureName(const char* name)
{
    for (int i = 0; i < textureCount; ++i)
        if (strcasecmp(textureNames[i], name) == 0)
            return i;
    if (textureCount >= kMaxElements)
        return -1;
    std::snprintf(textureNames[textureCount], kNameSize, "%s", name);
    return textureCount++;
}

// Needs at least a TEXTURE word; the other keys are optional and leave the Element defaults in
// place when absent. Lines beyond kMaxElements are dropped silently.
void LensFlare::AddElement(LineParser& line)
{
    std::string texture;
    if (!ReadWord(line, "TEXTURE", texture)) {
        TRACE(1, "UError in lensflare in specialfx.tec \"%s\"", line.GetLine());
        return;
    }
    if (elementCount >= kMaxElements)
        return;
    Element& element = elements[elementCount++];
    element = Element{};
    if (texture.size() >= static_cast<size_t>(kNameSize)) {
        // A cut name would load another file: the element stays without a texture.
        TRACE(1, "Lens flare texture name too long: \"%s\"", texture.c_str());
    } else {
        element.texture = AddTextureName(texture.c_str());
    }
    float value = 0.0f;
    if (line.ReadFloats("SCALE", &value))
        element.scale = value;
    if (line.ReadFloats("POSITION", &value))
        element.position = value;
    if (line.ReadFloats("OPACITY", &value))
        element.opacity = value;
    int additive = 0;
    if (line.ReadInts("ADDITIVE", &additive))
        element.additive = additive;
}

// On failure the table entry is left null, so Init creates no polygon for the elements that use it
// and Render skips them; the rest of the flare still works.
bool LensFlare::LoadElementTexture(int index)
{
    const std::string path = gConfig.GetGameDataFolder() + "\\Effects\\" + textureNames[index];
    cubeTexture* texture = nullptr;
    if (cubeEngine::LoadTexture(&texture, path.c_str(), 0, 0, 0, 0, 0, 0, 0) != 0 || !texture) {
        TRACE(1, "Lens flare texture %s could not be loaded", path.c_str());
        if (texture)
            cubeEngine::ReleaseTexture(texture);
        textures[index] = nullptr;
        return false;
    }
    textures[index] = texture;
    return true;
}

// Expects the element list to be complete, since textures and polygons are created only for what
// is already in it. Without elements, a device or both queries, ready stays false and no flare is
// measured or drawn.
void LensFlare::Init()
{
    TRACE(2, "Entered LensFlare::Init()");
    cubeDirectX* device = cubeEngine::GetDirectX();
    if (device)
        device->SetPassCallback(PassCallback);
    ready = false;
    if (elementCount > 0 && device)
        ready = device->CreateQuery(kQueryNames[0], kOcclusionQuery) == 0 &&
                device->CreateQuery(kQueryNames[1], kOcclusionQuery) == 0;
    horizonRadius = ReadTrackFloat("HorizonRadius", 657.0f);
    horizonMinHeight = ReadTrackFloat("HorizonMinHeight", 71.0f);
    horizonMaxHeight = ReadTrackFloat("HorizonMaxHeight", 91.3f);
    ResetRings();
    const float height = static_cast<float>(gVidMan.GetScreenHeight());
    // Sizes are designed for a screen 768 lines high. At 1080 lines the scale is 1.40625 and
    // maxPixels becomes 28 (28.125 cut to an integer).
    screenScale = height > 0.0f ? height / 768.0f : 1.0f;
    maxPixels = static_cast<uint32_t>(20.0f * screenScale);
    lastView = nullptr;
    viewWidth = viewHeight = viewLeft = viewTop = 0;
    // Textures come before polygons because each polygon is created with its texture pointer.
    for (int i = 0; i < textureCount; ++i)
        LoadElementTexture(i);
    for (int i = 0; i < elementCount; ++i) {
        Element& element = elements[i];
        if (element.texture < 0 || !textures[element.texture])
            continue;
        const uint32_t flags = element.additive ? (kRenderFlags | kAdditiveFlag) : kRenderFlags;
        cubeEngine::CreatePolygon(&element.polygon, 1, textures[element.texture], flags, kBlendWord);
    }
}

void LensFlare::Post()
{
    TRACE(2, "Entered LensFlare::Post()");
    if (cubeDirectX* device = cubeEngine::GetDirectX()) {
        device->ReleaseQueryByName(kQueryNames[0]);
        device->ReleaseQueryByName(kQueryNames[1]);
    }
    // Polygons go before the textures they were created with, and Reset comes last because it
    // clears the counts and pointers these loops need.
    for (int i = 0; i < elementCount; ++i)
        if (elements[i].polygon)
            cubeEngine::DestroyPolygon(elements[i].polygon);
    for (int i = 0; i < textureCount; ++i)
        if (textures[i])
            cubeEngine::ReleaseTexture(textures[i]);
    Reset();
}

// Works out two things from the direction d: the height the sun's ray reaches at horizonRadius,
// for HorizonFactor, and an offset from the eye, for projection. Without an active view the eye
// height counts as 0 and the far clip distance as 1000.
void LensFlare::SetSunDirection(const float d[3])
{
    cubeView* view = CamMan::GetActiveEngineCamera();
    float stored[3] = {};
    float nearClip = 1.0f, farClip = 1000.0f;
    if (view) {
        view->GetPosition(&stored[0], &stored[1], &stored[2]);
        view->GetClipPlanes(&nearClip, &farClip);
    }
    // Example: d = (0, 0.1, 1) with radius 657 climbs 65.7; an eye at height 10 makes sunHeight
    // 75.7. A vertical direction has no horizontal part to divide by, so a huge value of the right
    // sign puts the sun clearly above or below the horizon.
    const float horizontal = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    // The stored position is the negated world position: subtracting it adds the eye's
    // height.
    sunHeight = (horizontal > 0.0f ? horizonRadius * d[1] / horizontal : (d[1] > 0.0f ? 1e30f : -1e30f)) - stored[1];
    // The factor keeps the point just inside the far plane when d has length 1; a longer d would
    // push it further out.
    for (int i = 0; i < 3; ++i)
        sunVector[i] = d[i] * 0.975f * farClip;
}

// The measured value is not needed here; it reaches Render through the rings. The rear view is
// left out because its viewport and sun position would overwrite those Render uses for the main
// view.
void LensFlare::OnPass(int pass, cubeView* view)
{
    if (!ready || !view || (pass != 3 && pass != 5) || strcasecmp(view->GetName(), "REARVIEW") == 0)
        return;
    MeasureVisibility(pass == 3 ? 0 : 1, view);
}

// Turns a pixel count into a visibility from 0 to 0.4. maxPixels rises to the largest count seen:
// with 28, a result of 14 gives 0.2, while 56 raises the maximum to 56 and gives 0.4. Without a
// result the last value fades by a tenth per call (0.4, 0.36, 0.324), so a late query doesn't make
// the flare blink.
float LensFlare::VisibilityOf(int q, bool delivered, uint32_t result)
{
    float visibility;
    if (delivered) {
        maxPixels = std::max(maxPixels, result);
        visibility = kMaxVisibility * std::min(1.0f, maxPixels > 0 ? static_cast<float>(result) / maxPixels : 0.0f);
    } else {
        visibility = lastVisibility[q] * 0.9f;
    }
    // Stored before the horizon factor is applied in MeasureVisibility; otherwise that factor
    // would be multiplied in again on every call without a result.
    lastVisibility[q] = visibility;
    return visibility;
}

float LensFlare::HorizonFactor()
{
    const float range = horizonMaxHeight - horizonMinHeight;
    // Heights that leave no fading range switch the flare at the lower one.
    if (!(range > 0.0f))
        return sunHeight > horizonMinHeight ? 1.0f : 0.0f;
    // With the default heights 71 and 91.3, a sunHeight of 75.7 gives 4.7 / 20.3, about 0.23.
    return std::clamp((sunHeight - horizonMinHeight) / range, 0.0f, 1.0f);
}

void LensFlare::RecordSample(int q, float visibility)
{
    samples[q][cursors[q]] = visibility;
    cursors[q] = (cursors[q] + 1) % kRingSize;
}

// Averages over the whole ring, so changes fade in and out, and takes the weaker of the two
// passes. If either pass sees no sun, or is never measured, the result is 0 and there is no flare.
float LensFlare::RingVisibility()
{
    float sums[2] = {};
    for (int q = 0; q < 2; ++q)
        for (float s : samples[q])
            sums[q] += s;
    return std::min(sums[0], sums[1]) / kRingSize;
}

// Collects the previous query's result, then finds the sun on screen and starts a new query, so
// the visibility recorded lags behind the sunScreen position stored with it.
float LensFlare::MeasureVisibility(int q, cubeView* view)
{
    int32_t left = 0, top = 0, width = 0, height = 0;
    view->GetViewport(&left, &top, &width, &height);
    // Scale and centre depend on the viewport, and a pixel count learned at another size would
    // misjudge the new one, so maxPixels starts over as well. Init clears lastView, which forces
    // this on the first call.
    if (view != lastView || width != viewWidth || height != viewHeight || left != viewLeft || top != viewTop) {
        lastView = view;
        viewWidth = width;
        viewHeight = height;
        viewLeft = left;
        viewTop = top;
        screenScale = static_cast<float>(height) / 768.0f;
        screenCentre[0] = static_cast<float>(width) / 2.0f + static_cast<float>(left);
        screenCentre[1] = static_cast<float>(height) / 2.0f + static_cast<float>(top);
        maxPixels = static_cast<uint32_t>(20.0f * screenScale);
    }
    // No sun direction has been set; nothing is recorded and the rings stay as they are.
    if (LensflareIsZero(sunVector))
        return 0.0f;
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    cubeQuery* query = device ? device->FindQuery(kQueryNames[q]) : nullptr;
    uint32_t result = 0;
    const bool delivered = query && query->issued && query->GetData(&result, sizeof result, false) == 0;
    float visibility = VisibilityOf(q, delivered, result);

    float eye[3] = {};
    view->GetPosition(&eye[0], &eye[1], &eye[2]);
    // The view stores its position negated; the projection below needs the real world eye.
    for (float& c : eye)
        c = -c;
    float nearClip = 1.0f, farClip = 1000.0f;
    view->GetClipPlanes(&nearClip, &farClip);
    float centreNear[3], centreFar[3];
    view->UnprojectFromScreen(screenCentre[0], screenCentre[1], 0.0f, centreNear);
    view->UnprojectFromScreen(screenCentre[0], screenCentre[1], 1.0f, centreFar);
    // Dot product of the viewing direction, from the near to the far point at the screen centre,
    // with the sun vector. A negative value means the sun is behind the eye, where a projected
    // position would be meaningless; a 0 is recorded so the flare fades out as the ring fills.
    const float forward = (centreFar[0] - centreNear[0]) * sunVector[0] + (centreFar[1] - centreNear[1]) * sunVector[1] +
                          (centreFar[2] - centreNear[2]) * sunVector[2];
    if (forward < 0.0f) {
        RecordSample(q, 0.0f);
        return 0.0f;
    }
    const float sunPoint[3] = {eye[0] + sunVector[0], eye[1] + sunVector[1], eye[2] + sunVector[2]};
    int32_t sx = 0, sy = 0;
    view->ProjectToScreen(sunPoint, &sx, &sy, false);
    sunScreen[0] = static_cast<float>(sx);
    sunScreen[1] = static_cast<float>(sy);
    // A query still marked as issued is left alone, so its result can be collected by a later
    // call.
    if (query && device && !query->issued) {
        // The test shape is a cross of two diagonals, 10 pixels wide at 768 lines. Its lines cover
        // about 10 pixels each, which matches the 20 that maxPixels starts from.
        const float s = 5.0f * screenScale;
        const float depth = 0.95f * farClip;
        float a[3], b[3], c[3], d[3];
        view->UnprojectFromScreen(sunScreen[0] - s, sunScreen[1] - s, depth, a);
        view->UnprojectFromScreen(sunScreen[0] + s, sunScreen[1] + s, depth, b);
        view->UnprojectFromScreen(sunScreen[0] + s, sunScreen[1] - s, depth, c);
        view->UnprojectFromScreen(sunScreen[0] - s, sunScreen[1] + s, depth, d);
        // With colour writes off the cross is counted but never seen. The mask must be restored to
        // all four channels even when Begin fails, or later drawing would stay invisible.
        device->SetColorWriteMask(0);
        if (query->Begin() == 0) {
            device->DrawLine(a, b, 0xFFFFFFFFu);
            device->DrawLine(c, d, 0xFFFFFFFFu);
            query->End();
        }
        device->SetColorWriteMask(15);
    }
    visibility *= HorizonFactor();
    RecordSample(q, visibility);
    return visibility;
}

// Appends the visible pieces of one square element centred on (px, py): none, one, or up to four
// around the mirror. A size of 0 or less adds nothing, which also keeps the divisions by size
// valid.
void LensFlare::LayoutElement(float px, float py, float size, float alpha, const Rect& viewport, const Rect* mirror,
                              std::vector<Piece>& out)
{
    const float half = size * 0.5f;
    const Piece whole{px - half, py - half, px + half, py + half, 0.0f, 0.0f, 1.0f, 1.0f, alpha};
    if (!(size > 0.0f))
        return;
    // Clipped to the viewport, with the texture cut in proportion.
    const auto clip = [size, &whole](Piece p, float left, float top, float right, float bottom) {
        p.left = std::max(p.left, left);
        p.top = std::max(p.top, top);
        p.right = std::min(p.right, right);
        p.bottom = std::min(p.bottom, bottom);
        // Texture coordinates are measured from the uncut square, so a piece shows the same part
        // of the image as before. A 100 pixel element centred on the left edge keeps its right
        // half: u runs from 0.5 to 1.
        p.u0 = (p.left - whole.left) / size;
        p.u1 = (p.right - whole.left) / size;
        p.v0 = (p.top - whole.top) / size;
        p.v1 = (p.bottom - whole.top) / size;
        return p;
    };
    const Piece shown = clip(whole, viewport.left, viewport.top, viewport.right, viewport.bottom);
    if (shown.right <= shown.left || shown.bottom <= shown.top)
        return;
    const bool overMirror = mirror && shown.left < mirror->right && shown.right > mirror->left &&
                            shown.top < mirror->bottom && shown.bottom > mirror->top;
    // The strips above and below take the full width, and the side strips only the mirror's
    // height, so no two overlap and blending doesn't draw a spot twice. Strips with no area are
    // discarded. This path caps alpha at 255 but applies no edge fade.
    if (overMirror) {
        Piece piece = shown;
        piece.alpha = std::min(alpha, 255.0f);
        const Piece parts[4] = {
            clip(piece, shown.left, shown.top, shown.right, mirror->top),                     // above
            clip(piece, shown.left, mirror->top, mirror->left, std::min(shown.bottom, mirror->bottom)), // left
            clip(piece, mirror->right, mirror->top, shown.right, std::min(shown.bottom, mirror->bottom)), // right
            clip(piece, shown.left, mirror->bottom, shown.right, shown.bottom),               // below
        };
        for (const Piece& part : parts)
            if (part.right > part.left && part.bottom > part.top)
                out.push_back(part);
        return;
    }
    // Elements fade as they leave the screen.
    const float across = (shown.right - shown.left) / size;
    // Fully visible gives 1 + 1 - 1 = 1. Half cut at one side gives 0.5, and a quarter left in a
    // corner gives 0.5 + 0.5 - 1 = 0, so the element is gone before its centre leaves the corner.
    const float down = (shown.bottom - shown.top) / size;
    Piece piece = shown;
    piece.alpha = std::max(0.0f, std::min({alpha, 255.0f, alpha * (across + down - 1.0f)}));
    out.push_back(piece);
}

// Uses the sun position, viewport and rings left by MeasureVisibility, so the measuring passes
// must have run before. drawnPieces is emptied first, and an early return therefore leaves it
// empty.
void LensFlare::Render()
{
    drawnPieces.clear();
    if (!ready || intensity == 0.0f)
        return;
    AttachedCameraManager* onboard = CamMan::onboard;
    const bool lookingBack = onboard && onboard->lookBack;
    // Samples taken in the other direction say nothing about the new one. Clearing them keeps an
    // old flare from lingering, and the flare builds up again from 0.
    if (lookingBack != lookBackState) {
        ResetRings();
        maxPixels = static_cast<uint32_t>(20.0f * screenScale);
        lookBackState = lookingBack;
    }
    if (onboard && onboard->IsVisorVisible())
        return;
    const int viewKind = CamMan::GetViewKind();
    if ((viewKind == kViewCockpit || viewKind == kViewAction) && !lookingBack &&
        !gPlayerFile[pf::LensFlareInCockpitView].Get())
        return;
    if (Weather::GetRain() != 0.0f)
        return;
    const float v = RingVisibility();
    if (!(v > 0.0f))
        return;
    const float g = intensity * v;
    const float baseAlpha = 255.0f * g;

    Rect mirrorArea{};
    const Rect* mirror = nullptr;
    if (gPlayerFile[pf::VirtualMirrors].Get() && gVidMan.GetTrackScene()) {
        cubeView* rear = gVidMan.GetTrackScene()->FindView("REARVIEW");
        if (rear && rear->IsActive()) {
            int32_t l = 0, t = 0, w = 0, h = 0;
            rear->GetViewport(&l, &t, &w, &h);
            // The mirror's area is widened by 2 pixels on every side, so flare pieces keep a small
            // gap from it.
            mirrorArea = {static_cast<float>(l - 2), static_cast<float>(t - 2), static_cast<float>(l + w + 2),
                          static_cast<float>(t + h + 2)};
            mirror = &mirrorArea;
        }
    }
    const Rect viewport{static_cast<float>(viewLeft), static_cast<float>(viewTop),
                        static_cast<float>(viewLeft + viewWidth), static_cast<float>(viewTop + viewHeight)};
    for (int i = 0; i < elementCount; ++i) {
        const Element& element = elements[i];
        if (!element.polygon)
            continue;
        // Position 0 is the sun, 1 the screen centre, and larger values lie beyond it. With the
        // sun at x 200 and the centre at 640, position 2 lands at 1080.
        const float px = sunScreen[0] + element.position * (screenCentre[0] - sunScreen[0]);
        const float py = sunScreen[1] + element.position * (screenCentre[1] - sunScreen[1]);
        float alpha = element.opacity * baseAlpha;
        if (alpha == 0.0f)
            continue;
        float sizeFactor = 1.0f;
        // Elements sitting on the sun itself are twice as opaque and shrink with the flare's
        // strength, but never below 0.4 of their size: at g = 0.3, scale 1 and screenScale 1 the
        // size is 51.2 pixels.
        if (element.position == 0.0f) {
            alpha *= 2.0f;
            sizeFactor = std::clamp(g, 0.4f, 1.0f);
        }
        const float size = element.scale * kBaseSize * screenScale * sizeFactor;
        const size_t first = drawnPieces.size();
        LayoutElement(px, py, size, alpha, viewport, mirror, drawnPieces);
        // Starts at first so that this element's polygon draws only its own pieces. The polygon is
        // refilled and drawn once per piece.
        for (size_t n = first; n < drawnPieces.size(); ++n) {
            const Piece& p = drawnPieces[n];
            // Alpha goes in the top byte over white. LayoutElement has capped it at 255, so the
            // shift loses no bits.
            const uint32_t colour = static_cast<uint32_t>(std::lround(p.alpha)) << 24 | 0xFFFFFFu;
            element.polygon->SetScreenVertex(0, p.left, p.top, 0.0f, p.u0, p.v0, colour);
            element.polygon->SetScreenVertex(1, p.left, p.bottom, 0.0f, p.u0, p.v1, colour);
            element.polygon->SetScreenVertex(2, p.right, p.bottom, 0.0f, p.u1, p.v1, colour);
            element.polygon->SetScreenVertex(3, p.right, p.top, 0.0f, p.u1, p.v0, colour);
            element.polygon->Draw(nullptr, nullptr);
        }
    }
}

} // namespace tarn
