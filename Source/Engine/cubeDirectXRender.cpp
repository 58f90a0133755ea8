// The display device's drawing state and the order a scene is drawn in. Every state the
// engine sets passes through a cache here (render states, streams, indices, programs,
// vertex formats, textures, transforms), so that drawing what was drawn a moment ago
// costs no layer call at all. A scene is drawn for a view in seven render levels, with
// depth clears, particle systems, the colour boost and the pass callbacks between them.
#include <algorithm>
#include <cstring>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeParticleSystem.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeVertexBuffer.h"
#include "Engine/cubeView.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/GraphicsStates.h"

namespace tarn {

namespace {

namespace gfx = plat::gfx;

constexpr uint32_t kDefaultBlendWord = 0x10002;  // destination zero, source one
constexpr uint32_t kAdditiveBlendWord = 0x20002; // destination one, source one
constexpr uint32_t kScreenVertexFormat = 0x144;
constexpr uint32_t kAllChannels = 0xF;

// Stream-set kinds SetupGeometry binds as one interleaved stream, and the one of them
// that draws pre-transformed without programs.
constexpr uint32_t kInterleavedKindBits = 0xFF000;
constexpr uint32_t kSingleStreamKinds = kStreamWorld | kStreamProjected | kStreamWorldBump | kStreamLitWorld;

// Material flags the level drawing reads.
constexpr uint32_t kMaterialDepthWrite = 0x8000;
constexpr uint32_t kMaterialNoFog = 0x10000;
constexpr uint32_t kMaterialDepthPrePass = 0x40000;

// Levels whose row entries each name one chunk; the others draw a shader's materials
// with their draw lists of chunks.
constexpr bool kPerChunkLevels[cubeShader::kDrawRows] = {false, true, false, true, true, false, true};
constexpr int kProjectedLevel = 4;

// RenderScene: the far levels are drawn with these clip planes, the near ones get the
// colour boost, and a view with this flag draws the scene's particle systems.
constexpr float kFarNearClip = 1.0f;
constexpr float kFarFarClip = 10000.0f;
constexpr uint32_t kViewUpdateForClipPlanes = 262; // planes, projection and the device's matrices
constexpr float kNearColourBoost = 0.235f;
constexpr uint32_t kViewParticles = 0x20;
constexpr uint32_t kTargetUpToDate = 0x100;

// Fog modes of a scene.
constexpr int32_t kSceneFogBits = 0x70;
constexpr int32_t kSceneFogExp = 0x20;
constexpr int32_t kSceneFogExp2 = 0x40;

uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The transform cache slot and the layer's kind of an engine transform kind; -1 for none.
int TransformSlot(int kind)
{
    switch (kind) {
    case kTransformKindWorld: return 0;
    case kTransformKindView: return 1;
    case kTransformKindProjection: return 2;
    default: return -1;
    }
}
constexpr gfx::TransformKind kLayerTransforms[3] = {gfx::kTransformWorld, gfx::kTransformView,
                                                    gfx::kTransformProjection};

cubeVertexBuffer* StreamsOf(const cubeVertexGroup* chunk)
{
    return chunk ? static_cast<cubeVertexBuffer*>(chunk->vertexBuffer) : nullptr;
}
cubeIndexBuffer* IndicesOf(const cubeVertexGroup* chunk)
{
    return chunk ? static_cast<cubeIndexBuffer*>(chunk->indexBuffer) : nullptr;
}

} // namespace

// ---- The render-state cache ----

void cubeDirectX::InvalidateRenderCaches()
{
    std::fill(std::begin(renderStates_), std::end(renderStates_), kUnknownState);
    renderFlags_ = 0;
    std::fill(std::begin(streamBuffers_), std::end(streamBuffers_), nullptr);
    std::fill(std::begin(streamObjects_), std::end(streamObjects_), nullptr);
    boundIndices_ = nullptr;
    boundVertexProgram_ = nullptr;
    boundPixelProgram_ = nullptr;
    currentShader = nullptr;
    currentVertexShader = nullptr;
    currentPixelShader = nullptr;
    currentDeclaration = nullptr;
    boundFormat_ = kScreenVertexFormat;
    std::fill(std::begin(transformsValid_), std::end(transformsValid_), false);
}

uint32_t cubeDirectX::GetRenderStateCache(int state) const
{
    return state >= 0 && state < kRenderStateCount ? renderStates_[state] : kUnknownState;
}

void cubeDirectX::SetRenderState(int state, uint32_t value)
{
    if (state < 0 || state >= kRenderStateCount || renderStates_[state] == value)
        return;
    renderStates_[state] = value;
    if (device_)
        SetLastResult(device_->SetRenderState(state, value));
}

int cubeDirectX::ApplyRenderFlags(uint32_t renderFlags, uint32_t blendWord, uint32_t alphaReference)
{
    // The changes are collected first and set after, so a word costs one call per state
    // that really changes.
    struct Change {
        int state;
        uint32_t value;
    };
    Change changes[16];
    int count = 0;
    auto add = [&](int state, uint32_t value) { changes[count++] = {state, value}; };
    // The two factors of a blend word, each only where it differs from the cached half.
    auto addBlend = [&](uint32_t word) {
        if ((word & 0xFFFF) != (blendWord_ & 0xFFFF))
            add(gfx::kRsSrcBlend, word & 0xFFFF);
        if ((word >> 16) != (blendWord_ >> 16))
            add(gfx::kRsDestBlend, word >> 16);
        blendWord_ = word;
    };

    const uint32_t previous = renderFlags_;
    const uint32_t changed = renderFlags ^ previous;
    const uint32_t turnedOn = changed & renderFlags;
    if (changed) {
        if (changed & kRenderNoCulling)
            add(gfx::kRsCullMode, (renderFlags & kRenderNoCulling) ? gfx::kCullNone : static_cast<uint32_t>(cullMode_));
        if (changed & kRenderSpecular)
            add(gfx::kRsSpecularEnable, (renderFlags & kRenderSpecular) ? 1 : 0);
        if (changed & kRenderAlphaTest)
            add(gfx::kRsAlphaTestEnable, (renderFlags & kRenderAlphaTest) ? 1 : 0);
        if (changed & kRenderBlending) {
            if (renderFlags & kRenderBlending) {
                add(gfx::kRsAlphaBlendEnable, 1);
                if (blendWord != blendWord_)
                    addBlend(blendWord);
            } else {
                add(gfx::kRsAlphaBlendEnable, 0);
                if (blendWord_ != kDefaultBlendWord)
                    addBlend(kDefaultBlendWord);
            }
        }
        if (turnedOn & kRenderAdditive) {
            add(gfx::kRsAlphaBlendEnable, 1);
            if (blendWord_ != kAdditiveBlendWord)
                addBlend(kAdditiveBlendWord);
        }
        // Both flat bits give flat shading.
        if (turnedOn & kRenderFlatShading)
            add(gfx::kRsShadeMode, gfx::kShadeFlat);
        if (turnedOn & kRenderFlatShadingToo)
            add(gfx::kRsShadeMode, gfx::kShadeFlat);
        if (turnedOn & kRenderGouraudShading)
            add(gfx::kRsShadeMode, gfx::kShadeGouraud);
    }
    if ((renderFlags & kRenderAlphaTest) && alphaReference != alphaReference_) {
        add(gfx::kRsAlphaRef, alphaReference);
        alphaReference_ = alphaReference;
    }
    if ((renderFlags & kRenderBlending) && blendWord != blendWord_)
        addBlend(blendWord);

    for (int i = 0; i < count; ++i)
        SetRenderState(changes[i].state, changes[i].value);
    renderFlags_ = renderFlags;
    return 0;
}

void cubeDirectX::SetZWrite(bool on)
{
    if ((zWrite_ != 0) == on)
        return;
    zWrite_ = on ? 1 : 0;
    SetRenderState(gfx::kRsZWriteEnable, on ? 1 : 0);
}

void cubeDirectX::SetCullMode(int mode)
{
    if (mode == cullMode_)
        return;
    cullMode_ = mode;
    if (device_)
        SetLastResult(device_->SetRenderState(gfx::kRsCullMode, static_cast<uint32_t>(mode)));
}

void cubeDirectX::SetColorWriteMask(uint32_t mask)
{
    colorWriteMask_ = mask;
    SetRenderState(gfx::kRsColorWriteEnable, mask & kAllChannels);
}

// ---- Streams, indices and programs ----

int cubeDirectX::SetVertexStream(cubeVertexStream* stream)
{
    if (!stream || stream->streamNumber < 0 || stream->streamNumber >= kStreamCount)
        return 0;
    const int number = stream->streamNumber;
    streamObjects_[number] = stream;
    if (stream->buffer != streamBuffers_[number]) {
        streamBuffers_[number] = stream->buffer;
        if (device_)
            SetLastResult(device_->SetStreamSource(number, stream->buffer, 0, static_cast<uint32_t>(stream->stride)));
    }
    return 0;
}

int cubeDirectX::SetIndexStream(cubeIndexBuffer* buffer)
{
    gfx::Buffer* indices = buffer ? buffer->buffer : nullptr;
    if (indices != boundIndices_) {
        boundIndices_ = indices;
        if (device_)
            SetLastResult(device_->SetIndices(indices));
    }
    return 0;
}

void cubeDirectX::SetStreams(cubeVertexGroup* chunk, cubeVertexBuffer* streams)
{
    if (chunk) {
        streams = StreamsOf(chunk);
        if (cubeIndexBuffer* indices = IndicesOf(chunk))
            SetIndexStream(indices);
    }
    if (!streams) {
        // Whatever comes next binds stream 0 again.
        streamBuffers_[0] = nullptr;
        streamObjects_[0] = nullptr;
        return;
    }
    SetVertexStream(streams->interleaved ? streams->interleaved : streams->StreamOf(kStreamGeometry));
}

void cubeDirectX::BindVertexObject(cubeVertexShader* vertex)
{
    if (!vertex || !device_)
        return;
    if (vertex->shader) {
        if (vertex->declaration != currentDeclaration) {
            currentDeclaration = vertex->declaration;
            SetLastResult(device_->SetVertexDeclaration(static_cast<gfx::VertexDeclaration*>(currentDeclaration)));
            // A format set after this must reach the layer again.
            boundFormat_ = 0;
        }
        return;
    }
    if (vertex->fvf == boundFormat_)
        return;
    UnbindVertexProgram();
    boundFormat_ = vertex->fvf;
    SetLastResult(device_->SetFVF(boundFormat_));
}

void cubeDirectX::UnbindVertexProgram()
{
    if (currentDeclaration) {
        currentDeclaration = nullptr;
        device_->SetVertexDeclaration(nullptr);
    }
    if (boundVertexProgram_) {
        boundVertexProgram_ = nullptr;
        device_->SetVertexShader(nullptr);
    }
}

void cubeDirectX::BindPrograms(cubeVertexShader* vertex, cubePixelShader* pixel)
{
    gfx::VertexShader* vertexProgram = vertex ? vertex->shader : nullptr;
    gfx::PixelShader* pixelProgram = pixel ? pixel->shader : nullptr;
    if (vertexProgram != boundVertexProgram_) {
        boundVertexProgram_ = vertexProgram;
        if (device_)
            SetLastResult(device_->SetVertexShader(vertexProgram));
    }
    if (pixelProgram != boundPixelProgram_) {
        boundPixelProgram_ = pixelProgram;
        if (device_)
            SetLastResult(device_->SetPixelShader(pixelProgram));
    }
}

void cubeDirectX::SetShader(cubeVertexGroup* chunk, cubeShader* shader, int pass, int passType)
{
    if (chunk && chunk->shader)
        shader = chunk->shader;
    if (!shader)
        return;
    cubeVertexShader* vertex = shader->GetPassVertexShader(passType, pass);
    cubePixelShader* pixel = shader->GetPassPixelShader(pass);
    currentShader = shader;
    currentVertexShader = vertex;
    currentPixelShader = pixel;
    BindVertexObject(vertex);
    BindPrograms(vertex, pixel);
}

void cubeDirectX::SetupGeometry(cubeVertexGroup* chunk, cubeView* view, cubeVertexBuffer* streams, cubeShader* shader)
{
    if (chunk) {
        streams = StreamsOf(chunk);
        if (!shader)
            shader = chunk->shader;
    }
    if (!streams || !shader) {
        BindPrograms(nullptr, nullptr);
        return;
    }
    cubeVertexShader* vertex = shader->GetPassVertexShader(0, 0);
    cubePixelShader* pixel = shader->GetPassPixelShader(0);
    if (streams->kinds & kInterleavedKindBits) {
        if (streams->kinds & kStreamScreen) {
            // Screen vertices are drawn as they are, without programs.
            if (device_) {
                UnbindVertexProgram();
                if (boundFormat_ != kScreenVertexFormat) {
                    boundFormat_ = kScreenVertexFormat;
                    SetLastResult(device_->SetFVF(kScreenVertexFormat));
                }
            }
            SetVertexStream(streams->interleaved);
            vertex = nullptr;
            pixel = nullptr;
        } else if (streams->kinds & kSingleStreamKinds) {
            SetVertexStream(streams->interleaved);
        }
    } else {
        for (uint32_t kind : {kStreamGeometry, kStreamBone, kStreamBump, kStreamTexture0, kStreamTexture1})
            if (cubeVertexStream* stream = streams->StreamOf(kind))
                SetVertexStream(stream);
    }
    ++streams->useCount;
    if (vertex) {
        if (vertex->shader)
            vertex->ApplyConstants(view, chunk);
        BindVertexObject(vertex);
    }
    if (pixel && pixel->shader)
        pixel->ApplyConstants(view, chunk);
    BindPrograms(vertex, pixel);
}

// ---- Textures and samplers ----

bool cubeDirectX::SetMaterialStages(cubeMaterial* material, cubeVertexGroup* chunk)
{
    if (!material)
        return true;
    // A material may have more stages than the device has samplers; those past the
    // device's last sampler are not bound.
    const int stages = std::max(material->GetLevelStageCount(99), 0);
    const int bound = std::min({stages, samplerCount_, int(kStageCount)});
    const bool fixedFunction = boundPixelProgram_ == nullptr;
    for (int c = 0; c < bound; ++c) {
        cubeMaterialStage* stage = material->GetLevelStage(c);
        cubeTexture* texture = material->GetStageTexture(chunk, c);
        if (texture && !EnsureTextureResident(texture))
            return false;
        cubeSamplerState& sampler = GetSamplerState(c);
        sampler.SetTexture(texture);
        if (!stage)
            continue;
        if (fixedFunction) {
            cubeTextureStage& textureStage = GetTextureStage(c);
            textureStage.SetColourConfig(stage->stateCache.colorPreset);
            textureStage.SetAlphaConfig(stage->stateCache.alphaPreset);
            textureStage.SetTexCoordIndex(c);
        }
        sampler.SetMipMode(stage->mipFilter);
        sampler.SetLodBias(LodBias() + stage->lodBias);
        sampler.SetAddressU(stage->address[0]);
        sampler.SetAddressV(stage->address[1]);
        sampler.SetAddressW(stage->address[2]);
        sampler.SetLinearFilter(stage->filterSwitches[0]);
    }
    if (bound < kStageCount)
        GetTextureStage(bound).Disable();
    return true;
}

void cubeDirectX::SetLodBias(float bias)
{
    if (!device_)
        return;
    cubeGraphicsDevice::SetLodBias(bias);
    for (int n = 0; n < samplerCount_ && n < kStageCount; ++n)
        GetSamplerState(n).SetLodBias(bias);
}

int cubeDirectX::SetFilterQuality(int quality, int sampler)
{
    uint32_t filter = gfx::kFilterLinear;
    int anisotropy = 1;
    if (quality <= 0) {
        for (int n = 0; n < kStageCount; ++n)
            GetSamplerState(n).linearMip = 0;
    } else if (GetFlags() & kDeviceFlagMipLinear) {
        for (int n = 0; n < kStageCount; ++n)
            GetSamplerState(n).linearMip = 1;
        if (quality > 1) {
            filter = gfx::kFilterAnisotropic;
            anisotropy = std::min(quality, maxAnisotropy_);
        }
    } else {
        anisotropy = 0;
    }
    const int first = sampler < 0 ? 0 : sampler;
    const int end = sampler < 0 ? std::min(samplerCount_, int(kStageCount)) : std::min(sampler + 1, int(kStageCount));
    for (int n = first; n < end; ++n) {
        if (GetFlags() & kDeviceFlagMinAnisotropic)
            gfx::SetSamplerState(n, gfx::kSamplerMinFilter, filter);
        if (GetFlags() & kDeviceFlagMagAnisotropic)
            gfx::SetSamplerState(n, gfx::kSamplerMagFilter, filter);
        gfx::SetSamplerState(n, gfx::kSamplerMaxAnisotropy, static_cast<uint32_t>(anisotropy));
    }
    currentAnisotropy_ = anisotropy;
    return 0;
}

// ---- Transforms, viewport and fog ----

void cubeDirectX::SetTransform(int kind, const float* matrix)
{
    const int slot = TransformSlot(kind);
    if (slot < 0 || !matrix)
        return;
    if (transformsValid_[slot] && std::memcmp(transforms_[slot], matrix, sizeof transforms_[slot]) == 0)
        return;
    std::memcpy(transforms_[slot], matrix, sizeof transforms_[slot]);
    transformsValid_[slot] = true;
    if (device_)
        SetLastResult(device_->SetTransform(kLayerTransforms[slot], matrix));
}

void cubeDirectX::SetViewport(cubeView* view)
{
    if (!view)
        return;
    if (device_) {
        gfx::Viewport viewport;
        viewport.x = view->viewportLeft;
        viewport.y = view->viewportTop;
        viewport.width = view->viewportWidth;
        viewport.height = view->viewportHeight;
        viewport.minZ = 0.0f;
        viewport.maxZ = 1.0f;
        SetLastResult(device_->SetViewport(viewport));
    }
    // A mirrored view sees its triangles wound the other way. The device and the state
    // cache are both told, even when the mode is the one last chosen: a word without
    // culling since then left them at none, and with the word's culling bit cleared below
    // nothing else would turn culling on again (the rest of the frame would draw back
    // faces), nor off again for the next word without culling.
    cullMode_ = (view->flags & kViewMirrored) ? int(gfx::kCullCCW) : int(gfx::kCullCW);
    renderStates_[gfx::kRsCullMode] = static_cast<uint32_t>(cullMode_);
    if (device_)
        SetLastResult(device_->SetRenderState(gfx::kRsCullMode, static_cast<uint32_t>(cullMode_)));
    // The next flag word decides culling again, whatever the last one said.
    renderFlags_ &= ~kRenderNoCulling;
}

void cubeDirectX::SetViewportRecord(int32_t left, int32_t top, int32_t width, int32_t height, int32_t nearValue,
                                    int32_t farValue)
{
    const int32_t values[6] = {left, top, width, height, nearValue, farValue};
    std::memcpy(viewportRecord_, values, sizeof values);
}

void cubeDirectX::SetFog(cubeScene* scene)
{
    if (!scene)
        return;
    const int32_t mode = scene->GetFogMode() & kSceneFogBits;
    if (mode == 0) {
        fogActive_ = 0;
        SetRenderState(gfx::kRsFogEnable, 0);
        return;
    }
    fogActive_ = 1;
    SetRenderState(gfx::kRsFogColor, scene->GetFogColorPacked() & 0xFFFFFFu);
    SetRenderState(gfx::kRsFogStart, FloatBits(scene->GetFogStart()));
    SetRenderState(gfx::kRsFogEnd, FloatBits(scene->GetFogEnd()));
    SetRenderState(gfx::kRsFogDensity, FloatBits(scene->GetFogDensity()));
    const uint32_t vertexMode = mode == kSceneFogExp ? gfx::kFogExp : mode == kSceneFogExp2 ? gfx::kFogExp2 : gfx::kFogLinear;
    SetRenderState(gfx::kRsFogVertexMode, vertexMode);
}

void cubeDirectX::SetLevelFog(int level, bool on)
{
    if (level >= 0 && level < cubeShader::kDrawRows)
        levelFog_[level] = on ? 1 : 0;
}

// ---- Levels and passes ----

void cubeDirectX::DrawIndexed(cubeVertexGroup* chunk)
{
    if (!device_)
        return;
    SetLastResult(device_->DrawIndexedPrimitive(static_cast<gfx::PrimitiveType>(chunk->primitiveType), chunk->vertexOffset,
                                                0, static_cast<uint32_t>(chunk->vertexCount),
                                                static_cast<uint32_t>(chunk->indexOffset),
                                                static_cast<uint32_t>(chunk->primitiveCount)));
}

cubeDirectX::DepthBiasScope::DepthBiasScope(cubeDirectX& device, const cubeVertexGroup& chunk)
    : device_(device), biased_((chunk.flags & kGroupDepthBias) && chunk.depthBias != 0.0f)
{
    if (biased_)
        Set(chunk.depthBias);
}

cubeDirectX::DepthBiasScope::~DepthBiasScope()
{
    if (biased_)
        Set(0.0f);
}

void cubeDirectX::DepthBiasScope::Set(float steps)
{
    // One step of slope per step keeps a mark seen at a grazing angle (the road ahead
    // from the cockpit) over the road; the constant covers the mark seen from above.
    // (0 - steps: no bias is +0, the bits of the state's default, never -0.)
    device_.SetRenderState(gfx::kRsSlopeScaleDepthBias, FloatBits(0.0f - steps));
    device_.SetRenderState(gfx::kRsDepthBias, FloatBits(0.0f - 2.0f * steps));
}

void cubeDirectX::DrawChunk(cubeView* view, cubeMaterial* material, cubeVertexGroup* chunk, bool zWrite)
{
    if (!chunk)
        return;
    SetStreams(chunk);
    const DepthBiasScope bias(*this, *chunk);
    if (!SetMaterialStages(material, chunk))
        return;
    if (currentPixelShader)
        currentPixelShader->ApplyConstants(view, chunk);
    SetZWrite((material->flags & kMaterialDepthWrite) ? true : zWrite);
    if (currentVertexShader && !currentVertexShader->ApplyConstants(view, chunk))
        return;
    // A pooled buffer filled during the frame may still be locked: its data goes up
    // before the draw reads it.
    if (cubeVertexBuffer* streams = StreamsOf(chunk); streams && streams->IsLocked())
        UnlockVertexBuffer(streams, 0);
    if (cubeIndexBuffer* indices = IndicesOf(chunk); indices && indices->IsLocked())
        UnlockIndexBuffer(indices);
    if (!zWrite && (material->flags & kMaterialDepthPrePass)) {
        // Depth first, then the colour of exactly the pixels that won.
        SetRenderState(gfx::kRsColorWriteEnable, 0);
        SetZWrite(true);
        DrawIndexed(chunk);
        SetRenderState(gfx::kRsZFunc, gfx::kCmpEqual);
        SetRenderState(gfx::kRsColorWriteEnable, kAllChannels);
        SetZWrite(false);
        DrawIndexed(chunk);
        SetRenderState(gfx::kRsZFunc, gfx::kCmpLessEqual);
        return;
    }
    DrawIndexed(chunk);
}

int cubeDirectX::DrawRenderLevel(cubeScene* scene, cubeView* view, int level, bool zWrite, bool clear)
{
    if (level < 0 || level >= cubeShader::kDrawRows)
        return 0;
    SetRenderState(gfx::kRsFogEnable, (fogActive_ && levelFog_[level]) ? 1 : 0);
    cubeDrawRow& row = DrawRow(level);
    for (int n = 0; n < row.count; ++n) {
        const cubeDrawRowEntry& entry = row.entries[n];
        cubeShader* shader = entry.shader;
        if (!shader)
            continue;
        cubeVertexGroup* chunk = kPerChunkLevels[level] ? static_cast<cubeVertexGroup*>(entry.binding) : nullptr;
        int passes = 0;
        int last = 0;
        shader->GetPassRange(scene, &passes, &last);
        if (chunk && chunk->drawClass != level)
            passes = 0;
        for (int pass = 0; pass < passes; ++pass) {
            SetShader(nullptr, shader, pass, 0);
            cubeMaterial* const* materials = chunk ? &chunk->material : shader->rowMaterials[level].data();
            const size_t materialCount = chunk ? 1 : shader->rowMaterials[level].size();
            for (size_t m = 0; m < materialCount; ++m) {
                cubeMaterial* material = materials[m];
                if (!material)
                    continue;
                const cubeMaterialStage* first = material->GetLevelStage(0);
                const uint32_t blendWord =
                    uint32_t(material->destinationBlend) << 16 | (uint32_t(material->sourceBlend) & 0xFFFF);
                ApplyRenderFlags(material->GetLevelRenderFlags(0), blendWord,
                                 first ? static_cast<uint32_t>(first->fileValues[3]) : 0);
                const uint32_t fog = renderStates_[gfx::kRsFogEnable];
                if (material->flags & kMaterialNoFog)
                    SetRenderState(gfx::kRsFogEnable, 0);
                if (chunk) {
                    DrawChunk(view, material, chunk, zWrite);
                } else {
                    // Indexing: a draw never adds to a list, but the list is the frame's.
                    for (size_t c = 0; c < material->drawList.size(); ++c)
                        DrawChunk(view, material, material->drawList[c], zWrite);
                }
                if (material->flags & kMaterialNoFog)
                    SetRenderState(gfx::kRsFogEnable, fog);
                if (clear && pass == last)
                    material->drawList.clear();
            }
        }
        if (level == kProjectedLevel && chunk && !chunk->shadowReceivers.empty())
            ProjectTextures(scene, view, chunk);
    }
    if (clear)
        ClearDrawRow(level, true);
    return 0;
}

void cubeDirectX::SetPassCallback(PassCallback callback)
{
    passCallbacks_.clear();
    if (callback)
        passCallbacks_.push_back(callback);
}

void cubeDirectX::AddPassCallback(PassCallback callback)
{
    if (callback && std::find(passCallbacks_.begin(), passCallbacks_.end(), callback) == passCallbacks_.end())
        passCallbacks_.push_back(callback);
}

void cubeDirectX::NotifyPass(int pass, cubeView* view)
{
    for (PassCallback callback : passCallbacks_)
        callback(pass, view);
}

int cubeDirectX::RenderScene(cubeScene* scene, cubeView* view, bool clear)
{
    if (!scene || !view)
        return -1;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    view->GetClipPlanes(&nearPlane, &farPlane);
    if (!clipping_) {
        clipping_ = 1;
        SetRenderState(gfx::kRsClipping, 1);
    }
    if (scene->flags & kSceneFogChanged) {
        scene->flags &= ~kSceneFogChanged;
        SetFog(scene);
    }
    if (fogActive_)
        SetRenderState(gfx::kRsFogEnable, 1);
    SetZWrite(false);
    SetSceneConstants(scene, view);
    SetPixelSceneConstants();
    Clear(view, 0);

    auto drawParticles = [&](PtrList<cubeParticleSystem>& list, int switched) {
        if (!(view->flags & kViewParticles))
            return;
        // Node by node: the list grows with the field (each car's windscreen has its own).
        list.ForEach([&](cubeParticleSystem* system) {
            if (system && (switched < 0 || (system->switchWord != 0) == (switched != 0)))
                system->Render(scene, view);
        });
    };

    // The far levels see everything up to the far plane of the sky. The view's matrices
    // change under the same view, so the programs' copy of them (c0-c3, kept per view) is
    // sent again at the next draw, as after the planes are restored.
    view->SetClipPlanes(kFarNearClip, kFarFarClip);
    view->Update(kViewUpdateForClipPlanes);
    constantView_ = nullptr;
    DrawRenderLevel(scene, view, 0, true, clear);
    NotifyPass(0, view);
    DrawRenderLevel(scene, view, 1, false, clear);
    view->SetClipPlanes(nearPlane, farPlane);
    view->Update(kViewUpdateForClipPlanes);
    constantView_ = nullptr;
    NotifyPass(1, view);

    Clear(view, kClearDepth);
    DrawRenderLevel(scene, view, 2, true, clear);
    SetZWrite(false);
    drawParticles(scene->particleSystems[0], -1);
    NotifyPass(2, view);
    DrawRenderLevel(scene, view, 3, false, clear);
    SetZWrite(false);
    drawParticles(scene->particleSystems[1], -1);
    NotifyPass(3, view);
    SetZWrite(false);
    drawParticles(scene->particleSystems[2], 1);
    DrawRenderLevel(scene, view, 4, false, clear);
    SetZWrite(false);
    drawParticles(scene->particleSystems[2], 0);
    NotifyPass(4, view);

    Clear(view, kClearDepth);
    SetMaterialColourBoost(kNearColourBoost, kNearColourBoost, kNearColourBoost, 0.0f);
    DrawRenderLevel(scene, view, 5, true, clear);
    NotifyPass(5, view);
    DrawRenderLevel(scene, view, 6, false, clear);
    SetMaterialColourBoost(0.0f, 0.0f, 0.0f, 0.0f);
    NotifyPass(6, view);

    SetZWrite(true);
    if (fogActive_)
        SetRenderState(gfx::kRsFogEnable, 0);
    if (view->renderTarget)
        view->renderTarget->flags |= kTargetUpToDate;
    return 0;
}

} // namespace tarn
