// The shader constant caches of the display device. Shader programs read their inputs
// from fixed registers that every program shares; the engine writes them often and mostly
// with what they already hold, so each register is compared with the cache first and only
// a change goes to the graphics layer, one register per call.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeProjector.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeView.h"
#include "Framework/Trace.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace tarn {

namespace {


constexpr int kRegisterBytes = 4 * sizeof(float);
// The entries ResetConstantCaches zeroes: what the shipped programs read before any
// per-draw upload (the scene, material and light registers).
constexpr int kZeroedVertexRegisters = 96;
constexpr int kZeroedPixelRegisters = 8;
constexpr int kScalarRegister = 40;
constexpr int kViewProjectionRegister = 0;
constexpr int kWorldRegister = 4;
constexpr int kEyeRegister = 8;
constexpr int kFogRegister = 9;
// The shaders fog a vertex by c9.y - distance x c9.x = (end - distance) / (end - start).
// A fog that starts where it ends (or, set in the other order, ends before it starts) is
// a step at its end, taken over this many metres so that the register stays finite.
constexpr float kFogStepWidth = 1e-3f;
constexpr int kMaterialRegister = 12;
constexpr int kViewMatrixRegister = 16;
constexpr int kCameraMatrixRegister = 20;
constexpr int kProjectedTextureRegister = 24;
constexpr int kProjectorDirectionRegister = 41;
constexpr int kLightPositionRegister = 72;
constexpr int kSpotColourRegister = 80;
constexpr int kSpotDirectionRegister = 88;
constexpr int kLevel1LightColourRegister = 84;
constexpr int kLevel2LightColourRegister = 136;
constexpr int kLightRegisters = 8;
constexpr int kPixelMaterialRegister = 0;
constexpr int kPixelLerpRegister = 4;
constexpr int kPixelShadowRegister = 5;

// Vertex constant-set flags (the description files' SHADERCONSTANTS).
constexpr uint32_t kVertexViewProjection = 0x1;
constexpr uint32_t kVertexMaterialLight = 0x4;
constexpr uint32_t kVertexShadowProject = 0x8;
constexpr uint32_t kVertexOmniLight = 0x20;
constexpr uint32_t kVertexBumpMap = 0x100;
constexpr uint32_t kVertexShadowDraw = 0x200;
constexpr uint32_t kVertexUserDefined = 0x1000;
// Pixel constant-set flags.
constexpr uint32_t kPixelCubeMapBlend = 0x20000;
constexpr uint32_t kPixelShadowProject = 0x40000;
// The pixel capability code of a device whose pixel stages are fixed-function only.
constexpr int kFixedFunctionPixelCode = 256;
// The vertex kind of level-2 programs, which loop over the lights with i0.
constexpr int32_t kLevel2Kind = 3;
// Binding flag: the world matrix is folded into c0-c3 for the program that reads no c4-c7,
// the shadow caster's (every group of a moveable instance has it).
constexpr uint32_t kBindingCombined = 0x8000;
// Geometry flags: the owner's selected lights are point lights, resp. spot lights.
constexpr uint32_t kGeometryPointLights = 0x4000000;
constexpr uint32_t kGeometrySpotLights = 0x2000000;
constexpr int kTextureFactorState = 60;

constexpr float kConstantsIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// i0 without point lights: no lights, the loop start 0 and step 1 the programs use.
constexpr int32_t kNoLightsLoop[4] = {0, 0, 1, 0};

const float kZeroRegister[4] = {};

// out = a x b, row-vector 4 x 4 matrices.
void MultiplyMatrices(const float* a, const float* b, float* out)
{
    float result[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] +
                                a[4 * r + 3] * b[12 + c];
    std::memcpy(out, result, sizeof result);
}

// Where the eye stands: views store the world-to-view position, the eye's negated.
void EyeRegister(cubeView* view, float* out)
{
    view->GetPosition(&out[0], &out[1], &out[2]);
    out[0] = -out[0];
    out[1] = -out[1];
    out[2] = -out[2];
    out[3] = 0.0f;
}

// view x projection x the bias that takes clip space to texture space, with the half-texel
// offset of the view's viewport.
void ProjectedTextureMatrix(cubeView* view, float* out)
{
    const float width = view->viewportWidth > 0 ? static_cast<float>(view->viewportWidth) : 1.0f;
    const float height = view->viewportHeight > 0 ? static_cast<float>(view->viewportHeight) : 1.0f;
    const float bias[16] = {0.5f, 0.0f, 0.0f, 0.0f,                        //
                            0.0f, -0.5f, 0.0f, 0.0f,                       //
                            0.0f, 0.0f, 1.0f, 0.0f,                        //
                            0.5f + 0.5f / width, 0.5f + 0.5f / height, 0.0f, 1.0f};
    MultiplyMatrices(view->transform.matrix, view->projection.matrix, out);
    MultiplyMatrices(out, bias, out);
}

// The world record a binding draws with: its geometry's owner instance's, or none
// (identity) for geometry without an owner.
const cubeMatrixRecord* BindingWorld(cubeVertexGroup* binding)
{
    if (binding == nullptr || binding->owner == nullptr || binding->owner->owner == nullptr)
        return nullptr;
    return &binding->owner->owner->world;
}

// The lights selected for the binding's geometry; the registers hold eight.
int BindingLights(cubeVertexGroup* binding, cubeLight* const** lights)
{
    *lights = nullptr;
    if (binding == nullptr || binding->owner == nullptr || binding->owner->owner == nullptr)
        return 0;
    cubeInstance* instance = binding->owner->owner;
    *lights = instance->selectedLights;
    int count = instance->selectedLightCount;
    if (count < 0)
        return 0;
    return count < kLightRegisters ? count : kLightRegisters;
}

// The stage a pixel shader's lerp stage names in the binding's material, or null.
cubeMaterialStage* LerpStage(cubePixelShader* shader, cubeVertexGroup* binding)
{
    if (binding == nullptr || binding->material == nullptr)
        return nullptr;
    return binding->material->GetLevelStage(shader->lerpStage);
}

// How many of count registers from first fit a cache of size registers; the rest are
// traced and dropped, since they name no register the layer has.
int RegistersInCache(const char* kind, int first, int count, int size)
{
    if (first < 0 || count <= 0)
        return 0;
    if (first >= size || count > size - first) {
        int kept = first >= size ? 0 : size - first;
        TRACE(2, "Dropped %s constants %d to %d: the registers end at %d\n", kind, first + kept, first + count - 1,
              size - 1);
        return kept;
    }
    return count;
}

// A point or spot light's two registers: the position with the squared range, and the
// colour with the inverse range (0 for a light without range).
void LightRegisters(const cubeLight& light, float position[4], float colour[4])
{
    const float range = light.GetRange();
    position[0] = light.worldPosition[0];
    position[1] = light.worldPosition[1];
    position[2] = light.worldPosition[2];
    position[3] = range * range;
    colour[0] = colour[1] = colour[2] = 0.0f;
    colour[3] = range != 0.0f ? 1.0f / range : 0.0f;
    light.GetColor(2, &colour[0], &colour[1], &colour[2]);
}

} // namespace

int cubeDirectX::SetVertexConstants(int first, const float* values, int count)
{
    int kept = RegistersInCache("vertex", first, count, kVertexConstantCount);
    for (int n = 0; n < kept; ++n) {
        const float* value = values + 4 * n;
        float* cached = vertexConstants_[first + n];
        if (std::memcmp(cached, value, kRegisterBytes) == 0)
            continue;
        // A refused upload leaves the cache as it was, so the next one tries again.
        if (device_ != nullptr && device_->SetVertexShaderConstantF(first + n, value, 1) == plat::gfx::kOk)
            std::memcpy(cached, value, kRegisterBytes);
    }
    return count;
}

int cubeDirectX::ClearVertexConstants(int first, int count)
{
    int kept = RegistersInCache("vertex", first, count, kVertexConstantCount);
    for (int n = 0; n < kept; ++n) {
        float* cached = vertexConstants_[first + n];
        if (std::memcmp(cached, kZeroRegister, kRegisterBytes) == 0)
            continue;
        if (device_ != nullptr)
            device_->SetVertexShaderConstantF(first + n, kZeroRegister, 1);
        std::memcpy(cached, kZeroRegister, kRegisterBytes);
    }
    return count;
}

int cubeDirectX::SetPixelConstants(int first, const float* values, int count)
{
    int kept = RegistersInCache("pixel", first, count, kPixelConstantCount);
    for (int n = 0; n < kept; ++n) {
        const float* value = values + 4 * n;
        float* cached = pixelConstants_[first + n];
        if (std::memcmp(cached, value, kRegisterBytes) == 0)
            continue;
        if (device_ != nullptr)
            device_->SetPixelShaderConstantF(first + n, value, 1);
        std::memcpy(cached, value, kRegisterBytes);
    }
    return count;
}

// All bytes 0xFF is a NaN pattern no upload compares equal to bytewise, so every
// register differs from it.
void cubeDirectX::InvalidateVertexConstantCache()
{
    std::memset(vertexConstants_, 0xFF, sizeof vertexConstants_);
    loopConstantValid_ = false;
}

void cubeDirectX::SetLoopConstant(const int32_t* values)
{
    if (loopConstantValid_ && std::memcmp(loopConstant_, values, sizeof loopConstant_) == 0)
        return;
    if (device_ == nullptr || device_->SetVertexShaderConstantI(0, values, 1) != plat::gfx::kOk)
        return;
    std::memcpy(loopConstant_, values, sizeof loopConstant_);
    loopConstantValid_ = true;
}

void cubeDirectX::InvalidatePixelConstantCache() { std::memset(pixelConstants_, 0xFF, sizeof pixelConstants_); }

void cubeDirectX::InvalidateShaderConstantCaches()
{
    InvalidateVertexConstantCache();
    InvalidatePixelConstantCache();
}

void cubeDirectX::ResetConstantCaches(int vertexCode, int pixelCode)
{
    vertexCapabilityCode_ = vertexCode;
    pixelCapabilityCode_ = pixelCode;
    std::memset(vertexConstants_, 0, kZeroedVertexRegisters * kRegisterBytes);
    std::memset(pixelConstants_, 0, kZeroedPixelRegisters * kRegisterBytes);
    // A new layer device may hold another i0 than the one last sent, and zeroed
    // transform registers.
    loopConstantValid_ = false;
    transformRegistersCurrent_ = false;
}

void cubeDirectX::SetScalarConstant(float value)
{
    const float scalar[4] = {value, 0.0f, 0.0f, 0.0f};
    SetVertexConstants(kScalarRegister, scalar, 1);
}

void cubeDirectX::SetSceneConstants(cubeScene* scene, cubeView* view)
{
    constantMaterial_ = nullptr;
    constantLights_ = nullptr;
    constantView_ = nullptr;
    // c4-c7 become the identity below, which is what no world record stands for.
    constantWorld_ = nullptr;
    if (scene != nullptr) {
        constantScene_ = scene;
        PtrList<cubeLight>& directional = scene->LightList(kLightDirectional);
        constantFirstLight_ = directional.GetCount() > 0 ? directional.GetAt(0) : nullptr;
        float shadow[4];
        cubeMath::ShadowColor(scene, constantFirstLight_, shadow);
        SetShadowColour(static_cast<uint32_t>(shadow[3] * 255.0f) << 24);
        const float range = std::max(scene->GetFogEnd() - scene->GetFogStart(), kFogStepWidth);
        const float fog[4] = {1.0f / range, scene->GetFogEnd() / range, 0.0f, 0.0f};
        SetVertexConstants(kFogRegister, fog, 1);
        if (!SceneHasShaderLights(scene))
            SetLoopConstant(kNoLightsLoop);
    }
    SetVertexConstants(kWorldRegister, kConstantsIdentity, 4);
    SetTransform(kTransformKindWorld, kConstantsIdentity);
    transformRegistersCurrent_ = true;
    if (view != nullptr) {
        constantView_ = view;
        SetVertexConstants(kViewProjectionRegister, view->viewProjection.matrix, 4);
        float eye[4];
        EyeRegister(view, eye);
        SetVertexConstants(kEyeRegister, eye, 1);
        SetTransform(kTransformKindView, view->transform.matrix);
        SetTransform(kTransformKindProjection, view->projection.matrix);
        return;
    }
    SetVertexConstants(kViewProjectionRegister, kConstantsIdentity, 4);
    ClearVertexConstants(kEyeRegister, 1);
    SetTransform(kTransformKindView, kConstantsIdentity);
    SetTransform(kTransformKindProjection, kConstantsIdentity);
}

// ---- Per-draw constants ----

int cubeVertexShader::ApplyConstants(cubeView* view, cubeVertexGroup* binding)
{
    if (constantFlags == kVertexUserDefined)
        return callback != nullptr ? callback(this, view, binding) : 1;
    cubeDirectX* device = cubeEngine::GetDirectX();
    return device != nullptr ? device->ApplyVertexShaderConstants(this, view, binding) : 1;
}

int cubePixelShader::ApplyConstants(cubeView* view, cubeVertexGroup* binding)
{
    cubeDirectX* device = cubeEngine::GetDirectX();
    return device != nullptr ? device->ApplyPixelShaderConstants(this, view, binding) : 1;
}

int cubeDirectX::ApplyVertexShaderConstants(cubeVertexShader* shader, cubeView* view, cubeVertexGroup* binding)
{
    const uint32_t flags = shader->constantFlags;
    if (flags == 0)
        return 1;
    if ((flags & kVertexOmniLight) && constantScene_ != nullptr && SceneHasShaderLights(constantScene_)) {
        const uint32_t geometryFlags = binding != nullptr && binding->owner != nullptr ? binding->owner->flags : 0;
        cubeLight* const* lights = nullptr;
        int count = BindingLights(binding, &lights);
        if (geometryFlags & kGeometryPointLights)
            ApplyPointLights(shader, lights, count);
        else if (geometryFlags & kGeometrySpotLights)
            ApplySpotLights(lights, count);
        else
            ClearLightConstants(shader);
    }
    if (flags & kVertexShadowProject) {
        if (view != nullptr)
            SetProjectedTextureMatrix(view, 0);
    } else if (flags & kVertexShadowDraw) {
        ApplyShadowDrawConstants(shader, view, binding);
    }
    if (flags & kVertexViewProjection)
        ApplyTransformConstants(shader, view, binding);
    if (flags & kVertexMaterialLight)
        ApplyMaterialConstants(binding);
    return 1;
}

void cubeDirectX::SetDrawTransforms(cubeView* view, const cubeMatrixRecord* world)
{
    SetTransform(kTransformKindWorld, kConstantsIdentity);
    if (world != nullptr)
        SetTransform(kTransformKindWorld, world->matrix);
    SetTransform(kTransformKindView, view != nullptr ? view->transform.matrix : kConstantsIdentity);
    SetTransform(kTransformKindProjection, view != nullptr ? view->projection.matrix : kConstantsIdentity);
}

void cubeDirectX::ApplyTransformConstants(cubeVertexShader* shader, cubeView* view, cubeVertexGroup* binding)
{
    const cubeMatrixRecord* world = BindingWorld(binding);
    if (!shader->programmable) {
        SetDrawTransforms(view, world);
        constantView_ = view;
        constantWorld_ = world;
        transformRegistersCurrent_ = false;
        return;
    }
    if (transformRegistersCurrent_ && view == constantView_ && world == constantWorld_)
        return;
    constantView_ = view;
    constantWorld_ = world;
    transformRegistersCurrent_ = true;
    SetVertexConstants(kWorldRegister, world != nullptr ? world->matrix : kConstantsIdentity, 4);
    if (view == nullptr) {
        SetVertexConstants(kViewProjectionRegister, kConstantsIdentity, 4);
        return;
    }
    // Plain view-projection, also for a moveable binding: the programs carry a position by
    // the world matrix in c4-c7 first and then by c0-c3, as the fixed-function path does
    // with its separate transforms. The world folded into c0-c3 as well would move a
    // moveable instance by its pose twice, drawing it at twice its place.
    SetVertexConstants(kViewProjectionRegister, view->viewProjection.matrix, 4);
    if (shader->constantFlags & kVertexBumpMap) {
        SetVertexConstants(kViewMatrixRegister, view->transform.matrix, 4);
        float camera[16];
        cubeMath::Transpose(&view->viewToWorld, camera);
        SetVertexConstants(kCameraMatrixRegister, camera, 4);
    }
    float eye[4];
    EyeRegister(view, eye);
    SetVertexConstants(kEyeRegister, eye, 1);
}

void cubeDirectX::ApplyShadowDrawConstants(cubeVertexShader* shader, cubeView* view, cubeVertexGroup* binding)
{
    const cubeMatrixRecord* world = BindingWorld(binding);
    constantView_ = view;
    transformRegistersCurrent_ = false;
    if (!shader->programmable) {
        SetDrawTransforms(view, world);
        return;
    }
    if (view == nullptr) {
        SetVertexConstants(kViewProjectionRegister, kConstantsIdentity, 4);
        return;
    }
    if (world != nullptr && (binding->flags & kBindingCombined)) {
        float combined[16];
        MultiplyMatrices(world->matrix, view->viewProjection.matrix, combined);
        SetVertexConstants(kViewProjectionRegister, combined, 4);
        return;
    }
    SetVertexConstants(kViewProjectionRegister, view->viewProjection.matrix, 4);
}

void cubeDirectX::ApplyMaterialConstants(cubeVertexGroup* binding)
{
    cubeMaterial* material = binding != nullptr ? binding->material : nullptr;
    if (material == nullptr) {
        constantMaterial_ = nullptr;
        return;
    }
    if (material == constantMaterial_)
        return;
    constantMaterial_ = material;
    material->ComputeLighting(constantFirstLight_, constantScene_);
    float colours[16];
    material->FillLightConstants(constantFirstLight_, colours);
    for (int n = 0; n < 3; ++n)
        if (colourBoost_[n] > 0.0f)
            colours[n] = std::min(colourBoost_[n] + colours[n], 1.0f);
    SetVertexConstants(kMaterialRegister, colours, 4);
    SetPixelConstants(kPixelMaterialRegister, colours, 4);
}

void cubeDirectX::ApplyPointLights(cubeVertexShader* shader, cubeLight* const* lights, int count)
{
    int colourRegister = kLevel1LightColourRegister;
    if (shader->kind == kLevel2Kind) {
        const int32_t loop[4] = {count, 0, 1, 0};
        SetLoopConstant(loop);
        colourRegister = kLevel2LightColourRegister;
    } else {
        ClearVertexConstants(kLightPositionRegister + count, kLightRegisters - count);
        ClearVertexConstants(kLevel1LightColourRegister + count, kLightRegisters - count);
    }
    for (int i = 0; i < count; ++i) {
        const cubeLight* light = lights[i];
        if (light == nullptr)
            continue;
        float position[4];
        float colour[4];
        LightRegisters(*light, position, colour);
        SetVertexConstants(kLightPositionRegister + i, position, 1);
        SetVertexConstants(colourRegister + i, colour, 1);
    }
    SetFlags(GetFlags() & ~kLightsCleared);
}

void cubeDirectX::ApplySpotLights(cubeLight* const* lights, int count)
{
    for (int i = 0; i < count; ++i) {
        const cubeLight* light = lights[i];
        if (light == nullptr)
            continue;
        float position[4];
        float colour[4];
        LightRegisters(*light, position, colour);
        const float direction[4] = {light->worldDirection[0], light->worldDirection[1], light->worldDirection[2],
                                    std::cos(light->GetHotspot() * 0.5f)};
        SetVertexConstants(kLightPositionRegister + i, position, 1);
        SetVertexConstants(kSpotColourRegister + i, colour, 1);
        SetVertexConstants(kSpotDirectionRegister + i, direction, 1);
    }
}

void cubeDirectX::ClearLightConstants(cubeVertexShader* shader)
{
    if (GetFlags() & kLightsCleared)
        return;
    if (shader->kind == kLevel2Kind) {
        SetLoopConstant(kNoLightsLoop);
    } else {
        ClearVertexConstants(kLightPositionRegister, kLightRegisters);
        ClearVertexConstants(kLevel1LightColourRegister, kLightRegisters);
    }
    SetFlags(GetFlags() | kLightsCleared);
}

int cubeDirectX::ApplyPixelShaderConstants(cubePixelShader* shader, cubeView*, cubeVertexGroup* binding)
{
    cubeMaterialStage* lerp = (shader->constantFlags & kPixelCubeMapBlend) ? LerpStage(shader, binding) : nullptr;
    if (!shader->programmable) {
        if (lerp != nullptr)
            SetRenderState(kTextureFactorState, static_cast<uint32_t>(lerp->grey));
        return 1;
    }
    if (lerp != nullptr) {
        const float blend[4] = {0.0f, 0.0f, 0.0f, lerp->factor};
        SetPixelConstants(kPixelLerpRegister, blend, 1);
    }
    if (shader->constantFlags & kPixelShadowProject) {
        float shadow[4];
        ShadowColourRegister(shadow);
        SetPixelConstants(kPixelShadowRegister, shadow, 1);
    }
    return 1;
}

void cubeDirectX::ShadowColourRegister(float* out)
{
    const uint32_t word = GetShadowColour();
    out[0] = static_cast<float>((word >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((word >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(word & 0xFF) / 255.0f;
    out[3] = static_cast<float>(word >> 24) / 255.0f;
}

void cubeDirectX::SetPixelSceneConstants()
{
    if (pixelCapabilityCode_ == kFixedFunctionPixelCode)
        return;
    // A new material has the default colours, so these are the scene's own light colours.
    cubeMaterial plain;
    plain.ComputeLighting(constantFirstLight_, constantScene_);
    float colours[16];
    plain.FillLightConstants(constantFirstLight_, colours);
    SetPixelConstants(kPixelMaterialRegister, colours, 4);
    float shadow[4];
    ShadowColourRegister(shadow);
    SetPixelConstants(kPixelShadowRegister, shadow, 1);
}

void cubeDirectX::SetMaterialColourBoost(float red, float green, float blue, float)
{
    colourBoost_[0] = red;
    colourBoost_[1] = green;
    colourBoost_[2] = blue;
    constantMaterial_ = nullptr;
}

void cubeDirectX::SetProjectedTextureMatrix(cubeView* view, int type)
{
    if (view == nullptr)
        return;
    float matrix[16];
    ProjectedTextureMatrix(view, matrix);
    const int first = type >= 0 && type <= 3 ? kProjectedTextureRegister + 4 * type : 0;
    SetVertexConstants(first, matrix, 4);
}

void cubeDirectX::SetProjectorDirection(cubeProjector* projector, cubeVertexGroup* binding, int type)
{
    if (projector == nullptr)
        return;
    float direction[4] = {projector->direction[0], projector->direction[1], projector->direction[2], 1.0f};
    cubeGeometryReflection* reflection =
        binding != nullptr && binding->owner != nullptr ? binding->owner->reflection : nullptr;
    if (reflection != nullptr)
        cubeMath::RotateVector(projector->direction, direction, reflection->rotation);
    for (int n = 0; n < 3; ++n)
        direction[n] = -direction[n];
    const int first = type >= 0 && type <= 3 ? kProjectorDirectionRegister + type : 0;
    SetVertexConstants(first, direction, 1);
}

} // namespace tarn
