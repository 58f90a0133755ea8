#pragma once
// The setting sliders of the option pages: the AI and damage sliders with their moving
// minimum, race length, quick-race start position, wetness, the volumes and the relative
// view sliders. Most edit one float of the player file; they share one binding template.
#include <cstdint>

#include "App/Source/Input/ControlSet.h"
#include "App/Source/Menu/controlboxes.h"
#include "App/Source/Menu/garageboxes.h"
#include "App/Source/Profile/PlayerFields.h"

namespace tarn {

// A slider whose second caption shows where the value lies between its minimum and its
// maximum, in percent; the arrow keys leave it alone.
class Options_HPercentSlider : public Options_HSliderBar {
public:
    Options_HPercentSlider(float minimum, float maximum) : Options_HSliderBar(minimum, maximum) {}
    int OnValueShown() override;
    bool OnKeys(const uint16_t*, int32_t) override { return false; }
};

// A slider of the kind Base bound to one float of the player file.
using FloatFieldAccess = PFData<float>& (*)();
template <class Base>
class Options_FloatFieldSlider : public Base {
public:
    Options_FloatFieldSlider(FloatFieldAccess field, float minimum, float maximum)
        : Base(minimum, maximum), field(field)
    {
    }
    void* GetBoundValue() override { return field ? field().ValueAddress() : nullptr; }

protected:
    FloatFieldAccess field;
};

// A slider of the kind Base bound to one float of the control set current at each use, so
// that a reload or a deletion of the sets never leaves it pointing at a freed set.
template <class Base, PFData<float> ControlSet::*Field>
class Options_ControlSetFieldSlider : public Base {
public:
    Options_ControlSetFieldSlider(float minimum, float maximum) : Base(minimum, maximum) {}
    void* GetBoundValue() override
    {
        ControlSet* set = CurrentControlSet();
        return set ? (set->*Field).ValueAddress() : nullptr;
    }
};

// The keyboard's driving inputs, 0.1 to 1; the arrow keys leave them alone.
template <PFData<float> ControlSet::*Field>
class Options_KeyboardSlider : public Options_ControlSetFieldSlider<Options_SBSlider, Field> {
public:
    Options_KeyboardSlider() : Options_ControlSetFieldSlider<Options_SBSlider, Field>(0.1f, 1.0f) {}
    bool OnKeys(const uint16_t*, int32_t) override { return false; }
};
using Options_KeyboardSteeringSlider = Options_KeyboardSlider<&ControlSet::keyboardSteering>;
using Options_KeyboardThrottleSlider = Options_KeyboardSlider<&ControlSet::keyboardThrottle>;
using Options_KeyboardBrakeSlider = Options_KeyboardSlider<&ControlSet::keyboardBrake>;
using Options_KeyboardClutchSlider = Options_KeyboardSlider<&ControlSet::keyboardClutch>;

class Options_SpeedSensitivitySlider
    : public Options_ControlSetFieldSlider<Options_HPercentSlider, &ControlSet::speedSensitiveSteering> {
public:
    Options_SpeedSensitivitySlider() : Options_ControlSetFieldSlider(0.0f, 1.0f) {}
};

// Sliders that cannot be moved while a session runs take that state on page entry.
void DisableWhileSessionRuns(Options_SliderBar& slider);

class Options_AIRealismSlider : public Options_FloatFieldSlider<Options_SBSlider> {
public:
    Options_AIRealismSlider();
    void Init() override;
};

// The opponents' strength, 70 to 120; its floor follows the difficulty preset and the game
// database, and the caption shows the strength less 15.
class Options_AIDriverStrengthSlider : public Options_HSliderBar {
public:
    Options_AIDriverStrengthSlider();
    void* GetBoundValue() override;
    void Update() override;
    int OnValueShown() override;
};

// The current mode's damage, with a floor from the preset and the game database.
class Options_DamageMultiplierSlider : public Options_HSliderBar {
public:
    Options_DamageMultiplierSlider();
    void Init() override;
    void OnPageEnter() override;
    void* GetBoundValue() override;
    void Update() override;
    int OnValueShown() override;
};

// The race length of the single race (argument 280), whose value every session copy of
// the weekend takes, or of the endurance event (argument 884).
class Options_RaceLengthSlider : public Options_SBSlider {
public:
    static constexpr int32_t kRace = 280;
    static constexpr int32_t kEndurance = 884;
    explicit Options_RaceLengthSlider(int32_t argument);
    void Init() override;
    void* GetBoundValue() override;
    void Update() override;
    int OnPress() override;
    int32_t GetArgument() const { return argument; }

private:
    int32_t argument;
};

class Options_MP_RaceLengthSlider : public Options_FloatFieldSlider<Options_SBSlider> {
public:
    Options_MP_RaceLengthSlider();
    void Update() override;
};

// A sound volume by its argument (288 radio, 289 engine, 290 music, 291 effects, or the
// type index of its menu name); the music slider also sets the playing music's volume.
class Options_VolumeSlider : public Options_FloatFieldSlider<Options_SBSlider> {
public:
    explicit Options_VolumeSlider(int32_t argument);
    void Update() override;
    int OnPress() override;
    bool IsMusic() const { return music; }

private:
    bool music = false;
};

// The other cars' and the player's car volume ratio (652, 653), 0 to 2.
class Options_OtherVolumeSlider : public Options_FloatFieldSlider<Options_SBSlider> {
public:
    explicit Options_OtherVolumeSlider(int32_t argument);
    void OnPageEnter() override;
    int OnValueShown() override;
    int OnPress() override;
};

// A tyre-sound volume (757 scrub, 758 skid, 759 road noise) edited through a copy that is
// written back each frame.
class Options_TireVolumeSlider : public Options_SBSlider {
public:
    explicit Options_TireVolumeSlider(int32_t argument);
    void OnPageEnter() override;
    void* GetBoundValue() override { return &copy; }
    void Update() override;

private:
    FloatFieldAccess field;
    float copy = 0.0f;
};

class Options_LODMultiplierSlider : public Options_FloatFieldSlider<Options_SBSlider> {
public:
    Options_LODMultiplierSlider();
    void OnPageEnter() override;
};

// The quick race's grid position: 0 random, 1 to 104 a place, 105 (set elsewhere) the
// season's.
class Options_QRPosSlider : public Options_HSliderBar {
public:
    static constexpr int32_t kSeasonPosition = 105;
    Options_QRPosSlider();
    void* GetBoundValue() override;
    void Update() override;
    int OnValueShown() override;
};

// The championship's number of opponents, up to a "full" field of every car that the
// championship's filter lets through.
class Options_CH_OpponentSlider : public Options_HSliderBar {
public:
    Options_CH_OpponentSlider();
    void OnPageEnter() override;
    void* GetBoundValue() override { return &count; }
    void Update() override;
    int OnValueShown() override;
    int32_t GetCount() const { return count; }

private:
    // The filter applied again; the number of cars it lets through.
    int ApplyFilter();
    int32_t count = 0;
    int32_t vehicles = 0;
};

// Rain: 0 none, 1 to 10 tenths of rain, 11 changeable weather.
class Options_WetnessSlider : public Options_SBSlider {
public:
    Options_WetnessSlider();
    void OnPageEnter() override;
    void* GetBoundValue() override { return &wetness; }
    int OnValueShown() override;
    int32_t GetWetness() const { return wetness; }

private:
    int32_t wetness = 0;
};

// Where the replay being watched stands, 0 to 1 of its length; moving the knob seeks it.
// The replay's markers are drawn on the bar.
class Options_ReplayPosition : public Options_HSliderBar {
public:
    // Marker lines: bright, mid and dark, at x - 1, x and x + 1.
    static constexpr uint32_t kMarkerColours[3] = {0xFF3366u, 0xAA2255u, 0x442222u};

    Options_ReplayPosition() : Options_HSliderBar(0.0f, 1.0f) {}
    void* GetBoundValue() override { return &value; }
    void Update() override;
    int OnDragUpdate() override;
    int OnPressHook() override;
    int OnStepUp() override;
    int OnStepDown() override;
    void DrawExtras() override;
    float GetValue() const { return value; }

private:
    // Seeks the replay to the knob's place.
    int SeekToKnob();
    float value = 0.0f;
};

// The sensitivity or dead zone of a driving input (by the type index): of the controller
// axis the input is bound to, or, for a key, the keyboard's rate of the input (no dead
// zone then, and no handbrake rate).
class Options_InputAxisControlSlider : public Options_SBSlider {
public:
    struct AxisOfCode {
        int controller = -1; // -1: the code is no controller axis
        int axis = -1;
    };
    // The controller and axis a binding code names.
    static AxisOfCode AxisOf(int32_t code);

    explicit Options_InputAxisControlSlider(int32_t typeIndex);
    void Init() override;
    void* GetBoundValue() override;
    int OnDrag() override;
    bool IsDeadZone() const { return deadZone; }
    int32_t GetControl() const { return control; }

private:
    int32_t control = 2;
    int32_t keyboardField = 0; // 0 none, 1 steering, 2 throttle, 3 brake, 4 clutch
    bool deadZone = false;
};

// The rating a player gives a setup of the online setup exchange, 0 to 100.
class Options_SetupRatingSlider : public Options_HSliderBar {
public:
    Options_SetupRatingSlider() : Options_HSliderBar(0.0f, 100.0f) { SetIntegerValue(true); }
    void* GetBoundValue() override { return &rating; }
    int OnValueShown() override;
    int32_t GetRating() const { return rating; }

private:
    int32_t rating = 0;
};

class Options_LookaheadAngleSlider : public Options_FloatFieldSlider<Options_HPercentSlider> {
public:
    Options_LookaheadAngleSlider();
};
class Options_HeadPhysicsSlider : public Options_FloatFieldSlider<Options_HPercentSlider> {
public:
    Options_HeadPhysicsSlider();
};
class Options_WorldMovementSlider : public Options_FloatFieldSlider<Options_HPercentSlider> {
public:
    Options_WorldMovementSlider();
};

} // namespace tarn
