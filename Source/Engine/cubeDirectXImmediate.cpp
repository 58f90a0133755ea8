// The display device's immediate drawing: polygons from a buffer range and text from the
// caller's memory with one common texture and blend set-up, screen lines, world lines,
// boxes and axes through the device's own buffers, and a geometry drawn flat with one
// shader. Each draws at once and leaves the caches as they say the layer stands; depth
// testing, switched off for screen draws, goes to the layer directly and comes back as
// the cache has it, so that the cache never learns of the change.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/cubeDebugDraw.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeParticleSystem.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeVertexBuffer.h"
#include "Engine/cubeView.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace tarn {

namespace {

namespace gfx = plat::gfx;

// Draw flags of the immediate draws (a polygon's render flags, the text's blend flags).
constexpr uint32_t kDrawBlend = 0x20;
constexpr uint32_t kDrawSpecular = 0x40;
// Counts only together with kDrawBlend and a texture: it then swaps the destination factor from
// inverse source alpha to one.
constexpr uint32_t kDrawAdditive = 0x80000;
// Stage flags: alpha test, and clamped addressing in U and V.
constexpr uint32_t kStageAlphaTest = 0x80;
constexpr uint32_t kStageClampU = 0x400;
constexpr uint32_t kStageClampV = 0x800;

// Stage configurations (the presets of the stage cache).
constexpr int kColourDisabled = 0;
constexpr int kColourModulate = 4;
constexpr int kColourFactor = 5;
constexpr int kAlphaModulate = 2;
constexpr int kAlphaTexture = 3;
constexpr int kAlphaFactor = 4;

// Flag words and blend words.
constexpr uint32_t kGouraud = 0x100;
// A blend word keeps the source factor in its low half and the destination factor in its high
// half: 0x60005 is destination 6 and source 5. DrawParticleSystem builds its own word from the
// material in the same order.
constexpr uint32_t kBlendWordOpaque = 0x10002;       // one, zero
constexpr uint32_t kBlendWordAlpha = 0x60005;        // source alpha, inverse source alpha
constexpr uint32_t kBlendWordAlphaAdd = 0x20005;     // source alpha, one
constexpr uint32_t kBlendWordUntextured = 0x50006;   // inverse source alpha, source alpha
constexpr uint32_t kFlatFlags = 0x104;
constexpr uint32_t kFlatAdditiveFlags = 0x904;
constexpr uint32_t kFlatAdditiveBlend = 0x20002;
constexpr uint32_t kFlatAdditiveReference = 127;
constexpr uint32_t kFlatTextureFactor = 0xFF000000u;

// Particle systems: the material's specular flag, the texture creation flag that asks for
// alpha testing, the alpha reference and the stage's colour configuration.
constexpr uint32_t kParticleMaterialSpecular = 0x40;
constexpr uint32_t kParticleTextureAlphaTest = 0x80;
constexpr uint32_t kParticleAlphaReference = 63;
constexpr int kParticleColourConfig = 7;

constexpr const char* kScreenShader = "L0SCREENT0";
constexpr const char* kWorldShader = "L0NOLIGHTING";
// Screen lines go in batches the device's 64-vertex screen buffer holds; world lines in
// batches of the 1024-vertex world buffer.
constexpr int kScreenBatchLines = cubeDirectX::kScreenVertexCount / 2;
constexpr int kWorldBatchLines = cubeDirectX::kWorldVertexCount / 2;
constexpr uint32_t kViewUpdateForLines = 286;
constexpr int kBoxCorners = 8;
constexpr int kBoxEdgeCount = 12;
constexpr int kAxesPoints = 6;
constexpr int kAxesLines = 3;

// The debug view: normal lines in batches that leave room for one more vertex's frame
// (three lines), marker lines in batches of the whole world buffer.
constexpr int kDebugNormalBatchVertices = 1018;
constexpr int kDebugRecordBatchLines = cubeDirectX::kWorldVertexCount / 2;
constexpr uint32_t kDebugNormalColour = 0xA0A0A0;
constexpr uint32_t kDebugTangentColour = 0xFF0000;
constexpr uint32_t kDebugBinormalColour = 0xFF00;
constexpr uint32_t kDebugRecordColour = 0x303030;
constexpr uint32_t kDebugGeometryBoxColour = 0xFF00FF00u;
constexpr float kDebugAxisLength = 1.1f;
// Where the 88-byte layout keeps the normal, the tangent and the binormal.
constexpr int kNormalOffset = 12;
constexpr int kTangentOffset = 32;
constexpr int kBinormalOffset = 44;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A world-buffer vertex: position, then the colour in the seventh word.
constexpr int kWorldColourWord = 6;

// Only the position and the colour are written, so the clearing matters: without it the other
// words would keep whatever the buffer held before. The point is read as three floats in a row,
// and for that reason callers may pass the address of a line record's x0 or x1.
void WriteWorldVertex(uint8_t* vertex, const float* point, uint32_t colour)
{
    std::memset(vertex, 0, cubeDirectX::kWorldVertexSize);
    std::memcpy(vertex, point, 3 * sizeof(float));
    std::memcpy(vertex + kWorldColourWord * 4, &colour, sizeof colour);
}

bool SameNameIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (AsciiUpper(*a) != AsciiUpper(*b))
            return false;
    // The loop stops at the end of the shorter name, so this last comparison is what tells "fps"
    // from "fps2": it sets the terminator against '2' and fails. Two empty names count as equal.
    return *a == *b;
}

// The cast is unchecked: the group's pointer has to refer to a cubeVertexBuffer, and a null one
// stays null. The callers below test both pointers of a group before they draw it.
cubeVertexBuffer* ImmediateStreamsOf(const cubeVertexGroup* chunk) { return static_cast<cubeVertexBuffer*>(chunk->vertexBuffer); }
cubeIndexBuffer* ImmediateIndicesOf(const cubeVertexGroup* chunk) { return static_cast<cubeIndexBuffer*>(chunk->indexBuffer); }

// A line from the point along the direction times the length, in one colour.
cubeLineRecord LineAlong(const float* point, const float* direction, float length, uint32_t colour)
{
    // The direction is not normalised, so the drawn length is the direction's own length times the
    // given one: a direction of length 2 with a length of 0.5 gives a line of 1.
    return {point[0],
            point[1],
            point[2],
            point[0] + direction[0] * length,
            point[1] + direction[1] * length,
            point[2] + direction[2] * length,
            {colour, colour}};
}

// The low 16 bits of the instance's address: its debug colours tell instances apart.
uint32_t AddressBits(const void* instance, uint32_t mask)
{
    // The mask decides how much of the address is left: the boxes keep 16 bits, the axes 24. The
    // colour is a visual aid and no identity, since two instances whose addresses agree in those
    // bits share it.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(instance)) & mask;
}

} // namespace

// ---- Depth testing and the depth surface around a screen draw ----

void cubeDirectX::DepthTestOff()
{
    // Goes with a later DepthTestBack in the same method. A draw must not return between the two,
    // or the device would go on without depth testing while the cache still holds the old value;
    // failures in between therefore skip or break instead of returning.
    if (device_)
        device_->SetRenderState(gfx::kRsZEnable, 0);
}

void cubeDirectX::DepthTestBack()
{
    if (!device_)
        return;
    // A cache that never set the state leaves it as a new device has it: on.
    const uint32_t cached = renderStates_[gfx::kRsZEnable];
    device_->SetRenderState(gfx::kRsZEnable, cached == kUnknownState ? 1 : cached);
}

// ---- The common texture and blend set-up ----

bool cubeDirectX::SetUpImmediateDraw(cubeShader* shader, cubeTexture* texture, uint32_t drawFlags, uint32_t stageFlags,
                                     uint32_t alphaReference)
{
    // The flags and the blend word are gathered first and applied once at the end. The only
    // failure is a texture that cannot be made resident, and it is reported before a stage or
    // sampler is touched; the caller then leaves out its draw but still has to restore the depth
    // state.
    cubeTextureStage& stage = GetTextureStage(0);
    uint32_t renderFlags = kGouraud;
    uint32_t blendWord = kBlendWordOpaque;
    if (texture) {
        if (!EnsureTextureResident(texture))
            return false;
        stage.SetColourConfig(kColourModulate);
        cubeSamplerState& sampler = GetSamplerState(0);
        sampler.SetTexture(texture);
        sampler.SetAddressU((stageFlags & kStageClampU) ? 1 : 0);
        sampler.SetAddressV((stageFlags & kStageClampV) ? 1 : 0);
        if (drawFlags & kDrawSpecular)
            renderFlags |= kRenderSpecular;
        if (stageFlags & kStageAlphaTest) {
            stage.SetAlphaConfig(kAlphaTexture);
            renderFlags |= kRenderAlphaTest;
        }
        if (drawFlags & kDrawBlend) {
            blendWord = (drawFlags & kDrawAdditive) ? kBlendWordAlphaAdd : kBlendWordAlpha;
            // Comes after the alpha test branch on purpose of order: with both flags set the test
            // stays on, but the stage ends with kAlphaModulate instead of kAlphaTexture.
            stage.SetAlphaConfig(kAlphaModulate);
            renderFlags |= kRenderBlending;
        }
    } else {
        stage.SetColourConfig(kColourDisabled);
        if (drawFlags & kDrawBlend) {
            stage.SetAlphaConfig(kAlphaModulate);
            // The factors are the reverse of the textured case: the result is colour * (1 - alpha)
            // + target * alpha. A source alpha of 1 therefore leaves the target as it was, and 0
            // covers it completely.
            blendWord = kBlendWordUntextured;
            renderFlags |= kRenderBlending;
        }
    }
    ApplyRenderFlags(renderFlags, blendWord, alphaReference);
    // Stage 1 may still be set up for the previous material's second layer, which would otherwise
    // be mixed into this draw.
    GetTextureStage(1).Disable();
    SetShader(nullptr, shader, 0, 0);
    // A fixed-function screen pass maps pixels of the render target: no constants.
    return true;
}

// ---- Polygons and text ----

void cubeDirectX::DrawPrimitives(cubeVertexBuffer* buffer, int firstVertex, int count, cubeShader* shader,
                                 cubeTexture* texture, uint32_t drawFlags, uint32_t stageFlags, uint32_t alphaReference,
                                 int fanCount)
{
    // The count is the number of vertices the caller hands over, while fanCount is a number of
    // triangles and selects the fan when it is above zero. The draw is dropped without a trace
    // when the device, buffer or shader is absent or the device is lost.
    if (!device_ || deviceLost_ || !buffer || !shader)
        return;
    // Only the vertices handed over are read: a fan of n triangles needs n + 2 of them, a
    // list three a triangle, and neither may run past the buffer.
    const int needed = fanCount > 0 ? fanCount + 2 : (count / 3) * 3;
    // A fan of 4 triangles needs 6 vertices, so a count of 5 is refused. A list of 7 vertices
    // needs only 6 and draws 2 triangles, leaving the last vertex out; a list of 2 needs 0 and is
    // refused as empty.
    if (firstVertex < 0 || count < 0 || needed <= 0 || needed > count || firstVertex + needed > buffer->vertexCount) {
        TRACE(2, "Immediate draw of %d vertices from %d refused: %d given, the buffer holds %d\n", needed, firstVertex,
              count, buffer->vertexCount);
        return;
    }
    // Held until the method returns, so the lock spans the depth surface's removal, the draw and
    // its return.
    AutoLocker hold(GetLock());
    DepthTestOff();
    gfx::Surface* depth = device_->GetDepthStencilSurface();
    if (depth) {
        // Unbinding can drop the device's own reference. This extra one keeps the surface alive
        // until it has been bound again, which is why it is released only after that.
        depth->AddRef();
        device_->SetDepthStencilSurface(nullptr);
    }
    // A failed set-up skips just the draw: the depth surface and depth testing below are restored
    // on either path.
    if (SetUpImmediateDraw(shader, texture, drawFlags, stageFlags, alphaReference)) {
        SetStreams(nullptr, buffer);
        // Direct3D does not draw from a buffer that is still locked, so this has to come before
        // the draw call.
        UnlockForDraw(buffer);
        if (fanCount > 0)
            SetLastResult(device_->DrawPrimitive(gfx::kPrimitiveTriangleFan, static_cast<uint32_t>(firstVertex),
                                                 static_cast<uint32_t>(fanCount)));
        else
            SetLastResult(device_->DrawPrimitive(gfx::kPrimitiveTriangleList, static_cast<uint32_t>(firstVertex),
                                                 static_cast<uint32_t>(count / 3)));
    }
    if (depth) {
        device_->SetDepthStencilSurface(depth);
        depth->Release();
    }
    DepthTestBack();
}

void cubeDirectX::DrawUserPrimitives(const void* vertices, cubeShader* shader, cubeTexture* texture, uint32_t drawFlags,
                                     uint32_t stageFlags, uint32_t alphaReference, int triangles, int stride)
{
    // The caller's memory has to hold 3 * triangles vertices of stride bytes each, for nothing
    // here can check it: 2 triangles with a stride of 28 make the device read 168 bytes. Unlike
    // DrawPrimitives, this draw leaves the depth surface bound and switches off only the test.
    if (triangles < 1 || !vertices || stride <= 0 || !shader || !device_ || deviceLost_)
        return;
    DepthTestOff();
    if (SetUpImmediateDraw(shader, texture, drawFlags, stageFlags, alphaReference)) {
        // The vertices come straight from the caller's memory, so no engine buffer is wanted as a
        // stream. Direct3D also empties stream 0 itself on such a draw.
        SetStreams(nullptr);
        SetLastResult(device_->DrawPrimitiveUP(gfx::kPrimitiveTriangleList, triangles, vertices,
                                               static_cast<uint32_t>(stride)));
    }
    DepthTestBack();
}

// ---- Lines ----

void cubeDirectX::DrawScreenLines(const cubeScreenLine* lines, int count, uint32_t colour)
{
    // Nothing has been changed when one of these tests fails, so returning here needs no
    // restoring. From DepthTestOff on, the method has to run through to its end.
    if (!lines || count < 1 || !device_ || deviceLost_ || !screenVertices_)
        return;
    DepthTestOff();
    GetTextureStage(0).SetColourConfig(kColourDisabled);
    ApplyRenderFlags(kGouraud, 0, 0);
    SetRenderState(gfx::kRsClipping, 1);
    SetTransform(kTransformKindWorld, kIdentity);
    SetShader(nullptr, FindShader(kScreenShader, 0), 0, 0);
    SetStreams(nullptr, screenVertices_);
    // The marker is a reserved colour value that means "use the two colours of each line", which
    // lets a line run from one colour to another. Any other value replaces both ends of each line.
    const bool ownColours = colour == kLineColourMarker;
    int done = 0;
    while (done < count) {
        // With room for 64 vertices a batch is at most 32 lines: 70 lines go out as 32, 32 and 6,
        // with locks of 64, 64 and 12 vertices.
        const int batch = std::min(count - done, kScreenBatchLines);
        // The lock is for the batch: at most the 64 vertices the buffer holds.
        auto* vertices = static_cast<cubeScreenVertex*>(
            LockVertexBuffer(screenVertices_, 0, std::min(2 * (count - done), kScreenVertexCount), 0));
        // A failed lock gives up the remaining lines but leaves by break, so that depth testing
        // still comes back below.
        if (!vertices)
            break;
        for (int i = 0; i < batch; ++i) {
            const cubeScreenLine& line = lines[done + i];
            const uint32_t first = ownColours ? line.colours[0] : colour;
            const uint32_t second = ownColours ? line.colours[1] : colour;
            // The positions are already pixels: depth is 0 and the fourth value, the reciprocal of
            // w, is 1, so no perspective is applied. The third coordinate of a screen line's ends
            // is not read.
            vertices[2 * i] = {line.x0, line.y0, 0.0f, 1.0f, first, 0.0f, 0.0f};
            vertices[2 * i + 1] = {line.x1, line.y1, 0.0f, 1.0f, second, 0.0f, 0.0f};
        }
        // Each batch is written from the start of the same buffer, so it has to be unlocked and
        // drawn before the next turn of the loop overwrites it.
        UnlockVertexBuffer(screenVertices_, 0);
        SetLastResult(device_->DrawPrimitive(gfx::kPrimitiveLineList, 0, static_cast<uint32_t>(batch)));
        done += batch;
    }
    DepthTestBack();
}

void cubeDirectX::DrawScreenLine(float x0, float y0, float x1, float y1, uint32_t colour)
{
    // The colour goes into the line as well as into the call. Even a colour that happens to equal
    // the marker then comes out right, because the line's own two colours hold the same value.
    const cubeScreenLine line{x0, y0, 0.0f, x1, y1, 0.0f, {colour, colour}};
    DrawScreenLines(&line, 1, colour);
}

void cubeDirectX::DrawWorldLines(cubeView* view, const cubeLineRecord* lines, int count, uint32_t colour)
{
    if (!lines || count < 1 || !device_ || deviceLost_ || !worldVertices_)
        return;
    // The view is brought up to date before the shader constants are applied from it further down.
    // A null view skips the update and is handed on as null.
    if (view)
        view->Update(kViewUpdateForLines);
    ApplyRenderFlags(kGouraud, 0, 0);
    GetTextureStage(0).SetColourConfig(kColourDisabled);
    SetRenderState(gfx::kRsClipping, 1);
    SetShader(nullptr, FindShader(kWorldShader, 0), 0, 0);
    SetStreams(nullptr, worldVertices_);
    // Has to follow SetShader, since the constants belong to the shader that is current now.
    if (currentVertexShader)
        ApplyVertexShaderConstants(currentVertexShader, view, nullptr);
    SetTransform(kTransformKindWorld, kIdentity);
    // World lines keep depth testing on, unlike the screen draws. Less-or-equal lets a line that
    // lies exactly at the stored depth pass. The state is set through the cache and is not put
    // back afterwards.
    SetRenderState(gfx::kRsZFunc, gfx::kCmpLessEqual);
    if (colour == kLineColourMarker) {
        DrawLineBatches(lines, count, kWorldBatchLines);
        return;
    }
    // The caller's records are const and may be drawn again with their own colours, so the single
    // colour is written into a copy.
    std::vector<cubeLineRecord> coloured(lines, lines + count);
    for (cubeLineRecord& line : coloured)
        line.colours[0] = line.colours[1] = colour;
    DrawLineBatches(coloured.data(), count, kWorldBatchLines);
}

// Draws with whatever shader, transform and render states are current; the caller must have set
// them and bound worldVertices_ as the stream. The batch size must not exceed kWorldVertexCount /
// 2, as the lock is capped at kWorldVertexCount vertices. 1200 lines in batches of 512 go out as
// 512, 512 and 176, and a count of zero draws nothing.
void cubeDirectX::DrawLineBatches(const cubeLineRecord* lines, int count, int batchLines)
{
    int done = 0;
    while (done < count) {
        const int batch = std::min(count - done, batchLines);
        auto* vertices = static_cast<uint8_t*>(
            LockVertexBuffer(worldVertices_, 0, std::min(2 * (count - done), kWorldVertexCount), 0));
        // The lines not yet drawn are given up. No state was changed here, so there is nothing to
        // restore.
        if (!vertices)
            break;
        for (int i = 0; i < batch; ++i) {
            const cubeLineRecord& line = lines[done + i];
            WriteWorldVertex(vertices + (2 * i) * kWorldVertexSize, &line.x0, line.colours[0]);
            WriteWorldVertex(vertices + (2 * i + 1) * kWorldVertexSize, &line.x1, line.colours[1]);
        }
        UnlockVertexBuffer(worldVertices_, 0);
        SetLastResult(device_->DrawPrimitive(gfx::kPrimitiveLineList, 0, static_cast<uint32_t>(batch)));
        done += batch;
    }
}

// Here count is a number of lines, not of points or floats: 10 lines read 80 floats. The last two
// words of each record are its colours, which matter only when the marker is passed as the colour.
void cubeDirectX::DrawLines(const float* points, int count, uint32_t colour)
{
    if (!points || count < 1)
        return;
    // The caller's floats are line records, eight words each.
    std::vector<cubeLineRecord> lines(static_cast<size_t>(count));
    std::memcpy(lines.data(), points, lines.size() * sizeof(cubeLineRecord));
    DrawWorldLines(currentView, lines.data(), count, colour);
}

void cubeDirectX::DrawLine(const float* from, const float* to, uint32_t colour)
{
    if (!from || !to)
        return;
    const cubeLineRecord line{from[0], from[1], from[2], to[0], to[1], to[2], {colour, colour}};
    DrawWorldLines(currentView, &line, 1, colour);
}

// The common part of DrawBox and DrawAxes. The points are packed three floats each. The draw calls
// use fixed counts, so pointCount must be 8 for a box and 6 for axes. The colour is written as
// given: the line marker has no special meaning here. The world transform is left at identity, so
// the points must already be in world space.
void cubeDirectX::DrawPointSet(const float* points, int pointCount, uint32_t colour, bool box)
{
    if (!points || !device_ || deviceLost_ || !worldVertices_ || !boxIndices_)
        return;
    ApplyRenderFlags(kGouraud, 0, 0);
    GetTextureStage(0).SetColourConfig(kColourDisabled);
    GetTextureStage(1).Disable();
    GetSamplerState(0).ClearTexture();
    GetSamplerState(1).ClearTexture();
    auto* vertices = static_cast<uint8_t*>(LockVertexBuffer(worldVertices_, 0, pointCount, 0));
    if (!vertices)
        return;
    for (int i = 0; i < pointCount; ++i)
        WriteWorldVertex(vertices + i * kWorldVertexSize, points + 3 * i, colour);
    UnlockVertexBuffer(worldVertices_, 0);
    SetRenderState(gfx::kRsClipping, 1);
    SetShader(nullptr, FindShader(kWorldShader, 0), 0, 0);
    SetStreams(nullptr, worldVertices_);
    if (currentVertexShader)
        ApplyVertexShaderConstants(currentVertexShader, currentView, nullptr);
    SetTransform(kTransformKindWorld, kIdentity);
    if (box) {
        // The 8 corners are shared by 12 edges, so the pairs come from the index buffer: 24
        // indices in place of 24 vertices. The corners have to arrive in the order those indices
        // expect.
        SetIndexStream(boxIndices_);
        SetLastResult(device_->DrawIndexedPrimitive(gfx::kPrimitiveLineList, 0, 0, kBoxCorners, 0, kBoxEdgeCount));
    } else {
        // Without indices the points pair up as they come: 0 with 1, 2 with 3 and 4 with 5, one
        // line for each axis.
        SetLastResult(device_->DrawPrimitive(gfx::kPrimitiveLineList, 0, kAxesLines));
    }
}

void cubeDirectX::DrawBox(const float* corners, uint32_t colour) { DrawPointSet(corners, kBoxCorners, colour, true); }

void cubeDirectX::DrawAxes(const float* points, uint32_t colour) { DrawPointSet(points, kAxesPoints, colour, false); }

// ---- Queries ----

int cubeDirectX::CreateQuery(const char* name, int kind, cubeQuery** out)
{
    // Cleared before anything can fail, so a caller that passes out finds null there after each
    // error return.
    if (out)
        *out = nullptr;
    auto query = std::make_unique<cubeQuery>();
    if (!device_) {
        SetError(kFailure, "No HW device available for creating device query");
        return -1;
    }
    // A null or empty name becomes kUnnamed, so several queries can share that name; duplicates
    // are not refused. The limit leaves one character of the array for the terminator.
    CopyText(query->name, name && *name ? name : cubeQuery::kUnnamed, cubeQuery::kNameSize - 1);
    query->queryType = kind;
    query->issued = 0;
    if (query->CreateDeviceQuery() != 0)
        return -1;
    // Ownership leaves the unique_ptr only once the device query exists; until then an early
    // return frees the object. From here the list holds the query, and out receives the same
    // pointer, not a copy.
    cubeQuery* made = query.release();
    GetQueryList().PushBack(made, true);
    if (out)
        *out = made;
    return 0;
}

cubeQuery* cubeDirectX::FindQuery(const char* name)
{
    if (!name)
        return nullptr;
    PtrList<cubeQuery>& list = GetQueryList();
    // Walks with the list's own cursor, so code that is itself stepping through the query list
    // with First and Next loses its place by calling this. Among equal names the first in the list
    // is returned.
    for (cubeQuery* query = list.First(); query; query = list.Next())
        if (SameNameIgnoringCase(query->name, name))
            return query;
    return nullptr;
}

int cubeDirectX::ReleaseQuery(cubeQuery* query)
{
    PtrList<cubeQuery>& list = GetQueryList();
    // Membership is tested before the query is touched, so a pointer that is not in the list is
    // turned down with -1 and not written through.
    if (!query || !list.Find(query))
        return -1;
    query->name[0] = '\0';
    query->ReleaseDeviceQuery();
    // Comes last because the query is not used again once it has left the list.
    list.Remove(query, true);
    return 0;
}

// An unknown name needs no test of its own: FindQuery returns null and ReleaseQuery answers that
// with -1. With duplicate names one call releases only the first.
int cubeDirectX::ReleaseQueryByName(const char* name) { return ReleaseQuery(FindQuery(name)); }

// ---- A geometry with one shader ----

// ---- Particle systems ----

void cubeDirectX::DrawParticleSystem(cubeParticleSystem* particles, cubeView* view)
{
    // The data comes from the system's draw record, a vertex group whose buffers hold the live
    // particles. A system with no live particles, missing buffers or a texture that cannot be made
    // resident returns before any state is changed.
    if (!particles || !device_ || deviceLost_)
        return;
    const int live = particles->GetDrawnCount();
    cubeVertexGroup* chunk = particles->DrawRecord();
    if (live <= 0 || !chunk->vertexBuffer || !chunk->indexBuffer)
        return;
    cubeMaterial* material = chunk->material;
    cubeTexture* texture = material ? material->GetStageTexture(chunk, 0) : nullptr;
    if (texture && !EnsureTextureResident(texture))
        return;
    cubeTextureStage& stage = GetTextureStage(0);
    // Particles are drawn from both sides unless the system asks for a single one.
    uint32_t renderFlags = (particles->flags & kParticleSingleSided) ? kRenderGouraudShading
                                                                    : (kRenderGouraudShading | kRenderNoCulling);
    uint32_t blendWord = 0;
    const uint32_t materialFlags = material ? material->flags : 0;
    if (materialFlags & kParticleMaterialSpecular)
        renderFlags |= kRenderSpecular;
    if (texture && (texture->creationFlags & kParticleTextureAlphaTest)) {
        stage.SetAlphaConfig(kAlphaTexture);
        renderFlags |= kRenderAlphaTest;
    }
    if (materialFlags & kMaterialBlending) {
        // The same layout as the blend words above: destination 6 and source 5 give 0x60005,
        // ordinary alpha blending.
        blendWord = (static_cast<uint32_t>(material->destinationBlend) << 16) + static_cast<uint32_t>(material->sourceBlend);
        stage.SetAlphaConfig(kAlphaModulate);
        renderFlags |= kRenderBlending;
    }
    SetShader(nullptr, particles->GetShader(), 0, 0);
    SetStreams(chunk);
    // Has to be a named object: it lives until the method returns and so covers the draw, and it
    // also ends properly when the constants below fail.
    const DepthBiasScope bias(*this, *chunk);
    if (currentVertexShader && !currentVertexShader->ApplyConstants(view, chunk))
        return;
    ApplyRenderFlags(renderFlags, blendWord, kParticleAlphaReference);
    stage.SetColourConfig(kParticleColourConfig);
    stage.SetAlphaConfig(kAlphaModulate);
    GetTextureStage(1).Disable();
    cubeSamplerState& sampler = GetSamplerState(0);
    sampler.SetTexture(texture);
    sampler.SetMipMode(0);
    sampler.SetAddressU(0);
    sampler.SetAddressV(0);
    UnlockForDraw(ImmediateStreamsOf(chunk));
    UnlockForDraw(ImmediateIndicesOf(chunk));
    // The counts follow the live particles, not the buffers' size. With 4 vertices and 6 indices
    // to a particle, 10 live ones give 40 vertices and 60 / 3 = 20 triangles.
    SetLastResult(device_->DrawIndexedPrimitive(
        gfx::kPrimitiveTriangleList, chunk->vertexOffset, 0,
        static_cast<uint32_t>(particles->GetVerticesPerParticle() * live), static_cast<uint32_t>(chunk->indexOffset),
        static_cast<uint32_t>(particles->GetIndicesPerParticle() * live / 3)));
}

void cubeDirectX::DrawGeometryFlat(cubeGeometry* geometry, cubeShader* shader, bool additive)
{
    if (!geometry || !shader || !device_ || deviceLost_)
        return;
    SetShader(nullptr, shader, 0, 0);
    // Without a pixel shader the fixed-function stage has to supply the colour, and it comes from
    // the texture factor, opaque black. The additive form takes its alpha from the texture instead
    // of the factor.
    if (!currentPixelShader || !currentPixelShader->shader) {
        cubeTextureStage& stage = GetTextureStage(0);
        stage.SetColourConfig(kColourFactor);
        SetRenderState(gfx::kRsTextureFactor, kFlatTextureFactor);
        stage.SetAlphaConfig(additive ? kAlphaTexture : kAlphaFactor);
    }
    if (additive)
        ApplyRenderFlags(kFlatAdditiveFlags, kFlatAdditiveBlend, kFlatAdditiveReference);
    else
        ApplyRenderFlags(kFlatFlags, 0, 0);
    GetSamplerState(0).SetMipMode(0);
    // A result of zero or less means there is nothing to draw, and the groups are not looked at.
    if (PrepareGeometry(geometry) <= 0)
        return;
    cubeView* view = geometry->owner ? currentView : nullptr;
    for (int n = 0; n < geometry->groupCount; ++n) {
        cubeVertexGroup* group = &geometry->groups[n];
        if (!group->vertexBuffer || !group->indexBuffer || group->primitiveCount <= 0)
            continue;
        // Only the additive pass binds each group's own texture, since its alpha is read from
        // there.
        if (additive && group->material) {
            cubeTexture* texture = group->material->GetStageTexture(group, 0);
            if (texture && EnsureTextureResident(texture))
                GetSamplerState(0).SetTexture(texture);
        }
        SetStreams(group);
        // Constants that cannot be applied cost only this group; the loop goes on with the next.
        if (currentVertexShader && !currentVertexShader->ApplyConstants(view, group))
            continue;
        UnlockForDraw(ImmediateStreamsOf(group));
        UnlockForDraw(ImmediateIndicesOf(group));
        DrawIndexed(group);
    }
}

// ---- The debug view of an instance ----

void cubeDirectX::DrawDebugGeometry(const cubeDebugSettings* settings, cubeView* view, cubeInstance* instance,
                                    cubeGeometry* geometry)
{
    if (!instance || !geometry || !(instance->debug.word & kDebugAnything))
        return;
    if (!device_ || deviceLost_ || !worldVertices_)
        return;
    const uint32_t word = instance->debug.word;
    // Without settings the scale is the default member value of cubeDebugSettings, so the default
    // is kept in one place.
    const float scale = settings ? settings->scale : cubeDebugSettings{}.scale;
    const bool ownMatrix = (instance->flags & kInstanceMoveable) != 0;

    SetShader(nullptr, FindShader(kWorldShader, 0), 0, 0);
    GetTextureStage(0).SetColourConfig(kColourDisabled);
    if (currentVertexShader)
        ApplyVertexShaderConstants(currentVertexShader, currentView, nullptr);
    ApplyRenderFlags(kGouraud, 0, 0);
    // Only a moveable instance has its vertices placed by its matrix; for others they are used as
    // they stand. The normals and record lines below rely on this transform and so must be drawn
    // before the boxes and axes, because DrawPointSet sets the world transform to identity.
    SetTransform(kTransformKindWorld, ownMatrix ? instance->world.matrix : kIdentity);
    SetRenderState(gfx::kRsClipping, 1);
    SetStreams(nullptr, worldVertices_);

    if (word & kDebugNormals) {
        const bool frames = (geometry->flags & kGeometryTangentFrames) != 0;
        const int format = frames ? kVertexFormat88 : kVertexFormat64;
        const int linesPerVertex = frames ? 3 : 1;
        std::vector<cubeLineRecord> lines;
        const int vertexCount = geometry->GetVertexCount();
        for (int n = 0; n < vertexCount; ++n) {
            // The format passed here must match the offsets used below: the tangent and binormal
            // are read only in the 88-byte layout, while the position and normal are read at the
            // same places in both. A vertex that cannot be had is skipped.
            const uint8_t* vertex = geometry->GetVertex(n, format);
            if (!vertex)
                continue;
            float frame[4][3];
            std::memcpy(frame[0], vertex, sizeof frame[0]);
            std::memcpy(frame[1], vertex + kNormalOffset, sizeof frame[1]);
            lines.push_back(LineAlong(frame[0], frame[1], scale, kDebugNormalColour));
            if (frames) {
                std::memcpy(frame[2], vertex + kTangentOffset, sizeof frame[2]);
                std::memcpy(frame[3], vertex + kBinormalOffset, sizeof frame[3]);
                lines.push_back(LineAlong(frame[0], frame[2], scale * 0.5f, kDebugTangentColour));
                lines.push_back(LineAlong(frame[0], frame[3], scale * 0.5f, kDebugBinormalColour));
            }
        }
        // Whole vertices to a batch: a vertex's frame is never split across two draws.
        const int batchLines = (kDebugNormalBatchVertices / (2 * linesPerVertex)) * linesPerVertex;
        // With frames a batch is 1018 / 6 = 169 vertices, or 507 lines; with normals alone it is
        // 1018 / 2 = 509 lines. Both stay below the 512 lines the world buffer holds.
        DrawLineBatches(lines.data(), int(lines.size()), batchLines);
    }

    if (word & kDebugRecordLines) {
        const auto& directions = instance->debug.directions;
        std::vector<cubeLineRecord> lines;
        // The records belong to the whole instance, so those made for its other geometries are
        // passed over.
        for (const cubeDebugRecord& record : instance->debug.records) {
            if (record.geometry != geometry)
                continue;
            // A record pointing past the direction list has no direction to draw.
            if (record.direction < 0 || size_t(record.direction) >= directions.size())
                continue;
            lines.push_back(LineAlong(record.point, directions[size_t(record.direction)].data(), scale,
                                      kDebugRecordColour));
        }
        DrawLineBatches(lines.data(), int(lines.size()), kDebugRecordBatchLines);
    }

    if (word & kDebugBoxesAndName) {
        // The subtraction wraps around and sets the upper 16 bits: address bits 0x1234 give
        // 0xFFFF1234, so alpha and red are full and the instance varies green and blue.
        DrawBox(&geometry->worldBox[0][0], AddressBits(instance, 0xFFFF) - 0x10000u);
        float localBox[8][3];
        // The corners are transformed here because DrawBox draws its points without a world
        // matrix.
        for (int i = 0; i < 8; ++i)
            cubeMath::TransformPoint(geometry->localBox[i], localBox[i], &instance->world);
        // Adding the address bits can carry into red, by one at most: 0xFF00FF00 plus 0x1234 is
        // 0xFF011134. Alpha is never reached.
        DrawBox(&localBox[0][0], kDebugGeometryBoxColour + AddressBits(instance, 0xFFFF));
        DrawInstanceName(view, instance, geometry);
    }

    if (word & kDebugAxes) {
        // Each axis reaches a tenth past the instance's radius on both sides: a radius of 10 gives
        // ends at -11 and 11. The ends are listed in pairs, as DrawAxes joins them.
        const float half = kDebugAxisLength * instance->radius;
        float local[6][3] = {{-half, 0, 0}, {half, 0, 0}, {0, -half, 0}, {0, half, 0}, {0, 0, -half}, {0, 0, half}};
        float points[6][3];
        for (int i = 0; i < 6; ++i)
            cubeMath::TransformPoint(local[i], points[i], &instance->world);
        DrawAxes(&points[0][0], AddressBits(instance, 0xFFFFFF));
    }

    // The scene passes take the states back as the geometry's first material left them.
    if (geometry->groupCount > 0) {
        const cubeVertexGroup& first = geometry->groups[0];
        if (cubeMaterial* material = first.material) {
            const cubeMaterialStage* stage = material->GetLevelStage(0);
            // The source factor is cut to 16 bits so that it cannot spill into the destination
            // half of the word.
            const uint32_t blendWord =
                uint32_t(material->destinationBlend) << 16 | (uint32_t(material->sourceBlend) & 0xFFFF);
            ApplyRenderFlags(material->GetLevelRenderFlags(0), blendWord,
                             stage ? static_cast<uint32_t>(stage->fileValues[3]) : 0);
        }
        if (first.shader)
            SetShader(nullptr, first.shader, 0, 0);
    }
}

void cubeDirectX::DrawInstanceName(cubeView* view, cubeInstance* instance, cubeGeometry* geometry)
{
    // Without a font or a view there is nowhere to write the name.
    PtrList<cubeFont>& fonts = cubeEngine::GetFontList();
    cubeFont* font = fonts.First();
    if (!font || !view)
        return;
    // The view's transform takes world points to the camera, so the last row of its inverse is the
    // camera's position in the world. The name is written at the world box corner nearest to that
    // point.
    cubeMatrixRecord inverse;
    cubeMath::InvertAffine(&inverse, &view->transform);
    const float* eye = &inverse.matrix[12];
    int nearest = 0;
    float nearestDistance = 0.0f;
    for (int i = 0; i < 8; ++i) {
        const float* corner = geometry->worldBox[i];
        const float d = (corner[0] - eye[0]) * (corner[0] - eye[0]) + (corner[1] - eye[1]) * (corner[1] - eye[1]) +
                        (corner[2] - eye[2]) * (corner[2] - eye[2]);
        // Squared distances are enough for a comparison and save the roots. The first corner
        // always sets the starting value, and on a tie the earlier corner stays.
        if (i == 0 || d < nearestDistance) {
            nearest = i;
            nearestDistance = d;
        }
    }
    int32_t x = 0;
    int32_t y = 0;
    view->ProjectToScreen(geometry->worldBox[nearest], &x, &y, false);
    // The name is drawn only when its anchor lies inside the viewport: in a width of 640, x may
    // run from 2 to 639. The text itself may still reach past the edge from there.
    if (x > 1 && x < view->viewportWidth && y > 1 && y < view->viewportHeight)
        font->DrawTextAt(instance->name.CStr(), x, y, nullptr);
}

} // namespace tarn
