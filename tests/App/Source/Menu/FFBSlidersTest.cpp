// The force-feedback sliders: the field each one edits in the current control set, its
// fine step and range, and the switch to a custom copy of a read-only set.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/ffbsliders.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Profile/plrfile.h"
#include "OptionPageTestSupport.h"
#include "WidgetTestSupport.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

using FFBSlidersTest = option_page_test::ControlSetPageTest;

// Each case starts its field at the middle of the range, so that a step either way has room and
// cannot be mistaken for clamping. One step up and two down must land a hundredth above and then a
// hundredth below the middle. The same slider is then stepped outward at both ends, where the
// value has to stay put.
TEST_F(FFBSlidersTest, EachEffectStepsItsOwnFieldByAHundredthWithinTheFieldsRange)
{
    // The field pointers lead into set_, so the set must outlive the table. The order of the rows
    // matters too: the text checks at the end pick rows 0 and 8 by index. The spring sliders share
    // one class, and the constructor's number picks the field: 678 leads to
    // springCoefficientNeg[1][0], 683 to springCoefficientPos[2][0].
    struct Case {
        Options_FFBSlider* slider;
        PFData<float>* field;
    } cases[] = {
        {Place(new Options_FFBStrengthSlider()), &set_->ffb.gain},
        {Place(new Options_FFBSteeringForceInputMaxSlider()), &set_->ffb.steerForceInputMax},
        {Place(new Options_FFBSteeringVibeMagSlider()), &set_->ffb.steerVibeZeroMagnitude},
        {Place(new Options_FFBSteeringVibeSlider()), &set_->ffb.steerVibeFreqMult},
        {Place(new Options_FFBSteeringForceSlider()), &set_->ffb.steerForceOutputMax},
        {Place(new Options_FFBThrottleVibeMagnitudeSlider()), &set_->ffb.throttleVibeZeroMagnitude},
        {Place(new Options_FFBThrottleVibrationSlider()), &set_->ffb.throttleVibeZeroMagnitude},
        {Place(new Options_FFBBrakeVibeMagSlider()), &set_->ffb.brakeVibeZeroMagnitude},
        {Place(new Options_FFBJoltMagnitudeSlider()), &set_->ffb.joltMagnitude},
        {Place(new Options_FFBRumbleStripMagSlider()), &set_->ffb.rumbleStripMagnitude},
        {Place(new Options_FFBBrakeVibrationSlider()), &set_->ffb.brakeVibeFreqMult},
        {Place(new Options_FFBRumbleStripVibSlider()), &set_->ffb.rumbleStripFreqMult},
        {Place(new Options_FFBRumbleStripPullFactorSlider()), &set_->ffb.rumbleStripPullFactor},
        {Place(new Options_FFBSteeringDamperSlider()), &set_->ffb.steerDamperCoefficient},
        {Place(new Options_FFBSteeringDamperSatSlider()), &set_->ffb.steerDamperSaturation},
        {Place(new Options_FFBSpringCoefficientSlider(678)), &set_->ffb.springCoefficientNeg[1][0]},
        {Place(new Options_FFBSpringCoefficientSlider(683)), &set_->ffb.springCoefficientPos[2][0]},
    };
    for (const Case& c : cases) {
        const std::string name = c.field->GetName();
        const float middle = (c.field->GetMin() + c.field->GetMax()) * 0.5f;
        c.field->Set(middle);
        // The coarse flag of a right press does not make the step coarser.
        c.slider->SetCoarseStep(true);
        c.slider->StepValue(1);
        // The tolerance is a hundredth of the step, which absorbs float rounding but still tells
        // one step from none or two.
        EXPECT_NEAR(c.field->Get(), middle + 0.01f, 1e-4f) << name;
        // An argument of 0 steps down. The value is one step above the middle here, so the first
        // call returns it to the middle and the second takes it below.
        c.slider->StepValue(0);
        c.slider->StepValue(0);
        EXPECT_NEAR(c.field->Get(), middle - 0.01f, 1e-4f) << name;

        // At the upper limit a further step up must leave exactly the maximum, not the maximum
        // plus 0.01.
        c.field->Set(c.field->GetMax());
        c.slider->StepValue(1);
        EXPECT_FLOAT_EQ(c.field->Get(), c.field->GetMax()) << name;
        c.field->Set(c.field->GetMin());
        c.slider->StepValue(0);
        EXPECT_FLOAT_EQ(c.field->Get(), c.field->GetMin()) << name;
    }

    // The field is set behind the slider's back, so Update has to run before the text is read. A
    // value of 1.5 reads as 150%, which also needs a range that reaches past 1.
    set_->ffb.joltMagnitude.Set(1.5f);
    cases[8].slider->Update();
    EXPECT_EQ(std::string(cases[8].slider->GetText()), "150%");
    set_->ffb.gain.Set(0.75f);
    cases[0].slider->Update();
    // The strength slider is checked through its second caption, while the jolt slider above is
    // checked through GetText.
    EXPECT_EQ(std::string(cases[0].slider->GetCaption2().GetText()), "75%");
}

// The sliders are made under one set and then used under another, so a field pointer kept from
// their creation would lead into a deleted set.
TEST_F(FFBSlidersTest, TheSlidersFollowTheCurrentSetThroughAChangeAndADeletedSet)
{
    auto* gain = Place(new Options_FFBStrengthSlider());
    auto* jolt = Place(new Options_FFBJoltMagnitudeSlider());
    ControlSet* other = ControlSetManager::Instance().CreateNew("Other");
    other->ffb.gain.Set(0.2f);
    // The new set becomes current before the old one is deleted, so the player file does not point
    // at a deleted set in between.
    gPlayerFile.SetControlSet(other);
    ControlSetManager::Instance().DeleteByName("Mine", true);
    set_ = nullptr;

    // Both sliders are updated after the delete, although only the strength slider is stepped. The
    // step must then reach the new set: 0.2 becomes 0.21.
    gain->Update();
    jolt->Update();
    gain->StepValue(1);
    EXPECT_NEAR(other->ffb.gain.Get(), 0.21f, 1e-5f);

    // Without a control set the sliders show and step nothing.
    gPlayerFile.controlSet = nullptr;
    gain->Update();
    // With no field to edit, the step has to return without writing through a null pointer.
    gain->StepValue(1);
    EXPECT_EQ(gain->GetValuePointer(), nullptr);
}

// The first step is spent on the switch: it changes no value, opens the popup and makes the copy
// current. Only the second step edits, and it edits the copy.
TEST_F(FFBSlidersTest, TheFirstStepOnAReadOnlySetSwitchesToItsCustomCopy)
{
    set_->readOnly.Set(true);
    set_->ffb.rumbleStripMagnitude.Set(0.5f);
    auto* rumble = Place(new Options_FFBRumbleStripMagSlider());
    rumble->StepValue(1);
    EXPECT_FLOAT_EQ(set_->ffb.rumbleStripMagnitude.Get(), 0.5f);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "POPUP_CUSTOM_CONTROLSET");
    // The copy is read from the player file, because set_ still points at the read-only set.
    ControlSet* custom = gPlayerFile.controlSet;
    // Stops the test if no switch took place, since the steps below would then be checked against
    // the read-only set.
    ASSERT_NE(custom, set_);
    rumble->StepValue(1);
    // 0.51 shows two things at once: the copy took over the 0.5 of its source, and the first step
    // was not applied to it, which would have given 0.52.
    EXPECT_NEAR(custom->ffb.rumbleStripMagnitude.Get(), 0.51f, 1e-5f);
}

// Makes each slider from its type name and checks its class and effect number.
TEST_F(FFBSlidersTest, EveryTypeNameMakesItsSlider)
{
    AppOptions screens;
    // The first ten names carry the effects 1 to 10 in order; the remaining ones must report 0.
    const struct {
        const char* name;
        int32_t effect;
    } cases[] = {{"APP_Slider_ForceFeedBackStrength", 1},
                 {"APP_Slider_ForceFeedBackSteeringForceInputMax", 2},
                 {"APP_Slider_ForceFeedBackSteeringVibeMag", 3},
                 {"APP_Slider_ForceFeedBackSteeringVibration", 4},
                 {"APP_Slider_ForceFeedBackSteeringForce", 5},
                 {"APP_Slider_ForceFeedBackThrottleVibeMag", 6},
                 {"APP_Slider_ForceFeedBackThrottleVibration", 7},
                 {"APP_Slider_ForceFeedBackBrakeVibeMag", 8},
                 {"APP_Slider_ForceFeedBackJoltMagnitude", 9},
                 {"APP_Slider_ForceFeedBackRumbleStripMag", 10},
                 {"APP_Slider_ForceFeedBackBrakeVibration", 0},
                 {"APP_Slider_ForceFeedBackRumbleStripVibe", 0},
                 {"APP_Slider_ForceFeedBackRumbleStripPullFactor", 0},
                 {"APP_Slider_ForceFeedBackSteeringDamper", 0},
                 {"APP_Slider_ForceFeedBackSteeringDamperSat", 0},
                 {"APP_Slider_ForceFeedBackSpringCoefficientNeg", 0},
                 {"APP_Slider_ForceFeedBackSpringCoeffNegJoy2", 0},
                 {"APP_Slider_ForceFeedBackSpringCoeffNegJoy3", 0},
                 {"APP_Slider_ForceFeedBackSpringCoefficientPos", 0},
                 {"APP_Slider_ForceFeedBackSpringCoeffPosJoy2", 0},
                 {"APP_Slider_ForceFeedBackSpringCoeffPosJoy3", 0}};
    for (const auto& c : cases) {
        std::unique_ptr<Options_BaseGizmo> gizmo(screens.CreateGizmo(c.name));
        auto* slider = dynamic_cast<Options_FFBSlider*>(gizmo.get());
        // A name that makes nothing, or a gizmo of another class, gives null here, and the next
        // line would dereference it.
        ASSERT_NE(slider, nullptr) << c.name;
        EXPECT_EQ(slider->GetEffect(), c.effect) << c.name;
    }
    std::unique_ptr<Options_BaseGizmo> spring(screens.CreateGizmo("APP_Slider_ForceFeedBackSpringCoeffPosJoy2"));
    auto* positive = dynamic_cast<Options_FFBSpringCoefficientSlider*>(spring.get());
    ASSERT_NE(positive, nullptr);
    // Controllers count from 0, so the name ending in Joy2 gives 1.
    EXPECT_EQ(positive->GetController(), 1);
    EXPECT_TRUE(positive->IsPositiveSide());
}

} // namespace
