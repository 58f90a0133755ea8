// The force-feedback sliders of the controls pages.
#include "App/Source/Menu/ffbsliders.h"

#include <cstdio>

#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/controlboxes.h"
#include "App/Source/Profile/plrfile.h"

namespace tarn {

float* Options_FFBSlider::GetValuePointer()
{
    ControlSet* set = CurrentControlSet();
    PFData<float>* field = set ? FieldOf(*set) : nullptr;
    if (!field)
        return nullptr;
    minimum = field->GetMin();
    maximum = field->GetMax();
    return field->ValueAddress();
}

PFData<float>* Options_FFBSlider::FieldOf(ControlSet& set) const
{
    FFBSettings& ffb = set.ffb;
    switch (effect) {
    case 1: return &ffb.gain;
    case 2: return &ffb.steerForceInputMax;
    case 3: return &ffb.steerVibeZeroMagnitude;
    case 4: return &ffb.steerVibeFreqMult;
    case 5: return &ffb.steerForceOutputMax;
    // The throttle's vibration has one setting, which both throttle sliders edit.
    case 6:
    case 7: return &ffb.throttleVibeZeroMagnitude;
    case 8: return &ffb.brakeVibeZeroMagnitude;
    case 9: return &ffb.joltMagnitude;
    case 10: return &ffb.rumbleStripMagnitude;
    default: return nullptr;
    }
}

void Options_FFBSlider::StepValue(int direction)
{
    if (SwitchedToCustomControlSet(this))
        return;
    // The effects are tuned finely: a right press steps no coarser than a left one.
    coarseStep = 0;
    Options_SpinBoxFloat::StepValue(direction);
}

void Options_FFBSlider::RefreshText()
{
    const float* value = GetValuePointer();
    if (!value)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%1.0f%%", *value * 100.0f);
    SetText(text);
}

void Options_FFBStrengthSlider::RefreshText()
{
    const float* value = GetValuePointer();
    if (!value)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%d%%", static_cast<int>(*value * 100.0f));
    SetCaption2(text);
}

int Options_FFBStrengthSlider::OnRelease()
{
    const int result = Options_FFBSlider::OnRelease();
    // The devices take a new gain only when their effects are made again.
    const ControlSet* set = CurrentControlSet();
    if (set && set->forceFeedback.Get() != 0) {
        HWInput::Post();
        HWInput::Setup();
        HWInput::Restart();
    }
    return result;
}

Options_FFBSpringCoefficientSlider::Options_FFBSpringCoefficientSlider(int32_t typeIndex) : Options_FFBSlider(0)
{
    // The menu types of the six springs: negative side of controllers 1 to 3, then the
    // positive side.
    static const struct {
        int32_t typeIndex, controller;
        bool positive;
    } kSprings[] = {{677, 0, false}, {678, 1, false}, {680, 2, false}, {681, 0, true}, {682, 1, true}, {683, 2, true}};
    for (const auto& spring : kSprings)
        if (spring.typeIndex == typeIndex) {
            controller = spring.controller;
            positive = spring.positive;
        }
}

PFData<float>* Options_FFBSpringCoefficientSlider::FieldOf(ControlSet& set) const
{
    return positive ? &set.ffb.springCoefficientPos[controller][0] : &set.ffb.springCoefficientNeg[controller][0];
}

} // namespace tarn
