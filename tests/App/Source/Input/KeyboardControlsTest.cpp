// Keys, controls and the driving inputs: key modes and typed-key events, key repeat, key
// and source names, binding controls from the control set, assignment, the filtering of
// the driving inputs, and the mouse.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/plrfile.h"
#include "support/NamedEvents.h"
#include "support/ProgramState.h"
#include "support/VirtualJoystick.h"

namespace {

using namespace tarn;

// The input code reads this clock through FakeNow, and time moves only where a test adds to it, so
// delays and repeats come out the same on a slow machine. It is a global because the time source
// is handed over as a plain function pointer, which can't carry state.
double gNow = 10.0;

double FakeNow() { return gNow; }

constexpr int kQ = 0x10;
constexpr int kUp = 0xC8;
constexpr int kDown = 0xD0;
constexpr int kLeft = 0xCB;
constexpr int kRight = 0xCD;

// Keys reach the code in two stages: Press posts to the platform layer, and the next poll or
// update turns that into status, events or control values. A check made straight after Press would
// mostly see the old state.
class KeyboardControlsTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The clock goes back to 10 before it is handed over, so no test starts with time left
        // over from the one before.
        gNow = 10.0;
        HWInput::SetRealTimeSource(&FakeNow);
        HWInput::InitKeyboard(nullptr, false);
    }

    // A key stays down until it is posted again with down set to false. One call is therefore
    // enough for a key held over many frames.
    static void Press(int key, bool down = true) { plat::PostKeyEvent(key, down); }

    // Polls one frame and gives the events of the frame.
    static std::vector<uint16_t> PollEvents(float dt = 0.01f)
    {
        // The clock moves first, so the poll sees a time that already agrees with the dt it is
        // given. The list is returned as a copy because the device's own event buffer serves the
        // next frame too.
        gNow += dt;
        HWInput::PollKeyboard(dt);
        const KeyboardDevice& k = HWInput::GetKeyboard();
        return std::vector<uint16_t>(k.events, k.events + k.eventCount);
    }

    ControlSet* UseSet()
    {
        // The set returned is the one the player file now points to. Bindings changed through this
        // pointer take effect at the next ApplyControlSet.
        ControlSet* set = ControlSetManager::Instance().CreateNew("Keys");
        gPlayerFile.SetControlSet(set);
        return set;
    }

    struct Drive {
        float steering = 0, throttle = 0, brake = 0, handbrake = 0, clutch = 0;
        int32_t gear = 0;
    };
    // Reads the driving inputs for one step but takes in no keys. Tests that drive by keyboard
    // call HWInput::Update first, with the same 0.0025 s.
    static Drive Step(float dt = 0.0025f)
    {
        Drive d;
        HWInput::GetDriverControls(dt, &d.steering, &d.throttle, &d.brake, &d.handbrake, &d.clutch, &d.gear);
        return d;
    }
};

TEST_F(KeyboardControlsTest, KeyModesGiveOneEventPerPressOrOneEveryFrame)
{
    HWInput::GetKeyboard().mode[kQ] = 0;
    Press(kQ);
    std::vector<size_t> counts;
    for (int i = 0; i < 4; ++i)
        counts.push_back(PollEvents().size());
    EXPECT_EQ(counts, (std::vector<size_t>{1, 0, 0, 0}));

    // The key is still down from the first half and is not posted again. The mode is looked up at
    // each poll, so the held key begins to give events at once.
    HWInput::GetKeyboard().mode[kQ] = 2;
    counts.clear();
    for (int i = 0; i < 3; ++i)
        counts.push_back(PollEvents().size());
    EXPECT_EQ(counts, (std::vector<size_t>{1, 1, 1}));
    Press(kQ, false);
    EXPECT_TRUE(PollEvents().empty());

    // A key to be ignored for a while reads as up, even while held.
    HWInput::SuppressKey(kQ, 0.25f);
    Press(kQ);
    EXPECT_TRUE(PollEvents().empty());
    EXPECT_EQ(HWInput::GetKeyboard().status[kQ], 0);
    // The first poll used 0.01 s, this adds 0.3 and the next poll another 0.01, which makes 0.32 s
    // and is past the 0.25 s. The key was never released, so it comes back without a new press.
    gNow += 0.3;
    EXPECT_EQ(PollEvents().size(), 1u);
}

// Key taps quicker than a frame: each is one press, seen held for one frame, with its
// event and its character, in the order typed.
TEST_F(KeyboardControlsTest, TapsBetweenTwoFramesAreOnePressEachInTheOrderTyped)
{
    constexpr int kA = 0x1E;
    constexpr int kB = 0x30;
    constexpr int kEscape = 0x01;
    struct Case {
        const char* name;
        std::vector<std::pair<int, char>> taps;
        // Per frame: the events and the keys read as pressed in that frame.
        std::vector<std::vector<uint16_t>> events;
        // Filled by a scan over rising key numbers, so these lists are sorted. For taps of b and
        // then a, the events read b, a, while this list reads a, b.
        std::vector<std::vector<int>> pressedNow;
        std::string typed;
    };
    // Two taps of one key need three frames: down in frame 0, up in frame 1, down again in frame
    // 2. Without the up frame between them the two presses would read as one long one. Different
    // keys have no such conflict and share frame 0.
    const Case cases[] = {
        {"one tap", {{kEscape, 0}}, {{kEscape}, {}, {}}, {{kEscape}, {}, {}}, ""},
        // b's key number is above a's: the order is the typist's, not the keyboard's.
        {"two keys", {{kB, 'b'}, {kA, 'a'}}, {{kB, kA}, {}, {}}, {{kA, kB}, {}, {}}, "ba"},
        {"one key twice", {{kA, 'a'}, {kA, 'A'}}, {{kA}, {}, {kA}}, {{kA}, {}, {kA}}, "aA"},
    };
    HWInput::FillKeyStates(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [key, character] : c.taps) {
            // The character travels with the press, and the release carries none. The cast to
            // unsigned char keeps a character above 127 from turning negative where char is
            // signed.
            plat::PostKeyEvent(key, true, static_cast<unsigned char>(character));
            plat::PostKeyEvent(key, false);
        }
        std::vector<std::vector<uint16_t>> events;
        std::vector<std::vector<int>> pressedNow;
        std::string typed;
        for (size_t frame = 0; frame < c.events.size(); ++frame) {
            events.push_back(PollEvents());
            pressedNow.emplace_back();
            for (int code = 1; code < kKeyTableSize; ++code)
                if (HWInput::GetKeyboard().status[code] & kKeyPressedNow)
                    pressedNow.back().push_back(code);
            // Each event is asked for its character in its own frame, before the next poll. Escape
            // answers 0 and adds nothing to the text.
            for (uint16_t event : events.back())
                if (const int character = HWInput::TypedChar(event))
                    typed += static_cast<char>(character);
        }
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(pressedNow, c.pressedNow);
        EXPECT_EQ(typed, c.typed);
        // One more poll shows that no tap is still waiting, so the next case starts with an empty
        // queue.
        EXPECT_TRUE(PollEvents().empty());
    }
}

TEST_F(KeyboardControlsTest, HeldRepeatKeysFireAtThePressAfterTheDelayAndThenEveryInterval)
{
    HWInput::SetKeyRepeat(0.4f, 0.07f);
    Press(kQ);
    std::vector<int> eventFrames;
    // The loop covers frames 0 to 60. The repeat after frame 54 would fall on 54 + 7 = 61, just
    // outside. The mode of the key is left as the setup gives it, and the next test gets the same
    // frames with mode 1 set by hand.
    for (int frame = 0; frame <= 60; ++frame) {
        if (!PollEvents().empty())
            eventFrames.push_back(frame);
    }
    // Frames of 0.01 s: the press, 0.4 s later, then every 0.07 s.
    EXPECT_EQ(eventFrames, (std::vector<int>{0, 40, 47, 54}));
}

// As text, a key read as held types at its press only, while a repeating key types at each
// of its repeats: the frames in which the held "q" types a character.
TEST_F(KeyboardControlsTest, AKeyReadAsHeldTypesAtItsPressAndARepeatingKeyAtEachRepeat)
{
    HWInput::SetKeyRepeat(0.4f, 0.07f);
    struct Case {
        uint8_t mode;
        std::vector<int> typedFrames;
    };
    // Mode 2 gives an event in every frame, so counting events would not tell the two modes apart
    // as text. The difference is in TypedChar, which answers 0 for the later events of a key read
    // as held.
    for (const Case& c : {Case{2, {0}}, Case{1, {0, 40, 47, 54}}}) {
        HWInput::GetKeyboard().mode[kQ] = c.mode;
        Press(kQ);
        std::vector<int> typedFrames;
        for (int frame = 0; frame <= 60; ++frame) {
            for (uint16_t event : PollEvents())
                if (HWInput::TypedChar(event) != 0)
                    typedFrames.push_back(frame);
        }
        // The release needs a poll of its own. If the key were still down, the Press of the next
        // mode would not be a new press, and its frame 0 would type nothing.
        Press(kQ, false);
        PollEvents();
        EXPECT_EQ(typedFrames, c.typedFrames) << "key mode " << int(c.mode);
    }
}

TEST_F(KeyboardControlsTest, EventsCarryModifiersAndCapsLockTurnsShiftOverForLetters)
{
    HWInput::FillKeyStates(0);
    struct Case {
        std::vector<int> held;
        uint16_t expected;
    };
    // Caps Lock and Shift cancel each other for a letter: either one alone sets the shift bit,
    // both together leave plain kQ. Caps Lock acts while its key is down here; pressing it a
    // second time in the third case does not switch it off.
    const Case cases[] = {
        {{}, kQ},
        {{0x3A}, kQ | kEventShift},
        {{0x2A, 0x3A}, kQ},
        {{0x1D, 0x38}, kQ | kEventCtrl | kEventAlt},
    };
    for (const Case& c : cases) {
        for (int key : c.held)
            Press(key);
        // The modifiers get a frame to themselves, so their own events are gone before kQ is
        // pressed and the next frame holds exactly one event.
        PollEvents();
        Press(kQ);
        const std::vector<uint16_t> events = PollEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], c.expected);
        Press(kQ, false);
        for (int key : c.held)
            Press(key, false);
        PollEvents();
    }
}

TEST_F(KeyboardControlsTest, KeyAndSourceNames)
{
    struct Case {
        int32_t kind;
        int32_t index;
        const char* name;
    };
    // Controller indexes run in blocks of 64, and the two directions of six axes take the first
    // twelve places. So X+ of the first joystick is 1, RZ- of the second is 64 + 12 = 76, and X+
    // of the mouse is 128 + 1 = 129.
    const Case cases[] = {
        {0, 1, "ESC"},      {0, 57, "SPACE"},   {0, 156, "KP ENT"}, {0, 197, "NUM LK"},   {0, 84, ""},
        {0, 16, "Q KEY"},   {0, 212, "LF WIN"}, {0, 0xDB, ""},      {1, 1, "JOY1 X+"},    {1, 45, "JOY1 P0U"},
        {1, 129, "MOUSE X+"}, {1, 202, "JOY3 S1-"}, {1, 76, "JOY2 RZ-"}, {1, 203, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(HWInput::GetInputSourceName(c.kind, c.index), c.name) << c.kind << " " << c.index;
    // An unknown kind gives null, while an index without a name in a known kind gives an empty
    // string. A caller that prints the name has to allow for both.
    EXPECT_EQ(HWInput::GetInputSourceName(2, 1), nullptr);
    HWInput::InitControlNames();
    EXPECT_STREQ(HWInput::GetControlName(78), "Previous Camera");
    EXPECT_EQ(HWInput::GetControlName(79), nullptr);
}

TEST_F(KeyboardControlsTest, ControlsBindFromTheSetWithTheirModes)
{
    ControlSet* set = UseSet();
    set->controls[12].Set(kSourceController, 13);  // Menu Select on JOY1 B1: one-shot
    set->controls[4].Set(kSourceController, 14);   // Shift Up on JOY1 B2: follows the button
    set->controls[13].Set(kSourceController, 133); // "MOUSE Z+" cannot be bound
    set->controls[30].Set(kSourceKey, 0x3F);       // F5 on a control of mode 0
    set->controls[9].Set(kSourceKey, 0x40);        // F6 on a repeating control
    HWInput::ApplyControlSet();
    // Key modes are derived from the bindings, so they are reset after the set is applied. In the
    // other order they would still follow the old bindings.
    HWInput::ResetKeyModes();

    EXPECT_EQ(HWInput::GetControl(12).kind, ControlState::kDigital);
    EXPECT_EQ(HWInput::FindDigital(13)->level, 0);
    EXPECT_EQ(HWInput::FindDigital(14)->level, 1);
    // A controller source that can't be bound leaves the control as a key control with no key, so
    // code that reads controls always finds a valid kind here.
    EXPECT_EQ(HWInput::GetControl(13).kind, ControlState::kKey);
    EXPECT_EQ(HWInput::GetControl(13).key, kNoKey);
    const uint8_t* modes = HWInput::GetKeyboard().mode;
    EXPECT_EQ(modes[kUp], 2);
    EXPECT_EQ(modes[0x3B], 0);
    EXPECT_EQ(modes[0x3F], 0);
    // 0x3F and 0x40 are neighbours on the keyboard. Their modes differ because the control each is
    // bound to decides: control 9 repeats and control 30 does not.
    EXPECT_EQ(modes[0x40], 1);
    EXPECT_EQ(modes[0x0C], 1);
}

TEST_F(KeyboardControlsTest, AssignmentFiltersKeysAndPrefersControllers)
{
    EXPECT_EQ(HWInput::FilterAssignKey(1), kNoKey);
    EXPECT_EQ(HWInput::FilterAssignKey(0x3F), -1);
    EXPECT_EQ(HWInput::FilterAssignKey(209), -1);
    EXPECT_EQ(HWInput::FilterAssignKey(kQ), kQ);

    char text[32] = {};
    int32_t kind = -1, index = -1;
    HWInput::FillKeyStates(0);
    Press(kQ);
    PollEvents();
    EXPECT_FALSE(HWInput::DetectControllerInput(text, &index, true));
    ASSERT_TRUE(HWInput::DetectInput(text, &kind, &index, false));
    EXPECT_EQ(kind, kSourceKey);
    EXPECT_EQ(index, kQ);
    // The assignment text is padded on the left and differs from the source name of the same key,
    // which is "Q KEY".
    EXPECT_STREQ(text, "    Q");

    // Only the controller half needs a real joystick layer. The key checks above have already run
    // when the test is skipped here.
    if (!plat::input::SelectInputBackend(plat::input::InputBackend::Sdl))
        GTEST_SKIP() << "no SDL joysticks here";
    // The joystick has to exist before HWInput::Setup, which is where the devices are picked up.
    testing_support::VirtualJoystick pedal("Pedal");
    ControlSet* set = UseSet();
    pedal.SetAxis(2, 0); // the pedal rests at one end
    HWInput::Setup();
    HWInput::PollDevices(0.01f);
    // This call comes while the pedal rests at 0, and its answer is not looked at. The call with
    // false follows the move to 65535, so the second look finds a pedal that has left its rest
    // position.
    HWInput::DetectInput(text, &kind, &index, true);
    pedal.SetAxis(2, 65535);
    HWInput::PollDevices(0.01f);
    Press(kQ, false);
    PollEvents();
    Press(kQ);
    ASSERT_TRUE(HWInput::DetectInput(text, &kind, &index, false));
    EXPECT_EQ(kind, kSourceController);
    // Axis 2 in its positive direction: two places for each of the axes 0 and 1 make 4, and
    // indexes start at 1, which gives 5.
    EXPECT_EQ(index, 5);
    EXPECT_STREQ(text, "JOY1 Z+");
    EXPECT_FLOAT_EQ(set->axis[0][2][kAxisCenter].Get(), 0.0f);
}

TEST_F(KeyboardControlsTest, KeyboardSteeringRampsAndTurnsBackFaster)
{
    UseSet();
    HWInput::ApplyControlSet();
    HWInput::Restart();
    Press(kRight);
    int steps = 0;
    // Each step adds 0.005, so full lock takes 1 / 0.005 = 200 steps, or 0.5 s. The small margin
    // absorbs rounding in the sum of 200 floats, and the limit of 1000 ends the loop if the ramp
    // never gets there.
    for (Drive d; d.steering < 1.0f - 1e-5f && steps < 1000; ++steps) {
        HWInput::Update(0.0025f);
        d = Step();
        if (steps == 0) {
            EXPECT_NEAR(d.steering, 0.005f, 1e-6f);
        }
    }
    EXPECT_EQ(steps, 200);

    Press(kRight, false);
    Press(kLeft);
    // 400 steps of 0.005 cover 2.0, the whole way from full right to full left, even without the
    // faster turn back.
    for (int i = 0; i < 400; ++i) {
        HWInput::Update(0.0025f);
        Step();
    }
    HWInput::Update(0.0025f);
    Press(kLeft, false);
    Press(kRight);
    HWInput::Update(0.0025f);
    // Turning back towards the centre goes 0.02 in one step, four times the 0.005 of turning away
    // from it, so the value is -0.98.
    EXPECT_NEAR(Step().steering, -1.0f + 0.02f, 1e-5f);
}

TEST_F(KeyboardControlsTest, ThrottleDropsFasterWhileBrakingAndGearsFollowTheButtons)
{
    ControlSet* set = UseSet();
    HWInput::ApplyControlSet();
    HWInput::Restart();
    Press(kUp);
    for (int i = 0; i < 100; ++i) {
        HWInput::Update(0.0025f);
        Step();
    }
    Press(kUp, false);
    HWInput::Update(0.0025f);
    // Both drops are measured from full throttle, so the 100 steps above have to bring it to 1. If
    // release took off 0.02, the throttle would be 0.98, and a braking step would then take off
    // 0.03 to leave 0.95.
    const float released = 1.0f - Step().throttle;
    Press(kDown);
    HWInput::Update(0.0025f);
    const float braking = 1.0f - released - Step().throttle;
    EXPECT_NEAR(braking, 1.5f * released, 1e-5f);
    EXPECT_EQ(Step().gear, -2); // no gear control is bound

    // With this option the gear lasts only as long as its button is held, which is why the release
    // below ends in gear 0 and not in second.
    set->gearSelectButtonHold.Set(true);
    set->controls[35].Set(kSourceKey, 0x03); // Second Gear on the 2 key
    // The set was changed after it was first applied, so it has to be applied again before the new
    // gear key works.
    HWInput::ApplyControlSet();
    HWInput::Restart();
    Press(0x03);
    // The first update takes in the press. The second checks that a held key keeps the control on
    // and doesn't count for one update only.
    HWInput::Update(0.0025f);
    HWInput::Update(0.0025f);
    EXPECT_EQ(HWInput::GetControl(35).digitalValue, 1); // held, the gear control stays on
    EXPECT_EQ(Step().gear, 2);
    Press(0x03, false);
    HWInput::Update(0.0025f);
    // Gear 0 is not the same answer as the -2 above: a gear control is bound now, but none is
    // held.
    EXPECT_EQ(Step().gear, 0);
}

TEST_F(KeyboardControlsTest, AnalogueSteeringWithSectorRatesJumpsThenMoves)
{
    ControlSet* set = UseSet();
    set->analogSector[1].Set(5.0f);
    set->analogSector[2].Set(5.0f);
    // These are references to the live controls that Step reads. The test binds them and sets
    // their values directly, and calls no update or device poll that could overwrite the values.
    ControlState& left = HWInput::GetControl(2);
    ControlState& right = HWInput::GetControl(3);
    left.BindAnalog(2);
    right.BindAnalog(1);
    right.analogValue = 1.0f;
    // From rest the steering jumps to 0.2 in one step. After that it moves at the sector's rate:
    // 5.0 * 0.01 s = 0.05, which gives 0.25.
    EXPECT_NEAR(Step(0.01f).steering, 0.2f, 1e-6f);
    EXPECT_NEAR(Step(0.01f).steering, 0.25f, 1e-6f);

    right.analogValue = 0.1f;
    std::vector<float> values;
    for (int i = 0; i < 4; ++i)
        values.push_back(Step(0.01f).steering);
    EXPECT_NEAR(values[0], 0.1f, 1e-6f);
    EXPECT_NEAR(values[1], 0.2f, 1e-6f);
    EXPECT_NEAR(values[2], 0.1f, 1e-6f);
    EXPECT_NEAR(values[3], 0.2f, 1e-6f);
}

TEST_F(KeyboardControlsTest, MouseAreaButtonsWheelAndCharacters)
{
    // The limits are inclusive and the pointer starts in the middle, rounded down: 1023 / 2 = 511
    // and 767 / 2 = 383. The scale uses the exact half, 511.5.
    HWInput::SetMouseArea(0, 0, 1023, 767);
    const MouseState& m = HWInput::GetMouseState();
    EXPECT_EQ(m.x, 511);
    EXPECT_EQ(m.y, 383);
    EXPECT_FLOAT_EQ(m.scaleX, 1.0f / 511.5f);
    // Positions are absolute and are clamped to the area, but the movement is taken before
    // clamping: dx is 2000 - 511 = 1489, although the pointer itself moved only 512. Button -1
    // means no button changed.
    HWInput::OnMouseEvent(2000, -5, -1, 0);
    EXPECT_EQ(m.x, 1023);
    EXPECT_EQ(m.y, 0);
    EXPECT_EQ(m.dx, 2000 - 511);

    // Button 3 stands for the wheel, and its last argument is the amount turned. The steps add up
    // in two separate counts, so taking the view's count leaves the other one whole. Taking a
    // count also sets it back to 0.
    HWInput::OnMouseEvent(0, 0, 3, -1);
    HWInput::OnMouseEvent(0, 0, 3, -1);
    EXPECT_EQ(HWInput::TakeViewWheelDelta(), -2);
    EXPECT_EQ(HWInput::TakeWheelDelta(), -2);
    EXPECT_EQ(HWInput::TakeWheelDelta(), 0);

    EXPECT_EQ(HWInput::ScanCodeToUsChar(16), 'q');
    EXPECT_EQ(HWInput::ScanCodeToUsChar(16 | kEventShift), 'Q');
    EXPECT_EQ(HWInput::ScanCodeToUsChar(57 | kEventShift), ' ');
    // No poll comes between these presses and the check. The code passed in has no shift bit, so
    // the capital comes from the Shift key as posted.
    Press(0x2A);
    Press(kQ);
    EXPECT_EQ(HWInput::ScanCodeToChar(kQ), 'Q');
}

// The left button's state in the frames after its messages, as the window delivers them
// between two frames (1 down, 0 up); a frame is a PollDevices and what reads after it.
TEST_F(KeyboardControlsTest, AClickQuickerThanAFrameIsDownForOneFrameThenUp)
{
    struct Case {
        const char* name;
        std::vector<std::vector<int>> messagesBeforeFrame;
        std::vector<int> left;
    };
    // A frame takes at most one change of the button, and the rest wait their turn. The double
    // click 1, 0, 1, 0 therefore spreads over four frames, and a message that repeats the last
    // state is dropped and uses up no frame.
    const Case cases[] = {
        {"press and release in one frame", {{1, 0}, {}, {}}, {1, 0, 0}},
        {"press, then release in a later frame", {{1}, {}, {0}, {}}, {1, 1, 0, 0}},
        {"a double click in one frame", {{1, 0, 1, 0}, {}, {}, {}, {}}, {1, 0, 1, 0, 0}},
        {"a release of a held button and a new press", {{1}, {0, 1}, {}, {}}, {1, 0, 1, 1}},
        {"a repeated message changes nothing", {{1, 1}, {0, 0}, {}}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fourth case ends with the button down. Without this reset the next case would start
        // from a held button and its first press would count as a repeat.
        HWInput::ClearMouseButtons();
        std::vector<int> left;
        for (const std::vector<int>& messages : c.messagesBeforeFrame) {
            for (int down : messages)
                HWInput::OnMouseEvent(0, 0, 0, down);
            HWInput::PollDevices(0.01f);
            left.push_back(HWInput::GetMouseState().buttons[0]);
        }
        EXPECT_EQ(left, c.left);
    }

    // A reader that takes the click lets go of the button at once, and of the release
    // still to come.
    HWInput::OnMouseEvent(0, 0, 0, 1);
    HWInput::OnMouseEvent(0, 0, 0, 0);
    HWInput::PollDevices(0.01f);
    // The poll above took the press, and the release is still waiting. Letting go has to clear
    // both, or the old release could use up a frame of the next click.
    HWInput::ReleaseMouseButton(0);
    EXPECT_EQ(HWInput::GetMouseState().buttons[0], 0);
    HWInput::PollDevices(0.01f);
    EXPECT_EQ(HWInput::GetMouseState().buttons[0], 0);
}

TEST_F(KeyboardControlsTest, CursorsFillTheSlotsOfThoseThatLoad)
{
    // Resource 106 is missing.
    std::filesystem::create_directories(ContentDir() + "/UIData/Cursors");
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(image, nullptr);
    // One small blank image serves for all the files, since only loading is tested. It is freed
    // once, after the last save.
    for (int resource : {105, 107, 108}) {
        const std::string path = ContentDir() + "/UIData/Cursors/cursor" + std::to_string(resource) + ".bmp";
        ASSERT_EQ(SDL_SaveBMP(image, path.c_str()), 0);
    }
    SDL_FreeSurface(image);
    HWInput::InitMouse();
    // Loaded cursors fill the slots without a gap: 107 goes to slot 1 although 106 is missing.
    // Valid shapes are therefore 0 to cursorCount - 1, and 3 is refused.
    EXPECT_EQ(HWInput::GetMouseState().cursorCount, 3);
    EXPECT_TRUE(HWInput::SetCursorShape(2));
    EXPECT_FALSE(HWInput::SetCursorShape(3));
    HWInput::DestroyCursors();
    EXPECT_EQ(HWInput::GetMouseState().cursorCount, 0);
}

} // namespace

namespace {

TEST_F(KeyboardControlsTest, ConsoleCommandsRestartInputAndReloadTheSetFromItsFile)
{
    ControlSet* set = UseSet();
    HWInput::Enter();
    // The file still holds 0.2, so getting that value back shows a real read from disk. The same
    // pointer is used after the reload, which has to fill the existing set and not replace it.
    set->keyboardSteering.Set(0.9f); // changed in memory only
    EXPECT_TRUE(testing_support::FireRegisteredEvent("RELOAD_CONTROLSET"));
    EXPECT_FLOAT_EQ(set->keyboardSteering.Get(), 0.2f);

    // The status is written directly and no key is posted, so only the restart can clear it.
    HWInput::GetKeyboard().status[kQ] = kKeyHeld;
    EXPECT_TRUE(testing_support::FireRegisteredEvent("RESTART_INPUT"));
    EXPECT_EQ(HWInput::GetKeyboard().status[kQ], 0);

    HWInput::Exit();
    // Exit has to take both names out of the registry, or a console command could still call into
    // input after it has shut down.
    EXPECT_FALSE(NamedEventRegistry::Instance()->FindRegistered("RESTART_INPUT"));
    EXPECT_FALSE(NamedEventRegistry::Instance()->FindRegistered("RELOAD_CONTROLSET"));
}

} // namespace
