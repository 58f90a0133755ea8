// Game controllers through the SDL back end, on SDL's virtual joysticks: enumeration into
// the three ports, axis calibration and shaping, buttons and hats as sources, re-plugging,
// and the rev-light command of wheels that take it.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/plrfile.h"
#include "support/ProgramState.h"
#include "support/VirtualJoystick.h"

namespace {

using namespace tarn;
using testing_support::VirtualJoystick;

// Stands in for the real clock, in seconds. It is global because the input layer takes a plain
// function pointer, and only the tests move it.
double gNow = 100.0;
double FakeNow() { return gNow; }

// Tests attach virtual joysticks, let Setup give them ports, change an axis, button or hat, and
// run Frame. Only then do the new values show in Source and Digital.
class InputDeviceTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Skipping returns from SetUp at once and keeps the test body from running, so the clock
        // below is not needed in that case.
        if (!plat::input::SelectInputBackend(plat::input::InputBackend::Sdl))
            GTEST_SKIP() << "SDL's joystick subsystem cannot start here";
        gNow = 100.0;
        HWInput::SetRealTimeSource(&FakeNow);
    }

    // A control set made current, with every axis of the first controller set alike.
    ControlSet* UseSet(float deadZone = 0.05f, float sensitivity = 0.5f, float centre = 0.5f)
    {
        // Each call makes another set and makes it current. Devices take over its axis values
        // through Init or ApplyAxisSettings, which the tests call afterwards.
        ControlSet* set = ControlSetManager::Instance().CreateNew("Test Set");
        for (int axis = 0; axis < 8; ++axis) {
            set->axis[0][axis][kAxisDeadZone].Set(deadZone);
            set->axis[0][axis][kAxisSensitivity].Set(sensitivity);
            set->axis[0][axis][kAxisCenter].Set(centre);
        }
        gPlayerFile.SetControlSet(set);
        return set;
    }

    // Odd numbers here are plus halves, from 0 to 1, and the even number after each is the minus
    // half, from 0 down to -1.
    static float Source(int index) { return HWInput::FindHalfAxis(index)->value; }
    static int Digital(int index) { return HWInput::FindDigital(index)->value; }

    static void Frame(float dt = 0.01f) { HWInput::Update(dt); }

    // Unpacks each command sent to the device: 20 bytes holding two whole numbers, 20 and 1, then
    // three floats. Copying with memcpy avoids any demand on the alignment of the byte buffer.
    static std::vector<std::vector<float>> Escapes(int port)
    {
        std::vector<std::vector<float>> blocks;
        for (const std::vector<uint8_t>& bytes : plat::input::SentEscapes(HWInput::GetInputDevice(port)->device)) {
            EXPECT_EQ(bytes.size(), 20u);
            uint32_t head[2];
            float values[3];
            std::memcpy(head, bytes.data(), 8);
            std::memcpy(values, bytes.data() + 8, 12);
            EXPECT_EQ(head[0], 20u);
            EXPECT_EQ(head[1], 1u);
            blocks.push_back({values[0], values[1], values[2]});
        }
        return blocks;
    }
};

TEST_F(InputDeviceTest, SetupUsesTheFirstThreeControllersAndReplacesThemOnTheNextSetup)
{
    EXPECT_EQ(HWInput::Setup(), 0);
    EXPECT_EQ(HWInput::GetInputDevice(0)->GetProductName(), nullptr);
    Frame();
    EXPECT_EQ(Source(1), 0.0f);
    EXPECT_EQ(Digital(13), 0);

    std::vector<std::unique_ptr<VirtualJoystick>> sticks;
    for (const char* name : {"Stick A", "Stick B", "Stick C", "Stick D"})
        sticks.push_back(std::make_unique<VirtualJoystick>(name));
    ASSERT_TRUE(sticks.back()->Attached());
    EXPECT_EQ(HWInput::Setup(), 0);
    EXPECT_EQ(HWInput::GetControllerCount(), 3);
    EXPECT_STREQ(HWInput::GetInputDevice(0)->GetProductName(), "Stick A");
    EXPECT_STREQ(HWInput::GetInputDevice(2)->GetProductName(), "Stick C");
    KeyboardDevice* keyboard = &HWInput::GetKeyboard();
    // A mark in the keyboard's state, which the second Setup must leave in place.
    HWInput::GetKeyboard().mode[0x10] = 2;

    // With the first stick gone the rest move up one port, and the fourth, left out before, takes
    // the last place.
    sticks[0]->Unplug();
    EXPECT_EQ(HWInput::Setup(), 0);
    EXPECT_STREQ(HWInput::GetInputDevice(0)->GetProductName(), "Stick B");
    EXPECT_STREQ(HWInput::GetInputDevice(2)->GetProductName(), "Stick D");
    EXPECT_EQ(&HWInput::GetKeyboard(), keyboard);
    EXPECT_EQ(HWInput::GetKeyboard().mode[0x10], 2); // the keyboard was left alone
}

TEST_F(InputDeviceTest, AxesAreCalibratedWithDeadZoneCentreAndSensitivity)
{
    VirtualJoystick wheel("Wheel");
    UseSet();
    HWInput::Setup();
    HWInput::Init();
    struct Case {
        int raw;
        float expected;
    };
    // The centre is 32767.5 and the dead zone 0.05 of that half, 1638.375. The last two cases lie
    // 1637.5 from the centre, just inside it, and read 0.
    const Case cases[] = {{0, -1.0f}, {32767, 0.0f}, {65535, 1.0f}, {32767 + 1638, 0.0f}, {32768 - 1638, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        wheel.SetAxis(0, c.raw);
        Frame();
        EXPECT_NEAR(HWInput::GetInputDevice(0)->processed[0], c.expected, 1e-5f);
    }
    wheel.SetAxis(0, 0);
    Frame();
    EXPECT_FLOAT_EQ(Source(2), -1.0f); // "JOY1 X-"
    EXPECT_FLOAT_EQ(Source(1), 0.0f);

    // Sensitivity: the set's value arrives doubled (0.5 is linear).
    const float deflection = 0.5f;
    // Half way from the edge of the dead zone, 34405.875, to the end at 65535, which is 49970
    // after truncation.
    const int raw = static_cast<int>(32767.5f + 1638.375f + deflection * (65535.0f - 1638.375f - 32767.5f));
    struct Shaping {
        float setValue;
        float expected;
    };
    // At the ends of the setting the curve bends: 0 squares the deflection to 0.25, 1 raises it to
    // 0.75, and 0.5 leaves it at 0.5.
    for (const Shaping& s : {Shaping{0.0f, deflection * deflection}, Shaping{1.0f, deflection * (2.0f - deflection)},
                             Shaping{0.5f, deflection}}) {
        SCOPED_TRACE(s.setValue);
        UseSet(0.05f, s.setValue);
        // Carries the new set's values to the device without another Init.
        HWInput::ApplyAxisSettings();
        wheel.SetAxis(0, raw);
        Frame();
        EXPECT_NEAR(Source(1), s.expected, 1e-3f);
    }
}

TEST_F(InputDeviceTest, APedalCentredAtItsEndReadsItsWholeTravelOnThePlusHalf)
{
    VirtualJoystick pedals("Pedals");
    // With centre 0 and no dead zone, the whole raw range from 0 to 65535 maps to 0 to 1 on the
    // plus half.
    UseSet(0.0f, 0.5f, 0.0f);
    HWInput::Setup();
    HWInput::Init();
    pedals.SetAxis(1, 65535);
    Frame();
    EXPECT_FLOAT_EQ(Source(3), 1.0f); // "JOY1 Y+"
    pedals.SetAxis(1, 32768);
    Frame();
    EXPECT_NEAR(Source(3), 0.5f, 1e-4f);
    pedals.SetAxis(1, 0);
    Frame();
    EXPECT_FLOAT_EQ(Source(3), 0.0f);
    EXPECT_FLOAT_EQ(Source(4), -1.0f);
}

TEST_F(InputDeviceTest, HatsPressOnlyStraightDirectionsAndOneShotButtonsFireOnce)
{
    VirtualJoystick stick("Stick", 2);
    HWInput::Setup();
    struct Case {
        Uint8 hat;
        int pressed; // source, or 0 for none
    };
    // One hat takes four sources, in the order up, right, down, left, so the second hat's down is
    // 49 + 2 = 51. A diagonal presses none of them.
    for (const Case& c : {Case{SDL_HAT_UP, 45}, Case{SDL_HAT_RIGHT, 46}, Case{SDL_HAT_LEFT, 48},
                          Case{SDL_HAT_RIGHTUP, 0}, Case{SDL_HAT_CENTERED, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.hat));
        stick.SetHat(0, c.hat);
        Frame();
        for (int source = 45; source <= 48; ++source)
            EXPECT_EQ(Digital(source), source == c.pressed ? 1 : 0) << source;
    }
    stick.SetHat(1, SDL_HAT_DOWN);
    Frame();
    EXPECT_EQ(Digital(51), 1); // "JOY1 P1D"

    // Level 0 makes the button one-shot: it reads 1 in the first frame of a press, then 0 until it
    // has been released and pressed again.
    HWInput::FindDigital(13)->level = 0;
    std::vector<int> values;
    for (bool down : {true, true, true, false, true, true}) {
        stick.SetButton(0, down);
        Frame();
        values.push_back(Digital(13));
    }
    EXPECT_EQ(values, (std::vector<int>{1, 0, 0, 0, 1, 0}));
}

TEST_F(InputDeviceTest, AnUnpluggedControllerIsTriedAgainEveryThreeSecondsAndWorksWhenBack)
{
    VirtualJoystick wheel("Wheel");
    UseSet();
    HWInput::Setup();
    HWInput::Init();
    wheel.SetAxis(0, 65535);
    Frame();
    EXPECT_FLOAT_EQ(Source(1), 1.0f);

    wheel.Unplug();
    Frame(); // the read fails; the first attempt is made at once
    EXPECT_FLOAT_EQ(Source(1), 1.0f); // the last values stay
    wheel.Plug();
    wheel.SetAxis(0, 0);
    // Just short of the three seconds since the first attempt; the 0.2 added below makes it 3.1
    // and allows the next one.
    gNow += 2.9;
    Frame();
    EXPECT_FLOAT_EQ(Source(2), 0.0f); // not tried again yet
    gNow += 0.2;
    Frame();
    EXPECT_FLOAT_EQ(Source(2), -1.0f);
}

TEST_F(InputDeviceTest, RevLightWheelsGetTheTestThenTheLevelEveryTwentiethSecond)
{
    VirtualJoystick pad("Plain Pad");
    VirtualJoystick wheel("Racing g27 Wheel", 1, 2);
    HWInput::Setup();
    EXPECT_TRUE(HWInput::GetInputDevice(1)->sourceFlags & InputDevice::kRevLights);
    // Setup itself sends two commands to such a wheel, first with the level at 1 and then at 0.
    // The plain pad on port 0 gets none.
    EXPECT_EQ(Escapes(1), (std::vector<std::vector<float>>{{1.0f, 0.5f, 1.0f}, {0.0f, 0.5f, 1.0f}}));

    // No current set: the timer runs, nothing is sent.
    for (int i = 0; i < 5; ++i)
        Frame(0.02f);
    EXPECT_EQ(Escapes(1).size(), 2u);

    UseSet();
    // In the menu the first value sent is a steady 0.1.
    Options::SetMenuActive(true);
    for (int i = 0; i < 6; ++i)
        Frame(0.02f);
    const auto sent = Escapes(1);
    ASSERT_EQ(sent.size(), 4u); // every 0.05 s: two in 0.12 s
    EXPECT_NEAR(sent[2][0], 0.1f, 1e-6f);
    EXPECT_NEAR(sent[2][1], 0.81f, 1e-6f);
    EXPECT_NEAR(sent[2][2], 0.96f, 1e-6f);
    EXPECT_TRUE(Escapes(0).empty());
    // A null device is refused with an error code instead of being used.
    EXPECT_EQ(HWInput::SendDeviceEscape(nullptr, 0, 0, 0), plat::input::kErrPointer);
}

} // namespace
