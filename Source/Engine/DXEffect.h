#pragma once
// An effect file of the device's effect table (shaders with their passes and parameters,
// by base name). Loading and applying effects come with the effects work; what stands here
// is what a lost device tells every effect: that the device was lost, before the reset,
// and that it was reset, after it.
namespace tarn {

class DXEffect {
public:
    DXEffect() = default;
    virtual ~DXEffect() = default;
    DXEffect(const DXEffect&) = delete;
    DXEffect& operator=(const DXEffect&) = delete;

    virtual void OnLostDevice() {}
    virtual void OnResetDevice() {}
};

} // namespace tarn
