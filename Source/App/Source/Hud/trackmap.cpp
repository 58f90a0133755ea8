#include "App/Source/Hud/trackmap.h"

#include <algorithm>
#include <cmath>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/screensprite.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeTransform.h"

namespace tarn {

VehicleStatusBlock::VehicleStatusBlock() = default;
VehicleStatusBlock::~VehicleStatusBlock() = default;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kMargin = 64.0f; // metres around the waypoints
constexpr float kFrameSide = 200.0f; // the map square in 768-line units
constexpr int kMainPath = 0;
constexpr int kSecondPath = 1;
constexpr uint32_t kTrackMapWhite = 0x00FFFFFF;

// The frame pieces in units of the map square; opaque corners in the order top-left,
// bottom-left, bottom-right, top-right.
struct Piece {
    float x, y, w, h;
    bool opaque[4];
    bool flip;
};
constexpr Piece kPieces[TrackMap::kPieceCount] = {
    {0.0f, 0.0f, 0.05f, 0.05f, {false, false, true, false}, false},
    {0.05f, 0.0f, 0.9f, 0.05f, {false, true, true, false}, false},
    {0.95f, 0.0f, 0.05f, 0.05f, {false, true, false, false}, true},
    {0.0f, 0.05f, 0.05f, 0.9f, {false, false, true, true}, false},
    {0.05f, 0.05f, 0.9f, 0.9f, {true, true, true, true}, false},
    {0.95f, 0.05f, 0.05f, 0.9f, {true, true, false, false}, false},
    {0.0f, 0.95f, 0.05f, 0.05f, {false, false, false, true}, true},
    {0.05f, 0.95f, 0.9f, 0.05f, {true, false, false, true}, false},
    {0.95f, 0.95f, 0.05f, 0.05f, {true, false, false, false}, false},
};

// Marker colours (RGB) by kind: leader in a race, focus, other.
constexpr uint32_t kArrowColours[3] = {0x78E478, 0x00B000, 0x006000};
constexpr uint32_t kCircleColours[3] = {0xA0A0FF, 0x5C5CFF, 0x0000FF};

TrackMapState& Map()
{
    static TrackMapState state;
    return state;
}

// The frame's markers in drawing order; kept between frames so that drawing allocates nothing.
std::vector<VehicleStatusBlock*>& DrawOrder()
{
    static std::vector<VehicleStatusBlock*> order;
    return order;
}

// The markers the map made; the list in the state keeps their drawing order.
std::vector<std::unique_ptr<VehicleStatusBlock>>& OwnedMarkers()
{
    static std::vector<std::unique_ptr<VehicleStatusBlock>> markers;
    return markers;
}

bool IsMapPath(int32_t path) { return path == kMainPath || path == kSecondPath || path == Waypoint::kPitBranchPath; }

float AlphaByte(float alpha) { return static_cast<float>(static_cast<int>(alpha * 255.0f)); }

uint32_t WithAlpha(uint32_t rgb, int a) { return (static_cast<uint32_t>(std::clamp(a, 0, 255)) << 24) | (rgb & 0xFFFFFF); }

// The point of a world position on the map texture.
void TexturePoint(const TrackMapState& map, float x, float z, float* px, float* py)
{
    *px = (x - map.boundsMinX) * map.metreScale;
    *py = (-z - map.boundsMinZ) * map.metreScale;
}

// Turns (x, y) about (cx, cy) with the engine's rotation of the angles (0, angle, 0), the
// plane vector being (dx, 0, dy).
void Turn(float angle, float cx, float cy, float* x, float* y)
{
    cubeTransform turn;
    turn.SetAngles(0.0f, angle, 0.0f);
    const float in[3] = {*x - cx, 0.0f, *y - cy};
    float out[3];
    cubeMath::RotateVector(in, out, turn.matrix);
    *x = cx + out[0];
    *y = cy + out[2];
}

// Where the lap passes a distance along the main path: the point between the two nodes
// around it, and the path's direction there. False when the main path does not reach it.
bool LinePoint(float distance, float lapLength, float* x, float* z, float* dx, float* dz)
{
    const int count = AIDatabase::GetWaypointCount();
    for (int i = 0; i < count; ++i) {
        const Waypoint* before = AIDatabase::GetWaypoint(i);
        if (!before || before->pathId != kMainPath || before->nextIndex < 0)
            continue;
        const Waypoint* after = AIDatabase::GetWaypoint(before->nextIndex);
        if (!after || after->pathId != kMainPath)
            continue;
        float d0 = before->lapDistance, d1 = after->lapDistance;
        if (d1 < d0)
            d1 += lapLength; // the node after the finish line
        if (!(distance >= d0 && distance < d1) && !(distance == d1 && d1 >= lapLength))
            continue;
        // Interpolated by the two nodes' distances to the line; nodes at one distance give
        // the first node's point.
        const float t = d1 > d0 ? (distance - d0) / (d1 - d0) : 0.0f;
        *x = before->position.x + t * (after->position.x - before->position.x);
        *z = before->position.z + t * (after->position.z - before->position.z);
        *dx = after->position.x - before->position.x;
        *dz = after->position.z - before->position.z;
        return true;
    }
    return false;
}

// A mark across the path at a line: sized from the sprite's texture, turned so that its
// height runs along the path.
void DrawLineMark(ScreenSprite& mark, const TrackMapState& map, float x, float z, float dx, float dz, uint32_t colour)
{
    const float w = std::max(18.0f, static_cast<float>(mark.GetTextureWidth()) * map.metreScale * 1.5f);
    const float h = std::max(9.0f, static_cast<float>(mark.GetTextureHeight()) * map.metreScale * 1.5f);
    float px, py;
    TexturePoint(map, x, z, &px, &py);
    mark.SetSize(w, h);
    mark.SetCentre(px, py);
    // Map y is -z: the direction on the texture is (dx, -dz).
    mark.SetAngle(std::atan2(dx, -dz));
    mark.SetColour(colour, -1);
    mark.Draw(map.texture);
}

// An icon beside the track, 1.4 icon widths to the side of the line point.
void DrawLineIcon(ScreenSprite& icon, const TrackMapState& map, float x, float z, float dx, float dz)
{
    const float w = std::max(12.0f, static_cast<float>(icon.GetTextureWidth()) * map.metreScale);
    const float h = std::max(12.0f, static_cast<float>(icon.GetTextureHeight()) * map.metreScale);
    float px, py;
    TexturePoint(map, x, z, &px, &py);
    const float length = std::sqrt(dx * dx + dz * dz);
    if (length > 0.0f) {
        // The side of the path on the texture: the direction (dx, -dz) turned a right angle.
        px += -(-dz) / length * 1.4f * w;
        py += dx / length * 1.4f * w;
    }
    icon.SetSize(w, h);
    icon.SetCentre(px, py);
    icon.SetColour(0xFFFFFFFF, -1);
    icon.Draw(map.texture);
}

void SetPieceColours(ScreenSprite& piece, const Piece& layout, float alpha)
{
    const uint32_t opaque = WithAlpha(kTrackMapWhite, static_cast<int>(AlphaByte(alpha)));
    for (int c = 0; c < 4; ++c)
        piece.SetColour(layout.opaque[c] ? opaque : kTrackMapWhite, c);
}

float TrackmapWrap(float angle)
{
    while (angle > kPi)
        angle -= 2.0f * kPi;
    while (angle < -kPi)
        angle += 2.0f * kPi;
    return angle;
}

VehicleStatusBlock* Focus(const TrackMapState& map)
{
    for (VehicleStatusBlock* marker : map.markers)
        if (marker->focus)
            return marker;
    return nullptr;
}

void OnDeviceReset() { TrackMap::MarkTextureDirty(); }

// ---- The window (metres) ----

struct Window {
    float left, right, top, bottom;
    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
};

// Resizes the side [low, high] to size about its centre.
void Resize(float& low, float& high, float size)
{
    const float centre = (low + high) / 2.0f;
    low = centre - size / 2.0f;
    high = centre + size / 2.0f;
}

// Squares the window: the long side held between the limits, the short side made equal.
// Axis a is the long one (cut keeping the edge on the look-ahead side), b follows it.
void SquareAxis(float& aLow, float& aHigh, float& bLow, float& bHigh, float lookAhead, float minWindow,
                float maxWindow)
{
    const float size = aHigh - aLow;
    if (size < minWindow) {
        Resize(aLow, aHigh, minWindow);
        Resize(bLow, bHigh, minWindow);
    } else if (size > maxWindow) {
        if ((aLow + aHigh) / 2.0f < lookAhead)
            aLow = aHigh - maxWindow;
        else
            aHigh = aLow + maxWindow;
        Resize(bLow, bHigh, maxWindow);
    } else {
        Resize(bLow, bHigh, size);
    }
}

// Shifts the window so that the focus lies between a quarter and three quarters of it.
void Centre(float& low, float& high, float focus)
{
    const float side = high - low;
    if (focus - low > 0.75f * side) {
        const float shift = (focus - low) - 0.75f * side;
        low += shift;
        high += shift;
    }
    if (focus - low < 0.25f * side) {
        const float shift = 0.25f * side - (focus - low);
        low -= shift;
        high -= shift;
    }
}

void Contain(float& low, float& high, float minBound, float maxBound)
{
    if (low < minBound) {
        high += minBound - low;
        low = minBound;
    }
    if (high > maxBound) {
        low -= high - maxBound;
        high = maxBound;
    }
}

void StepWindow(TrackMapState& map, VehicleStatusBlock& focus, float r)
{
    const float fx = focus.x, fz = -focus.z;
    const float f = map.windowReady && map.maxWindow > 0.0f ? (map.windowRight - map.windowLeft) / map.maxWindow : 1.0f;
    Window w{fx - map.minWindow / 2.0f, fx + map.minWindow / 2.0f, fz - map.minWindow / 2.0f, fz + map.minWindow / 2.0f};

    // 1. Look ahead along the car's velocity, within the bounds.
    const float lookX = fx + 2.0f * f * 3.6f * focus.velocity[0];
    const float lookZ = fz - 2.0f * f * 3.6f * focus.velocity[2];
    if (lookX < w.left)
        w.left = std::max(lookX, map.boundsMinX);
    if (lookX > w.right)
        w.right = std::min(lookX, map.boundsMaxX);
    if (lookZ < w.top)
        w.top = std::max(lookZ, map.boundsMinZ);
    if (lookZ > w.bottom)
        w.bottom = std::min(lookZ, map.boundsMaxZ);

    // 2. A car that came into the pits under red is shown with the widest window.
    focus.inWindow = 1;
    const bool underRed = focus.inPitsUnderRed != 0;
    if (underRed) {
        w = Window{fx - map.maxWindow / 2.0f, fx + map.maxWindow / 2.0f, fz - map.maxWindow / 2.0f,
                   fz + map.maxWindow / 2.0f};
        const Slot* viewed = gDynMan.GetViewedSlot();
        if (!viewed || viewed->GetVehicle().GetPitState() == 0)
            focus.inPitsUnderRed = 0;
    } else {
        // 3. The cars near the focus widen the window; one that was in it stays a little
        // longer, so that the window does not flicker at the edge.
        for (VehicleStatusBlock* marker : map.markers) {
            if (!marker->active || marker == &focus)
                continue;
            if (gGame.IsPaused() && map.windowReady) {
                w = Window{map.windowLeft, map.windowRight, map.windowTop, map.windowBottom};
                continue;
            }
            const float mx = marker->x, mz = -marker->z;
            const float d = std::hypot(mx - fx, mz - fz);
            if (d < 0.4f * map.maxWindow || (d < 0.5f * map.maxWindow && marker->inWindow)) {
                const float half = 200.0f * f;
                w.left = std::min(w.left, mx - half);
                w.right = std::max(w.right, mx + half);
                w.top = std::min(w.top, mz - half);
                w.bottom = std::max(w.bottom, mz + half);
                marker->inWindow = 1;
            } else {
                marker->inWindow = 0;
            }
        }
    }

    // 4. Smoothing towards the new window with the real frame time. What the smoothing
    // holds back of one edge's move is matched on the other axis, so that width and height
    // change alike; a whole frame's time (r = 1) takes the new window as it is.
    if (map.windowReady) {
        // One edge eased from where it was; what it was held back goes half to each edge
        // across, one each way.
        const auto ease = [r](float& edge, float was, float& towards, float& away) {
            const float eased = was + r * (edge - was);
            const float held = eased - edge;
            edge = eased;
            towards += held / 2.0f;
            away -= held / 2.0f;
        };
        ease(w.left, map.windowLeft, w.top, w.bottom);
        ease(w.right, map.windowRight, w.bottom, w.top);
        ease(w.top, map.windowTop, w.left, w.right);
        ease(w.bottom, map.windowBottom, w.right, w.left);
    } else {
        map.windowReady = 1;
    }

    // 5. Square, within the limits.
    if (w.Height() <= w.Width())
        SquareAxis(w.left, w.right, w.top, w.bottom, lookX, map.minWindow, map.maxWindow);
    else
        SquareAxis(w.top, w.bottom, w.left, w.right, lookZ, map.minWindow, map.maxWindow);

    // 6. The focus between a quarter and three quarters of the window.
    Centre(w.left, w.right, fx);
    Centre(w.top, w.bottom, fz);

    // 7. A static map never shows what lies outside the track's bounds.
    if (!map.rotating) {
        Contain(w.left, w.right, map.boundsMinX, map.boundsMaxX);
        Contain(w.top, w.bottom, map.boundsMinZ, map.boundsMaxZ);
    }

    // 8. Stored, and as a window of the texture.
    map.windowLeft = w.left;
    map.windowRight = w.right;
    map.windowTop = w.top;
    map.windowBottom = w.bottom;
    map.uvLeft = (w.left - map.boundsMinX) / map.extentX;
    map.uvRight = (w.right - map.boundsMinX) / map.extentX;
    map.uvTop = (w.top - map.boundsMinZ) / map.extentZ;
    map.uvBottom = (w.bottom - map.boundsMinZ) / map.extentZ;
}

void DrawPieces(TrackMapState& map, float theta)
{
    const float du = map.uvRight - map.uvLeft, dv = map.uvBottom - map.uvTop;
    const float cu = (map.uvLeft + map.uvRight) / 2.0f, cv = (map.uvTop + map.uvBottom) / 2.0f;
    for (int i = 0; i < TrackMap::kPieceCount; ++i) {
        ScreenSprite* piece = map.pieces[i].get();
        if (!piece)
            continue;
        const Piece& p = kPieces[i];
        float uv[4][2] = {{map.uvLeft + p.x * du, map.uvTop + p.y * dv},
                          {map.uvLeft + p.x * du, map.uvTop + (p.y + p.h) * dv},
                          {map.uvLeft + (p.x + p.w) * du, map.uvTop + (p.y + p.h) * dv},
                          {map.uvLeft + (p.x + p.w) * du, map.uvTop + p.y * dv}};
        if (map.rotating) {
            // The map turns inside its fixed square: the texture window turns the other way.
            for (float* corner : uv)
                Turn(-theta, cu, cv, &corner[0], &corner[1]);
        }
        piece->SetTexCoords(uv[0][0], uv[0][1], uv[1][0], uv[1][1], uv[2][0], uv[2][1], uv[3][0], uv[3][1]);
        SetPieceColours(*piece, p, map.alpha);
        piece->Draw();
    }
}

void DrawMarker(TrackMapState& map, VehicleStatusBlock& marker, const VehicleStatusBlock* focus, float theta)
{
    if (!marker.sprite || !marker.sprite->polygon)
        return;
    const float s = map.screenScale;
    const float spanX = map.windowRight - map.windowLeft, spanZ = map.windowBottom - map.windowTop;
    if (spanX == 0.0f || spanZ == 0.0f)
        return;
    float px = map.currentX + s * kFrameSide * (marker.x - map.windowLeft) / spanX;
    float py = map.currentY + s * kFrameSide * (-marker.z - map.windowTop) / spanZ;
    const bool isFocus = &marker == focus;
    if (map.rotating)
        Turn(theta, map.currentX + 100.0f * s, map.currentY + 100.0f * s, &px, &py);

    // Arrow angle.
    float angle = -(marker.Heading() - kPi);
    if (map.rotating)
        angle = isFocus ? map.lag : (focus ? focus->Heading() : 0.0f) - marker.Heading() + map.lag;

    // Alpha: the map's, close to opaque once the map is at its maximum, fading out over
    // ten pixels beyond the edge of the map.
    int a = static_cast<int>(AlphaByte(map.alpha));
    if (!isFocus && RaceServices::HillClimbStart::IsEnabled())
        a /= 2;
    if (map.targetAlpha > 0.0f)
        a = static_cast<int>(static_cast<float>(a) / (map.targetAlpha * 255.0f) * 255.0f);
    const float side = kFrameSide * s;
    const float e = std::max({map.currentX - px, px - (map.currentX + side), map.currentY - py,
                              py - (map.currentY + side), 0.0f});
    if (e != 0.0f) {
        a = static_cast<int>((10.0f - e) * 0.1f * static_cast<float>(a));
        if (a < 1)
            a = 0;
    }
    const uint32_t* colours = marker.kind == VehicleStatusBlock::kArrow ? kArrowColours : kCircleColours;
    const uint32_t rgb = map.raceHighlight && marker.layer == 1 ? colours[0] : (isFocus ? colours[1] : colours[2]);

    float size = marker.baseScale * 4.0f * map.metreScale * (1.0f - (map.uvRight - map.uvLeft));
    size = std::clamp(size, 0.6f * marker.baseScale, 0.9f * marker.baseScale);
    if (isFocus)
        size *= 1.4f;

    ScreenSprite& sprite = *marker.sprite;
    sprite.ScaleToTexture(size, size);
    sprite.SetCentre(px + TvOverlayMan::GetScreenLeft(), py);
    sprite.SetAngle(angle);
    sprite.SetColour(WithAlpha(rgb, a), -1);
    // Most of a full field lies beyond the window; a marker that has faded out entirely
    // would cost a whole polygon draw for nothing.
    if (a > 0)
        sprite.Draw();
}

} // namespace

// ---- Creation ----

bool TrackMap::Create()
{
    Destroy();
    TrackMapState& map = Map();
    const int count = AIDatabase::GetWaypointCount();
    bool any = false;
    float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
    for (int i = 0; i < count; ++i) {
        const Waypoint* w = AIDatabase::GetWaypoint(i);
        if (!w)
            continue;
        const float x = w->position.x, z = -w->position.z;
        if (!any) {
            minX = maxX = x;
            minZ = maxZ = z;
            any = true;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minZ = std::min(minZ, z);
        maxZ = std::max(maxZ, z);
    }
    if (!any)
        return false;
    minX -= kMargin;
    maxX += kMargin;
    minZ -= kMargin;
    maxZ += kMargin;
    const float span = std::max(maxX - minX, maxZ - minZ);
    const int side = span < 1024.0f ? 256 : span < 2048.0f ? 512 : span < 4096.0f ? 1024 : 2048;
    // The shorter axis is padded equally on both sides: the map is square.
    const float padX = (span - (maxX - minX)) / 2.0f, padZ = (span - (maxZ - minZ)) / 2.0f;
    map.boundsMinX = minX - padX;
    map.boundsMaxX = maxX + padX;
    map.boundsMinZ = minZ - padZ;
    map.boundsMaxZ = maxZ + padZ;
    map.textureWidth = map.textureHeight = side;
    map.metreScale = static_cast<float>(side) / span;
    map.extentX = map.extentZ = span;
    const int32_t screenHeight = gVidMan.GetScreenHeight();
    map.screenScale = screenHeight > 0 ? static_cast<float>(screenHeight) / 768.0f : 1.0f;
    map.minWindow = std::min(std::max(300.0f * map.screenScale, 250.0f * map.screenScale / map.metreScale), span);
    map.maxWindow = std::min(2.0f * map.minWindow, span);

    map.texture = cubeEngine::CreateRenderTexture(side, side, kTextureName);
    if (!map.texture) {
        Destroy();
        return false;
    }
    map.texture->AddReference(); // the map's own
    map.textureDirty = 1;
    RenderTexture();
    gVidMan.AddDeviceResetHandler(OnDeviceReset);
    for (int i = 0; i < kPieceCount; ++i) {
        map.pieces[i] = ScreenSprite::CreateFromTexture(map.texture, true, kPieces[i].flip);
        if (!map.pieces[i]->polygon) {
            Destroy();
            return false;
        }
    }
    return true;
}

bool TrackMap::RenderTexture()
{
    TrackMapState& map = Map();
    if (!map.texture)
        return false;
    const bool began = !gVidMan.IsInFrame();
    if (began)
        gVidMan.BeginFrame();
    map.texture->FillRect(0, 0, map.textureWidth, map.textureHeight, 0);

    std::unique_ptr<ScreenSprite> brush = ScreenSprite::CreateFromFile(kBrushFile, true, false, false);
    bool done = false;
    if (brush->polygon) {
        const float b = std::max(12.0f, static_cast<float>(brush->GetTextureWidth()) * map.metreScale);
        const int count = AIDatabase::GetWaypointCount();
        const auto pass = [&](int32_t path, float size, uint32_t colour) {
            brush->SetSize(size, size);
            brush->SetColour(colour, -1);
            for (int i = 0; i < count; ++i) {
                const Waypoint* w = AIDatabase::GetWaypoint(i);
                if (!w || w->pathId != path)
                    continue;
                float px, py;
                TexturePoint(map, w->position.x, w->position.z, &px, &py);
                brush->SetCentre(px, py);
                brush->Draw(map.texture);
            }
        };
        // Black edges under every path, then the fills: pit lanes first, the main path on top.
        for (int i = 0; i < count; ++i) {
            const Waypoint* w = AIDatabase::GetWaypoint(i);
            if (!w || !IsMapPath(w->pathId))
                continue;
            const float size = w->pathId == kMainPath ? 0.8f : w->pathId == kSecondPath ? 0.6f : 0.7f;
            float px, py;
            TexturePoint(map, w->position.x, w->position.z, &px, &py);
            brush->SetSize(b * size, b * size);
            brush->SetColour(0xFF000000, -1);
            brush->SetCentre(px, py);
            brush->Draw(map.texture);
        }
        pass(Waypoint::kPitBranchPath, b * 0.54f, 0xFF808080);
        pass(kSecondPath, b * 0.44f, 0xFF606060);
        pass(kMainPath, b * 0.64f, 0xFFA0A0A0);

        const float lapLength = AIDatabase::GetLapLength();
        std::unique_ptr<ScreenSprite> mark = ScreenSprite::CreateFromFile(kSectorFile, true, false, false);
        float x, z, dx, dz;
        if (mark->polygon) {
            for (float distance : {AIDatabase::GetSector1Length(), AIDatabase::GetSector2Length()})
                if (LinePoint(distance, lapLength, &x, &z, &dx, &dz))
                    DrawLineMark(*mark, map, x, z, dx, dz, 0xFFFF8000);
        }
        std::unique_ptr<ScreenSprite> finish = ScreenSprite::CreateFromFile(kFinishFile, true, false, false);
        if (!RaceServices::HillClimbStart::IsEnabled()) {
            if (LinePoint(lapLength, lapLength, &x, &z, &dx, &dz)) {
                if (mark->polygon)
                    DrawLineMark(*mark, map, x, z, dx, dz, 0xFFFF0000);
                if (finish->polygon)
                    DrawLineIcon(*finish, map, x, z, dx, dz);
            }
        } else {
            std::unique_ptr<ScreenSprite> start = ScreenSprite::CreateFromFile(kStartFile, true, false, false);
            if (LinePoint(0.0f, lapLength, &x, &z, &dx, &dz)) {
                if (mark->polygon)
                    DrawLineMark(*mark, map, x, z, dx, dz, 0xFFFF0000);
                if (start->polygon)
                    DrawLineIcon(*start, map, x, z, dx, dz);
            }
            if (LinePoint(lapLength, lapLength, &x, &z, &dx, &dz)) {
                if (mark->polygon)
                    DrawLineMark(*mark, map, x, z, dx, dz, 0xFFFF0000);
                if (finish->polygon)
                    DrawLineIcon(*finish, map, x, z, dx, dz);
            }
        }
        done = true;
    }
    if (began)
        gVidMan.EndFrame();
    if (done)
        map.textureDirty = 0;
    return done;
}

void TrackMap::SetPosition(float x, float y)
{
    TrackMapState& map = Map();
    const float s = map.screenScale;
    map.currentX = x * s;
    map.currentY = y * s;
    for (int i = 0; i < kPieceCount; ++i) {
        if (!map.pieces[i])
            continue;
        const Piece& p = kPieces[i];
        map.pieces[i]->SetSize(p.w * kFrameSide * s, p.h * kFrameSide * s);
        map.pieces[i]->SetTopLeft(TvOverlayMan::GetScreenLeft() + map.currentX + p.x * kFrameSide * s,
                                  map.currentY + p.y * kFrameSide * s);
    }
}

void TrackMap::SetMaxAlpha(float a) { Map().maxAlpha = a; }

void TrackMap::FadeIn(float seconds)
{
    TrackMapState& map = Map();
    if (map.shown || map.fadeState != 0)
        return;
    map.fadeState = 1;
    map.shown = 1;
    map.fadeRate = seconds > 0.0f ? (map.maxAlpha - 0.001f) / seconds : 0.0f;
    map.targetAlpha = map.maxAlpha;
    map.alpha = seconds > 0.0f ? 0.001f : map.maxAlpha;
}

bool TrackMap::IsShown() { return Map().shown != 0; }
void TrackMap::SetRotating(bool rotating) { Map().rotating = rotating ? 1 : 0; }
bool TrackMap::IsRotating() { return Map().rotating != 0; }
void TrackMap::SetRaceHighlight(bool on) { Map().raceHighlight = on ? 1 : 0; }
void TrackMap::MarkTextureDirty() { Map().textureDirty = 1; }

// ---- The frame ----

void TrackMap::Update(float dt)
{
    TrackMapState& map = Map();
    if (ReplayManager::IsViewingSession() || Options::IsMenuActive() || gGame.GetRacePhase() == 2) {
        map.alpha = 0.001f;
        map.fadeState = 1;
        map.windowReady = 0;
        return;
    }
    if (!map.texture)
        return;
    if (map.textureDirty)
        RenderTexture();
    if ((map.currentX < 0.0f && map.currentY < 0.0f) || map.markers.empty() || !map.shown || map.alpha == 0.0f)
        return;

    if (map.fadeState == 1) {
        map.alpha += dt * map.fadeRate;
        if (map.alpha >= map.targetAlpha) {
            map.alpha = map.targetAlpha;
            map.fadeState = 0;
        }
    } else if (map.fadeState == 2) {
        map.alpha -= dt * map.fadeRate;
        if (map.alpha <= 0.0f) {
            map.alpha = 0.0f;
            map.fadeState = 0;
            map.shown = 0;
        }
    }

    VehicleStatusBlock* focus = Focus(map);
    const float r = static_cast<float>(gVidMan.GetInputTimeStep());
    if (focus)
        StepWindow(map, *focus, r);

    float theta = 0.0f;
    if (map.rotating && focus) {
        const float h = focus->Heading();
        const float d = TrackmapWrap(h - map.previousHeading);
        float w = map.lag - (0.51f - std::fabs(map.lag)) * d * 2.0f;
        w = std::clamp(w, -0.5f, 0.5f);
        if (w != 0.0f)
            w -= (w > 0.0f ? 1.0f : -1.0f) * r * std::fabs(w);
        map.lag = w;
        map.previousHeading = h;
        theta = (h - kPi) + w;
    }
    DrawPieces(map, theta);

    // Markers by layer from n down to 0, the leader last, in list order within a layer;
    // the focus on top of all. Sorted once rather than walking the list per layer, which
    // grew with the square of the field.
    const int n = static_cast<int>(map.markers.size());
    std::vector<VehicleStatusBlock*>& order = DrawOrder();
    order.clear();
    for (VehicleStatusBlock* marker : map.markers)
        if (marker->visible && marker != focus && marker->layer >= 0 && marker->layer <= n)
            order.push_back(marker);
    std::stable_sort(order.begin(), order.end(),
                     [](const VehicleStatusBlock* a, const VehicleStatusBlock* b) { return a->layer > b->layer; });
    for (VehicleStatusBlock* marker : order)
        DrawMarker(map, *marker, focus, theta);
    if (focus && focus->visible)
        DrawMarker(map, *focus, focus, theta);
}

void TrackMap::ResetMarkers()
{
    TrackMapState& map = Map();
    for (VehicleStatusBlock* marker : map.markers) {
        marker->inPitsUnderRed = 0;
        marker->inWindow = 0;
    }
    map.windowReady = 0;
}

// ---- Markers ----

VehicleStatusBlock* TrackMap::CreateMarker(int32_t kind)
{
    TrackMapState& map = Map();
    if (!map.texture)
        return nullptr;
    auto marker = std::make_unique<VehicleStatusBlock>();
    const bool arrow = kind == VehicleStatusBlock::kArrow;
    marker->kind = arrow ? VehicleStatusBlock::kArrow : VehicleStatusBlock::kCircle;
    marker->sprite = ScreenSprite::CreateFromFile(arrow ? kArrowFile : kCircleFile, true, false, false);
    marker->focus = arrow ? 1 : 0;
    marker->baseScale = (arrow ? 0.9f : 0.6f) * map.screenScale;
    marker->sprite->SetColour(WithAlpha(arrow ? kArrowColours[2] : kCircleColours[2], 0), -1);
    marker->sprite->ScaleToTexture(marker->baseScale, marker->baseScale);
    VehicleStatusBlock* made = marker.get();
    if (arrow)
        map.markers.push_back(made);
    else
        map.markers.insert(map.markers.begin(), made);
    OwnedMarkers().push_back(std::move(marker));
    return made;
}

void TrackMap::RemoveMarker(VehicleStatusBlock* marker)
{
    TrackMapState& map = Map();
    map.markers.erase(std::remove(map.markers.begin(), map.markers.end(), marker), map.markers.end());
    auto& owned = OwnedMarkers();
    owned.erase(std::remove_if(owned.begin(), owned.end(),
                               [marker](const std::unique_ptr<VehicleStatusBlock>& m) { return m.get() == marker; }),
                owned.end());
}

void TrackMap::Destroy()
{
    TrackMapState& map = Map();
    gVidMan.RemoveDeviceResetHandler(OnDeviceReset);
    for (std::unique_ptr<ScreenSprite>& piece : map.pieces)
        piece.reset();
    // The cars keep pointers to their markers and are released after the map: they let go
    // of them here, so that nothing writes into a marker that is gone.
    if (!OwnedMarkers().empty()) {
        for (int i = 0; i < DynMan::kSlotRecords; ++i) {
            VehicleStatusBlock*& kept = gDynMan.GetSlot(i).GetVehicle().GetGraphics().trackMapMarker;
            if (kept && std::find(map.markers.begin(), map.markers.end(), kept) != map.markers.end())
                kept = nullptr;
        }
    }
    map.markers.clear();
    OwnedMarkers().clear();
    if (map.texture)
        cubeEngine::ReleaseTexture(map.texture);
    map.texture = nullptr;
    map.alpha = 1.0f;
    map.screenScale = 1.0f;
    map.metreScale = 1.0f;
    map.fadeState = 0;
    map.fadeRate = 0.0f;
    map.rotating = map.shown = map.raceHighlight = 0;
    map.windowReady = map.textureDirty = 0;
    map.currentX = map.currentY = -1.0f;
}

const TrackMapState& TrackMap::GetState() { return Map(); }

void TrackMap::Reset()
{
    Destroy();
    Map() = TrackMapState{};
}

} // namespace tarn
