// Immediate polygons: the vertex array and the draw through a dynamic vertex buffer.
#include "Engine/cubePolygon.h"

#include <algorithm>
#include <cstring>

#include "Engine/cubeEngine.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeVertexBuffer.h"
#include "Engine/cubeView.h"
#include "Framework/LittleEndian.h"

namespace tarn {

using le::GetFloat;
using le::PutFloat;

namespace {

constexpr int kMinimumBufferSize = 2048;
constexpr int kDrawMode = 3;
// A polygon is a quad: a fan of two triangles over its first four vertices.
constexpr int kFanTriangles = 2;
constexpr int kQuadVertices = 4;
// Screen vertices arrive already projected, so a reciprocal w of 1 leaves x and y as pixel
// positions and the texture coordinates without perspective.
constexpr float kRhw = 1.0f;

constexpr char kWrongKind[] = "Wrong vertex type -  should be screen vertex";
constexpr char kOutOfRange[] = "Polygon vertex index out of range";

// The screen view draws on the whole back buffer again.
void AimAtBackBuffer(cubeView* screen)
{
    screen->renderTarget = cubeEngine::GetScreenSurface(0);
    screen->SetViewport(-1.0f, -1.0f, -1.0f, -1.0f, 0);
}

} // namespace

cubePolygon::cubePolygon() { cubeErrorTrack::ClearError(); }

cubePolygon::~cubePolygon() { ReleaseBuffer(); }

// Gives the name only. Draw uses the shader member, which no method of this class sets, so whoever
// changes the kind must also look up and store the matching shader.
const char* cubePolygon::ShaderName(int32_t kind)
{
    if (kind == kPolygonScreen)
        return "L0SCREENT0";
    if (kind == kPolygonWorld)
        return "L0NOLIGHTING";
    return nullptr;
}

int cubePolygon::SetVertexKind(int32_t kind, int32_t vertexCapacity)
{
    // An unknown kind leaves the old kind and array in place and still returns 0, so the result
    // does not tell the caller.
    if (kind != kPolygonScreen && kind != kPolygonWorld)
        return 0;
    // The kind must be stored before the array is made, because VertexSize reads it: four vertices
    // take 4 x 28 + 1 = 113 bytes as screen vertices and 4 x 64 + 1 = 257 as world ones.
    vertexKind = kind;
    capacity = std::max(0, vertexCapacity);
    // Zeroed, so that a vertex read before it is set gives zeros.
    vertices.reset(new uint8_t[static_cast<size_t>(capacity) * static_cast<size_t>(VertexSize()) + 1]());
    return 0;
}

int cubePolygon::SetScreenVertex(int32_t index, float x, float y, float z, float u, float v, uint32_t colour)
{
    if (vertexKind != kPolygonScreen) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, kWrongKind);
        return -1;
    }
    if (index < 0) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, kOutOfRange);
        return -1;
    }
    if (index >= count) {
        // With count and capacity at 4, setting index 6 makes needed 7: the array grows to 7 x 28
        // = 196 bytes, the first 112 are copied, and vertices 4 and 5 stay zero until they are
        // set.
        const int32_t needed = index + 1;
        // Growth leaves no spare room, so appending one vertex at a time past the capacity
        // reallocates and copies at each step; a large enough capacity given to SetVertexKind
        // avoids that.
        if (needed > capacity) {
            const size_t size = static_cast<size_t>(kScreenVertexSize);
            auto grown = std::unique_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(needed) * size]());
            if (vertices)
                std::memcpy(grown.get(), vertices.get(), static_cast<size_t>(capacity) * size);
            vertices = std::move(grown);
            capacity = needed;
        }
        count = needed;
    }
    uint8_t* at = vertices.get() + static_cast<size_t>(index) * kScreenVertexSize;
    PutFloat(at, x);
    PutFloat(at + 4, y);
    PutFloat(at + 8, z);
    PutFloat(at + 12, kRhw);
    le::PutUInt32(at + kScreenColorOffset, colour);
    PutFloat(at + 20, u);
    PutFloat(at + 24, v);
    return 0;
}

int cubePolygon::GetScreenVertex(int32_t index, float* x, float* y, float* z, float* u, float* v, uint32_t* colour) const
{
    // The limit is the capacity, not the count, so vertices that are unset or were dropped by
    // ClearVertices can still be read. The index is tested before the kind, the reverse of
    // SetScreenVertex, which decides the error reported when both are wrong.
    if (index < 0 || index >= capacity) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, kOutOfRange);
        return -1;
    }
    if (vertexKind != kPolygonScreen) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, kWrongKind);
        return -1;
    }
    const uint8_t* at = vertices.get() + static_cast<size_t>(index) * kScreenVertexSize;
    if (x)
        *x = GetFloat(at);
    if (y)
        *y = GetFloat(at + 4);
    if (z)
        *z = GetFloat(at + 8);
    if (colour)
        *colour = le::GetUInt32(at + kScreenColorOffset);
    if (u)
        *u = GetFloat(at + 20);
    if (v)
        *v = GetFloat(at + 24);
    return 0;
}

int cubePolygon::SetColor(uint32_t colour)
{
    if (!vertices || (vertexKind != kPolygonScreen && vertexKind != kPolygonWorld))
        return 0;
    const int offset = vertexKind == kPolygonScreen ? kScreenColorOffset : kWorldColorOffset;
    // SetVertexKind keeps the count while replacing the array, so the count may exceed the
    // capacity; the smaller of the two keeps the loop inside the array.
    const int32_t n = std::min(count, capacity);
    for (int32_t i = 0; i < n; ++i)
        le::PutUInt32(vertices.get() + static_cast<size_t>(i) * VertexSize() + offset, colour);
    return 0;
}

int cubePolygon::SetTexture(cubeTexture* polygonTexture)
{
    texture = polygonTexture;
    return 0;
}

void cubePolygon::SetRenderState(uint32_t polygonRenderFlags, uint32_t polygonBlendWord)
{
    renderFlags = polygonRenderFlags;
    blendWord = polygonBlendWord;
}

void cubePolygon::ReleaseBuffer()
{
    // The dynamic pool owns the buffer; the polygon only stops counting as its user, so
    // that the pool may drop the buffer once nothing draws from it.
    if (buffer && buffer->useCount > 0)
        --buffer->useCount;
    // Clearing the pointer makes a repeated call harmless: one draw's use is given back once,
    // though Draw, ReleaseDeviceData and the destructor all come through here.
    buffer = nullptr;
}

void cubePolygon::ReleaseDeviceData()
{
    // The polygon's own array is untouched, so the next Draw can copy the same vertices into a new
    // buffer.
    ReleaseBuffer();
    flags = (flags | kNeedsBuffer) & ~kBufferFilled;
}

void cubePolygon::Draw(cubeTexture* target, cubeView* view)
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    // Fewer than four vertices make no quad.
    if (count < kQuadVertices || !device || !vertices)
        return;

    // Stays null when a view is given, in which case target is ignored; at the end it tells
    // whether the screen view has to be restored.
    cubeView* screen = nullptr;
    if (view) {
        view->Update(kViewUpdatePlanes | kViewUpdateProjection | kViewUpdateViewport | kViewUpdateTarget | kViewUpdateApply);
    } else if ((screen = cubeEngine::GetScreenView()) != nullptr) {
        if (target && static_cast<cubeSurface*>(target) != device->GetScreenTarget()) {
            screen->SetRenderTarget(target);
            screen->Update(kViewUpdateViewport | kViewUpdateTarget | kViewUpdateApply);
        } else {
            screen->Update(kViewUpdateApply);
        }
    }

    // The previous draw's use is returned before a new range is requested, so a polygon counts as
    // a user of at most one buffer.
    ReleaseBuffer();
    const uint32_t kind = vertexKind == kPolygonScreen ? kPolygonScreenFormat : kPolygonWorldFormat;
    cubeVertexBuffer* opened = nullptr;
    int first = 0;
    if (device->AllocDynamicVertices(nullptr, kMinimumBufferSize, count, kind, &opened, &first, false) == 0 && opened) {
        // The range is locked from its first vertex; without a pointer nothing is copied
        // and the draw shows what the range held.
        if (uint8_t* data = opened->LockPointerOf(kind))
            std::memcpy(data, vertices.get(), static_cast<size_t>(count) * static_cast<size_t>(VertexSize()));
        device->UnlockVertexBuffer(opened, 0);
        buffer = opened;
        // This use lasts beyond the draw, until the next Draw or another ReleaseBuffer.
        ++buffer->useCount;
        firstVertex = first;
    }

    device->SetCullMode(cullMode);
    device->DrawPrimitives(buffer, firstVertex, count, shader, texture, renderFlags, blendWord, kDrawMode, kFanTriangles);
    // The cull mode is device state, so it is put back for whatever is drawn next.
    device->SetCullMode(kDefaultCullMode);

    if (screen) {
        AimAtBackBuffer(screen);
        screen->Update(kViewUpdateTarget | kViewUpdateApply);
    }
}

} // namespace tarn
