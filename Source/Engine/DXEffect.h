#pragma once
// An effect of the device's effect table, found by the base name of its file in the shader
// folder (the menu draws its track map with "TrackMap"). The file is an effect text of the
// graphics layer: GLSL sections, one vertex and one pixel per pass, whose uniforms are the
// effect's parameters. Every operation does nothing (false) while no effect is loaded.
#include <cstdint>

namespace plat::gfx {
class Effect;
}

namespace tarn {

class cubeGraphicsDevice;
class cubeTexture;

class DXEffect {
public:
    DXEffect() = default;
    virtual ~DXEffect();
    DXEffect(const DXEffect&) = delete;
    DXEffect& operator=(const DXEffect&) = delete;

    // Reads the file through the engine's file access and makes the layer's effect on the
    // device's layer device; true when it was made. A text that does not compile or link
    // gives no effect and a trace line naming the file.
    virtual bool Load(const char* path, cubeGraphicsDevice* device, uint32_t flags);
    // Begins the effect: the pass count, which the effect keeps until End.
    virtual uint32_t Apply(uint32_t flags);
    // Ends the effect. Its passes wrote the device's constant registers behind the
    // device's caches, so both caches are invalidated.
    virtual void End();

    bool BeginPass(int pass);
    bool EndPass();
    // False when no pass declares the parameter.
    bool SetTexture(const char* name, cubeTexture* texture);
    bool SetFloat(const char* name, float value);

    // A device loss keeps the layer's programs, so there is nothing to let go of or
    // restore.
    virtual void OnLostDevice() {}
    virtual void OnResetDevice() {}

    bool IsLoaded() const { return effect_ != nullptr; }
    uint32_t GetPassCount() const { return passCount_; }
    bool HasBegun() const { return began_ != 0; }

private:
    plat::gfx::Effect* effect_ = nullptr; // one reference
    cubeGraphicsDevice* device_ = nullptr;
    uint32_t passCount_ = 0;
    int32_t began_ = 0;
};

} // namespace tarn
