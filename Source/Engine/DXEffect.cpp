// Effects of the shader folder over the graphics layer's effect texts.
#include "Engine/DXEffect.h"

#include <string>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Framework/Trace.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace tarn {

// Wraps one effect of the graphics layer. Load builds it from a text file; a draw then calls Apply
// for the pass count, BeginPass and EndPass around a pass, and End, which clears the count and
// invalidates the device's constant caches. The object holds one reference to the layer's effect,
// released by the destructor or by a later successful Load, and keeps the device pointer from Load
// for End to use.
DXEffect::~DXEffect()
{
    if (effect_)
        effect_->Release();
}

bool DXEffect::Load(const char* path, cubeGraphicsDevice* device, uint32_t)
{
    plat::gfx::Device* layer = device ? device->GetAPIDevice() : nullptr;
    if (!layer || !path || !path[0])
        return false;
    cubeFileData* file = cubeEngine::OpenFile(path);
    if (!file)
        return false;
    plat::gfx::Effect* made = nullptr;
    std::string log;
    const int created = layer->CreateEffect(file->data.get(), static_cast<size_t>(file->size), &made, &log);
    cubeEngine::CloseFile(file);
    if (created != plat::gfx::kOk || !made) {
        TRACE(2, "Effect %s was not made: %s", path, log.c_str());
        return false;
    }
    // The old effect goes only once the new one exists, so a failed load leaves the previous
    // effect and device in use.
    if (effect_)
        effect_->Release();
    effect_ = made;
    device_ = device;
    return true;
}

uint32_t DXEffect::Apply(uint32_t)
{
    if (!effect_)
        return 0;
    passCount_ = static_cast<uint32_t>(effect_->GetPassCount());
    began_ = 1;
    return passCount_;
}

void DXEffect::End()
{
    if (!effect_)
        return;
    passCount_ = 0;
    // The cast gives null for a null device or another device class, and the invalidation is then
    // skipped.
    if (auto* directX = dynamic_cast<cubeDirectX*>(device_))
        directX->InvalidateShaderConstantCaches();
}

bool DXEffect::BeginPass(int pass) { return effect_ && effect_->BeginPass(pass) == plat::gfx::kOk; }

bool DXEffect::EndPass() { return effect_ && effect_->EndPass() == plat::gfx::kOk; }

bool DXEffect::SetTexture(const char* name, cubeTexture* texture)
{
    if (!effect_ || !name)
        return false;
    auto* object = texture ? static_cast<plat::gfx::Texture*>(texture->GetTextureObject(kSurfaceVideoTexture)) : nullptr;
    return effect_->SetTexture(name, object);
}

bool DXEffect::SetFloat(const char* name, float value) { return effect_ && name && effect_->SetFloat(name, value); }

} // namespace tarn
