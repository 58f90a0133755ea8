// Control bindings of the profile: device presets, duplicate removal, wheel presets by
// product name, and the choice of the control set.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/bindings.h"
#include "App/Source/Profile/plrfile.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// The six driving controls, in control-index order.
constexpr int kDriving[] = {pf::kCtlAccelerate, pf::kCtlBrake,   pf::kCtlSteerLeft,
                            pf::kCtlSteerRight, pf::kCtlShiftUp, pf::kCtlShiftDown};
// The in-race pit menu's five controls: show and hide, up, down, raise, lower.
constexpr int kPitMenu[] = {11, pf::kCtlMenuUp, pf::kCtlMenuDown, pf::kCtlMenuInc, pf::kCtlMenuDec};

std::string LineOf(PlayerFile& file, const std::string& key)
{
    PFTextOutput out;
    EXPECT_TRUE(file.GetFieldList().WriteAll(&out));
    std::istringstream in(out.text);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            return line;
    }
    return {};
}

class BindingsTest : public testing_support::ProgramTest {
protected:
    void ExpectBinding(int control, int32_t device, int32_t code)
    {
        EXPECT_EQ(profile.Binding(control).device, device) << "control " << control;
        EXPECT_EQ(profile.Binding(control).code, code) << "control " << control;
    }

    void ExpectDriving(const int32_t (&codes)[6], int32_t device = kDeviceController)
    {
        for (int i = 0; i < 6; ++i)
            ExpectBinding(kDriving[i], device, codes[i]);
    }

    void ExpectPitMenu(const int32_t (&codes)[5], int32_t device)
    {
        for (int i = 0; i < 5; ++i)
            ExpectBinding(kPitMenu[i], device, codes[i]);
    }

    // Attaches a game controller to a slot.
    void Attach(int slot, const char* productName)
    {
        plat::input::ControllerInfo info;
        std::snprintf(info.productName, sizeof(info.productName), "%s", productName);
        InputDevice* controller = HWInput::GetInputDevice(slot);
        controller->SetInstance(InputDevice::kTypeGameController, info);
        controller->sourceFlags = InputDevice::kSourcePolled;
    }

    ControlSet* MakeSet(const char* name, const char* deviceName)
    {
        ControlSet* set = ControlSetManager::Instance().CreateNew(name);
        set->ffb.deviceName.Set(deviceName);
        return set;
    }

    PlayerFile& profile = gPlayerFile;
};

// ---- Device presets ----

TEST_F(BindingsTest, KeyboardPresetIsWrittenAsKeyboardPairs)
{
    profile.ResetControlBindings(kPresetFirstController, 0);
    profile.ResetControlBindings(kPresetKeyboard, 0);

    EXPECT_EQ(LineOf(profile, "Control - Accelerate"), "Control - Accelerate=\"(0, 200)\"");
    ExpectDriving({200, 208, 203, 205, 16, 30}, kDeviceKeyboard);
    ExpectBinding(pf::kCtlToggleMirror, kDeviceKeyboard, 2);
    ExpectBinding(pf::kCtlToggleHUD, kDeviceKeyboard, 3);
    ExpectBinding(pf::kCtlClutchIn, kDeviceKeyboard, kNoKey);
    ExpectPitMenu({50, 22, 36, 23, 21}, kDeviceKeyboard); // M, U, J, I, Y
    EXPECT_EQ(profile[pf::BasicControls].Get(), kPresetKeyboard);
}

TEST_F(BindingsTest, ControllerPresetsBindTheirControllersCodes)
{
    struct Case {
        int preset;
        int variant;
        int32_t codes[6]; // accelerate, brake, steer left, steer right, shift up, shift down
        int storedPreset;
        // The pit menu on the same controller: its fourth button shows the menu, its first
        // hat's up, down, right and left move and change.
        int32_t pitMenu[5];
    };
    const Case cases[] = {
        {2, 0, {4, 3, 2, 1, 13, 14}, 2, {16, 45, 47, 46, 48}},
        {3, 0, {68, 67, 66, 65, 77, 78}, 3, {80, 109, 111, 110, 112}},
        {4, 0, {142, 141, 140, 139, 151, 152}, 4, {154, 183, 185, 184, 186}},
        {2, 1, {4, 12, 2, 1, 13, 14}, 2, {16, 45, 47, 46, 48}},
        {3, 2, {68, 69, 66, 65, 77, 78}, 3, {80, 109, 111, 110, 112}},
        {4, 1, {142, 150, 140, 139, 151, 152}, 4, {154, 183, 185, 184, 186}},
        {5, 0, {142, 141, 140, 139, 151, 152}, 4, {154, 183, 185, 184, 186}}, // beyond the third: the third
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preset << "/" << c.variant);
        profile.Reset();
        profile.ResetControlBindings(c.preset, c.variant);
        ExpectDriving(c.codes);
        ExpectPitMenu(c.pitMenu, kDeviceController);
        EXPECT_EQ(profile[pf::BasicControls].Get(), c.storedPreset);
        // The split-pedal variant moves the centre of axes 1 and 5 of its controller.
        const int controller = c.storedPreset - kPresetFirstController;
        const float centre = c.variant == 1 ? 1.0f : 0.5f;
        EXPECT_FLOAT_EQ(profile.Axis(controller, 1, kAxisCenter).Get(), centre);
        EXPECT_FLOAT_EQ(profile.Axis(controller, 5, kAxisCenter).Get(), centre);
        EXPECT_FLOAT_EQ(profile.Axis(controller, 2, kAxisCenter).Get(), 0.5f);
    }
}

TEST_F(BindingsTest, TheEarlierControlKeepsASharedKey)
{
    profile.ResetControlBindings(kPresetFirstController, 0);
    profile.Binding(pf::kCtlHeadlights).Set(kDeviceKeyboard, 16);           // Q, shift up's key
    profile.Binding(pf::kCtlNeutral).Set(kDeviceKeyboard, 200);             // accelerate's key
    profile.Binding(pf::kCtlDisplayDriverNametags).Set(kDeviceKeyboard, 47); // look left's key

    profile.ResetControlBindings(kPresetKeyboard, 0);

    ExpectBinding(pf::kCtlShiftUp, kDeviceKeyboard, 16);
    ExpectBinding(pf::kCtlHeadlights, kDeviceKeyboard, kNoKey);
    ExpectBinding(pf::kCtlAccelerate, kDeviceKeyboard, 200);
    ExpectBinding(pf::kCtlNeutral, kDeviceKeyboard, kNoKey);
    // Index order decides, not the preset: nametags (22) come before look left (27).
    ExpectBinding(pf::kCtlDisplayDriverNametags, kDeviceKeyboard, 47);
    ExpectBinding(pf::kCtlLookLeft, kDeviceKeyboard, kNoKey);
}

TEST_F(BindingsTest, PresetNoneOnlyRemovesDuplicates)
{
    profile.ResetControlBindings(kPresetFirstController, 0);
    profile.Binding(pf::kCtlLookUp).Set(kDeviceController, 20);
    profile.Binding(pf::kCtlLookDown).Set(kDeviceController, 20);
    profile.Binding(pf::kCtlPause).Set(kDeviceKeyboard, 44);

    profile.ResetControlBindings(-3, 0);

    EXPECT_EQ(profile[pf::BasicControls].Get(), kPresetNone);
    ExpectDriving({4, 3, 2, 1, 13, 14});
    ExpectBinding(pf::kCtlPause, kDeviceKeyboard, 44); // no keyboard restore
    ExpectBinding(pf::kCtlLookUp, kDeviceController, 20);
    ExpectBinding(pf::kCtlLookDown, kDeviceKeyboard, kNoKey);
}

TEST_F(BindingsTest, DuplicatesStoredInThePlayerFileAreReadBack)
{
    ASSERT_EQ(profile.Create("Tester"), 0);
    profile.Binding(pf::kCtlLookUp).Set(kDeviceController, 20);
    profile.Binding(pf::kCtlLookDown).Set(kDeviceController, 20);
    ASSERT_EQ(profile.Save(), 0);
    profile.Reset();

    ASSERT_EQ(profile.Load("Tester"), 0);

    ExpectBinding(pf::kCtlLookUp, kDeviceController, 20);
    ExpectBinding(pf::kCtlLookDown, kDeviceController, 20);
}

// ---- Wheel presets ----

TEST_F(BindingsTest, KnownWheelsAreBoundByProductName)
{
    struct Case {
        int preset;
        const char* product;
        int32_t codes[6];
    };
    const Case cases[] = {
        {2, "Logitech MoMo Racing USB", {62, 61, 2, 1, 14, 13}},
        {3, "RGT Force Feedback PRO Wheel", {76, 68, 66, 65, 78, 77}},
        {2, "XBOX 360 For Windows (Controller)", {4, 3, 8, 7, 6, 5}},
        {4, "Logitech\256 G25 Racing Wheel USB", {142, 150, 140, 139, 160, 159}},
        {7, "LOGITECH MOMO RACING USB", {68, 67, 8, 7, 20, 19}}, // another preset is its own base
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        profile.Reset();
        profile.ApplyWheelPreset(c.preset, c.product);
        ExpectDriving(c.codes);
    }
}

TEST_F(BindingsTest, XboxControllerCentresItsFirstAxis)
{
    profile.Axis(1, 1, kAxisCenter).Set(1.0f);
    profile.ApplyWheelPreset(kPresetSecondController, "XBOX 360 FOR WINDOWS (CONTROLLER)");
    EXPECT_FLOAT_EQ(profile.Axis(1, 1, kAxisCenter).Get(), 0.5f);
}

TEST_F(BindingsTest, UnknownWheelsChangeNothingAndPresetsKeepDuplicates)
{
    profile.ResetControlBindings(kPresetKeyboard, 0);
    profile.ApplyWheelPreset(kPresetFirstController, "Generic USB Joystick");
    profile.ApplyWheelPreset(kPresetFirstController, nullptr);
    ExpectDriving({200, 208, 203, 205, 16, 30}, kDeviceKeyboard);

    // The wheel preset runs no duplicate removal.
    profile.Binding(pf::kCtlHeadlights).Set(kDeviceController, 62);
    profile.ApplyWheelPreset(kPresetFirstController, "Logitech MOMO Racing USB");
    ExpectBinding(pf::kCtlAccelerate, kDeviceController, 62);
    ExpectBinding(pf::kCtlHeadlights, kDeviceController, 62);
}

// ---- Control sets ----

TEST_F(BindingsTest, NamedControlSetIsKeptForTheSameDevices)
{
    MakeSet("Keyboard", "");
    ControlSet* wheel = MakeSet("My Wheel", "Racing Wheel");
    Attach(0, "Racing Wheel");
    profile[pf::ControlSet].Set("my wheel");
    profile[pf::Device1].Set("RACING WHEEL");

    profile.SelectControlSet();

    EXPECT_EQ(profile.controlSet, wheel);
    EXPECT_STREQ(profile[pf::ControlSet].Get(), "My Wheel");
    EXPECT_STREQ(profile[pf::Device1].Get(), "RACING WHEEL");
}

TEST_F(BindingsTest, NewDevicesAreRememberedAndPickTheirOwnSet)
{
    struct Case {
        const char* namedSetDevice; // the device the named set was made for
        bool defaultForNewWheel;    // a set exists for the attached wheel
        const char* expected;
    };
    const Case cases[] = {
        {"New Wheel", true, "Named"},   // the named set suits the new wheel: kept
        {"Old Wheel", true, "For New"}, // it does not: the wheel's own set
        {"Old Wheel", false, "Named"},  // nothing better: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ControlSetManager::DestroyInstance();
        profile.Reset();
        HWInput::Reset();
        MakeSet("Named", c.namedSetDevice);
        if (c.defaultForNewWheel)
            MakeSet("For New", "New Wheel");
        Attach(0, "New Wheel");
        profile[pf::ControlSet].Set("Named");
        profile[pf::Device1].Set("Old Wheel");
        profile[pf::Device2].Set("Pedals");

        profile.SelectControlSet();

        ASSERT_NE(profile.controlSet, nullptr);
        EXPECT_STREQ(profile.controlSet->GetName(), c.expected);
        EXPECT_STREQ(profile[pf::ControlSet].Get(), c.expected);
        EXPECT_STREQ(profile[pf::Device1].Get(), "New Wheel");
        EXPECT_STREQ(profile[pf::Device2].Get(), "Pedals"); // an empty slot leaves its name
    }
}

TEST_F(BindingsTest, MissingControlSetFallsBackToTheDevicesSetThenAnyThenANewKeyboardSet)
{
    profile[pf::ControlSet].Set("Deleted");

    // No set at all: a new keyboard set.
    profile.SelectControlSet();
    ASSERT_NE(profile.controlSet, nullptr);
    EXPECT_STREQ(profile.controlSet->GetName(), "Keyboard");
    EXPECT_EQ(ControlSetManager::Instance().FindByName("Keyboard"), profile.controlSet);

    // Sets, none for the attached devices: the first.
    ControlSetManager::DestroyInstance();
    ControlSet* first = MakeSet("First", "Some Pad");
    MakeSet("Second", "Other Pad");
    profile[pf::ControlSet].Set("Deleted");
    profile.SelectControlSet();
    EXPECT_EQ(profile.controlSet, first);

    // A set for an attached game controller wins.
    Attach(0, "Unknown Stick");
    Attach(1, "other pad");
    profile[pf::ControlSet].Set("Deleted");
    profile.SelectControlSet();
    EXPECT_STREQ(profile.controlSet->GetName(), "Second");
    EXPECT_STREQ(profile[pf::ControlSet].Get(), "Second");
}

} // namespace
