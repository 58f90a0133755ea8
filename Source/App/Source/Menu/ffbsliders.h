#pragma once
// The force-feedback sliders: float spin boxes over one effect setting of the current
// control set. Each use finds its field in the set that is current then, so the boxes
// follow a change of control set, a reload of the sets and a deleted set at once.
#include <cstdint>

#include "App/Source/Input/ControlSet.h"
#include "App/Source/Menu/optionboxes.h"

namespace tarn {


// A float box bound to one force-feedback field, chosen by an effect number; it steps by
// a hundredth whatever mouse button pressed it, within the field's own range.
class Options_FFBSlider : public Options_SpinBoxFloat {
public:
    // 1 gain, 2 steering force input maximum, 3 steering vibration magnitude, 4 steering
    // vibration frequency, 5 steering force output maximum, 6 and 7 throttle vibration
    // magnitude, 8 brake vibration magnitude, 9 jolt magnitude, 10 rumble-strip
    // magnitude; 0: the box names its own field.
    explicit Options_FFBSlider(int32_t effect) : effect(effect) {}

    // The field's value in the current control set; copies the field's range into the
    // box. Null without a control set or a field.
    float* GetValuePointer() override;
    void StepValue(int direction) override;
    void RefreshText() override;
    int32_t GetEffect() const { return effect; }

protected:
    // The field of the effect in a control set (null: none).
    virtual PFData<float>* FieldOf(ControlSet& set) const;

private:
    int32_t effect;
};

// The overall strength: its percentage in the second caption, and on release the input
// devices start again with the new gain while force feedback is on.
class Options_FFBStrengthSlider : public Options_FFBSlider {
public:
    Options_FFBStrengthSlider() : Options_FFBSlider(1) {}
    void RefreshText() override;
    int OnRelease() override;
};

// The sliders of one effect number each.
template <int32_t Effect>
class Options_FFBEffectSlider : public Options_FFBSlider {
public:
    Options_FFBEffectSlider() : Options_FFBSlider(Effect) {}
};
using Options_FFBSteeringForceInputMaxSlider = Options_FFBEffectSlider<2>;
using Options_FFBSteeringVibeMagSlider = Options_FFBEffectSlider<3>;
using Options_FFBSteeringVibeSlider = Options_FFBEffectSlider<4>;
using Options_FFBSteeringForceSlider = Options_FFBEffectSlider<5>;
using Options_FFBThrottleVibeMagnitudeSlider = Options_FFBEffectSlider<6>;
using Options_FFBThrottleVibrationSlider = Options_FFBEffectSlider<7>;
using Options_FFBBrakeVibeMagSlider = Options_FFBEffectSlider<8>;
using Options_FFBJoltMagnitudeSlider = Options_FFBEffectSlider<9>;
using Options_FFBRumbleStripMagSlider = Options_FFBEffectSlider<10>;

// The sliders without an effect number edit the field their name describes.
template <PFData<float> FFBSettings::*Field>
class Options_FFBFieldSlider : public Options_FFBSlider {
public:
    Options_FFBFieldSlider() : Options_FFBSlider(0) {}

protected:
    PFData<float>* FieldOf(ControlSet& set) const override { return &(set.ffb.*Field); }
};
using Options_FFBBrakeVibrationSlider = Options_FFBFieldSlider<&FFBSettings::brakeVibeFreqMult>;
using Options_FFBRumbleStripVibSlider = Options_FFBFieldSlider<&FFBSettings::rumbleStripFreqMult>;
using Options_FFBRumbleStripPullFactorSlider = Options_FFBFieldSlider<&FFBSettings::rumbleStripPullFactor>;
using Options_FFBSteeringDamperSlider = Options_FFBFieldSlider<&FFBSettings::steerDamperCoefficient>;
using Options_FFBSteeringDamperSatSlider = Options_FFBFieldSlider<&FFBSettings::steerDamperSaturation>;

// The centring spring of the first axis of controller 1, 2 or 3, on the negative or the
// positive side, by the menu type index.
class Options_FFBSpringCoefficientSlider : public Options_FFBSlider {
public:
    explicit Options_FFBSpringCoefficientSlider(int32_t typeIndex);
    int32_t GetController() const { return controller; }
    bool IsPositiveSide() const { return positive; }

protected:
    PFData<float>* FieldOf(ControlSet& set) const override;

private:
    int32_t controller = 0;
    bool positive = false;
};

} // namespace tarn
