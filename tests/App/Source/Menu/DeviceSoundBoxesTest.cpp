// The sound, controls, force-feedback and multiplayer spin boxes: the control set each
// box edits, the custom copy of a read-only set, the arrows' limits and the bits of the
// aids a host allows.
#include <cctype>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/devicesoundboxes.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"
#include "OptionPageTestSupport.h"
#include "WidgetTestSupport.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Drives the spin boxes as their arrows would, with StepValue(1) for one direction and
// StepValue(0) for the other, and then checks both the setting behind the box and the text it
// shows. The settings live in the player's current control set, the player file and the network
// state. When a test changes a setting behind a box, it calls Update or SyncFromData before it
// reads the text. Game state, network mode and spectating are global, so they are put back after
// use.
class DeviceSoundBoxesTest : public option_page_test::ControlSetPageTest {
protected:
    void TearDown() override
    {
        // One test turns spectating on, and the flag would otherwise stay on for the tests after
        // it.
        NetComm::SetSpectating(false);
        ControlSetPageTest::TearDown();
    }
};

TEST_F(DeviceSoundBoxesTest, TheDetailLevelOfAReadOnlySetSwitchesToACustomCopyFirst)
{
    set_->readOnly.Set(true);
    set_->ffb.effectsLevel.Set(static_cast<FFBEffectsLevel>(2));
    auto* detail = Place(new Options_FFBDetailLevelSpinBox());
    EXPECT_EQ(Text(detail), Label("Medium"));
    detail->StepValue(1);
    // The first step on a read-only set leaves its value at 2, opens the popup and gives the
    // player a custom copy to edit from then on.
    EXPECT_EQ(set_->ffb.effectsLevel.GetNumber(), 2);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "POPUP_CUSTOM_CONTROLSET");
    ControlSet* custom = gPlayerFile.controlSet;
    ASSERT_NE(custom, set_);
    EXPECT_STREQ(gPlayerFile[pf::ControlSet].Get(), custom->GetName());

    // Even from 2 the third step has nowhere left to go: 3, 4 and 4 again, which is "Max".
    detail->StepValue(1);
    detail->StepValue(1);
    detail->StepValue(1);
    EXPECT_EQ(custom->ffb.effectsLevel.GetNumber(), 4);
    EXPECT_EQ(Text(detail), Label("Max"));
    // "Custom" comes from elsewhere and is only shown.
    custom->ffb.effectsLevel.Set(static_cast<FFBEffectsLevel>(5));
    // The 5 was set without the box's knowledge and lies one above what the arrows reach, so
    // Update has to fetch it and find its label.
    detail->Update();
    EXPECT_EQ(Text(detail), Label("Custom"));
}

TEST_F(DeviceSoundBoxesTest, ControlSetBoxesKeepWorkingAfterTheirSetIsReplacedOrDeleted)
{
    // The boxes are made while "Mine" is the current set, which is then deleted. A box that held
    // on to a field of that set would read freed memory.
    auto* wave = Place(new Options_FFBSteeringVibeTypeSpinBox());
    auto* brakeAxis = Place(new Options_FFBrakingFXAxisSpinBox());
    auto* feedback = Place(new Options_ForceFeedbackSpinBox());

    ControlSet* other = ControlSetManager::Instance().CreateNew("Other");
    // The new set becomes current before the old one is deleted, so the player file has a living
    // set throughout.
    gPlayerFile.SetControlSet(other);
    ControlSetManager::Instance().DeleteByName("Mine", true);
    set_ = nullptr;

    other->ffb.steerVibeWaveType.Set(static_cast<FFBWaveType>(0));
    wave->Update();
    wave->StepValue(1);
    EXPECT_EQ(other->ffb.steerVibeWaveType.GetNumber(), 1);
    EXPECT_EQ(Text(wave), Label("Square"));

    // The value 2 of an axis box has no label.
    other->ffb.brakeOnSteerAxis.SetRange(0, 2);
    // The range was widened first so that 2 fits. The box must then show an empty text instead of
    // reading past its labels.
    other->ffb.brakeOnSteerAxis.Set(2);
    brakeAxis->Update();
    EXPECT_EQ(Text(brakeAxis), "");

    other->forceFeedback.Set(0);
    // No Update comes before this step, so StepValue has to find the current set by itself.
    feedback->StepValue(1);
    EXPECT_EQ(other->forceFeedback.Get(), 1);

    gPlayerFile.controlSet = nullptr;
    // With no current set, Update and StepValue must do nothing but leave the box without a
    // setting.
    wave->Update();
    wave->StepValue(1);
    EXPECT_EQ(wave->GetBoundSetting(), nullptr);
}

TEST_F(DeviceSoundBoxesTest, AnalogInterpolationShowsItsSectorAndStopsAtTheFieldsLimits)
{
    // Device 1 puts steering on a controller, which keeps the box enabled. Device 0 further down
    // is the keyboard and disables it.
    set_->controls[pf::kCtlSteerLeft].Set(1, 2);
    set_->analogSector[1].Set(0.0f);
    // The parameter counts sectors from 1 and the array from 0, so "sector2" edits
    // analogSector[1].
    auto* second = Place(new O_AnalogInterpolateGizmo(), "sector2");
    auto* none = Place(new O_AnalogInterpolateGizmo(), "LAPS");
    EXPECT_EQ(second->GetSector(), 1);
    EXPECT_EQ(Text(second), Dictionary::Translate("OFF"));
    EXPECT_FALSE(second->IsDisabled());

    set_->analogSector[1].Set(1.5f);
    second->Update();
    EXPECT_EQ(Text(second), "1.5x");
    set_->analogSector[1].Set(set_->analogSector[1].GetMax());
    second->StepValue(1);
    EXPECT_FLOAT_EQ(set_->analogSector[1].Get(), set_->analogSector[1].GetMax());
    set_->analogSector[1].Set(0.05f);
    // A step down from 0.05 has to land on the field's minimum and not below it.
    second->StepValue(0);
    EXPECT_FLOAT_EQ(set_->analogSector[1].Get(), set_->analogSector[1].GetMin());

    // "LAPS" names no sector and yields 3, which the box has to treat as none: a step changes
    // nothing and the text stays empty.
    EXPECT_EQ(none->GetSector(), 3);
    none->StepValue(1);
    EXPECT_EQ(Text(none), "");

    // Keyboard steering: nothing to smooth.
    set_->controls[pf::kCtlSteerLeft].Set(0, 203);
    second->Update();
    EXPECT_TRUE(second->IsDisabled());
}

TEST_F(DeviceSoundBoxesTest, SoundChannelsStayWithinEightToThirtyTwoAndMakeTheAudioPresetCustom)
{
    auto* channels = Place(new Options_SoundChannelsSpinBox());
    // A step moves the count by one and stops at 8 and 32. A stored 40 lies above the limit: a
    // step up leaves it there and does not pull it back to 32, while a step down gives 39.
    struct Case {
        int32_t before;
        int direction;
        int32_t after;
    } cases[] = {{32, 1, 32}, {31, 1, 32}, {8, 0, 8}, {9, 0, 8}, {40, 1, 40}, {40, 0, 39}};
    for (const Case& c : cases) {
        gPlayerFile[pf::MaximumEffects].Set(c.before);
        // The preset goes back to 2 for each case, so the 0 expected below shows that even a step
        // stopped at a limit makes the preset custom.
        gPlayerFile[pf::BasicAudio].Set(2);
        channels->StepValue(c.direction);
        EXPECT_EQ(gPlayerFile[pf::MaximumEffects].Get(), c.after) << c.before;
        EXPECT_EQ(Text(channels), std::to_string(c.after));
        EXPECT_EQ(gPlayerFile[pf::BasicAudio].Get(), 0);
    }

    gGame.SetState(5);
    gPlayerFile[pf::MaximumEffects].Set(20);
    channels->StepValue(1);
    channels->StepValue(0);
    EXPECT_EQ(gPlayerFile[pf::MaximumEffects].Get(), 20);
    // The state is global and goes back to 0, so that the audio box below is not tried in state 5.
    gGame.SetState(0);

    auto* audio = Place(new Options_BasicAudioSpinBox());
    gPlayerFile[pf::BasicAudio].Set(0);
    // From the custom value 0 a step down goes to preset 1. The three steps up that follow give 2,
    // 3 and 3 again.
    audio->StepValue(0);
    EXPECT_EQ(gPlayerFile[pf::BasicAudio].Get(), 1);
    audio->StepValue(1);
    audio->StepValue(1);
    audio->StepValue(1);
    EXPECT_EQ(gPlayerFile[pf::BasicAudio].Get(), 3);
    // The preset brings its own channel count: 16 replaces the 20 stored above.
    EXPECT_EQ(gPlayerFile[pf::MaximumEffects].Get(), 16);
}

TEST_F(DeviceSoundBoxesTest, ControllerNamesBecomeTheControlsPresetsLabels)
{
    // Both long names have 140 characters. The first is cut down to the 119 after its blank; the
    // second has no blank to cut at and gets the numbered label, as do a null and an empty name.
    const std::string longWithBlank = std::string(20, 'x') + " " + std::string(119, 'y');
    const std::string longWithoutBlank(140, 'z');
    const struct {
        const char* name;
        std::string label;
    } cases[] = {{nullptr, "Controller 1"},
                 {"", "Controller 1"},
                 {"Wheel Pro", "Wheel Pro"},
                 {longWithBlank.c_str(), std::string(119, 'y')},
                 {longWithoutBlank.c_str(), "Controller 1"}};
    for (const auto& c : cases)
        EXPECT_EQ(Options_BasicControlsSpinBox::DeviceLabel(c.name, 1), c.label);
    // The second argument is the number used in the label when the name is no use.
    EXPECT_EQ(Options_BasicControlsSpinBox::DeviceLabel("", 3), "Controller 3");
}

TEST_F(DeviceSoundBoxesTest, EachAllowedAidBoxOwnsOneBitAndTheGearboxBringsTheClutch)
{
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeMultiplayer));
    AppOptions screens;
    std::unique_ptr<Options_BaseGizmo> gizmo(screens.CreateGizmo("APP_SpinBox_MultiAllowedAid_Braking"));
    // The box passes to the page through Place, so the unique_ptr has to let go of it first or it
    // would be deleted twice.
    auto* braking = dynamic_cast<Options_SpinBoxMultiDrivingAidsAllowed*>(gizmo.release());
    ASSERT_NE(braking, nullptr);
    Place(braking);
    EXPECT_EQ(braking->GetBit(), 256u);
    gPlayerFile[pf::MultiAllowedAids].Set(0x5A5);
    braking->StepValue(1);
    // 0x5A5 contains 256, so the step clears that bit and gives 0x4A5. The step back restores the
    // value exactly, which shows that the other aids' bits are left alone.
    EXPECT_EQ(gPlayerFile[pf::MultiAllowedAids].Get(), 0x5A5 ^ 256);
    EXPECT_EQ(Text(braking), Label("Off"));
    braking->StepValue(0);
    EXPECT_EQ(gPlayerFile[pf::MultiAllowedAids].Get(), 0x5A5);
    EXPECT_EQ(Text(braking), Label("On"));

    auto* clutch = Place(new Options_SpinBoxMultiDrivingAidsAllowed(605));
    // While bit 8 is set, the clutch box cannot lose its own bit 16: it is on again after the step
    // and the Update. With 16 alone, as below, the step clears it.
    gPlayerFile[pf::MultiAllowedAids].Set(8 | 16);
    clutch->StepValue(1);
    clutch->Update();
    EXPECT_EQ(gPlayerFile[pf::MultiAllowedAids].Get() & 16, 16);
    gPlayerFile[pf::MultiAllowedAids].Set(16);
    clutch->StepValue(1);
    clutch->Update();
    EXPECT_EQ(gPlayerFile[pf::MultiAllowedAids].Get() & 16, 0);
}

TEST_F(DeviceSoundBoxesTest, MultiplayerBoxesShowTheSessionsChoices)
{
    auto* enumeration = Place(new Options_SpinBoxMultiGameEnumType());
    gPlayerFile[pf::MultiplayerEnumType].Set(static_cast<MultiEnumType>(0));
    enumeration->StepValue(1);
    EXPECT_EQ(Text(enumeration), Label("Internet"));
    enumeration->StepValue(0);
    EXPECT_EQ(Text(enumeration), Label("LAN"));

    // A host loads every joiner at once: its join-delay box is fixed at "Always".
    gPlayerFile[pf::DelayJoinLoading].Set(2);
    auto* joinDelay = Place(new Options_JoinLoadSpinBox());
    NetComm::SetMode(kNetPlayerHost);
    joinDelay->OnPageEnter();
    joinDelay->SyncFromData();
    EXPECT_TRUE(joinDelay->IsDisabled());
    EXPECT_EQ(Text(joinDelay), Label("Always"));
    // Being host changes only what is shown. The stored 2 is still there, and its label "Safe
    // Speed" returns with the mode off.
    NetComm::SetMode(kNetOff);
    joinDelay->SyncFromData();
    EXPECT_EQ(Text(joinDelay), Label("Safe Speed"));

    auto* spectate = Place(new Options_SpinBoxMultiGameSpectate());
    spectate->StepValue(1);
    EXPECT_TRUE(NetComm::IsSpectating());
    EXPECT_EQ(Text(spectate), Label("Yes"));

    // The vote stays within 1 and 10, whatever value it held.
    auto* vote = Place(new O_CarSetupVoteSpinbox());
    EXPECT_EQ(Text(vote), "1");
    vote->StepValue(0);
    EXPECT_EQ(vote->GetValue(), 1);
    // Twelve steps from 1 would reach 13, so the last ones test the stop at 10.
    for (int i = 0; i < 12; ++i)
        vote->StepValue(1);
    EXPECT_EQ(Text(vote), "10");
    // The value is written past the limit on purpose. Unlike the sound channels box, this one
    // pulls it back into range: 200 becomes 10, and 0 becomes 1 below.
    vote->value = 200;
    vote->StepValue(1);
    EXPECT_EQ(vote->GetValue(), 10);
    vote->value = 0;
    vote->StepValue(0);
    EXPECT_EQ(vote->GetValue(), 1);
}

TEST_F(DeviceSoundBoxesTest, EveryTypeNameMakesItsBox)
{
    AppOptions screens;
    const char* names[] = {"APP_SpinBox_GameOpt_ForceFeedback", "APP_SpinBox_ForceFB_BrakeVibrationType",
                           "APP_SpinBox_ForceFB_SteeringVibeType", "APP_SpinBox_ForceFB_ThrottleVibeType",
                           "APP_SpinBox_ForceFB_RumbleStripVibeType", "APP_SpinBox_ForceFB_BrakingFXAxis",
                           "APP_SpinBox_ForceFB_ThrottleFXAxis", "APP_SpinBox_ForceFB_RefreshRate",
                           "APP_SpinBox_ForceFB_ControlType", "APP_SpinBox_ForceFB_DetailLevel",
                           "App_Input_AnalogInterpolation", "APP_SpinBox_GameOpt_SpeechContent",
                           "APP_SpinBox_Sound_Channels", "APP_SpinBox_GameOpt_BasicAudio",
                           "APP_SpinBox_GameOpt_BasicControls", "APP_SpinBox_MultPlay_ConnectionType",
                           "App_Spinbox_MultiplayerLoadDelay", "APP_SpinBox_MultiGameEnumerationType",
                           "APP_SpinBox_MultiGameSpectate", "APP_SpinBox_MultiAllowedAid_Throttle",
                           "APP_SpinBox_MultiAllowedAid_AutoPit", "APP_SpinBox_MP_Opponents",
                           "APP_SpinBox_MP_Difficulty", "APP_SpinBox_MP_Track", "APP_SpinBox_MP_Cockpit",
                           "APP_SpinboxMPAi", "APP_CARSETUP_VOTESPINBOX", "APP_PITMENU_PRESETITEM"};
    for (const char* name : names) {
        std::unique_ptr<Options_BaseGizmo> gizmo(screens.CreateGizmo(name));
        // An assertion that ends the test is needed here, because the next check reads the gizmo
        // through its pointer.
        ASSERT_NE(dynamic_cast<Options_SpinBox*>(gizmo.get()), nullptr) << name;
        EXPECT_EQ(gizmo->GetTypeTag(), FindGizmoType(name)) << name;
    }
    // The aid boxes share one class, so the type name alone has to give each its bit, here 1024.
    std::unique_ptr<Options_BaseGizmo> pit(screens.CreateGizmo("APP_SpinBox_MultiAllowedAid_AutoPit"));
    EXPECT_EQ(dynamic_cast<Options_SpinBoxMultiDrivingAidsAllowed*>(pit.get())->GetBit(), 1024u);
    std::unique_ptr<Options_BaseGizmo> track(screens.CreateGizmo("APP_SpinBox_MP_Track"));
    EXPECT_NE(dynamic_cast<Options_SpinboxMPTrack*>(track.get())->GetTrackFilter(), nullptr);
}

} // namespace
