// The device's two shadow steps: drawing a caster's silhouette into its projector's
// texture, and projecting those textures onto a receiver in the translucent level, up
// to four per draw, faded out with the distance from the camera.
#include <algorithm>
#include <cmath>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeProjector.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeShadowObject.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace tarn {

namespace {

// The caster: solid (Gouraud, no blending), or with the alpha test at 127.
constexpr uint32_t kCasterFlags = 0x100;
constexpr uint32_t kTexturedCasterFlags = 0x101;
constexpr uint32_t kCasterBlend = 0x10002;
constexpr uint32_t kCasterAlphaReference = 127;
// The receiver: blended with source alpha and inverse source alpha.
constexpr uint32_t kReceiverFlags = 0x900;
// The low half is the source factor and the high half the destination: 5 for source alpha, 6 for
// its inverse.
constexpr uint32_t kReceiverBlend = 0x60005;
constexpr uint32_t kReceiverAlphaReference = 127;
constexpr int kReceiverBumpLayout = 0x8;
// Fixed-function stages of a projected texture: the colour and alpha configurations.
constexpr int kProjectedColourConfig = 6;
constexpr int kProjectedAlphaConfig = 1;
constexpr int kClamp = 1;
// The pixel registers of the fades and the scales of the four slots.
constexpr int kFadeRegister = 7;
// Each of the two registers carries four floats, one component per slot, so a batch uploads one
// register of fades and one of scales.
constexpr int kScaleRegister = 8;
// A projector's scale value, for projectors with a fixed texture and dynamic ones.
constexpr float kFixedScale = 0.75f;
// Both scales are multiplied by the projector's rendererParameter before they reach a slot.
constexpr float kDynamicScale = 2.5f;
// The fitting of a dynamic projector's view around its caster.
constexpr float kWidthMargin = 1.1f;
constexpr float kHeightMargin = 1.25f;
// A box whose view depth is within 0.01 of this value takes the fixed near offset below. At that
// depth the usual quarter would be about 0.335, so the offset of 0.2125 puts the near plane closer
// to the box's far side.
constexpr float kSpecialDepth = 1.3388671875f;
constexpr float kSpecialNearOffset = 0.2125f;
constexpr float kNearFraction = 0.25f;
constexpr float kFarFraction = 0.225f;

cubeVertexBuffer* ShadowStreamsOf(const cubeVertexGroup* chunk) { return static_cast<cubeVertexBuffer*>(chunk->vertexBuffer); }
cubeIndexBuffer* ShadowIndicesOf(const cubeVertexGroup* chunk) { return static_cast<cubeIndexBuffer*>(chunk->indexBuffer); }

// Sorts projectors into three passes so that each belongs to exactly one: the first-round flag
// wins, then come those with neither flag, then those that follow their caster. A projector with
// both flags is drawn in round 0 only.
bool InRound(int round, uint32_t flags)
{
    const bool first = flags & kProjectorFirstRound;
    const bool follows = flags & kProjectorFollowsCaster;
    switch (round) {
    case 0: return first;
    case 1: return !first && !follows;
    default: return follows && !first;
    }
}

} // namespace

// ---- The caster ----

void cubeDirectX::DrawShadowCaster(cubeProjector* projector, cubeGeometry* caster, cubeShader* shader, bool textured)
{
    // Draws the caster's groups through the projector's view with one shader for all of them.
    // Render flags and shader are set once; streams, texture and constants change per group.
    if (!projector || !projector->view || !caster || !shader)
        return;
    if (PrepareGeometry(caster) <= 0)
        return;
    cubeView* view = projector->view;
    ApplyRenderFlags(textured ? kTexturedCasterFlags : kCasterFlags, kCasterBlend, textured ? kCasterAlphaReference : 0);
    SetZWrite(true);
    SetShader(nullptr, shader, 0, 0);
    for (int n = 0; n < caster->groupCount; ++n) {
        cubeVertexGroup* group = &caster->groups[n];
        if (!group->vertexBuffer || group->primitiveCount <= 0)
            continue;
        SetStreams(group);
        cubeTexture* texture = nullptr;
        if (textured && group->material) {
            // A texture that cannot be made resident is dropped, but the group is still drawn, so
            // its silhouette is not lost.
            texture = group->material->GetStageTexture(group, 0);
            if (texture && !EnsureTextureResident(texture))
                texture = nullptr;
        }
        // Set even when null, or this group would sample the texture of the one before it.
        GetSamplerState(0).SetTexture(texture);
        if (currentPixelShader)
            currentPixelShader->ApplyConstants(view, group);
        // Without its vertex constants the group would be drawn with values left from an earlier
        // draw, so it is skipped.
        if (currentVertexShader && !currentVertexShader->ApplyConstants(view, group))
            continue;
        // Direct3D cannot draw from a buffer that is still locked, so both are released right
        // before the draw.
        UnlockForDraw(ShadowStreamsOf(group));
        UnlockForDraw(ShadowIndicesOf(group));
        DrawIndexed(group);
    }
    GetSamplerState(0).SetTexture(nullptr);
    // The next draw of the camera's view sends its own matrices again.
    constantView_ = nullptr;
}

// ---- The receivers ----

const cubeView* cubeDirectX::GetFittedView(int slot) const
{
    // Null for a slot out of range or one that has never been fitted. The device keeps ownership,
    // and the next fit of the same slot overwrites the view.
    return slot >= 0 && slot < kProjectedSlots ? fittedViews_[slot].get() : nullptr;
}

bool cubeDirectX::FitProjectorView(cubeShadowObject* shadow, int slot)
{
    // Aims the slot's own view at the caster and sizes its projection from the caster's eight box
    // corners, leaving the projector's view untouched. The caller must pass a shadow with a
    // projector and a slot below kProjectedSlots. False means the slot must not be used.
    cubeProjector* projector = shadow->projector;
    cubeGeometry* caster = shadow->caster;
    if (!projector->view || !caster)
        return false;
    if (!fittedViews_[slot])
        fittedViews_[slot] = std::make_unique<cubeView>();
    cubeView* fitted = fittedViews_[slot].get();
    const cubeView* source = projector->view;
    // A caster without an owner is treated as standing at the world origin, with its box corners
    // already in world space.
    const cubeMatrixRecord* world = caster->owner ? &caster->owner->world : nullptr;
    // The view looks along the projector's direction at the caster's origin from the
    // projector's distance.
    fitted->transform = source->transform;
    const float origin[3] = {world ? world->matrix[12] : 0.0f, world ? world->matrix[13] : 0.0f,
                             world ? world->matrix[14] : 0.0f};
    // The position is stored negated, which is why ProjectTextures flips the sign of the camera's.
    // With the origin at (10, 0, 0), direction (0, -1, 0) and distance 5, this stores (-10, -5,
    // 0): an eye at (10, 5, 0), looking down at the caster.
    fitted->transform.SetPosition(projector->distance * projector->direction[0] - origin[0],
                                  projector->distance * projector->direction[1] - origin[1],
                                  projector->distance * projector->direction[2] - origin[2]);
    fitted->viewportWidth = source->viewportWidth;
    fitted->viewportHeight = source->viewportHeight;
    fitted->viewportLeft = 0;
    fitted->viewportTop = 0;

    // Starting from infinities lets the first corner set both bounds. If no corner holds a number,
    // the bounds stay infinite and the finite test further down refuses the slot.
    float low[3] = {INFINITY, INFINITY, INFINITY};
    float high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int k = 0; k < 8; ++k) {
        float corner[3];
        if (world)
            cubeMath::TransformPoint(caster->localBox[k], corner, world);
        else
            std::copy(caster->localBox[k], caster->localBox[k] + 3, corner);
        float p[3];
        cubeMath::TransformPoint(corner, p, fitted->transform.matrix);
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], p[a]);
            high[a] = std::max(high[a], p[a]);
        }
    }
    // The projection is symmetric about the view axis, so the side reaching farther decides. A box
    // from -2 to 3 gives 1.1 * 3 = 3.3; the next line adds one texel per side, 3.3 / 128 for a
    // viewport 256 wide.
    float halfWidth = kWidthMargin * std::max(std::fabs(low[0]), std::fabs(high[0]));
    halfWidth += halfWidth * 2.0f / static_cast<float>(std::max(fitted->viewportWidth, 1));
    float halfHeight = kHeightMargin * std::max(std::fabs(low[1]), std::fabs(high[1]));
    halfHeight += halfHeight * 2.0f / static_cast<float>(std::max(fitted->viewportHeight, 1));
    const float depth = high[2] - low[2];
    // Both planes are measured from the box's far side. For a box from z 8 to 12 the depth is 4,
    // so the near plane is at 11 and the far plane at 12.9.
    const float nearPlane =
        std::fabs(depth - kSpecialDepth) < 0.01f ? high[2] - kSpecialNearOffset : high[2] - kNearFraction * depth;
    const float farPlane = high[2] + kFarFraction * depth;
    // The angle is taken at the nearest depth of the box, where it looks largest: half height 2 at
    // depth 8 gives 2 * atan(0.25), about 0.49 radians.
    const float vertical = 2.0f * std::atan2(halfHeight, low[2]);
    // The zero guard avoids a division by zero; the test below then rejects such a box.
    const float horizontal = halfHeight > 0.0f ? vertical * halfWidth / halfHeight : 0.0f;
    // A caster flat in the view's height, or a box that is not finite, gives no usable
    // projection: the slot is left out rather than spreading infinities on the receiver.
    if (!(halfHeight > 0.0f) || !std::isfinite(halfWidth) || !std::isfinite(halfHeight) || !std::isfinite(nearPlane) ||
        !std::isfinite(farPlane) || !std::isfinite(vertical) || !std::isfinite(horizontal))
        return false;
    fitted->SetClipPlanes(nearPlane, farPlane);
    fitted->SetFieldOfView(horizontal, vertical, kFovForce);
    fitted->Update(kViewUpdatePlanes | kViewUpdateProjection);
    return true;
}

void cubeDirectX::DrawProjectedBatch(cubeVertexGroup* chunk, int count, bool roundEnd)
{
    // Draws the chunk once with the first count slots projected onto it. The caller must have
    // filled the views, fades, scales, stages and samplers of those slots.
    SetScalarConstant(static_cast<float>(count));
    for (int k = 0; k < count; ++k)
        SetProjectedTextureMatrix(slotViews_[k], k);
    if (roundEnd) {
        // Six projectors in a round make a batch of four and one of two. Slots 2 and 3 still hold
        // the first batch's state in the second, so they are zeroed and unbound here.
        for (int k = count; k < kProjectedSlots; ++k) {
            slotFades_[k] = 0.0f;
            slotScales_[k] = 0.0f;
            GetTextureStage(k).Disable();
            GetSamplerState(k).SetTexture(nullptr);
        }
    }
    // Uploaded after the clearing above, so that unused slots reach the shader as zeros.
    SetPixelConstants(kFadeRegister, slotFades_, 1);
    SetPixelConstants(kScaleRegister, slotScales_, 1);
    UnlockForDraw(ShadowStreamsOf(chunk));
    UnlockForDraw(ShadowIndicesOf(chunk));
    DrawIndexed(chunk);
}

void cubeDirectX::ProjectTextures(cubeScene* scene, cubeView* view, cubeVertexGroup* chunk)
{
    // Walks the chunk's shadows three times, once per round, packing the accepted projectors into
    // slots and drawing whenever the slots are full or the round ends. Projectors of different
    // rounds therefore never share a draw.
    if (!scene || !view || !chunk || !(scene->flags & kSceneShadowBits) || !(view->flags & kViewShadows))
        return;
    ApplyRenderFlags(kReceiverFlags, kReceiverBlend, kReceiverAlphaReference);
    bool factorSet = false;
    float eye[3];
    view->GetPosition(&eye[0], &eye[1], &eye[2]);
    for (float& e : eye)
        e = -e;
    const bool bump = (chunk->flags & kReceiverBumpLayout) != 0;

    for (int round = 0; round < 3; ++round) {
        int c = 0;
        for (cubeShadowObject* shadow : chunk->shadowReceivers) {
            cubeProjector* projector = shadow ? shadow->projector : nullptr;
            if (!projector || !InRound(round, projector->flags))
                continue;
            // Must come before the reach and distance below, which read the frustum's radius and
            // centre.
            projector->UpdateFrustum();
            const float reach = std::max(projector->lodOutDistance, projector->frustumRadius) * view->distanceScale;
            const float distance = std::sqrt(cubeMath::DistanceSquared(projector->frustumCentre, eye));
            float fade = 0.0f;
            // Full strength up to three quarters of the reach, then a linear fall to zero. With a
            // reach of 100, distance 75 gives 1, 90 gives 1 - 15 / 25 = 0.4, and anything past 100
            // gives 0 but still takes a slot.
            if (distance <= 0.75f * reach)
                fade = 1.0f;
            else if (distance <= reach)
                fade = 1.0f - (distance - 0.75f * reach) / (0.25f * reach);

            // The bump layout outranks the primitive type: a bump chunk takes shader 2 whether or
            // not it is a strip.
            cubeShader* shader = projector->shaders[bump ? 2 : (chunk->primitiveType == kPrimitiveTriangleStrip ? 1 : 0)];
            if (!shader)
                continue;
            SetShader(nullptr, shader, 0, 0);
            SetStreams(chunk);
            if (currentVertexShader)
                currentVertexShader->ApplyConstants(view, chunk);
            if (currentPixelShader)
                currentPixelShader->ApplyConstants(view, chunk);
            // Read only after SetShader, which decides whether a pixel program is bound; without
            // one, the texture stages do the blending.
            const bool fixedFunction = boundPixelProgram_ == nullptr;
            if (fixedFunction && !factorSet) {
                // The caster's image is black: the factor lets through what the shadow
                // colour word leaves of the receiver.
                textureFactor_ = 255u - GetShadowColour();
                SetRenderState(plat::gfx::kRsTextureFactor, textureFactor_);
                factorSet = true;
            }

            cubeTexture* texture = projector->GetTexture();
            cubeView* slotView = projector->view;
            float scale = kFixedScale * projector->rendererParameter;
            if (projector->flags & kProjectorFollowsCaster) {
                if (texture)
                    EnsureTextureResident(texture);
                // On failure c does not advance, so the next shadow reuses this slot and the batch
                // has no gaps.
                if (!FitProjectorView(shadow, c))
                    continue;
                slotView = fittedViews_[c].get();
                scale = kDynamicScale * projector->rendererParameter;
            } else if (projector->flags & kProjectorNoTexture) {
                continue;
            }
            // Recorded after the last check that can skip a projector, so slots 0 to c - 1 are
            // complete when the batch is drawn.
            slotFades_[c] = fade;
            slotScales_[c] = scale;
            slotViews_[c] = slotView;
            if (fixedFunction) {
                cubeTextureStage& stage = GetTextureStage(c);
                stage.SetColourConfig(kProjectedColourConfig);
                stage.SetAlphaConfig(kProjectedAlphaConfig);
            }
            cubeSamplerState& sampler = GetSamplerState(c);
            sampler.SetMipMode(0);
            sampler.SetLinearFilter(1);
            sampler.SetAddressU(kClamp);
            sampler.SetAddressV(kClamp);
            sampler.SetBorderColor(0);
            sampler.SetTexture(texture);
            // A full batch leaves no slot to clear. It must be drawn before c returns to 0,
            // because the next fit overwrites the view of slot 0.
            if (++c == kProjectedSlots) {
                DrawProjectedBatch(chunk, c, false);
                c = 0;
            }
        }
        if (c > 0)
            DrawProjectedBatch(chunk, c, true);
    }
    constantView_ = nullptr;
}

} // namespace tarn
