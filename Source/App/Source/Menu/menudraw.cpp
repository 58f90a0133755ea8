// The menu's 2D drawing resources and the records the gizmos draw through.
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/menulines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <vector>

#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeScreenLines.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "App/Source/Frame/screenquad.h"
#include "App/Source/Render/vidman.h"
#include "Platform/Window/Window.h"

namespace tarn {

namespace {
// The drawing resources live from the video's start to its end.
struct MenuDrawState {
    // Holds a copy of whatever region DrawSurfaceRegion drew last. Each call overwrites it from
    // the top left corner, so its contents are good for one draw only.
    cubeTexture* scratch = nullptr;
    cubeTexture* movie = nullptr;
    // Shared by the surface draws and the movie. It is created last and only when both textures
    // exist, so a non-null quad means the whole set is ready, which is what Exists() reports.
    cubePolygon* quad = nullptr;
};
MenuDrawState gMenuDraw;

// A null name matches nothing, not even another null. Case is ignored, so every lookup by name in
// this code treats "Title" and "TITLE" as the same entry.
bool MenudrawSameName(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Fixes the corner order the rest of the code relies on: 0 top left, 1 bottom left, 2 bottom
// right, 3 top right. Texture coordinates start at 0,0 in corner 0 and reach u,v in corner 2, so
// callers give only the far end of the used texture area.
void PlaceQuad(cubePolygon* quad, float left, float top, float right, float bottom, float u, float v, uint32_t c0,
               uint32_t c1, uint32_t c2, uint32_t c3)
{
    quad->SetScreenVertex(0, left, top, 0.0f, 0.0f, 0.0f, c0);
    quad->SetScreenVertex(1, left, bottom, 0.0f, 0.0f, v, c1);
    quad->SetScreenVertex(2, right, bottom, 0.0f, u, v, c2);
    quad->SetScreenVertex(3, right, top, 0.0f, u, 0.0f, c3);
}

// Turns the engine's status code into a pointer: any non-zero result becomes null. The surface
// kind is cut out of the flags and passed separately, so callers need to give it only once, inside
// the flags.
cubeTexture* MakeTexture(const char* name, int width, int height, int format, int mipLevels, uint32_t flags)
{
    cubeTexture* texture = nullptr;
    if (cubeEngine::CreateTexture(&texture, name, width, height, format, mipLevels, flags & kSurfaceKindBits, flags) != 0)
        return nullptr;
    return texture;
}
} // namespace

// ---- MenuSpace ----

MenuSpace MenuSpace::FromScreen(int width, int height, bool tripleScreen, bool stretch)
{
    MenuSpace space;
    space.screenWidth = width;
    space.screenHeight = height;
    space.scaleX = static_cast<float>(width) / kWidth;
    // This must come before the smaller scale is chosen below, so that the fit is made against one
    // screen of the three.
    if (tripleScreen)
        space.scaleX /= 3.0f;
    space.scaleY = static_cast<float>(height) / kHeight;
    // Without stretch both axes take the smaller scale, which keeps proportions and leaves bars. A
    // screen 2 * kWidth wide and kHeight high gives scales 2 and 1, so both become 1.
    if (!stretch)
        space.scaleX = space.scaleY = std::min(space.scaleX, space.scaleY);
    // Splits the unused space evenly. In the example above the offset is kWidth / 2 on each side.
    // On a triple screen with stretch the menu takes a third of the width, so the offset is also a
    // third and the menu lands on the middle screen.
    space.offsetX = (static_cast<float>(width) - space.scaleX * kWidth) / 2.0f;
    space.offsetY = (static_cast<float>(height) - space.scaleY * kHeight) / 2.0f;
    return space;
}

// ---- MenuDraw ----

int MenuDraw::CreateBuffers()
{
    // Makes a repeated call release the earlier set instead of losing its pointers.
    DestroyBuffers();
    gMenuDraw.scratch = MakeTexture("SBUF", kScratchWidth, kScratchHeight, kTextureFormat, 1, kScratchFlags);
    gMenuDraw.movie = MakeTexture("ABUF", kMovieWidth, kMovieHeight, kTextureFormat, 1, kMovieFlags);
    if (gMenuDraw.scratch && gMenuDraw.movie)
        cubeEngine::CreatePolygon(&gMenuDraw.quad, kPolygonScreen, gMenuDraw.scratch, kQuadFlags, kQuadBlendWord);
    // The pointer alone decides success: it is still null when a texture failed and the polygon
    // was never attempted. Whatever was created by then is released, so a failed start leaves no
    // partial set.
    if (!gMenuDraw.quad) {
        DestroyBuffers();
        return -1;
    }
    // Gives the corners a defined state: no area and opaque white. The real position is set before
    // each use by DrawSurfaceRegion or FitMovie.
    PlaceQuad(gMenuDraw.quad, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    return 0;
}

void MenuDraw::DestroyBuffers()
{
    // The quad goes first because it still refers to one of the textures released after it.
    if (gMenuDraw.quad)
        cubeEngine::DestroyPolygon(gMenuDraw.quad);
    if (gMenuDraw.scratch)
        cubeEngine::ReleaseTexture(gMenuDraw.scratch);
    if (gMenuDraw.movie)
        cubeEngine::ReleaseTexture(gMenuDraw.movie);
    // Clearing all three pointers makes a second call do nothing and makes Exists() return false.
    gMenuDraw = MenuDrawState{};
}

bool MenuDraw::Exists() { return gMenuDraw.quad != nullptr; }
cubeTexture* MenuDraw::GetScratch() { return gMenuDraw.scratch; }
cubeTexture* MenuDraw::GetMovieBuffer() { return gMenuDraw.movie; }
cubePolygon* MenuDraw::GetQuad() { return gMenuDraw.quad; }

cubeSurface* MenuDraw::GetTarget() { return cubeEngine::GetScreenSurface(0); }

// Either pointer may be null. With no screen surface the size reads as 0 by 0 rather than being
// left unset.
void MenuDraw::GetTargetSize(int* width, int* height)
{
    const cubeSurface* target = GetTarget();
    if (width)
        *width = target ? target->width : 0;
    if (height)
        *height = target ? target->height : 0;
}

// Cuts the segment in place to 0..width-1 by 0..height-1, first on x, then on y with the values
// the x pass left. In a 101 by 101 area, (-50,0)-(50,100) has its first end at t = 0.5 and becomes
// (0,50)-(50,100). When the result is false the array may be partly changed, so callers must
// discard it.
bool MenuDraw::ClipLine(int width, int height, float segment[4])
{
    const float last[2] = {static_cast<float>(width - 1), static_cast<float>(height - 1)};
    float* ends[2] = {&segment[0], &segment[2]};
    for (int axis = 0; axis < 2; ++axis) {
        const int other = 1 - axis;
        for (int end = 0; end < 2; ++end) {
            float* p = ends[end];
            float* q = ends[1 - end];
            float limit;
            if (p[axis] < 0.0f)
                limit = 0.0f;
            else if (p[axis] > last[axis])
                limit = last[axis];
            else
                continue;
            // The other end on the same side: nothing of the segment is inside.
            const float span = q[axis] - p[axis];
            // A value of t outside 0..1 means the edge is not between the two ends. With ends at
            // -10 and -5, t is 10 / 5 = 2 and the line is dropped. A zero span divides to infinity
            // or not-a-number in floating point, and the span test on the next line rejects it.
            const float t = (limit - p[axis]) / span;
            if (span == 0.0f || t > 1.0f || t < 0.0f)
                return false;
            p[other] += t * (q[other] - p[other]);
            p[axis] = limit;
        }
    }
    // A segment reduced to one point is dropped, including one that was a point from the start and
    // lies inside.
    return !(segment[0] == segment[2] && segment[1] == segment[3]);
}

void MenuDraw::DrawLine(float x1, float y1, float x2, float y2, uint32_t colour, cubeSurface* target)
{
    if (!target)
        target = GetTarget();
    if (!target)
        return;
    float segment[4] = {x1, y1, x2, y2};
    if (!ClipLine(target->width, target->height, segment))
        return;
    // The colour travels as an argument of the call, so the record's own two colour entries are
    // left at zero.
    cubeScreenLine line{segment[0], segment[1], 0.0f, segment[2], segment[3], 0.0f, {0, 0}};
    ClipScreenLines(target, &line, colour, 1);
}

void MenuDraw::DrawLines(const cubeScreenLine* lines, int count, cubeSurface* target)
{
    if (!target)
        target = GetTarget();
    // Clipping and drawing are two free functions that can also be called apart. With no surface
    // at all, the first leaves this list empty and the second then does nothing.
    std::vector<cubeScreenLine> kept;
    ClipMenuLines(lines, count, target, kept);
    DrawKeptMenuLines(kept, target);
}

void ClipMenuLines(const cubeScreenLine* lines, int count, const cubeSurface* target, std::vector<cubeScreenLine>& kept)
{
    // Emptied before the early return, so a caller that reuses the vector never draws lines from
    // an earlier call when there is no target or no input.
    kept.clear();
    if (!target)
        target = MenuDraw::GetTarget();
    if (!target || !lines || count < 1)
        return;
    kept.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        float segment[4] = {lines[i].x0, lines[i].y0, lines[i].x1, lines[i].y1};
        if (!MenuDraw::ClipLine(target->width, target->height, segment))
            continue;
        // Only the first colour of an input line is used. It is written to both ends, so a line
        // whose ends differ comes out in one colour, and its depth is replaced by 0.
        const uint32_t colour = lines[i].colours[0];
        kept.push_back({segment[0], segment[1], 0.0f, segment[2], segment[3], 0.0f, {colour, colour}});
    }
    // The device's own cut to the target's edges, which the segments pass through on
    // their way to it.
    kept.resize(static_cast<size_t>(ClipScreenLinesInto(target, kept.data(), static_cast<int>(kept.size()), kept.data())));
}

void DrawKeptMenuLines(const std::vector<cubeScreenLine>& kept, cubeSurface* target)
{
    if (!target)
        target = MenuDraw::GetTarget();
    // The lines must already be cut to this same target by ClipMenuLines, since nothing is clipped
    // here.
    if (target && !kept.empty())
        DrawClippedScreenLines(target, kept.data(), kLineColourMarker, static_cast<int>(kept.size()));
}

void MenuDraw::FillSurfaceRect(cubeSurface* surface, int x, int y, int w, int h, uint32_t colour)
{
    if (surface)
        surface->FillRect(x, y, w, h, colour);
}

void MenuDraw::FillRect(int x1, int y1, int x2, int y2, uint32_t colour)
{
    cubeSurface* target = GetTarget();
    if (!target)
        return;
    // The corners may come in either order, and 64-bit arithmetic keeps the size from overflowing
    // for extreme coordinates.
    const int64_t left = std::min(x1, x2), top = std::min(y1, y2);
    // Both corners belong to the rectangle, hence the added 1: x from 3 to 10 covers 8 pixels, and
    // equal corners still fill one.
    const int64_t width = static_cast<int64_t>(std::max(x1, x2)) - left + 1;
    const int64_t height = static_cast<int64_t>(std::max(y1, y2)) - top + 1;
    // The surface clips to its own size; a rectangle wider than any surface is cut first.
    const auto fit = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    target->FillRect(fit(left), fit(top), fit(width), fit(height), colour);
}

// Copies the region into the scratch texture, then draws the quad with it at x, y in screen
// pixels, with one colour per corner. The quad must be bound to the scratch texture at that point,
// so after FitMovie a call to RestoreQuad has to come first.
bool MenuDraw::DrawSurfaceRegion(cubeSurface* source, int srcX, int srcY, int w, int h, cubeSurface* target, float x,
                                 float y, float dw, float dh, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3)
{
    (void)target; // the quad draws through the engine's screen view
    if (!source || !gMenuDraw.quad || !gMenuDraw.scratch)
        return false;
    // The order matters: the size is capped to the scratch texture, the origin is moved into the
    // source, and only then is the size cut to what remains there. A source 100 wide with srcX 80
    // and w 50 leaves 20. The destination stays dw by dh, so the shorter region is spread over all
    // of it.
    w = std::min(w, kScratchWidth);
    h = std::min(h, kScratchHeight);
    srcX = std::clamp(srcX, 0, std::max(source->width, 0));
    srcY = std::clamp(srcY, 0, std::max(source->height, 0));
    w = std::min(w, source->width - srcX);
    h = std::min(h, source->height - srcY);
    if (w <= 0 || h <= 0)
        return false;
    gMenuDraw.scratch->CopyRectFrom(0, 0, source, srcX, srcY, w, h, 0, 0, 0);
    // The coordinates stop half a texel before the end of the copied area, at 63.5 for a width of
    // 64, so filtering does not pull in leftovers of an earlier, larger copy.
    PlaceQuad(gMenuDraw.quad, x, y, x + dw, y + dh, (w - 0.5f) / kScratchWidth, (h - 0.5f) / kScratchHeight, c0, c1, c2,
              c3);
    gMenuDraw.quad->Draw(nullptr, cubeEngine::GetScreenView());
    return true;
}

// Points the shared quad at the movie texture and sizes it for frames of width by height. The
// caller gets the texture to fill, shows each frame with PresentMovieFrame, and calls RestoreQuad
// before surfaces are drawn through the quad again. The returned texture stays owned by the menu's
// drawing state.
cubeTexture* MenuDraw::FitMovie(int width, int height, bool keepAspect)
{
    if (!gMenuDraw.quad || !gMenuDraw.movie || width <= 0 || height <= 0)
        return nullptr;
    int screenWidth = 0, screenHeight = 0;
    GetTargetSize(&screenWidth, &screenHeight);
    const float shownWidth = gVidMan.IsTripleScreen() ? screenWidth / 3.0f : static_cast<float>(screenWidth);
    float vertical = static_cast<float>(screenHeight) / height;
    float horizontal = shownWidth / width;
    // A movie at least as wide in shape as the screen fills the width and gets bars above and
    // below. A narrower one fills the height: 640 by 480 on 1600 by 900 gives scales 2.5 and
    // 1.875, and both become 1.875, so it is 1200 wide. In stretch mode the narrower movie keeps
    // its full-width scale instead.
    if (keepAspect) {
        if (static_cast<float>(width) / height >= shownWidth / screenHeight)
            vertical = horizontal;
        else if (!gVidMan.IsStretch())
            horizontal = vertical;
    }
    // The half pixel is the same shift SurfaceRef::SetPosition applies. The far corners are
    // computed from the shifted one, so the size is not affected.
    const float left = (shownWidth - width * horizontal) / 2.0f - 0.5f;
    const float top = (screenHeight - height * vertical) / 2.0f - 0.5f;
    gMenuDraw.quad->SetTexture(gMenuDraw.movie);
    gMenuDraw.quad->SetRenderState(kMovieQuadFlags, kQuadBlendWord);
    // A frame fills only the top left width by height part of the movie texture, so the
    // coordinates end at that fraction of its full size.
    PlaceQuad(gMenuDraw.quad, left, top, left + width * horizontal, top + height * vertical,
              static_cast<float>(width) / kMovieWidth, static_cast<float>(height) / kMovieHeight, kMovieColour,
              kMovieColour, kMovieColour, kMovieColour);
    return gMenuDraw.movie;
}

void MenuDraw::PresentMovieFrame()
{
    if (!gMenuDraw.quad)
        return;
    // A complete frame of its own, from begin to present, so it must not be called inside another
    // frame. The clear keeps the bars around the movie from showing old contents.
    gVidMan.BeginFrame();
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
        device->Clear(cubeEngine::GetScreenView(), cubeGraphicsDevice::kClearColour);
    gMenuDraw.quad->Draw(nullptr, cubeEngine::GetScreenView());
    gVidMan.EndFrame();
    gVidMan.Present(true);
}

void MenuDraw::RestoreQuad()
{
    if (!gMenuDraw.quad)
        return;
    // Position and texture coordinates stay as the movie left them, which is harmless because
    // DrawSurfaceRegion sets them all before it draws.
    gMenuDraw.quad->SetTexture(gMenuDraw.scratch);
    gMenuDraw.quad->SetRenderState(kQuadFlags, kQuadBlendWord);
    // Done after the quad has switched away from the movie texture. The texture object itself is
    // kept for the next movie and released in DestroyBuffers.
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice(); device && gMenuDraw.movie)
        device->EvictTexture(gMenuDraw.movie, false);
}

// ---- MenuSurfaceList ----

MenuSurface* MenuSurfaceList::Find(const char* name) const
{
    if (!name)
        return nullptr;
    // ForEach visits the entire list, so the check on found is what makes the first match win when
    // names repeat.
    MenuSurface* found = nullptr;
    surfaces_.ForEach([&](MenuSurface* surface) {
        if (!found && MenudrawSameName(surface->name.CStr(), name))
            found = surface;
    });
    return found;
}

bool MenuSurfaceList::Add(MenuSurface* surface) { return surfaces_.PushBack(surface, true); }

MenuSurface* MenuSurfaceList::CreateBlank(const char* name, int width, int height)
{
    MenuSurface* surface = new MenuSurface;
    // A surface that got no texture is deleted here and never enters the list, so null means the
    // list is unchanged. Names are not checked for duplicates; callers such as SurfaceRef::Resolve
    // search first.
    if (!surface->CreateBlank(name, width, height)) {
        delete surface;
        return nullptr;
    }
    surface->lastUse = clock_;
    Add(surface);
    return surface;
}

bool MenuSurfaceList::Remove(MenuSurface* surface) { return surfaces_.Remove(surface, true); }
void MenuSurfaceList::Clear() { surfaces_.Clear(); }

// ---- MenuSurface ----

MenuSurface::~MenuSurface() { ReleaseTexture(false); }

// The smallest power of two not below n: 300 gives 512, 256 stays 256, and 1 or less gives 1. The
// stop at 2^30 keeps the shift from overflowing an int.
int MenuSurface::PowerOfTwo(int n)
{
    int size = 1;
    while (size < n && size < (1 << 30))
        size <<= 1;
    return size;
}

// Loads the image on first use. If that fails the result is null and the next call tries again, so
// a missing file costs a load attempt at every request.
cubeTexture* MenuSurface::GetTexture(double clock)
{
    if (!texture)
        CreateTexture(0, 0, 0, 0);
    lastUse = clock;
    return texture;
}

bool MenuSurface::CreateTexture(int srcX, int srcY, int cropRight, int cropBottom)
{
    std::lock_guard<std::recursive_mutex> hold(MenuEngineLoadLock());
    // Forced, so even a texture this surface does not own is let go. It happens before the load,
    // which means a failed load leaves the surface without a texture.
    ReleaseTexture(true);
    cubeSurface* image = nullptr;
    // The image is only read from: a surface in system memory.
    if (cubeEngine::LoadSurface(&image, name.CStr(), format, kSurfaceSystemSurface) != 0 || !image)
        return false;
    // The crop counts from the image's right edge and applies only if something remains. With an
    // image 100 wide and srcX 10, a cropRight of 20 leaves 70 columns, while 90 or more is ignored
    // and all 90 are copied. The height works the same way.
    int copyWidth = image->width - srcX;
    if (cropRight > 0 && cropRight < copyWidth)
        copyWidth -= cropRight;
    int copyHeight = image->height - srcY;
    if (cropBottom > 0 && cropBottom < copyHeight)
        copyHeight -= cropBottom;
    // An area outside the image leaves nothing to copy: no texture of a negative region.
    bool made = false;
    if (srcX >= 0 && srcY >= 0 && copyWidth > 0 && copyHeight > 0) {
        // Size and scales come from the whole image, not from the cropped area, which is copied to
        // the top left. A 300 by 200 image gets a 512 by 256 texture, with uScale 0.586 and vScale
        // 0.781.
        const int textureWidth = PowerOfTwo(image->width);
        const int textureHeight = PowerOfTwo(image->height);
        texture = MakeTexture(name.CStr(), textureWidth, textureHeight, format, 0, kTextureKinds);
        if (texture) {
            texture->CopyRectFrom(0, 0, image, srcX, srcY, copyWidth, copyHeight, 0, 0, 0);
            uScale = static_cast<float>(image->width) / textureWidth;
            vScale = static_cast<float>(image->height) / textureHeight;
            width = image->width;
            height = image->height;
            made = true;
        }
    }
    cubeEngine::ReleaseSurface(image);
    return made;
}

bool MenuSurface::CreateBlank(const char* surfaceName, int w, int h)
{
    ReleaseTexture(true);
    // The name is set before the checks, so it stays changed when the call fails, while width and
    // height change only on success.
    name = surfaceName ? surfaceName : "";
    if (w <= 0 || h <= 0)
        return false;
    const int textureWidth = PowerOfTwo(w);
    const int textureHeight = PowerOfTwo(h);
    format = kDefaultFormat;
    texture = MakeTexture(name.CStr(), textureWidth, textureHeight, format, 0, kTextureKinds);
    if (!texture)
        return false;
    width = w;
    height = h;
    uScale = static_cast<float>(w) / textureWidth;
    vScale = static_cast<float>(h) / textureHeight;
    return true;
}

// Fills in the dimensions without loading a texture; GetTexture does that later under the same
// name. On failure the new name stays and the old size is kept. The file's format and level count
// are read but not stored.
bool MenuSurface::ReadSize(const char* surfaceName)
{
    name = surfaceName ? surfaceName : "";
    int w = 0, h = 0, fileFormat = 0, levels = 0;
    if (cubeEngine::GetImageInfo(name.CStr(), &w, &h, &fileFormat, &levels) != 0)
        return false;
    width = w;
    height = h;
    return true;
}

void MenuSurface::ReleaseTexture(bool force)
{
    // A borrowed texture is left alone unless forced. The destructor does not force, so such a
    // texture outlives the surface.
    if (texture && (owned || force)) {
        cubeEngine::ReleaseTexture(texture);
        texture = nullptr;
    }
}

// ---- SurfaceRef ----

SurfaceRef::~SurfaceRef() { Destroy(); }

bool SurfaceRef::Create(bool blend)
{
    if (quad)
        cubeEngine::DestroyPolygon(quad);
    // Cleared before the new attempt, so a failure cannot leave a pointer to the destroyed
    // polygon. The new quad has no texture; a named one receives it in Bind at the first Draw.
    quad = nullptr;
    if (cubeEngine::CreatePolygon(&quad, kPolygonScreen, nullptr, blend ? kBlendFlags : kOpaqueFlags, kBlendWord) != 0)
        return false;
    PlaceQuad(quad, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    return quad != nullptr;
}

namespace {
struct Corner {
    float x = 0, y = 0, z = 0, u = 0, v = 0;
    uint32_t colour = 0;
};
Corner ReadCorner(const cubePolygon* quad, int n)
{
    Corner c;
    quad->GetScreenVertex(n, &c.x, &c.y, &c.z, &c.u, &c.v, &c.colour);
    return c;
}
// The engine sets a vertex as a whole, so depth, texture coordinates and colour are read back
// first and written again unchanged.
void MoveCorner(cubePolygon* quad, int n, float x, float y)
{
    Corner c = ReadCorner(quad, n);
    quad->SetScreenVertex(n, x, y, c.z, c.u, c.v, c.colour);
}
} // namespace

// Moves the quad and keeps its size, which is read from corners 0 and 2 before any corner moves.
// That allows SetPosition and SetSize to be called in either order. With scale 2 and offset 100, x
// = 10 puts the left edge at 119.5.
void SurfaceRef::SetPosition(const MenuSpace& space, float x, float y)
{
    if (!quad)
        return;
    const Corner c0 = ReadCorner(quad, 0), c2 = ReadCorner(quad, 2);
    const float w = c2.x - c0.x, h = c2.y - c0.y;
    const float left = x * space.scaleX + space.offsetX - 0.5f;
    const float top = y * space.scaleY + space.offsetY - 0.5f;
    MoveCorner(quad, 0, left, top);
    MoveCorner(quad, 1, left, top + h);
    MoveCorner(quad, 2, left + w, top + h);
    MoveCorner(quad, 3, left + w, top);
}

// Corner 0 is the anchor and does not move. The offset plays no part, because a size is scaled but
// not shifted.
void SurfaceRef::SetSize(const MenuSpace& space, float w, float h)
{
    if (!quad)
        return;
    const Corner c0 = ReadCorner(quad, 0);
    const float right = c0.x + w * space.scaleX, bottom = c0.y + h * space.scaleY;
    MoveCorner(quad, 1, c0.x, bottom);
    MoveCorner(quad, 2, right, bottom);
    MoveCorner(quad, 3, right, c0.y);
}

void SurfaceRef::SetTexCoords(float u, float v)
{
    if (!quad)
        return;
    // The two arrays follow the corner order of PlaceQuad; changing one without the other would
    // flip or skew the image.
    const float us[4] = {0.0f, 0.0f, u, u}, vs[4] = {0.0f, v, v, 0.0f};
    for (int n = 0; n < 4; ++n) {
        const Corner c = ReadCorner(quad, n);
        quad->SetScreenVertex(n, c.x, c.y, c.z, us[n], vs[n], c.colour);
    }
}

void SurfaceRef::SetColour(uint32_t argb)
{
    if (quad)
        quad->SetColor(argb);
}

// A reference without a quad reports 0, 0. The space must hold a non-zero screen size, because the
// result is divided by it.
void SurfaceRef::GetPosition(const MenuSpace& space, int* x, int* y) const
{
    const Corner c0 = quad ? ReadCorner(quad, 0) : Corner{};
    if (x)
        *x = static_cast<int>(std::lround(c0.x * MenuSpace::kWidth / space.screenWidth));
    if (y)
        *y = static_cast<int>(std::lround(c0.y * MenuSpace::kHeight / space.screenHeight));
}

void SurfaceRef::GetSize(const MenuSpace& space, int* w, int* h) const
{
    const Corner c0 = quad ? ReadCorner(quad, 0) : Corner{};
    const Corner c2 = quad ? ReadCorner(quad, 2) : Corner{};
    if (w)
        *w = static_cast<int>(std::lround((c2.x - c0.x) * MenuSpace::kWidth / space.screenWidth));
    if (h)
        *h = static_cast<int>(std::lround((c2.y - c0.y) * MenuSpace::kHeight / space.screenHeight));
}

// Looks the surface up by name and loads its texture if needed. The texture coordinates are set
// along with it, since the image covers only part of a power-of-two texture and that part differs
// from surface to surface.
bool SurfaceRef::Bind(MenuSurfaceList& surfaces)
{
    if (!quad || !name.CStr()[0])
        return false;
    MenuSurface* surface = surfaces.Find(name.CStr());
    cubeTexture* texture = surface ? surface->GetTexture(surfaces.GetClock()) : nullptr;
    if (!texture)
        return false;
    quad->SetTexture(texture);
    SetTexCoords(surface->uScale, surface->vScale);
    return true;
}

bool SurfaceRef::IsBound(const MenuSurfaceList& surfaces) const
{
    // A quad with no texture counts as bound only if it has no name, which is how a plain coloured
    // rectangle passes. Otherwise the textures are compared, so a surface whose texture was
    // released or rebuilt is noticed and bound again.
    if (!quad || !quad->texture)
        return !name.CStr()[0];
    const MenuSurface* surface = surfaces.Find(name.CStr());
    return surface && surface->texture == quad->texture;
}

bool SurfaceRef::Draw(MenuSurfaceList& surfaces)
{
    if (!IsBound(surfaces) && !Bind(surfaces))
        return false;
    // Still needed after the test above: with neither quad nor name, IsBound returns true.
    if (!quad)
        return false;
    quad->Draw(nullptr, cubeEngine::GetScreenView());
    return true;
}

// Finds the named surface or, for a variant, one sized to this reference. A base "panel" at 256 by
// 128 becomes "panel_256_128". The reference takes that name even if creation fails, and
// references with the same base and size share one surface.
MenuSurface* SurfaceRef::Resolve(MenuSurfaceList& surfaces)
{
    if (MenuSurface* surface = surfaces.Find(name.CStr()))
        return surface;
    if (!variant || !variantBase.CStr()[0])
        return nullptr;
    char variantName[256];
    std::snprintf(variantName, sizeof variantName, "%s_%d_%d", variantBase.CStr(), variantWidth, variantHeight);
    name = variantName;
    if (MenuSurface* surface = surfaces.Find(variantName))
        return surface;
    return surfaces.CreateBlank(variantName, variantWidth, variantHeight);
}

void SurfaceRef::SetVariantSize(int w, int h)
{
    // The cap is 16384 because the next power, 32768, does not fit an int16_t. A request for 300
    // by 200 is stored as 512 by 256.
    variantWidth = static_cast<int16_t>(std::min(MenuSurface::PowerOfTwo(w), 1 << 14));
    variantHeight = static_cast<int16_t>(std::min(MenuSurface::PowerOfTwo(h), 1 << 14));
}

void SurfaceRef::DetachTexture()
{
    // The name is kept, so a named reference looks its texture up again at the next Draw.
    if (quad)
        quad->SetTexture(nullptr);
}

void SurfaceRef::Destroy()
{
    if (quad)
        cubeEngine::DestroyPolygon(quad);
    quad = nullptr;
    name = "";
}

// ---- PointList ----

bool PointList::Get(int n, int16_t* x, int16_t* y) const
{
    // A missing point yields 0, 0 and false, so callers that ignore the result still get usable
    // values.
    const Point* found = n >= 0 ? points_.GetAt(n) : nullptr;
    if (x)
        *x = found ? found->x : 0;
    if (y)
        *y = found ? found->y : 0;
    return found != nullptr;
}

void PointList::Append(int16_t x, int16_t y) { points_.PushBack(new Point{x, y}, true); }

bool PointList::Set(int n, int16_t x, int16_t y)
{
    // Writing at the position just past the end appends; anything further is refused, so the list
    // has no gaps.
    if (n < 0 || n > Count())
        return false;
    if (n == Count()) {
        Append(x, y);
        return true;
    }
    Point* point = points_.GetAt(n);
    point->x = x;
    point->y = y;
    return true;
}

// ---- GizmoFrame ----

GizmoFrame::~GizmoFrame()
{
    // The sub-frames hang off the first one's link; the owner frees the main chain.
    GizmoFrame* sub = firstSubFrame;
    // The loop covers siblings, while deeper levels are freed by each sub-frame's own destructor.
    // The link must be saved before the delete.
    while (sub) {
        GizmoFrame* following = sub->next;
        sub->next = nullptr;
        delete sub;
        sub = following;
    }
}

void GizmoFrame::SetSurface(MenuSurface* newSurface)
{
    // Shows the whole surface, or an empty rectangle for null. The frame only points at the
    // surface and does not delete it, so the surface has to outlive the frame.
    surface = newSurface;
    left = 0;
    top = 0;
    right = newSurface ? newSurface->width : 0;
    bottom = newSurface ? newSurface->height : 0;
}

// ---- Options_GizmoBaseAttributes ----

namespace {
void MenudrawDeleteChain(GizmoFrame* frame)
{
    while (frame) {
        GizmoFrame* following = frame->next;
        frame->next = nullptr;
        delete frame;
        frame = following;
    }
}

GizmoFrame* AddToList(GizmoFrame*& first, int32_t& count, int top, int bottom, int left, int right, MenuSurface* surface,
                      bool useSurfaceSize, GizmoFrame* parent)
{
    if (!surface)
        return nullptr;
    GizmoFrame* frame = new GizmoFrame;
    if (useSurfaceSize) {
        frame->SetSurface(surface);
    } else {
        frame->surface = surface;
        frame->top = top;
        frame->bottom = bottom;
        frame->left = left;
        frame->right = right;
    }
    frame->name = surface->name;
    // The parent counts only if it is in the main chain of this same list. A null parent, a
    // sub-frame, or a frame of the other list makes the new frame an ordinary one at the end of
    // the main chain.
    bool parentListed = false;
    for (GizmoFrame* f = first; f && parent; f = f->next)
        parentListed = parentListed || f == parent;
    if (parentListed) {
        GizmoFrame** link = &parent->firstSubFrame;
        while (*link)
            link = &(*link)->next;
        *link = frame;
        // Sub-frames are counted on their parent and not in the list's count, so GetFrame indexes
        // main frames only. The parent's animDelta is taken as it is now; later changes to the
        // parent do not reach the sub-frame.
        ++parent->subFrameCount;
        frame->animDelta = parent->animDelta;
        return frame;
    }
    GizmoFrame** link = &first;
    while (*link)
        link = &(*link)->next;
    *link = frame;
    ++count;
    return frame;
}

// Counts n down to 0 along the chain. A negative n never meets 0, so it ends in null like one past
// the end.
GizmoFrame* Nth(GizmoFrame* first, int n)
{
    for (GizmoFrame* frame = first; frame; frame = frame->next, --n)
        if (n == 0)
            return frame;
    return nullptr;
}
} // namespace

Options_GizmoBaseAttributes::~Options_GizmoBaseAttributes()
{
    MenudrawDeleteChain(frames);
    MenudrawDeleteChain(backgroundFrames);
}

void Options_GizmoBaseAttributes::SetSize(int w, int h)
{
    width = std::max(w, 0);
    height = std::max(h, 0);
}

void Options_GizmoBaseAttributes::GetSize(int* w, int* h) const
{
    if (w)
        *w = width;
    if (h)
        *h = height;
}

GizmoFrame* Options_GizmoBaseAttributes::AddFrame(int top, int bottom, int left, int right, MenuSurface* surface,
                                                   bool useSurfaceSize, GizmoFrame* parent)
{
    return AddToList(frames, frameCount, top, bottom, left, right, surface, useSurfaceSize, parent);
}

GizmoFrame* Options_GizmoBaseAttributes::AddBackgroundFrame(int top, int bottom, int left, int right,
                                                             MenuSurface* surface, bool useSurfaceSize,
                                                             GizmoFrame* parent)
{
    return AddToList(backgroundFrames, backgroundCount, top, bottom, left, right, surface, useSurfaceSize, parent);
}

void Options_GizmoBaseAttributes::RemoveFrames()
{
    MenudrawDeleteChain(frames);
    frames = nullptr;
    frameCount = 0;
}

void Options_GizmoBaseAttributes::RemoveBackgroundFrames()
{
    MenudrawDeleteChain(backgroundFrames);
    backgroundFrames = nullptr;
    backgroundCount = 0;
}

GizmoFrame* Options_GizmoBaseAttributes::GetFrame(int n) const
{
    if (n < 0 || n >= frameCount)
        return nullptr;
    return Nth(frames, n);
}

GizmoFrame* Options_GizmoBaseAttributes::GetBackgroundFrame(int n) const
{
    // Unlike GetFrame, a negative index is not refused but means the first frame; with no
    // background frames that is still null.
    if (n >= backgroundCount)
        return nullptr;
    return Nth(backgroundFrames, std::max(n, 0));
}

int Options_GizmoBaseAttributes::CountSubFrames(int n) const
{
    const GizmoFrame* frame = GetFrame(n);
    return frame ? frame->subFrameCount : 0;
}

void Options_GizmoBaseAttributes::GetSecondaryOffset(int n, int16_t* x, int16_t* y) const { points.Get(n, x, y); }

void Options_GizmoBaseAttributes::SetSecondaryOffset(int n, int16_t x, int16_t y)
{
    // Only positions 0 and 1 exist. Setting 1 first fills 0 with a zero point, because
    // PointList::Set refuses to leave a gap.
    if (n < 0 || n > 1)
        return;
    while (points.Count() < n)
        points.Append(0, 0);
    points.Set(n, x, y);
}

// ---- AttributeSetList ----

int AttributeSetList::Add(Options_GizmoBaseAttributes* set)
{
    if (!set)
        return -1;
    // The set joins at the end as a single entry. It must not be in the list already, since
    // clearing its link would cut off the sets behind it. The list deletes it in Remove or Clear.
    set->next = nullptr;
    Options_GizmoBaseAttributes** link = &first_;
    while (*link)
        link = &(*link)->next;
    *link = set;
    // The new count doubles as the set's position starting from 1, so the first set returns 1.
    return ++count_;
}

Options_GizmoBaseAttributes* AttributeSetList::Find(const char* name) const
{
    if (!name)
        return nullptr;
    for (Options_GizmoBaseAttributes* set = first_; set; set = set->next)
        if (MenudrawSameName(set->name.CStr(), name))
            return set;
    return nullptr;
}

bool AttributeSetList::Remove(Options_GizmoBaseAttributes* set)
{
    // Walking the links rather than the sets lets the first entry be unhooked like any other. A
    // set that is not in the list is neither deleted nor counted, and the result is false.
    for (Options_GizmoBaseAttributes** link = &first_; *link; link = &(*link)->next)
        if (*link == set) {
            *link = set->next;
            --count_;
            delete set;
            return true;
        }
    return false;
}

void AttributeSetList::Clear()
{
    while (first_) {
        Options_GizmoBaseAttributes* following = first_->next;
        delete first_;
        first_ = following;
    }
    count_ = 0;
}

// ---- MenuFont ----

MenuFont::~MenuFont() { Release(); }

bool MenuFont::Load()
{
    std::lock_guard<std::recursive_mutex> hold(MenuEngineLoadLock());
    // The old font goes before the new one is tried, so after a failed load there is no font.
    Release();
    cubeFont* loaded = nullptr;
    // A ".ttf" file (exactly so, in lower case) is a TrueType font the engine draws as a
    // glyph sheet; any other name a code-page bitmap font.
    const char* file = fileName.CStr();
    const size_t length = std::strlen(file);
    // The length test keeps the pointer from starting before the beginning of a name shorter than
    // the suffix.
    const bool trueType = length >= 4 && std::strcmp(file + length - 4, ".ttf") == 0;
    const int made = trueType ? cubeEngine::CreateFont(file, kTrueTypeFlags, &loaded)
                              : LoadCodePageFont(file, 0, &loaded, nullptr, false);
    if (made != 0 || !loaded)
        return false;
    font = loaded;
    name = font->name;
    font->scaleX = scaleX;
    font->scaleY = scaleY;
    // The engine's text drawing finds the font by that name and draws in its colour.
    font->SetColor(colour);
    registered[0] = kRegisterFirst;
    registered[1] = kRegisterSecond;
    return true;
}

// Here the font is registered under the name this object already has, whereas Load takes its name
// from the loaded font. The name must therefore be set before the call.
bool MenuFont::LoadFace(const char* face, int32_t pointSize)
{
    std::lock_guard<std::recursive_mutex> hold(MenuEngineLoadLock());
    Release();
    cubeFont* loaded = nullptr;
    if (!face || cubeEngine::CreateFontEx(face, pointSize, 0, colour, 0, kFontTextureMode | kFontProportional, &loaded,
                                          name.CStr()) != 0 ||
        !loaded)
        return false;
    font = loaded;
    font->scaleX = scaleX;
    font->scaleY = scaleY;
    font->SetColor(colour);
    registered[0] = kRegisterFirst;
    registered[1] = kRegisterSecond;
    return true;
}

// Remembers the colour from before a change. The first call stores its argument as both colours.
// Red, one counted change, then blue gives previous red and current blue; at any other count the
// previous colour stays. A loaded engine font is not touched, as its colour is set when loading.
void MenuFont::SetColour(uint32_t argb)
{
    if (!colourSet_)
        previousColour = argb;
    else if (colourChanges == 1)
        previousColour = colour;
    colourSet_ = true;
    colour = argb;
}

// Stops at the limit instead of wrapping, so the count cannot come round to 1 again and make
// SetColour overwrite the saved colour.
void MenuFont::CountColourChange() { colourChanges = std::min(colourChanges + 1, kMaxColourChanges); }

void MenuFont::Release()
{
    if (font)
        cubeEngine::ReleaseFont(font);
    font = nullptr;
}

// ---- TimedText ----

void TimedText::Set(const char* newText, float seconds)
{
    text = newText ? newText : "";
    secondsLeft = seconds;
}

void TimedText::Clear() { Set("", 0.0f); }

void TimedText::Copy(const TimedText& other)
{
    // Takes the remaining time as well, so the copy runs out after the time the other has left,
    // not its full original duration.
    text = other.text;
    secondsLeft = other.secondsLeft;
}

// ---- Helpers ----

std::recursive_mutex& MenuEngineLoadLock()
{
    // Created on first use, which C++ makes safe between threads. It is recursive so that a thread
    // already holding it can call CreateTexture, Load or LoadFace, which take it themselves.
    static std::recursive_mutex lock;
    return lock;
}

std::optional<std::string> GetClipboardText()
{
    std::string text;
    // No result means the clipboard could not be read as text, which callers can tell apart from
    // an empty string.
    if (!plat::GetClipboardText(&text))
        return std::nullopt;
    return text;
}

} // namespace tarn
