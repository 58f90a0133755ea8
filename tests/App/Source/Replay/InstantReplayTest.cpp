// The instant replay: when the race frame's control starts it, the window it shows, the
// key commands of its loop, how its frames end it, and that the cars go back to the live
// session exactly as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/instantreplayflag.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"
#include "support/ReplayRecords.h"
#include "support/ShownMessages.h"

using namespace tarn;
using testing_support::CarState;
using testing_support::Notice;
namespace fs = std::filesystem;

namespace {

constexpr int kInstantReplayControl = 24;
constexpr int kEscapeKey = 1;
constexpr int kXKey = 45;
constexpr int kDeleteKey = 211;

class InstantReplayTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        for (int id : {0, 1}) {
            gDynMan.GetSlot(id).GetVehicle().SetController(id == 0 ? kControllerLocalPlayer : kControllerComputer,
                                                           false);
            LooseObjectManager::ActivateVehicle(id);
        }
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        gDynMan.SetPlayerVehicle(0);
        gDynMan.SetViewedVehicle(0);
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeQuickRace));
        fs::create_directories(fs::path(UserDir()) / "ReplayData");
    }
    void TearDown() override
    {
        HWInput::GetControl(kInstantReplayControl).digitalValue = 0;
        ReplayManager::Shutdown();
        NetComm::SetMode(kNetOff);
        ProgramTest::TearDown();
    }

    // The manager records the session: both cars from 0 to end seconds, and the session's
    // clock stands at end.
    static void Record(float end)
    {
        ReplayManager::SetState(ReplayManager::kStateRecord);
        Replay& replay = ReplayManager::GetReplay();
        ASSERT_TRUE(replay.Open("Instant.Vcr", true));
        replay.Reset();
        replay.SetQuality(3);
        replay.RecordVehicleRecords(&gDynMan, 0.0f);
        for (int i = 0; i <= static_cast<int>(end * 10.0f); ++i) {
            const float t = i * 0.1f;
            replay.RecordFrame(nullptr, nullptr, t, true);
            replay.AddEvent(Notice(t), t);
            replay.AddEvent(CarState(0, t + 0.005f, t), t);
            replay.AddEvent(CarState(1, t + 0.005f, -t), t);
        }
        gVidMan.ResetClock(end);
    }
};

TEST_F(InstantReplayTest, TheReplayShowsTheLastSecondsAndHandsTheCarsBackAsTheyWere)
{
    Record(20.0f);
    Slot& player = gDynMan.GetSlot(0);
    Slot& computer = gDynMan.GetSlot(1);
    // The slot shows and hides a car with both display flags together.
    player.SetShown(true);
    computer.SetShown(false);
    player.GetVehicle().GetGraphics().partStates[3] = 1;
    const uint32_t flags[2] = {player.GetControlFlags(), computer.GetControlFlags()};
    PitAction& pit = computer.GetVehicle().GetPitAction();
    uint8_t pitBefore[PitAction::kSnapshotSize];
    pit.SaveState(pitBefore, 20.0f);
    // A dent taken at 15 s: the replay shows the car from before it, and the car comes
    // back showing it at the session's time.
    VehGraphics& dented = computer.GetVehicle().GetGraphics();
    dented.damageSetCount = 1;
    const float at[3] = {}, push[3] = {0.3f, 0.0f, 0.0f};
    dented.ApplyImpact(15.0f, at, push);
    gGame.SetPaused(false);
    gPlayerFile[pf::InstantReplayLength].Set(30);

    // The control pressed anew ends the loop after its first frame.
    HWInput::GetControl(kInstantReplayControl).digitalValue = 1;
    ReplayManager::StartInstantReplay();

    Replay& replay = ReplayManager::GetReplay();
    // 30 s asked for, 20 s recorded: the window starts at the recording's start.
    EXPECT_FLOAT_EQ(replay.GetInstantReplayStart(), 0.0f);
    EXPECT_FLOAT_EQ(replay.GetInstantReplayLength(), 30.0f);
    EXPECT_EQ(ReplayManager::GetState(), ReplayManager::kStateRecord);
    EXPECT_FALSE(replay.IsInstantReplay());
    EXPECT_TRUE(gGame.IsPaused());
    EXPECT_EQ(player.GetVehicle().GetController(), kControllerLocalPlayer);
    EXPECT_EQ(computer.GetVehicle().GetController(), kControllerComputer);
    EXPECT_EQ(player.GetControlFlags(), flags[0]);
    EXPECT_EQ(computer.GetControlFlags(), flags[1]);
    uint8_t pitAfter[PitAction::kSnapshotSize];
    pit.SaveState(pitAfter, 20.0f);
    EXPECT_EQ(std::memcmp(pitBefore, pitAfter, sizeof pitBefore), 0);
    EXPECT_EQ(dented.damageSets[0].eventCount, 1);
    EXPECT_FLOAT_EQ(dented.damageSets[0].time, 20.0f);
    EXPECT_FLOAT_EQ(replay.GetStartTime(), 0.0f);
    EXPECT_FLOAT_EQ(replay.GetEndTime(), 0.0f);
}

TEST_F(InstantReplayTest, TheLengthIsClampedAndTheDrivingSchoolShowsTwoMinutes)
{
    struct Case {
        int mode;
        int length;
        float start;
    };
    const Case cases[] = {{kModeQuickRace, 5, 190.0f},
                          {kModeQuickRace, 60, 140.0f},
                          {kModeQuickRace, 180, 20.0f},
                          {kModeQuickRace, 500, 20.0f},
                          {kModeDrivingSchool, 30, 80.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Record(200.0f);
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(c.mode));
        gPlayerFile[pf::InstantReplayLength].Set(c.length);
        HWInput::GetControl(kInstantReplayControl).digitalValue = 1;
        ReplayManager::StartInstantReplay();
        EXPECT_FLOAT_EQ(ReplayManager::GetReplay().GetInstantReplayStart(), c.start);
        ReplayManager::Shutdown();
    }
}

TEST_F(InstantReplayTest, TheControlStartsItOnlyOfflineOutsideTheMenusAndOncePerPress)
{
    struct Case {
        const char* what;
        int32_t netMode;
        int32_t hudMode;
        bool menu;
        bool shown;
    };
    const Case cases[] = {
        {"offline", kNetOff, 0, false, true},
        {"networked", kNetClient, 0, false, false},
        {"escape page", kNetOff, OnScreen::kHudModeEscapePage, false, false},
        {"in-race menu", kNetOff, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing recorded yet: a replay that starts ends at once.
        ReplayManager::SetState(ReplayManager::kStateRecord);
        ASSERT_TRUE(ReplayManager::GetReplay().Open("Instant.Vcr", true));
        InstantReplayFlag::SetShown(false);
        NetComm::SetMode(c.netMode);
        OnScreen::SetHudMode(c.hudMode);
        Options::SetMenuActive(c.menu);
        // Released first: the latch of an earlier press goes.
        HWInput::GetControl(kInstantReplayControl).digitalValue = 0;
        ReplayManager::InstantReplayTrigger();
        HWInput::GetControl(kInstantReplayControl).digitalValue = 1;
        ReplayManager::InstantReplayTrigger();
        EXPECT_EQ(InstantReplayFlag::WasShown(), c.shown);
        // Held on from the same press: nothing more.
        InstantReplayFlag::SetShown(false);
        ReplayManager::InstantReplayTrigger();
        EXPECT_FALSE(InstantReplayFlag::WasShown());
        NetComm::SetMode(kNetOff);
        OnScreen::SetHudMode(0);
        Options::SetMenuActive(false);
        ReplayManager::Shutdown();
    }
}

TEST_F(InstantReplayTest, FramesEndOnANewPressOnEscapeOrAtTheEnd)
{
    Record(20.0f);
    Replay& replay = ReplayManager::GetReplay();
    ASSERT_TRUE(replay.BeginInstantReplay());
    replay.SetTime(5.0f);
    replay.SetInstantReplayWindow(5.0f, 15.0f);

    // The control released: the replay goes on. Pressed again: the end.
    HWInput::GetControl(kInstantReplayControl).digitalValue = 0;
    EXPECT_TRUE(replay.RunInstantReplayFrame(5));
    HWInput::GetControl(kInstantReplayControl).digitalValue = 1;
    EXPECT_FALSE(replay.RunInstantReplayFrame(5));
    HWInput::GetControl(kInstantReplayControl).digitalValue = 0;

    // Escape ends it.
    HWInput::GetKeyboard().status[kEscapeKey] = kKeyEvent;
    EXPECT_FALSE(replay.RunInstantReplayFrame(5));

    // Typing X saves the screen and says so; a save that fails says nothing.
    testing_support::RecordingDevice* device = testing_support::RecordingDevice::StartEngine();
    ASSERT_NE(device, nullptr);
    HWInput::GetKeyboard().status[kXKey] = kKeyEvent;
    EXPECT_TRUE(replay.RunInstantReplayFrame(5));
    EXPECT_EQ(device->CallsOf("SaveSurfaceToFile").size(), 1u);
    EXPECT_TRUE(testing_support::IsMessageShown("Screen Saved"));
    MessageCenter::Reset();
    device->Fail("SaveSurfaceToFile");
    HWInput::GetKeyboard().status[kXKey] = kKeyEvent;
    EXPECT_TRUE(replay.RunInstantReplayFrame(5));
    EXPECT_EQ(device->CallsOf("SaveSurfaceToFile").size(), 2u);
    EXPECT_FALSE(testing_support::IsMessageShown("Screen Saved"));
    // Without keyboard input for the game, X is only a letter.
    HWInput::GetKeyboard().focus = kFocusChat;
    HWInput::GetKeyboard().status[kXKey] = kKeyEvent;
    EXPECT_TRUE(replay.RunInstantReplayFrame(5));
    EXPECT_EQ(device->CallsOf("SaveSurfaceToFile").size(), 2u);
    HWInput::GetKeyboard().focus = kFocusGameKeys;

    // The clock at the recording's end stops it.
    replay.SetTime(replay.GetEndTime());
    EXPECT_FALSE(replay.RunInstantReplayFrame(5));
    replay.EndInstantReplay();
    EXPECT_EQ(gDynMan.GetSlot(1).GetVehicle().GetController(), kControllerComputer);
}

TEST_F(InstantReplayTest, KeysGiveTheirCommandsAndTheModeWordTheRest)
{
    struct KeyCase {
        int key;
        int command;
    };
    const KeyCase keys[] = {{200, 0}, {203, 1}, {208, 2}, {82, 4}, {83, 5}, {57, 3}, {205, 6}};
    KeyboardDevice& keyboard = HWInput::GetKeyboard();
    for (const KeyCase& k : keys) {
        SCOPED_TRACE(k.key);
        keyboard.status[k.key] = kKeyHeld;
        EXPECT_EQ(ReplayManager::ReadInstantReplayKeys(), k.command);
        keyboard.status[k.key] = 0;
    }

    // Delete, on its press, switches the replay overlay and plays on.
    const bool overlay = ReplayManager::IsOverlayOn();
    keyboard.status[kDeleteKey] = kKeyEvent;
    EXPECT_EQ(ReplayManager::ReadInstantReplayKeys(), 3);
    EXPECT_NE(ReplayManager::IsOverlayOn(), overlay);
    keyboard.status[kDeleteKey] = 0;

    struct ModeCase {
        int mode;
        int command;
    };
    const ModeCase modes[] = {{0, 1}, {1, 3}, {2, 1}, {3, 1}, {4, 0}, {5, 2}, {6, 3}, {7, 6}, {8, 6}};
    for (const ModeCase& m : modes) {
        SCOPED_TRACE(m.mode);
        ReplayManager::GetReplay().SetMode(m.mode);
        EXPECT_EQ(ReplayManager::ReadInstantReplayKeys(), m.command);
    }
}

} // namespace
