// The local player's in-car commands: the hand-over countdown, the driving-aid keys, the
// car's switches, the seat and field of view by keys and by mouse, and the telemetry
// description files of the vehicle list.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/TelemetryLog.h"
#include "App/Source/VehicleData/customskin.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "Net/netcomm.h"
#include "Framework/Trace.h"
#include "Platform/Window/Window.h"
#include "support/ProgramState.h"
#include "support/ShownMessages.h"
#include "support/TelemetryLogs.h"

using namespace tarn;
using testing_support::NewestMessageText;
using testing_support::ShownMessageCount;

namespace {

// Slot index that the fixture makes both the player's car and the viewed car.
constexpr int kPlayer = 0;

// Answers 0 to every message, because registering a window class needs a procedure but the tests
// drive the input through HWInput directly.
intptr_t QuietProc(plat::WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

// Fixture that seats the player in slot 0 and then runs HandleCarCommands by hand, one call
// standing for one frame. Its helpers put clock, key, control or mouse state in place before that
// call, and the tests read the outcome from the car record, the profile and the message list. Keys
// come in two separate forms: PressKeys queues events for a single frame, while Hold changes a
// key's status until it is changed back. A test that needs the cursor opens its own window, and
// TearDown removes it.
class InCarCommandsTest : public testing_support::ProgramTest {
protected:
    // The base class goes first. The car record is cleared before a game mode is selected and the
    // player seated, so nothing from an earlier test's car carries over.
    void SetUp() override
    {
        ProgramTest::SetUp();
        HDVehicle::Reset();
        ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeQuickRace));
        SeatPlayer(kControllerLocalPlayer);
        // The same 800 by 600 size that OpenWindow gives its window, so mouse positions such as y
        // = 300 lie inside the area.
        HWInput::SetMouseArea(0, 0, 800, 600);
    }

    void TearDown() override
    {
        if (window_) {
            // Input lets go of the window before it is destroyed, so HWInput never keeps the
            // handle of a dead window. Tests that open no window leave window_ null and skip this
            // block.
            HWInput::SetMainWindow(nullptr);
            plat::DestroyWindow(window_);
            plat::ResetWindowSystem();
        }
        HDVehicle::Reset();
        ProgramTest::TearDown();
    }

    // Puts the given controller in the player's slot and makes that slot active, driven and
    // viewed. The loops call it again after ResetProgramState, since that reset discards the
    // seating done in SetUp.
    static void SeatPlayer(int32_t controller)
    {
        gDynMan.GetSlot(kPlayer).GetVehicle().SetController(controller, false);
        LooseObjectManager::ActivateVehicle(kPlayer);
        gDynMan.SetPlayerVehicle(kPlayer);
        gDynMan.SetViewedVehicle(kPlayer);
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        // Works out afresh whether there is a local player. The tests repeat this call after every
        // change of net mode, as setting the mode alone is not relied on to update it.
        gDynMan.DetectLocalPlayer();
    }

    static Vehicle& PlayerCar() { return gDynMan.GetSlot(kPlayer).GetVehicle(); }

    // Runs one frame at a chosen program time, so the countdown depends on the numbers in the test
    // and not on how fast it runs.
    static void FrameAt(double clock)
    {
        gVidMan.ResetClock(clock);
        gDynMan.HandleCarCommands();
    }

    // The frame's key presses (key words as the keyboard gives them) and nothing held.
    static void PressKeys(const std::vector<uint16_t>& keys)
    {
        // The events go straight into the device's queue. The count is zeroed before filling to
        // drop older events, and again after the frame so that a later direct call to
        // HandleCarCommands does not see the same presses twice.
        KeyboardDevice& k = HWInput::GetKeyboard();
        k.eventCount = 0;
        for (const uint16_t key : keys)
            k.events[k.eventCount++] = key;
        gDynMan.HandleCarCommands();
        k.eventCount = 0;
    }

    // Sets the status only and queues no event, so holding F5 for the skin reload is not also an
    // F5 press for the clutch aid. The key stays down over any number of frames until a call with
    // false.
    static void Hold(int key, bool down) { HWInput::GetKeyboard().status[key] = down ? kKeyHeld : 0; }

    // A control's press for one frame.
    static void PressControl(int control)
    {
        // Writes the control's state directly, with no key assignment involved. It is put back to
        // 0 afterwards because a value left at 1 acts again on later frames, as the seat tests use
        // on purpose.
        HWInput::GetControl(control).digitalValue = 1;
        gDynMan.HandleCarCommands();
        HWInput::GetControl(control).digitalValue = 0;
    }

    // The player's car is the one entry of the vehicle list, with the file's text.
    void InstallPlayerCar(const std::string& text = "Description=Car\n")
    {
        WriteContentFile("GameData/Teams/Field/Player.car", text);
        // A count of exactly 1 makes sure that index 0 below is the file just written. Calling
        // this again with another text replaces the car, as the seat test does to return to the
        // default limits.
        ASSERT_EQ(RaceSetup::LoadVehicleList(), 1);
        // The profile has to name the entry's own path from the list, so that the car's seat
        // limits can be found through it.
        gPlayerFile[pf::VehicleFile].Set(RaceSetup::GetVehiclePath(0).c_str());
    }

    // A window with the mouse cursor in it, or outside it.
    void OpenWindow()
    {
        // The headless backend gives a window rectangle and a cursor without a real display. The
        // backend has to be selected before the class is registered and the window created.
        ASSERT_TRUE(plat::SelectWindowBackend(plat::WindowBackend::Headless));
        ASSERT_TRUE(plat::RegisterWindowClass("CarCommands", QuietProc));
        window_ = plat::CreateWindow("CarCommands", "Vorante", plat::kStyleVisible, 0, 0, 800, 600, nullptr);
        ASSERT_NE(window_, nullptr);
        HWInput::SetMainWindow(window_);
        MoveCursorInside(true);
    }

    void MoveCursorInside(bool inside)
    {
        // The cursor is placed in screen coordinates, so both points are measured from the
        // window's screen rectangle: 10 pixels in from the top left corner, or 50 beyond the
        // bottom right one.
        const plat::Rect r = plat::GetWindowScreenRect(window_);
        if (inside)
            plat::SetCursorScreenPos(r.left + 10, r.top + 10);
        else
            plat::SetCursorScreenPos(r.right + 50, r.bottom + 50);
    }

    // The window's mouse messages before a frame, then the frame's read of the devices.
    static void Mouse(int y, bool left, bool right)
    {
        // Button -1 reports a position with no button change, 0 is the left button and 2 the
        // right. x stays 0, so the drags in these tests are vertical only.
        HWInput::OnMouseEvent(0, y, -1, 0);
        HWInput::OnMouseEvent(0, y, 0, left ? 1 : 0);
        HWInput::OnMouseEvent(0, y, 2, right ? 1 : 0);
        HWInput::ApplyWaitingMouseButtons();
    }

    // Null until OpenWindow succeeds; TearDown uses it to tell whether there is a window to
    // remove.
    plat::WindowHandle window_ = nullptr;
};

// Walks the clock towards a hand-over at 10.0. At 7.2 the formula below gives 3.3, shown as 3, and
// at 9.6 it gives 0.9, shown as 1. At 10.05 it gives 0.45, which rounds to 0, and that is when the
// controller changes.
TEST_F(InCarCommandsTest, TheHandOverCountsDownOneMessageAtATimeThenGivesTheCarAway)
{
    gDynMan.SetHandOverTime(10.0f);
    struct Step {
        double now;
        const char* text;
    };
    // n = h + 0.5 - now to the nearest, ties to even: 2.5 and 1.5 both give 2.
    const Step steps[] = {{7.2, "AI Control: 3 seconds"},
                          {8.0, "AI Control: 2 seconds"},
                          {9.0, "AI Control: 2 seconds"},
                          {9.6, "AI Control: 1 second"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        FrameAt(s.now);
        // Stays at one from step to step because each countdown message takes the place of the one
        // before.
        ASSERT_EQ(ShownMessageCount(), 1);
        const MessageRecord& shown = *testing_support::NewestMessage();
        EXPECT_EQ(shown.text, s.text);
        EXPECT_EQ(shown.type, 3);
        // The in-car colour asks for the colour of the message's type.
        EXPECT_EQ(shown.colour, MessageCenter::GetBox().typeColour[3]);
        EXPECT_EQ(shown.duration, 5.0f);
        // The countdown only reads the time. Until the swap, both the requested time and the
        // controller have to stay as they were.
        EXPECT_EQ(gDynMan.GetHandOverTime(), 10.0f);
        EXPECT_EQ(PlayerCar().GetController(), kControllerLocalPlayer);
    }

    // A non-zero byte is planted so that the check after the swap can tell a real reset from a
    // value that was 0 all along.
    gDynMan.GetSlot(kPlayer).GetComputerDriver().SetPitLaneByte(0, 1);
    FrameAt(10.05);
    EXPECT_EQ(PlayerCar().GetController(), kControllerComputer);
    // FLT_MAX means that no hand-over is pending. The frame at 10.1 relies on it: with the old
    // time still set, the car could be handed straight back to the player.
    EXPECT_EQ(gDynMan.GetHandOverTime(), FLT_MAX);
    EXPECT_EQ(ShownMessageCount(), 0);
    // The computer's driver starts afresh: its pit-lane bytes cleared, its tracking reset.
    EXPECT_EQ(gDynMan.GetSlot(kPlayer).GetComputerDriver().GetPitLaneByte(0), 0);
    // The review time is 10 seconds after the frame that made the swap, 10.05 + 10, and not after
    // the requested time of 10.0.
    EXPECT_FLOAT_EQ(gDynMan.GetSlot(kPlayer).GetComputerDriver().GetNextReviewTime(), 20.05f);
    FrameAt(10.1);
    EXPECT_EQ(PlayerCar().GetController(), kControllerComputer);
}

// The opposite direction: the same countdown runs with "Player Control" as its text. At 18.0 with
// a hand-over at 20.0 it gives 2.5, shown as 2.
TEST_F(InCarCommandsTest, TheComputerHandsTheCarBackWithTheWheelWhereTheCarSteers)
{
    SeatPlayer(kControllerComputer);
    // A wheel position is planted so that the hand-over has to replace it with the car's own
    // steering. Without that step the car would jump to wherever the filtered input last stood.
    HWInput::SetFilteredSteering(0.7f);
    gDynMan.SetHandOverTime(20.0f);
    FrameAt(18.0);
    EXPECT_EQ(NewestMessageText(), "Player Control: 2 seconds");
    FrameAt(20.5);
    EXPECT_EQ(PlayerCar().GetController(), kControllerLocalPlayer);
    EXPECT_EQ(HWInput::GetFilteredSteering(), PlayerCar().GetSteering());
    EXPECT_EQ(ShownMessageCount(), 0);
}

// Each case interrupts a running countdown, then removes the obstacle and lets the original time
// pass. The car must keep its controller, which shows that the request was forgotten and not
// merely held up.
TEST_F(InCarCommandsTest, TheHandOverIsDroppedWhenNobodyCanTakeTheCar)
{
    struct Case {
        const char* name;
        void (*interrupt)();
    };
    const Case cases[] = {
        {"the local player leaves",
         [] {
             NetComm::SetMode(kNetDedicatedHost);
             gDynMan.DetectLocalPlayer();
         }},
        {"the monitor screen opens", [] { Options::SetMonitorOpen(true); }},
        {"a car of the network", [] { PlayerCar().SetController(kControllerRemote, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ResetProgramState();
        SeatPlayer(kControllerLocalPlayer);
        gDynMan.SetHandOverTime(10.0f);
        FrameAt(8.0);
        ASSERT_EQ(gDynMan.GetHandOverTime(), 10.0f);
        // The comma operator runs the interruption first and reads the controller after it,
        // because the network case changes the controller itself. The last check then compares
        // with kControllerRemote in that case and with the local player in the others.
        const int32_t controller = (c.interrupt(), PlayerCar().GetController());
        FrameAt(9.0);
        EXPECT_EQ(gDynMan.GetHandOverTime(), FLT_MAX);
        // The obstacles are cleared before the frame at 11.0. Otherwise that frame would do
        // nothing because of the obstacle, and would not show whether the request of 10.0 had been
        // dropped.
        Options::SetMonitorOpen(false);
        NetComm::SetMode(kNetOff);
        gDynMan.DetectLocalPlayer();
        FrameAt(11.0);
        EXPECT_EQ(PlayerCar().GetController(), controller);
    }
}

// The table checks the messages, one key per frame. The second half checks the stored levels,
// which are kept in up to three places: the car's record, the profile setting and the active aids.
TEST_F(InCarCommandsTest, TheFunctionKeysStepEachAidThroughItsAllowedLevels)
{
    // Key words: the low part is the key's code and kCtrl is a flag added to it. F5 with the flag
    // is a different word from plain F5, so it must not step the clutch aid.
    constexpr uint16_t kF1 = 59, kF4 = 62, kF5 = 63, kF6 = 64, kCtrl = 0x1000;
    struct Case {
        const char* name;
        int32_t mode;
        int traction; // the allowed maximum of traction control
        int invulnerable; // "Invulnerability" as the profile holds it, copied to the active aid
        int32_t gearbox, clutch; // the car's levels before
        std::vector<uint16_t> keys;
        std::vector<std::string> messages; // after each key
    };
    const Case cases[] = {
        {"traction control, two levels", kModeQuickRace, 2, 1, 0, 0, {kF1, kF1, kF1},
         {"Traction Control: Low", "Traction Control: High", "Traction Control: Off"}},
        {"traction control not allowed", kModeQuickRace, 0, 1, 0, 0, {kF1, kF1},
         {"Traction Control: Disallowed", "Traction Control: Disallowed"}},
        {"automatic gearbox", kModeQuickRace, 2, 1, 0, 0, {kF4, kF4},
         {"Automatic Gearbox: On", "Automatic Gearbox: Off"}},
        {"clutch stays on with the gearbox aid", kModeQuickRace, 2, 1, 3, 1, {kF5, kF5},
         {"Automatic Clutch: On", "Automatic Clutch: On"}},
        {"clutch alone", kModeQuickRace, 2, 1, 0, 1, {kF5, kF5}, {"Automatic Clutch: Off", "Automatic Clutch: On"}},
        {"damage switched off from a fresh profile", kModeQuickRace, 2, 0, 0, 0, {kF6, kF6},
         {"Damage: Off", "Damage: On"}},
        {"damage switched on from an invulnerable car", kModeQuickRace, 2, 1, 0, 0, {kF6, kF6},
         {"Damage: On", "Damage: Off"}},
        {"time trial ignores the keys", kModeTimeTrial, 2, 1, 0, 0, {kF1}, {""}},
        {"other keys are ignored", kModeQuickRace, 2, 1, 0, 0, {58, 65, kF5 | kCtrl}, {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ResetProgramState();
        HDVehicle::Reset();
        ASSERT_TRUE(gPlayerFile.SelectGameMode(c.mode));
        // Seating comes after the mode is selected, and the aid levels are written after both, so
        // that neither step can overwrite the values of the case.
        SeatPlayer(kControllerLocalPlayer);
        gPlayerFile.activeAids.throttleControl = c.traction;
        gPlayerFile[pf::Invulnerability].Set(c.invulnerable);
        gPlayerFile.activeAids.invulnerability = c.invulnerable;
        HDVehicle::Record& car = HDVehicle::Get();
        car.drivingAids[3] = c.gearbox;
        car.drivingAids[4] = c.clutch;
        // A marker message. If a key is ignored it stays the newest one, and if an aid is refused
        // it stays in the list beneath the refusal, which is why a refusal counts 2 and a change
        // counts 1.
        MessageCenter::Post("before", 0, 0xffffffff, 5.0f);
        for (size_t i = 0; i < c.keys.size(); ++i) {
            PressKeys({c.keys[i]});
            if (c.messages[i].empty()) {
                EXPECT_EQ(NewestMessageText(), "before") << i;
                continue;
            }
            // Each change clears the messages first; a refusal is shown once only.
            EXPECT_EQ(ShownMessageCount(), c.messages[i].ends_with("Disallowed") ? 2 : 1) << i;
            EXPECT_EQ(NewestMessageText(), c.messages[i]) << i;
        }
    }

    // The levels themselves: the gearbox's first level is its shift mode 3, and the
    // clutch aid follows it when the car's aids are loaded again.
    testing_support::ResetProgramState();
    HDVehicle::Reset();
    ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeQuickRace));
    SeatPlayer(kControllerLocalPlayer);
    HDVehicle::Record& car = HDVehicle::Get();
    // Both levels start at 0, so the clutch level of 1 seen after the key can only come from
    // switching the gearbox aid on.
    car.drivingAids[3] = car.drivingAids[4] = 0;
    gPlayerFile[pf::ShiftMode].Set(0);
    PressKeys({kF4});
    EXPECT_EQ(car.drivingAids[3], 3);
    EXPECT_EQ(gPlayerFile[pf::ShiftMode].Get(), 3);
    EXPECT_EQ(car.drivingAids[4], 1);
    PressKeys({kF4});
    EXPECT_EQ(car.drivingAids[3], 0);
    EXPECT_EQ(gPlayerFile[pf::ShiftMode].Get(), 0);

    gPlayerFile.activeAids.throttleControl = 2;
    car.drivingAids[0] = 0;
    // Two presses in the same frame: each queued event is handled, taking the level from 0 through
    // 1 to 2.
    PressKeys({kF1, kF1});
    EXPECT_EQ(car.drivingAids[0], 2);

    // Damage from a fresh profile: the setting, the active aid the collisions read and the
    // car's level all follow the key.
    gPlayerFile.activeAids.invulnerability = 0;
    gPlayerFile[pf::Invulnerability].Set(0);
    PressKeys({kF6});
    EXPECT_EQ(gPlayerFile[pf::Invulnerability].Get(), 1);
    // Index 5 is the damage aid in the active aids, in the car's levels and, further down, as the
    // bit number in the server's mask.
    EXPECT_EQ(gPlayerFile.GetActiveDrivingAid(5), 1);
    EXPECT_EQ(car.drivingAids[5], 1);
    PressKeys({kF6});
    EXPECT_EQ(gPlayerFile[pf::Invulnerability].Get(), 0);
    EXPECT_EQ(gPlayerFile.GetActiveDrivingAid(5), 0);
    EXPECT_EQ(car.drivingAids[5], 0);

    // In multiplayer the server's mask still refuses it.
    ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeMultiplayer));
    // An empty mask refuses the aid and leaves the setting at 0. With 1 << 5, which is 32, the bit
    // of aid 5 is set and the same key brings the setting to 1.
    gPlayerFile[pf::MultiAllowedAids].Set(0);
    PressKeys({kF6});
    EXPECT_EQ(NewestMessageText(), "Damage: Disallowed");
    EXPECT_EQ(gPlayerFile[pf::Invulnerability].Get(), 0);
    gPlayerFile[pf::MultiAllowedAids].Set(1 << 5);
    PressKeys({kF6});
    EXPECT_EQ(gPlayerFile[pf::Invulnerability].Get(), 1);
    ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeQuickRace));

    gPlayerFile.activeAids.throttleControl = 0;
    // The level is set to 1 while the allowed maximum is 0, to show that a refusal neither steps
    // the aid nor pulls it down to the maximum.
    car.drivingAids[0] = 1;
    PressKeys({kF1});
    EXPECT_EQ(car.drivingAids[0], 1); // a refused aid keeps its level
}

// Covers the pit limiter, the brake bias and the skin reload in turn. They share one car record,
// so each part sets the fields it depends on.
TEST_F(InCarCommandsTest, TheCarsSwitchesFollowTheirControls)
{
    HDVehicle::Record& car = HDVehicle::Get();

    // The pit limiter: only with the ignition on, on a car that has one, and not on a
    // hill climb.
    struct LimiterCase {
        uint8_t ignition, hasLimiter;
        bool hillClimb;
        bool switches;
    };
    const LimiterCase limiter[] = {
        {1, 1, false, true}, {0, 1, false, false}, {1, 0, false, false}, {1, 1, true, false}};
    for (const LimiterCase& c : limiter) {
        car.ignition = c.ignition;
        car.hasPitLimiter = c.hasLimiter;
        HillClimbStart::SetEnabled(c.hillClimb);
        // The limiter is forced off before each press, so the state read afterwards is the result
        // of that press alone and not left over from the previous row.
        HDVehicle::SetPitLimiter(false, true);
        PressControl(pf::kCtlSpeedLimiter);
        EXPECT_EQ(HDVehicle::GetPitLimiter(), c.switches) << int(c.ignition) << int(c.hasLimiter) << c.hillClimb;
    }
    // Set back because this is shared state outside the car record, and the frames below should
    // not run as a hill climb.
    HillClimbStart::SetEnabled(false);

    // Brake bias: an axis sets it, presses step it.
    car.brakeBiasAdjustable = 1;
    // With 11 settings the index runs from 0 to 10. One press forward takes it from 5 to 4, and
    // two rearward take it to 6.
    car.brakeBiasCount = 11;
    car.brakeBiasIndex = 5;
    car.brakeBiasBase = 0.4;
    car.brakeBiasStep = 0.02;
    PressControl(pf::kCtlBiasForward);
    EXPECT_EQ(car.brakeBiasIndex, 4);
    PressControl(pf::kCtlBiasRearward);
    PressControl(pf::kCtlBiasRearward);
    EXPECT_EQ(car.brakeBiasIndex, 6);
    ControlState& axis = HWInput::GetControl(pf::kCtlBiasForward);
    // The same control now counts as an axis. Its value picks the setting outright, so 0.25 gives
    // index 2 whatever the presses had reached.
    axis.kind = ControlState::kAnalog;
    axis.analogValue = 0.25f;
    gDynMan.HandleCarCommands();
    EXPECT_EQ(car.brakeBiasIndex, 2);
    // Back to a key, since an axis is read on every frame and would go on setting the bias in the
    // frames below.
    axis.kind = ControlState::kKey;

    // The skin reload: Ctrl + F5 held, in practice and race weekends only.
    for (const int32_t mode : {kModePractice, kModeRaceWeekend, kModeQuickRace}) {
        ASSERT_TRUE(gPlayerFile.SelectGameMode(mode));
        CustomSkinManager::Reset();
        // Cleared for each mode, so that the count below covers only this round's messages.
        MessageCenter::Clear();
        Hold(29, true);
        Hold(63, true);
        gDynMan.HandleCarCommands();
        // Ctrl is let go first and a frame runs with F5 held alone. That frame must add no
        // message, which is why the count stays at 1 in the two modes that allow the reload.
        Hold(29, false);
        gDynMan.HandleCarCommands();
        Hold(63, false);
        // The viewed car is a shipped one, which the reload answers.
        EXPECT_EQ(testing_support::IsMessageShown("Selected car is not a custom skin car"), mode != kModeQuickRace)
            << mode;
        EXPECT_EQ(testing_support::ShownMessageCount(), mode == kModeQuickRace ? 0 : 1) << mode;
    }
}

// The same ignition press is tried three times. The last one, with both obstacles gone, switches
// the ignition on and so shows that the first two failed because of the monitor and the net mode.
TEST_F(InCarCommandsTest, NothingRunsWithoutALocalPlayerOrWithTheMonitorUp)
{
    HDVehicle::Record& car = HDVehicle::Get();
    car.ignition = 0;
    Options::SetMonitorOpen(true);
    PressControl(pf::kCtlIgnition);
    EXPECT_EQ(car.ignition, 0);
    Options::SetMonitorOpen(false);
    NetComm::SetMode(kNetDedicatedHost);
    gDynMan.DetectLocalPlayer();
    PressControl(pf::kCtlIgnition);
    EXPECT_EQ(car.ignition, 0);
    NetComm::SetMode(kNetOff);
    gDynMan.DetectLocalPlayer();
    PressControl(pf::kCtlIgnition);
    EXPECT_EQ(car.ignition, 1);
}

// A held control moves the seat 0.01 a frame, so 30 frames reach 0.3 when no limit stops them.
// With real seat positions the stop is the car's limit of 0.2; without them there is 0.2 more
// room, to 0.4. For the car with 0.45 that would be 0.65, so the stop at 0.5 takes over before 60
// frames reach 0.6.
TEST_F(InCarCommandsTest, SeatKeysMoveTheSeatWithinTheCarsLimits)
{
    struct Case {
        const char* text;  // the car file
        bool realSeats;
        int frames;
        float aft;
    };
    const Case cases[] = {
        {"Description=Car\n", true, 30, 0.2f},
        {"Description=Car\n", false, 30, 0.3f},
        {"Description=Car\n", false, 60, 0.4f},
        {"Description=Car\nMaxSeatRear=0.45\n", false, 60, 0.5f}, // the option's own limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.frames);
        testing_support::ResetProgramState();
        SeatPlayer(kControllerLocalPlayer);
        InstallPlayerCar(c.text);
        gPlayerFile[pf::RealSeatPositions].Set(c.realSeats);
        gPlayerFile[pf::SeatAdjustmentAft].Set(0.0f);
        // View mode 1 is the in-car view. The seat controls have no effect in mode 0, as the check
        // after the loop shows.
        PlayerCar().GetGraphics().viewMode = 1;
        HWInput::GetControl(pf::kCtlAdjustSeatAft).digitalValue = 1;
        for (int i = 0; i < c.frames; ++i)
            gDynMan.HandleCarCommands();
        EXPECT_NEAR(gPlayerFile[pf::SeatAdjustmentAft].Get(), c.aft, 1e-4f);
    }

    // Down, and only in the in-car view.
    HWInput::GetControl(pf::kCtlAdjustSeatAft).digitalValue = 0;
    gPlayerFile[pf::SeatAdjustmentUp].Set(0.0f);
    HWInput::GetControl(pf::kCtlAdjustSeatDown).digitalValue = 1;
    PlayerCar().GetGraphics().viewMode = 0;
    gDynMan.HandleCarCommands();
    EXPECT_EQ(gPlayerFile[pf::SeatAdjustmentUp].Get(), 0.0f);
    PlayerCar().GetGraphics().viewMode = 1;
    for (int i = 0; i < 50; ++i)
        gDynMan.HandleCarCommands();
    // The same margin applies downwards: the car's limit of -0.08 less 0.2 gives -0.28. The option
    // is still off from the last case of the loop.
    EXPECT_NEAR(gPlayerFile[pf::SeatAdjustmentUp].Get(), -0.28f, 1e-4f);

    // A new session brings the seat back inside the car's exact limits.
    InstallPlayerCar();
    // Both values lie within or near the wider range the keys allow. The clamp brings them to 0.2
    // and -0.08 although real seat positions are off, so it leaves out the extra 0.2.
    gPlayerFile[pf::SeatAdjustmentAft].Set(0.4f);
    gPlayerFile[pf::SeatAdjustmentUp].Set(-0.3f);
    gDynMan.ClampSeatPosition();
    EXPECT_FLOAT_EQ(gPlayerFile[pf::SeatAdjustmentAft].Get(), 0.2f);
    EXPECT_FLOAT_EQ(gPlayerFile[pf::SeatAdjustmentUp].Get(), -0.08f);
}

// The first frame with the button down only stores the mouse's height as the anchor. After that
// the field of view changes on every frame by which side of the anchor the mouse is on, even if
// the mouse stays still.
TEST_F(InCarCommandsTest, CtrlAndTheLeftButtonDragTheFieldOfView)
{
    PFData<float>& fov = gPlayerFile[pf::FOVMultiplier];
    Hold(29, true);
    Mouse(300, true, false);
    gDynMan.HandleCarCommands(); // arms at 300
    EXPECT_EQ(fov.Get(), 1.0f);
    Mouse(280, true, false);
    for (int i = 0; i < 4; ++i)
        gDynMan.HandleCarCommands();
    // 280 is above the anchor of 300, so four frames take off 4 * 0.0025. At 320 the direction
    // turns round, and one frame gives 0.9925; the anchor is still 300.
    EXPECT_NEAR(fov.Get(), 0.99f, 1e-5f);
    Mouse(320, true, false);
    gDynMan.HandleCarCommands();
    EXPECT_NEAR(fov.Get(), 0.9925f, 1e-5f);
    // Never outside its range.
    for (int i = 0; i < 400; ++i)
        gDynMan.HandleCarCommands();
    // 400 frames at 0.0025 are worth 1.0, more than the 0.5075 left up to the limit, so the value
    // ends exactly on 1.5. The 600 frames after it do the same down to 0.4.
    EXPECT_EQ(fov.Get(), 1.5f);
    Mouse(10, true, false);
    for (int i = 0; i < 600; ++i)
        gDynMan.HandleCarCommands();
    EXPECT_EQ(fov.Get(), 0.4f);

    // Releasing the button disarms: the next press only takes the anchor.
    Mouse(10, false, false);
    gDynMan.HandleCarCommands();
    // Were the old anchor of 300 still in force, 500 would lie below it and raise the value at
    // once. It stays at 0.4 because this frame only stores 500.
    Mouse(500, true, false);
    gDynMan.HandleCarCommands();
    EXPECT_EQ(fov.Get(), 0.4f);

    // Left Shift with the button puts it back to its default.
    Hold(29, false);
    // The left button is still down from the last Mouse call, so holding Left Shift is all that
    // the reset needs.
    Hold(42, true);
    gDynMan.HandleCarCommands();
    EXPECT_EQ(fov.Get(), 1.0f);

    // The cameras' own mouse use leaves it alone.
    Hold(42, false);
    Hold(29, true);
    CamMan::mouseLook = true;
    Mouse(300, true, false);
    for (int i = 0; i < 10; ++i)
        gDynMan.HandleCarCommands();
    EXPECT_EQ(fov.Get(), 1.0f);
    // A static flag that outlives this test's objects, so it is switched off again here.
    CamMan::mouseLook = false;
}

// Dragging with both buttons moves the two seat axes together. From an anchor of 300, a mouse at
// 290 moves aft by -0.0025 and up by 0.001 a frame, so four frames give -0.01 and 0.004. The cases
// then check what stops a drag, and whether it resumes afterwards or has to be armed again.
TEST_F(InCarCommandsTest, MouseDragsMoveTheSeatWhileTheMouseIsFree)
{
    OpenWindow();
    InstallPlayerCar();
    gPlayerFile[pf::RealSeatPositions].Set(true);
    PFData<float>& aft = gPlayerFile[pf::SeatAdjustmentAft];
    PFData<float>& up = gPlayerFile[pf::SeatAdjustmentUp];
    aft.Set(0.0f);
    up.Set(0.0f);

    Mouse(300, true, true);
    gDynMan.HandleCarCommands(); // both arm at 300
    Mouse(290, true, true);
    for (int i = 0; i < 4; ++i)
        gDynMan.HandleCarCommands();
    EXPECT_NEAR(aft.Get(), -0.01f, 1e-5f);
    EXPECT_NEAR(up.Get(), 0.004f, 1e-5f);

    struct Case {
        const char* name;
        std::function<void()> set, undo;
        bool disarms;
    };
    ControlSet* controls = HWInput::GetCurrentControlSet();
    std::vector<Case> cases = {
        {"cursor outside the window", [&] { MoveCursorInside(false); }, [&] { MoveCursorInside(true); }, true},
        {"an on-screen page has the input", [] { OnScreen::SetInputBlocked(true); },
         [] { OnScreen::SetInputBlocked(false); }, true},
        {"the field of view drag has the mouse", [] { Hold(29, true); }, [] { Hold(29, false); }, false},
    };
    // The two cases that hand the mouse to the pedals need a control set, so they are added only
    // when one is present.
    if (controls) {
        cases.push_back({"the mouse drives the throttle", [=] { controls->mouseThrottle.Set(true); },
                         [=] { controls->mouseThrottle.Set(false); }, false});
        cases.push_back({"the mouse drives the brakes", [=] { controls->mouseBrakes.Set(true); },
                         [=] { controls->mouseBrakes.Set(false); }, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, because every case ends with one step of the drag and so
        // leaves the seat 0.0025 further on.
        const float aftBefore = aft.Get();
        const float upBefore = up.Get();
        c.set();
        for (int i = 0; i < 3; ++i)
            gDynMan.HandleCarCommands();
        EXPECT_EQ(aft.Get(), aftBefore);
        EXPECT_EQ(up.Get(), upBefore);
        c.undo();
        // Disarmed, the next frame only takes a new anchor; still armed, the drag goes on
        // from the old one.
        if (c.disarms) {
            Mouse(300, true, true);
            gDynMan.HandleCarCommands();
            EXPECT_EQ(aft.Get(), aftBefore);
            Mouse(290, true, true);
        }
        // By this frame the anchor is 300 and the mouse at 290 in both branches, so one step of
        // -0.0025 is expected either way.
        gDynMan.HandleCarCommands();
        EXPECT_NEAR(aft.Get(), aftBefore - 0.0025f, 1e-5f);
    }
}

// File names are built from each car's path and the track's description. The cases check the
// accepted names, the track texts that are refused, and that the player's own car and log file
// setting come through unchanged.
TEST_F(InCarCommandsTest, TelemetryDescriptionsAreWrittenForEveryCarUnderPlainNames)
{
    const char* files[] = {"a.car", "b.car", "c.car"};
    for (const char* f : files)
        WriteContentFile(std::string("GameData/Teams/Field/") + f, "Description=Car\n");
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 3);
    // Tracing has to be on before the refused names are tried, since the message about them is
    // looked for in the trace at the end.
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    // The entries' files as a third-party vehicle list may name them.
    const char* paths[] = {"Teams\\A\\car01.car", "B/car02.v2.car", "c3"};
    for (int i = 0; i < 3; ++i)
        RaceSetup::GetVehicleAt(i)->filePath = paths[i];
    Slot& player = gDynMan.GetSlot(kPlayer);
    // Writing a description for every car must not leave the player in another one. Index 1 is in
    // the middle of the list, so ending on either the first or the last car would show.
    player.SetVehicleByIndex(1);
    gPlayerFile[pf::DataAcquisitionFile].Set("kept.spt");

    struct Case {
        const char* track;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"Varlo", {"car01.Varlo.spt", "car02.Varlo.spt", "c3.Varlo.spt"}},
        {"../x", {}},
        {"C:x", {}},
        {"a\\b", {}},
        {"tab\there", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        // Empties the record of opened files, so each case sees only its own. The files on disk
        // remain, and those of the first case are read back after the loop.
        TelemetryLog::Reset();
        gPlayerFile[pf::TrackDescription].Set(c.track);
        TelemetryLog::GenerateHeaders(player);
        EXPECT_EQ(TelemetryLog::GetOpenedFiles(), c.opened);
        EXPECT_STREQ(gPlayerFile[pf::DataAcquisitionFile].Get(), "kept.spt");
        EXPECT_EQ(player.GetVehicleIndex(), 1);
    }
    EXPECT_NE(ReadTrace().find("not a plain file name"), std::string::npos);
    // Each description is a header alone, closed with its checksum.
    for (const char* name : {"car01.Varlo.spt", "car02.Varlo.spt", "c3.Varlo.spt"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = testing_support::ReadBytes(UserDir() + "/" + name);
        testing_support::ParsedLog log;
        ASSERT_TRUE(testing_support::ParseLog(bytes, log));
        EXPECT_EQ(log.channelNames.size(), 63u);
        // The header takes up the whole file, so there is no room for even one record.
        EXPECT_EQ(log.headerSize, bytes.size());
        EXPECT_TRUE(log.records.empty());
        EXPECT_TRUE(log.checksumMatches);
    }

}

// The session's load and start: the seat comes back inside the car's exact limits, and a
// requested set of telemetry descriptions is written once, at the first start.
TEST_F(InCarCommandsTest, TheSessionLoadClampsTheSeatAndItsStartWritesTheDescriptions)
{
    InstallPlayerCar();
    gPlayerFile[pf::TrackDescription].Set("Varlo");
    gPlayerFile[pf::SeatAdjustmentAft].Set(0.4f);
    gDynMan.GetSlot(kPlayer).SetVehicleByIndex(0);
    gDynMan.SetFieldPrepared(true);
    // The request has to be made before Init, which carries it as state 2 into the first Restart.
    // That Restart writes the files and lowers the state to 1, so the second one writes nothing.
    gDynMan.RequestTelemetryGeneration();
    gDynMan.Init();
    EXPECT_FLOAT_EQ(gPlayerFile[pf::SeatAdjustmentAft].Get(), 0.2f);
    EXPECT_EQ(gDynMan.GetTelemetryGeneration(), 2);
    TelemetryLog::Reset();
    gDynMan.Restart(0);
    // The vehicle list keeps its file names upper case.
    EXPECT_EQ(TelemetryLog::GetOpenedFiles(), std::vector<std::string>{"PLAYER.Varlo.spt"});
    EXPECT_EQ(gDynMan.GetTelemetryGeneration(), 1);
    TelemetryLog::Reset();
    gDynMan.Restart(0);
    EXPECT_TRUE(TelemetryLog::GetOpenedFiles().empty());
}

} // namespace
